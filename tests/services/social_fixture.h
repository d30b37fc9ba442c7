#pragma once
// The local service started in process on a loopback port for the SocialApi tests, with
// accounts that hold IM tokens, and a way to run a coroutine to its end.

#include "wait_until.h"

#include "core/tst_http_support.h"

#include "core/chat_api_exception.h"
#include "core/endpoints.h"
#include "core/session.h"
#include "core/json.h"
#include "services/social_api.h"

#include "dev_server.h"

#include <QTest>

#include <memory>

namespace st {

struct Account {
    QString userID;
    QString email;
    mv::Session session;
};

// Runs the coroutine until it completes (or 10 s pass).
template <typename T> std::shared_ptr<zt::Outcome<T>> settle(QCoro::Task<T> &&task)
{
    auto out = zt::launch(std::move(task));
    if (!out->done)
        (void)zt::waitUntil([&] { return out->done; }, 10'000);
    return out;
}

// The value of a coroutine that must succeed (a default value, and a failed check, if not).
template <typename T> T valueOf(QCoro::Task<T> &&task)
{
    auto out = settle(std::move(task));
    if (!out->done) {
        QTest::qFail("the operation did not complete", __FILE__, __LINE__);
        return T{};
    }
    if (out->error) {
        const auto e = out->template errorAs<mv::ChatApiException>();
        QTest::qFail(e ? qPrintable(e->message) : "the operation failed", __FILE__, __LINE__);
        return T{};
    }
    return *out->value;
}

inline bool succeeds(QCoro::Task<void> &&task)
{
    auto out = settle(std::move(task));
    if (out->done && out->error) {
        const auto e = out->errorAs<mv::ChatApiException>();
        qWarning("failed: %s", e ? qPrintable(e->message) : "unknown error");
    }
    return out->done && !out->error;
}

template <typename T> std::optional<mv::ChatApiException> failureOf(QCoro::Task<T> &&task)
{
    auto out = settle(std::move(task));
    return out->template errorAs<mv::ChatApiException>();
}

class Service {
public:
    Service()
    {
        port = server.listen(0);
        mv::Endpoints::setApiRootOverride(server.baseUrl());
    }
    ~Service() { mv::Endpoints::setApiRootOverride(std::nullopt); }

    Account account(const QString &name)
    {
        Account a;
        a.email = name + QStringLiteral("@zindle.test");
        a.userID = server.addUser(a.email, QStringLiteral("Pass-1234"), name);
        a.session = mv::Session{a.userID, server.issueToken(a.userID), QString(), a.email};
        return a;
    }

    // Kept requests whose path ends with the given one.
    QList<devserver::RecordedRequest> requestsTo(const QString &pathEnd) const
    {
        QList<devserver::RecordedRequest> out;
        for (const auto &r : server.recordedRequests()) {
            if (r.path.endsWith(pathEnd))
                out.append(r);
        }
        return out;
    }

    devserver::DevServer server;
    quint16 port = 0;
};

// "si_" + the two user IDs in ascending order.
inline QString single(const QString &a, const QString &b)
{
    return QStringLiteral("si_") + (a < b ? a + QLatin1Char('_') + b : b + QLatin1Char('_') + a);
}

} // namespace st
