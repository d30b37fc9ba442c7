// Account standing and group holds: reads against the local service, the exact
// requests and the lenient reading against a scripted server, failures that give
// nothing, and the notes shown for muted and gone accounts.

#include "test_main.h"

#include "core/json.h"
#include "core/tst_http_support.h"

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "services/account_guard.h"
#include "zindle/build_settings.h"

#include "dev_server.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace mv;
using zt::FakeHttpServer;
using zt::FakeReply;
using zt::FakeRequest;

namespace {

// Runs the event loop while waiting, which the servers in these tests need as well, since they
// answer on the same thread. Unsuitable where a test must act while the request is pending; such a
// test launches the task itself.
template <typename T> std::shared_ptr<zt::Outcome<T>> settle(QCoro::Task<T> &&task)
{
    auto out = zt::launch(std::move(task));
    if (!out->done)
        (void)QTest::qWaitFor([&] { return out->done; }, 10'000);
    return out;
}

} // namespace

// AccountGuard calls yield an optional inside the outcome's own optional. The outer one says that
// the task finished without throwing; the inner one is empty when the service gave no usable
// answer, so failures reach the caller as nothing rather than as an exception. Each test starts
// its own server and points the API root at it: the local service for real account states, a
// scripted one where exact request bytes or odd replies matter.
class TestAccountGuard : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        // Both hooks are process-wide, while the clocks and servers they refer to are locals of
        // the test functions, so they are cleared between tests.
        Clock::install(nullptr);
        Endpoints::setApiRootOverride(std::nullopt);
    }

    void standingsFromTheLocalService()
    {
        devserver::DevServer server;
        QVERIFY(server.listen(0));
        Endpoints::setApiRootOverride(server.baseUrl());
        const QString ann = server.addUser(QStringLiteral("ann@zindle.test"), QStringLiteral("secret-1"), QStringLiteral("Ann"));
        const QString bob = server.addUser(QStringLiteral("bob@zindle.test"), QStringLiteral("secret-1"), QStringLiteral("Bob"));

        auto normal = settle(AccountGuard::ofUser(ann));
        // An account without restrictions equals a default-constructed standing, so callers need
        // no separate case for it.
        QCOMPARE(**normal->value, AccountStanding());

        server.setStanding(ann, QStringLiteral("muted"), 1'900'000'000'000);
        auto muted = settle(AccountGuard::ofEmail(QStringLiteral("  ANN@Zindle.test ")));
        QVERIFY(muted->value->has_value());
        QVERIFY((*muted->value)->muted());
        QCOMPARE((*muted->value)->until, 1'900'000'000'000);

        server.setStanding(bob, QStringLiteral("deleted"));
        // The empty ID is dropped and the repeated one merged, so four entries give a map of two.
        auto states = settle(AccountGuard::restricted({ann, QString(), bob, ann}));
        QVERIFY(states->value->has_value());
        const auto &map = **states->value;
        QCOMPARE(map.size(), 2);
        QVERIFY(map.value(ann).muted());
        QVERIFY(map.value(bob).deleted());
        // A deleted account counts as gone, the group of states for which goneNotice has its
        // texts.
        QVERIFY(map.value(bob).gone());

        const QString group = server.addGroup(QStringLiteral("G"), {ann, bob});
        auto holds = settle(AccountGuard::groupHolds({group}));
        QVERIFY(holds->value->has_value());
        // An empty hold means that the group is unrestricted. A group left out of the map would
        // read the same way, because value returns a default for a missing key.
        QCOMPARE((*holds->value)->value(group).hold, QString());
    }

    void requestsCarryNothingButWhatIsAsked()
    {
        // The single lookup is answered with one status and the list lookups with a map of states,
        // matching the two reply shapes the client reads.
        FakeHttpServer server([](const FakeRequest &r) {
            if (r.path() == QLatin1String("/svc/account/state"))
                return FakeReply::json(R"({"errCode":0,"data":{"status":"banned"}})");
            return FakeReply::json(R"({"errCode":0,"data":{"states":{}}})");
        });
        Endpoints::setApiRootOverride(server.origin());
        settle(AccountGuard::ofEmail(QStringLiteral(" Mia@X.Test ")));
        settle(AccountGuard::restricted({QStringLiteral("u1"), QString(), QStringLiteral("u2"), QStringLiteral("u1")}));
        settle(AccountGuard::groupHolds({QStringLiteral("g1")}));
        QCOMPARE(server.requests.size(), 3);
        const FakeRequest &single = server.requests[0];
        QCOMPARE(single.method, QByteArray("GET"));
        QCOMPARE(single.target, QByteArray("/svc/account/state?email=mia@x.test"));
        // These lookups carry no token, so they also work for someone who is not signed in.
        QVERIFY(!single.hasHeader("token"));
        QVERIFY(!single.hasHeader("content-type"));
        const FakeRequest &many = server.requests[1];
        QCOMPARE(many.path(), QStringLiteral("/svc/account/states"));
        // Compared byte for byte: u1, an empty ID, u2 and u1 again become u1 and u2, in order of
        // first appearance.
        QCOMPARE(many.body, QByteArray(R"({"userIDs":["u1","u2"]})"));
        QCOMPARE(many.header("content-type"), QByteArray("application/json"));
        QVERIFY(!many.hasHeader("token"));
        QCOMPARE(server.requests[2].body, QByteArray(R"({"groupIDs":["g1"]})"));

        // Nothing to ask: an empty map, no request.
        auto none = settle(AccountGuard::restricted({QString(), QString()}));
        QVERIFY(none->value->has_value());
        // An empty map is a real answer, different from the empty optional that stands for a
        // failed lookup.
        QVERIFY((*none->value)->isEmpty());
        QVERIFY(settle(AccountGuard::groupHolds({}))->value->has_value());
        QCOMPARE(server.requests.size(), 3);
    }

    void lenientReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("until");
        QTest::newRow("missing data is normal") << QByteArray(R"({"errCode":0})") << true << "normal" << qint64(0);
        // Covers two number forms at once: an errCode of "0" as text still counts as success, and
        // until is read from a string of digits.
        QTest::newRow("until as digits") << QByteArray(R"({"errCode":"0","data":{"status":"muted","until":"1700000000000"}})")
                                         << true << "muted" << qint64(1'700'000'000'000);
        // An unreadable time becomes 0 but the status is kept; mutedNote then shows its wording
        // without a date.
        QTest::newRow("until not a number") << QByteArray(R"({"errCode":0,"data":{"status":"muted","until":"soon"}})")
                                            << true << "muted" << qint64(0);
        QTest::newRow("other status kept") << QByteArray(R"({"errCode":0,"data":{"status":"review"}})") << true
                                           << "review" << qint64(0);
        // The error code wins over the data: the reply says deleted, yet the result is empty, so a
        // service fault cannot make an account look deleted.
        QTest::newRow("failure reply") << QByteArray(R"({"errCode":500,"errMsg":"x","data":{"status":"deleted"}})")
                                       << false << "" << qint64(0);
        QTest::newRow("not json") << QByteArray("<html>") << false << "" << qint64(0);
    }
    void lenientReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, present);
        QFETCH(QString, status);
        QFETCH(qint64, until);
        FakeHttpServer server([&](const FakeRequest &) { return FakeReply::json(reply); });
        Endpoints::setApiRootOverride(server.origin());
        auto out = settle(AccountGuard::ofUser(QStringLiteral("u1")));
        // The task itself must finish normally for each reply, including the one that is not JSON;
        // only the inner optional shows the failure.
        QVERIFY(out->value);
        QCOMPARE(out->value->has_value(), present);
        if (present) {
            QCOMPARE((*out->value)->status, status);
            QCOMPARE((*out->value)->until, until);
        }
    }

    // The list lookups differ from the single one here: errCode is 1 in both replies, yet the
    // states are used because a states object is present.
    void manyStatesAreReadEvenFromAFailureReply()
    {
        FakeHttpServer server([](const FakeRequest &r) {
            if (r.path() == QLatin1String("/svc/group/states"))
                return FakeReply::json(
                    R"({"errCode":1,"data":{"states":{"g1":{"hold":"frozen"},"g2":7,"g3":{"hold":"locked","adminMuted":["a","b","a"]}}}})");
            return FakeReply::json(R"({"errCode":1,"data":{"states":{"u1":{"status":"banned","reset":"12"},"u2":"x"}}})");
        });
        Endpoints::setApiRootOverride(server.origin());
        auto holds = settle(AccountGuard::groupHolds({QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")}));
        const auto &h = **holds->value;
        // Three groups were asked for, but g2 holds the number 7 instead of an object and is left
        // out, so g1 and g3 remain.
        QCOMPARE(h.size(), 2);
        QCOMPARE(h.value(QStringLiteral("g1")), (GroupHold{QStringLiteral("frozen"), {}}));
        // The list a, b, a is read into a set, so the repeated ID counts once.
        QCOMPARE(h.value(QStringLiteral("g3")).adminMuted, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
        auto states = settle(AccountGuard::restricted({QStringLiteral("u1"), QStringLiteral("u2")}));
        const auto &s = **states->value;
        QVERIFY(s.value(QStringLiteral("u1")).banned());
        QCOMPARE(s.value(QStringLiteral("u1")).reset, 12);
        QCOMPARE(s.value(QStringLiteral("u2")), AccountStanding()); // not an object: the default
    }

    void failuresGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // In the first two rows errCode is 0 and the result is still empty: for list lookups the
        // presence of a states object decides, not the error code.
        QTest::newRow("no states") << QByteArray(R"({"errCode":0,"data":{}})");
        QTest::newRow("states not object") << QByteArray(R"({"errCode":0,"data":{"states":[]}})");
        QTest::newRow("not json") << QByteArray("oops");
    }
    void failuresGiveNothing()
    {
        QFETCH(QByteArray, reply);
        FakeHttpServer server([&](const FakeRequest &) { return FakeReply::json(reply); });
        Endpoints::setApiRootOverride(server.origin());
        // Compared with nullopt and not with an empty map, since an empty map would tell the
        // caller that nobody is restricted.
        QCOMPARE(*settle(AccountGuard::restricted({QStringLiteral("u1")}))->value, std::nullopt);
        QCOMPARE(*settle(AccountGuard::groupHolds({QStringLiteral("g1")}))->value, std::nullopt);
    }

    void unreachableOrSlowServiceGivesNothing()
    {
        quint16 closedPort = 0;
        {
            // The server exists only to obtain a port number. It is destroyed at the end of the
            // block, so the connection attempt that follows finds nobody listening.
            FakeHttpServer gone;
            closedPort = gone.port();
        }
        Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        QCOMPARE(*settle(AccountGuard::ofUser(QStringLiteral("u1")))->value, std::nullopt);

        VirtualClock clock;
        // Installed before the request starts, so the time limit runs on this clock and the test
        // need not wait for it.
        Clock::install(&clock);
        FakeHttpServer slow([](const FakeRequest &) { return FakeReply::hanging(); });
        Endpoints::setApiRootOverride(slow.origin());
        // Launched without settle, because the task cannot finish until the clock is advanced
        // below.
        auto out = zt::launch(AccountGuard::restricted({QStringLiteral("u1")}));
        QTRY_COMPARE(slow.requests.size(), 1);
        // The limit is 6,000 ms: after 5,999 the task must still be waiting, and one more
        // millisecond ends it with an empty result. The clock moves only after the request has
        // arrived, so the time is not spent before the wait has begun.
        clock.advance(5'999);
        QVERIFY(!out->done);
        clock.advance(1);
        QTRY_VERIFY(out->done);
        QCOMPARE(*out->value, std::nullopt);
    }

    void mutedNoteShowsTheYearOnlyWhenItDiffers()
    {
        // Built from local date and time, like the two end times below, so the expected text is
        // the same in whichever time zone the test runs.
        const QDateTime now(QDate(2025, 6, 15), QTime(12, 0));
        VirtualClock clock(now.toMSecsSinceEpoch());
        Clock::install(&clock);
        // Same year as the clock, so the date is written without the year; the end in January 2026
        // gets it. The hour is padded, giving 09:05.
        const QDateTime sameYear(QDate(2025, 7, 1), QTime(9, 5));
        const QDateTime nextYear(QDate(2026, 1, 2), QTime(23, 30));
        AccountStanding s;
        s.status = QStringLiteral("muted");
        s.until = sameYear.toMSecsSinceEpoch();
        QCOMPARE(AccountGuard::mutedNote(s),
                 L(QStringLiteral("账号异常，%s 前不能发消息。"), mvDate(sameYear, false) + QStringLiteral(" 09:05")) +
                     AccountGuard::support());
        s.until = nextYear.toMSecsSinceEpoch();
        QCOMPARE(AccountGuard::mutedNote(s),
                 L(QStringLiteral("账号异常，%s 前不能发消息。"), mvDate(nextYear, true) + QStringLiteral(" 23:30")) +
                     AccountGuard::support());
        // Zero means that no end is known, so the note uses a sentence without a date.
        s.until = 0;
        QCOMPARE(AccountGuard::mutedNote(s), L(QStringLiteral("账号异常，暂时不能发消息。")) + AccountGuard::support());
    }

    void goneNotices()
    {
        QVERIFY(AccountGuard::support().contains(QString::fromUtf8(zindle::build::kSupportEmail)));
        AccountStanding deleted;
        deleted.status = QStringLiteral("deleted");
        const GoneNotice d = AccountGuard::goneNotice(deleted);
        QCOMPARE(d.title, L(QStringLiteral("账号已注销")));
        QCOMPARE(d.text, L(QStringLiteral("这个账号已被注销，不能再登录。")) + AccountGuard::support());
        AccountStanding banned;
        banned.status = QStringLiteral("banned");
        QCOMPARE(AccountGuard::goneNotice(banned).title, L(QStringLiteral("账号异常")));
        // A JSON value that is not an object gives the default standing, so malformed data does
        // not lock an account out.
        QCOMPARE(AccountStanding::from(json::value("x")), AccountStanding());
    }
};

ZINDLE_TEST(TestAccountGuard)
#include "tst_account_guard.moc"
