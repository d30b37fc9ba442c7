#include "verify_code_guard.h"

#include "core/chat_api_exception.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/mail_lang.h"
#include "services/account_guard.h"

namespace mv {

QCoro::Task<void> sendVerifyCodeGuarded(QString email, std::function<QCoro::Task<void>()> send)
{
    if (const std::optional<QString> blocked = LocalStore::codeSendBlocked())
        throw CodeSendRefused(*blocked);
    const std::optional<AccountStanding> standing = co_await AccountGuard::ofEmail(email);
    if (standing && standing->deleted())
        throw ChatApiException(L(QStringLiteral("这个邮箱已被限制使用。")) + AccountGuard::support());
    co_await syncMailLang(email);
    LocalStore::rememberCodeSend();
    co_await send();
}

} // namespace mv
