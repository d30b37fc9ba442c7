// Muting a chat, end to end against the local service: from the row's swipe, from the
// row's menu, and the announcements from their open chat's menu. A muted chat shows the mark on its row,
// raises no sound, banner or desktop notification, stays out of the badge, keeps its
// state over a restart, and the push service gets the muted list with the alert
// preferences; unmuting undoes all of it.

#include "home_screen.h"
#include "test_main.h"

#include "core/chat_api.h"
#include "core/json.h"
#include "home/home_announce.h"
#include "home/home_chat_list.h"
#include "home/home_chat_row.h"
#include "threads/thread_store.h"
#include "pages/people/saved_announce_info_pages.h"
#include "chat/chat_widgets.h"
#include "chat/conversation_view.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_menu.h"
#include "ui/toolkit/motion.h"

#include <QContextMenuEvent>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

const QString kMedia = QStringLiteral("zindle/media");

// The muted thread keys the push service keeps for the user, or nothing.
std::optional<QStringList> pushedMuted(HomeWorld &world, const Account &who)
{
    const std::optional<json::object> prefs = parseJsonObject(world.server.pushPrefs(who.userID).toUtf8());
    if (!prefs)
        return std::nullopt;
    return jsonTexts(jsonAt(*prefs, "muted"));
}

