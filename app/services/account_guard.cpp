/*
 * Asks the service for the standing of accounts and the holds on groups, and words the notices
 * shown for them. One account is a GET through single, several accounts or groups are a POST
 * through states, and the entries of the reply become AccountStanding or GroupHold values. An
 * HttpError or an unreadable reply ends as nullopt, which callers must keep apart from an empty
 * map: that means no entries came back or no IDs were left to ask for.
 */
#include "account_guard.h"

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"
#include "zindle/build_settings.h"

#include <QDateTime>
#include <QUrlQuery>

namespace mv {
namespace {

constexpr int64_t kGuardTimeoutMs = 6'000;

int64_t guardNumber(const json::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    // Values that aren't integers go through their text form, and text that doesn't parse counts
    // as 0.
    return parseIntText(textForm(v)).value_or(0);
}

QCoro::Task<std::optional<AccountStanding>> single(QString key, QString value)
{
    QUrl url = Endpoints::call(QStringLiteral("/account/state"));
    QUrlQuery query;
    query.addQueryItem(key, value);
    url.setQuery(query);
    std::optional<json::object> reply;
    try {
        const HttpResponse r = co_await mvHttp().get(url, HttpHeaders(), kGuardTimeoutMs);
        reply = parseJsonObject(r.body);
    } catch (const HttpError &) {
        co_return std::nullopt;
    }
    // Past this check a reply counts as an answer: data that isn't an object then gives the
    // default normal standing rather than nullopt.
    if (!reply || !replyOk(*reply))
        co_return std::nullopt;
    co_return AccountStanding::from(jsonAt(*reply, "data"));
}

QStringList distinctIDs(const QStringList &ids)
{
    QStringList out;
    // Keeps first-seen order: a, empty, b, a becomes a, b.
    for (const QString &id : ids)
        if (!id.isEmpty() && !out.contains(id))
            out << id;
    return out;
}

// POSTs {listKey: ids} and gives data.states when it is an object.
QCoro::Task<std::optional<json::object>> states(QString path, std::string listKey, QStringList ids)
{
    json::array list;
    for (const QString &id : ids)
        list.emplace_back(jstr(id));
    json::object body;
    body[listKey] = std::move(list);
    const HttpHeaders headers{{"Content-Type", "application/json"}};
    std::optional<json::object> reply;
    try {
        const HttpResponse r = co_await mvHttp().post(Endpoints::call(path), headers, toJsonBytes(body), kGuardTimeoutMs);
        reply = parseJsonObject(r.body);
    } catch (const HttpError &) {
        co_return std::nullopt;
    }
    if (!reply)
        co_return std::nullopt;
    const json::value &data = jsonAt(*reply, "data");
    if (!data.is_object())
        co_return std::nullopt;
    const json::value &st = jsonAt(data.as_object(), "states");
    if (!st.is_object())
        co_return std::nullopt;
    // Copied out, because st refers into reply, which ends with this coroutine.
    co_return st.as_object();
}

} // namespace

AccountStanding AccountStanding::from(const json::value &value)
{
    AccountStanding s;
    if (!value.is_object())
        return s;
    const json::object &o = value.as_object();
    // An object without a status keeps the default normal, and its times are still read.
    if (o.contains("status"))
        s.status = jsonText(o, "status");
    s.until = guardNumber(jsonAt(o, "until"));
    s.reset = guardNumber(jsonAt(o, "reset"));
    return s;
}

QCoro::Task<std::optional<AccountStanding>> AccountGuard::ofUser(QString userID)
{
    co_return co_await single(QStringLiteral("userID"), userID);
}

QCoro::Task<std::optional<AccountStanding>> AccountGuard::ofEmail(QString email)
{
    co_return co_await single(QStringLiteral("email"), email.trimmed().toLower());
}

QCoro::Task<std::optional<QHash<QString, AccountStanding>>> AccountGuard::restricted(QStringList userIDs)
{
    const QStringList ids = distinctIDs(userIDs);
    QHash<QString, AccountStanding> out;
    if (ids.isEmpty())
        co_return out;
    const auto st = co_await states(QStringLiteral("/account/states"), "userIDs", ids);
    if (!st)
        co_return std::nullopt;
    // Only IDs named in the reply get an entry, and a value that isn't an object still counts, as
    // a default standing.
    for (const auto &kv : *st)
        out.insert(qstr(kv.key()), AccountStanding::from(kv.value()));
    co_return out;
}

QCoro::Task<std::optional<QHash<QString, GroupHold>>> AccountGuard::groupHolds(QStringList groupIDs)
{
    const QStringList ids = distinctIDs(groupIDs);
    QHash<QString, GroupHold> out;
    if (ids.isEmpty())
        co_return out;
    const auto st = co_await states(QStringLiteral("/group/states"), "groupIDs", ids);
    if (!st)
        co_return std::nullopt;
    for (const auto &kv : *st) {
        // Unlike in restricted, an entry that isn't an object is left out of the map.
        if (!kv.value().is_object())
            continue;
        const json::object &o = kv.value().as_object();
        GroupHold h;
        h.hold = jsonText(o, "hold");
        const QStringList muted = jsonTexts(jsonAt(o, "adminMuted"));
        h.adminMuted = QSet<QString>(muted.begin(), muted.end());
        out.insert(qstr(kv.key()), h);
    }
    co_return out;
}

QString AccountGuard::support()
{
    return L(QStringLiteral("如有疑问，请联系官方客服：%s"), QString::fromUtf8(zindle::build::kSupportEmail));
}

QString AccountGuard::mutedNote(const AccountStanding &standing)
{
    QString note;
    if (standing.until > 0) {
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(standing.until).toLocalTime();
        // Both times are made local before the years are compared, so the flag passed to mvDate
        // follows the user's calendar; a mute ending on 2 January, seen on 30 December, passes
        // true.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs()).toLocalTime();
        const QString label = mvDate(end, end.date().year() != now.date().year()) + QLatin1Char(' ') +
                              end.toString(QStringLiteral("HH:mm"));
        note = L(QStringLiteral("账号异常，%s 前不能发消息。"), label);
    } else {
        note = L(QStringLiteral("账号异常，暂时不能发消息。"));
    }
    return note + support();
}

GoneNotice AccountGuard::goneNotice(const AccountStanding &standing)
{
    // Any status other than deleted gets the restricted text, even normal, so callers should check
    // gone() first.
    if (standing.deleted())
        return {L(QStringLiteral("账号已注销")), L(QStringLiteral("这个账号已被注销，不能再登录。")) + support()};
    return {L(QStringLiteral("账号异常")), L(QStringLiteral("这个账号已被限制登录。")) + support()};
}

} // namespace mv
