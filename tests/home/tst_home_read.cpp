// Read state without a server: unread counts, whether the open chat is really on
// screen, the read notice's timing, typing indicators and presence lines on the
// virtual clock, who may mention everyone and whether a message mentions me, how
// mentions are shown, unread mentions, roster standing and thread placement.

#include "test_main.h"

#include "core/clock.h"
#include "core/lang.h"
#include "ui/kit/rich_text.h"
#include "home/home_page_state.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "services/seen_api.h"

#include <QTest>

using namespace mv;

namespace {

constexpr int64_t kStart = 1'760'000'000'000;

TextMessage msg(const QString &id, const QString &from, const QString &text, int64_t seq = 0, const QString &kind = {},
                const QString &group = {}, int64_t time = kStart)
{
    TextMessage::Extra x;
    x.seq = seq;
    x.serviceKind = kind;
    return TextMessage(id, from, group.isEmpty() ? QStringLiteral("me") : QString(), text, time, group, x);
}

QString call(const QString &action, const QString &callID)
{
    return QStringLiteral(R"({"action":"%1","callID":"%2","from":"bob","to":"me"})").arg(action, callID);
}

// A record written by bob of a call I placed.
QString myCall(const QString &action, const QString &callID, const QString &from = QStringLiteral("bob"))
{
    const QString to = from == QLatin1String("me") ? QStringLiteral("bob") : QStringLiteral("me");
    return QStringLiteral(R"({"action":"%1","callID":"%2","from":"%3","to":"%4","caller":"me","seconds":30})")
        .arg(action, callID, from, to);
}

Ref<GroupMember> member(const QString &id, int64_t level, const QString &nick = {})
{
    GroupMember m;
    m.userID = id;
    m.roleLevel = level;
    m.nickname = nick;
    return std::make_shared<const GroupMember>(m);
}

struct Home {
    HomePageState home;
    Home()
    {
        HomePageInputs in;
        in.session.userID = QStringLiteral("me");
        home.mount(in);
    }
    ThreadPtr add(const QString &id, bool group, const QString &title = {})
    {
        auto t = std::make_shared<Thread>(id, group, title);
        home.threads().insert(t->key(), t);
        return t;
    }
    void befriend(const QString &id, const QString &nick, const QString &remark = {})
    {
        Person p = Person::defaults(id);
        p.nickname = nick;
        p.remark = remark;
        QList<Ref<Person>> friends = home.account().people().friends();
        friends.append(std::make_shared<const Person>(p));
        home.account().people().setFriends(friends);
    }
};

} // namespace

class TestHomeRead : public QObject {
    Q_OBJECT
private slots:
    void init() { Clock::install(&m_clock); }
    void cleanup()
    {
        Clock::install(nullptr);
        mvApplyLang(MvLang::zh);
    }

    void unreadCount_data();
    void unreadCount();
    void greetingCountsUntilWatched();
    void onScreen_data();
    void onScreen();
    void watchedPeerIsAVisibleFriend();
    void readNoticeWaitsForTheLastRead();
    void typingShowsAndExpires();
    void typingAfterARealMessage();
    void typingNamesAtMostThree();
    void presenceLines_data();
    void presenceLines();
    void presenceSignals();
    void summonAll_data();
    void summonAll();
    void mentionsOfMe_data();
    void mentionsOfMe();
    void mentionsShownUnderKnownNames();
    void unreadMentionsAndSeeing();
    void rosterStanding();
    void threadPlacement();

private:
    VirtualClock m_clock{kStart};
};