// Taps the entry with this label in the menu on top of the window.
bool tapMenuEntry(HomeWorld &world, HomeScreen &screen, const QString &label)
{
    AnchoredMenuLayer *layer = nullptr;
    if (!world.waitUntil([&] { return (layer = qobject_cast<AnchoredMenuLayer *>(screen.top())) != nullptr; }))
        return false;
    for (QWidget *entry : layer->card()->entries()) {
        if (entry->accessibleName() == label) {
            QTest::mouseClick(entry, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// Mutes or unmutes the chat the way a person does it.
bool toggle(HomeWorld &world, HomeScreen &screen, const QString &way, const QString &key, bool mute)
{
    const QString label = mute ? L(QStringLiteral("免打扰")) : L(QStringLiteral("打开通知"));
    ChatRow *row = screen.frame().chatList()->rowOf(key);
    if (!row)
        return false;
    if (way == QLatin1String("swipe")) {
        row->dragBy(-400);
        row->release(0);
        if (!row->isOpen())
            return false;
        row->closeThen(QStringLiteral("mute"));
        return true;
    }
    if (way == QLatin1String("list menu")) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20), row->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(row, &menu);
        return tapMenuEntry(world, screen, label);
    }
    return false;
}

bool toasted(const QString &text)
{
    return toastNotice().value() && toastNotice().value()->text == text;
}

QStringList notifiedThreads(HomeWorld &world)
{
    QStringList out;
    for (const auto &call : world.native->callsOf(kMedia, QStringLiteral("notify")))
        if (const embed::Value *t = call.arguments.find(QStringLiteral("thread")))
            out << t->toString();
    return out;
}

QString lastBadge(HomeWorld &world)
{
    const auto badges = world.native->callsOf(kMedia, QStringLiteral("setBadge"));
    return badges.isEmpty() ? QString() : badges.last().arguments.debugString();
}

} // namespace

class TestHomeMute : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }

    void muteAndUnmute_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("swipe") << QStringLiteral("swipe");
        QTest::newRow("list menu") << QStringLiteral("list menu");
    }
    void muteAndUnmute()
    {
        QFETCH(QString, way);
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        const Account carol = world.account(QStringLiteral("carol"));
        world.befriend(alice, bob);
        world.befriend(alice, carol);
        world.send(bob, alice, QStringLiteral("hi"));
        world.send(carol, alice, QStringLiteral("hello"));
        const QString bobKey = threadKeyOf(bob.userID, false);
        const QString carolKey = threadKeyOf(carol.userID, false);
        {
            HomeScreen screen(world, alice, HomeScreen::wide);
            HomePageState &h = screen.home();
            QVERIFY(world.waitUntil([&] { return screen.frame().chatList()->rowOf(bobKey) && h.threads().value(carolKey); }));
            QVERIFY(world.waitUntil([&] { return pushedMuted(world, alice) == QStringList(); }));

            QVERIFY(toggle(world, screen, way, bobKey, true));
            QVERIFY(world.waitUntil([&] { return toasted(L(QStringLiteral("已开启免打扰"))); }));
            QVERIFY(world.waitUntil([&] { return screen.frame().chatList()->rowOf(bobKey)->info().muted; }));
            QVERIFY(!screen.frame().chatList()->rowOf(carolKey)->info().muted);
            QVERIFY(world.waitUntil([&] { return pushedMuted(world, alice) == QStringList{bobKey}; }));

            // The window in front: Carol's message sounds and shows its banner, Bob's neither.
            world.native->clearCalls();
            world.send(bob, alice, QStringLiteral("muted one"));
            QVERIFY(world.waitUntil([&] { return h.threads().value(bobKey)->unread == 2; }));
            world.send(carol, alice, QStringLiteral("loud one"));
            QVERIFY(world.waitUntil([&] { return world.native->count(kMedia, QStringLiteral("ping")) == 1; }));
            QVERIFY(h.alerts().banner() && h.alerts().banner()->threadKey == carolKey);
            QVERIFY(world.waitUntil([&] { return lastBadge(world) == QStringLiteral("{count:i64:2}"); }));

            // The window behind: only Carol's message becomes a desktop notification.
            emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
            QVERIFY(!h.resumed());
            world.native->clearCalls();
            world.send(bob, alice, QStringLiteral("muted two"));
            QVERIFY(world.waitUntil([&] { return h.threads().value(bobKey)->unread == 3; }));
            world.send(carol, alice, QStringLiteral("loud two"));
            QVERIFY(world.waitUntil([&] { return !notifiedThreads(world).isEmpty(); }));
            world.pass(500);
            QCOMPARE(notifiedThreads(world), QStringList{carolKey});
            QCOMPARE(world.native->count(kMedia, QStringLiteral("ping")), 0);
            // Bob's three unread stay out of the badge and the chats tab's count.
            QVERIFY(world.waitUntil([&] { return lastBadge(world) == QStringLiteral("{count:i64:3}"); }));
            QCOMPARE(screen.frame().chatList()->rowOf(bobKey)->info().unread, int64_t(3));
            emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        }
        {
            // A restart keeps the mute, and unmuting tells the push service.
            HomeScreen screen(world, alice, HomeScreen::wide);
            QVERIFY(world.waitUntil([&] {
                ChatRow *row = screen.frame().chatList()->rowOf(bobKey);
                return row && row->info().muted;
            }));
            QVERIFY(screen.home().threads().value(bobKey)->muted);
            QVERIFY(toggle(world, screen, way, bobKey, false));
            QVERIFY(world.waitUntil([&] { return toasted(L(QStringLiteral("已关闭免打扰"))); }));
            QVERIFY(world.waitUntil([&] { return pushedMuted(world, alice) == QStringList(); }));
            QVERIFY(!screen.frame().chatList()->rowOf(bobKey)->info().muted);
            world.native->clearCalls();
            world.send(bob, alice, QStringLiteral("loud again"));
            QVERIFY(world.waitUntil([&] { return world.native->count(kMedia, QStringLiteral("ping")) == 1; }));
        }
        QVERIFY(world.escaped.isEmpty());
    }

    // The announcements are muted from the menu of their open chat.
    void announcementsFromTheirMenu()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        HomeScreen screen(world, alice, HomeScreen::wide);
        HomePageState &h = screen.home();
        const ThreadPtr announce = h.areas().announce().ensure(true);
        const QString key = announce->key();
        h.openThread(announce);
        QVERIFY(world.waitUntil([&] { return screen.frame().conversation() && screen.frame().chatList()->rowOf(key); }));
        for (const bool mute : {true, false}) {
            startDetached(h.menus().chatMenu(QRectF(900, 60, 30, 30)));
            QVERIFY(tapMenuEntry(world, screen, mute ? L(QStringLiteral("免打扰")) : L(QStringLiteral("打开通知"))));
            QVERIFY(world.waitUntil([&] {
                return toasted(mute ? L(QStringLiteral("已开启免打扰")) : L(QStringLiteral("已关闭免打扰")));
            }));
            QCOMPARE(announce->muted, mute);
            QVERIFY(world.waitUntil([&] { return screen.frame().chatList()->rowOf(key)->info().muted == mute; }));
            QVERIFY(world.waitUntil([&] { return pushedMuted(world, alice) == (mute ? QStringList{key} : QStringList()); }));
        }
        QVERIFY(world.escaped.isEmpty());
    }

    // The announcements and saved messages are made before the stored chats are read
    // back; their mute still survives a new session, in the chat and in its record.
    void builtInChatsKeepTheirMuteOverASignIn_data()
    {
        QTest::addColumn<bool>("announcements");
        QTest::newRow("announcements") << true;
        QTest::newRow("saved messages") << false;
    }
    void builtInChatsKeepTheirMuteOverASignIn()
    {
        QFETCH(bool, announcements);
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const QString key = threadKeyOf(announcements ? QLatin1String(kAnnounceID) : alice.userID, false);
        const auto storedMuted = [&] {
            const std::optional<json::object> record = ThreadStore(alice.userID).readOne(key);
            return record && jsonTrue(*record, "muted");
        };
        {
            HomeScreen screen(world, alice, HomeScreen::wide);
            HomePageState &h = screen.home();
            QVERIFY(world.waitUntil([&] { return h.restored() && h.threads().value(key); }));
            const ThreadPtr thread = h.threads().value(key);
            h.setState([&] { thread->muted = true; });
            h.remember();
            QVERIFY(world.waitUntil(storedMuted));
        }
        {
            HomeScreen screen(world, alice, HomeScreen::wide);
            HomePageState &h = screen.home();
            QVERIFY(world.waitUntil([&] { return h.restored() && screen.frame().chatList()->rowOf(key); }));
            // A few turns for any write still queued by the new session.
            QVERIFY(world.waitUntil([&] { return !h.account().threads().saveWaiting(); }));
            QVERIFY(h.threads().value(key)->muted);
            QVERIFY(screen.frame().chatList()->rowOf(key)->info().muted);
            QVERIFY(storedMuted());
        }
        QVERIFY(world.escaped.isEmpty());
    }

    // The open chat's "more" button opens the chat's menu, and its info entry the info page.
    void headerMoreButtonOpensTheChatMenu()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        HomeScreen screen(world, alice, HomeScreen::narrow);
        HomePageState &h = screen.home();
        const ThreadPtr announce = h.areas().announce().ensure(true);
        h.openThread(announce);
        QVERIFY(world.waitUntil([&] { return screen.frame().conversation() != nullptr; }));
        ChatIconButton *more = nullptr;
        for (ChatIconButton *b : screen.frame().conversation()->findChildren<ChatIconButton *>())
            if (b->accessibleName() == L(QStringLiteral("更多")) && b->isVisible())
                more = b;
        QVERIFY(more);
        QTest::mouseClick(more, Qt::LeftButton);
        QVERIFY(tapMenuEntry(world, screen, L(QStringLiteral("免打扰"))));
        QVERIFY(world.waitUntil([&] { return announce->muted; }));
        // Its info entry opens the chat's info page.
        QTest::mouseClick(more, Qt::LeftButton);
        QVERIFY(tapMenuEntry(world, screen, L(QStringLiteral("查看资料"))));
        QVERIFY(world.waitUntil([&] { return qobject_cast<AnnounceInfoPage *>(screen.top()) != nullptr; }));
    }

    // The push service keeps the preferences only for the caller, as it was told them,
    // and refuses what is not a thread key.
    void pushServiceTakesOnlyThreadKeys_data()
    {
        QTest::addColumn<QString>("muted");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("user and group") << QStringLiteral("u:x1,g:g1") << true;
        QTest::newRow("none") << QString() << true;
        QTest::newRow("bare ID") << QStringLiteral("x1") << false;
        QTest::newRow("empty key") << QStringLiteral("u:") << false;
        QTest::newRow("other prefix") << QStringLiteral("c:x1") << false;
    }
    void pushServiceTakesOnlyThreadKeys()
    {
        QFETCH(QString, muted);
        QFETCH(bool, accepted);
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        const QStringList keys = muted.split(QLatin1Char(','), Qt::SkipEmptyParts);
        json::array list;
        for (const QString &k : keys)
            list.push_back(jstr(k));
        const auto post = [&](const Account &caller, const QString &userID) {
            json::object body;
            body["userID"] = jstr(userID);
            body["muted"] = list;
            body["alerts"] = false;
            auto out = std::make_shared<std::optional<json::object>>();
            startDetached([](QString token, json::object b, std::shared_ptr<std::optional<json::object>> o) -> QCoro::Task<> {
                *o = co_await ChatApi::post(Endpoints::call(QStringLiteral("/push/prefs")), std::move(b), token);
            }(caller.session.token, std::move(body), out));
            return world.waitUntil([&] { return out->has_value(); }) ? **out : json::object{};
        };
        const json::object mine = post(alice, alice.userID);
        QVERIFY(!mine.empty());
        QCOMPARE(jsonInt(mine, "errCode") == 0, accepted);
        QCOMPARE(pushedMuted(world, alice).has_value(), accepted);
        if (accepted)
            QCOMPARE(*pushedMuted(world, alice), keys);
        // Nobody sets another user's preferences.
        const json::object other = post(bob, alice.userID);
        QVERIFY(!other.empty());
        QVERIFY(jsonInt(other, "errCode") != 0);
        QVERIFY(!pushedMuted(world, bob));
    }
};

ZINDLE_TEST(TestHomeMute)
#include "tst_home_mute.moc"
