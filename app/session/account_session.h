#pragma once
// AccountSession: one signed-in account's own objects, whether its screen is shown or
// not: its scope (per-account settings and the profile-write queue), its link to the
// message gateway with its service clients and timers, and its data books. It never
// touches a widget; screens observe the books' signals.

#include "core/session.h"
#include "session/device_book.h"
#include "session/my_profile.h"
#include "session/session_sync.h"
#include "session/standing.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace mv {

class CallSession;
class MediaDevices;

class AccountScope;
class ThreadBook;
class ThreadSync;
class ImGateway;
class SocialApi;
class InviteApi;
class ReadTimes;
class SeenApi;
class ClockTimer;
struct TextMessage;
struct Thread;
// The account's data books besides its threads.
class ReadState;
class PresenceBook;
class SocialBook;
struct LoginDevice;
class MentionPools;
class StickerShelf;
class ChannelBook;
class MomentsHub;

class AccountSession : public QObject {
    Q_OBJECT
public:
    explicit AccountSession(QObject *parent = nullptr);
    ~AccountSession() override;

    // The account served from now on (its thread records follow it).
    void attach(const Session &session);
    const Session &session() const { return m_session; }
    // The account's scope, made on first use for the attached account.
    AccountScope &scope();
    ThreadBook &threads() { return *m_threads; }
    // Paging, history fills and what the server is told of the account's chats.
    ThreadSync &threadSync() { return *m_threadSync; }

    // ---- Data books: read state, presence, social graph ----
    ReadState &reads() { return *m_reads; }
    const ReadState &reads() const { return *m_reads; }
    PresenceBook &presence() { return *m_presence; }
    const PresenceBook &presence() const { return *m_presence; }
    SocialBook &people() { return *m_people; }
    const SocialBook &people() const { return *m_people; }
    // Me and my settings.
    MyProfile &me() { return *m_me; }
    const MyProfile &me() const { return *m_me; }
    // This device in the account's device list.
    DeviceBook &devices() { return *m_devices; }
    const DeviceBook &devices() const { return *m_devices; }
    // Whether the account and the people and groups it deals with may still be used.
    Standing &standing() { return *m_standing; }
    const Standing &standing() const { return *m_standing; }
    // The catch-up, the social resync and the friends synchronisation.
    SessionSync &sessionSync() { return *m_sync; }
    const SessionSync &sessionSync() const { return *m_sync; }

    // ---- The end of the session here ----
    // The server no longer accepts this device (removed elsewhere, its token refused):
    // signed out. Stopped: the account itself may no longer be used here (banned,
    // deleted, its password reset); nothing of it runs on.
    bool signedOut() const { return m_signedOut; }
    bool stopped() const { return m_stopped; }
    // Marks the session signed out and closes its link; false when it was already.
    bool endHere();
    // Stops the session (signed out, the 8 s synchronisation ends); false when it was
    // stopped already. Its link is closed by the caller, who waits for it.
    bool stop();
    // The server's list no longer holds this device: ends the session here once and says
    // `sessionEnded` with why.
    void endFor(const QList<std::shared_ptr<const LoginDevice>> &devices);
    // Why this device was signed out (title, body): pushed out by the device limit, or
    // removed from another device.
    std::pair<QString, QString> signOutNotice(const QList<std::shared_ptr<const LoginDevice>> &devices) const;
    // The gateway's kick or refused token ends the session here (listened to once).
    void listenForSignOut();
    // A kick alone may have other reasons: the session ends when the server refuses the
    // token or no longer lists this device.
    QCoro::Task<> checkSignedOut();
    // The account may no longer be used here: stops the session, closes its link and
    // says `accountStopped` with why.
    QCoro::Task<> end(QString title, QString body);
    // A service call was refused for the token: signed out, with the last list known.
    void sessionRefused();
    static bool refusedToken(int64_t errCode);
    MentionPools &mentions() { return *m_mentions; }
    // The account's sticker shelf, made and loaded on first use; a new token makes a new
    // one that starts from what was stored.
    const std::shared_ptr<StickerShelf> &stickers();
    // The channels I own or follow, their posts' marks and their sync.
    ChannelBook &channels() { return *m_channels; }
    const ChannelBook &channels() const { return *m_channels; }
    // The account's moments, made on first use while the session is open (null otherwise);
    // ended with the link.
    MomentsHub *moments();
    // The account's call on this device, made on first use while the session is open
    // (null otherwise): shown or in the background, it takes the account's call signals;
    // left and ended with the link, moved with it to the account's screen.
    CallSession *calls();
    // Whether its call was made already (a call taken along from the background).
    bool hasCall() const { return m_call != nullptr; }
    // The media client its calls join rooms with (the LiveKit client core unless set).
    void setCallDevices(std::shared_ptr<MediaDevices> devices);