void TestHomeRead::unreadCount_data()
{
    QTest::addColumn<QList<TextMessage>>("messages");
    QTest::addColumn<int>("readSeq");
    QTest::addColumn<int>("unread");
    QTest::newRow("pushed, no sequence yet") << QList<TextMessage>{msg("a", "bob", "x"), msg("b", "bob", "y")} << 0 << 0;
    QTest::newRow("above the read position") << QList<TextMessage>{msg("a", "bob", "x", 4), msg("b", "bob", "y", 5),
                                                                   msg("c", "bob", "z", 6)}
                                             << 4 << 2;
    QTest::newRow("mine never") << QList<TextMessage>{msg("a", "me", "x", 5), msg("b", "bob", "y", 6)} << 0 << 1;
    QTest::newRow("three reactions count nothing")
        << QList<TextMessage>{msg("a", "bob", R"({"target":"m1","emoji":"👍"})", 5, "react"),
                              msg("b", "bob", R"({"target":"m1","emoji":"❤"})", 6, "react"),
                              msg("c", "bob", R"({"target":"m2","emoji":"👍"})", 7, "react")}
        << 0 << 0;
    QTest::newRow("edits, pins, joins and created lines count nothing")
        << QList<TextMessage>{msg("a", "bob", "{}", 5, "edit"), msg("b", "bob", "{}", 6, "pin"),
                              msg("c", "bob", "x", 7, "group_join"), msg("d", "bob", "x", 8, "created")}
        << 0 << 0;
    QTest::newRow("a hide note counts") << QList<TextMessage>{msg("a", "bob", R"({"ids":["m1"],"seqs":[1]})", 5, "hide")}
                                        << 0 << 1;
    QTest::newRow("one call counts once")
        << QList<TextMessage>{msg("a", "bob", call("invite", "c1"), 5, "call"), msg("b", "bob", call("ringing", "c1"), 6, "call"),
                              msg("c", "bob", call("hangup", "c1"), 7, "call"), msg("d", "bob", call("drop", "c1"), 8, "call")}
        << 0 << 1;
    QTest::newRow("two calls count twice")
        << QList<TextMessage>{msg("a", "bob", call("cancel", "c1"), 5, "call"), msg("b", "bob", call("busy", "c2"), 6, "call")}
        << 0 << 2;
    // Of the two "cancel" records of my own cancelled call the chat keeps bob's.
    QTest::newRow("my cancelled call counts nothing")
        << QList<TextMessage>{msg("a", "bob", myCall("cancel", "c1"), 5, "call"),
                              msg("b", "me", myCall("cancel", "c1", "me"), 6, "call")}
        << 0 << 0;
    QTest::newRow("my call declined, not answered or ended by bob counts nothing")
        << QList<TextMessage>{msg("a", "bob", myCall("reject", "c1"), 5, "call"),
                              msg("b", "bob", myCall("timeout", "c2"), 6, "call"),
                              msg("c", "bob", myCall("hangup", "c3"), 7, "call")}
        << 0 << 0;
    QTest::newRow("an older sender's decline of my call counts nothing")
        << QList<TextMessage>{msg("a", "bob", R"({"action":"reject","callID":"c1","from":"bob","to":"me"})", 5, "call")}
        << 0 << 0;
    QTest::newRow("bob's call beside mine counts once")
        << QList<TextMessage>{msg("a", "bob", myCall("cancel", "c1"), 5, "call"),
                              msg("b", "bob", call("cancel", "c2"), 6, "call")}
        << 0 << 1;
}

void TestHomeRead::unreadCount()
{
    QFETCH(QList<TextMessage>, messages);
    QFETCH(int, readSeq);
    QFETCH(int, unread);
    Home h;
    const ThreadPtr t = h.add(QStringLiteral("bob"), false);
    t->messages = messages;
    t->readSeq = readSeq;
    QCOMPARE(h.home.account().reads().countUnread(*t), int64_t(unread));
    h.home.syncUnread(*t);
    QCOMPARE(t->unread, int64_t(unread));
}

void TestHomeRead::greetingCountsUntilWatched()
{
    Home h;
    const ThreadPtr t = h.add(QStringLiteral("bob"), false);
    t->greetAlert = true;
    t->messages = {msg("a", "bob", "hi", 9)};
    t->readSeq = 9;
    h.home.syncUnread(*t);
    QCOMPARE(t->unread, int64_t(1));
    QVERIFY(t->greetAlert);
    h.home.changeScreen([&](HomeScreenModel &s) { s.activeKey = t->key(); });
    h.home.changeScreen([&](HomeScreenModel &s) { s.chatOpen = true; });
    t->messages.append(msg("b", "bob", "there", 12));
    h.home.syncUnread(*t);
    QCOMPARE(t->unread, int64_t(0));
    QCOMPARE(t->readSeq, int64_t(12));
    QVERIFY(!t->greetAlert);
}

