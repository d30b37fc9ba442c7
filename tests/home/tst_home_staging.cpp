// Staging and replay without a service: duplicates, edits by their author only, the
// direct-pin cap, the auto-delete period of direct chats, merging a fetched copy into a
// kept one, the auto-delete sweep's rules, and what reads like a network failure.

#include "test_main.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_page_state.h"
#include "services/group_room.h"

#include <QTest>

using namespace mv;

namespace {

constexpr int64_t kNow = 1'760'000'000'000;
constexpr int64_t kDay = 86'400'000;

struct Home {
    VirtualClock clock{kNow};
    HomePageState home;
    Home()
    {
        Clock::install(&clock);
        HomePageInputs in;
        in.session.userID = QStringLiteral("me");
        home.mount(in);
    }
    ~Home() { Clock::install(nullptr); }
    ThreadBook &book() { return home.account().threads(); }
    ThreadPtr peer() const
    {
        const ThreadPtr *t = home.threads().find(QStringLiteral("u:bob"));
        return t ? *t : nullptr;
    }
};

TextMessage fromBob(const QString &id, const QString &text, int64_t at, const QString &kind = {}, int64_t seq = 0)
{
    return TextMessage(id, QStringLiteral("bob"), QStringLiteral("me"), text, at, QString(),
                       {.seq = seq, .serviceKind = kind});
}
TextMessage fromMe(const QString &id, const QString &text, int64_t at, const QString &kind = {}, int64_t seq = 0)
{
    return TextMessage(id, QStringLiteral("me"), QStringLiteral("bob"), text, at, QString(),
                       {.seq = seq, .serviceKind = kind});
}

QStringList texts(const ThreadPtr &t)
{
    QStringList out;
    for (const auto &m : t->shown())
        out << m.text();
    return out;
}

} // namespace

