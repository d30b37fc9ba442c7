// The account's data books without a screen or a server: what each book keeps, what it
// signals and when, on the virtual clock.

#include "test_main.h"

#include "core/clock.h"
#include "session/account_session.h"
#include "session/read_state.h"

#include <QSignalSpy>
#include <QTest>

using namespace mv;

namespace sessionbooks {

constexpr int64_t kBooksStart = 1'760'000'000'000;

ThreadPtr listed(OrderedMap<QString, ThreadPtr> &threads, const QString &id, int64_t unread, bool muted = false,
                 bool hidden = false)
{
    auto t = std::make_shared<Thread>(id, false, id);
    t->unread = unread;
    t->muted = muted;
    t->hidden = hidden;
    threads.insert(t->key(), t);
    return t;
}

} // namespace sessionbooks

using namespace sessionbooks;

class TestSessionBooks : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::install(&m_clock); }
    void cleanup() { Clock::install(nullptr); }

    void readSettlesOncePerThread();
    void stoppedReadsSayNothing();
    void cursorFetchWaitsForQuiet();
    void badgeOncePerTurnAndOnlyWhenChanged();
    void unreadBesides_data();
    void unreadBesides();
    void ownMessagesNeverUnread();

private:
    VirtualClock m_clock{kBooksStart};
};

void TestSessionBooks::readSettlesOncePerThread()
{
    ReadState reads;
    QSignalSpy settled(&reads, &ReadState::readSettled);
    QVERIFY(reads.noteRead("u:bob", 5));
    QVERIFY(reads.noteRead("g:team", 2));
    m_clock.advance(1000);
    QVERIFY(!reads.noteRead("u:bob", 5)); // not above: the wait runs on
    QVERIFY(reads.noteRead("u:bob", 8));  // above: the wait starts again
    m_clock.advance(600);
    QCOMPARE(settled.size(), 1);
    QCOMPARE(settled.at(0).at(0).toString(), QStringLiteral("g:team"));
    m_clock.advance(1000);
    QCOMPARE(settled.size(), 2);
    QCOMPARE(settled.at(1).at(0).toString(), QStringLiteral("u:bob"));
    QCOMPARE(reads.readSent("u:bob"), 8);
    QVERIFY(!reads.readWaiting("u:bob"));
}

void TestSessionBooks::stoppedReadsSayNothing()
{
    ReadState reads;
    QSignalSpy settled(&reads, &ReadState::readSettled);
    QSignalSpy cursors(&reads, &ReadState::cursorsDue);
    reads.noteRead("u:bob", 5);
    reads.cursorsChanged();
    reads.stop();
    QVERIFY(!reads.readWaiting("u:bob") && !reads.cursorsWaiting());
    m_clock.advance(10'000);
    QCOMPARE(settled.size(), 0);
    QCOMPARE(cursors.size(), 0);
}

void TestSessionBooks::cursorFetchWaitsForQuiet()
{
    ReadState reads;
    QSignalSpy due(&reads, &ReadState::cursorsDue);
    for (int i = 0; i < 5; ++i) {
        reads.cursorsChanged();
        m_clock.advance(500);
    }
    QCOMPARE(due.size(), 0);
    QVERIFY(reads.cursorsWaiting());
    m_clock.advance(100);
    QCOMPARE(due.size(), 1);
    QVERIFY(!reads.cursorsWaiting());
}

void TestSessionBooks::badgeOncePerTurnAndOnlyWhenChanged()
{
    ReadState reads;
    QSignalSpy due(&reads, &ReadState::badgeDue);
    reads.badgeSoon();
    reads.badgeSoon();
    QCOMPARE(due.size(), 0);
    m_clock.advance(0);
    QCOMPARE(due.size(), 1);
    reads.badgeSoon(); // a later turn asks again
    m_clock.advance(0);
    QCOMPARE(due.size(), 2);
    QCOMPARE(reads.badgeShown(), -1);
    QVERIFY(reads.takeBadge(0)); // nothing shown yet: even none is news
    QVERIFY(!reads.takeBadge(0));
    QVERIFY(reads.takeBadge(3));
    QCOMPARE(reads.badgeShown(), 3);
}

void TestSessionBooks::unreadBesides_data()
{
    QTest::addColumn<QString>("except");
    QTest::addColumn<int>("total");
    QTest::newRow("all listed") << QString() << 2 + 4;
    QTest::newRow("without a counted one") << QStringLiteral("u:a") << 4;
    QTest::newRow("without a muted one") << QStringLiteral("u:m") << 2 + 4;
    QTest::newRow("without one not listed") << QStringLiteral("u:zz") << 2 + 4;
}

void TestSessionBooks::unreadBesides()
{
    QFETCH(QString, except);
    QFETCH(int, total);
    OrderedMap<QString, ThreadPtr> threads;
    listed(threads, "a", 2);
    listed(threads, "c", 4);
    listed(threads, "m", 3, true);
    listed(threads, "h", 5, false, true);
    QCOMPARE(ReadState::unreadBesides(threads, except), int64_t(total));
}

void TestSessionBooks::ownMessagesNeverUnread()
{
    AccountSession account;
    Session me;
    me.userID = QStringLiteral("me");
    account.attach(me);
    Thread t(QStringLiteral("bob"), false, QString());
    TextMessage::Extra x;
    x.seq = 4;
    t.messages.append(TextMessage("a", "me", "bob", "mine", kBooksStart, {}, x));
    x.seq = 5;
    t.messages.append(TextMessage("b", "bob", "me", "theirs", kBooksStart, {}, x));
    QCOMPARE(account.reads().countUnread(t), 1);
    account.reads().syncUnread(t, true); // watched: read to its end
    QCOMPARE(t.unread, 0);
    QCOMPARE(t.readSeq, 5);
}

ZINDLE_TEST(TestSessionBooks)

#include "tst_session_books.moc"