void TestHomeRead::onScreen_data()
{
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("chatOpen");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("sidePage");
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("pageAbove");
    QTest::addColumn<bool>("showing");
    QTest::newRow("two panes") << true << false << 0 << false << false << false << true;
    QTest::newRow("two panes, a side page over it") << true << false << 0 << true << false << false << false;
    QTest::newRow("two panes, settings tab with a section") << true << false << 2 << false << true << false << false;
    QTest::newRow("two panes, chats tab with a section left open") << true << false << 0 << false << true << false << true;
    QTest::newRow("one pane, chat not open") << false << false << 0 << false << false << false << false;
    QTest::newRow("one pane, chat open") << false << true << 0 << false << false << false << true;
    QTest::newRow("a full page above the home screen") << true << true << 0 << false << false << true << false;
}

void TestHomeRead::onScreen()
{
    QFETCH(bool, split);
    QFETCH(bool, chatOpen);
    QFETCH(int, tab);
    QFETCH(bool, sidePage);
    QFETCH(bool, settings);
    QFETCH(bool, pageAbove);
    QFETCH(bool, showing);
    Home h;
    const ThreadPtr t = h.add(QStringLiteral("bob"), false);
    h.home.changeScreen([&](HomeScreenModel &s) { s.activeKey = t->key(); });
    h.home.setStanding([split] { return split; }, [pageAbove] { return pageAbove; });
    h.home.changeScreen([&](HomeScreenModel &s) { s.chatOpen = chatOpen; });
    h.home.changeScreen([&](HomeScreenModel &s) { s.tab = tab; });
    if (sidePage)
        h.home.changeScreen([&](HomeScreenModel &s) { s.sidePage = static_cast<SidePage>(1); });
    if (settings)
        h.home.changeScreen([&](HomeScreenModel &s) { s.settingsSection = static_cast<SettingsSection>(1); });
    QCOMPARE(h.home.showing(t->key()), showing);
    QVERIFY(!h.home.showing(QStringLiteral("u:other")));
    QVERIFY(!h.home.showing(QString()));
    h.home.setResumed(false);
    QCOMPARE(h.home.viewing(*t), showing);
    QVERIFY(!h.home.watching(*t));
}

void TestHomeRead::watchedPeerIsAVisibleFriend()
{
    Home h;
    const ThreadPtr bob = h.add(QStringLiteral("bob"), false);
    const ThreadPtr stranger = h.add(QStringLiteral("zed"), false);
    const ThreadPtr saved = h.add(QStringLiteral("me"), false);
    const ThreadPtr group = h.add(QStringLiteral("g1"), true);
    h.befriend(QStringLiteral("bob"), QStringLiteral("Bob"));
    h.befriend(QStringLiteral("me"), QStringLiteral("Me"));
    h.home.changeScreen([&](HomeScreenModel &s) { s.activeKey = bob->key(); });
    QCOMPARE(h.home.viewingPeer(), std::optional<QString>(QStringLiteral("bob")));
    h.home.setResumed(false);
    QCOMPARE(h.home.viewingPeer(), std::nullopt);
    h.home.setResumed(true);
    for (const ThreadPtr &t : {stranger, saved, group}) {
        h.home.changeScreen([&](HomeScreenModel &s) { s.activeKey = t->key(); });
        QCOMPARE(h.home.viewingPeer(), std::nullopt);
    }
}

void TestHomeRead::readNoticeWaitsForTheLastRead()
{
    Home h;
    const QString k = QStringLiteral("u:bob");
    h.home.tellRead(k, 5);
    QVERIFY(h.home.account().reads().readWaiting(k));
    m_clock.advance(1000);
    h.home.tellRead(k, 5); // the same position starts nothing new
    m_clock.advance(600);
    QVERIFY(!h.home.account().reads().readWaiting(k));
    h.home.tellRead(k, 7);
    m_clock.advance(1000);
    h.home.tellRead(k, 9); // a higher position restarts the wait
    m_clock.advance(1000);
    QVERIFY(h.home.account().reads().readWaiting(k));
    m_clock.advance(600);
    QVERIFY(!h.home.account().reads().readWaiting(k));
    QCOMPARE(h.home.account().reads().readSent(k), int64_t(9));
}

