// Announcing incoming messages: the whole decision from a staged message to what the
// program is asked to do (desktop notification, sound, in-app banner, nothing), against
// a scripted program that records every call; the alert texts and faces; the badge.
// Then the live road against the local service: a message that arrives while the
// window is hidden becomes a desktop notification, and activating it opens the chat.

#include "test_main.h"
#include "home_fixture.h"

#include "bridge/bridge.h"
#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "core/clock.h"
#include "core/lang.h"
#include "core/saved_accounts.h"
#include "embed/local_messenger.h"
#include "home/home_page_state.h"
#include "home/home_shadow_inbox.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"

#include "runner/channels.h"
#include "runner/platform/registry_store.h"
#include "runner/platform/tray_icon.h"
#include "runner/shell.h"

#include "runner/desktop_bus.h"
#include "runner/desktop_side.h"
#include "runner/runner_fixture.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

using namespace mv;

namespace {

const QString kMedia = QStringLiteral("zindle/media");

TextMessage msg(const QString &id, const QString &from, const QString &to, const QString &text,
                const QString &group = {}, TextMessage::Extra extra = {})
{
    return TextMessage(id, from, to, text, 1'760'000'000'000, group, std::move(extra));
}

Ref<GroupMember> member(const QString &id, int64_t level)
{
    GroupMember m;
    m.userID = id;
    m.roleLevel = level;
    return std::make_shared<const GroupMember>(m);
}

// A signed-in controller as "me" ("Mia") with the friend Bob, the group "Team" (owner
// olga, admin adam, member max) and their two threads.
struct AlertHome {
    HomePageState home;
    ThreadPtr bob;
    ThreadPtr team;

    // shadow: the background watch the screen reads the other accounts' counts from.
    explicit AlertHome(ShadowInbox *shadow = nullptr)
    {
        HomePageInputs in;
        in.session.userID = QStringLiteral("me");
        in.shadow = shadow;
        home.mount(in);
        home.account().me().edit([&](MySettings &me) { me.nickname = QStringLiteral(" Mia "); });
        home.account().me().edit([&](MySettings &me) { me.face = QStringLiteral("http://f/me.png"); });
        Person bobP = Person::defaults(QStringLiteral("bob"));
        bobP.nickname = QStringLiteral("Bob");
        bobP.faceURL = QStringLiteral("http://f/bob.png");
        home.account().people().setFriends(QList<Ref<Person>>{std::make_shared<const Person>(bobP)});
        GroupRoom g;
        g.groupID = QStringLiteral("g1");
        g.name = QStringLiteral("Team");
        g.ownerUserID = QStringLiteral("olga");
        home.account().people().setGroups(QList<Ref<GroupRoom>>{std::make_shared<const GroupRoom>(g)});
        home.account().people().setRoster(QStringLiteral("g1"), {member(QStringLiteral("olga"), 100), member(QStringLiteral("adam"), 60),
                                                     member(QStringLiteral("max"), 20), member(QStringLiteral("me"), 20)});
        home.account().people().setName(QStringLiteral("max"), QStringLiteral("Max"), false);
        home.account().people().setName(QStringLiteral("adam"), QStringLiteral("Adam"), false);
        bob = std::make_shared<Thread>(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        bob->messages = {msg(QStringLiteral("bob-mine"), QStringLiteral("me"), QStringLiteral("bob"), QStringLiteral("hi"))};
        team = std::make_shared<Thread>(QStringLiteral("g1"), true, QStringLiteral("Team"));
        team->messages = {msg(QStringLiteral("g-mine"), QStringLiteral("me"), QString(), QStringLiteral("mine"), QStringLiteral("g1")),
                          msg(QStringLiteral("g-max"), QStringLiteral("max"), QString(), QStringLiteral("his"), QStringLiteral("g1"))};
        home.threads().insert(bob->key(), bob);
        home.threads().insert(team->key(), team);
    }
};

MentionMap mentionsOf(const QString &list)
{
    MentionMap out;
    for (const QString &pair : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split(QLatin1Char('='));
        out.insert(kv.value(0), kv.value(1));
    }
    return out;
}

} // namespace

class TestHomeAlerts : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        Clock::install(&m_clock);
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        m_native = std::make_unique<FakeNative>(m_pair->host());
        NativeBridge::bind(m_pair->app());
    }
    void cleanup()
    {
        NativeBridge::unbind();
        m_native.reset();
        m_pair.reset();
        Clock::install(nullptr);
        mvApplyLang(MvLang::zh);
    }

    void decision_data();
    void decision();
    void groupSenderTakesTheLanguagesColon_data();
    void groupSenderTakesTheLanguagesColon();
    void bannerClearsOnlyItsOwn();
    void clipKeepsCharactersWhole_data();
    void clipKeepsCharactersWhole();
    void faces();
    void badgeCountsVisibleUnmutedAndOtherAccounts();

