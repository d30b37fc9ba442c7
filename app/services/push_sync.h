#pragma once
// The client of the own push service: a device's push registrations of its accounts, the
// alert preferences, read reports and the desktop-active flag. Nothing raises and
// nothing reports success. This platform has no push ID: registering, keeping and
// dropping send nothing, the other reports are still sent.

#include "core/session.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace mv {

class AccountScope;

class PushSync {
public:
    PushSync() = delete;

    // "register" of the service: the device's push ID for the session's account.
    static QCoro::Task<void> registerSession(Session session);
    static QCoro::Task<void> drop(Session session);
    // Prunes the device's registrations to these accounts.
    static QCoro::Task<void> keepOnly(QStringList userIDs);
    // The thread ("u:<userID>" or "g:<groupID>") was read.
    static QCoro::Task<void> read(Session session, QString thread);
    // Sent only when they changed since the last success for the account (kept on its
    // scope, so it ends when the account signs out).
    static QCoro::Task<void> prefs(AccountScope &scope, bool alerts, QStringList muted, QString sound);
    static QCoro::Task<void> desk(Session session, bool active);
    // The device's push ID ("" on this platform).
    static QCoro::Task<QString> pushDeviceID();
};

} // namespace mv
