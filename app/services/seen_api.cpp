/*
 * Reports the user's own activity and reads that of others, either as an exact time or as a coarse
 * band. Replies pass through tolerant parsers, so odd values become the "long" band or the "all"
 * privacy. A failed touch is swallowed, while look and setPrivacy let the failure reach the
 * caller.
 */
#include "services/seen_api.h"

#include "core/chat_api_exception.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"
#include "services/receipt_time_label.h"

namespace mv {

namespace {
constexpr int64_t kTouchTimeoutMs = 8'000;
constexpr int64_t kLookTimeoutMs = 10'000;
constexpr qsizetype kLookLimit = 200;
} // namespace

SeenInfo SeenInfo::from(const json::value &value)
{
    if (!value.is_object())
        return unknown();
    const json::object &o = value.get_object();
    const QString band = jsonText(o, "band");
    const json::value &atValue = jsonAt(o, "at");
    int64_t at = 0;
    if (atValue.is_double())
        at = int64_t(atValue.get_double());
    else if (atValue.is_int64() || atValue.is_uint64())
        at = jsonInt(atValue);
    else
        at = parseIntText(jsonText(atValue)).value_or(0);
    // A band wins over a time: band "week" with a time gives time 0, offline, "week". With
    // neither, or with an unknown band, the result is "long", so a result holds a time or a band,
    // never both.
    if (!band.isEmpty() || at < 1) {
        static const QStringList bands{QStringLiteral("recent"), QStringLiteral("week"), QStringLiteral("month"),
                                       QStringLiteral("long")};
        return SeenInfo{0, false, bands.contains(band) ? band : QStringLiteral("long")};
    }
    return SeenInfo{at, jsonTrue(o, "online"), QString()};
}

QCoro::Task<void> SeenApi::touch(bool active) const
{
    json::object body;
    body["active"] = active;
    try {
        co_await mvService(m_session, QStringLiteral("/seen/touch"), std::move(body), kTouchTimeoutMs);
    } catch (const ChatApiException &) {
        // A lost touch is made good by the next one.
    }
}

QCoro::Task<SeenStates> SeenApi::look(QStringList userIDs) const
{
    json::array ids;
    // IDs past the first 200 are not asked for and nothing signals it, so a caller with more must
    // split the list.
    for (qsizetype i = 0; i < userIDs.size() && i < kLookLimit; ++i)
        ids.push_back(jstr(userIDs[i]));
    json::object body;
    body["userIDs"] = std::move(ids);
    const json::object data = co_await mvService(m_session, QStringLiteral("/seen"), std::move(body), kLookTimeoutMs);
    SeenStates out;
    out.me = seenPrivacyOf(jsonAt(data, "me"));
    if (const json::value &users = jsonAt(data, "users"); users.is_object()) {
        for (const auto &entry : users.get_object())
            out.users.insert(qstr(entry.key()), SeenInfo::from(entry.value()));
    }
    co_return out;
}

QCoro::Task<SeenPrivacy> SeenApi::setPrivacy(SeenPrivacy privacy) const
{
    json::object body;
    body["seen"] = jstr(seenPrivacyName(privacy));
    const json::object data = co_await mvService(m_session, QStringLiteral("/seen/setting"), std::move(body));
    // Gives the setting the service answered with, which need not be the one requested; callers
    // should show this value.
    co_return seenPrivacyOf(jsonAt(data, "seen"));
}

SeenPrivacy seenPrivacyOf(const json::value &value)
{
    const QString name = value.is_null() ? QString() : textForm(value);
    if (name == QLatin1String("friends"))
        return SeenPrivacy::friends;
    if (name == QLatin1String("none"))
        return SeenPrivacy::none;
    // Null, a missing name and unknown names all end here, so a caller cannot tell them from an
    // explicit "all".
    return SeenPrivacy::all;
}

QString seenPrivacyName(SeenPrivacy privacy)
{
    switch (privacy) {
    case SeenPrivacy::friends: return QStringLiteral("friends");
    case SeenPrivacy::none: return QStringLiteral("none");
    case SeenPrivacy::all: break;
    }
    return QStringLiteral("all");
}

QString seenBandOf(int64_t atMs, int64_t nowMs)
{
    if (atMs <= 0)
        return QStringLiteral("long");
    // The limits are 3, 7 and 30 days in milliseconds, each inclusive: exactly 3 days is still
    // "recent", one millisecond more is "week". A time after nowMs gives a negative age and so
    // "recent".
    const int64_t age = nowMs - atMs;
    if (age <= 259'200'000)
        return QStringLiteral("recent");
    if (age <= 604'800'000)
        return QStringLiteral("week");
    if (age <= 2'592'000'000)
        return QStringLiteral("month");
    return QStringLiteral("long");
}

QString seenBandLine(const QString &band)
{
    if (band == QLatin1String("recent"))
        return L(QStringLiteral("最近上线"));
    if (band == QLatin1String("week"))
        return L(QStringLiteral("一周内上线"));
    if (band == QLatin1String("month"))
        return L(QStringLiteral("一个月内上线"));
    // Also the line for an empty or unknown band, matching the fallback in SeenInfo::from.
    return L(QStringLiteral("很久没上线"));
}

QString seenExactLine(int64_t atMs, int64_t nowMs) { return receiptTimeLabel(atMs, nowMs, true); }

} // namespace mv
