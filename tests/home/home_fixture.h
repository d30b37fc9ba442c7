#pragma once
// One signed-in session against the local service, for the tests of the home
// controller: the service in process on a loopback port, the settings store in a
// temporary folder, the program's channels played by FakeNative, and the virtual clock.
// The controller under test is real throughout: its own SocialApi and ImGateway talk to
// the service over loopback.
//
//     hometest::HomeWorld world;                  // construct in init(), drop in cleanup()
//     const auto ann = world.account("ann");
//     const auto bob = world.account("bob");
//     world.befriend(ann, bob);
//     mv::HomePageState &home = world.signIn(ann); // booted: restored, reloaded, linked, caught up
//     world.send(bob, ann, "hi");                  // as Bob, through his own gateway
//     QVERIFY(world.waitUntil([&] { return world.texts(ann, bob).contains("hi"); }));
//
// Time moves only through waitUntil/pass: each step lets the event loop run (replies and
// frames arrive in real time) and then moves the virtual clock a little, so limits of
// seconds run in milliseconds without ever outrunning a reply.

#include "bridge/bridge.h"
#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "core/session.h"
#include "home/home_page_state.h"
#include "home/home_rules.h"
#include "services/social_api.h"

#include "dev_server.h"
#include "embed/local_messenger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

namespace hometest {

// The protected credential store kept in memory while it lives.
struct MemorySecrets {
    mv::MemorySecretStore store;
    MemorySecrets() { mv::installSecretStore(&store); }
    ~MemorySecrets() { mv::installSecretStore(nullptr); }
    MemorySecrets(const MemorySecrets &) = delete;
    MemorySecrets &operator=(const MemorySecrets &) = delete;
};

struct Account {
    QString userID;
    QString email;
    QString nickname;
    mv::Session session;
};

// What a test's message carries besides its text (its own client ID, a service kind).
struct SendOptions {
    QString groupID{};
    QString clientMsgID{}; // empty: a new one of the gateway
    QString serviceKind{};
};

class HomeWorld {
public:
    // The default start lies after every dated post the service ships with (its
    // announcements), as a real day would.
    // `options`: the service's own (demo: its demo accounts, group and history).
    explicit HomeWorld(int64_t startMs = 1'800'000'000'000, const devserver::Options &options = {})
        : clock(startMs), server(options)
    {
        QVERIFY(m_dir.isValid());
        mv::Clock::install(&clock);
        mv::LocalStore::openAt(m_dir.filePath(QStringLiteral("settings.sqlite")));
        mv::resetAccountMemory();
        mv::mvApplyLang(mv::MvLang::zh);
        QVERIFY(server.listen(0) != 0);
        // The service keeps the same virtual time, so what it stamps (send times, token
        // ends) reads right on this side.
        server.setTimeSource([this] { return clock.nowMs(); });
        mv::Endpoints::setApiRootOverride(server.baseUrl());
        native = std::make_unique<mv::FakeNative>(pair.host());
        native->setDefaultReply(embed::MethodReply::success({}));
        mv::NativeBridge::bind(pair.app());
        mv::setDetachedErrorObserver([this](const char *what) { escaped << QString::fromUtf8(what); });
    }
    ~HomeWorld()
    {
        signOut();
        for (auto &[id, gw] : m_links)
            close(*gw);
        m_links.clear();
        pass(100);
        mv::setDetachedErrorObserver({});
        mv::bridgeDropHandlersForTests();
        mv::NativeBridge::unbind();
        native.reset();
        mv::Endpoints::setApiRootOverride(std::nullopt);
        mv::resetAccountMemory();
        mv::LocalStore::close();
        mv::Clock::install(nullptr);
    }

    // ---- Accounts on the service ----

