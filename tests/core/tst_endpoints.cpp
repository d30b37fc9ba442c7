// Service addresses and the server route: builders with and without an API root,
// media rewriting, and the route's behaviour with and without candidate domains.

#include "test_main.h"

#include "core/tst_http_support.h"

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/local_store.h"
#include "core/server_route.h"
#include "zindle/build_settings.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {
// The root and the service host differ on purpose, so the host in an expected address shows which
// of the two a builder started from.
const QString kRoot = QStringLiteral("https://api.zindle.test");
const QString kHost = QStringLiteral("svc.zindle.test");
} // namespace

// Checks how service addresses are built, how media links are rewritten and how the server route
// picks a domain, all through static calls on Endpoints, ServerRoute and LocalStore. Those calls
// share state across the whole process, so init() puts a known root, host and empty candidate list
// in place and cleanup() takes them out again. The route tests feed in candidates and fake probe
// coroutines, run the real calls through zt::launch and look at the result at once. That works
// because a fake that does not suspend lets the call finish inside the launch; the one test whose
// probe sleeps moves a virtual clock instead.
class TestEndpoints : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, so a row may
    // override the root without affecting the next one.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Each round opens a database of its own (settings-1.sqlite, settings-2.sqlite and so on),
        // so a region or route stored by one test cannot steer the next.
        LocalStore::openAt(m_dir.filePath(QStringLiteral("settings-%1.sqlite").arg(++m_round)));
        Endpoints::setServiceHostOverride(kHost);
        Endpoints::setApiRootOverride(kRoot);
        ServerRoute::setCandidates({}, {});
    }
    // Qt Test runs this after a failed test too. The fake probes capture counters of the test
    // function by reference, and those are gone once it returns, so the callbacks must be dropped
    // here before another test can start a route.
    void cleanup()
    {
        ServerRoute::setCandidates({}, {});
        ServerRoute::setReachable({});
        ServerRoute::setWhereAmI({});
        Endpoints::setApiRootOverride(std::nullopt);
        Endpoints::setServiceHostOverride(std::nullopt);
        LocalStore::close();
    }

    void apiRootLosesOnlyOneTrailingSlash()
    {
        Endpoints::setApiRootOverride(QStringLiteral("  https://api.zindle.test//  "));
        QCOMPARE(Endpoints::apiRoot(), QStringLiteral("https://api.zindle.test/"));
        QVERIFY(Endpoints::viaApi());
        // Blanks alone count as no root, and then viaApi() is false and the builders use the
        // service host.
        Endpoints::setApiRootOverride(QStringLiteral("   "));
        QCOMPARE(Endpoints::apiRoot(), QString());
        QVERIFY(!Endpoints::viaApi());
    }

    // A development build takes the root it was started with; every address follows it
    // (the gateway's too), and without the variable the compiled-in root holds.
    void developmentBuildTakesTheRootOfTheEnvironment()
    {
        if (!zindle::build::kDevelopmentBuild)
            QSKIP("a release build keeps its compiled-in root");
        // init() has set an override; clearing it lets the root come from the environment
        // variable.
        Endpoints::setApiRootOverride(std::nullopt);
        // The trailing slash is there to be dropped, as it is for an override; otherwise the
        // joined addresses below would hold a double slash.
        qputenv("ZINDLE_API_ROOT", "http://127.0.0.1:18080/");
        QCOMPARE(Endpoints::apiRoot(), QStringLiteral("http://127.0.0.1:18080"));
        QCOMPARE(Endpoints::im(QStringLiteral("/msg/newest_seq")).toString(),
                 QStringLiteral("http://127.0.0.1:18080/api/msg/newest_seq"));
        QCOMPARE(Endpoints::webSocket().toString(), QStringLiteral("ws://127.0.0.1:18080/ws"));
        // The variable has to be read on each call rather than remembered: the same process must
        // see the compiled-in root as soon as it is unset.
        qunsetenv("ZINDLE_API_ROOT");
        QCOMPARE(Endpoints::apiRoot(), QString::fromUtf8(zindle::build::kApiRoot).trimmed());
    }

    void builders_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("expected");
        // An empty override is not the same as std::nullopt: it is set, and says there is no root,
        // so neither the environment nor the compiled-in root is used in its place.
        const QString none;
        QTest::newRow("call root") << kRoot << "call" << kRoot + "/svc/seen/touch";
        QTest::newRow("chat root") << kRoot << "chat" << kRoot + "/chat/account/login";
        QTest::newRow("im root") << kRoot << "im" << kRoot + "/api/user/get_users_info";
        QTest::newRow("moments root") << kRoot << "moments" << kRoot + "/moments/feed";
        // The socket's scheme follows the root's: https gives wss, and http, in the next row,
        // gives ws.
        QTest::newRow("ws https root") << kRoot << "ws" << "wss://api.zindle.test/ws";
        QTest::newRow("ws http root") << "http://127.0.0.1:10080" << "ws" << "ws://127.0.0.1:10080/ws";
        QTest::newRow("objects root") << kRoot << "objects" << kRoot;
        QTest::newRow("version root") << kRoot << "version" << kRoot + "/mv-version.json";
        // The one address that stays on the service host although a root is set.
        QTest::newRow("livekit root") << kRoot << "livekit" << "wss://svc.zindle.test:7880";
        QTest::newRow("call host") << none << "call" << "http://svc.zindle.test:10018/seen/touch";
        QTest::newRow("chat host") << none << "chat" << "http://svc.zindle.test:10008/account/login";
        QTest::newRow("im host") << none << "im" << "http://svc.zindle.test:10002/user/get_users_info";
        QTest::newRow("moments host") << none << "moments" << "http://svc.zindle.test/moments/feed";
        QTest::newRow("ws host") << none << "ws" << "ws://svc.zindle.test:10001";
        QTest::newRow("objects host") << none << "objects" << "http://svc.zindle.test:10005";
        QTest::newRow("version host") << none << "version" << "http://svc.zindle.test/mv-version.json";
    }
    // A name in the "which" column that matches no branch leaves the result empty, and since no
    // row expects an empty address, a mistyped row fails rather than passing unnoticed.
    void builders()
    {
        QFETCH(QString, root);
        QFETCH(QString, which);
        QFETCH(QString, expected);
        Endpoints::setApiRootOverride(root);
        QString got;
        if (which == QLatin1String("call"))
            got = Endpoints::call(QStringLiteral("/seen/touch")).toString();
        else if (which == QLatin1String("chat"))
            got = Endpoints::chat(QStringLiteral("/account/login")).toString();
        else if (which == QLatin1String("im"))
            got = Endpoints::im(QStringLiteral("/user/get_users_info")).toString();
        else if (which == QLatin1String("moments"))
            got = Endpoints::moments(QStringLiteral("/feed")).toString();
        else if (which == QLatin1String("ws"))
            got = Endpoints::webSocket().toString();
        else if (which == QLatin1String("objects"))
            got = Endpoints::objectOrigin();
        else if (which == QLatin1String("version"))
            got = Endpoints::versionUri().toString();
        else if (which == QLatin1String("livekit"))
            got = Endpoints::livekit();
        QCOMPARE(got, expected);
    }

    void objectUrlCarriesOpenimTwice_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("three slashes") << "///openim/a/b.png";
        QTest::newRow("no prefix") << "a/b.png";
        QTest::newRow("prefix") << "openim/a/b.png";
    }
    // All three keys must give the same address. Leading slashes are dropped, and an "openim/"
    // already in the key is not added again, so "a/b.png" and "///openim/a/b.png" both end as
    // "/openim/openim/a/b.png".
    void objectUrlCarriesOpenimTwice()
    {
        QFETCH(QString, key);
        QCOMPARE(Endpoints::objectUrl(key), kRoot + "/openim/openim/a/b.png");
    }

    // Two rewrites are checked, and they are independent. The origin is replaced when the host is
    // the service host or loopback, or when the port is a service port. The path gets a second
    // "openim" when it starts with just one.
    void media_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("service host object port")
            << kRoot << "http://svc.zindle.test:10005/openim/x.png" << kRoot + "/openim/openim/x.png";
        QTest::newRow("outside host unchanged") << kRoot << "https://cdn.other.test/pic.png"
                                                << "https://cdn.other.test/pic.png";
        // Only the path changes here: the host is foreign and has no service port, so it is kept.
        QTest::newRow("outside host gets openim path")
            << kRoot << "https://cdn.other.test/openim/x.png" << "https://cdn.other.test/openim/openim/x.png";
        // A path without "openim" is left as it is, and the query must survive the change of
        // origin.
        QTest::newRow("loopback with query") << kRoot << "http://127.0.0.1:10002/foo/bar?a=1&b=2"
                                             << kRoot + "/foo/bar?a=1&b=2";
        // The host is unknown, so it is port 10008 that marks the address as the service's own.
        // The path is already doubled and must not grow a third "openim".
        QTest::newRow("outside host on service port") << kRoot << "http://1.2.3.4:10008/openim/openim/k"
                                                      << kRoot + "/openim/openim/k";
        QTest::newRow("already doubled") << kRoot << "http://localhost:10005/openim/openim/k" << kRoot + "/openim/openim/k";
        QTest::newRow("bare name") << kRoot << "x.png" << "x.png";
        // A drive letter reads like a URL scheme, so a local path has to be passed through
        // untouched.
        QTest::newRow("local path") << kRoot << "C:/Users/me/a.png" << "C:/Users/me/a.png";
        // Without a root, only the host is replaced; port 10005 stays.
        QTest::newRow("no root: host replaced") << QString() << "http://localhost:10005/openim/x"
                                                << "http://svc.zindle.test:10005/openim/openim/x";
    }
    void media()
    {
        QFETCH(QString, root);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        Endpoints::setApiRootOverride(root);
        QCOMPARE(Endpoints::media(input), expected);
    }

    // site() is a bare host, and page() puts the scheme in front. With no candidate domains set,
    // callServer() hands back its input unchanged, query included, even when it is not a valid
    // address.
    void pagesAndCallServer()
    {
        QCOMPARE(Endpoints::page(QStringLiteral("/legal")), QStringLiteral("https://") + Endpoints::site() + "/legal");
        QVERIFY(!Endpoints::site().contains(QLatin1String("://")));
        const QString room = QStringLiteral("wss://rtc.somewhere.test/room?x=1");
        QCOMPARE(Endpoints::callServer(room), room);
        QCOMPARE(Endpoints::callServer(QStringLiteral("::not a url")), QStringLiteral("::not a url"));
    }

    // The stored base is the one Endpoints::call() puts before its paths under a root, so whoever
    // reads the key can append "/seen/touch" directly.
    void saveForNativeStoresServiceBase()
    {
        Endpoints::saveForNative();
        QCOMPARE(LocalStore::getString(QString::fromLatin1(keys::svc)), kRoot + "/svc");
    }

    // Both fakes add to the same counter and would give a favourable answer, so a single lookup or
    // probe would show up. A stored "cn" region and a forced locate() must not wake the route
    // either.
    void routeWithoutCandidatesIsInert()
    {
        int probes = 0;
        ServerRoute::setReachable([&](QString) -> QCoro::Task<bool> {
            ++probes;
            co_return true;
        });
        ServerRoute::setWhereAmI([&](QStringList) -> QCoro::Task<std::optional<MvWhere>> {
            ++probes;
            co_return MvWhere{true, {}};
        });
        LocalStore::setString(QString::fromLatin1(keys::region), QStringLiteral("cn"));
        auto started = zt::launch(ServerRoute::start());
        QVERIFY(started->done);
        auto checked = zt::launch(ServerRoute::check(QStringLiteral("api.zindle.test")));
        QVERIFY(checked->done);
        QCOMPARE(*checked->value, false);
        auto located = zt::launch(ServerRoute::locate(true));
        QVERIFY(located->done);
        QVERIFY(!ServerRoute::owns(QStringLiteral("api.zindle.test")));
        QVERIFY(!ServerRoute::mainland());
        QCOMPARE(probes, 0);
        QCOMPARE(Endpoints::objectOrigin(), kRoot);
        const QUrl url(QStringLiteral("https://api.zindle.test/x"));
        QCOMPARE(ServerRoute::retarget(url), url);
    }

    void domainOfCandidates_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::newRow("api") << "api.one.test" << "one.test";
        QTest::newRow("media") << "media.two.test" << "two.test";
        QTest::newRow("rtc") << "rtc.one.test" << "one.test";
        QTest::newRow("other label") << "www.one.test" << "";
        QTest::newRow("leading dot") << ".one.test" << "";
        QTest::newRow("no dot") << "localhost" << "";
        QTest::newRow("flat itself") << "flat.test" << "flat.test";
        QTest::newRow("sub of flat") << "api.flat.test" << "";
        QTest::newRow("unknown") << "api.three.test" << "";
    }
    void domainOfCandidates()
    {
        QFETCH(QString, host);
        QFETCH(QString, expected);
        startRoute({"one.test", "flat.test", "two.test"}, {"flat.test"}, QStringLiteral("other"));
        QCOMPARE(ServerRoute::domainOf(host), expected);
        QCOMPARE(ServerRoute::owns(host), !expected.isEmpty());
    }

    // For the mainland the candidates keep their given order. Elsewhere the flat ones move to the
    // end and the others keep their order among themselves: one, flat, two becomes one, two, flat.
    void orderPutsFlatDomainsLastOutsideTheMainland()
    {
        startRoute({"one.test", "flat.test", "two.test"}, {"flat.test"}, QStringLiteral("other"));
        QCOMPARE(ServerRoute::orderFor(true), (QStringList{"one.test", "flat.test", "two.test"}));
        QCOMPARE(ServerRoute::orderFor(false), (QStringList{"one.test", "two.test", "flat.test"}));
        QVERIFY(!ServerRoute::mainland());
        QCOMPARE(ServerRoute::domain(), QStringLiteral("one.test"));
        QCOMPARE(ServerRoute::subOfPath(QStringLiteral("/rtc")), QStringLiteral("rtc"));
        QCOMPARE(ServerRoute::subOfPath(QStringLiteral("/openim/a")), QStringLiteral("media"));
        // The first path segment must match in full: "/rtcx" merely begins like "/rtc" and falls
        // to "api".
        QCOMPARE(ServerRoute::subOfPath(QStringLiteral("/rtcx")), QStringLiteral("api"));
    }

    // The host passed to check() is the one in trouble, and the answer says whether the route now
    // stands on another domain. Here one.test fails its probe and two.test answers, so the route
    // moves, and the choice is stored.
    void sweepMovesToTheDomainThatAnswers()
    {
        startRoute({"one.test", "two.test"}, {}, QStringLiteral("other"));
        int probes = 0;
        ServerRoute::setReachable([&](QString d) -> QCoro::Task<bool> {
            ++probes;
            co_return d == QLatin1String("two.test");
        });
        auto checked = zt::launch(ServerRoute::check(QStringLiteral("api.one.test")));
        QVERIFY(checked->done);
        QCOMPARE(*checked->value, true);
        QCOMPARE(probes, 2);
        QCOMPARE(ServerRoute::domain(), QStringLiteral("two.test"));
        QCOMPARE(LocalStore::getString(QString::fromLatin1(keys::route)), QStringLiteral("two.test"));
        // Retargeting swaps the domain and keeps the label, so media stays media; a label given as
        // the second argument replaces it, turning api into rtc.
        QCOMPARE(ServerRoute::retarget(QUrl(QStringLiteral("https://media.one.test/openim/k"))).toString(),
                 QStringLiteral("https://media.two.test/openim/k"));
        QCOMPARE(ServerRoute::retarget(QUrl(QStringLiteral("https://api.one.test/x")), QStringLiteral("rtc")).host(),
                 QStringLiteral("rtc.two.test"));
        QCOMPARE(Endpoints::objectOrigin(), QStringLiteral("https://media.two.test"));
        QCOMPARE(Endpoints::callServer(QStringLiteral("wss://api.one.test/room")),
                 QStringLiteral("wss://rtc.two.test/room"));
        // The route has already moved away from one.test: true at once, no new sweep.
        auto again = zt::launch(ServerRoute::check(QStringLiteral("api.one.test")));
        QCOMPARE(*again->value, true);
        QCOMPARE(probes, 2);
    }

    // Both checks name one.test under different labels and arrive while the first sweep still
    // sleeps. Two probes in all, one for each candidate, show that the second check joined that
    // sweep; a sweep of its own would make four.
    void concurrentChecksShareOneSweep()
    {
        VirtualClock clock;
        Clock::install(&clock);
        startRoute({"one.test", "two.test"}, {}, QStringLiteral("other"));
        int probes = 0;
        ServerRoute::setReachable([&](QString d) -> QCoro::Task<bool> {
            ++probes;
            co_await sleepMs(1000);
            co_return d == QLatin1String("one.test");
        });
        auto a = zt::launch(ServerRoute::check(QStringLiteral("api.one.test")));
        auto b = zt::launch(ServerRoute::check(QStringLiteral("media.one.test")));
        QVERIFY(!a->done && !b->done);
        // One step of 1000 ms ends the whole sweep, so the candidates are probed side by side; one
        // after the other would take 2000 ms.
        clock.advance(1000);
        QVERIFY(a->done && b->done);
        // False, because one.test itself answered and the route stays where it was.
        QCOMPARE(*a->value, false);
        QCOMPARE(*b->value, false);
        QCOMPARE(probes, 2);
        // Within 20 s of the last sweep no new one starts.
        clock.advance(5000);
        auto c = zt::launch(ServerRoute::check(QStringLiteral("api.one.test")));
        QVERIFY(c->done);
        QCOMPARE(probes, 2);
        Clock::install(nullptr);
    }

    // Sets the route up by hand, since startRoute() installs a lookup that finds nothing. The
    // stored region starts as "other", so reading back "cn" proves that the lookup's answer
    // replaced it.
    void regionLookupReordersAndStores()
    {
        int asked = 0;
        ServerRoute::setCandidates({"one.test", "flat.test"}, {"flat.test"});
        ServerRoute::setWhereAmI([&](QStringList) -> QCoro::Task<std::optional<MvWhere>> {
            ++asked;
            co_return MvWhere{true, QStringLiteral("1.2.3.4")};
        });
        LocalStore::setString(QString::fromLatin1(keys::region), QStringLiteral("other"));
        auto started = zt::launch(ServerRoute::start());
        QVERIFY(started->done);
        QCOMPARE(asked, 1);
        QVERIFY(ServerRoute::mainland());
        QCOMPARE(ServerRoute::lastWhere()->ip, QStringLiteral("1.2.3.4"));
        QCOMPARE(LocalStore::getString(QString::fromLatin1(keys::region)), QStringLiteral("cn"));
        QCOMPARE(LocalStore::getString(QString::fromLatin1(keys::route)), QStringLiteral("one.test"));
        // A second lookup within 120 s is skipped unless forced.
        auto again = zt::launch(ServerRoute::locate());
        QVERIFY(again->done);
        QCOMPARE(asked, 1);
        auto forced = zt::launch(ServerRoute::locate(true));
        QVERIFY(forced->done);
        QCOMPARE(asked, 2);
    }

    void whereParse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected"); // -1 none, 0 other, 1 mainland
        QTest::newRow("number 1") << QByteArray(R"({"cn":1,"ip":"9.9.9.9"})") << 1;
        QTest::newRow("number 0") << QByteArray(R"({"cn":0})") << 0;
        QTest::newRow("text 1") << QByteArray(R"({"cn":"1"})") << -1;
        QTest::newRow("bool") << QByteArray(R"({"cn":true})") << -1;
        QTest::newRow("not json") << QByteArray("cn=1") << -1;
        QTest::newRow("list") << QByteArray("[1]") << -1;
    }
    // Only a JSON object whose "cn" is a number yields a value; the text "1" and the boolean true
    // are refused rather than converted. An expected -1 stands for no value at all, so it is kept
    // apart from 0, a valid answer meaning outside the mainland.
    void whereParse()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        const auto w = MvWhere::parse(text);
        QCOMPARE(w.has_value(), expected >= 0);
        if (w)
            QCOMPARE(w->cn, expected == 1);
    }

private:
    // Brings the route to a known start: everything start() consults has to be in place before it
    // runs. Tests that need a domain to answer, or that count probes, install their own probe
    // afterwards, so their counts begin after the start.
    void startRoute(const QStringList &all, const QStringList &flat, const QString &region)
    {
        ServerRoute::setCandidates(all, flat);
        // A lookup without an answer leaves the stored region to decide, which is how the region
        // argument takes effect.
        ServerRoute::setWhereAmI([](QStringList) -> QCoro::Task<std::optional<MvWhere>> { co_return std::nullopt; });
        // Nothing answers unless a test says otherwise (the region lookup's fallback probe
        // would otherwise take the device for the mainland).
        ServerRoute::setReachable([](QString) -> QCoro::Task<bool> { co_return false; });
        LocalStore::setString(QString::fromLatin1(keys::region), region);
        auto started = zt::launch(ServerRoute::start());
        QVERIFY(started->done);
    }

    // One directory serves all the rounds; QTemporaryDir deletes it, with the databases in it,
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    int m_round = 0;
};

ZINDLE_TEST(TestEndpoints)
#include "tst_endpoints.moc"
