// Moments authors opened from the home screen: myself opens my own moments page, a
// friend opens the person page with its moments row, whose tap opens that person's
// moments page (a tap on the owner there goes back to the profile); names follow the
// friend list; a shared post opens its author's page. The privacy settings lead to the
// moments settings, the rail's moments tab leads back to the feed, and a friend's
// person page carries the moments permissions button.

#include "home_screen.h"
#include "test_main.h"

#include "core/detached.h"
#include "home/home_areas.h"
#include "home/home_moments.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_cover.h"
#include "moments/pages/user_moments_page.h"
#include "moments/pages/moments_privacy_page.h"
#include "pages/people/peer_page.h"
#include "pages/settings/privacy_page.h"
#include "home/home_detail_host.h"
#include "home/home_settings_list.h"
#include "ui/kit/jb_row.h"
#include "session/account_session.h"
#include "session/social_book.h"
#include "ui/toolkit/motion.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

class TestHomeMomentsOpeners : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }

    void authorsOpen()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(ann, bob);
        HomeScreen screen(world, ann, HomeScreen::narrow);
        HomePageState &home = screen.home();
        HomeMoments &moments = home.areas().moments();
        QVERIFY(world.waitUntil([&] { return home.account().people().friendOf(bob.userID) != nullptr; }));
        MomentsHub *hub = home.account().moments();
        QVERIFY(hub);

        // Names: a friend by the friend list, a stranger by the name given, else the ID.
        QCOMPARE(moments.momentName(bob.userID, QStringLiteral("whatever")),
                 home.account().people().friendOf(bob.userID)->title());
        QCOMPARE(moments.momentName(QStringLiteral("u-stranger"), QStringLiteral("  Sam ")), QStringLiteral("Sam"));
        QVERIFY(!moments.momentName(QStringLiteral("u-stranger"), QString()).isEmpty());

        // Myself: my own moments page, through the hub's callback as the cards call it.
        QVERIFY(hub->inputs().openPerson);
        hub->inputs().openPerson(screen.page(), ann.userID);
        UserMomentsPage *mine = nullptr;
        QVERIFY(world.waitUntil([&] { return (mine = qobject_cast<UserMomentsPage *>(screen.top())) != nullptr; }));
        QVERIFY(mine->mine());
        mine->close();
        QVERIFY(world.waitUntil([&] { return screen.top() == screen.page(); }));

        // A friend: the person page with its moments row; the row opens bob's page, from
        // which a tap on bob goes back to the profile.
        hub->inputs().openPerson(screen.page(), bob.userID);
        PeerPage *peer = nullptr;
        QVERIFY(world.waitUntil([&] { return (peer = qobject_cast<PeerPage *>(screen.top())) != nullptr; }));
        QVERIFY(world.waitUntil([&] { return peer->loaded() && peer->rowTitles().contains(QStringLiteral("朋友圈")); }));
        MomentsProfileRow *row = nullptr;
        QVERIFY(world.waitUntil([&] {
            for (MomentsProfileRow *r : peer->findChildren<MomentsProfileRow *>())
                if (r->isVisible())
                    row = r;
            return row != nullptr;
        }));
        QVERIFY(row->isActive());
        row->tap();
        UserMomentsPage *bobs = nullptr;
        QVERIFY(world.waitUntil([&] { return (bobs = qobject_cast<UserMomentsPage *>(screen.top())) != nullptr; }));
        QVERIFY(!bobs->mine());
        bobs->onOwner();
        QVERIFY(world.waitUntil([&] { return screen.top() == peer; }));
        peer->close();
        QVERIFY(world.waitUntil([&] { return screen.top() == screen.page(); }));

        // A post shared into a chat opens its author's page.
        MomentShare share;
        share.postID = QStringLiteral("p1");
        share.userID = bob.userID;
        share.name = QStringLiteral("Bob");
        moments.openSharedMoment(share);
        QVERIFY(world.waitUntil([&] {
            auto *page = qobject_cast<UserMomentsPage *>(screen.top());
            return page && page->ownerName() == moments.momentName(bob.userID, QStringLiteral("Bob"));
        }));
    }

    void settingsRailAndPersonMenu()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(ann, bob);
        HomeScreen screen(world, ann, HomeScreen::wide);
        HomePageState &home = screen.home();
        QVERIFY(world.waitUntil([&] { return home.account().people().friendOf(bob.userID) != nullptr; }));

        // Settings, privacy, "朋友圈": the moments settings.
        home.navigation().onTab(2);
        QVERIFY(world.waitUntil([&] { return screen.frame().settingsList()->isVisible(); }));
        screen.frame().settingsList()->onRow(QStringLiteral("privacy"));
        PrivacyPage *privacy = nullptr;
        QVERIFY(world.waitUntil([&] {
            SettingsDetail *detail = screen.frame().detail();
            return detail && (privacy = qobject_cast<PrivacyPage *>(detail->page())) != nullptr;
        }));
        JbRow *row = nullptr;
        QVERIFY(world.waitUntil([&] {
            for (JbRow *r : privacy->findChildren<JbRow *>())
                if (r->options().title == QStringLiteral("朋友圈") && r->isVisible())
                    row = r;
            return row != nullptr;
        }));
        QTest::mouseClick(row, Qt::LeftButton);
        Navigator *pane = screen.frame().detail()->navigator();
        QVERIFY(world.waitUntil([&] { return qobject_cast<MomentsPrivacyPage *>(pane->current()->page()); }));

        // The rail's moments tab: the home screen's moments tab, pages above it gone.
        hub(home)->inputs().openPerson(screen.page(), ann.userID);
        QVERIFY(world.waitUntil([&] { return qobject_cast<UserMomentsPage *>(screen.top()) != nullptr; }));
        QVERIFY(screen.frame().rail()->onTab);
        screen.frame().rail()->onTab(3);
        QVERIFY(world.waitUntil([&] { return screen.top() == screen.page(); }));
        QCOMPARE(home.screen().tab, 3);

        // A friend's person page: the moments permissions button, named.
        hub(home)->inputs().openPerson(screen.page(), bob.userID);
        PeerPage *peer = nullptr;
        QVERIFY(world.waitUntil([&] { return (peer = qobject_cast<PeerPage *>(screen.top())) != nullptr; }));
        QVERIFY(world.waitUntil([&] { return peer->loaded(); }));
        QWidget *button = peer->findChild<QWidget *>(QStringLiteral("momentsMenu"));
        QVERIFY(button);
        QVERIFY(button->isVisible());
        QCOMPARE(button->accessibleName(), QStringLiteral("朋友圈权限"));
        // Whole, inside the page's bar.
        const QRect shown(button->mapTo(peer, QPoint(0, 0)), button->size());
        QVERIFY(!shown.isEmpty() && peer->rect().contains(shown));
        QVERIFY(world.escaped.isEmpty());
    }

private:
    static MomentsHub *hub(HomePageState &home) { return home.account().moments(); }
};

ZINDLE_TEST(TestHomeMomentsOpeners)
#include "tst_home_moments_openers.moc"
