// The settings pages on a signed-in home screen against the local service: the alert
// switch reaches the push service with the alerts flag, the muted threads and the sound;
// a user without a nickname keeps none after a privacy change; a stranger's greeting is
// answered from the bar above the chat.

#include "home_screen.h"
#include "test_main.h"
#include "run_task.h"

#include "chat/conversation_view.h"
#include "chat/stranger_bar.h"
#include "home/home_settings_list.h"
#include "bridge/sound_catalog.h"
#include "pages/settings/notifications_page.h"
#include "pages/settings/privacy_page.h"
#include "pages/settings/settings_rows.h"
#include "ui/kit/jb_row.h"
#include "core/chat_api_exception.h"
#include "core/local_store.h"
#include "session/account_session.h"
#include "session/device_book.h"
#include "session/my_profile.h"
#include "session/social_book.h"
#include "threads/thread.h"
#include "ui/toolkit/motion.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

QWidget *openSection(HomeWorld &world, HomeScreen &screen, const QString &row)
{
    screen.home().navigation().onTab(2);
    if (!world.waitUntil([&] { return screen.frame().settingsList()->isVisible(); }))
        return nullptr;
    screen.frame().settingsList()->onRow(row);
    QWidget *page = nullptr;
    (void)world.waitUntil([&] {
        SettingsDetail *detail = screen.frame().detail();
        return (page = detail ? detail->page() : nullptr) != nullptr;
    });
    return page;
}

} // namespace

