// Read state of a signed-in session against the local service: opening a chat clears
// its count and moves the server's read cursor, a read on another device of mine moves
// the cursor here and takes the thread's alerts away, and typing and presence signals
// of another account arrive, show and expire on the virtual clock.

#include "test_main.h"

#include "account/app_lock.h"
#include "accounts_fixture.h"
#include "home_fixture.h"

#include "core/conversation_id.h"
#include "core/json.h"
#include "home/home_announce.h"
#include "home/home_shadow_inbox.h"
#include "services/history.h"
#include "services/push_sync.h"
#include "services/social_api.h"
#include "shell/default_seams.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

void markReadElsewhere(HomeWorld &world, const Account &who, const QString &conversationID, int64_t seq)
{
    auto api = std::make_shared<SocialApi>(who.session);
    auto done = std::make_shared<bool>(false);
    startDetached([](std::shared_ptr<SocialApi> a, QString id, int64_t s, std::shared_ptr<bool> d) -> QCoro::Task<> {
        const QList<int64_t> seqs{s};
        co_await a->markConversationRead(id, s, seqs);
        *d = true;
    }(api, conversationID, seq, done));
    QVERIFY(world.waitUntil([&] { return *done; }));
}

// Ann signed in with the window behind; Bob sent her two messages, Cat one, all counted.
struct TwoChats {
    Account ann, bob, cat;
    HomePageState *home = nullptr; // null when the messages were not counted
};
TwoChats twoUnreadChats(HomeWorld &world)
{
    TwoChats c{world.account(QStringLiteral("ann")), world.account(QStringLiteral("bob")),
               world.account(QStringLiteral("cat"))};
    world.befriend(c.ann, c.bob);
    world.befriend(c.ann, c.cat);
    HomePageState &home = world.signIn(c.ann);
    home.setResumed(false);
    world.send(c.bob, c.ann, QStringLiteral("b1"));
    world.send(c.bob, c.ann, QStringLiteral("b2"));
    world.send(c.cat, c.ann, QStringLiteral("c1"));
    if (world.waitUntil([&] {
            return world.direct(c.bob) && world.direct(c.bob)->unread == 2 && world.direct(c.cat) &&
                   world.direct(c.cat)->unread == 1;
        }))
        c.home = &home;
    return c;
}

// What the program passes on when the push service tells this device that a thread was
// read elsewhere.
void pushRead(HomeWorld &world, const QString &thread, const QString &to)
{
    embed::Value arguments = embed::Value::Map{};
    arguments.insert(QStringLiteral("thread"), thread);
    arguments.insert(QStringLiteral("to"), to);
    world.native->invokeOnApp(QStringLiteral("zindle/media"), QStringLiteral("pushRead"), std::move(arguments));
}

} // namespace

class TestHomeLiveRead : public QObject {
    Q_OBJECT
    std::unique_ptr<HomeWorld> world;

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void openingAChatReadsIt()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        HomePageState &home = world->signIn(ann);
        home.setResumed(false); // the window is behind: messages stay unread
        for (const char *text : {"one", "two", "three"})
            world->send(bob, ann, QString::fromLatin1(text));
        // Counted once the catch-up gave them their sequences.
        QVERIFY(world->waitUntil([&] { return world->direct(bob) && world->direct(bob)->unread == 3; }));
        const ThreadPtr t = world->direct(bob);
        const int64_t top = t->messages.last().seq();
        QVERIFY(top > 0);
        QVERIFY(world->waitUntil([&] { return world->native->count(QStringLiteral("zindle/media"),
                                                                   QStringLiteral("notify")) == 3; }));

