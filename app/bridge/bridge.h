#pragma once
// The functions through which the application reaches the program on "zindle/media"
// and "zindle/inbox/pull". Each sends the arguments of its method and reads the reply
// in one of four ways:
//   send  – the call is sent and its reply dropped;
//   await – the reply is waited for and any failure swallowed;
//   ask   – the reply becomes a value, or the neutral value on a failure, on no result
//           and on a value of another kind ("not implemented" included);
//   pass  – a failure reaches the caller as NativeCallException.
// Names follow the channel methods; the operations of the application that add logic
// around them (notifications, pickers, voice playback, video export) build on these.

#include "bridge/native_call.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

// --- Alerts, badge, network (send unless said otherwise) -----------------------------

// "notify": title, body and sound always; icon, faceName, thread and replyAs only when
// not empty.
void bridgeNotify(const QString &title, const QString &body, const QString &iconUrl = {}, const QString &thread = {},
                  const QString &sound = QStringLiteral("default"), const QString &faceName = {},
                  const QString &replyAs = {});
// The application's way to show a desktop notification: the sender's picture URL, the
// name drawn as initials when there is none, and the alert key handed back through
// "openThread" when the notification is clicked. Not waited for.
void showAlert(const QString &title, const QString &body, const QString &sound = QStringLiteral("default"),
               const QString &thread = {}, const QString &iconUrl = {}, const QString &faceName = {},
               const QString &replyAs = {});
// "clearAlerts": the empty thread clears every alert.
void bridgeClearAlerts(const QString &thread);
// "ping": a sound ID, "default" or "none".
void bridgePing(const QString &sound);
// "setBadge": a negative count is sent as 0.
void setPushBadge(int64_t count);
// "takeAlert" (ask): the alert that opened the program, or empty.
QCoro::Task<QString> bridgeTakeAlert();
// Passes "openThread" keys to the callback (replacing an earlier one), then takes the
// waiting alert once and passes it on when it is not empty.
QCoro::Task<void> bridgeListenAlert(std::function<void(const QString &key)> open);
// "netState" (ask): false only when the program answered exactly false.
QCoro::Task<bool> bridgeNetState();
// Passes "netChanged" to the handler (replacing an earlier one), then asks "netState"
// once and reports only an answer of exactly false.
QCoro::Task<void> bridgeListenNetwork(std::function<void(bool online)> handler);
// Passes "pushRead" (a thread read on another device; "to" lists the user IDs the read
// concerns, separated by ",") to the handler, replacing an earlier one.
void bridgeOnRemoteRead(std::function<void(const QString &thread, const QString &to)> handler);
// Forgets the handlers of bridgeListenAlert, bridgeListenNetwork and bridgeOnRemoteRead (tests).
void bridgeDropHandlersForTests();
// "notifyState" / "requestNotify" (ask): "granted", "denied", or "unsupported".
QCoro::Task<QString> bridgeNotificationStatus();
QCoro::Task<QString> bridgeRequestNotifications();
void bridgeOpenNotificationSettings();
void openNotificationSettings();
void bridgeKeepAlive();
void bridgeStopAlive();
void bridgeLockCover(bool on);
void bridgeLockUncover();

// --- Files and the program -------------------------------------------------------------

// "videoSeconds" (ask): whole seconds, 0 when unknown.
QCoro::Task<int64_t> bridgeVideoSeconds(QString path);
// "openWith" (ask): nothing when opened, else the text to show.
QCoro::Task<std::optional<QString>> bridgeOpenPath(QString path);
// "copyFile" (ask): nothing when copied, else "复制失败".
QCoro::Task<std::optional<QString>> bridgeCopyFile(QString path, QString kind);
// "saveMedia": the reply sorted for the caller.
struct SaveMediaReply {
    enum class Outcome { Saved, Cancelled, Failed, NotImplemented };
    Outcome outcome = Outcome::Failed;
    QString text; // for Failed: the text to show
};
// Other failures (a reply of another kind) pass as NativeCallException.
QCoro::Task<SaveMediaReply> bridgeSaveMediaBytes(QByteArray bytes, QString kind, QString name);
// "runInstaller" (ask): true when the program started it (it then quits by itself).
QCoro::Task<bool> bridgeRunInstaller(QString path);
// "quitApp" (await): true once the program took it; on any failure the application
// ends its own process with exit code 0.
QCoro::Task<bool> bridgeQuitApp();
// Test seam: what ends the application's process after a failed "quitApp".
void setBridgeExitForTests(std::function<void()> exit);

