// The blacklist as the settings show it: a row opens the blocked person's page in its
// blocked mode, an unblock there loads the list again, and the chat the page asks for
// opens the hidden chat, in the detail pane at once and from the pushed list once it
// has closed. The message search's ID row opens the add-friend page with that ID, and
// the profile editor shows the own avatar full size.

#include "home_screen.h"
#include "run_task.h"
#include "test_main.h"

#include "core/detached.h"
#include "home/home_detail_host.h"
#include "home/home_settings_list.h"
#include "home/message_search_flow.h"
#include "pages/people/add_friend_page.h"
#include "pages/people/peer_page.h"
#include "account/auth_widgets.h"
#include "pages/settings/blacklist_page.h"
#include "pages/settings/edit_profile_page.h"
#include "services/social_api.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/motion.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

// The page on top of where the blacklist's pages land: the detail pane's navigator in
// the split layout, the window's otherwise.
QWidget *blockedTop(const HomeScreen &screen, bool split)
{
    Navigator *nav = split ? screen.frame().detail()->navigator() : const_cast<Navigator *>(&screen.nav);
    return nav && nav->current() ? nav->current()->page() : nullptr;
}

// Ann, who blocked Bob after he wrote to her, on her settings' blacklist.
struct BlockedStage {
    explicit BlockedStage(HomeWorld &world, bool split)
        : ann(world.account(QStringLiteral("ann"))), bob(world.account(QStringLiteral("bob")))
    {
        world.befriend(ann, bob);
        world.send(bob, ann.userID, QStringLiteral("are you coming tonight"));
        SocialApi annApi(ann.session);
        zt::runToEnd(annApi.block(bob.userID));
        screen = std::make_unique<HomeScreen>(world, ann, split ? HomeScreen::wide : HomeScreen::narrow);
        screen->home().navigation().onTab(2);
        if (!world.waitUntil([&] { return screen->frame().settingsList()->isVisible(); }))
            return;
        screen->frame().settingsList()->onRow(QStringLiteral("blacklist"));
        (void)world.waitUntil([&] {
            list = qobject_cast<BlacklistPage *>(split ? (screen->frame().detail() ? screen->frame().detail()->page() : nullptr)
                                                       : screen->top());
            return list && !list->loading();
        });
    }

    // Opens Bob's row and waits for his page with its loads done.
    PeerPage *openBob(HomeWorld &world, bool split)
    {
        startDetached(list->openPerson(list->people().value(0)));
        PeerPage *peer = nullptr;
        (void)world.waitUntil([&] {
            peer = qobject_cast<PeerPage *>(blockedTop(*screen, split));
            return peer && peer->loaded();
        });
        return peer;
    }

    Account ann;
    Account bob;
    std::unique_ptr<HomeScreen> screen;
    QPointer<BlacklistPage> list;
};

} // namespace

class TestHomeBlockedPeople : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }

    void layouts_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("split") << true;
        QTest::newRow("single pane") << false;
    }

    // The row opens the person page blocked; unblocking closes it and the list, loaded
    // again, no longer holds the person, nor does the service's blacklist.
    void unblockReloadsList_data() { layouts_data(); }
    void unblockReloadsList()
    {
        QFETCH(bool, split);
        HomeWorld world;
        BlockedStage stage(world, split);
        QVERIFY(stage.list);
        QCOMPARE(stage.list->people().size(), 1);
        PeerPage *peer = stage.openBob(world, split);
        QVERIFY(peer);
        QVERIFY(peer->blocked());
        QCOMPARE(peer->person().userID, stage.bob.userID);

        DialogScript script;
        script.next().tap(QStringLiteral("确认"));
        startDetached(peer->unblock());
        QVERIFY(world.waitUntil([&] { return stage.list && stage.list->people().isEmpty() && !stage.list->loading(); }));
        QCOMPARE(blockedTop(*stage.screen, split), static_cast<QWidget *>(stage.list.data()));
        SocialApi annApi(stage.ann.session);
        QVERIFY(zt::runToEnd(annApi.blacklist()).isEmpty());
        QVERIFY(world.escaped.isEmpty());
    }

    // "Chat history" on the blocked page opens the hidden chat with the person: in the
    // pane the settings give way to it; pushed, the list closes first.
    void historyOpensHiddenChat_data() { layouts_data(); }
    void historyOpensHiddenChat()
    {
        QFETCH(bool, split);
        HomeWorld world;
        BlockedStage stage(world, split);
        QVERIFY(stage.list);
        PeerPage *peer = stage.openBob(world, split);
        QVERIFY(peer);
        QVERIFY(peer->canOpenChat());

        peer->showHistory();
        const QString key = threadKeyOf(stage.bob.userID, false);
        HomePageState &home = stage.screen->home();
        QVERIFY(world.waitUntil([&] {
            return home.screen().activeKey == key && home.screen().chatOpen && !stage.list;
        }));
        QVERIFY(!home.screen().settingsSection);
        QCOMPARE(home.screen().tab, 0);
        if (!split)
            QVERIFY(world.waitUntil([&] { return stage.screen->top() == stage.screen->page(); }));
        QVERIFY(world.escaped.isEmpty());
    }

    // The search's ID row opens the add-friend page with the ID, looked up.
    void searchIdRowOpensAddFriend_data() { layouts_data(); }
    void searchIdRowOpensAddFriend()
    {
        QFETCH(bool, split);
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account cleo = world.account(QStringLiteral("cleo"));
        HomeScreen screen(world, ann, split ? HomeScreen::wide : HomeScreen::narrow);
        QVERIFY(screen.home().messageSearch().findUser);
        screen.home().messageSearch().findUser(cleo.userID);
        AddFriendPage *page = nullptr;
        QVERIFY(world.waitUntil([&] {
            page = screen.window.findChild<AddFriendPage *>();
            return page && page->found();
        }));
        QCOMPARE(page->found()->userID, cleo.userID);
        QCOMPARE(screen.home().screen().sidePage.has_value(), split);
    }

    // With a picture set, "查看大图" is offered and opens the viewer over the editor;
    // Escape closes it.
    void profileAvatarOpensFullSize()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        ProfileChange face;
        face.faceURL = QStringLiteral("https://pic.example/ann.png");
        SocialApi annApi(ann.session);
        zt::runToEnd(annApi.updateProfile(QString(), QStringLiteral("ann"), face));
        HomeScreen screen(world, ann, HomeScreen::narrow);
        screen.home().navigation().onTab(2);
        QVERIFY(world.waitUntil([&] { return screen.frame().settingsList()->isVisible(); }));
        screen.frame().settingsList()->onRow(QStringLiteral("profile"));
        EditProfilePage *editor = nullptr;
        QVERIFY(world.waitUntil([&] { return (editor = qobject_cast<EditProfilePage *>(screen.top())) != nullptr; }));
        QVERIFY(editor->viewButton());
        QVERIFY(!editor->viewButton()->isHidden());
        editor->viewButton()->tap();
        QWidget *viewer = nullptr;
        QVERIFY(world.waitUntil([&] {
            viewer = screen.top();
            return viewer && viewer != editor;
        }));
        QTest::keyClick(viewer, Qt::Key_Escape);
        QVERIFY(world.waitUntil([&] { return screen.top() == editor; }));
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestHomeBlockedPeople)
#include "tst_home_blocked_people.moc"