        // The user opens the chat with the window in front.
        home.setResumed(true);
        home.changeScreen([&](HomeScreenModel &s) { s.activeKey = t->key(); });
        startDetached(home.markSeen(t));
        home.syncUnread(*t);
        QCOMPARE(t->unread, int64_t(0));
        QCOMPARE(t->readSeq, top);
        QVERIFY(world->waitUntil([&] { return world->readCursor(ann, home.account().threads().conversationOf(*t)) == top; }));
        QVERIFY(world->waitUntil([&] { return !home.account().reads().readWaiting(t->key()); }, 3'000));
        QCOMPARE(home.account().reads().readSent(t->key()), top);

        // A message arriving in the open chat is read at once and announced nowhere.
        world->native->clearCalls();
        world->send(bob, ann, QStringLiteral("four"));
        QVERIFY(world->waitUntil([&] { return t->messages.size() == 4 && t->messages.last().seq() > top; }));
        QVERIFY(world->waitUntil([&] { return world->readCursor(ann, home.account().threads().conversationOf(*t)) == top + 1; }));
        QCOMPARE(t->unread, int64_t(0));
        QCOMPARE(world->native->count(QStringLiteral("zindle/media"), QStringLiteral("notify")), 0);
        QVERIFY(!home.alerts().banner());
    }

    // Two messages of Bob staged before a frame: each is handled once, after that frame.
    // Read in the open chat, they give one read mark carrying the newer, even when
    // another chat opened before the frame; in a chat not on screen each is announced
    // and nothing is marked read.
    void messagesOfOneFrame_data()
    {
        QTest::addColumn<QString>("openAtArrival");
        QTest::addColumn<bool>("switchBeforeFrame");
        QTest::addColumn<int>("bobMarks");
        QTest::addColumn<int>("pings");
        QTest::newRow("Bob's chat open") << QStringLiteral("bob") << false << 1 << 0;
        QTest::newRow("Cat's chat opened before the frame") << QStringLiteral("bob") << true << 1 << 0;
        QTest::newRow("Cat's chat open") << QStringLiteral("cat") << false << 0 << 2;
    }
    void messagesOfOneFrame()
    {
        QFETCH(QString, openAtArrival);
        QFETCH(bool, switchBeforeFrame);
        QFETCH(int, bobMarks);
        QFETCH(int, pings);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        const Account cat = world->account(QStringLiteral("cat"));
        world->befriend(ann, bob);
        world->befriend(ann, cat);
        HomePageState &home = world->signIn(ann);
        home.setResumed(true);
        world->send(bob, ann, QStringLiteral("hello"));
        world->send(cat, ann, QStringLiteral("hi"));
        QVERIFY(world->waitUntil([&] { return world->direct(bob) && world->direct(cat); }));
        const ThreadPtr bobChat = world->direct(bob);
        const ThreadPtr catChat = world->direct(cat);
        const auto open = [&](const ThreadPtr &t) {
            home.changeScreen([&](HomeScreenModel &s) { s.activeKey = t->key(); });
        };
        open(catChat); // Cat's "hi" is read
        world->pass(300);
        open(openAtArrival == QLatin1String("bob") ? bobChat : catChat);
        world->pass(300);
        const int64_t unreadBefore = bobChat->unread;
        home.dismissBanner(); // the one of "hello"
        world->native->clearCalls();
        world->server.recordRequests(true);

        // Stored at the service; the pushes that follow repeat what was staged already.
        const QString conv = home.account().threads().conversationOf(*bobChat);
        const int64_t first = world->post(bob, ann.userID, {}, QStringLiteral("one"), QStringLiteral("frame-1"));
        const int64_t second = world->post(bob, ann.userID, {}, QStringLiteral("two"), QStringLiteral("frame-2"));
        QVERIFY(first > 0 && second > first);
        for (const auto &[id, seq] : {std::pair(QStringLiteral("frame-1"), first), std::pair(QStringLiteral("frame-2"), second)})
            home.onIncoming(TextMessage(id, bob.userID, ann.userID, id, nowMs(), {}, {.seq = seq}));
        if (switchBeforeFrame)
            open(catChat);
        world->pass(500);

        QList<int64_t> marked; // hasReadSeq of each read mark on Bob's chat
        int others = 0;        // read marks on any other chat
        for (const devserver::RecordedRequest &r : world->server.recordedRequests()) {
            if (!r.path.endsWith(QLatin1String("/mark_conversation_as_read")))
                continue;
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            if (body.value(QStringLiteral("conversationID")).toString() == conv)
                marked << int64_t(body.value(QStringLiteral("hasReadSeq")).toDouble());
            else
                ++others;
        }
        QCOMPARE(marked.size(), bobMarks);
        if (bobMarks)
            QCOMPARE(marked.last(), second);
        QCOMPARE(others, 0);
        QCOMPARE(world->native->count(QStringLiteral("zindle/media"), QStringLiteral("ping")), pings);
        QCOMPARE(bobChat->unread, openAtArrival == QLatin1String("bob") ? 0 : unreadBefore + 2);
        QCOMPARE(home.alerts().banner() && home.alerts().banner()->threadKey == bobChat->key(), pings > 0);
    }

    void aReadOnAnotherDeviceMovesTheCursor()
    {
        const TwoChats chats = twoUnreadChats(*world);
        QVERIFY(chats.home);
        const auto &[ann, bob, cat, shown] = chats;
        HomePageState &home = *shown;
        const ThreadPtr bobT = world->direct(bob);
        const int64_t top = bobT->messages.last().seq();
        // The banner shows Bob's chat (as if it had come in front).
        home.setState([&] { home.alerts().banner() = HomeBanner{QStringLiteral("b2"), {}, {}, bobT->key(), QStringLiteral("bob")}; });
        world->native->clearCalls();

        // Ann reads Bob's chat on her phone.
        markReadElsewhere(*world, ann, home.account().threads().conversationOf(*bobT), top);
        startDetached(home.applyCursors());
        QVERIFY(world->waitUntil([&] { return bobT->readSeq == top; }));
        QCOMPARE(bobT->unread, int64_t(0));
        QCOMPARE(world->direct(cat)->unread, int64_t(1)); // untouched
        QVERIFY(!home.alerts().banner());
        const auto clears = world->native->callsOf(QStringLiteral("zindle/media"), QStringLiteral("clearAlerts"));
        QCOMPARE(clears.size(), 1);
        QCOMPARE(clears[0].arguments.debugString(), QStringLiteral("{thread:\"u:") + bob.userID + QStringLiteral("\"}"));
        // The badge follows: only Cat's message is left.
        QVERIFY(world->waitUntil([&] {
            const auto badges = world->native->callsOf(QStringLiteral("zindle/media"), QStringLiteral("setBadge"));
            return !badges.isEmpty() && badges.last().arguments.debugString() == QStringLiteral("{count:i64:1}");
        }));
        // A lower cursor later never moves it back.
        markReadElsewhere(*world, ann, home.account().threads().conversationOf(*bobT), top - 1);
        startDetached(home.applyCursors());
        world->pass(500);
        QCOMPARE(bobT->readSeq, top);
    }

    // The server's read notice names the chat in its detail: only that chat's cursor is
    // fetched, not every conversation's.
    void aReadNoticeFetchesThatChatsCursorOnly()
    {
        const TwoChats chats = twoUnreadChats(*world);
        QVERIFY(chats.home);
        const auto &[ann, bob, cat, shown] = chats;
        HomePageState &home = *shown;
        home.account().syncTimer().stop(); // no periodic pull besides the notice
        const ThreadPtr bobT = world->direct(bob);
        const QString bobConversation = home.account().threads().conversationOf(*bobT);
        const int64_t top = bobT->messages.last().seq();

        world->server.recordRequests(true);
        markReadElsewhere(*world, ann, bobConversation, top);
        QVERIFY(world->waitUntil([&] { return bobT->unread == 0; }));
        QCOMPARE(bobT->readSeq, top);
        QCOMPARE(world->direct(cat)->unread, int64_t(1)); // untouched
        const QString path = QStringLiteral("/api/msg/get_conversations_has_read_and_max_seq");
        QList<QByteArray> asked;
        for (const auto &r : world->server.recordedRequests())
            if (r.path == path)
                asked.append(r.body);
        QCOMPARE(asked.size(), 1);
        const auto body = parseJsonObject(asked[0]);
        QVERIFY(body);
        const json::array *ids = jsonAt(*body, "conversationIDs").if_array();
        QVERIFY2(ids, asked[0].constData());
        QCOMPARE(ids->size(), size_t(1));
        QCOMPARE(qstr(ids->at(0).as_string()), bobConversation);
    }

    // My second device reads Bob's chat and reports it to the push service; the program
    // here passes the push on: the chat's count and its alerts go, the badge follows. A
    // push that concerns only another account of this device leaves this one alone.
    void aReadPushedFromMyOtherDevice_data()
    {
        QTest::addColumn<QString>("to"); // "me", "other", joined by ","
        QTest::addColumn<bool>("mine");
        QTest::newRow("for me") << "me" << true;
        QTest::newRow("no account named") << "" << true;
        QTest::newRow("me among others") << "other, me" << true;
        QTest::newRow("only another account") << "other" << false;
    }
    void aReadPushedFromMyOtherDevice()
    {
        QFETCH(QString, to);
        QFETCH(bool, mine);
        const TwoChats chats = twoUnreadChats(*world);
        QVERIFY(chats.home);
        const auto &[ann, bob, cat, shown] = chats;
        HomePageState &home = *shown;
        QVERIFY(world->waitUntil([&] {
            return world->native->count(QStringLiteral("zindle/media"), QStringLiteral("notify")) == 3;
        }));
        // Only the program's push carries the read here, as when the link misses the
        // server's read notice: neither that notice nor the 8 s pull reaches this session.
        home.account().syncTimer().stop();
        QObject::disconnect(home.gateway().get(), &ImGateway::noticed, &home, nullptr);
        const ThreadPtr bobT = world->direct(bob);
        const int64_t top = bobT->messages.last().seq();

        // The other device: the read goes to the server and to the push service.
        world->server.recordRequests(true);
        markReadElsewhere(*world, ann, home.account().threads().conversationOf(*bobT), top);
        auto reported = std::make_shared<bool>(false);
        startDetached([](Session session, QString thread, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await PushSync::read(session, thread);
            *flag = true;
        }(ann.session, bobT->key(), reported));
        QVERIFY(world->waitUntil([&] { return *reported; }));
        QString reportedThread;
        for (const auto &r : world->server.recordedRequests())
            if (r.path == QLatin1String("/svc/push/read"))
                reportedThread = QString::fromUtf8(r.body);
        QVERIFY2(reportedThread.contains(bobT->key()), qPrintable(reportedThread));
        world->native->clearCalls();

        QString toText = to;
        toText.replace(QLatin1String("other"), cat.userID).replace(QLatin1String("me"), ann.userID);
        pushRead(*world, bobT->key(), toText);
        if (mine) {
            QVERIFY(world->waitUntil([&] { return bobT->unread == 0; }));
            QCOMPARE(bobT->readSeq, top);
            const auto clears = world->native->callsOf(QStringLiteral("zindle/media"), QStringLiteral("clearAlerts"));
            QVERIFY(!clears.isEmpty());
            for (const auto &c : clears)
                QCOMPARE(c.arguments.debugString(), QStringLiteral("{thread:\"u:") + bob.userID + QStringLiteral("\"}"));
            QVERIFY(world->waitUntil([&] {
                const auto badges = world->native->callsOf(QStringLiteral("zindle/media"), QStringLiteral("setBadge"));
                return !badges.isEmpty() && badges.last().arguments.debugString() == QStringLiteral("{count:i64:1}");
            }));
        } else {
            world->pass(1'000);
            QCOMPARE(bobT->unread, int64_t(2));
            QCOMPARE(world->native->count(QStringLiteral("zindle/media"), QStringLiteral("clearAlerts")), 0);
        }
        QCOMPARE(world->direct(cat)->unread, int64_t(1)); // untouched

        // A push without a thread does nothing; nor does one after this session ended.
        world->native->clearCalls();
        pushRead(*world, QString(), ann.userID);
        world->pass(200);
        QCOMPARE(world->native->count(QStringLiteral("zindle/media"), QStringLiteral("clearAlerts")), 0);
        world->signOut();
        pushRead(*world, QStringLiteral("u:") + cat.userID, ann.userID);
        world->pass(200);
        QCOMPARE(world->native->count(QStringLiteral("zindle/media"), QStringLiteral("clearAlerts")), 0);
    }

    void announcements_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh") << int(MvLang::zh) << "官方公告";
        QTest::newRow("en") << int(MvLang::en) << "Official announcements";
    }
    void announcements()
    {
        QFETCH(int, lang);
        QFETCH(QString, title);
        const Account ann = world->account(QStringLiteral("ann"));
        const int64_t t0 = world->clock.nowMs() - 86'400'000;
        const auto post = [](const char *id, const QString &text, int64_t time) {
            return QStringLiteral(R"({"id":"%1","text":"%2","time":%3})").arg(QLatin1String(id), text).arg(time);
        };
        QVERIFY(world->server.setAnnouncements(QLatin1Char('[') + post("a1", QStringLiteral("old one"), t0) + QLatin1Char(',') +
                                               post("a2", QStringLiteral("old two"), t0 + 1000) + QLatin1Char(']')));
        HomePageState &home = world->signIn(ann);
        mvApplyLang(MvLang(lang));
        const QString key = QStringLiteral("u:zindle-official");
        // A new device starts with everything read and announces nothing.
        startDetached(home.areas().announce().refresh());
        QVERIFY(world->waitUntil([&] { return world->threadAt(key) && world->threadAt(key)->messages.size() == 2; }));
        const ThreadPtr t = world->threadAt(key);
        QCOMPARE(t->readSeq, t0 + 1000);
        QCOMPARE(t->unread, int64_t(0));
        QVERIFY(!home.alerts().banner());

        // Deleted from the list, then a new one arrives while the window is in front.
        t->hidden = true;
        t->dismissedAt = world->clock.nowMs();
        QVERIFY(world->server.setAnnouncements(QLatin1Char('[') + post("a1", QStringLiteral("old one"), t0) + QLatin1Char(',') +
                                               post("a2", QStringLiteral("old two"), t0 + 1000) + QLatin1Char(',') +
                                               post("a3", QStringLiteral("new"), t0 + 2000) + QLatin1Char(']')));
        startDetached(home.areas().announce().refresh());
        QVERIFY(world->waitUntil([&] { return t->messages.size() == 3; }));
        QCOMPARE(t->unread, int64_t(1));
        QVERIFY(!t->hidden);
        QCOMPARE(t->dismissedAt, int64_t(0));
        QVERIFY(home.alerts().banner());
        QCOMPARE(home.alerts().banner()->title, title);
        QCOMPARE(home.alerts().banner()->body, QStringLiteral("new"));
        // Refreshed again: the same announcement never alerts twice.
        home.setState([&] { home.alerts().banner().reset(); });
        startDetached(home.areas().announce().refresh());
        world->pass(500);
        QVERIFY(!home.alerts().banner());
        QCOMPARE(t->unread, int64_t(1));
        mvApplyLang(MvLang::zh);
    }

    void passcodeKeepsTheTextOffTheDesktop_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("neutral");
        QTest::newRow("zh") << int(MvLang::zh) << "有新消息";
        QTest::newRow("en") << int(MvLang::en) << "New message";
    }
    void passcodeKeepsTheTextOffTheDesktop()
    {
        QFETCH(int, lang);
        QFETCH(QString, neutral);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        // The application's app lock, reached by the home through its seams.
        AppLock lock;
        const std::shared_ptr<ShellSeams> seams = makeShellSeams();
        installAppLockSeams(*seams, lock);
        world->seams = seams;
        HomePageState &home = world->signIn(ann);
        mvApplyLang(MvLang(lang));
        auto set = std::make_shared<bool>(false);
        startDetached([](AppLock *passcode, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await passcode->setPasscode(QStringLiteral("1234"));
            *done = true;
        }(&lock, set));
        QVERIFY(world->waitUntil([&] { return *set; }));
        QVERIFY(lock.enabled());
        home.setResumed(false);
        world->native->clearCalls();
        world->send(bob, ann, QStringLiteral("the secret plan"));
        QVERIFY(world->waitUntil([&] { return world->native->count(QStringLiteral("zindle/media"), QStringLiteral("notify")) == 1; }));
        const QString sent =
            world->native->callsOf(QStringLiteral("zindle/media"), QStringLiteral("notify"))[0].arguments.debugString();
        lock.turnOff();
        world->seams = {};
        mvApplyLang(MvLang::zh);
        QCOMPARE(sent, QStringLiteral("{title:\"bob\",body:\"%1\",sound:\"msg_ceres\",faceName:\"bob\",thread:\"u:%2\"}")
                           .arg(neutral, bob.userID));
    }

