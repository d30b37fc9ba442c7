#pragma once
// Three saved accounts (a, b, c) signed in on this device against the local service in
// process, on the virtual clock: the settings store and the protected storage of a
// fresh installation, the accounts known to the service on this device, and helpers
// that pump the event loop while moving the virtual time (so gateway dials, sign-ins
// and timers all make progress without fixed sleeps).

#include "run_task.h"

#include "core/chat_api.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"

#include "dev_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace zt {

struct TestAccount {
    QString email, password, nickname, userID;
    mv::Session session;
};

class AccountsWorld {
public:
    AccountsWorld()
    {
        static int round = 0;
        mv::LocalStore::openAt(m_dir.filePath(QStringLiteral("settings-%1.sqlite").arg(++round)));
        mv::installSecretStore(&m_secrets);
        mv::resetAccountMemory();
        mv::Clock::install(&clock);
        devserver::Options options;
        options.testControls = true;
        server = std::make_unique<devserver::DevServer>(options);
        server->listen(0);
        mv::Endpoints::setApiRootOverride(server->baseUrl());
    }
    ~AccountsWorld()
    {
        QCoreApplication::processEvents();
        server.reset();
        mv::Endpoints::setApiRootOverride(std::nullopt);
        mv::Clock::install(nullptr);
        mv::installSecretStore(nullptr);
        mv::resetAccountMemory();
        mv::LocalStore::close();
    }

    // Pumps events and moves the virtual clock in steps until the test holds (or the
    // virtual time budget runs out); real time waits only on the sockets.
    // Each step gives the sockets a real millisecond before the virtual time moves on.
    bool pump(const std::function<bool()> &until, int64_t budgetMs = 30'000, int64_t stepMs = 25)
    {
        for (int64_t spent = 0; spent <= budgetMs; spent += stepMs) {
            QTest::qWait(1);
            if (until())
                return true;
            clock.advance(stepMs);
        }
        return until();
    }
    template <typename T> std::shared_ptr<Outcome<T>> settle(QCoro::Task<T> &&task, int64_t budgetMs = 30'000)
    {
        auto out = launch(std::move(task));
        pump([&] { return out->done; }, budgetMs);
        return out;
    }

    // Makes the account on the service; signIn: signs it in on this device and saves it.
    TestAccount add(const QString &name, bool signIn = true)
    {
        TestAccount a;
        a.email = name + QStringLiteral("@zindle.test");
        a.password = QStringLiteral("Pass-") + name;
        a.nickname = name.toUpper();
        a.userID = server->addUser(a.email, a.password, a.nickname);
        server->markDeviceKnown(a.userID, mv::LocalStore::deviceID());
        if (signIn) {
            auto session = settle(mv::ChatApi::login(a.email, a.password));
            if (session->value)
                a.session = *session->value;
            else
                qWarning() << "sign-in failed" << session->done
                           << (session->error ? session->template errorAs<mv::ChatApiException>().value_or(mv::ChatApiException(QStringLiteral("?"))).message : QString());
        }
        if (!signIn)
            return a;
        mv::SavedAccount saved;
        saved.email = a.email;
        saved.password = a.password;
        saved.userID = a.userID;
        saved.nickname = a.nickname;
        settle(mv::LocalStore::saveAccount(saved));
        return a;
    }
    // Makes the account the active one (as the sign-in on screen does).
    void activate(const TestAccount &a)
    {
        const auto accounts = settle(mv::LocalStore::readAccounts());
        for (const mv::SavedAccount &s : accounts->value.value_or(QList<mv::SavedAccount>{})) {
            if (s.email == a.email)
                settle(mv::LocalStore::saveAccount(s));
        }
    }
    QList<mv::SavedAccount> saved()
    {
        return settle(mv::LocalStore::readAccounts())->value.value_or(QList<mv::SavedAccount>{});
    }

    mv::VirtualClock clock;
    std::unique_ptr<devserver::DevServer> server;

private:
    QTemporaryDir m_dir;
    mv::MemorySecretStore m_secrets;
};

} // namespace zt