private:
    // What the program was asked since the last look, in order, once the marker sent
    // after them has arrived (so that "nothing" is really nothing).
    QStringList asked();

    VirtualClock m_clock{1'760'000'000'000};
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    std::unique_ptr<FakeNative> m_native;
};

QStringList TestHomeAlerts::asked()
{
    bridgeClearAlerts(QStringLiteral("marker"));
    const auto markerSeen = [this] {
        for (const auto &c : m_native->calls())
            if (c.method == QLatin1String("clearAlerts") && c.arguments.debugString().contains(QLatin1String("marker")))
                return true;
        return false;
    };
    [&] { QTRY_VERIFY(markerSeen()); }();
    QStringList out;
    for (const auto &c : m_native->calls())
        if (c.channel == kMedia && c.method != QLatin1String("clearAlerts"))
            out << c.method + c.arguments.debugString();
    m_native->clearCalls();
    return out;
}

void TestHomeAlerts::decision_data()
{
    QTest::addColumn<QString>("thread"); // "bob" or "team"
    QTest::addColumn<bool>("muted");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mentions"); // "id=name,..."
    QTest::addColumn<QString>("quoteID");
    QTest::addColumn<QString>("quoteName");
    QTest::addColumn<QString>("kind");     // service kind, "friend" for a became-friends notice
    QTest::addColumn<QString>("where");    // "back", "front", "front-open", "back-open"
    QTest::addColumn<QString>("switches"); // "both", "alerts", "banners", "none"
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("expect");   // program calls, then "banner:" title|body when one shows

    const QString bobNote = QStringLiteral("notify{title:\"Bob\",body:\"%1\",sound:\"msg_ceres\",icon:\"http://f/bob.png\","
                                           "faceName:\"Bob\",thread:\"u:bob\",replyAs:\"me\"}");
    const QString teamNote = QStringLiteral("notify{title:\"Team\",body:\"%1\",sound:\"msg_ceres\",faceName:\"%2\","
                                            "thread:\"g:g1\",replyAs:\"me\"}");
    const QString none;
    // Direct chats.
    QTest::newRow("direct, background") << "bob" << false << "bob" << "hello" << none << none << none << none << "back"
                                        << "both" << false << bobNote.arg(QStringLiteral("hello"));
    QTest::newRow("muted direct, even a reply to me") << "bob" << true << "bob" << "re" << none << "bob-mine" << none
                                                      << none << "back" << "both" << false << none;
    QTest::newRow("my own message") << "bob" << false << "me" << "hello" << none << none << none << none << "back"
                                    << "both" << false << none;
    QTest::newRow("blocked thread") << "bob" << false << "bob" << "hello" << none << none << none << none << "back"
                                    << "both" << true << none;
    QTest::newRow("alerts and banners off") << "bob" << false << "bob" << "hello" << none << none << none << none
                                            << "back" << "none" << false << none;
    QTest::newRow("call signal") << "bob" << false << "bob"
                                 << R"({"action":"hangup","callID":"c1","from":"bob","to":"me"})" << none << none << none
                                 << "call" << "back" << "both" << false << none;
    QTest::newRow("became-friends notice") << "bob" << false << "bob" << "hi" << none << none << none << "friend"
                                           << "back" << "both" << false << none;
    QTest::newRow("on screen, window in front: read, nothing shown")
        << "bob" << false << "bob" << "hello" << none << none << none << none << "front-open" << "both" << false << none;
    QTest::newRow("on screen, window behind: announced") << "bob" << false << "bob" << "hello" << none << none << none
                                                         << none << "back-open" << "both" << false
                                                         << bobNote.arg(QStringLiteral("hello"));
    QTest::newRow("front: banner and the chosen sound") << "bob" << false << "bob" << "hello" << none << none << none
                                                        << none << "front" << "both" << false
                                                        << "ping{sound:\"msg_ceres\"} banner:Bob|hello";
    QTest::newRow("front, sound off: banner only") << "bob" << false << "bob" << "hello" << none << none << none << none
                                                   << "front" << "banners" << false << "banner:Bob|hello";
    QTest::newRow("background, banners off: the default sound")
        << "bob" << false << "bob" << "hello" << none << none << none << none << "back" << "alerts" << false
        << "ping{sound:\"default\"}";
    QTest::newRow("background, sound off: silent notification")
        << "bob" << false << "bob" << "hello" << none << none << none << none << "back" << "banners" << false
        << QStringLiteral("notify{title:\"Bob\",body:\"hello\",sound:\"none\",icon:\"http://f/bob.png\","
                          "faceName:\"Bob\",thread:\"u:bob\",replyAs:\"me\"}");

    // Groups: unmuted, and muted with the reply and mention rules.
    QTest::newRow("group: sender, then the text") << "team" << false << "max" << "line one\nline two" << none << none
                                                  << none << none << "back" << "both" << false
                                                  << teamNote.arg(QStringLiteral("Max：line one line two"), QStringLiteral("Max"));
    QTest::newRow("muted group, plain") << "team" << true << "max" << "hello" << none << none << none << none << "back"
                                        << "both" << false << none;
    QTest::newRow("muted group, reply to my message") << "team" << true << "max" << "re" << none << "g-mine" << "Max"
                                                      << none << "back" << "both" << false
                                                      << teamNote.arg(QStringLiteral("Max：re"), QStringLiteral("Max"));
    QTest::newRow("muted group, reply to his message quoting my name") << "team" << true << "adam" << "re" << none
                                                                       << "g-max" << "Mia" << none << "back" << "both"
                                                                       << false << none;
    QTest::newRow("muted group, quote not held, my name") << "team" << true << "adam" << "re" << none << "gone-1"
                                                          << "Mia" << none << "back" << "both" << false
                                                          << teamNote.arg(QStringLiteral("Adam：re"), QStringLiteral("Adam"));
    QTest::newRow("muted group, mentions me") << "team" << true << "max" << "@Mia look" << "me=Mia" << none << none
                                              << none << "back" << "both" << false
                                              << teamNote.arg(QStringLiteral("Max：@Mia look"), QStringLiteral("Max"));
    QTest::newRow("muted group, @ my name without a list") << "team" << true << "max" << "hey @Mia" << none << none
                                                           << none << none << "back" << "both" << false
                                                           << teamNote.arg(QStringLiteral("Max：hey @Mia"), QStringLiteral("Max"));
    QTest::newRow("muted group, a list without me") << "team" << true << "max" << "hey @Mia" << "adam=Adam" << none
                                                    << none << none << "back" << "both" << false << none;
    QTest::newRow("muted group, everyone by the admin") << "team" << true << "adam" << "@所有人 meet" << "AtAllTag=所有人"
                                                        << none << none << none << "back" << "both" << false
                                                        << teamNote.arg(QStringLiteral("Adam：@所有人 meet"), QStringLiteral("Adam"));
    QTest::newRow("muted group, everyone by the owner") << "team" << true << "olga" << "@所有人 meet" << "AtAllTag=所有人"
                                                        << none << none << none << "back" << "both" << false
                                                        << teamNote.arg(QStringLiteral("olga：@所有人 meet"), QStringLiteral("olga"));
    QTest::newRow("muted group, everyone by a member") << "team" << true << "max" << "@所有人 meet" << "AtAllTag=所有人"
                                                       << none << none << none << "back" << "both" << false << none;
    QTest::newRow("muted group, everyone by someone not listed") << "team" << true << "zed" << "@所有人 meet"
                                                                 << "AtAllTag=所有人" << none << none << none << "back"
                                                                 << "both" << false
                                                                 << teamNote.arg(QStringLiteral("zed：@所有人 meet"), QStringLiteral("zed"));
    QTest::newRow("muted group, a notice never mentions") << "team" << true << "adam" << "@Mia" << "me=Mia" << none
                                                          << none << "notice" << "back" << "both" << false << none;
}