    // A new account with a valid token (its address is name@zindle.test).
    Account account(const QString &name)
    {
        Account a;
        a.nickname = name;
        a.email = name + QStringLiteral("@zindle.test");
        a.userID = server.addUser(a.email, QStringLiteral("Pass-1234"), name);
        a.session = mv::Session{a.userID, server.issueToken(a.userID), QString(), a.email};
        return a;
    }
    // One of the service's demo accounts by its key ("alice" …), with a valid token.
    Account demoAccount(const QString &key, const QString &nickname)
    {
        Account a;
        a.nickname = nickname;
        a.email = key + QStringLiteral("@zindle.example");
        a.userID = server.userIdOf(a.email);
        a.session = mv::Session{a.userID, server.issueToken(a.userID), QString(), a.email};
        return a;
    }
    void befriend(const Account &a, const Account &b) { server.makeFriends(a.userID, b.userID); }
    // A group of these members; the first one owns it. Gives its ID.
    QString group(const QString &name, const QList<Account> &members)
    {
        QStringList ids;
        for (const auto &m : members)
            ids << m.userID;
        return server.addGroup(name, ids);
    }

    // Saves the accounts as remembered on this device (device known, password kept), in
    // this order: the last one saved is the active one.
    void saveOnDevice(const QList<const Account *> &accounts)
    {
        for (const Account *x : accounts) {
            server.markDeviceKnown(x->userID, mv::LocalStore::deviceID());
            mv::SavedAccount saved;
            saved.email = x->email;
            saved.password = QStringLiteral("Pass-1234");
            saved.userID = x->userID;
            saved.nickname = x->nickname;
            auto done = std::make_shared<bool>(false);
            mv::startDetached([](mv::SavedAccount s, std::shared_ptr<bool> d) -> QCoro::Task<> {
                (void)co_await mv::LocalStore::saveAccount(s);
                *d = true;
            }(saved, done));
            QVERIFY(waitUntil([&] { return *done; }));
        }
    }

    // ---- The signed-in controller ----

    // Signs the account in on this device: a new controller, mounted and started
    // (initState). With waitBooted, returns once the first synchronisation ran to its end
    // (store restored, reload applied, gateway linked, catch-up done, 8 s timer started).
    mv::HomePageState &signIn(const Account &me, bool waitBooted = true)
    {
        signOut();
        m_home = std::make_unique<mv::HomePageState>();
        mv::HomePageInputs in;
        in.session = me.session;
        in.seams = seams;
        m_home->mount(in);
        m_home->initState();
        if (waitBooted && !waitUntil([this] { return m_home->start().booted(); }))
            QTest::qFail("the session did not finish its start", __FILE__, __LINE__);
        return *m_home;
    }
    mv::HomePageState *home() const { return m_home.get(); }
    // The application's seams the next signIn mounts its controller with (none: the defaults).
    mv::Seams seams;
    // Ends the session on this device: the gateway is closed, the store written, the
    // controller dropped (the store stays for the next signIn).
    void signOut()
    {
        if (!m_home)
            return;
        if (m_home->gateway())
            close(*m_home->gateway().get());
        m_home->account().threads().saveNow();
        m_home.reset();
        pass(50);
    }

    // The thread of a peer (direct) or a group in my controller; null when missing.
    mv::ThreadPtr direct(const Account &peer) const { return threadAt(mv::threadKeyOf(peer.userID, false)); }
    mv::ThreadPtr groupThread(const QString &groupID) const { return threadAt(mv::threadKeyOf(groupID, true)); }
    mv::ThreadPtr threadAt(const QString &key) const
    {
        if (!m_home)
            return nullptr;
        const mv::ThreadPtr *t = m_home->threads().find(key);
        return t ? *t : nullptr;
    }
    // The texts a thread shows, oldest first ({} when the thread is missing).
    static QStringList textsOf(const mv::ThreadPtr &thread)
    {
        QStringList out;
        if (!thread)
            return out;
        for (const auto &m : thread->shown())
            out << m.text();
        return out;
    }

    // ---- Other accounts speaking over the service ----

