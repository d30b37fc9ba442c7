#pragma once
// SessionSync: what keeps a signed-in account in step with the server: the catch-up
// after the link comes back (with its hint), the social resync that server notices ask
// for (at most one per wait, never on the echo of my own profile write), the friends
// synchronisation run one pass at a time, and the 8 s tick's choice of a full resync.
// The pulls it runs are steps its owner hands it (the screen's side still holds them).

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>

namespace mv {

class AccountSession;
class ClockTimer;

// The steps the synchronisation runs, set once by whoever runs the session.
struct SessionSteps {
    // A pull of the chats' history (quiet: no error shown).
    std::function<QCoro::Task<>(bool quiet)> pullHistory;
    // The quiet reload of what the account lists.
    std::function<QCoro::Task<>()> reloadQuiet;
    // One pass of the friends synchronisation.
    std::function<QCoro::Task<>()> syncFriendsOnce;
};

class SessionSync : public QObject {
    Q_OBJECT
public:
    explicit SessionSync(AccountSession &owner);
    ~SessionSync() override;

    // A server notice that read positions moved (this account read on another device).
    static bool readNotice(int contentType);

    void setSteps(SessionSteps steps) { m_steps = std::move(steps); }

    // ---- The link and the catch-up ----
    // The link was up once in this session; it went down since it was last up.
    bool linkWasUp() const { return m_linkWasUp; }
    bool linkDropped() const { return m_linkDropped; }
    // A catch-up runs; its hint shows (at least 700 ms).
    bool catchingUp() const { return m_catchingUp; }
    bool catchUpShown() const { return m_catchUpShown; }
    // The link came up (a catch-up when it was up before, shown after a drop) or went down.
    void onLinkUp(bool up);
    // The link's published state (online or not).
    void onLinkState(bool online);
    // The link was up already when the session started on this screen.
    void linkAlreadyUp();
    // Pulls what came while the link was down, at most 25 s; one at a time.
    QCoro::Task<> catchUp(bool quiet = true, bool show = true);

    // ---- The social resync ----
    const QDateTime &lastSyncAt() const { return m_lastSyncAt; }
    void setLastSyncAt(const QDateTime &at) { m_lastSyncAt = at; }
    // A resync is wanted at the next chance (a notice, the network, a return to the desk).
    bool resyncWanted() const { return m_resyncWanted; }
    void setResyncWanted(bool wanted) { m_resyncWanted = wanted; }
    // A synchronisation starts now.
    void noteSynced();
    // The 8 s tick: true (and noted as started) when a full resync is due: every fourth
    // tick, when one is wanted, or while the link is down.
    bool resyncDue(bool linkUp);
    // A notice of the server by its content type: read types refresh the read cursors
    // of the conversations the notice names (none named: of all), every other one asks
    // for a resync after the notice wait.
    void onServerNotice(int contentType, const QStringList &conversationIDs = {});
    QCoro::Task<> runResync();
    // The notice wait ends here (the session leaves its screen).
    void stop();

    // ---- Friends ----
    // Runs the friends synchronisation; a call while it runs asks for one more pass.
    QCoro::Task<> syncFriends();

Q_SIGNALS:
    // The link's state or the catch-up hint changed.
    void linkChanged();
    // A catch-up ended.
    void caughtUp();

private:
    AccountSession &m_owner;
    SessionSteps m_steps;
    bool m_linkWasUp = false;
    bool m_linkDropped = true;
    bool m_catchingUp = false;
    bool m_catchUpShown = false;
    int64_t m_resyncTicks = 0;
    bool m_resyncWanted = false;
    QDateTime m_lastSyncAt;
    std::unique_ptr<ClockTimer> m_resyncTimer;
    bool m_friendsSyncing = false;
    bool m_friendsResync = false;
};

} // namespace mv