    void fullMemberListForMentions()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        const Account cat = world->account(QStringLiteral("cat"));
        const QString gid = world->group(QStringLiteral("Big"), {bob, ann, cat});
        HomePageState &home = world->signIn(ann);
        const QString path = QStringLiteral("/api/group/get_group_member_list");
        // The roster holds fewer members than the group list says: the full list is needed.
        home.account().people().setRoster(gid, {});
        world->server.recordRequests(true);
        world->server.answerPath(path, 500);
        startDetached(home.account().mentions().load(gid));
        QVERIFY(world->waitUntil([&] { return world->server.requestCount(path) == 1 && !home.account().mentions().anyLoading(); }));
        QVERIFY(!home.account().mentions().loaded(gid));
        world->server.clearAnswers(path);
        // A failed load is tried again at the next use.
        startDetached(home.account().mentions().load(gid));
        QVERIFY(world->waitUntil([&] { return home.account().mentions().loaded(gid); }));
        QCOMPARE(home.account().mentions().pool(gid).size(), 3);
        QVERIFY(home.account().mentions().maySummonAll(gid, bob.userID)); // the owner
        QVERIFY(!home.account().mentions().maySummonAll(gid, cat.userID));
        // Not again within 5 minutes, then once more.
        const int loads = world->server.requestCount(path);
        startDetached(home.account().mentions().load(gid));
        world->pass(1000);
        QCOMPARE(world->server.requestCount(path), loads);
        // Five minutes pass with the event loop running (as they do in the program; one
        // jump would fire each repeating timer dozens of times with no network in between).
        world->pass(300'000, 1'000);
        startDetached(home.account().mentions().load(gid));
        QVERIFY(world->waitUntil([&] { return world->server.requestCount(path) == loads + 1; }));
    }

    void typingAndPresenceOfAFriend_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("online");
        QTest::addColumn<QString>("lastSeenPrefix");
        QTest::newRow("zh") << int(MvLang::zh) << "在线" << "最后上线";
        QTest::newRow("en") << int(MvLang::en) << "Online" << "Last seen at";
    }
    void typingAndPresenceOfAFriend()
    {
        QFETCH(int, lang);
        QFETCH(QString, online);
        QFETCH(QString, lastSeenPrefix);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        HomePageState &home = world->signIn(ann);
        mvApplyLang(MvLang(lang));
        world->send(bob, ann, QStringLiteral("hello"));
        QVERIFY(world->waitUntil([&] { return world->direct(bob) != nullptr; }));
        const ThreadPtr t = world->direct(bob);

        // Bob types: shown with his name for 4 s, then gone; never stored.
        world->link(bob).sendSignal(ann.userID);
        QVERIFY(world->waitUntil([&] { return home.account().presence().typingNames(t->key()) == QStringList{"bob"}; }, 2'000, 10));
        QVERIFY(world->waitUntil([&] { return home.account().presence().typingNames(t->key()).isEmpty(); }, 5'000, 100));
        QCOMPARE(HomeWorld::textsOf(t), QStringList{"hello"});

        // Bob has the chat open in front: "here", then he leaves.
        world->link(bob).sendSignal(ann.userID, QString(), QStringLiteral("here"));
        QVERIFY(world->waitUntil([&] { return home.account().presence().line(bob.userID) == online; }, 2'000, 10));
        world->link(bob).sendSignal(ann.userID, QString(), QStringLiteral("left"));
        QVERIFY(world->waitUntil([&] { return home.account().presence().line(bob.userID).startsWith(lastSeenPrefix); }, 2'000, 10));
        QCOMPARE(HomeWorld::textsOf(t), QStringList{"hello"});
        mvApplyLang(MvLang::zh);
    }
};

ZINDLE_TEST(TestHomeLiveRead)

// A read pushed for another account saved on this device: the background watch takes
// that account's count anew at once (it would otherwise wait for its own recount).
class TestHomeRemoteReadOfAnotherAccount : public QObject {
    Q_OBJECT

private slots:
    void theWatchedAccountIsRecounted()
    {
        mvApplyLang(MvLang::zh);
        zt::AccountsWorld world;
        const zt::TestAccount peer = world.add(QStringLiteral("peer"), false);
        const zt::TestAccount a = world.add(QStringLiteral("a"));
        const zt::TestAccount b = world.add(QStringLiteral("b"));
        world.activate(a);
        ShadowInbox inbox;
        QObject owner;
        inbox.setHooks(&owner, [](auto &&...) {}, [](auto &&...) {});
        world.settle(inbox.start(a.email));
        QVERIFY(world.pump([&] {
            ImGateway *g = inbox.gatewayOf(b.email);
            return g && g->state().value() == LinkState::online;
        }));
        world.pump([] { return false; }, 2'000); // the first count of the watch is taken
        const qint64 first = world.server->postText(peer.userID, b.userID, {}, QStringLiteral("one"), {});
        const qint64 last = world.server->postText(peer.userID, b.userID, {}, QStringLiteral("two"), {});
        QVERIFY(first > 0 && last > first);
        QVERIFY(world.pump([&] { return inbox.unread().value().value(b.email) == 2; }, 5'000));

        // B reads the chat on another device.
        const std::optional<Session> bSession = inbox.sessionOf(b.email);
        QVERIFY(bSession);
        SocialApi elsewhere(*bSession);
        const QList<int64_t> seqs{first, last};
        world.settle(elsewhere.markConversationRead(directConversationID(peer.userID, b.userID), last, seqs));

        // A's session on screen hears of it: only B's count moves, well before B's own
        // recount would come round.
        HomePageState home;
        HomePageInputs in;
        in.session = a.session;
        in.shadow = &inbox;
        home.mount(in);
        QCOMPARE(inbox.unread().value().value(b.email), 2);
        home.onRemoteRead(QStringLiteral("u:") + peer.userID, b.userID);
        QVERIFY(world.pump([&] { return inbox.unread().value().value(b.email) == 0; }, 3'000));
        world.settle(inbox.stop());
    }
};

ZINDLE_TEST(TestHomeRemoteReadOfAnotherAccount)
#include "tst_home_live_read.moc"