void TestHomeAlerts::decision()
{
    QFETCH(QString, thread);
    QFETCH(bool, muted);
    QFETCH(QString, from);
    QFETCH(QString, text);
    QFETCH(QString, mentions);
    QFETCH(QString, quoteID);
    QFETCH(QString, quoteName);
    QFETCH(QString, kind);
    QFETCH(QString, where);
    QFETCH(QString, switches);
    QFETCH(bool, blocked);
    QFETCH(QString, expect);

    AlertHome h;
    const ThreadPtr t = thread == QLatin1String("team") ? h.team : h.bob;
    t->muted = muted;
    h.home.setResumed(where.startsWith(QLatin1String("front")));
    if (where.endsWith(QLatin1String("-open")))
        h.home.changeScreen([&](HomeScreenModel &s) { s.activeKey = t->key(); });
    h.home.account().me().edit([&](MySettings &me) { me.alertsOn = switches == QLatin1String("both") || switches == QLatin1String("alerts"); });
    h.home.account().me().edit([&](MySettings &me) { me.bannersOn = switches == QLatin1String("both") || switches == QLatin1String("banners"); });
    if (blocked)
        h.home.account().people().block(t->id);

    TextMessage::Extra extra;
    extra.mentions = mentionsOf(mentions);
    extra.quote = MessageQuote{quoteName, quoteID.isEmpty() ? QString() : QStringLiteral("quoted"), quoteID};
    extra.serviceKind = kind == QLatin1String("friend") ? QString() : kind;
    const QString id = kind == QLatin1String("friend") ? QStringLiteral("friend-bob-me-1") : QStringLiteral("new-1");
    const TextMessage m = t->isGroup ? msg(id, from, QString(), text, t->id, extra)
                                     : msg(id, from, from == QLatin1String("me") ? t->id : QStringLiteral("me"), text, {}, extra);
    t->messages.append(m);
    h.home.alerts().alertFor(m);

    QStringList got = asked();
    if (h.home.alerts().banner())
        got << QStringLiteral("banner:") + h.home.alerts().banner()->title + QLatin1Char('|') + h.home.alerts().banner()->body;
    QCOMPARE(got.join(QLatin1Char(' ')), expect);
}

