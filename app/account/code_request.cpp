/*
 * Wraps one guarded code request so that the exceptions it catches end as text for report and
 * false for the caller.
 */
#include "account/code_request.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "services/verify_code_guard.h"

namespace mv {

QCoro::Task<bool> requestCode(const QObject *page, QString address, CodePurpose purpose,
                              std::function<void(const QString &, const QString &)> report)
{
    // Held in the coroutine's frame, so it outlives the await that uses it.
    const std::function<QCoro::Task<void>()> send = [address, purpose]() {
        return ChatApi::sendVerifyCode(address, purpose);
    };
    const CoGuard alive(page);
    QString failure;
    bool failed = false;
    try {
        co_await sendVerifyCodeGuarded(address, send);
    } catch (const ChatApiException &e) {
        failure = friendlyError(e.message);
        failed = true;
    } catch (const CodeSendRefused &e) {
        failure = friendlyError(e.message);
        failed = true;
    } catch (const std::exception &e) {
        failure = friendlyError(QString::fromUtf8(e.what()));
        failed = true;
    }
    // Without the page only the report is dropped; the caller still gets the result.
    if (alive && report) {
        if (failed)
            report(failure, QString());
        else
            report(QString(), L(QStringLiteral("验证码已发到 %s"), address));
    }
    co_return !failed;
}

} // namespace mv