    // ---- The link, the service clients and the timers ----
    // Makes the gateway and the service clients for the attached account, once; the
    // gateway is not dialled here (whoever runs the session connects it).
    void open();
    bool isOpen() const { return m_gateway != nullptr; }
    // Ends them: the timers stop and the gateway closes for good (close
    // does not wait for the goodbye; shutDown ends once the link is closed).
    void close();
    QCoro::Task<void> shutDown();
    // Null before open() and after close().
    const std::shared_ptr<ImGateway> &gateway() const { return m_gateway; }
    const std::shared_ptr<SocialApi> &social() const { return m_social; }
    const std::shared_ptr<InviteApi> &invites() const { return m_invites; }
    // Made on first use for the attached account.
    ReadTimes *readTimes();
    SeenApi *seen();
    // Dials the gateway once; a failed dial is left to the gateway's own redial (the
    // connection line shows its state).
    QCoro::Task<> connectGateway();
    // Reads my own last-seen privacy into the presence book.
    QCoro::Task<> loadSeenMine();
    // The 5 s tick and the 8 s synchronisation of whoever runs the session (it sets
    // their callbacks); both stop with close().
    ClockTimer &tickTimer() { return *m_tickTimer; }
    ClockTimer &syncTimer() { return *m_syncTimer; }

    // ---- Running without a screen ----
    // Reads the account's stored threads into the book (the ones it does not hold).
    void restoreThreads();
    // Stages a message that came for the account into its chat and stores it; a message
    // that counts (the caller's rule) raises the chat's unread count. False when the
    // chat held it already.
    bool stage(const TextMessage &message, bool counts);
    // Another device read the chat up to seq: what lies before it is no longer unread.
    void readUpTo(const QString &threadKey, int64_t seq);
    // The account's unread messages: the counts of its chats that are not muted.
    int64_t unreadCount() const;
    // Takes over the link, the clients, the timers and the chats of a session of the
    // same sign-in that ran without a screen, so that a screen shows it as it runs; the
    // other is left closed and empty.
    void adopt(AccountSession &running);
    // Takes over the link (the other is left without one) and shares the clients and
    // the scope of another session of the same sign-in; the chats stay where they are.
    void takeLink(AccountSession &from);

Q_SIGNALS:
    // The session ended here (title and body say why).
    void sessionEnded(const QString &title, const QString &body);
    // The account was stopped here (banned, deleted, its password reset elsewhere).
    void accountStopped(const QString &title, const QString &body);

private:
    // The chat's unread messages after its read position (the others' messages that
    // count, and pushed ones not numbered yet): what a chat read from the store starts with.
    int64_t unreadAfterRead(const Thread &thread) const;
    // Stops the timers, drops the clients and gives up the gateway.
    // callLeft: set to the wait for the call's closing signal, when a call was left.
    std::shared_ptr<ImGateway> release(std::optional<QCoro::Task<void>> *callLeft = nullptr);

    Session m_session;
    std::shared_ptr<AccountScope> m_scope;
    ThreadBook *m_threads; // a child

    // ---- Data books (children) ----
    ReadState *m_reads;
    PresenceBook *m_presence;
    SocialBook *m_people;
    MyProfile *m_me;
    DeviceBook *m_devices;
    Standing *m_standing;
    SessionSync *m_sync;
    bool m_signedOut = false;
    bool m_stopped = false;
    bool m_signOutHeard = false;
    MentionPools *m_mentions;
    ThreadSync *m_threadSync; // a child
    ChannelBook *m_channels;  // a child
    MomentsHub *m_moments = nullptr; // a child while the session is open
    CallSession *m_call = nullptr;   // a child while the session is open
    std::shared_ptr<MediaDevices> m_callDevices;

    std::shared_ptr<ImGateway> m_gateway;
    std::shared_ptr<SocialApi> m_social;
    std::shared_ptr<InviteApi> m_invites;
    std::shared_ptr<ReadTimes> m_readTimes;
    std::shared_ptr<SeenApi> m_seen;
    std::unique_ptr<ClockTimer> m_tickTimer;
    std::unique_ptr<ClockTimer> m_syncTimer;
    std::shared_ptr<StickerShelf> m_stickers;
};

} // namespace mv
