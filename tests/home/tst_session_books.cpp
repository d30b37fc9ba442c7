// The account's data books without a screen or a server: what each book keeps, what it
// signals and when, on the virtual clock.

#include "test_main.h"

#include "core/clock.h"
#include "session/account_session.h"
#include "session/presence_book.h"
#include "session/read_state.h"
#include "services/seen_api.h"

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
    void typingRepaintsWhenItEnds();
    void typingBackAfterTheQuiet();
    void deskFlag_data();
    void deskFlag();
    void hereToTheWatchedPeer();
    void silentHereBecomesLastSeen();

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

void TestSessionBooks::typingRepaintsWhenItEnds()
{
    PresenceBook presence;
    QSignalSpy changed(&presence, &PresenceBook::typingChanged);
    QVERIFY(presence.noteTyping("u:bob", "bob", "Bob", kBooksStart));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(presence.typingNames("u:bob"), QStringList{"Bob"});
    m_clock.advance(3000);
    QCOMPARE(changed.size(), 1); // still shown: nothing to repaint
    m_clock.advance(2000);
    // The sweep ended it: the screen is told, or the indicator would stay painted.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("u:bob"));
    QVERIFY(!presence.typingIn("u:bob"));
    // A signal older than the last real message shows nothing and repaints nothing.
    presence.quietTyping("u:bob", "bob", kBooksStart + 10'000);
    QVERIFY(!presence.noteTyping("u:bob", "bob", "Bob", kBooksStart + 9'000));
    QCOMPARE(changed.size(), 2);
}

void TestSessionBooks::typingBackAfterTheQuiet()
{
    PresenceBook presence;
    presence.noteTyping("g:team", "ann", "Ann", 0);
    presence.quietTyping("g:team", "ann", kBooksStart);
    presence.noteTyping("g:team", "ann", "Ann", kBooksStart + 1); // typing again at once
    QVERIFY(presence.typingNames("g:team").isEmpty());
    QSignalSpy changed(&presence, &PresenceBook::typingChanged);
    m_clock.advance(2000);
    // The quiet period is over while Ann still types: shown again, and said so.
    QCOMPARE(presence.typingNames("g:team"), QStringList{"Ann"});
    QCOMPARE(changed.size(), 1);
}

void TestSessionBooks::deskFlag_data()
{
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("inputAgo");
    QTest::addColumn<QList<int>>("told"); // at 0, 10 s, 30 s: -1 nothing, else the value told
    QTest::newRow("in front, fresh input: on, again after 30 s") << true << 0 << QList<int>{1, -1, 1};
    QTest::newRow("input a minute ago: never on") << true << 60'000 << QList<int>{-1, -1, -1};
    QTest::newRow("behind: never on") << false << 0 << QList<int>{-1, -1, -1};
    QTest::newRow("input 50 s ago: on, then off") << true << 50'000 << QList<int>{1, 0, -1};
}

void TestSessionBooks::deskFlag()
{
    QFETCH(bool, usable);
    QFETCH(int, inputAgo);
    QFETCH(QList<int>, told);
    PresenceBook presence;
    presence.noteInput(m_clock.nowMs() - inputAgo);
    const QList<int> steps{0, 10'000, 20'000};
    QList<int> seen;
    for (int step : steps) {
        m_clock.advance(step);
        const std::optional<bool> on = presence.takeDesk(usable);
        seen.append(on ? int(*on) : -1);
    }
    QCOMPARE(seen, told);
}

void TestSessionBooks::hereToTheWatchedPeer()
{
    PresenceBook presence;
    QVERIFY(presence.takeHere("bob", false));
    m_clock.advance(19'000);
    QVERIFY(!presence.takeHere("bob", false));
    QVERIFY(presence.takeHere("bob", true)); // forced
    QCOMPARE(presence.leaveHere(QStringLiteral("bob")), std::nullopt);
    QCOMPARE(presence.leaveHere(QStringLiteral("ann")), std::optional<QString>("bob"));
    QCOMPARE(presence.leaveHere(QStringLiteral("ann")), std::nullopt); // told once
    QVERIFY(presence.takeHere("ann", false));
    // Who hides their last seen tells no one they are here.
    presence.setMyPrivacy(SeenPrivacy::none);
    m_clock.advance(60'000);
    QVERIFY(!presence.takeHere("ann", true));
}

void TestSessionBooks::silentHereBecomesLastSeen()
{
    PresenceBook presence;
    QSignalSpy changed(&presence, &PresenceBook::presenceChanged);
    QVERIFY(presence.noteSignal("bob", true));
    QVERIFY(!presence.noteSignal("bob", true)); // already here
    QCOMPARE(changed.size(), 2);
    m_clock.advance(50'000);
    presence.expireHere();
    QCOMPARE(changed.size(), 2);
    m_clock.advance(1);
    presence.expireHere();
    QCOMPARE(changed.size(), 3);
    QVERIFY(!presence.here("bob"));
    QCOMPARE(presence.lastSeen("bob"), m_clock.nowMs() - 50'000);
}

ZINDLE_TEST(TestSessionBooks)

#include "tst_session_books.moc"