void TestHomeRead::typingShowsAndExpires()
{
    Home h;
    const ThreadPtr t = h.add(QStringLiteral("bob"), false);
    TextMessage typing = msg("t1", "bob", "Bobby", 0, "typing", {}, kStart);
    h.home.rules().noteTyping(typing);
    QCOMPARE(h.home.account().presence().typingNames(t->key()), QStringList{"Bobby"});
    QCOMPARE(h.home.account().people().learnedName(QStringLiteral("bob")), QStringLiteral("Bobby"));
    m_clock.advance(3000);
    QCOMPARE(h.home.account().presence().typingNames(t->key()), QStringList{"Bobby"});
    m_clock.advance(1000);
    QVERIFY(h.home.account().presence().typingNames(t->key()).isEmpty());
    m_clock.advance(1000); // the sweep drops the thread's maps
    QVERIFY(!h.home.account().presence().typingIn(t->key()));
    // My own signals (another device of mine) never show.
    h.home.rules().noteTyping(msg("t2", "me", "Me", 0, "typing"));
    QVERIFY(h.home.account().presence().typingNames(t->key()).isEmpty());
}

void TestHomeRead::typingAfterARealMessage()
{
    Home h;
    const ThreadPtr t = h.add(QStringLiteral("bob"), false);
    h.home.rules().noteTyping(msg("t1", "bob", "Bob", 0, "typing", {}, kStart));
    m_clock.advance(1000);
    // A message hides the indicator at once; a signal sent before it does not bring it back.
    h.home.rules().quietTyping(msg("m1", "bob", "hello", 0, {}, {}, kStart + 900));
    QVERIFY(h.home.account().presence().typingNames(t->key()).isEmpty());
    h.home.rules().noteTyping(msg("t2", "bob", "Bob", 0, "typing", {}, kStart + 500));
    QVERIFY(h.home.account().presence().typingNames(t->key()).isEmpty());
    QVERIFY(!h.home.account().presence().typingIn(t->key(), QStringLiteral("bob")));
    // A newer signal during the 2-s quiet period is recorded but shown only after it.
    h.home.rules().noteTyping(msg("t3", "bob", "Bob", 0, "typing", {}, kStart + 1200));
    QVERIFY(h.home.account().presence().typingNames(t->key()).isEmpty());
    m_clock.advance(1900);
    QVERIFY(h.home.account().presence().typingNames(t->key()).isEmpty());
    m_clock.advance(200); // the quiet period ended; the signal still lasts
    QCOMPARE(h.home.account().presence().typingNames(t->key()), QStringList{"Bob"});
    m_clock.advance(2000);
    QVERIFY(h.home.account().presence().typingNames(t->key()).isEmpty());
}

void TestHomeRead::typingNamesAtMostThree()
{
    Home h;
    const ThreadPtr t = h.add(QStringLiteral("g1"), true);
    for (const char *who : {"ann", "ben", "cat", "dan"})
        h.home.rules().noteTyping(msg(QStringLiteral("t-") + QLatin1String(who), QLatin1String(who),
                              QString::fromLatin1(who).toUpper(), 0, "typing", QStringLiteral("g1")));
    QCOMPARE(h.home.account().presence().typingNames(t->key()), QStringList({"ANN", "BEN", "CAT"}));
}

void TestHomeRead::presenceLines_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("online");
    QTest::addColumn<QString>("recently");
    QTest::addColumn<QString>("longAgo");
    QTest::addColumn<QString>("week");
    QTest::newRow("zh") << int(MvLang::zh) << "在线" << "最近上线" << "很久没上线" << "一周内上线";
    QTest::newRow("en") << int(MvLang::en) << "Online" << "Last seen recently" << "Last seen a long time ago"
                        << "Last seen within a week";
}

