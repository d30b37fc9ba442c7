/*
 * Lets every account with a stored sign-in cache take leave of the services under one shared time
 * limit, then wipes the device. The sessions are gathered before anything else, because the wipe
 * at the end erases the store they come from. Each account runs as its own detached task; a shared
 * counter falls with each one that ends, and the last one wakes the waiting caller. A slow account
 * therefore holds up the wipe only until the limit.
 */
#include "services/sign_out_everywhere.h"

#include "bridge/bridge.h"
#include "core/async.h"
#include "core/chat_api_exception.h"
#include "core/detached.h"
#include "core/http_client.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/session.h"
#include "services/push_sync.h"
#include "services/social_api.h"
#include "services/time_limit.h"

#include <QList>

#include <memory>

namespace mv {

namespace {

constexpr int64_t kLeaveLimitMs = 8'000;

// One account: drop this device from its device list (when its profile can be read),
// then drop its push registration.
QCoro::Task<void> leave(Session session, QString deviceID)
{
    try {
        auto api = std::make_unique<SocialApi>(session);
        const std::optional<Person> me = co_await api->findUser(session.userID);
        if (me)
            co_await api->dropDevices(QString(), deviceID);
    } catch (const ChatApiException &) {
        // The account keeps this device in its list; the wipe goes on.
    } catch (const HttpError &) {
    }
    // Outside the try, so push is still dropped after either failure caught above.
    co_await PushSync::drop(session);
}

QCoro::Task<void> leaveAll(QList<Session> sessions, QString deviceID)
{
    QList<std::shared_ptr<bool>> done;
    auto left = std::make_shared<int>(int(sessions.size()));
    auto all = std::make_shared<SharedResult<void>>();
    all->begin();
    for (const Session &s : sessions) {
        // Everything comes in as a parameter: a coroutine keeps copies of its parameters, while
        // captures would die with this temporary lambda at the end of the statement.
        startDetached([](Session session, QString device, std::shared_ptr<int> count,
                         std::shared_ptr<SharedResult<void>> whole) -> QCoro::Task<void> {
            co_await leave(std::move(session), std::move(device));
            if (--*count == 0)
                whole->settle();
        }(s, deviceID, left, all));
    }
    // With no sessions no task exists to settle the result, and the wait would last until the time
    // limit.
    if (*left == 0)
        all->settle();
    co_await all->wait();
}

} // namespace

SignOutHooks &signOutHooks()
{
    static SignOutHooks hooks;
    return hooks;
}

QCoro::Task<void> signOutEverywhere()
{
    const QList<SavedAccount> accounts = co_await LocalStore::readAccounts();
    const QString deviceID = LocalStore::deviceID();
    QList<Session> sessions;
    for (const SavedAccount &account : accounts) {
        const std::optional<SignInCache> cache = co_await LocalStore::readSession(account.email);
        if (!cache)
            continue;
        sessions.append(Session{cache->userID, cache->imToken, cache->chatToken, account.email, cache->mvSession});
    }
    co_await finishWithin(leaveAll(sessions, deviceID), kLeaveLimitMs);

    bridgeStopAlive();
    if (const auto stopWatch = signOutHooks().stopWatch)
        co_await stopWatch();
    LocalStore::forgetEverything();
    if (const auto clearCache = signOutHooks().clearMediaCache) {
        try {
            co_await clearCache();
        } catch (const std::exception &) {
            // A cache that cannot be emptied does not stop the sign-out.
        }
    }
}

} // namespace mv
