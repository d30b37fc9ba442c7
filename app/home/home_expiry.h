#pragma once
// HomeExpiry: auto-delete as the screen runs it. The account's sync deletes the expired
// messages of chats with a period (session/thread_sync.h); the pins of what went are
// taken away here, by a member who may manage the group's pins.

#include "threads/thread.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

namespace mv {

class HomePageState;

class HomeExpiry {
public:
    // Made with the controller, which outlives it.
    explicit HomeExpiry(HomePageState &home);

    // Deletes what expired and drops the pins of the messages that went.
    QCoro::Task<> applyAutoDelete();
    // Takes the pins of deleted messages out of a group's pins (a direct chat's pins are
    // dropped once pins exist).
    QCoro::Task<> dropExpiredPins(ThreadPtr thread, QSet<QString> deletedIDs);

private:
    HomePageState &m_home;
};

} // namespace mv