void TestHomeAlerts::groupSenderTakesTheLanguagesColon_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("body");
    QTest::newRow("Chinese: full-width, no space") << int(MvLang::zh) << QStringLiteral("Max：hello");
    QTest::newRow("English: colon and a space") << int(MvLang::en) << QStringLiteral("Max: hello");
}

void TestHomeAlerts::groupSenderTakesTheLanguagesColon()
{
    QFETCH(int, lang);
    QFETCH(QString, body);
    mvApplyLang(MvLang(lang));
    AlertHome h;
    h.home.setResumed(false);
    h.home.account().me().edit([&](MySettings &me) { me.alertsOn = true; });
    h.home.account().me().edit([&](MySettings &me) { me.bannersOn = true; });
    const TextMessage m = msg(QStringLiteral("new-1"), QStringLiteral("max"), QString(), QStringLiteral("hello"), h.team->id);
    h.team->messages.append(m);
    h.home.alerts().alertFor(m);
    const QString got = asked().join(QLatin1Char(' '));
    QVERIFY2(got.contains(QStringLiteral("body:\"") + body + QLatin1Char('"')), qPrintable(got));
}

void TestHomeAlerts::bannerClearsOnlyItsOwn()
{
    AlertHome h;
    h.home.alerts().fireAlert(QStringLiteral("one"), QStringLiteral("u:bob"), QStringLiteral("Bob"));
    m_clock.advance(3000);
    h.home.alerts().fireAlert(QStringLiteral("two"), QStringLiteral("g:g1"), QStringLiteral("Team"));
    QCOMPARE(h.home.alerts().banner()->body, QStringLiteral("two"));
    m_clock.advance(2500); // the first banner's clear falls due: the newer one stays
    QVERIFY(h.home.alerts().banner());
    QCOMPARE(h.home.alerts().banner()->title, QStringLiteral("Team"));
    m_clock.advance(2500);
    QVERIFY(!h.home.alerts().banner());
    // Only the two sounds: the badge may be brought up to date on the way.
    const QStringList pings = asked().filter(QStringLiteral("ping"));
    QCOMPARE(pings, QStringList({"ping{sound:\"msg_ceres\"}", "ping{sound:\"msg_ceres\"}"}));
}

