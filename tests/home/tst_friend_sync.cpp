// The friends sync of an account without a screen or a server: greetings of an erased
// peer held until the peer's request is known, and a peer buried here when the server
// cannot be told, on the virtual clock.

#include "test_main.h"

#include "core/clock.h"
#include "core/detached.h"
#include "services/friend_request.h"
#include "services/person.h"
#include "session/account_session.h"
#include "session/friend_sync.h"
#include "session/social_book.h"
#include "session/thread_book.h"

#include <QSignalSpy>
#include <QTest>

using namespace mv;

namespace friendsync {

constexpr int64_t kSyncStart = 1'760'000'000'000;

Session syncSession() { return Session{QStringLiteral("me"), QStringLiteral("token"), {}, QStringLiteral("me@zindle.test")}; }

// The port the screen gives: a welcomed stranger is no longer erased (as the stranger
// gate's welcome does), and the chat closed on screen is noted.
struct SyncScreen {
    QStringList welcomed;
    QStringList closed;

    FriendSync::Port port(AccountSession &session)
    {
        FriendSync::Port p;
        p.welcomeStranger = [this, &session](const QString &userID) {
            welcomed.append(userID);
            session.threads().erasedPeers().remove(userID);
        };
        p.closeIfOpen = [this](const QString &threadKey) { closed.append(threadKey); };
        return p;
    }
};

} // namespace friendsync

using namespace friendsync;

class TestFriendSync : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::install(&m_clock); }
    void cleanup() { Clock::install(nullptr); }

    void heldGreetingWaitsForTheRequest_data();
    void heldGreetingWaitsForTheRequest();
    void buriedHereWithoutTheServer();

private:
    VirtualClock m_clock{kSyncStart};
};

// A greeting of an erased peer waits for the peer's request: released into the chat
// once the request is known (the stranger welcomed), dropped when no request came
// within a minute, left out when it was sent long before the request.
void TestFriendSync::heldGreetingWaitsForTheRequest_data()
{
    QTest::addColumn<int64_t>("sentAgo");        // the greeting was sent this long before it was held
    QTest::addColumn<int64_t>("releaseAlone");   // a release before the request, after this long (-1: none)
    QTest::addColumn<int64_t>("requestAfter");   // the request is made and known this long after the hold
    QTest::addColumn<bool>("staged");

    QTest::newRow("request within the minute") << int64_t(0) << int64_t(30'000) << int64_t(40'000) << true;
    QTest::newRow("request right away") << int64_t(0) << int64_t(-1) << int64_t(0) << true;
    QTest::newRow("no request within the minute") << int64_t(0) << int64_t(61'000) << int64_t(70'000) << false;
    QTest::newRow("sent just before the request") << int64_t(50'000) << int64_t(-1) << int64_t(0) << true;
    QTest::newRow("sent long before the request") << int64_t(120'000) << int64_t(-1) << int64_t(0) << false;
}

void TestFriendSync::heldGreetingWaitsForTheRequest()
{
    QFETCH(int64_t, sentAgo);
    QFETCH(int64_t, releaseAlone);
    QFETCH(int64_t, requestAfter);
    QFETCH(bool, staged);

    AccountSession session;
    session.attach(syncSession());
    session.people().setFriends({}, {});
    session.threads().erasedPeers().insert(QStringLiteral("bob"));
    SyncScreen screen;
    FriendSync sync(session, screen.port(session));
    QSignalSpy changed(&sync, &FriendSync::changed);

    const int64_t heldAt = nowMs();
    const TextMessage hello(QStringLiteral("hello-1"), QStringLiteral("bob"), QStringLiteral("me"), QStringLiteral("hi"),
                            heldAt - sentAgo, QString());
    sync.holdHello(QStringLiteral("bob"), hello);
    sync.releaseHeldHellos(); // no request yet: it waits
    QVERIFY(screen.welcomed.isEmpty());
    QVERIFY(!session.threads().all().value(QStringLiteral("u:bob")));

    if (releaseAlone >= 0) {
        m_clock.advance(releaseAlone);
        sync.releaseHeldHellos();
        QVERIFY(screen.welcomed.isEmpty());
    }
    m_clock.advance(requestAfter - std::max<int64_t>(releaseAlone, 0));
    FriendRequest request;
    request.fromUserID = QStringLiteral("bob");
    request.toUserID = QStringLiteral("me");
    request.createTime = nowMs();
    session.people().setRequests({request}, {});
    sync.releaseHeldHellos();
    sync.releaseHeldHellos(); // released once only

    const ThreadPtr chat = session.threads().all().value(QStringLiteral("u:bob"));
    const qsizetype lines = chat ? chat->messages.size() : 0;
    QCOMPARE(lines, staged ? 1 : 0);
    if (staged) {
        QCOMPARE(chat->messages.first().clientMsgID(), QStringLiteral("hello-1"));
        QCOMPARE(screen.welcomed, QStringList{QStringLiteral("bob")});
        QVERIFY(!changed.isEmpty());
    }
}

// A friend who dropped me is erased here also when the server cannot be told: the chat
// is emptied, hidden and closed on screen, the friendship gone, the erase kept.
void TestFriendSync::buriedHereWithoutTheServer()
{
    AccountSession session;
    session.attach(syncSession());
    SyncScreen screen;
    FriendSync sync(session, screen.port(session));
    QSignalSpy changed(&sync, &FriendSync::changed);
    const ThreadPtr chat = session.threads().ensure(QStringLiteral("bob"), false, QStringLiteral("Bob"));
    chat->messages.append(TextMessage(QStringLiteral("m1"), QStringLiteral("bob"), QStringLiteral("me"),
                                      QStringLiteral("hi"), nowMs(), QString()));
    session.threads().restoredPeers().insert(QStringLiteral("bob"));

    startDetached(sync.buryPeer(QStringLiteral("bob")));

    QVERIFY(chat->messages.isEmpty());
    QVERIFY(chat->hidden);
    QCOMPARE(screen.closed, QStringList{QStringLiteral("u:bob")});
    QVERIFY(session.threads().erasedPeers().contains(QStringLiteral("bob")));
    QVERIFY(!session.threads().restoredPeers().contains(QStringLiteral("bob")));
    QVERIFY(!session.people().isFriend(QStringLiteral("bob")));
    QCOMPARE(changed.size(), 1);
    QVERIFY(session.threads().saveWaiting());
}

ZINDLE_TEST(TestFriendSync)

#include "tst_friend_sync.moc"
