#pragma once
// AccountChangeFlow: the requests behind the recovery and account pages, without
// widgets: reset of a forgotten password, change of the password and of the e-mail
// address of the signed-in account, with what each does to the saved accounts. Every
// step gives none on success or the one text the page shows; nothing fails silently.

#include "core/session.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace mv {

class AccountChangeFlow {
public:
    AccountChangeFlow() = delete;

    // "新密码至少 6 位" for a new password shorter than 6 characters, else none.
    static std::optional<QString> newPasswordRefusal(const QString &password);
    // The refusal of a new address: none, "请填写新邮箱" without an "@", or
    // "新邮箱不能和当前邮箱相同".
    static std::optional<QString> newEmailRefusal(const QString &address, const QString &current);

    // A forgotten password set anew with the mailed code; saved accounts stay as they are.
    static QCoro::Task<std::optional<QString>> resetPassword(QString email, QString code, QString password);
    // The signed-in account's password changed with the mailed code; every saved account
    // of that exact address is stored again with the new password and no unread count.
    static QCoro::Task<std::optional<QString>> changePassword(QString email, QString code, QString password);
    // The mailed code of the current address checked.
    static QCoro::Task<std::optional<QString>> verifyCurrentEmail(QString email, QString code);
    // The new address checked with its mailed code and made the account's; its saved
    // account moves to the new address (staying active, now last in the list).
    static QCoro::Task<std::optional<QString>> changeEmail(Session session, QString address, QString code);

    // The text of a failed request: the service's message (translated once where it was
    // made) or, for any other failure, "操作没有完成".
    static QString failureText(std::exception_ptr failure);
};

} // namespace mv