void TestHomeAlerts::clipKeepsCharactersWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipped");
    const QString a42(42, QLatin1Char('a'));
    QTest::newRow("42 stay whole") << a42 << a42;
    QTest::newRow("50 cut to 42") << QString(50, QLatin1Char('b')) << QString(42, QLatin1Char('b')) + QStringLiteral("…");
    QTest::newRow("line breaks become blanks, trimmed") << QStringLiteral("  a\nb\r\nc  ") << QStringLiteral("a b c");
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one emoji, two UTF-16 units
    QTest::newRow("emoji counted as one") << QString(41, QLatin1Char('x')) + smile << QString(41, QLatin1Char('x')) + smile;
    QTest::newRow("emoji at the cut stays whole")
        << QString(41, QLatin1Char('x')) + smile + smile << QString(41, QLatin1Char('x')) + smile + QStringLiteral("…");
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    QTest::newRow("joined emoji never split") << QString(40, QLatin1Char('y')) + family + family + QStringLiteral("zz")
                                              << QString(40, QLatin1Char('y')) + family + family + QStringLiteral("…");
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3");
    QTest::newRow("flag never split") << QString(41, QLatin1Char('f')) + flag + QStringLiteral("q")
                                      << QString(41, QLatin1Char('f')) + flag + QStringLiteral("…");
    const QString accented = QStringLiteral("e\u0301");
    QTest::newRow("letter keeps its mark") << QString(41, QLatin1Char('e')) + accented + QStringLiteral("tail")
                                           << QString(41, QLatin1Char('e')) + accented + QStringLiteral("…");
    QTest::newRow("Chinese") << QString(45, QChar(u'字')) << QString(42, QChar(u'字')) + QStringLiteral("…");
}

void TestHomeAlerts::clipKeepsCharactersWhole()
{
    QFETCH(QString, text);
    QFETCH(QString, clipped);
    HomePageState home;
    QCOMPARE(home.alerts().clipAlert(text), clipped);
}

void TestHomeAlerts::faces()
{
    AlertHome h;
    h.team->face = QStringLiteral("http://f/team.png");
    auto carl = std::make_shared<Thread>(QStringLiteral("carl"), false, QStringLiteral("Carl"));
    carl->face = QStringLiteral("http://f/carl.png");
    h.home.threads().insert(carl->key(), carl);
    QCOMPARE(h.home.alerts().alertFace(*h.team, QStringLiteral("me")), QStringLiteral("http://f/me.png"));
    QCOMPARE(h.home.alerts().alertFace(*h.team, QStringLiteral("bob")), QStringLiteral("http://f/bob.png"));
    QCOMPARE(h.home.alerts().alertFace(*h.team, QStringLiteral("carl")), QStringLiteral("http://f/carl.png"));
    QCOMPARE(h.home.alerts().alertFace(*h.team, QStringLiteral("max")), QStringLiteral("http://f/team.png"));
    QCOMPARE(h.home.alerts().alertFace(*carl, QString()), QStringLiteral("http://f/carl.png"));
    QCOMPARE(h.home.rules().faceOf(QStringLiteral("nobody")), QString());
}

void TestHomeAlerts::badgeCountsVisibleUnmutedAndOtherAccounts()
{
    // The other accounts count as their background sessions do now, not as the saved
    // records said when the list was last read; this account counts by its threads.
    ShadowInbox inbox;
    AlertHome h(&inbox);
    inbox.unread().set({{QStringLiteral("o1@x.test"), 3}, {QStringLiteral("o2@x.test"), 4}});
    SavedAccount stale, mine;
    stale.userID = QStringLiteral("o1");
    stale.unread = 30;
    mine.userID = QStringLiteral("me");
    mine.unread = 99;
    h.home.savedAccounts() = {std::make_shared<const SavedAccount>(stale), std::make_shared<const SavedAccount>(mine)};
    h.bob->unread = 5;
    auto hidden = std::make_shared<Thread>(QStringLiteral("hid"), false, QString());
    hidden->unread = 7;
    hidden->hidden = true;
    h.home.threads().insert(hidden->key(), hidden);
    h.home.syncBadge();
    h.home.syncBadge(); // unchanged: not sent again
    h.bob->muted = true;
    h.home.account().reads().badgeSoon();
    h.home.account().reads().badgeSoon(); // one update per frame
    m_clock.advance(0);
    QCOMPARE(asked(), QStringList({"setBadge{count:i64:12}", "setBadge{count:i64:7}"}));
}

