// Renders the people and group pages to PNG files for a look, when ZINDLE_PAGES_PNG
// names a folder; otherwise it does nothing.

#include "test_main.h"
#include "settled_screen.h"

#include "services/social_fixture.h"

#include "core/lang.h"
#include "pages/groups/create_group_page.h"
#include "pages/groups/group_list_page.h"
#include "pages/people/add_friend_page.h"
#include "pages/people/peer_page.h"

#include <QTest>

using namespace mv;
using namespace st;

class TestPeopleLook : public QObject {
    Q_OBJECT
private slots:
    void grabPages()
    {
        const QString dir = qEnvironmentVariable("ZINDLE_PAGES_PNG");
        if (dir.isEmpty())
            QSKIP("ZINDLE_PAGES_PNG is not set");
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            const QString tag = lang == MvLang::zh ? QStringLiteral("zh") : QStringLiteral("en");
            AddFriendPage add({std::make_shared<SocialApi>(ann.session), ann.userID, {}, {}});
            add.resize(420, 640);
            add.idField()->setText(bob.userID);
            add.show();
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
            QTRY_VERIFY(peer.loaded());
            peer.grab().save(dir + QStringLiteral("/peer_%1.png").arg(tag));
            QList<GroupRoom> groups;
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
            create.toggle(bob.userID);
            QVERIFY(zt::settleScreen(&create));
            create.grab().save(dir + QStringLiteral("/create_%1.png").arg(tag));
        }
        mvApplyLang(MvLang::zh);
    }
};

ZINDLE_TEST(TestPeopleLook)
#include "tst_people_look.moc"