void TestHomeRead::presenceLines()
{
    QFETCH(int, lang);
    QFETCH(QString, online);
    QFETCH(QString, recently);
    QFETCH(QString, longAgo);
    QFETCH(QString, week);
    mvApplyLang(MvLang(lang));
    Home h;
    const QString bob = QStringLiteral("bob");
    QCOMPARE(h.home.account().presence().line(bob), recently); // never looked up
    h.home.account().presence().noteLookedUp(bob);
    QCOMPARE(h.home.account().presence().line(bob), longAgo);
    h.home.notePresence(msg("p1", "bob", "here", 0, "presence"));
    QCOMPARE(h.home.account().presence().line(bob), online);
    m_clock.advance(49'000);
    QCOMPARE(h.home.account().presence().line(bob), online);
    m_clock.advance(2'000);
    QCOMPARE(h.home.account().presence().line(bob), longAgo); // "here" stopped: no time known yet
    h.home.notePresence(msg("p2", "bob", "left", 0, "presence"));
    QCOMPARE(h.home.account().presence().line(bob), seenExactLine(m_clock.nowMs(), m_clock.nowMs()));
    QVERIFY(h.home.account().presence().line(bob).startsWith(lang == int(MvLang::en) ? QStringLiteral("Last seen at")
                                                                           : QStringLiteral("最后上线")));
    // A lookup that said online holds for 75 s.
    h.home.account().presence().noteLookup(bob, SeenInfo{m_clock.nowMs(), true, QString()});
    m_clock.advance(74'000);
    QCOMPARE(h.home.account().presence().line(bob), online);
    m_clock.advance(2'000);
    QVERIFY(h.home.account().presence().line(bob) != online);
    // A band wins over everything.
    h.home.account().presence().noteBand(bob, QStringLiteral("week"));
    QCOMPARE(h.home.account().presence().line(bob), week);
}

void TestHomeRead::presenceSignals()
{
    Home h;
    // Signals of users shown only by a band, of mine and without a sender are ignored.
    h.home.account().presence().noteBand(QStringLiteral("ann"), QStringLiteral("month"));
    h.home.notePresence(msg("p1", "ann", "here", 0, "presence"));
    h.home.notePresence(msg("p2", "me", "here", 0, "presence"));
    h.home.notePresence(msg("p3", "", "here", 0, "presence"));
    for (const char *who : {"ann", "me", ""})
        QVERIFY(!h.home.account().presence().here(QLatin1String(who)));
    h.home.notePresence(msg("p4", "bob", "here", 0, "presence"));
    QVERIFY(h.home.account().presence().here(QStringLiteral("bob")));
    m_clock.advance(5000);
    h.home.notePresence(msg("p5", "bob", "left", 0, "presence"));
    QVERIFY(!h.home.account().presence().here(QStringLiteral("bob")));
    QCOMPARE(h.home.account().presence().lastSeen(QStringLiteral("bob")), m_clock.nowMs());
}

void TestHomeRead::summonAll_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("moderated");
    QTest::addColumn<bool>("fullList");
    QTest::addColumn<bool>("may");
    QTest::newRow("owner by the group list") << "olga" << false << false << true;
    QTest::newRow("admin in the roster") << "adam" << false << false << true;
    QTest::newRow("member of level 20") << "max" << false << false << false;
    QTest::newRow("someone not listed") << "zed" << false << false << true;
    QTest::newRow("me, not listed") << "me" << false << false << false;
    QTest::newRow("me, moderating") << "me" << true << false << true;
    QTest::newRow("the full list wins over the roster") << "max" << false << true << true;
    QTest::newRow("no user") << "" << false << false << false;
}

void TestHomeRead::summonAll()
{
    QFETCH(QString, user);
    QFETCH(bool, moderated);
    QFETCH(bool, fullList);
    QFETCH(bool, may);
    Home h;
    GroupRoom g;
    g.groupID = QStringLiteral("g1");
    g.ownerUserID = QStringLiteral("olga");
    h.home.account().people().setGroups(QList<Ref<GroupRoom>>{std::make_shared<const GroupRoom>(g)});
    // Standing once gained stays, though the roster loaded since does not list me.
    if (moderated)
        h.home.account().people().setRoster(QStringLiteral("g1"), {member("me", 60)});
    h.home.account().people().setRoster(QStringLiteral("g1"), {member("adam", 60), member("max", 20), member("sue", 59)});
    QCOMPARE(h.home.account().people().moderates(QStringLiteral("g1")), moderated);
    if (fullList)
        h.home.account().mentions().setPool(QStringLiteral("g1"), {member("max", 60)});
    QCOMPARE(h.home.account().mentions().maySummonAll(QStringLiteral("g1"), user), may);
    QVERIFY(!h.home.account().mentions().maySummonAll(QString(), QStringLiteral("olga")));
    if (!fullList) // level 59 is not enough
        QVERIFY(!h.home.account().mentions().maySummonAll(QStringLiteral("g1"), QStringLiteral("sue")));
}

void TestHomeRead::mentionsOfMe_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mentions");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("me");
    QTest::newRow("my ID listed") << "max" << "@Mia hi" << "me" << "" << true;
    QTest::newRow("@ my nickname, nothing listed") << "max" << "hi @Mia!" << "" << "" << true;
    QTest::newRow("@ my nickname, a list without me") << "max" << "hi @Mia" << "adam" << "" << false;
    QTest::newRow("my nickname without @") << "max" << "hi Mia" << "" << "" << false;
    QTest::newRow("everyone from an admin") << "adam" << "@所有人" << "AtAllTag" << "" << true;
    QTest::newRow("everyone from a member") << "max" << "@所有人" << "AtAllTag" << "" << false;
    QTest::newRow("everyone from someone not listed") << "zed" << "@所有人" << "AtAllTag" << "" << true;
    QTest::newRow("everyone from me") << "me" << "@所有人" << "AtAllTag" << "" << false;
    QTest::newRow("a service message never") << "adam" << "@Mia" << "me" << "notice" << false;
}

void TestHomeRead::mentionsOfMe()
{
    QFETCH(QString, from);
    QFETCH(QString, text);
    QFETCH(QString, mentions);
    QFETCH(QString, kind);
    QFETCH(bool, me);
    Home h;
    h.home.account().me().edit([&](MySettings &me) { me.nickname = QStringLiteral(" Mia "); });
    h.home.account().people().setRoster(QStringLiteral("g1"), {member("adam", 60), member("max", 20), member("me", 20)});
    TextMessage::Extra x;
    x.serviceKind = kind;
    for (const QString &id : mentions.split(QLatin1Char(','), Qt::SkipEmptyParts))
        x.mentions.insert(id, id);
    const TextMessage m(QStringLiteral("m1"), from, QString(), text, kStart, QStringLiteral("g1"), x);
    QCOMPARE(h.home.rules().mentionsMe(m), me);
}

void TestHomeRead::mentionsShownUnderKnownNames()
{
    // The rewrite itself.
    const MentionDisplay d = mentionDisplay(QStringLiteral("hi @Bob!"), {{QStringLiteral("u1"), QStringLiteral("Bob")}},
                                            [](const QString &) { return QStringLiteral("Robert"); });
    QCOMPARE(d.text, QStringLiteral("hi @Robert!"));
    QCOMPARE(d.marks, (QList<TextRange>{{3, 10}})); // "@Robert", half-open
    QCOMPARE(d.ids, QStringList{"u1"});
    QCOMPARE(mentionDisplay(QStringLiteral("hi @Bob!"), {{QStringLiteral("u1"), QStringLiteral("Bob")}},
                            [](const QString &) { return QString(); }).text,
             QStringLiteral("hi @Bob!"));
    QCOMPARE(mentionDisplay(QStringLiteral("@Annabel @Ann"),
                            {{QStringLiteral("a"), QStringLiteral("Ann")}, {QStringLiteral("b"), QStringLiteral("Anna")}},
                            [](const QString &id) { return id.toUpper(); }).text,
             QStringLiteral("@Bbel @A"));

    // In the controller: the remark I gave, "所有人" translated, and direct chats untouched.
    for (const MvLang lang : {MvLang::zh, MvLang::en}) {
        mvApplyLang(lang);
        Home h;
        h.befriend(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Robert"));
        const ThreadPtr group = h.add(QStringLiteral("g1"), true);
        const ThreadPtr direct = h.add(QStringLiteral("bob"), false);
        TextMessage::Extra x;
        x.mentions.insert(QStringLiteral("bob"), QStringLiteral("Bob"));
        x.mentions.insert(QStringLiteral("AtAllTag"), QStringLiteral("所有人"));
        const TextMessage m(QStringLiteral("m1"), QStringLiteral("max"), QString(), QStringLiteral("@Bob and @所有人"),
                            kStart, QStringLiteral("g1"), x);
        const QString everyone = lang == MvLang::en ? QStringLiteral("Everyone") : QStringLiteral("所有人");
        QCOMPARE(h.home.rules().mentionView(*group, m)->text, QStringLiteral("@Robert and @") + everyone);
        QCOMPARE(h.home.alerts().alertBody(*group, m), QStringLiteral("@Robert and @") + everyone);
        QCOMPARE(h.home.rules().mentionView(*direct, m)->text, m.text());
    }
}

void TestHomeRead::unreadMentionsAndSeeing()
{
    Home h;
    const ThreadPtr t = h.add(QStringLiteral("g1"), true);
    t->messages = {msg("a", "max", "@Mia", 1, {}, "g1"), msg("b", "max", "@Mia", 2, {}, "g1"),
                   msg("c", "max", "@Mia", 3, {}, "g1")};
    t->mentions = {QStringLiteral("a"), QStringLiteral("gone"), QStringLiteral("b"), QStringLiteral("b"),
                   QStringLiteral("c")};
    QCOMPARE(h.home.rules().unreadMentions(*t), QStringList({"c", "b", "b", "a"}));
    h.home.seeMention(t, QStringLiteral("b"));
    QCOMPARE(t->mentions, QStringList({"a", "gone", "b", "c"}));
    h.home.seeMention(t, QStringLiteral("x")); // not there: nothing
    QCOMPARE(t->mentions.size(), 4);
}

void TestHomeRead::rosterStanding()
{
    Home h;
    h.home.account().people().setRoster(QStringLiteral("g59"), {member("me", 59)});
    h.home.account().people().setRoster(QStringLiteral("g60"), {member("me", 60)});
    GroupRoom own;
    own.groupID = QStringLiteral("mine");
    own.ownerUserID = QStringLiteral("me");
    h.home.account().people().setGroups(QList<Ref<GroupRoom>>{std::make_shared<const GroupRoom>(own)});
    h.home.account().people().setRoster(QStringLiteral("mine"), {});
    for (const char *g : {"g59", "g60", "mine"})
        h.home.account().people().noteRoster(QString::fromLatin1(g));
    QVERIFY(!h.home.account().people().moderates(QStringLiteral("g59")));
    QVERIFY(h.home.account().people().moderates(QStringLiteral("g60")));
    QVERIFY(h.home.account().people().moderates(QStringLiteral("mine")));
    QCOMPARE(h.home.account().people().rostersLoaded(), 3);
}

void TestHomeRead::threadPlacement()
{
    Home h;
    const ThreadPtr underscored = h.add(QStringLiteral("a_b"), false);
    const ThreadPtr plain = h.add(QStringLiteral("zed"), false);
    const ThreadPtr group = h.add(QStringLiteral("g_1"), true);
    const ThreadPtr saved = h.add(QStringLiteral("me"), false);
    QCOMPARE(h.home.account().threads().threadForConversation(QStringLiteral("si_a_b_me")), underscored);
    QCOMPARE(h.home.account().threads().threadForConversation(QStringLiteral("si_me_zed")), plain);
    QCOMPARE(h.home.account().threads().threadForConversation(QStringLiteral("sg_g_1")), group);
    QCOMPARE(h.home.account().threads().threadForConversation(QStringLiteral("si_me_me")), saved);
    QCOMPARE(h.home.account().threads().threadForConversation(QStringLiteral("si_me")), ThreadPtr());
    QCOMPARE(h.home.account().threads().threadForConversation(QStringLiteral("xx_me_zed")), ThreadPtr());
    QCOMPARE(h.home.account().threads().threadForConversation(QStringLiteral("si_me_nobody")), ThreadPtr());

    GroupRoom g;
    g.groupID = QStringLiteral("g9");
    g.name = QStringLiteral("Nine");
    h.home.account().people().setGroups(QList<Ref<GroupRoom>>{std::make_shared<const GroupRoom>(g)});
    const ThreadPtr known = h.home.account().threads().threadForIncoming(msg("m1", "max", "x", 0, {}, "g9"));
    QVERIFY(known->isGroup);
    QCOMPARE(known->title, QStringLiteral("Nine"));
    QCOMPARE(h.home.account().threads().threadForIncoming(msg("m2", "max", "x", 0, {}, "g7"))->title, QStringLiteral("g7"));
    h.befriend(QStringLiteral("bob"), QStringLiteral("Bob"));
    const TextMessage mine(QStringLiteral("m3"), QStringLiteral("me"), QStringLiteral("bob"), QStringLiteral("x"), kStart, {});
    const ThreadPtr direct = h.home.account().threads().threadForIncoming(mine);
    QCOMPARE(direct->id, QStringLiteral("bob"));
    QCOMPARE(direct->title, QStringLiteral("Bob"));
    QVERIFY(!h.home.threads().contains(direct->key()));
}

ZINDLE_TEST(TestHomeRead)
#include "tst_home_read.moc"