ZINDLE_TEST(TestHomeAlerts)

// A signed-in session against the local service whose window goes behind and comes
// back: the controller follows the application's state.
class TestHomeAlertTaps : public QObject {
    Q_OBJECT
    std::unique_ptr<hometest::HomeWorld> world;

private slots:
    void init() { world = std::make_unique<hometest::HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void hiddenWindowAlertOpensTheChat();
    void desktopNotificationRoundTrip();

private:
    // The desktop moves the application behind (its window hidden, or another program in
    // front) or back, as the platform reports it. Reported here in so many words: the
    // offscreen platform of the tests never takes the focus away by itself.
    static void moveApplication(Qt::ApplicationState state) { emit qGuiApp->applicationStateChanged(state); }
    static QString field(const embed::Value &map, const char *key)
    {
        const embed::Value *v = map.find(QString::fromLatin1(key));
        return v ? v->toString() : QString();
    }
};

void TestHomeAlertTaps::hiddenWindowAlertOpensTheChat()
{
    const hometest::Account ann = world->account(QStringLiteral("ann"));
    const hometest::Account bob = world->account(QStringLiteral("bob"));
    const hometest::Account cat = world->account(QStringLiteral("cat"));
    world->befriend(ann, bob);
    world->befriend(ann, cat);
    HomePageState &home = world->signIn(ann);

    // The user hides the window in the tray.
    QVERIFY(home.resumed());
    moveApplication(Qt::ApplicationHidden);
    QVERIFY(!home.resumed());

    // Cat's chat is the one on screen when the window went away.
    world->send(cat, ann, QStringLiteral("earlier"));
    QVERIFY(world->waitUntil([&] { return world->direct(cat) != nullptr; }));
    home.openThread(world->direct(cat));
    world->native->clearCalls();

    world->send(bob, ann, QStringLiteral("lunch <at> noon & then?"));
    const QString key = threadKeyOf(bob.userID, false);
    // Cat's earlier message may still be announced after the calls were cleared: Bob's
    // alert is picked by its thread key, and it comes exactly once.
    const auto bobsAlerts = [&] {
        QList<embed::Value> out;
        for (const auto &call : world->native->callsOf(kMedia, QStringLiteral("notify"))) {
            if (field(call.arguments, "thread") == key)
                out << call.arguments;
        }
        return out;
    };
    QVERIFY(world->waitUntil([&] { return !bobsAlerts().isEmpty(); }));
    QCOMPARE(bobsAlerts().size(), 1);
    const embed::Value note = bobsAlerts().first();
    QCOMPARE(field(note, "title"), QStringLiteral("bob"));
    QCOMPARE(field(note, "body"), QStringLiteral("lunch <at> noon & then?"));
    QCOMPARE(field(note, "thread"), key);
    QCOMPARE(field(note, "faceName"), QStringLiteral("bob"));
    QVERIFY(!home.alerts().banner()); // nothing is announced inside a hidden window
    const ThreadPtr chat = world->direct(bob);
    QVERIFY(chat);
    QVERIFY(world->waitUntil([&] { return chat->unread == 1 && chat->messages.last().seq() > 0; }));
    const int64_t top = chat->messages.last().seq();
    QVERIFY(world->readCursor(ann, home.account().threads().conversationOf(*chat)) < top);

    // The user activates the notification: the program hands its key back.
    world->native->clearCalls();
    world->native->invokeOnApp(kMedia, QStringLiteral("openThread"), key);
    QVERIFY(world->waitUntil([&] { return home.screen().activeKey.value_or(QString()) == key; }));
    QVERIFY(home.screen().chatOpen);
    QCOMPARE(home.screen().tab, 0);
    QCOMPARE(chat->unread, int64_t(0));
    QCOMPARE(chat->readSeq, top);
    QVERIFY(world->waitUntil([&] { return world->readCursor(ann, home.account().threads().conversationOf(*chat)) == top; }));
    const auto clears = world->native->callsOf(kMedia, QStringLiteral("clearAlerts"));
    QVERIFY(!clears.isEmpty());
    QCOMPARE(field(clears.first().arguments, "thread"), key);

    // The window comes back in front with the chat on screen; a new message there is
    // read at once and announced nowhere.
    moveApplication(Qt::ApplicationActive);
    QVERIFY(home.resumed());
    world->native->clearCalls();
    world->send(bob, ann, QStringLiteral("see you"));
    QVERIFY(world->waitUntil([&] { return world->readCursor(ann, home.account().threads().conversationOf(*chat)) > top; }));
    QCOMPARE(chat->unread, int64_t(0));
    QCOMPARE(world->native->count(kMedia, QStringLiteral("notify")), 0);
    QVERIFY(!home.alerts().banner());
}

// The same road with the program's own desktop side in place of the scripted one: its
// channels, its tray shell and its notification backend on a private session bus with
// a stand-in notification server, as on a Linux desktop.
void TestHomeAlertTaps::desktopNotificationRoundTrip()
{
    namespace platform = mv::platform;
    if (!desktop_test::PrivateBus::available())
        QSKIP("dbus-daemon is missing (scripts/install-deps.sh installs it)");
    desktop_test::PrivateBus bus;
    QVERIFY2(bus.isUp(), "the private bus did not start");
    desktop_test::FakeNotificationServer server(bus.address(), {QStringLiteral("body"), QStringLiteral("actions")});
    QVERIFY(server.isUp());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStandardPaths::setTestModeEnabled(true);
    platform::RegistryStore::setFileForTests(dir.filePath(QStringLiteral("values.conf")));
    desktop_test::DesktopSide side(bus.address(), dir.filePath(QStringLiteral("faces")),
                                   dir.filePath(QStringLiteral("no-sounds")));
    platform::TrayIcon::setAvailableForTests(1);
    runner_test::Drainer drainer;
    mv::SetUiWindow(&drainer);
    mv::ResetChannelsForTests();
    QWidget window;
    window.resize(480, 320);
    mv::InitShell(&window, {});
    world->native.reset(); // the program itself answers from here on
    mv::RegisterChannels(world->pair.host(), &window);
    const auto restore = qScopeGuard([&] {
        world->signOut();
        mv::UnregisterChannels();
        mv::ResetChannelsForTests();
        mv::ResetShellForTests();
        platform::TrayIcon::setAvailableForTests(-1);
        platform::RegistryStore::setFileForTests({});
        mv::SetUiWindow(nullptr);
        QStandardPaths::setTestModeEnabled(false);
    });

    const hometest::Account ann = world->account(QStringLiteral("ann"));
    const hometest::Account bob = world->account(QStringLiteral("bob"));
    world->befriend(ann, bob);
    HomePageState &home = world->signIn(ann);
    mv::ShowMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.hide(); // closed to the tray
    moveApplication(Qt::ApplicationHidden);
    QVERIFY(!home.resumed());

    world->send(bob, ann, QStringLiteral("are you there?"));
    QVERIFY(world->waitUntil([&] { return server.shown.size() == 1; }));
    const desktop_test::FakeNotificationServer::Shown shown = server.shown.first();
    QCOMPARE(shown.summary, QStringLiteral("bob"));
    QCOMPARE(shown.body, QStringLiteral("are you there?"));
    QVERIFY(shown.actions.contains(QStringLiteral("default")));
    QVERIFY(!window.isVisible());
    const ThreadPtr chat = world->direct(bob);
    QVERIFY(chat);
    QVERIFY(world->waitUntil([&] { return chat->unread == 1 && chat->messages.last().seq() > 0; }));
    const int64_t top = chat->messages.last().seq();

    // The user clicks it: the window comes out of the tray with the chat open and read,
    // and the notification goes away.
    server.click(shown.id);
    const QString key = threadKeyOf(bob.userID, false);
    QVERIFY(world->waitUntil([&] { return home.screen().activeKey.value_or(QString()) == key; }));
    QVERIFY(window.isVisible());
    QVERIFY(home.screen().chatOpen);
    QCOMPARE(chat->unread, int64_t(0));
    QVERIFY(world->waitUntil([&] { return world->readCursor(ann, home.account().threads().conversationOf(*chat)) == top; }));
    QVERIFY(world->waitUntil([&] { return server.closedByProgram.contains(shown.id); }));
    QVERIFY(!server.open.contains(shown.id));
}

ZINDLE_TEST(TestHomeAlertTaps)
#include "tst_home_alerts.moc"
