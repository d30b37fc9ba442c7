/*
 * Limits how often this device may request verification codes, using a stored list of send times.
 * sendVerifyCodeGuarded checks the limits, then the address's standing, sets the mail language,
 * records the time and only then sends.
 */
#include "verify_code_guard.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/mail_lang.h"
#include "services/account_guard.h"

#include <algorithm>
#include <cmath>

namespace mv {

QList<int64_t> codeSendTimes()
{
    QList<int64_t> out;
    // A missing or unreadable log counts as no earlier requests, and entries that are not positive
    // times are ignored.
    const std::optional<QString> text = LocalStore::getString(QString::fromLatin1(keys::codeSends));
    const std::optional<json::value> v = text ? parseJson(text->toUtf8()) : std::nullopt;
    if (const auto *a = v ? v->if_array() : nullptr) {
        for (const auto &item : *a) {
            const int64_t t = jsonInt(item);
            if (t > 0)
                out << t;
        }
    }
    return out;
}

void rememberCodeSend()
{
    const int64_t now = nowMs();
    QList<int64_t> times = codeSendTimes();
    times << now;
    json::array kept;
    for (const int64_t t : times) {
        // Two hours is more than the one hour codeHourCount looks back, so pruning never lowers
        // its count.
        if (t > now - 7'200'000)
            kept.emplace_back(t);
    }
    LocalStore::setString(QString::fromLatin1(keys::codeSends), QString::fromUtf8(toJsonBytes(kept)));
}

int codeCooldownLeft()
{
    const QList<int64_t> times = codeSendTimes();
    if (times.isEmpty())
        return 0;
    const int64_t newest = *std::max_element(times.begin(), times.end());
    // If the newest request was 12.3 seconds ago, 47.7 seconds remain and 48 is returned.
    const double seconds = double(newest - nowMs() + 60'000) / 1000.0;
    return seconds > 0 ? int(std::ceil(seconds)) : 0;
}

int codeHourCount()
{
    const int64_t since = nowMs() - 3'600'000;
    const QList<int64_t> times = codeSendTimes();
    return int(std::count_if(times.begin(), times.end(), [since](int64_t t) { return t >= since; }));
}

std::optional<QString> codeSendBlocked()
{
    // The hourly limit is tested first, so its message wins when both limits apply.
    if (codeHourCount() >= 10)
        return L("1小时只能获取10次验证码，请稍后再试");
    if (const int left = codeCooldownLeft(); left >= 1)
        return L("请 %s 秒后再获取验证码", left);
    return std::nullopt;
}

QCoro::Task<void> sendVerifyCodeGuarded(QString email, std::function<QCoro::Task<void>()> send)
{
    if (const std::optional<QString> blocked = codeSendBlocked())
        throw CodeSendRefused(*blocked);
    const std::optional<AccountStanding> standing = co_await AccountGuard::ofEmail(email);
    // An address with no known standing goes through.
    if (standing && standing->deleted())
        throw ChatApiException(L(QStringLiteral("这个邮箱已被限制使用。")) + AccountGuard::support());
    co_await syncMailLang(email);
    // Recorded before sending, so the cooldown already runs while the send is pending and a failed
    // send counts too.
    rememberCodeSend();
    co_await send();
}

} // namespace mv
