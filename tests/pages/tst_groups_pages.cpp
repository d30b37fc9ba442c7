// The group list's order, filter and colours, and the create-group page against the
// local service: ticking order sent, names in list order, and a friend who asks to be
// invited left out of the create and named.

#include "test_main.h"

#include "services/social_fixture.h"

#include "account/auth_field.h"
#include "core/lang.h"
#include "pages/groups/create_group_page.h"
#include "pages/groups/group_list_page.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/navigator.h"

#include <QTest>

using namespace mv;
using namespace st;

namespace {

// Sets just the three fields the tests look at; whatever else GroupRoom holds stays at its
// default.
GroupRoom room(const QString &id, const QString &name, const QString &owner)
{
    GroupRoom g;
    g.groupID = id;
    g.name = name;
    g.ownerUserID = owner;
    return g;
}

// Cuts a group list down to its IDs in the same order, so one QCOMPARE against a string list
// checks both membership and order.
QStringList idsOf(const QList<GroupRoom> &groups)
{
    QStringList out;
    for (const GroupRoom &g : groups)
        out << g.groupID;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row.
class TestGroupsPages : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row. A failed QVERIFY returns from its test at once, so
    // the language has to be set here and not only put back at a test's end.
    void init() { mvApplyLang(MvLang::zh); }

    void orderAndFilter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        // Mine first (Zeta), then by title code unit by code unit (upper case first, the
        // nameless one under its ID, Chinese last).
        QTest::newRow("all") << "" << QStringList{"z1", "b2", "a1", "x9", "c3"};
        // Passes only if the query is trimmed and case is ignored: "  AL " has to act as "al",
        // which only "alpha" contains.
        QTest::newRow("case and spaces") << "  AL " << QStringList{"a1"};
        // Zeta and Beta both contain "et"; the filter keeps the sorted order, so the user's own
        // Zeta stays ahead.
        QTest::newRow("inside a word") << "et" << QStringList{"z1", "b2"};
        QTest::newRow("by ID") << "X9" << QStringList{"x9"};
        // The name of x9 is two spaces, so the match can only come from the ID.
        QTest::newRow("nameless by part of its ID") << "9" << QStringList{"x9"};
        QTest::newRow("nothing") << "qq" << QStringList{};
    }
    void orderAndFilter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        // Given out of order on purpose, with z1 the only group owned by "me".
        const QList<GroupRoom> groups{room("a1", "alpha", "o"), room("b2", "Beta", "o"), room("z1", "Zeta", "me"),
                                      room("c3", "群", "o"), room("x9", "  ", "o")};
        // Each row is checked twice: on the plain functions, then through the page, which gets the
        // unsorted list and the query as typed text.
        QCOMPARE(idsOf(groupListFilter(groupListOrder(groups, "me"), query)), shown);
        GroupListPage page({groups, QStringLiteral("me"), {}, {}});
        page.searchField()->setText(query);
        QCOMPARE(page.shownIDs(), shown);
        QCOMPARE(page.showsNothingFound(), shown.isEmpty());
    }

    void colours_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("colour");
        QTest::newRow("first") << 0 << "#e17076";
        QTest::newRow("last") << 6 << "#ee7aae";
        // Indexes 0 and 6 are the ends of the range; one step outside either end gives no colour,
        // not a wrapped or clamped one.
        QTest::newRow("none") << -1 << "";
        QTest::newRow("past the end") << 7 << "";
    }
    void colours()
    {
        QFETCH(int, index);
        QFETCH(QString, colour);
        const std::optional<QColor> c = groupAvatarColour(index);
        // A missing colour becomes a null QString, which compares equal to the empty string in the
        // table. QColor::name() writes lower-case hex, so the table must too.
        QCOMPARE(c ? c->name() : QString(), colour);
    }

    void pickWithAndWithoutCallback()
    {
        const QList<GroupRoom> groups{room("a1", "alpha", "o")};
        QString picked;
        // With a callback, pick() hands the group over before it returns, so the next check needs
        // no waiting.
        GroupListPage withPick({groups, QStringLiteral("me"), [&](const GroupRoom &g) { picked = g.groupID; }, {}});
        withPick.pick(groups.first());
        QCOMPARE(picked, QStringLiteral("a1"));
        Navigator nav;
        nav.pushRoute(new MvPage, RouteOptions::page(QStringLiteral("/home")));
        // Without a callback, the picked group comes back as the result of the page's route.
        auto *page = new GroupListPage({groups, QStringLiteral("me"), {}, {}});
        RouteResult<QVariant> result = nav.push<QVariant>(page, RouteOptions::page(QStringLiteral("/groups")));
        page->pick(groups.first());
        QTRY_VERIFY(result.isDone());
        QCOMPARE(result.value()->value<GroupRoom>().groupID, QStringLiteral("a1"));
    }

    // Members go in ticking order; a friend who asks to be invited is left out and the
    // names follow the friend list. A blank name is refused on the page.
    // The create page's hint wraps onto as many lines as it needs in a narrow page.
    void createHintShowsWhole()
    {
        mvApplyLang(MvLang::en);
        Person p = Person::defaults(QStringLiteral("u1"));
        p.nickname = QStringLiteral("bob");
        CreateGroupPage page({std::make_shared<SocialApi>(Session{QStringLiteral("me"), QStringLiteral("t"), {}, {}}), {p}});
        page.resize(340, 600);
        page.show();
        JbText *hint = nullptr;
        for (JbText *t : page.findChildren<JbText *>()) {
            // The label is found by its translated text, so the language must be the same here as
            // when the page was built.
            if (t->text() == L(QStringLiteral("选择好友。也可以先不选，建成空群。")))
                hint = t;
        }
        QVERIFY(hint);
        // The layout may settle only after show(), hence the retrying check.
        QTRY_VERIFY(hint->width() > 0 && hint->height() >= hint->heightForWidth(hint->width()));
        // Keeps the height check meaningful: a hint that fitted on one line would pass it without
        // any wrapping.
        QVERIFY(hint->heightForWidth(hint->width()) > hint->minimumSizeHint().height()); // it wraps here
        mvApplyLang(MvLang::zh);
    }

    void createLeavesOutWhoAsksToBeInvited()
    {
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        const Account cat = service.account(QStringLiteral("cat"));
        const Account dan = service.account(QStringLiteral("dan"));
        for (const Account &f : {bob, cat, dan})
            service.server.makeFriends(me.userID, f.userID);
        // The setting is changed through cat's own session, before the page tries to create the
        // group.
        ProfileChange ask;
        ask.groupInvite = QStringLiteral("ask");
        QVERIFY(succeeds(SocialApi(cat.session).updateProfile(QString(), QStringLiteral("cat"), ask)));
        QList<Person> friends;
        // The friend list runs bob, cat, dan, while the ticks below run dan, cat, bob, so the two
        // orders can't be mistaken for each other.
        for (const Account &f : {bob, cat, dan}) {
            Person p = Person::defaults(f.userID);
            p.nickname = f.userID == bob.userID ? QStringLiteral("bob") : f.userID == cat.userID ? QStringLiteral("cat") : QStringLiteral("dan");
            friends << p;
        }
        Navigator nav;
        nav.pushRoute(new MvPage, RouteOptions::page(QStringLiteral("/home")));
        auto *page = new CreateGroupPage({std::make_shared<SocialApi>(me.session), friends});
        RouteResult<QVariant> result = nav.push<QVariant>(page, RouteOptions::page(QStringLiteral("/create")));
        page->nameField()->setText(QStringLiteral("   "));
        // A refused name still counts as a successful call; the refusal shows only in the note,
        // and the page stays usable for the second try.
        QVERIFY(succeeds(page->create()));
        QCOMPARE(page->note(), QStringLiteral("请填写群名称"));
        page->toggle(dan.userID);
        page->toggle(cat.userID);
        page->toggle(bob.userID);
        QCOMPARE(page->picked(), (QStringList{dan.userID, cat.userID, bob.userID}));
        page->nameField()->setText(QStringLiteral("Team"));
        // Recording starts after the setup and the blank-name try, so the count below covers the
        // real create alone.
        service.server.recordRequests(true);
        QVERIFY(succeeds(page->create()));
        QTRY_VERIFY(result.isDone());
        const CreatedGroup created = result.value()->value<CreatedGroup>();
        QCOMPARE(created.group.name, QStringLiteral("Team"));
        // Ticked dan, cat, bob; put in friend-list order that is bob, cat, dan, and without cat it
        // leaves bob, dan.
        QCOMPARE(created.memberNames, (QStringList{QStringLiteral("bob"), QStringLiteral("dan")}));
        const auto creates = service.requestsTo(QStringLiteral("/group/create_group"));
        // A single request means cat was left out beforehand, not dropped in a second try after a
        // refusal.
        QCOMPARE(creates.size(), 1);
        const QByteArray body = creates.first().body;
        // Compares byte positions in the raw body: dan was ticked before bob, so dan's ID comes
        // first, the reverse of the names above.
        QVERIFY(body.indexOf(dan.userID.toUtf8()) < body.indexOf(bob.userID.toUtf8()));
        QVERIFY(!body.contains(cat.userID.toUtf8()));
    }
};

ZINDLE_TEST(TestGroupsPages)
#include "tst_groups_pages.moc"
