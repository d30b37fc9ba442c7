#pragma once
// The one call of a signed-in account on this device: the phases of ringing, answering,
// joining the media room and ending, the call signals exchanged through the gateway, the
// user's other devices, and the media room with its controls. A notifier without widgets;
// the call views observe it (changed()) and call its operations.

#include "core/call_signal.h"
#include "calls/media_room.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/session.h"
#include "services/call_api.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace mv {

class ImGateway;

enum class CallPhase { idle, outgoing, incoming, connecting, live, away };
enum class CallLink { strong, weak, worse, dead };

// The worse of two link qualities; unknown carries no information.
LinkQuality worseQuality(LinkQuality a, LinkQuality b);

class CallSession : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kRingMs = 120'000;
    static constexpr int64_t kAwayForgetMs = 180'000;
    static constexpr int64_t kConnectLimitMs = 18'000;
    static constexpr int64_t kLostMs = 2'000;
    static constexpr int64_t kPeerGraceMs = 2'000;

    // gateway: the account's message gateway (sends, own name and face); devices: the
    // media client (none: every join fails with the text that calls cannot connect).
    CallSession(ImGateway *gateway, Session session, std::shared_ptr<MediaDevices> devices,
                QObject *parent = nullptr);
    ~CallSession() override;

    // ---- for the home screen ----
    QCoro::Task<void> invite(QString kind, QString peer, QString title, QString face);
    // A message the gateway pushed: used only when it is a call signal from a direct chat
    // whose real sender is its "from" and that is addressed as a call between this
    // account and its peer; anything else is dropped unanswered.
    void handleMessage(const TextMessage &message, const QString &face, const QString &name);
    void settleAway(const QList<TextMessage> &messages);
    void leave();
    // leave(), then waits until the closing signal it sends (or the one already under
    // way) has gone out or failed, at most limitMs: the link may close after that. The
    // wait does not need this object to live on.
    QCoro::Task<void> leaveBeforeLinkEnds(int64_t limitMs);
    void dispose();
    // Whether the account of this call is the one on screen (the default); a call in the
    // background takes from the program's call buttons only the answer to its ring.
    void setOnScreen(bool onScreen) { m_onScreen = onScreen; }
    bool onScreen() const { return m_onScreen; }

    // ---- for the call views ----
    QCoro::Task<void> accept();
    QCoro::Task<void> reject();
    QCoro::Task<void> hangup();
    void minimize();
    void expand();
    void openSettings();
    void toggleMic();
    QCoro::Task<void> toggleCam();
    void toggleSpeaker();
    void flipCam();
    QCoro::Task<void> startPreview();
    QCoro::Task<void> stopPreview();
    void abandon();
    // "detached" abandons the call, "resumed" re-reads the consent.
    void lifecycleChanged(const QString &state);

    // ---- state ----
    CallPhase phase() const { return m_phase; }
    QString peer() const { return m_peer; }
    QString title() const { return m_title; }
    QString face() const { return m_face; }
    QString caller() const { return m_caller; }
    QString kind() const { return m_kind; }
    bool video() const { return m_kind == QLatin1String("video"); }
    QString callID() const { return m_callID; }
    QString room() const { return m_room; }
    QString notice() const { return m_notice; }
    std::optional<int64_t> startedAt() const { return m_startedAt; }
    int64_t elapsed() const { return m_elapsed; }
    bool peerRinging() const { return m_peerRinging; }
    bool minimized() const { return m_minimized; }
    bool micOn() const { return m_micOn; }
    bool camOn() const { return m_camOn; }
    bool speaker() const { return m_speaker; }
    bool frontCam() const { return m_frontCam; }
    bool peerMic() const { return m_peerMic; }
    bool peerJoined() const { return m_peerJoined; }
    bool micBlocked() const { return m_micBlocked; }
    bool camBlocked() const { return m_camBlocked; }
    bool peerMicBlocked() const { return m_peerMicBlocked; }
    bool peerCamBlocked() const { return m_peerCamBlocked; }
    bool joining() const { return m_joining; }
    bool ending() const { return m_ending; }
    int generation() const { return m_generation; }
    CallLink link() const;
    QString linkLabel() const;
    // The pictures to draw: the own camera (published, else the preview while the
    // camera is on) and the other party's video; null images when there is none.
    QImage localVideo() const;
    QImage remoteVideo() const;
    bool hasRemoteVideo() const;
    bool hasLocalVideo() const;
    MediaRoom *mediaRoom() const { return m_room_.get(); }

    // Whether a call message may be used at all (see handleMessage).
    static bool trustedSignal(const TextMessage &message, const CallSignal &signal, const QString &me,
                              const QString &currentPeer);