    // A connected gateway of the account (made on first use, kept until the world ends).
    mv::ImGateway &link(const Account &a)
    {
        auto it = m_links.find(a.userID);
        if (it == m_links.end()) {
            auto gw = std::make_unique<mv::ImGateway>(a.session);
            gw->setSenderName(a.nickname);
            it = m_links.emplace(a.userID, std::move(gw)).first;
        }
        mv::ImGateway &gw = *it->second;
        if (!gw.isAlive()) {
            auto done = std::make_shared<bool>(false);
            mv::startDetached([](mv::ImGateway *g, std::shared_ptr<bool> flag) -> QCoro::Task<> {
                try {
                    co_await g->connect();
                } catch (...) {
                }
                *flag = true;
            }(&gw, done));
            if (!waitUntil([&] { return *done && gw.isAlive(); }))
                QTest::qFail("the other account's gateway did not connect", __FILE__, __LINE__);
        }
        return gw;
    }
    // Sends as `from` through its own gateway (to a user when groupID is empty, else to
    // the group) and returns the acknowledged record (an empty one on failure).
    mv::TextMessage send(const Account &from, const QString &toUserID, const QString &text, SendOptions options = {})
    {
        mv::ImGateway &gw = link(from);
        const QString id = options.clientMsgID.isEmpty() ? gw.newMessageID() : options.clientMsgID;
        const mv::TextMessage record(id, from.userID, options.groupID.isEmpty() ? toUserID : QString(), text,
                                     mv::nowMs(), options.groupID, {.serviceKind = options.serviceKind});
        auto out = std::make_shared<std::optional<mv::TextMessage>>();
        auto done = std::make_shared<bool>(false);
        mv::startDetached([](mv::ImGateway *g, mv::TextMessage m, std::shared_ptr<std::optional<mv::TextMessage>> result,
                             std::shared_ptr<bool> flag) -> QCoro::Task<> {
            try {
                co_await g->sendText(m);
                *result = m;
            } catch (...) {
            }
            *flag = true;
        }(&gw, record, out, done));
        if (!waitUntil([&] { return *done; }) || !*out)
            QTest::qFail("the message was not acknowledged", __FILE__, __LINE__);
        return out->value_or(mv::TextMessage());
    }
    mv::TextMessage send(const Account &from, const Account &to, const QString &text, SendOptions options = {})
    {
        return send(from, to.userID, text, std::move(options));
    }
    mv::TextMessage sendToGroup(const Account &from, const QString &groupID, const QString &text,
                                SendOptions options = {})
    {
        options.groupID = groupID;
        return send(from, QString(), text, std::move(options));
    }
    // Stores a text as sent by `from` without a gateway of its own (the service pushes it
    // to whoever is online). Gives its seq (0 when refused).
    qint64 post(const Account &from, const QString &toUserID, const QString &groupID, const QString &text,
                const QString &clientMsgID)
    {
        return server.postText(from.userID, toUserID, groupID, text, clientMsgID);
    }

    // The service's read position of the account in one conversation (-1 when the
    // service did not answer).
    int64_t readCursor(const Account &who, const QString &conversationID)
    {
        auto api = std::make_shared<mv::SocialApi>(who.session);
        auto out = std::make_shared<std::optional<int64_t>>();
        mv::startDetached([](std::shared_ptr<mv::SocialApi> a, QString id,
                             std::shared_ptr<std::optional<int64_t>> o) -> QCoro::Task<> {
            const QHash<QString, mv::ReadCursor> cursors = co_await a->readCursors();
            *o = cursors.value(id).hasReadSeq;
        }(api, conversationID, out));
        if (!waitUntil([&] { return out->has_value(); }))
            return -1;
        return **out;
    }

    // ---- Time ----

    // Runs the event loop and moves the virtual clock by stepMs per turn until the test
    // holds; false when it did not within virtualMs of virtual time (or 20 s of real time).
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
    // Lets ms of virtual time pass, with the event loop running.
    void pass(int64_t ms, int64_t stepMs = 20)
    {
        (void)waitUntil([] { return false; }, ms, stepMs);
    }

    mv::VirtualClock clock;
    devserver::DevServer server;
    embed::LocalMessengerPair pair;
    std::unique_ptr<mv::FakeNative> native; // records notify/setBadge and every other channel call
    QStringList escaped;                     // exceptions that detached work let escape

private:
    void close(mv::ImGateway &gw)
    {
        auto done = std::make_shared<bool>(false);
        mv::startDetached([](mv::ImGateway *g, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await g->close();
            *flag = true;
        }(&gw, done));
        (void)waitUntil([&] { return *done; }, 5'000);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<mv::HomePageState> m_home;
    std::map<QString, std::unique_ptr<mv::ImGateway>> m_links;
};

} // namespace hometest
