#pragma once
// HomeStanding: where the user may no longer write and whether the account may still be
// used, as the screen shows it. A blocked or removed peer's chat goes out of view (why
// the user may not write in a chat is the people rules' blockNote); a group put on hold
// closes its open chat; a stopped account shows why and signs out. The standings
// themselves are the session's (`standing()`, `people()`).

#include <QCoroTask>
#include <QString>

namespace mv {

class HomePageState;

class HomeStanding {
public:
    // Made with the controller, which outlives it.
    explicit HomeStanding(HomePageState &home);

    // ---- Write blocks ----
    // The peer's chat is hidden and closed with the composer's reply, edit and selection.
    void leaveBlockedChat(const QString &userID);
    // The peer is sealed off here: its chat emptied, hidden and closed, and kept erased.
    void sealPeer(const QString &userID);

    // ---- The account's standing ----
    // The holds of the groups were read (differs: they changed).
    void onHoldsRead(bool differs);
    // The account may no longer be used: the notice of why, then the sign-out.
    QCoro::Task<> endSession(QString title, QString body);

private:
    HomePageState &m_home;
};

} // namespace mv