signals:
    void changed();
    // The ring of a call in the background was answered from the program's call window:
    // the screen decides (a call of its own is left only when the user agrees), then
    // calls accept() and shows this account. Nothing is answered before that.
    void answerAsked();
    // A new video frame to draw (no other change).
    void videoFrame();

private:
    void handle(const CallSignal &signal, const QString &face, const QString &name);
    void handleOwn(const CallSignal &signal, const QString &face, const QString &name);
    QCoro::Task<void> send(QString action, int64_t seconds = 0);
    void reply(const CallSignal &received, const QString &action);
    void ringReport(const QString &action, const QString &peerID);
    void quietMyPhone();
    void startRing(bool outgoing);
    void stopRing();
    void armTimeout();
    void goAway(const CallSignal &signal, bool answered, const QString &face, const QString &name);
    QCoro::Task<void> presentIncoming();
    QCoro::Task<void> clear(bool cue = true);
    QCoro::Task<void> dropIfLive();
    void reset();
    void notify();
    // The closing signal ("hangup", "cancel", "reject", "drop") is on its way.
    std::shared_ptr<SharedResult<void>> beginClosingSend();
    int64_t secondsSinceStart() const;

    QCoro::Task<void> connect();
    QCoro::Task<void> settleMedia();
    QCoro::Task<void> recheckMedia();
    // One join attempt; raises on failure.
    QCoro::Task<void> joinRoom(int g);
    void bindRoom(MediaRoom *room, int g);
    QCoro::Task<void> shareBlocked();
    void noteQuality(const QString &identity, LinkQuality quality);
    void readRemoteMics();
    void readPeerBlocked(const QString &identity);
    void syncEar();
    

    QPointer<ImGateway> m_gateway;
    Session m_session;
    CallApi m_api;
    std::shared_ptr<MediaDevices> m_devices;

    CallPhase m_phase = CallPhase::idle;
    QString m_peer, m_title, m_face, m_caller;
    QString m_kind = QStringLiteral("voice");
    QString m_callID, m_room, m_notice;
    std::optional<int64_t> m_startedAt;
    int64_t m_elapsed = 0;
    bool m_peerRinging = false;
    bool m_minimized = false;

    bool m_micOn = true, m_camOn = false, m_speaker = false, m_frontCam = true, m_peerMic = true;
    bool m_peerJoined = false, m_micBlocked = false, m_camBlocked = false;
    bool m_peerMicBlocked = false, m_peerCamBlocked = false, m_askLater = false;
    LinkQuality m_myQuality = LinkQuality::unknown, m_peerQuality = LinkQuality::unknown;
    bool m_joining = false;

    int m_generation = 0;
    bool m_ending = false;
    bool m_disposed = false;
    bool m_onScreen = true;
    ClockTimer m_ringTimer;
    ClockTimer m_ticker;
    ClockTimer m_lostTimer;
    int64_t m_awaySince = 0;
    std::optional<bool> m_awake;

    std::shared_ptr<MediaRoom> m_room_;
    QList<QMetaObject::Connection> m_roomLinks;
    std::shared_ptr<CameraTrack> m_previewTrack;
    QMetaObject::Connection m_nativeActions;
    std::shared_ptr<SharedResult<void>> m_closingSend; // the last closing signal's send
};

} // namespace mv
