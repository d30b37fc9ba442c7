// The empty space under the rows of the friend list and the friend requests page, and
// the margins around the settings list's cards, show the theme's page colour. Renders the people and group pages to PNG files for a look,
// when ZINDLE_PAGES_PNG names a folder.

#include "test_main.h"
#include "settled_screen.h"

#include "services/social_fixture.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "home/home_friend_list.h"
#include "home/home_settings_list.h"
#include "pages/people/friend_applies_page.h"
#include "services/person.h"
#include "ui/kit/jb_style.h"
#include "pages/groups/create_group_page.h"
#include "pages/groups/group_list_page.h"
#include "pages/people/add_friend_page.h"
#include "pages/people/peer_page.h"

#include <QTest>

using namespace mv;
using namespace st;

// Both tests build pages on data from a local Service, wait until loading and layout are over, and
// grab the widgets as pictures. The colour test compares a single pixel with the theme's page
// colour. The other runs only on request and compares no pixels: its pictures are meant to be
// looked at.
class TestPeopleLook : public QObject {
    Q_OBJECT
private slots:
    void emptySpaceInTheThemeColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("view");
        QTest::newRow("requests, light") << false << QStringLiteral("requests");
        QTest::newRow("requests, dark") << true << QStringLiteral("requests");
        QTest::newRow("friend list, light") << false << QStringLiteral("friends");
        QTest::newRow("friend list, dark") << true << QStringLiteral("friends");
        QTest::newRow("settings list, light") << false << QStringLiteral("settings");
        QTest::newRow("settings list, dark") << true << QStringLiteral("settings");
    }
    void emptySpaceInTheThemeColour()
    {
        QFETCH(bool, dark);
        QFETCH(QString, view);
        // The theme mode is shared by the whole program. It is set before any widget is built, so
        // the page is dark or light from its first paint.
        appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        // Gives the requests page one row, so that most of its height is left empty.
        QVERIFY(succeeds(SocialApi(bob.session).addFriend(ann.userID, QString())));
        std::unique_ptr<QWidget> shown;
        // Where the page colour shows: under the last row, or (settings) in the side margin beside the cards.
        bool margin = false;
        if (view == QStringLiteral("requests")) {
            // The callbacks stay empty because this test never answers a request.
            auto *page = new FriendAppliesPage({std::make_shared<SocialApi>(ann.session), ann.userID, {}, {}});
            shown.reset(page);
            QTRY_VERIFY(!page->loading());
        } else if (view == QStringLiteral("settings")) {
            auto *list = new SettingsList;
            shown.reset(list);
            SettingsList::Inputs in;
            in.name = QStringLiteral("ann");
            in.userID = ann.userID;
            list->set(in);
            margin = true;
        } else {
            auto *list = new FriendList;
            shown.reset(list);
            // One friend makes one short row; what lies below it is the space under test.
            Person p = Person::defaults(bob.userID);
            p.nickname = QStringLiteral("bob");
            FriendList::Inputs in;
            in.friends << std::make_shared<const Person>(p);
            list->set(in);
        }
        // Tall enough for the single row of a list to end far above the point that is read at the
        // bottom.
        shown->resize(360, 900);
        shown->show();
        QVERIFY(zt::settleScreen(shown.get()));
        const QImage shot = shown->grab().toImage();
        // At 360 x 900, with one image pixel to each widget pixel, the points are (3, 450) in the
        // settings list's left margin and (180, 880) under the last row of the other two.
        const QColor below = margin ? shot.pixelColor(3, shot.height() / 2) : shot.pixelColor(shot.width() / 2, shot.height() - 20);
        // Put back before the comparison, because a failed QCOMPARE returns at once and would
        // leave the dark theme on for later tests. The picture is already taken, and Jb::page() is
        // given the mode, so the expected colour doesn't depend on the reset.
        appThemeMode().set(ThemeMode::light);
        // name() gives the colours as "#rrggbb", which leaves out alpha and reads well in a
        // failure message.
        QCOMPARE(below.name(), Jb::page(dark).name());
    }

    void grabPages()
    {
        const QString dir = qEnvironmentVariable("ZINDLE_PAGES_PNG");
        // Without a folder the test is reported as skipped, so an ordinary run writes no files.
        if (dir.isEmpty())
            QSKIP("ZINDLE_PAGES_PNG is not set");
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            // Applied before the pages of this round are built, so their texts are in this
            // language from the start. The tag keeps the two rounds apart, as in add_friend_zh.png
            // and add_friend_en.png.
            mvApplyLang(lang);
            const QString tag = lang == MvLang::zh ? QStringLiteral("zh") : QStringLiteral("en");
            AddFriendPage add({std::make_shared<SocialApi>(ann.session), ann.userID, {}, {}});
            add.resize(420, 640);
            add.idField()->setText(bob.userID);
            add.show();
            // The lookup is finished before the grab, so the picture shows the person found and
            // not just a filled field.
            QVERIFY(succeeds(add.lookup()));
            QVERIFY(zt::settleScreen(&add)); // the layout settles
            add.grab().save(dir + QStringLiteral("/add_friend_%1.png").arg(tag));
            Person p = Person::defaults(bob.userID);
            p.nickname = QStringLiteral("bob");
            PeerPage::Inputs in;
            in.social = std::make_shared<SocialApi>(ann.session);
            in.person = p;
            in.isFriend = true;
            in.myID = ann.userID;
            in.onMessage = [] {};
            PeerPage peer(in);
            peer.resize(420, 700);
            peer.show();
            // The page reads from the service after it is shown; a grab before loaded() would
            // catch it half filled.
            QTRY_VERIFY(peer.loaded());
            peer.grab().save(dir + QStringLiteral("/peer_%1.png").arg(tag));
            QList<GroupRoom> groups;
            // Six groups that differ in what a row may show: 3 to 8 members, colour indexes 0 to
            // 5, and Group 3 owned by "me", the user ID handed to the list below, while the others
            // belong to "o".
            for (int i = 0; i < 6; ++i) {
                GroupRoom g;
                g.groupID = QStringLiteral("g%1").arg(i);
                g.name = QStringLiteral("Group %1").arg(i);
                g.memberCount = 3 + i;
                g.ownerUserID = i == 3 ? QStringLiteral("me") : QStringLiteral("o");
                g.settings.colorIndex = i;
                groups << g;
            }
            GroupListPage list({groups, QStringLiteral("me"), {}, {}});
            list.resize(420, 640);
            list.show();
            QVERIFY(zt::settleScreen(&list));
            list.grab().save(dir + QStringLiteral("/groups_%1.png").arg(tag));
            CreateGroupPage create({std::make_shared<SocialApi>(ann.session), {p}});
            create.resize(420, 640);
            create.show();
            // Bob is the only friend offered to this page; toggling him puts a chosen member in
            // the picture.
            create.toggle(bob.userID);
            QVERIFY(zt::settleScreen(&create));
            create.grab().save(dir + QStringLiteral("/create_%1.png").arg(tag));
        }
        // This class has no init() to reset the language, and the loop ends in English.
        mvApplyLang(MvLang::zh);
    }
};

ZINDLE_TEST(TestPeopleLook)
#include "tst_people_look.moc"
