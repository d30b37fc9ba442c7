/*
 * Builds small JSON bodies and posts them through one helper, which waits at most 10 s and reduces
 * the outcome to a bool. Device requests first ask for the push ID and stop when it is empty; read
 * reports, preferences and the desktop flag go out regardless. Only the preferences use that bool:
 * success stores a signature on the account scope, and a later call with the same signature sends
 * nothing.
 */
#include "services/push_sync.h"

#include "core/account_scope.h"
#include "core/chat_api.h"
#include "core/co_guard.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "services/time_limit.h"

#include <algorithm>
#include <memory>

namespace mv {

namespace {

constexpr int64_t kPushTimeoutMs = 10'000;

// The signature of the preferences last sent successfully for one account.
struct SentPushPrefs {
    // Empty until the first success. A built signature has at least two '|' characters, so it
    // never equals this default and the first call sends.
    QString signature;
};

// The flag is shared rather than a reference into post(), so it stays valid whichever of the two
// coroutines ends last.
QCoro::Task<void> postChecked(QString path, json::object body, Session session, std::shared_ptr<bool> ok)
{
    const json::object reply = co_await ChatApi::post(Endpoints::call(path), std::move(body), session);
    ChatApi::requireOk(reply);
    *ok = true;
}

// Sends one request; true only when it was accepted within 10 s.
QCoro::Task<bool> post(QString path, json::object body, Session session)
{
    auto ok = std::make_shared<bool>(false);
    const bool inTime = co_await finishWithin(postChecked(std::move(path), std::move(body), std::move(session), ok),
                                              kPushTimeoutMs);
    co_return inTime && *ok;
}

// The device's registration for the session's account, with its one flag ("hide" when
// registering, "remove" when dropping); nothing without a push ID.
QCoro::Task<void> sendDevice(Session session, const char *flag, bool value)
{
    const QString rid = co_await PushSync::pushDeviceID();
    if (rid.isEmpty())
        co_return;
    json::object body;
    body["rid"] = jstr(rid);
    body["userID"] = jstr(session.userID);
    body[flag] = value;
    co_await post(QStringLiteral("/push/device"), std::move(body), session);
}

} // namespace

QCoro::Task<QString> PushSync::pushDeviceID() { co_return QString(); }

QCoro::Task<void> PushSync::registerSession(Session session)
{
    // No app-lock passcode hides alerts on a platform without push IDs.
    co_await sendDevice(std::move(session), "hide", false);
}

QCoro::Task<void> PushSync::drop(Session session) { co_await sendDevice(std::move(session), "remove", true); }

QCoro::Task<void> PushSync::keepOnly(QStringList userIDs)
{
    // Blank and repeated IDs are dropped and the order kept: a, blank, b, a becomes a, b. With
    // nothing left no request is made, so the service never gets an empty keep list.
    QStringList ids;
    for (const QString &id : std::as_const(userIDs)) {
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty())
        co_return;
    const QString rid = co_await pushDeviceID();
    if (rid.isEmpty())
        co_return;
    json::object body;
    body["rid"] = jstr(rid);
    json::array list;
    for (const QString &id : std::as_const(ids))
        list.push_back(jstr(id));
    body["userIDs"] = std::move(list);
    co_await post(QStringLiteral("/push/device/keep"), std::move(body), Session{}); // of no one account
}

QCoro::Task<void> PushSync::read(Session session, QString thread)
{
    const QString rid = co_await pushDeviceID();
    json::object body;
    body["thread"] = jstr(thread);
    body["rid"] = jstr(rid);
    body["userID"] = jstr(session.userID);
    co_await post(QStringLiteral("/push/read"), std::move(body), session);
}

QCoro::Task<void> PushSync::prefs(AccountScope &scope, bool alerts, QStringList muted, QString sound)
{
    const Session session = scope.session();
    // Sorted so that a new order of the muted keys does not count as a change. With alerts on,
    // sound x and muted b, a the signature is true|x|a,b.
    QStringList sorted = muted;
    std::sort(sorted.begin(), sorted.end());
    const QString signature = (alerts ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|') + sound +
                              QLatin1Char('|') + sorted.join(QLatin1Char(','));
    if (scope.feature<SentPushPrefs>().signature == signature)
        co_return;
    json::object body;
    body["userID"] = jstr(session.userID);
    json::array list;
    for (const QString &key : std::as_const(sorted))
        list.push_back(jstr(key));
    body["muted"] = std::move(list);
    body["alerts"] = alerts;
    if (!sound.isEmpty())
        body["sound"] = jstr(sound);
    // The scope may be gone when the request ends, so the guard is tested before the scope is
    // touched again. A refused or late request leaves the old signature, and the next call sends
    // again.
    CoGuard alive(&scope);
    const bool sent = co_await post(QStringLiteral("/push/prefs"), std::move(body), session);
    if (sent && alive)
        scope.feature<SentPushPrefs>().signature = signature;
}

QCoro::Task<void> PushSync::desk(Session session, bool active)
{
    json::object body;
    body["userID"] = jstr(session.userID);
    body["active"] = active;
    co_await post(QStringLiteral("/push/desk"), std::move(body), session);
}

} // namespace mv
