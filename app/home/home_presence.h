#pragma once
// HomePresence: what the screen tells others of this user and learns of the friend it
// shows: the own typing signal, the "here" and "left" signals of the watched friend and
// the lookup of when that friend was last seen, the last input at this desk and the two
// activity flags (desk-active for the push service, active for the last-seen service).
// What is known and when a signal is due are the session's presence book's.

#include <QCoroTask>
#include <QString>

namespace mv {

class HomePageState;

class HomePresence {
public:
    // Made with the controller, which outlives it.
    explicit HomePresence(HomePageState &home);

    // The user typed in the open chat's composer: the typing signal, at most one a pulse.
    void pulseTyping();
    // The presence pulse: "left" to a friend no longer watched, "here" to the watched
    // one (force: now, whatever was sent last), its last-seen lookup when due, and this
    // device's record touched now and then.
    void tickPresence(bool force = false);
    QCoro::Task<> refreshSeen(QString userID);
    // A key or pointer input here; a return to the desk is told at once.
    void noteInput();
    // The desk-active flag for the push service, and the active flag for the last-seen
    // service, sent when they change.
    void tickDesk();
    void tickSeen();

private:
    HomePageState &m_home;
};

} // namespace mv
