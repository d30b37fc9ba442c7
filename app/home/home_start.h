#pragma once
// HomeStart: the start of a signed-in session on the home screen and what keeps it
// running: the restore before anything remote, the first synchronisation, the network
// and revocation events, and the 5 s and 8 s ticks. The clients, the gateway and the
// timers themselves are the account's session's (`AccountSession`); the controller's
// initState makes the listeners and hands them here.

#include <QCoroTask>
#include <QString>

#include <cstdint>

namespace mv {

class HomePageState;

class HomeStart {
public:
    // Made with the controller, which outlives it.
    explicit HomeStart(HomePageState &home);

    // The restore of the stored chats and this account's settings, then the remote start.
    QCoro::Task<> boot();
    // The first synchronisation: the reload, the devices, the link and the catch-up, the
    // friends, the cursors and the standing; the 8 s timer runs from its end.
    QCoro::Task<> bootRemote();
    // The first synchronisation ran to its end (the 8 s timer runs).
    bool booted() const { return m_booted; }

    // The system's network changed.
    void onNetwork(bool online);
    // The language changed: the announcements are read again and the screen rebuilt.
    void onLangTick();
    // The clipboard changed.
    void onClip();
    // A revocation pushed by the gateway: the message goes everywhere.
    void onRevoked(const QString &clientMsgID);
    // A call still running on another device of mine is settled.
    void settleAwayCall();
    // The 5 s tick: presence, the activity flags.
    void onTick();
    // The 8 s tick: the standing, a resync when due, the history, the cursors, every
    // fourth time the announcements, and the open group's readers and pin role.
    QCoro::Task<> onSyncTick();

private:
    HomePageState &m_home;
    bool m_booted = false;
    int64_t m_announceTicks = 0;
};

} // namespace mv
