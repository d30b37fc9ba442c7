#pragma once
// The application side of "zindle/call": ring tones and cues, the call window's
// behaviour, microphone and camera consent, privacy settings and keep-awake. Failures
// are swallowed unless said otherwise.

#include <QCoroTask>
#include <QString>

namespace mv {

struct MediaConsent {
    bool active = true;               // false only when the program said exactly false
    QString cam = QStringLiteral("undetermined"); // "granted", "denied" or "undetermined"
    QString mic = QStringLiteral("undetermined");
};

class CallNative {
public:
    CallNative() = delete;

    static QCoro::Task<void> setRingtone(QString sound);
    // On a failure the ring tone is played once as a plain sound ("ping").
    static QCoro::Task<void> ringStart(bool outgoing, QString sound);
    static QCoro::Task<void> ringStop();
    // On a failure "ping" plays "drop" for "hangup", else "soft".
    static QCoro::Task<void> playCue(QString name);
    // callID, name, video, and face only when not empty.
    static QCoro::Task<void> showIncoming(QString callID, QString face, QString name, bool video);
    static QCoro::Task<void> showOutgoing(QString callID, QString face, QString name, bool video);
    static QCoro::Task<void> connected();
    static QCoro::Task<void> ended();
    static void setSpeaker(bool on);        // sent, not waited for
    static QCoro::Task<void> setProximity(bool on);
    static void keepAwake(bool on);         // sent, not waited for
    // True when the microphone (and, for video, the camera) is allowed; false on failure.
    static QCoro::Task<bool> requestMedia(bool video);
    static QCoro::Task<MediaConsent> mediaStatus();
    // "mic", "cam" or empty; sent, not waited for.
    static void openSettings(const QString &what = {});
};

} // namespace mv
