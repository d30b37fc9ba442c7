// The account's data books without a screen or a server: what each book keeps, what it
// signals and when, on the virtual clock.

#include "test_main.h"

#include "core/clock.h"
#include "core/detached.h"
#include "session/account_session.h"
#include "session/presence_book.h"
#include "session/read_state.h"
#include "session/social_book.h"
#include "services/friend_request.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "services/seen_api.h"

#include <QSignalSpy>
#include <QTest>

using namespace mv;

namespace sessionbooks {

// Starting time of the virtual clock, in milliseconds. Message and typing times are given as this
// value plus a small offset, which keeps them on the same scale as the clock.
constexpr int64_t kBooksStart = 1'760'000'000'000;

// Adds a one-to-one thread to the map under its own key, not under the id passed in: "a" is later
// looked up as "u:a". The returned pointer shares the thread with the map, so a change made
// through it shows in the map too.
ThreadPtr listedThread(OrderedMap<QString, ThreadPtr> &threads, const QString &id, int64_t unread,
                       bool muted = false, bool hidden = false)
{
    auto t = std::make_shared<Thread>(id, false, id);
    t->unread = unread;
    t->muted = muted;
    t->hidden = hidden;
    threads.insert(t->key(), t);
    return t;
}

// The message stays empty, so a test can set it on one request and later tell that request from
// another between the same two people.
FriendRequest bookRequest(const QString &from, const QString &to, int64_t createTime, int64_t handled = 0)
{
    FriendRequest r;
    r.fromUserID = from;
    r.toUserID = to;
    r.createTime = createTime;
    r.handleResult = handled;
    return r;
}

// Returns a shared pointer to a const member because that is the element type a roster list takes;
// a changed role is therefore a new member in a new roster, never an edit of the old one.
std::shared_ptr<const GroupMember> bookMember(const QString &userID, int64_t level)
{
    GroupMember m;
    m.userID = userID;
    m.roleLevel = level;
    return std::make_shared<const GroupMember>(m);
}

// isPublic is off unless asked for, which lets a test hand over a later record of a public group
// that does not mention it.
GroupRoom bookGroup(const QString &groupID, const QString &owner, bool isPublic = false)
{
    GroupRoom g;
    g.groupID = groupID;
    g.ownerUserID = owner;
    g.isPublic = isPublic;
    return g;
}

} // namespace sessionbooks

using namespace sessionbooks;

// Each test function builds its own books as locals and drives them by advancing m_clock; no real
// time passes. Qt Test calls init and cleanup around each function and each data row, so the
// locals are gone before cleanup takes the clock away. A slot ending in _data only fills the table
// for the slot of the same name.
class TestSessionBooks : public QObject {
    Q_OBJECT
private slots:
    // Must come before a test makes its books, so that the waits they start run on the virtual
    // clock.
    void init() { Clock::install(&m_clock); }
    // Leaves no pointer to m_clock installed once a test is over, since the clock dies with this
    // object.
    void cleanup() { Clock::install(nullptr); }

    void readSettlesOncePerThread();
    void stoppedReadsSayNothing();
    void cursorFetchWaitsForQuiet();
    void cursorFetchAsksForTheConversationsNamed_data();
    void cursorFetchAsksForTheConversationsNamed();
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
    void blockedPeopleLeftOut();
    void myAsksMerged_data();
    void myAsksMerged();
    void publicGroupsStayPublic();
    void standingFromTheRoster();
    void standingFollowsRoleChanges_data();
    void standingFollowsRoleChanges();
    void pinRightAsTheRosterIsNow_data();
    void pinRightAsTheRosterIsNow();
    void lookedUpNamesWin();
    void blocksSaySoOnChange();
    void resyncWithoutAScreen();
    void friendsPassesNeverOverlap();

private:
    // One clock serves all the tests, and nothing here sets it back between them. A test that
    // needs the present time asks the clock for it instead of counting from kBooksStart.
    VirtualClock m_clock{kBooksStart};
};

