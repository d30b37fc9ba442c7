// Every control of the people and group pages is reached with Tab and has a name a
// screen reader reads; Enter in the add-friend ID field looks the ID up.

#include "test_main.h"
#include "settled_screen.h"

#include "services/social_fixture.h"

#include "account/auth_field.h"
#include "core/lang.h"
#include "pages/groups/create_group_page.h"
#include "pages/groups/group_list_page.h"
#include "pages/people/add_friend_page.h"
#include "pages/people/friend_applies_page.h"
#include "pages/people/peer_page.h"
#include "pages/people/saved_announce_info_pages.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QAccessible>
#include <QLineEdit>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

// The controls of a page in Tab order, each with what a screen reader says for it. The
// scroll areas, stops of their own for scrolling by keys, are told by their role.
QList<QPair<QWidget *, QString>> tabStops(QWidget *page)
{
    QList<QPair<QWidget *, QString>> out;
    QWidget *w = page;
    for (int i = 0; i < 500; ++i) {
        w = w->nextInFocusChain();
        if (w == page)
            break;
        if (!page->isAncestorOf(w) || !w->isVisibleTo(page) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)
            || qobject_cast<QAbstractScrollArea *>(w))
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        out.append({w, a ? a->text(QAccessible::Name) : QString()});
    }
    return out;
}

} // namespace

class TestPeopleKeys : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { mvApplyLang(MvLang::zh); }

    void everyControlNamed_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("english");
        for (const bool english : {false, true}) {
            for (const char *page : {"add friend", "requests", "person", "saved", "announcements", "groups", "create"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(page), english ? "en" : "zh")))
                    << QString::fromLatin1(page) << english;
        }
    }
    void everyControlNamed()
    {
        QFETCH(QString, page);
        QFETCH(bool, english);
        mvApplyLang(english ? MvLang::en : MvLang::zh);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        const auto social = std::make_shared<SocialApi>(ann.session);
        Person p = Person::defaults(bob.userID);
        p.nickname = QStringLiteral("bob");
        std::unique_ptr<QWidget> view;
        int atLeast = 1;
        if (page == QLatin1String("add friend")) {
            auto *add = new AddFriendPage({social, ann.userID, {}, [](const Person &) {}});
            view.reset(add);
            add->show();
            add->idField()->setText(bob.userID);
            QVERIFY(succeeds(add->lookup()));
            atLeast = 3; // the field, find, send
        } else if (page == QLatin1String("requests")) {
            QVERIFY(succeeds(SocialApi(bob.session).addFriend(ann.userID, QString())));
            FriendAppliesPage::Inputs in{social, ann.userID, {}, {}};
            in.respond = [](FriendRequest, bool, bool, bool) -> QCoro::Task<bool> { co_return true; };
            auto *applies = new FriendAppliesPage(in);
            view.reset(applies);
            QTRY_VERIFY(!applies->loading());
            atLeast = 4; // two tabs, refuse, accept
        } else if (page == QLatin1String("person")) {
            service.server.makeFriends(ann.userID, bob.userID);
            PeerPage::Inputs in;
            in.social = social;
            in.person = p;
            in.isFriend = true;
            in.myID = ann.userID;
            in.onMessage = [] {};
            auto *peer = new PeerPage(in);
            view.reset(peer);
            peer->show();
            QTRY_VERIFY(peer->loaded());
            atLeast = 4;
        } else if (page == QLatin1String("saved")) {
            view = std::make_unique<SavedInfoPage>(3);
            atLeast = 0; // nothing to press but the back button of the bar
        } else if (page == QLatin1String("announcements")) {
            view = std::make_unique<AnnounceInfoPage>(3, false, [](bool) {});
            atLeast = 1; // the mute switch
        } else if (page == QLatin1String("groups")) {
            GroupRoom g;
            g.groupID = QStringLiteral("g1");
            g.name = QStringLiteral("hikers");
            g.memberCount = 3;
            view = std::make_unique<GroupListPage>(GroupListPage::Inputs{{g}, ann.userID, [](const GroupRoom &) {}, [] {}});
            atLeast = 2; // the search field and the row
        } else {
            view = std::make_unique<CreateGroupPage>(CreateGroupPage::Inputs{social, {p}});
            atLeast = 3; // the name, the friend, create
        }
        view->resize(420, 900);
        view->show();
        QVERIFY(zt::settleScreen(view.get()));
        const auto stops = tabStops(view.get());
        QVERIFY2(stops.size() >= atLeast, qPrintable(QString::number(stops.size())));
        for (const auto &[w, name] : stops)
            QVERIFY2(!name.trimmed().isEmpty(), w->metaObject()->className());
    }

    // A keyboard user who saved a remark goes on from the remark row: the page builds its
    // rows again after the save, and the keys stay on the new row instead of falling to
    // wherever they go when the old one is deleted.
    void keysStayAfterTheRowsAreBuiltAgain()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.makeFriends(ann.userID, bob.userID);
        PeerPage::Inputs in;
        in.social = std::make_shared<SocialApi>(ann.session);
        in.person = Person::defaults(bob.userID);
        in.person.nickname = QStringLiteral("bob");
        in.isFriend = true;
        in.myID = ann.userID;
        in.onMessage = [] {};
        PeerPage peer(in);
        peer.resize(420, 900);
        peer.show();
        QVERIFY(QTest::qWaitForWindowActive(&peer));
        QTRY_VERIFY(peer.loaded());
        QVERIFY(zt::settleScreen(&peer));
        const auto remarkRow = [&]() -> QWidget * {
            for (const auto &[w, name] : tabStops(&peer))
                if (name.contains(L(QStringLiteral("设置备注"))))
                    return w;
            return nullptr;
        };
        QWidget *before = remarkRow();
        QVERIFY(before);
        before->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), before);
        QVERIFY(succeeds(peer.saveRemark(QStringLiteral("hiking bob"))));
        QCOMPARE(peer.remarkValue(), QStringLiteral("hiking bob"));
        QTRY_VERIFY(remarkRow() && remarkRow() != before);
        QTRY_COMPARE(QApplication::focusWidget(), remarkRow());
    }

    // Enter in the ID field looks the ID up, as the find button does.
    void enterLooksUp()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        AddFriendPage add({std::make_shared<SocialApi>(ann.session), ann.userID, {}, {}});
        add.show();
        QLineEdit *field = add.idField()->edit();
        field->setFocus();
        QTest::keyClicks(field, bob.userID);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(add.found().has_value());
        QCOMPARE(add.found()->userID, bob.userID);
    }
};

ZINDLE_TEST(TestPeopleKeys)
#include "tst_people_keys.moc"