// --- Voice -----------------------------------------------------------------------------------

// "recordStart" (ask): nothing when recording, else a text to show ("" for "mic_asking",
// "mic_denied" for a refused microphone).
QCoro::Task<std::optional<QString>> bridgeRecordStart();
struct RecordedVoice {
    QString path;
    int64_t seconds = 0;
};
// "recordStop" (ask): the recorded file, or nothing.
QCoro::Task<std::optional<RecordedVoice>> bridgeRecordStop();
// "voicePlay" … "voiceStop" (pass). The URL is sent as given.
QCoro::Task<void> bridgeVoicePlay(QString url);
QCoro::Task<void> bridgeVoicePlayBytes(QByteArray bytes, QString mime);
QCoro::Task<void> bridgeVoicePause();
QCoro::Task<void> bridgeVoiceResume();
QCoro::Task<void> bridgeVoiceStop();
struct VoiceState {
    bool playing = false;
    double position = 0; // seconds
    double duration = 0; // seconds
    QString error;
};
// "voiceState" (pass): missing entries read false, 0, 0, ""; numbers sent as text are
// parsed (0 when unparsable).
QCoro::Task<VoiceState> bridgeVoiceState();

// --- Video and pictures ----------------------------------------------------------------------

struct VideoFrame {
    QByteArray bytes;
    int64_t width = 0;
    int64_t height = 0;
};
// "videoFrame" (ask): url (empty when only bytes are given) and bytes only when not
// empty; nothing when no bytes came back or a side is not above 0.
QCoro::Task<std::optional<VideoFrame>> bridgeVideoFrame(QString url, QByteArray bytes = {});
// "compressImage" (ask): the compressed bytes, or nothing (also for empty bytes).
QCoro::Task<std::optional<QByteArray>> bridgeCompressPhoto(QString path, QByteArray bytes,
                                                           int maxEdge = 1600, double quality = 0.82);
struct TrimReply {
    QString path;
    int64_t seconds = 0;
    QString mime;
    QString name;
};
// "trim" (pass): an end of 0 means the end of the clip; quality "original", "high",
// "medium" or "low". Nothing on no result, an empty path or a missing file.
QCoro::Task<std::optional<TrimReply>> bridgeTrim(QString path, int64_t startMs, int64_t endMs, bool mute,
                                                 QString quality);
// "videoThumbs" (ask): the pictures; items that are not byte lists are skipped, lists
// of integers converted.
QCoro::Task<QList<QByteArray>> bridgeVideoThumbs(QString path, int count = 14);

// --- Windows Hello ---------------------------------------------------------------------------

// "bioKind" (ask): "hello" or empty.
QCoro::Task<QString> bridgeBioKind();
// "bioUnlock" (ask): true when the user was verified.
QCoro::Task<bool> bridgeBioUnlock(QString reason, QString fallback);

// --- Mobile features, inert on this desktop (no channel traffic) -----------------------------

// No push service to report on, and no keep-alive state: nothing.
std::optional<QString> bridgePushHealth();
std::optional<bool> bridgeKeepAliveOn();
// Does nothing: no push service binds accounts here.
void bindPushAccounts(const QString &userId);
// The empty list: the scan page decodes the picture itself.
QStringList bridgeReadQr(const QByteArray &picture);

// --- Clipboard -------------------------------------------------------------------------------

struct NativeFile {
    QString name;
    QString path;
    QString type;
    int64_t size = 0;
};
// "paste" on "zindle/inbox/pull" (ask): the files on the clipboard, or none.
QCoro::Task<QList<NativeFile>> bridgePaste();

} // namespace mv