class TestHomeStaging : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { mvApplyLang(MvLang::zh); }

    void duplicatesAndEdits()
    {
        Home h;
        QVERIFY(h.book().stage(fromBob("b1", "hello", 1000), true));
        QVERIFY(!h.book().stage(fromBob("b1", "hello", 1000), true));
        QVERIFY(h.book().stage(fromMe("m1", "mine", 2000), false));
        // Bob may not edit my message; his own edits apply, the later one wins.
        h.book().stage(fromBob("e1", "{\"target\":\"m1\",\"text\":\"forged\"}", 3000, "edit"), true);
        h.book().stage(fromBob("e3", "{\"target\":\"b1\",\"text\":\"second\"}", 5000, "edit"), true);
        h.book().stage(fromBob("e2", "{\"target\":\"b1\",\"text\":\"first\"}", 4000, "edit"), true);
        QCOMPARE(texts(h.peer()), (QStringList{"second", "mine"}));
    }

    // Each message goes to its place by send time, whatever order the pushes come in;
    // one of the same time as others goes after them (the later arrival).
    void messagesLandAtTheirTime_data()
    {
        QTest::addColumn<QList<int64_t>>("times"); // send times in arrival order; texts are "t<time>#<arrival>"
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("in order") << QList<int64_t>{1000, 2000, 3000} << QStringList{"t1000#0", "t2000#1", "t3000#2"};
        QTest::newRow("one late") << QList<int64_t>{1000, 3000, 2000} << QStringList{"t1000#0", "t2000#2", "t3000#1"};
        QTest::newRow("older than all")
            << QList<int64_t>{2000, 3000, 1000} << QStringList{"t1000#2", "t2000#0", "t3000#1"};
        QTest::newRow("same time keeps arrival")
            << QList<int64_t>{2000, 1000, 2000, 2000} << QStringList{"t1000#1", "t2000#0", "t2000#2", "t2000#3"};
        QTest::newRow("late among equals")
            << QList<int64_t>{1000, 3000, 3000, 2000} << QStringList{"t1000#0", "t2000#3", "t3000#1", "t3000#2"};
    }

    void messagesLandAtTheirTime()
    {
        QFETCH(QList<int64_t>, times);
        QFETCH(QStringList, shown);
        Home h;
        for (int i = 0; i < times.size(); ++i) {
            const QString text = QStringLiteral("t%1#%2").arg(times[i]).arg(i);
            QVERIFY(h.book().stage(fromBob(QStringLiteral("b%1").arg(i), text, times[i]), true));
        }
        QCOMPARE(texts(h.peer()), shown);
        // A control message of an earlier time goes to its place too: the edit of the
        // first message sits before the later ones and still applies.
        h.book().stage(fromBob("e1", "{\"target\":\"b0\",\"text\":\"edited\"}", 1500, "edit"), true);
        const QList<TextMessage> &all = h.peer()->messages;
        for (qsizetype i = 1; i < all.size(); ++i)
            QVERIFY2(all[i - 1].sendTime() <= all[i].sendTime(), qPrintable(all[i].clientMsgID()));
        QVERIFY(texts(h.peer()).contains(QStringLiteral("edited")));
    }

    void directPinsAndPeriod()
    {
        Home h;
        h.book().stage(fromBob("b1", "hi", 1000, {}, 1), false);
        for (int i = 0; i < 21; ++i)
            h.book().stage(fromBob(QStringLiteral("p%1").arg(i),
                                 QStringLiteral("{\"id\":\"x%1\",\"text\":\"t\",\"seq\":\"%2\"}").arg(i).arg(i + 1),
                                 2000 + i, "pin"),
                         false);
        QCOMPARE(h.peer()->pins.size(), 20);
        h.book().stage(fromMe("p-rm", "{\"id\":\"x3\",\"remove\":true}", 9000, "pin"), false);
        QCOMPARE(h.peer()->pins.size(), 19);
        for (const auto &p : h.peer()->pins)
            QVERIFY(p->id != QLatin1String("x3"));

        h.book().stage(fromBob("t1", "{\"days\":\"7\"}", 10000, "ttl"), false);
        QCOMPARE(h.peer()->autoDeleteDays, 7);
        h.book().stage(fromBob("t2", "{\"days\":14}", 11000, "ttl"), false);
        QCOMPARE(h.peer()->autoDeleteDays, 0);
        h.book().stage(fromBob("t3", "{\"days\":30}", 12000, "ttl"), false);
        h.book().stage(fromBob("t4", "{\"other\":1}", 13000, "ttl"), false);
        QCOMPARE(h.peer()->autoDeleteDays, 30);
    }

    void mergingAFetchedCopy()
    {
        Home h;
        const TextMessage pushed(QStringLiteral("m1"), QStringLiteral("bob"), QStringLiteral("me"), QStringLiteral("pic"),
                                 1000, QString(),
                                 {.mediaKind = QStringLiteral("image"), .mediaURL = QStringLiteral("/tmp/local.png"),
                                  .localBytes = QByteArray("bytes")});
        QVERIFY(h.book().stage(pushed, true));
        const TextMessage fetched(QStringLiteral("m1"), QStringLiteral("bob"), QStringLiteral("me"), QStringLiteral("pic"),
                                  1000, QString(),
                                  {.seq = 57, .mediaKind = QStringLiteral("image"),
                                   .mediaURL = QStringLiteral("https://cdn.example/a.png")});
        QVERIFY(!h.book().stage(fetched, false));
        const TextMessage kept = h.peer()->messages.first();
        QCOMPARE(kept.seq(), 57);
        QCOMPARE(kept.mediaURL(), QStringLiteral("https://cdn.example/a.png"));
        QCOMPARE(kept.localBytes().value_or(QByteArray()), QByteArray("bytes"));
        QCOMPARE(ThreadBook::keptMediaUrl(QStringLiteral("https://a"), QStringLiteral("https://b")), QStringLiteral("https://a"));
        QCOMPARE(ThreadBook::keptMediaUrl(QString(), QStringLiteral("/x")), QStringLiteral("/x"));
    }

    void autoDeleteSweep_data()
    {
        QTest::addColumn<int64_t>("age");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("gone");
        QTest::newRow("a day and a millisecond") << kDay + 1 << "" << "" << true;
        QTest::newRow("not quite a day") << kDay - 1'000 << "" << "" << false;
        QTest::newRow("failed stays") << 2 * kDay << "" << "failed" << false;
        QTest::newRow("pending stays") << 2 * kDay << "" << "pending" << false;
        QTest::newRow("reaction stays") << 2 * kDay << "react" << "" << false;
        QTest::newRow("notice goes") << 2 * kDay << "notice" << "" << true;
    }
    void autoDeleteSweep()
    {
        QFETCH(int64_t, age);
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(bool, gone);
        Home h;
        const ThreadPtr t = std::make_shared<Thread>(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        t->autoDeleteDays = 1;
        // No sequences: removed here without a call to the service.
        t->messages = {TextMessage(QStringLiteral("old"), QStringLiteral("me"), QStringLiteral("bob"),
                                   QStringLiteral("{\"target\":\"x\",\"emoji\":\"👍\"}"), kNow - age, QString(),
                                   {.serviceKind = kind, .localStatus = status}),
                       fromBob("new", "fresh", kNow - 1000)};
        h.home.threads().insert(t->key(), t);
        bool done = false;
        startDetached([](HomePageState *home, bool *flag) -> QCoro::Task<> {
            co_await home->expiry().applyAutoDelete();
            *flag = true;
        }(&h.home, &done));
        QTRY_VERIFY(done);
        QCOMPARE(t->messages.size(), gone ? 1 : 2);
        QCOMPARE(t->messages.last().clientMsgID(), QStringLiteral("new"));
    }

    void autoDeletePeriods()
    {
        Home h;
        GroupRoom g;
        g.groupID = QStringLiteral("g1");
        g.settings.autoDeleteDays = 7;
        h.home.account().people().setGroups(QList<Ref<GroupRoom>>{std::make_shared<const GroupRoom>(g)});
        QCOMPARE(h.book().autoDeleteOf(Thread(QStringLiteral("g1"), true, {})), 7);
        QCOMPARE(h.book().autoDeleteOf(Thread(QStringLiteral("g2"), true, {})), 0);
        Thread saved(QStringLiteral("me"), false, {});
        saved.autoDeleteDays = 1;
        QCOMPARE(h.book().autoDeleteOf(saved), 0);
    }

    // A failed reload shows the network hint when nothing answered, whatever its text
    // says in whatever language; any other failure is told as it is.
    void networkLikeErrors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("network");
        QTest::newRow("no connection, Chinese") << int(ErrorKind::Network) << "连不上 127.0.0.1（拒绝连接）" << true;
        QTest::newRow("no connection, English") << int(ErrorKind::Network) << "Can't reach the server" << true;
        QTest::newRow("timed out, Japanese") << int(ErrorKind::TimedOut) << "タイムアウトしました" << true;
        QTest::newRow("timed out, any text") << int(ErrorKind::TimedOut) << "密码错误" << true;
        QTest::newRow("password") << int(ErrorKind::Password) << "密码错误" << false;
        QTest::newRow("server error naming the network") << int(ErrorKind::Other) << "network policy refused" << false;
        QTest::newRow("unreadable answer") << int(ErrorKind::BadReply) << "网络返回了无法解析的内容" << false;
    }
    void networkLikeErrors()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, network);
        const ChatApiException e(ErrorKind(kind), text);
        QCOMPARE(HomeReload::looksNetwork(e.kind), network);
    }
};

ZINDLE_TEST(TestHomeStaging)
#include "tst_home_staging.moc"
