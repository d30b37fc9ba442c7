// Three accounts on one device against the local service on the virtual clock: a on
// screen, b and c watched in the background. A message to b raises b's count (the rail
// and badge follow) while a stays on screen; switching to b hands the window to b with
// nothing lost or counted twice; signing out of b leaves a and c working; a device
// removed from another device is signed out at once. Also the sign-out texts in English
// and Chinese, the account limit and the device rules of this device's record.

#include "test_main.h"

#include "accounts_fixture.h"
#include "home_fixture.h"

#include "core/im_gateway.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/home_shadow_inbox.h"
#include "services/account_guard.h"
#include "services/history.h"
#include "services/login_device.h"
#include "services/social_api.h"
#include "shell/default_seams.h"
#include "ui/toolkit/navigator.h"

using namespace mv;

namespace {

// What a controller asked of the window.
struct Window {
    QList<Session> homes;   // replaceHome, in order
    QStringList askedPasswords; // askPassword, the e-mail addresses
    std::optional<Session> typedSession; // what the password question gives
    QList<bool> freshFlags;
    QStringList openKeys;
    int signIns = 0;        // showSignIn
    QList<QPair<QString, QString>> notices;
    QList<QPair<QString, QString>> questions;
    bool answer = true;
};

} // namespace

class TestHomeAccounts : public QObject {
    Q_OBJECT

    struct Device {
        std::unique_ptr<zt::AccountsWorld> world = std::make_unique<zt::AccountsWorld>();
        zt::TestAccount a, b, c, peer;
        std::unique_ptr<ShadowInbox> inbox = std::make_unique<ShadowInbox>();

