/*
 * Sends password and address changes to the chat service and reports each outcome as an optional
 * text, where none means success. The two refusal checks judge typed input without a request. The
 * request coroutines catch what the service call throws and hand it to failureText. Where a change
 * also touches saved accounts, the service is asked first and the local entries are rewritten only
 * after its calls returned without throwing.
 */
#include "account/account_change_flow.h"

#include "core/chat_api.h"
#include "core/chat_api_exception.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "core/saved_accounts.h"

#include <exception>

namespace mv {

std::optional<QString> AccountChangeFlow::newPasswordRefusal(const QString &password)
{
    // size() counts UTF-16 units, so five letters are refused and six pass, while an emoji outside
    // the basic plane counts as two.
    if (password.size() < 6)
        return L(QStringLiteral("新密码至少 6 位"));
    return std::nullopt;
}

std::optional<QString> AccountChangeFlow::newEmailRefusal(const QString &address, const QString &current)
{
    // Tested before the comparison, so an empty address gets this text even if the current one is
    // empty too.
    if (!address.contains(QLatin1Char('@')))
        return L(QStringLiteral("请填写新邮箱"));
    if (address == current)
        return L(QStringLiteral("新邮箱不能和当前邮箱相同"));
    return std::nullopt;
}

// Rethrows the stored exception to sort it by type. The pointer must not be null, because
// std::rethrow_exception is undefined then; the callers here pass one only after a catch. An empty
// friendly text falls through to the general one at the end.
QString AccountChangeFlow::failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ChatApiException &e) {
        const QString text = friendlyError(e.message);
        if (!text.isEmpty())
            return text;
    } catch (const std::exception &e) {
        qWarning("account request failed: %s", e.what());
    } catch (...) {
        qWarning("account request failed");
    }
    return L(QStringLiteral("操作没有完成"));
}

QCoro::Task<std::optional<QString>> AccountChangeFlow::resetPassword(QString email, QString code, QString password)
{
    std::exception_ptr failure;
    try {
        // ChatApi takes the code before the address, this method the address first. All three are
        // QString, so a swap would still compile.
        co_await ChatApi::resetPassword(code, email, password);
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failureText(failure);
}

QCoro::Task<std::optional<QString>> AccountChangeFlow::changePassword(QString email, QString code, QString password)
{
    std::exception_ptr failure;
    try {
        co_await ChatApi::resetPassword(code, email, password);
    } catch (...) {
        failure = std::current_exception();
    }
    // Returning here leaves the saved accounts on the old password when the request failed.
    if (failure)
        co_return failureText(failure);
    // The password is changed on the service; the saved account keeps working with it.
    const QList<SavedAccount> accounts = co_await LocalStore::readAccounts();
    for (const SavedAccount &old : accounts) {
        // The loop goes on after a match, so a second entry with the same address is updated as
        // well.
        if (old.email != email)
            continue;
        SavedAccount next = old;
        next.password = password;
        next.unread = 0;
        if (const std::optional<QString> refused = co_await LocalStore::saveAccount(next))
            co_return refused;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AccountChangeFlow::verifyCurrentEmail(QString email, QString code)
{
    std::exception_ptr failure;
    try {
        co_await ChatApi::verifyCode(code, email, CodePurpose::verify);
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failureText(failure);
}

QCoro::Task<std::optional<QString>> AccountChangeFlow::changeEmail(Session session, QString address, QString code)
{
    std::exception_ptr failure;
    QList<SavedAccount> before;
    try {
        // Read before the requests: if reading throws, nothing has been changed on the service
        // yet. Likewise, a throw from verifyCode means updateAccount is not reached.
        before = co_await LocalStore::readAccounts();
        co_await ChatApi::verifyCode(code, address, CodePurpose::signUp);
        co_await ChatApi::updateAccount(session, address);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return failureText(failure);
    // The saved account moves to the new address (it stays active, now last).
    for (const SavedAccount &old : before) {
        if (old.email != session.email)
            continue;
        co_await LocalStore::removeAccount(old.email);
        SavedAccount moved = old;
        moved.email = address;
        if (const std::optional<QString> refused = co_await LocalStore::saveAccount(moved))
            co_return refused;
    }
    co_return std::nullopt;
}

} // namespace mv