class TestHomeSettingsFlows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setMotionEnabled(false); }

    // The message-sound switch turned off: stored, and the push service gets the flag,
    // the muted threads and the sound; the notification switch sends nothing.
    void alertSwitchReachesPush()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(alice, bob);
        HomeScreen screen(world, alice, HomeScreen::wide);
        world.send(bob, alice, "hi");
        const QString bobKey = threadKeyOf(bob.userID, false);
        QVERIFY(world.waitUntil([&] { return screen.home().threads().find(bobKey) != nullptr; }));
        // Bob's chat is muted on this device.
        const ThreadPtr bobThread = *screen.home().threads().find(bobKey);
        auto muted = std::make_shared<Thread>(*bobThread);
        muted->muted = true;
        screen.home().threads().insert(bobKey, muted);
        auto *page = qobject_cast<NotificationsPage *>(openSection(world, screen, QStringLiteral("notifications")));
        QVERIFY(page);
        // What the start and the mute sent has settled.
        world.pass(2000);
        world.server.recordRequests(true);
        QTest::mouseClick(page->bannersRow(), Qt::LeftButton);
        world.pass(500);
        QCOMPARE(world.server.requestCount(QStringLiteral("/svc/push/prefs")), 0);
        QVERIFY(!screen.home().account().me().bannersOn());
        QTest::mouseClick(page->alertsRow(), Qt::LeftButton);
        QVERIFY(!page->alertsRow()->isOn());
        QVERIFY(world.waitUntil([&] { return world.server.requestCount(QStringLiteral("/svc/push/prefs")) == 1; }));
        const QString prefs = world.server.pushPrefs(alice.userID);
        QVERIFY2(prefs.contains(QStringLiteral("\"alerts\":false")), qPrintable(prefs));
        QVERIFY2(prefs.contains(bobKey), qPrintable(prefs));
        QVERIFY2(prefs.contains(screen.home().account().me().alertSound()), qPrintable(prefs));
        QVERIFY(!screen.home().account().me().alertsOn());
    }

    // The message sound chosen in the program: each tap plays through the program's sound
    // channel, the new sound is stored and reaches the push service, and closing the
    // chooser stops what plays.
    void soundPickPlaysThroughTheProgram()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        HomeScreen screen(world, alice, HomeScreen::wide);
        auto *page = qobject_cast<NotificationsPage *>(openSection(world, screen, QStringLiteral("notifications")));
        QVERIFY(page);
        world.pass(2000);
        const QString media = QStringLiteral("zindle/media");
        const auto pings = [&] {
            QStringList out;
            for (const auto &call : world.native->callsOf(media, QStringLiteral("ping")))
                if (const embed::Value *sound = call.arguments.find(QStringLiteral("sound")))
                    out << sound->toString();
            return out;
        };
        QVERIFY(pings().isEmpty());
        const QString before = screen.home().account().me().alertSound();
        page->soundRow()->tap();
        SoundPickerPage *picker = nullptr;
        QVERIFY(world.waitUntil([&] { return (picker = page->window()->findChild<SoundPickerPage *>()) != nullptr; }));
        const int other = mvMessageSounds().indexOf(before) == 3 ? 4 : 3;
        const QString chosen = mvMessageSounds().at(other);
        world.server.recordRequests(true);
        QTest::mouseClick(picker->rows().at(other), Qt::LeftButton);
        QVERIFY2(world.waitUntil([&] { return !pings().isEmpty(); }), qPrintable(QString::number(world.native->calls().size())));
        QCOMPARE(pings(), QStringList{chosen});
        QCOMPARE(screen.home().account().me().alertSound(), chosen);
        QVERIFY(world.waitUntil([&] { return world.server.pushPrefs(alice.userID).contains(chosen); }));
        picker->close();
        QVERIFY(world.waitUntil([&] { return pings().size() == 2; }));
        QCOMPARE(pings().last(), QStringLiteral("none"));
    }

    // The privacy section writes the stored nickname, empty as it is: never the user ID.
    void noNicknameKeepsNone()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        HomeScreen screen(world, ann, HomeScreen::wide);
        // The account as the client knows a user who never set a nickname.
        screen.home().account().me().edit([](MySettings &me) { me.nickname.clear(); });
        auto *page = qobject_cast<PrivacyPage *>(openSection(world, screen, QStringLiteral("privacy")));
        QVERIFY(page);
        world.server.recordRequests(true);
        QTest::mouseClick(page->findableRow(), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return !page->saving() && !page->findable(); }));
        const QByteArray idAsNickname = "\"nickname\":\"" + ann.userID.toUtf8() + '"';
        int writes = 0;
        for (const devserver::RecordedRequest &r : world.server.recordedRequests()) {
            if (r.path != QLatin1String("/api/user/update_user_info"))
                continue;
            ++writes;
            QVERIFY2(!r.body.contains(idAsNickname), r.body.constData());
        }
        QCOMPARE(writes, 1);
    }

    // Direct messages for friends only, chosen on the privacy page: a stranger's message
    // is refused at the gateway; a friend's still arrives.
    void friendsOnlyRefusesStrangers()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        const Account carl = world.account(QStringLiteral("carl"));
        world.befriend(ann, bob);
        HomeScreen screen(world, ann, HomeScreen::wide);
        auto *page = qobject_cast<PrivacyPage *>(openSection(world, screen, QStringLiteral("privacy")));
        QVERIFY(page);
        QVERIFY(world.waitUntil([&] { return page->dm().has_value(); }));
        SettingsChoiceRow *friendsOnly = nullptr;
        for (SettingsChoiceRow *r : page->rowsOf(QStringLiteral("dm")))
            if (r->title() == QStringLiteral("只有好友"))
                friendsOnly = r;
        QVERIFY(friendsOnly);
        QTest::mouseClick(friendsOnly, Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return page->dm() == DmAllow::friends; }));
        ImGateway &gw = world.link(carl);
        const TextMessage fromStranger(gw.newMessageID(), carl.userID, ann.userID, QStringLiteral("hi"), nowMs(), QString());
        auto refused = zt::launch(gw.sendText(fromStranger));
        QVERIFY(world.waitUntil([&] { return refused->done; }));
        QVERIFY(refused->error);
        world.send(bob, ann, "from a friend");
        QVERIFY(world.waitUntil([&] { return screen.home().threads().find(threadKeyOf(bob.userID, false)) != nullptr; }));
    }

    // Another device of the account ends this one's session from its devices page: this
    // device's next request is refused and it signs out.
    void endedFromAnotherDevice()
    {
        HomeWorld world;
        Account ann = world.account(QStringLiteral("ann"));
        // This device signed in with a token of its own.
        ann.session.token = world.server.issueDeviceToken(ann.userID, LocalStore::deviceID());
        HomePageState &home = world.signIn(ann);
        QVERIFY(world.waitUntil([&] { return home.account().devices().registered(); }));
        // The other device, as its page ends every session but its own.
        Account other = ann;
        other.session.token = world.server.issueDeviceToken(ann.userID, QStringLiteral("dev-other"));
        SocialApi otherApi(other.session);
        const QList<LoginDevice> left = zt::runToEnd(otherApi.dropDevices(QStringLiteral("dev-other"),
                                                                          LocalStore::deviceID()));
        for (const LoginDevice &d : left)
            QVERIFY(d.id != LocalStore::deviceID());
        // This device's next request: refused, and the session ends here.
        SocialApi mine(ann.session);
        bool refused = false;
        try {
            zt::awaitToEnd(mine.myself());
        } catch (const ChatApiException &) {
            refused = true;
        }
        QVERIFY(refused);
        mv::startDetached(home.account().devices().sync(false));
        QVERIFY(world.waitUntil([&] { return home.account().signedOut(); }));
    }

    // Bob answers Alice's greeting with "通过" on the bar above the chat.
    void acceptFromStrangerBar()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        HomeScreen screen(world, bob, HomeScreen::wide);
        // Alice's first message to a stranger: the friend request from the chat, then the message.
        SocialApi aliceApi(alice.session);
        zt::runToEnd(aliceApi.addFriend(bob.userID, QStringLiteral("hello bob"), true));
        world.send(alice, bob, "hello bob");
        const QString key = threadKeyOf(alice.userID, false);
        QVERIFY(world.waitUntil([&] { return screen.home().threads().find(key) != nullptr; }));
        screen.home().openThread(*screen.home().threads().find(key));
        ConversationView *view = nullptr;
        QVERIFY(world.waitUntil([&] {
            view = screen.frame().conversation();
            return view && view->strangerBar()->isVisible();
        }));
        QCOMPARE(view->strangerBar()->text(), QStringLiteral("「alice」请求添加你为好友"));
        QVERIFY(!view->strangerBar()->acceptButton()->isHidden());
        QTest::mouseClick(view->strangerBar()->acceptButton(), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return screen.home().account().people().isFriend(alice.userID); }));
        QVERIFY(world.waitUntil([&] {
            ConversationView *now = screen.frame().conversation();
            return now && !now->strangerBar()->isVisible();
        }));
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestHomeSettingsFlows)
#include "tst_home_settings_flows.moc"