        Device()
        {
            peer = world->add(QStringLiteral("peer"), false);
            a = world->add(QStringLiteral("a"));
            b = world->add(QStringLiteral("b"));
            c = world->add(QStringLiteral("c"));
            world->activate(a);
        }
        ~Device()
        {
            world->settle(inbox->stop());
            inbox.reset();
        }
        // A booted-enough home controller of the account: its clients, a live gateway.
        std::unique_ptr<HomePageState> home(const zt::TestAccount &who, Window &window, bool fresh = false)
        {
            auto state = std::make_unique<HomePageState>();
            HomePageInputs inputs;
            inputs.session = who.session;
            inputs.shadow = inbox.get();
            inputs.fresh = fresh;
            state->mount(inputs);
            state->account().me().edit([&](MySettings &me) { me.nickname = who.nickname; });
            HomeHandOver over;
            over.replaceHome = [&window](const Session &s, const QString &key, bool isFresh) {
                window.homes.append(s);
                window.openKeys.append(key);
                window.freshFlags.append(isFresh);
            };
            over.showSignIn = [&window] { ++window.signIns; };
            over.askNewAccount = []() -> QCoro::Task<std::optional<Session>> { co_return std::nullopt; };
            over.askPassword = [&window](QString email) -> QCoro::Task<std::optional<Session>> {
                window.askedPasswords.append(email);
                co_return window.typedSession;
            };
            over.notice = [&window](QString title, QString body) -> QCoro::Task<void> {
                window.notices.append({title, body});
                co_return;
            };
            over.ask = [&window](QString title, QString body, QString, bool) -> QCoro::Task<bool> {
                window.questions.append({title, body});
                co_return window.answer;
            };
            state->accounts().setHandOver(over);
            state->account().open();
            world->settle(state->gateway()->connect());
            return state;
        }
        bool watching(const QStringList &emails)
        {
            return world->pump([&] {
                if (inbox->watched() != emails)
                    return false;
                for (const QString &e : emails) {
                    ImGateway *g = inbox->gatewayOf(e);
                    if (!g || g->state().value() != LinkState::online)
                        return false;
                }
                return true;
            });
        }
        int64_t savedUnread(const QString &email)
        {
            for (const SavedAccount &s : world->saved()) {
                if (s.email == email)
                    return s.unread;
            }
            return -1;
        }
        int fromPeer(const Session &session)
        {
            SocialApi api(session);
            const auto history = world->settle(api.recentMessages());
            int n = 0;
            for (const TextMessage &m : history->value.value_or(ChatHistory{}).messages)
                n += m.sendID() == peer.userID ? 1 : 0;
            return n;
        }
    };

private slots:
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    void backgroundMessageCountsWhileAStays()
    {
        Device d;
        Window window;
        auto home = d.home(d.a, window);
        d.world->settle(home->accounts().watchOtherAccounts());
        QVERIFY(d.watching({d.b.email, d.c.email}));
        QVERIFY(d.inbox->hooksOwnedBy(home.get()));
        const int refreshes = home->railRefreshes();

        QVERIFY(d.world->server->postText(d.peer.userID, d.b.userID, {}, QStringLiteral("to b"), {}) > 0);
        QVERIFY(d.world->pump([&] { return d.inbox->total() == 1; }, 5'000));
        QCOMPARE(d.inbox->unread().value().value(d.b.email), 1);
        QCOMPARE(d.savedUnread(d.b.email), 1);
        // The rail (account rows and badge) was refreshed; a is still the one on screen.
        QVERIFY(home->railRefreshes() > refreshes);
        QVERIFY(home->mounted());
        QVERIFY(window.homes.isEmpty());
        QCOMPARE(d.inbox->activeEmail(), d.a.email);
        home->dispose();
    }

    // A full start of a's home (nothing called by hand): once it has registered the
    // device it watches b and c. A message to b raises b's count, the badge and a desktop
    // alert keyed to b's chat; a click on that alert hands the window to b, whose new
    // home opens the chat once it has restored its state.
    void alertOfABackgroundAccountAfterStartOpensItsChatInBsHome()
    {
        const hometest::MemorySecrets secrets;
        hometest::HomeWorld world;
        const auto run = [&world](QCoro::Task<> task) {
            auto out = zt::launch(std::move(task));
            QVERIFY(world.waitUntil([&] { return out->done; }));
        };
        const hometest::Account peer = world.account(QStringLiteral("peer"));
        const hometest::Account a = world.account(QStringLiteral("a"));
        const hometest::Account b = world.account(QStringLiteral("b"));
        const hometest::Account c = world.account(QStringLiteral("c"));
        world.befriend(b, peer);
        world.saveOnDevice({&b, &c, &a}); // a saved last: the one on screen

        // The window: a's screen on the page navigator; the next home comes from the shell.
        QStringList openKeys;
        QPointer<HomePage> next;
        const std::shared_ptr<ShellSeams> seams = makeShellSeams();
        seams->homePage = [&](const Seams &shell, const Session &session, bool fresh,
                              const QString &openKey) -> QWidget * {
            openKeys << openKey;
            auto *page = new HomePage(shell, session, fresh, openKey);
            next = page;
            return page;
        };
        Navigator nav;
        nav.resize(1000, 700);
        auto *screen = new MvPage;
        nav.pushRoute(screen, RouteOptions::page(QStringLiteral("/home")));
        ShadowInbox inbox;
        HomePageState home;
        HomePageInputs inputs;
        inputs.session = a.session;
        inputs.seams = seams;
        inputs.screen = screen;
        inputs.shadow = &inbox;
        home.mount(inputs);
        home.initState();
        QVERIFY(world.waitUntil([&] { return home.start().booted(); }));
        QVERIFY(world.waitUntil([&] {
            if (inbox.watched() != QStringList{b.email, c.email})
                return false;
            for (const QString &e : inbox.watched()) {
                if (!inbox.gatewayOf(e) || inbox.gatewayOf(e)->state().value() != LinkState::online)
                    return false;
            }
            return true;
        }));
        QVERIFY(inbox.hooksOwnedBy(&home));
        QCOMPARE(inbox.activeEmail(), a.email);

        home.setResumed(false); // the window is behind: alerts go to the desktop
        world.native->clearCalls();
        QVERIFY(world.post(peer, b.userID, {}, QStringLiteral("to b"), {}) > 0);
        QVERIFY(world.waitUntil([&] { return inbox.total() == 1; }));
        const QString chat = QStringLiteral("u:") + peer.userID;
        const QString key = QStringLiteral("account:") + b.email + QLatin1Char('|') + chat;
        const QString media = QStringLiteral("zindle/media");
        QVERIFY(world.waitUntil([&] { return world.native->count(media, QStringLiteral("notify")) == 1; }));
        QVERIFY2(world.native->callsOf(media, QStringLiteral("notify"))[0].arguments.debugString().contains(key),
                 qPrintable(world.native->callsOf(media, QStringLiteral("notify"))[0].arguments.debugString()));
        QVERIFY(world.waitUntil([&] {
            const auto badges = world.native->callsOf(media, QStringLiteral("setBadge"));
            return !badges.isEmpty() && badges.last().arguments.debugString() == QStringLiteral("{count:i64:1}");
        }));
        QVERIFY(home.mounted());
        QVERIFY(!next);

        // The click on the alert.
        startDetached(home.navigation().openFromAlert(key));
        QVERIFY(world.waitUntil([&] { return next && next->home()->restored(); }));
        QCOMPARE(openKeys, QStringList{chat});
        QCOMPARE(next->home()->myID(), b.userID);
        QVERIFY(world.waitUntil([&] { return next && next->home()->screen().activeKey == chat; }));
        QVERIFY(!inbox.unread().value().contains(b.email));

        // b's home watches through the process's watch; both watches end here.
        next->home()->dispose();
        home.dispose();
        run(inbox.stop());
        run(ShadowInbox::shared().stop());
    }

    void switchingToBHandsOverWithNothingLostOrCountedTwice()
    {
        Device d;
        Window window;
        auto home = d.home(d.a, window);
        d.world->settle(home->accounts().watchOtherAccounts());
        QVERIFY(d.watching({d.b.email, d.c.email}));
        QVERIFY(d.world->server->postText(d.peer.userID, d.b.userID, {}, QStringLiteral("to b"), {}) > 0);
        QVERIFY(d.world->pump([&] { return d.inbox->total() == 1; }, 5'000));

        SavedAccount bSaved;
        for (const SavedAccount &s : d.world->saved()) {
            if (s.email == d.b.email)
                bSaved = s;
        }
        d.world->settle(home->accounts().switchAccount(std::make_shared<const SavedAccount>(bSaved), QStringLiteral("u:x")));
        QCOMPARE(window.homes.size(), 1);
        QCOMPARE(window.homes.first().userID, d.b.userID);
        QCOMPARE(window.openKeys.first(), QStringLiteral("u:x"));
        QCOMPARE(window.freshFlags.first(), false);
        QCOMPARE(d.savedUnread(d.b.email), 0);
        QVERIFY(!d.inbox->unread().value().contains(d.b.email));
        QCOMPARE(d.world->settle(LocalStore::readActive())->value.value()->email, d.b.email);

        // The window disposes of a and builds b's controller, which watches a and c.
        home->dispose();
        Window bWindow;
        auto bHome = d.home(d.b, bWindow);
        d.world->settle(bHome->accounts().watchOtherAccounts());
        QVERIFY(d.watching({d.a.email, d.c.email}));
        d.world->pump([] { return false; }, 1'000);
        // b's message is there once on the server, and nothing is counted twice.
        QCOMPARE(d.fromPeer(window.homes.first()), 1);
        QCOMPARE(d.inbox->total(), 0);
        bHome->dispose();
    }

    // An account whose password was not remembered (no keyring in an earlier run) and
    // whose sign-in is not cached: choosing it asks for its password and opens it with
    // the session signed in that way; closing the question leaves this screen as it is.
    void switchingToAnAccountWithoutItsPasswordAsksForIt_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("password typed") << true;
        QTest::newRow("question closed") << false;
    }
    void switchingToAnAccountWithoutItsPasswordAsksForIt()
    {
        QFETCH(bool, typed);
        Device d;
        Window window;
        if (typed)
            window.typedSession = d.b.session;
        auto home = d.home(d.a, window);
        d.world->settle(LocalStore::dropSession(d.b.email));
        SavedAccount bSaved;
        for (const SavedAccount &s : d.world->saved()) {
            if (s.email == d.b.email)
                bSaved = s;
        }
        bSaved.password.clear();
        QVERIFY(bSaved.needsPassword());
        d.world->settle(home->accounts().switchAccount(std::make_shared<const SavedAccount>(bSaved), QStringLiteral("u:x")));
        QCOMPARE(window.askedPasswords, QStringList{d.b.email});
        if (typed) {
            QCOMPARE(window.homes.size(), 1);
            QCOMPARE(window.homes.first().userID, d.b.userID);
            QCOMPARE(window.openKeys.first(), QStringLiteral("u:x"));
        } else {
            QVERIFY(window.homes.isEmpty());
        }
        home->dispose();
    }

    void signingOutOfBLeavesAAndCWorking()
    {
        Device d;
        d.world->activate(d.b);
        Window window;
        auto bHome = d.home(d.b, window);
        d.world->settle(bHome->accounts().watchOtherAccounts());
        QVERIFY(d.watching({d.a.email, d.c.email}));

        d.world->settle(bHome->accounts().logout());
        QCOMPARE(window.questions.size(), 1);
        QCOMPARE(window.questions.first().first, QStringLiteral("退出登录"));
        QCOMPARE(window.questions.first().second, QStringLiteral("退出「B」后，会切到另一个已登录的账号。"));
        // The next account (the first one left) takes the window.
        QCOMPARE(window.homes.size(), 1);
        QCOMPARE(window.homes.first().userID, d.a.userID);
        QStringList left;
        for (const SavedAccount &s : d.world->saved())
            left << s.email;
        QCOMPARE(left, (QStringList{d.a.email, d.c.email}));
        QVERIFY(!d.world->settle(LocalStore::readSession(d.b.email))->value.value().has_value());

        bHome->dispose();
        Window aWindow;
        auto aHome = d.home(d.a, aWindow);
        QCOMPARE(aHome->gateway()->state().value(), LinkState::online);
        d.world->settle(aHome->accounts().watchOtherAccounts());
        QVERIFY(d.watching({d.c.email}));
        QVERIFY(d.world->server->postText(d.peer.userID, d.c.userID, {}, QStringLiteral("to c"), {}) > 0);
        QVERIFY(d.world->pump([&] { return d.inbox->total() == 1; }, 5'000));
        QCOMPARE(d.inbox->unread().value().value(d.c.email), 1);
        aHome->dispose();
    }

    void signingOutOfTheLastAccountShowsTheSignInPage()
    {
        Device d;
        Window window;
        auto home = d.home(d.a, window);
        d.world->settle(LocalStore::forgetAccount(d.b.email));
        d.world->settle(LocalStore::forgetAccount(d.c.email));
        d.world->settle(home->accounts().logout());
        QCOMPARE(window.questions.first().second, QStringLiteral("退出「A」后，会回到登录页。"));
        QCOMPARE(window.signIns, 1);
        QVERIFY(window.homes.isEmpty());
        QVERIFY(d.world->saved().isEmpty());
    }

    void failedResumeAfterSignOutShowsTheSignInPage()
    {
        Device d;
        Window window;
        auto home = d.home(d.a, window);
        // b (the next account) can no longer sign in: its cache is gone and it is banned.
        d.world->settle(LocalStore::dropSession(d.b.email));
        d.world->server->setStanding(d.b.userID, QStringLiteral("banned"));
        d.world->settle(home->accounts().finishLogout());
        QVERIFY(window.homes.isEmpty());
        QCOMPARE(window.signIns, 1);
    }

    void removedDeviceIsSignedOutAtOnce()
    {
        Device d;
        Window window;
        auto home = d.home(d.a, window, true);
        d.world->settle(home->account().devices().sync(home->widget().fresh));
        QVERIFY(home->account().devices().registered());
        const QString mine = LocalStore::deviceID();
        QCOMPARE(home->account().devices().list().size(), 1);
        QCOMPARE(home->account().devices().list().first()->id, mine);
        // Only the country is kept in the profile, never the address.
        QCOMPARE(home->account().devices().list().first()->country, QStringLiteral("Local network"));
        QVERIFY(home->account().devices().list().first()->ip.isEmpty());

        // Another computer of a signs in and removes this one from the list.
        const Session other{d.a.userID, d.world->server->issueDeviceToken(d.a.userID, QStringLiteral("other-pc")), {},
                            d.a.email};
        SocialApi otherApi(other);
        LoginDevice pc;
        pc.id = QStringLiteral("other-pc");
        pc.name = QStringLiteral("Other PC");
        pc.platform = 5;
        d.world->settle(otherApi.noteDevice(pc, true));
        d.world->settle(otherApi.dropDevices({}, mine));

        // Signed out at once: the gateway is kicked, the token refused, the notice shown.
        QVERIFY(d.world->pump([&] { return !window.notices.isEmpty(); }, 2'000));
        QVERIFY(home->account().signedOut());
        QCOMPARE(window.notices.first(),
                 (QPair<QString, QString>{QStringLiteral("已退出登录"), QStringLiteral("这个设备已在其他设备上被结束会话。")}));
        QVERIFY(d.world->pump([&] { return !window.homes.isEmpty(); }, 5'000));
        QCOMPARE(window.homes.first().userID, d.b.userID); // the next saved account
        QCOMPARE(d.world->server->linkCount(d.a.userID), 0);
        // The other computer still works.
        QVERIFY(d.world->settle(otherApi.userByID(d.a.userID))->value.has_value());
        home->dispose();
    }

    void signOutTexts_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("pushedOut");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("zh, removed") << false << false << "已退出登录" << "这个设备已在其他设备上被结束会话。";
        QTest::newRow("zh, device limit")
            << false << true << "已退出登录" << "这个账号最多同时登录 5 台设备。有新设备登录，这台最早登录的设备已退出。";
        QTest::newRow("en, removed") << true << false << "Signed out"
                                     << "This device's session was ended from another device.";
        QTest::newRow("en, device limit")
            << true << true << "Signed out"
            << "Up to 5 devices can be signed in to this account at once. A new device signed in, so this device, "
               "the earliest one, has been signed out.";
    }
    void signOutTexts()
    {
        QFETCH(bool, english);
        QFETCH(bool, pushedOut);
        QFETCH(QString, title);
        QFETCH(QString, body);
        mvApplyLang(english ? MvLang::en : MvLang::zh);
        Device d;
        Window window;
        window.answer = false;
        auto home = d.home(d.a, window);
        home->account().devices().setJoinedAt(1'000);
        QList<Ref<LoginDevice>> devices;
        for (int i = 0; i < 5; ++i) {
            LoginDevice dev;
            dev.id = QStringLiteral("d%1").arg(i);
            dev.at = 2'000 + i;
            dev.first = pushedOut ? 2'000 + i : (i == 0 ? 500 : 2'000);
            devices.append(std::make_shared<const LoginDevice>(dev));
        }
        d.world->settle(home->accounts().kicked(devices));
        QCOMPARE(window.notices.size(), 1);
        QCOMPARE(window.notices.first().first, title);
        QCOMPARE(window.notices.first().second, body);
        // Once per controller.
        d.world->settle(home->accounts().kicked(devices));
        QCOMPARE(window.notices.size(), 1);
        home->dispose();
    }

    void logoutTextsInEnglish()
    {
        mvApplyLang(MvLang::en);
        Device d;
        Window window;
        window.answer = false;
        auto home = d.home(d.a, window);
        home->account().me().edit([&](MySettings &me) { me.nickname = QStringLiteral("  "); });
        d.world->settle(home->accounts().logout());
        QCOMPARE(window.questions.first(),
                 (QPair<QString, QString>{QStringLiteral("Sign out"),
                                          QStringLiteral("After signing out of “a@zindle.test”, you'll switch to another "
                                                         "signed-in account.")}));
        QCOMPARE(window.signIns, 0); // refused: nothing changes
        QCOMPARE(d.world->saved().size(), 3);
        home->dispose();
    }

    void addingAFourthAccountOnlyToasts()
    {
        Device d;
        Window window;
        auto home = d.home(d.a, window);
        d.world->settle(home->accounts().addAccount());
        QVERIFY(window.homes.isEmpty());
        QVERIFY(window.questions.isEmpty());
        home->dispose();
    }

    void deviceRowAndNewDeviceNotice()
    {
        Device d;
        Window window;
        auto home = d.home(d.a, window);
        home->account().devices().setThisID(QStringLiteral("me"));
        const auto device = [](const QString &id, const QString &name, int64_t at) {
            LoginDevice dev;
            dev.id = id;
            dev.name = name;
            dev.at = at;
            return std::make_shared<const LoginDevice>(dev);
        };
        const int64_t now = nowMs();
        QList<Ref<LoginDevice>> listed = {device(QStringLiteral("me"), QStringLiteral("Desk"), now),
                                          device(QStringLiteral("x"), QStringLiteral("X"), now),
                                          device(QStringLiteral("y"), QStringLiteral("Y"), now)};
        home->account().devices().setList(listed);
        QCOMPARE(home->account().devices().settingsLine(), QStringLiteral("Desk · 另有 2 台"));
        listed.removeFirst();
        home->account().devices().setList(listed);
        QCOMPARE(home->account().devices().settingsLine(), QStringLiteral("2 台设备同时在线"));
        home->account().devices().setList({});
        QCOMPARE(home->account().devices().settingsLine(), QStringLiteral("当前这台设备"));
        // The first list only fills what is known; a later list with a new device is noticed.
        home->account().devices().noticeNew({device(QStringLiteral("me"), QStringLiteral("Desk"), now)});
        QVERIFY(home->account().devices().noticeShown());
        home->account().devices().noticeNew({device(QStringLiteral("me"), QStringLiteral("Desk"), now),
                                device(QStringLiteral("n1"), QStringLiteral("N1"), now),
                                device(QStringLiteral("n2"), QStringLiteral("N2"), now)});
        QCOMPARE(home->account().devices().noticed().size(), 3);
        home->dispose();
    }
};

ZINDLE_TEST(TestHomeAccounts)
#include "tst_home_accounts.moc"
