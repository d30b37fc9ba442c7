#pragma once
// The settings pages against the local service: the service in process on a loopback
// port, the settings store in a temporary folder, the virtual clock, a page navigator
// on screen, and accounts with their own service clients.
//
//     pagetest::PageWorld world;
//     const auto ann = world.account("ann");
//     auto *page = new EditProfilePage({world.social(ann), ...});
//     auto out = world.push<bool>(page);
//     QVERIFY(world.waitUntil([&] { return out->done; }));

#include "core/clock.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/session.h"
#include "services/social_api.h"
#include "ui/toolkit/navigator.h"
#include "ui/ui_fixture.h"

#include "dev_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace pagetest {

struct Account {
    QString userID;
    QString email;
    QString nickname;
    mv::Session session;
};

class PageWorld {
public:
    explicit PageWorld(int64_t startMs = 1'800'000'000'000) : clock(startMs)
    {
        QVERIFY(m_dir.isValid());
        mv::Clock::install(&clock);
        mv::LocalStore::openAt(m_dir.filePath(QStringLiteral("settings.sqlite")));
        uitest::useSourceTexts();
        QVERIFY(server.listen(0) != 0);
        server.setTimeSource([this] { return clock.nowMs(); });
        mv::Endpoints::setApiRootOverride(server.baseUrl());
        mv::setDetachedErrorObserver([this](const char *what) { escaped << QString::fromUtf8(what); });
        stage = std::make_unique<uitest::Stage>(QSize(720, 900));
    }
    ~PageWorld()
    {
        stage.reset();
        m_socials.clear();
        pass(50);
        mv::setDetachedErrorObserver({});
        mv::Endpoints::setApiRootOverride(std::nullopt);
        mv::LocalStore::close();
        mv::Clock::install(nullptr);
    }

    Account account(const QString &name)
    {
        Account a;
        a.nickname = name;
        a.email = name + QStringLiteral("@zindle.test");
        a.userID = server.addUser(a.email, QStringLiteral("Pass-1234"), name);
        a.session = mv::Session{a.userID, server.issueToken(a.userID), QString(), a.email};
        return a;
    }

    // The account's own client (one per account, kept while the world lives).
    std::shared_ptr<mv::SocialApi> social(const Account &a)
    {
        for (const auto &s : m_socials)
            if (s->session().userID == a.userID)
                return s;
        auto s = std::make_shared<mv::SocialApi>(a.session);
        m_socials.push_back(s);
        return s;
    }

    // Pushes the page on the stage's navigator; the outcome fills in when it closes.
    template <typename T> auto push(QWidget *page)
    {
        mv::RouteResult<T> result = stage->nav->push<T>(page, mv::RouteOptions::page(QStringLiteral("/page")));
        auto out = zt::launch(uitest::awaitRoute<T>(std::move(result)));
        mv::settleFrames();
        return out;
    }

    // Runs a service call to its end (for checks as another account).
    template <typename T> T await(QCoro::Task<T> task)
    {
        auto out = zt::launch(std::move(task));
        const bool ended = waitUntil([&] { return out->done; });
        if (!ended)
            qFatal("a service call did not end");
        if (out->error)
            std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*out->value);
    }

    bool waitUntil(const std::function<bool()> &test, int64_t virtualMs = 60'000, int64_t stepMs = 20)
    {
        QElapsedTimer real;
        real.start();
        int64_t moved = 0;
        while (!test()) {
            if (moved >= virtualMs || real.elapsed() > 20'000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QTest::qWait(1);
            clock.advance(stepMs);
            moved += stepMs;
        }
        return true;
    }
    void pass(int64_t virtualMs)
    {
        for (int64_t moved = 0; moved < virtualMs; moved += 10) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            clock.advance(10);
        }
        QCoreApplication::processEvents();
    }

    mv::VirtualClock clock;
    devserver::DevServer server;
    std::unique_ptr<uitest::Stage> stage;
    QStringList escaped;

private:
    QTemporaryDir m_dir;
    std::vector<std::shared_ptr<mv::SocialApi>> m_socials;
};

} // namespace pagetest