// Each thread has its own wait, and only a higher position restarts it. The team is noted at 0 ms
// and has settled by 1600 ms; bob is raised from 5 to 8 at 1000 ms, so his wait counts from there.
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
    // At 1600 ms bob's first wait would have ended as well; that only the team has settled shows
    // the read of 8 moved his end back.
    QCOMPARE(settled.size(), 1);
    QCOMPARE(settled.at(0).at(0).toString(), QStringLiteral("g:team"));
    m_clock.advance(1000);
    QCOMPARE(settled.size(), 2);
    QCOMPARE(settled.at(1).at(0).toString(), QStringLiteral("u:bob"));
    // The two reads of bob gave one signal, and the position recorded as sent is the higher one,
    // 8, not the 5 that started the wait.
    QCOMPARE(reads.readSent("u:bob"), 8);
    QVERIFY(!reads.readWaiting("u:bob"));
}

// Stopping ends both kinds of wait, the per-thread read and the cursor fetch, without sending what
// was pending.
void TestSessionBooks::stoppedReadsSayNothing()
{
    ReadState reads;
    QSignalSpy settled(&reads, &ReadState::readSettled);
    QSignalSpy cursors(&reads, &ReadState::cursorsDue);
    reads.noteRead("u:bob", 5);
    reads.cursorsChanged();
    reads.stop();
    QVERIFY(!reads.readWaiting("u:bob") && !reads.cursorsWaiting());
    // Far longer than either wait, so a timer that outlived the stop would have fired by now.
    m_clock.advance(10'000);
    QCOMPARE(settled.size(), 0);
    QCOMPARE(cursors.size(), 0);
}

// The notices of one quiet give one fetch of every conversation they named; a notice
// naming none (or too many named) asks for all, and what was asked is not asked again.
void TestSessionBooks::cursorFetchAsksForTheConversationsNamed_data()
{
    // Each inner list holds the ids passed in one cursorsChanged call, and the calls follow each
    // other with no time between.
    QTest::addColumn<QList<QStringList>>("notices");
    QTest::addColumn<QStringList>("asked"); // empty: all
    QTest::newRow("one") << QList<QStringList>{{"si_a_b"}} << QStringList{"si_a_b"};
    // Three calls name four ids, one of them twice; the fetch asks for three, in the order they
    // were first named.
    QTest::newRow("several, repeated") << QList<QStringList>{{"si_a_b"}, {"sg_g1", "si_a_b"}, {"sg_g2"}}
                                       << QStringList{"si_a_b", "sg_g1", "sg_g2"};
    // The empty notice in the middle widens the fetch to all, and the id named after it does not
    // narrow it again.
    QTest::newRow("one names none") << QList<QStringList>{{"si_a_b"}, {}, {"sg_g1"}} << QStringList{};
    QStringList many;
    for (int i = 0; i < 600; ++i)
        many.append(QStringLiteral("sg_g%1").arg(i));
    // 600 distinct ids are more than the book will list, so it falls back to the empty list that
    // means all. The row does not pin down where the limit lies.
    QTest::newRow("too many") << QList<QStringList>{many} << QStringList{};
}

// Runs three rounds on one ReadState, because the names gathered for one fetch must not leak into
// the next, whether the round ended by firing or by a stop.
void TestSessionBooks::cursorFetchAsksForTheConversationsNamed()
{
    QFETCH(QList<QStringList>, notices);
    QFETCH(QStringList, asked);
    ReadState reads;
    QSignalSpy due(&reads, &ReadState::cursorsDue);
    for (const QStringList &ids : std::as_const(notices))
        reads.cursorsChanged(ids);
    m_clock.advance(600);
    // However many notices came, a single signal carries all their names together.
    QCOMPARE(due.size(), 1);
    QCOMPARE(due[0][0].toStringList(), asked);
    // The next notice starts afresh.
    reads.cursorsChanged({QStringLiteral("si_x_y")});
    m_clock.advance(600);
    QCOMPARE(due.size(), 2);
    QCOMPARE(due[1][0].toStringList(), QStringList{QStringLiteral("si_x_y")});
    // A stop forgets what was named.
    reads.cursorsChanged({QStringLiteral("sg_old")});
    reads.stop();
    // Noting a change after a stop starts a new wait; the stop does not disable the book for good.
    reads.cursorsChanged({QStringLiteral("sg_new")});
    m_clock.advance(600);
    // The count goes from 2 to 3: the stopped round gave no signal of its own.
    QCOMPARE(due.size(), 3);
    QCOMPARE(due[2][0].toStringList(), QStringList{QStringLiteral("sg_new")});
}

// Each notice restarts the 600 ms wait. The last of the five comes at 2000 ms, so at 2500 ms
// nothing has fired although 2.5 s have passed since the first, and the fetch falls due at 2600
// ms.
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

// Two separate rules: badgeSoon gathers the requests of one turn into one badgeDue, and takeBadge
// says whether a count differs from the one last shown.
void TestSessionBooks::badgeOncePerTurnAndOnlyWhenChanged()
{
    ReadState reads;
    QSignalSpy due(&reads, &ReadState::badgeDue);
    reads.badgeSoon();
    reads.badgeSoon();
    QCOMPARE(due.size(), 0);
    // Advancing by nothing runs what is already due, which stands for the next turn of the event
    // loop.
    m_clock.advance(0);
    QCOMPARE(due.size(), 1);
    reads.badgeSoon(); // a later turn asks again
    m_clock.advance(0);
    QCOMPARE(due.size(), 2);
    // -1 means no badge has been shown yet. The two badgeDue signals leave it alone; only
    // takeBadge records a count, which is why a first 0 still counts as a change.
    QCOMPARE(reads.badgeShown(), -1);
    QVERIFY(reads.takeBadge(0)); // nothing shown yet: even none is news
    QVERIFY(!reads.takeBadge(0));
    QVERIFY(reads.takeBadge(3));
    QCOMPARE(reads.badgeShown(), 3);
}

// The threads behind the rows hold a 2, c 4, m 3 (muted) and h 5 (hidden). Muted and hidden ones
// are not counted, so the full total is 6, not 14.
void TestSessionBooks::unreadBesides_data()
{
    QTest::addColumn<QString>("except");
    QTest::addColumn<int>("total");
    QTest::newRow("all listed") << QString() << 2 + 4;
    QTest::newRow("without a counted one") << QStringLiteral("u:a") << 4;
    // The muted thread adds nothing to the total, so leaving it out must not take its 3 away: the
    // result stays 6.
    QTest::newRow("without a muted one") << QStringLiteral("u:m") << 2 + 4;
    QTest::newRow("without one not listed") << QStringLiteral("u:zz") << 2 + 4;
}

void TestSessionBooks::unreadBesides()
{
    QFETCH(QString, except);
    QFETCH(int, total);
    OrderedMap<QString, ThreadPtr> threads;
    listedThread(threads, "a", 2);
    listedThread(threads, "c", 4);
    listedThread(threads, "m", 3, true);
    listedThread(threads, "h", 5, false, true);
    // The cast is needed because QCOMPARE wants both sides of the same type and the table column
    // is an int.
    QCOMPARE(ReadState::unreadBesides(threads, except), int64_t(total));
}

// Of the two messages only bob's counts, so the unread number is 1. Watching the thread then
// clears it and moves the read position to 5, the seq of the last message.
void TestSessionBooks::ownMessagesNeverUnread()
{
    AccountSession account;
    Session me;
    me.userID = QStringLiteral("me");
    // Tells the account who "me" is, without which it could not tell my own message from bob's.
    account.attach(me);
    Thread t(QStringLiteral("bob"), false, QString());
    TextMessage::Extra x;
    x.seq = 4;
    t.messages.append(TextMessage("a", "me", "bob", "mine", kBooksStart, {}, x));
    // x is reused for the second message, which therefore follows the first in seq order.
    x.seq = 5;
    t.messages.append(TextMessage("b", "bob", "me", "theirs", kBooksStart, {}, x));
    QCOMPARE(account.reads().countUnread(t), 1);
    account.reads().syncUnread(t, true); // watched: read to its end
    QCOMPARE(t.unread, 0);
    QCOMPARE(t.readSeq, 5);
}

// A typing signal stays shown at 3 s and is gone at 5 s with no further call from the test, so the
// book's own timer must end it and signal the change.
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
    // The signal is dated 9 s after the start and the last real message 10 s after it, so it is
    // stale and is refused.
    QVERIFY(!presence.noteTyping("u:bob", "bob", "Bob", kBooksStart + 9'000));
    QCOMPARE(changed.size(), 2);
}

// Typing noted during the quiet after a message is remembered but hidden. It must come back by
// itself when the quiet ends, with no new typing signal.
void TestSessionBooks::typingBackAfterTheQuiet()
{
    PresenceBook presence;
    presence.noteTyping("g:team", "ann", "Ann", 0);
    presence.quietTyping("g:team", "ann", kBooksStart);
    presence.noteTyping("g:team", "ann", "Ann", kBooksStart + 1); // typing again at once
    QVERIFY(presence.typingNames("g:team").isEmpty());
    // Made only now, so that the signals of the calls above are not counted and the one expected
    // is the return of the name.
    QSignalSpy changed(&presence, &PresenceBook::typingChanged);
    m_clock.advance(2000);
    // The quiet period is over while Ann still types: shown again, and said so.
    QCOMPARE(presence.typingNames("g:team"), QStringList{"Ann"});
    QCOMPARE(changed.size(), 1);
}

// The flag is on while the window is usable and the last input is less than a minute old. takeDesk
// answers only when there is something to tell: a change, or an on that is due again.
void TestSessionBooks::deskFlag_data()
{
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("inputAgo");
    QTest::addColumn<QList<int>>("told"); // at 0, 10 s, 30 s: -1 nothing, else the value told
    QTest::newRow("in front, fresh input: on, again after 30 s") << true << 0 << QList<int>{1, -1, 1};
    QTest::newRow("input a minute ago: never on") << true << 60'000 << QList<int>{-1, -1, -1};
    QTest::newRow("behind: never on") << false << 0 << QList<int>{-1, -1, -1};
    // At 0 s the input is 50 s old: on. At 10 s it is 60 s old: off is told. At 30 s it is still
    // off, so nothing more is told.
    QTest::newRow("input 50 s ago: on, then off") << true << 50'000 << QList<int>{1, 0, -1};
}

void TestSessionBooks::deskFlag()
{
    QFETCH(bool, usable);
    QFETCH(int, inputAgo);
    QFETCH(QList<int>, told);
    PresenceBook presence;
    presence.noteInput(m_clock.nowMs() - inputAgo);
    // These are gaps, not times: 0, 10 and 20 s add up to the checks at 0, 10 and 30 s.
    const QList<int> steps{0, 10'000, 20'000};
    QList<int> seen;
    for (int step : steps) {
        m_clock.advance(step);
        const std::optional<bool> on = presence.takeDesk(usable);
        // Turns the optional into the table's codes: no value gives -1, false gives 0, true gives
        // 1.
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
    // bob is still the peer on screen, so there is no one to take leave of; with ann in his place
    // the next call names bob.
    QCOMPARE(presence.leaveHere(QStringLiteral("bob")), std::nullopt);
    QCOMPARE(presence.leaveHere(QStringLiteral("ann")), std::optional<QString>("bob"));
    QCOMPARE(presence.leaveHere(QStringLiteral("ann")), std::nullopt); // told once
    QVERIFY(presence.takeHere("ann", false));
    // Who hides their last seen tells no one they are here.
    presence.setMyPrivacy(SeenPrivacy::none);
    m_clock.advance(60'000);
    // Neither the minute that passed nor the force flag gets round the privacy setting.
    QVERIFY(!presence.takeHere("ann", true));
}

void TestSessionBooks::silentHereBecomesLastSeen()
{
    PresenceBook presence;
    QSignalSpy changed(&presence, &PresenceBook::presenceChanged);
    QVERIFY(presence.noteSignal("bob", true));
    QVERIFY(!presence.noteSignal("bob", true)); // already here
    // The second signal returned false, since bob was already here, yet presenceChanged was sent
    // for both.
    QCOMPARE(changed.size(), 2);
    // The edge is exact: after 50,000 ms of silence bob is still here, and one millisecond later
    // he is not.
    m_clock.advance(50'000);
    presence.expireHere();
    QCOMPARE(changed.size(), 2);
    m_clock.advance(1);
    presence.expireHere();
    QCOMPARE(changed.size(), 3);
    QVERIFY(!presence.here("bob"));
    // The last seen time is the moment of expiry less the 50 s window, not the stored time of the
    // signal; here that makes it 1 ms later than the signal.
    QCOMPARE(presence.lastSeen("bob"), m_clock.nowMs() - 50'000);
}

// Blocking wins over the lists handed in: bob is among the friends passed but is not one
// afterwards, and of three requests only dan's is left.
void TestSessionBooks::blockedPeopleLeftOut()
{
    SocialBook people;
    QVERIFY(!people.friendsLoaded());
    const QList<Person> friends{Person::defaults("ann"), Person::defaults("bob")};
    const QSet<QString> blocked{QStringLiteral("bob"), QStringLiteral("cy")};
    people.setFriends(friends, blocked);
    QVERIFY(people.friendsLoaded());
    QVERIFY(people.isFriend("ann"));
    QVERIFY(!people.isFriend("bob"));
    // A request of or to a blocked person is left out.
    people.setRequests({bookRequest("cy", "me", 1), bookRequest("me", "bob", 2), bookRequest("dan", "me", 3)}, blocked);
    QCOMPARE(people.requests().size(), 1);
    QVERIFY(people.askedBy("dan"));
    people.dropRequests("dan");
    QVERIFY(!people.askedBy("dan"));
}

// An ask sent from here may not be in the server's list yet, so a fresh one is kept for a while.
// These rows set the limits: kept at 30 s, dropped at 60 s.
void TestSessionBooks::myAsksMerged_data()
{
    QTest::addColumn<int>("localAgo");   // my request sent from here this long ago
    QTest::addColumn<int>("serverAgo");  // the server's request to the same user (-1: none)
    QTest::addColumn<bool>("localWins"); // the one kept is mine from here
    QTest::newRow("not listed yet, a moment ago") << 30'000 << -1 << true;
    QTest::newRow("not listed a minute later") << 60'000 << -1 << false;
    // Mine is 9 s newer than the listed one and wins; in the next row it is only 4 s newer, and
    // the server's copy is taken as the same ask.
    QTest::newRow("listed, mine much newer") << 1'000 << 10'000 << true;
    QTest::newRow("listed, mine hardly newer") << 1'000 << 5'000 << false;
}

void TestSessionBooks::myAsksMerged()
{
    QFETCH(int, localAgo);
    QFETCH(int, serverAgo);
    QFETCH(bool, localWins);
    SocialBook people;
    const int64_t now = m_clock.nowMs();
    FriendRequest mine = bookRequest("me", "bob", now - localAgo);
    mine.message = QStringLiteral("from here");
    people.noteAsk(mine);
    QList<std::shared_ptr<const FriendRequest>> listed;
    if (serverAgo >= 0)
        listed.append(std::make_shared<const FriendRequest>(bookRequest("me", "bob", now - serverAgo)));
    people.mergeAsks(listed);
    const auto latest = people.latestAsk("bob");
    // With nothing listed and my own ask too old, no ask to bob may remain at all.
    if (!localWins && serverAgo < 0) {
        QVERIFY(!latest);
        return;
    }
    QVERIFY(latest);
    QCOMPARE(latest->message == QLatin1String("from here"), localWins);
    // Whichever ask won, the two were merged: one entry per user, not one from each source.
    QCOMPARE(people.asks().size(), 1);
}

void TestSessionBooks::publicGroupsStayPublic()
{
    SocialBook people;
    people.setGroups(QList<GroupRoom>{bookGroup("g1", "ann", true), bookGroup("g2", "ann")});
    // The group record never says public: what was known stays.
    people.setGroups(QList<GroupRoom>{bookGroup("g1", "ann"), bookGroup("g2", "ann")});
    QVERIFY(people.groupOf("g1")->isPublic);
    QVERIFY(!people.groupOf("g2")->isPublic);
    GroupRoom renamed = bookGroup("g1", "ann");
    renamed.name = QStringLiteral("Renamed");
    // Updating a single group follows the same rule as replacing the list: the name changes, while
    // the public mark already known is kept.
    people.updateGroup(renamed);
    QCOMPARE(people.groupOf("g1")->name, QStringLiteral("Renamed"));
    QVERIFY(people.groupOf("g1")->isPublic);
    QVERIFY(!people.groupOf("g3"));
}

// Owning the group is enough to moderate; otherwise my level in the roster decides, from 60 up, so
// 59 fails and 60 passes. A roster that lists me at a lower level takes the standing away.
void TestSessionBooks::standingFromTheRoster()
{
    SocialBook people;
    people.setUserID("me");
    QSignalSpy changed(&people, &SocialBook::rosterChanged);
    people.setGroups(QList<GroupRoom>{bookGroup("mine", "me"), bookGroup("g", "ann")});
    people.noteRoster("mine"); // my own group, no roster needed
    people.setRoster("g", {bookMember("me", 59)});
    QVERIFY(people.moderates("mine"));
    QVERIFY(!people.moderates("g"));
    people.setRoster("g", {bookMember("me", 60)});
    QVERIFY(people.moderates("g"));
    people.setRoster("g", {bookMember("ann", 100)}); // read in part, without me: kept
    QVERIFY(people.moderates("g"));
    people.setRoster("g", {bookMember("me", 20)}); // made a member again
    QVERIFY(!people.moderates("g"));
    // One noteRoster and four setRoster calls make five signals, including the partial roster that
    // changed nothing in my standing.
    QCOMPARE(changed.size(), 5);
    // Counts groups, not reads: "mine" and "g", though g's roster was set four times.
    QCOMPARE(people.rostersLoaded(), 2);
    QCOMPARE(people.memberOf("g", "me")->roleLevel, 20);
}

namespace {

// Any role other than owner or admin gives 20, which is below the 60 needed to moderate.
int64_t roleLevelOf(const QString &role)
{
    return role == QLatin1String("owner") ? 100 : role == QLatin1String("admin") ? 60 : 20;
}

} // namespace

// A role changed on the server reaches the book in two ways: the group's notice makes the
// client read the roster again (the group list as it was), or a reload brings the group
// list and then the roster. Either way my moderation mark follows the new role, both down
// and up.
void TestSessionBooks::standingFollowsRoleChanges_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("reload");
    QTest::newRow("owner to member, notice") << "owner" << "member" << false;
    QTest::newRow("owner to member, reload") << "owner" << "member" << true;
    QTest::newRow("owner to admin, notice") << "owner" << "admin" << false;
    QTest::newRow("owner to admin, reload") << "owner" << "admin" << true;
    QTest::newRow("admin to member, notice") << "admin" << "member" << false;
    QTest::newRow("admin to member, reload") << "admin" << "member" << true;
    QTest::newRow("member to admin, notice") << "member" << "admin" << false;
    QTest::newRow("member to admin, reload") << "member" << "admin" << true;
    // (Handed the group, I moderate once the group list names me the owner.)
    QTest::newRow("member to owner, reload") << "member" << "owner" << true;
}

// The notice rows skip setGroups and bring only the new roster; the reload rows bring the group
// list first. Each row starts from a checked standing, so a mark that was wrong from the beginning
// is not taken for one that failed to follow.
void TestSessionBooks::standingFollowsRoleChanges()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, reload);
    SocialBook people;
    people.setUserID("me");
    const auto groupFor = [](const QString &role) {
        return bookGroup("g", role == QLatin1String("owner") ? QStringLiteral("me") : QStringLiteral("ann"));
    };
    const auto rosterFor = [](const QString &role) {
        QList<std::shared_ptr<const GroupMember>> roster{bookMember("me", roleLevelOf(role))};
        if (role != QLatin1String("owner"))
            roster << bookMember("ann", 100);
        return roster;
    };
    people.setGroups(QList<GroupRoom>{groupFor(before)});
    people.setRoster("g", rosterFor(before));
    QCOMPARE(people.moderates("g"), before != QLatin1String("member"));

    // Made after the first roster, so only the role change itself can fill it.
    QSignalSpy changed(&people, &SocialBook::rosterChanged);
    if (reload) {
        // The group list first: it alone already tells whether I still own the group.
        people.setGroups(QList<GroupRoom>{groupFor(after)});
        if (before == QLatin1String("owner") || after == QLatin1String("owner"))
            QCOMPARE(people.moderates("g"), after == QLatin1String("owner"));
    }
    people.setRoster("g", rosterFor(after));
    QCOMPARE(people.moderates("g"), after != QLatin1String("member"));
    QVERIFY(!changed.isEmpty());
    // Forgetting the group left drops the mark whatever it was.
    people.forgetGroup("g");
    QVERIFY(!people.moderates("g"));
}

void TestSessionBooks::pinRightAsTheRosterIsNow_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QList<int>>("levels"); // my level in the rosters read one after another
    QTest::addColumn<bool>("manages");
    QTest::newRow("owner without a roster") << "me" << QList<int>{} << true;
    // The owner named by the group record outweighs the roster, even one that lists me at level
    // 20.
    QTest::newRow("owner listed as a member") << "me" << QList<int>{20} << true;
    QTest::newRow("admin") << "ann" << QList<int>{60} << true;
    QTest::newRow("just below admin") << "ann" << QList<int>{59} << false;
    // Two rosters are read in turn, 60 and then 20, and only the last one counts.
    QTest::newRow("admin no longer") << "ann" << QList<int>{60, 20} << false;
    QTest::newRow("made admin") << "ann" << QList<int>{20, 100} << true;
    QTest::newRow("no roster, not the owner") << "ann" << QList<int>{} << false;
}

void TestSessionBooks::pinRightAsTheRosterIsNow()
{
    QFETCH(QString, owner);
    QFETCH(QList<int>, levels);
    QFETCH(bool, manages);
    SocialBook people;
    people.setUserID("me");
    people.setGroups(QList<GroupRoom>{bookGroup("g", owner)});
    // For a row without levels the loop does not run, so the book has a group but no roster for
    // it.
    for (const int level : levels)
        people.setRoster("g", {bookMember("ann", 100), bookMember("me", level)});
    // Unlike the moderator standing, the right follows the roster as it is now.
    QCOMPARE(people.managesPins("g"), manages);
    QVERIFY(!people.managesPins("other"));
}

// keepName trims what it is given and ignores a blank name or the bare ID. A name set with the
// last argument true counts as looked up, and after that neither keepName nor learnName replaces
// it.
void TestSessionBooks::lookedUpNamesWin()
{
    SocialBook people;
    people.keepName("bob", "  Bobby ");
    QCOMPARE(people.learnedName("bob"), QStringLiteral("Bobby"));
    people.keepName("bob", "bob"); // the bare ID is no name
    people.keepName("bob", "   ");
    QCOMPARE(people.learnedName("bob"), QStringLiteral("Bobby"));
    people.setName("bob", "Robert", true);
    people.keepName("bob", "Bob");
    people.learnName("bob", "Bob");
    QCOMPARE(people.learnedName("bob"), QStringLiteral("Robert"));
    QVERIFY(people.nameLookedUp("bob"));
}

// Only real changes signal: of two blocks and two unblocks, the first block of bob and his unblock
// count, which makes two.
void TestSessionBooks::blocksSaySoOnChange()
{
    SocialBook people;
    QSignalSpy changed(&people, &SocialBook::blocksChanged);
    people.block("bob");
    people.block("bob");
    QCOMPARE(changed.size(), 1);
    QVERIFY(people.isBlocked("bob"));
    QCOMPARE(people.blockedSet(), QSet<QString>{QStringLiteral("bob")});
    people.unblock("ann"); // not blocked: nothing changed
    people.unblock("bob");
    QCOMPARE(changed.size(), 2);
    people.setBlockedBy({QStringLiteral("cy")});
    people.noteBlockedBy("dan");
    QVERIFY(people.isBlockedBy("cy") && people.isBlockedBy("dan") && !people.isBlocked("cy"));
}

// A session without a screen runs the social resync a server notice asks for: after the
// notice wait, one friends pass and then the quiet reload; read notices go to the read
// cursors instead, and a stopped session starts nothing.
void TestSessionBooks::resyncWithoutAScreen()
{
    AccountSession session;
    session.attach(Session{QStringLiteral("me"), QStringLiteral("token"), {}, QStringLiteral("me@zindle.test")});
    QStringList ran;
    // The steps stand in for the network work and only write down their names, so the list gives
    // both which ran and in what order.
    session.sessionSync().setSteps({
        .pullHistory = {},
        .reloadQuiet = [&]() -> QCoro::Task<> {
            ran.append(QStringLiteral("reload"));
            co_return;
        },
        .syncFriendsOnce = [&]() -> QCoro::Task<> {
            ran.append(QStringLiteral("friends"));
            co_return;
        },
    });
    // Puts the last sync a minute back, so that the later check against the present time shows the
    // resync really moved it.
    session.sessionSync().setLastSyncAt(QDateTime::fromMSecsSinceEpoch(nowMs() - 60'000));
    session.sessionSync().onServerNotice(1204);
    QVERIFY(session.sessionSync().resyncWanted());
    // The notice wait is 600 ms: nothing has run at 599, and one millisecond more runs both steps.
    m_clock.advance(599);
    QVERIFY(ran.isEmpty());
    m_clock.advance(1);
    QCOMPARE(ran, (QStringList{QStringLiteral("friends"), QStringLiteral("reload")}));
    QVERIFY(!session.sessionSync().resyncWanted());
    QCOMPARE(session.sessionSync().lastSyncAt().toMSecsSinceEpoch(), nowMs());

    session.sessionSync().onServerNotice(1701);
    QVERIFY(session.reads().cursorsWaiting());
    QVERIFY(!session.sessionSync().resyncWanted());

    QVERIFY(session.stop());
    QVERIFY(session.signedOut());
    // The same notice that led to a resync before the stop is now ignored, and the 10 s that
    // follow would bring out a wait started all the same.
    session.sessionSync().onServerNotice(1204);
    QVERIFY(!session.sessionSync().resyncWanted());
    m_clock.advance(10'000);
    QCOMPARE(ran.size(), 2);
}

// A friends synchronisation asked for while one runs is one more pass after it, never a
// second pass beside it.
void TestSessionBooks::friendsPassesNeverOverlap()
{
    AccountSession session;
    int passes = 0;
    int running = 0;
    int most = 0;
    // Each pass takes 100 ms, long enough for the other calls to arrive while it runs. most keeps
    // the highest number of passes under way at once.
    session.sessionSync().setSteps({.pullHistory = {}, .reloadQuiet = {}, .syncFriendsOnce = [&]() -> QCoro::Task<> {
        ++passes;
        most = std::max(most, ++running);
        co_await sleepMs(100);
        --running;
    }});
    // The first call runs its pass up to the sleep straight away. The second and third find it
    // running and together ask for one more pass, so three calls make two passes.
    startDetached(session.sessionSync().syncFriends());
    startDetached(session.sessionSync().syncFriends());
    startDetached(session.sessionSync().syncFriends());
    QCOMPARE(passes, 1);
    m_clock.advance(100);
    QCOMPARE(passes, 2);
    // The second pass ends here, and passes staying at 2 shows that the third call left no request
    // behind.
    m_clock.advance(100);
    QCOMPARE(passes, 2);
    QCOMPARE(most, 1);
    QCOMPARE(running, 0);
    // Idle again: the next call runs at once.
    startDetached(session.sessionSync().syncFriends());
    QCOMPARE(passes, 3);
    // Lets the last pass finish while the counters it refers to still exist.
    m_clock.advance(100);
    QCOMPARE(running, 0);
}

ZINDLE_TEST(TestSessionBooks)

#include "tst_session_books.moc"
