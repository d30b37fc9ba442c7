// Mentions in group chats: the open group's book of people to mention (who is in it,
// under which label and name, everyone first for those who may summon all), the book
// kept while nothing it shows changes, mentions written by clients that did not list
// them, the row preview of a mention, and on the demo service the picker of the demo
// group offering its members, the pick written canonically on send and the other
// member seeing it as a mention of them.

#include "home_fixture.h"
#include "test_main.h"

#include "chat/chat_widgets.h"
#include "chat/conversation_state.h"
#include "chat/conversation_view.h"
#include "chat/mention.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "ui/kit/rich_text.h"
#include "home/home_page.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "ui/toolkit/motion.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

constexpr int64_t kStart = 1'760'000'000'000;

// A controller of "me" without a service: the tests fill its lists.
struct Home {
    HomePageState home;
    Home()
    {
        HomePageInputs in;
        in.session.userID = QStringLiteral("me");
        home.mount(in);
        home.account().me().edit([&](MySettings &me) { me.nickname = QStringLiteral("Mia"); });
    }
    ThreadPtr group(const QString &id)
    {
        auto t = std::make_shared<Thread>(id, true, id);
        home.threads().insert(t->key(), t);
        return t;
    }
    void befriend(const QString &id, const QString &nick, const QString &remark = {}, const QString &face = {})
    {
        Person p = Person::defaults(id);
        p.nickname = nick;
        p.remark = remark;
        p.faceURL = face;
        QList<Ref<Person>> friends = home.account().people().friends();
        friends.append(std::make_shared<const Person>(p));
        home.account().people().setFriends(friends);
    }
};

Ref<GroupMember> member(const QString &id, int64_t level, const QString &nick = {}, const QString &customID = {},
                        const QString &face = {})
{
    GroupMember m;
    m.userID = id;
    m.roleLevel = level;
    m.nickname = nick;
    m.customID = customID;
    m.faceURL = face;
    return std::make_shared<const GroupMember>(m);
}

// "id|label|name|face|role" of each person of a book.
QStringList described(const MentionBook &book)
{
    QStringList out;
    for (const Mention &m : book.people())
        out << QStringList{m.userID, m.label, m.name, m.face, m.role}.join(u'|');
    return out;
}

TextMessage groupText(const QString &id, const QString &from, const QString &group, const QString &text,
                      MentionMap mentions = {})
{
    TextMessage::Extra x;
    x.mentions = std::move(mentions);
    return TextMessage(id, from, QString(), text, kStart, group, x);
}

// The demo group's thread in a controller, or null.
ThreadPtr demoGroup(const HomePageState &home)
{
    for (const auto &[k, t] : home.threads())
        if (t->isGroup && t->title == QStringLiteral("Zindle 演示群"))
            return t;
    return nullptr;
}

void typeKeys(QWidget *target, const QString &text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

} // namespace

class TestHomeMentions : public QObject {
    Q_OBJECT

    VirtualClock m_clock{kStart};

private slots:
    void initTestCase() { setMotionEnabled(false); }
    void init()
    {
        Clock::install(&m_clock);
        mvApplyLang(MvLang::zh);
    }
    void cleanup()
    {
        Clock::install(nullptr);
        mvApplyLang(MvLang::zh);
    }

    void bookOfAGroup_data()
    {
        QTest::addColumn<int>("myLevel");
        QTest::addColumn<QStringList>("people");
        // Ann is a friend with a remark, Bo a friend by nickname only (his face comes from
        // the friend list), Cy a member known only by the ID she chose, Dee by a learned name.
        const QStringList members{QStringLiteral("ann|Annie (work)|Ann|ann.png|群主"),
                                  QStringLiteral("bo|Bo|Bo in group|bo.png|管理员"),
                                  QStringLiteral("cy|cyc|cyc||"), QStringLiteral("dee|Deirdre|Deirdre||")};
        QTest::newRow("a member: no one to summon all") << 20 << members;
        QTest::newRow("an admin: everyone first")
            << 60 << (QStringList{QStringLiteral("AtAllTag|所有人|所有人||")} + members);
    }
    void bookOfAGroup()
    {
        QFETCH(int, myLevel);
        QFETCH(QStringList, people);
        Home h;
        h.befriend(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("Annie (work)"));
        h.befriend(QStringLiteral("bo"), QStringLiteral("Bo"), {}, QStringLiteral("bo.png"));
        h.home.account().people().setName(QStringLiteral("dee"), QStringLiteral("Deirdre"), false);
        h.home.account().people().setRoster(QStringLiteral("g1"),
                                {member(QStringLiteral("ann"), 100, QStringLiteral(" Ann "), {}, QStringLiteral("ann.png")),
                                 member(QStringLiteral("me"), myLevel, QStringLiteral("Mia")),
                                 member(QStringLiteral("bo"), 60, QStringLiteral("Bo in group")),
                                 member(QStringLiteral("cy"), 20, {}, QStringLiteral("cyc")),
                                 member(QStringLiteral("dee"), 20, QStringLiteral("D."))});
        const ThreadPtr g = h.group(QStringLiteral("g1"));
        const Ref<MentionBook> book = h.home.rules().mentionBook(g.get());
        QCOMPARE(described(*book), people);
        // The label resolves to the name; my own name is in the index too.
        QCOMPARE(book->resolve(QStringLiteral("@Annie (work) hi")).second, QStringLiteral("@Ann hi"));
        QCOMPARE(book->resolve(QStringLiteral("@Mia")).first.value(QStringLiteral("me")), QStringLiteral("Mia"));
        // In English the roles and everyone are translated.
        mvApplyLang(MvLang::en);
        const Ref<MentionBook> english = h.home.rules().mentionBook(g.get());
        QCOMPARE(english->people().first().role.isEmpty(), myLevel >= 60);
        QCOMPARE(english->people().first().label == QStringLiteral("Everyone"), myLevel >= 60);
    }

    void noBookOutsideGroups()
    {
        Home h;
        h.home.account().people().setRoster(QStringLiteral("bob"), {member(QStringLiteral("bob"), 20, QStringLiteral("Bob"))});
        auto direct = std::make_shared<Thread>(QStringLiteral("bob"), false, QStringLiteral("Bob"));
        QVERIFY(h.home.rules().mentionBook(direct.get())->people().isEmpty());
        QVERIFY(h.home.rules().mentionBook(nullptr)->people().isEmpty());
        // A group whose members are not loaded yet: no one to offer.
        const ThreadPtr g = h.group(QStringLiteral("g2"));
        QVERIFY(h.home.rules().mentionBook(g.get())->people().isEmpty());
    }

    void bookRebuiltWhenItsInputsChange()
    {
        Home h;
        const auto roster = [](const QString &bobNick) {
            return QList<Ref<GroupMember>>{member(QStringLiteral("me"), 20), member(QStringLiteral("bob"), 20, bobNick),
                                           member(QStringLiteral("cy"), 20, QStringLiteral("Cy"))};
        };
        h.home.account().people().setRoster(QStringLiteral("g1"), roster(QStringLiteral("Bob")));
        const ThreadPtr g = h.group(QStringLiteral("g1"));
        const Ref<MentionBook> first = h.home.rules().mentionBook(g.get());
        QCOMPARE(first->people().at(0).name, QStringLiteral("Bob"));

        // Asked again with nothing changed: the same book.
        QCOMPARE(h.home.rules().mentionBook(g.get()), first);

        // A member renamed in the group, with the list as long as before: a new book.
        h.home.account().people().setRoster(QStringLiteral("g1"), roster(QStringLiteral("Robert")));
        const Ref<MentionBook> renamed = h.home.rules().mentionBook(g.get());
        QVERIFY(renamed != first);
        QCOMPARE(renamed->people().at(0).name, QStringLiteral("Robert"));

        // A remark given to him now labels him (the friend list changed in place).
        h.befriend(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Bobby"));
        QCOMPARE(h.home.rules().mentionBook(g.get())->people().at(0).label, QStringLiteral("Bobby"));
        // His entry replaced within the friend list, the list as long as before.
        Person renamed2 = *h.home.account().people().friends().first();
        renamed2.remark = QStringLiteral("Bobster");
        QList<Ref<Person>> friends = h.home.account().people().friends();
        friends[0] = std::make_shared<const Person>(renamed2);
        h.home.account().people().setFriends(friends);
        QCOMPARE(h.home.rules().mentionBook(g.get())->people().at(0).label, QStringLiteral("Bobster"));
        // A name learned later for Cy names her.
        h.home.account().people().setName(QStringLiteral("cy"), QStringLiteral("Cynthia"), false);
        QCOMPARE(h.home.rules().mentionBook(g.get())->people().at(1).name, QStringLiteral("Cynthia"));
    }

    void mentionsOthersWroteWithoutListing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("lookup");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("shown");
        QTest::newRow("written by name") << "@Bob see this" << true << QStringList{"bob"} << "@Bobby see this";
        QTest::newRow("without the look-up") << "@Bob see this" << false << QStringList{} << "@Bob see this";
        QTest::newRow("no such person") << "@Zed see this" << true << QStringList{} << "@Zed see this";
        QTest::newRow("a shorter word") << "@Bo hi" << true << QStringList{} << "@Bo hi";
        QTest::newRow("me and him") << "@Mia @Bob" << true << QStringList{"me", "bob"} << "@Mia @Bobby";
    }
    void mentionsOthersWroteWithoutListing()
    {
        QFETCH(QString, text);
        QFETCH(bool, lookup);
        QFETCH(QStringList, ids);
        QFETCH(QString, shown);
        Home h;
        h.befriend(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Bobby"));
        h.home.account().people().setRoster(QStringLiteral("g1"), {member(QStringLiteral("me"), 20, QStringLiteral("Mia")),
                                                       member(QStringLiteral("bob"), 20, QStringLiteral("Bob")),
                                                       member(QStringLiteral("zoe"), 20, QStringLiteral("Zoe"))});
        const ThreadPtr g = h.group(QStringLiteral("g1"));
        const TextMessage m = groupText(QStringLiteral("m1"), QStringLiteral("zoe"), QStringLiteral("g1"), text);
        const Ref<MentionDisplay> d = h.home.rules().mentionView(*g, m, lookup);
        QCOMPARE(d->ids, ids);
        QCOMPARE(d->text, shown);
        // Each mark covers "@" and the name as shown.
        QCOMPARE(d->marks.size(), ids.size());
        for (const TextRange &r : d->marks)
            QVERIFY(d->text.mid(r.start, r.end - r.start).startsWith(QLatin1Char('@')) &&
                    (r.end == d->text.size() || d->text.at(r.end) == QLatin1Char(' ')));
    }

    void rowPreviewShowsMentionsByKnownNames()
    {
        Home h;
        h.befriend(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Bobby"));
        const ThreadPtr g = h.group(QStringLiteral("g1"));
        g->messages = {groupText(QStringLiteral("m1"), QStringLiteral("me"), QStringLiteral("g1"),
                                 QStringLiteral("@Bob look"), {{QStringLiteral("bob"), QStringLiteral("Bob")}})};
        QCOMPARE(h.home.rowTexts().preview(*g), QStringLiteral("我：@Bobby look"));
    }

    // On the demo service: Alice types "@" in the demo group, the picker offers its
    // members (everyone first: she owns the group), she narrows it to Bob and picks him,
    // and the message goes out with "@Bob" and Bob as its mention; Bob's own controller
    // counts it as an unread mention of him and marks it in the text.
    void demoGroupPickerAndMention()
    {
        devserver::Options demo;
        demo.demo = true;
        HomeWorld world(1'800'000'000'000, demo);
        const Account alice = world.demoAccount(QStringLiteral("alice"), QStringLiteral("Alice"));
        const Account bob = world.demoAccount(QStringLiteral("bob"), QStringLiteral("Bob"));
        const Account carol = world.demoAccount(QStringLiteral("carol"), QStringLiteral("Carol"));
        const Account dave = world.demoAccount(QStringLiteral("dave"), QStringLiteral("Dave"));
        QVERIFY(!alice.userID.isEmpty() && !bob.userID.isEmpty());

        HomePageState bobHome;
        HomePageInputs in;
        in.session = bob.session;
        bobHome.mount(in);
        bobHome.initState();
        QVERIFY(world.waitUntil([&] { return bobHome.start().booted(); }));

        HomePage page(alice.session, false);
        page.resize(1200, 800);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        HomePageState &h = *page.home();
        QVERIFY(world.waitUntil([&] { return h.start().booted() && demoGroup(h); }));
        const ThreadPtr group = demoGroup(h);
        h.openThread(group);
        QVERIFY(world.waitUntil([&] {
            ConversationView *v = page.frame()->conversation();
            return v && v->state() && v->state()->inputs().mentionPeople.size() == 4;
        }));
        ConversationView *view = page.frame()->conversation();
        view->composer()->setFocus();

        // "@" alone lists everybody, everyone first.
        typeKeys(view->composer(), QStringLiteral("@"));
        QVERIFY(world.waitUntil([&] { return view->mentionPanel()->isVisible(); }));
        QStringList offered;
        for (const Mention &m : view->mentionPanel()->rows())
            offered << m.userID;
        QCOMPARE(offered.size(), 4);
        QCOMPARE(offered.first(), QStringLiteral("AtAllTag"));
        QCOMPARE(QSet<QString>(offered.begin() + 1, offered.end()),
                 (QSet<QString>{bob.userID, carol.userID, dave.userID}));

        // "bo" leaves Bob, whom Alice knows by her remark; Enter picks him.
        typeKeys(view->composer(), QStringLiteral("bo"));
        QVERIFY(world.waitUntil([&] { return view->mentionPanel()->rows().size() == 1; }));
        QCOMPARE(view->mentionPanel()->rows().first().userID, bob.userID);
        QCOMPARE(view->mentionPanel()->rows().first().label, QStringLiteral("鲍勃（同事）"));
        QTest::keyClick(view->composer(), Qt::Key_Return);
        QCOMPARE(h.composer().draft().text(), QStringLiteral("@鲍勃（同事） "));
        QVERIFY(world.waitUntil([&] { return !view->mentionPanel()->isVisible(); }));
        typeKeys(view->composer(), QStringLiteral("开会了"));
        QTest::keyClick(view->composer(), Qt::Key_Return);

        // Sent in the canonical form, with Bob as its mention.
        const auto sent = [&]() -> std::optional<TextMessage> {
            for (const TextMessage &m : group->messages)
                if (m.sendID() == alice.userID && m.text().endsWith(QStringLiteral("开会了")) && m.seq() > 0)
                    return m;
            return std::nullopt;
        };
        QVERIFY(world.waitUntil([&] { return sent().has_value(); }));
        QCOMPARE(sent()->text(), QStringLiteral("@Bob 开会了"));
        QCOMPARE(sent()->mentions(), (MentionMap{{bob.userID, QStringLiteral("Bob")}}));

        // Bob sees it as a mention of him: counted, flagged on his row, marked in the text.
        const ThreadPtr bobs = [&]() -> ThreadPtr {
            const ThreadPtr *t = bobHome.threads().find(group->key());
            return t ? *t : nullptr;
        }();
        QVERIFY(bobs);
        QVERIFY(world.waitUntil([&] { return bobHome.rules().unreadMentions(*bobs) == QStringList{sent()->clientMsgID()}; }));
        QVERIFY(rowTileOf(bobHome, *bobs, QString()).mentioned);
        std::optional<TextMessage> got;
        for (const TextMessage &m : bobs->messages)
            if (m.clientMsgID() == sent()->clientMsgID())
                got = m;
        QVERIFY(got);
        const Ref<MentionDisplay> shown = bobHome.rules().mentionView(*bobs, *got);
        QCOMPARE(shown->ids, QStringList{bob.userID});
        QCOMPARE(shown->text, QStringLiteral("@Bob 开会了"));
        QCOMPARE(shown->marks, (QList<TextRange>{{0, 4}})); // the range the bubble colours
        QVERIFY(world.escaped.isEmpty());

        auto closed = std::make_shared<bool>(false);
        startDetached([](ImGateway *g, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await g->close();
            *flag = true;
        }(bobHome.gateway().get(), closed));
        QVERIFY(world.waitUntil([&] { return *closed; }, 5'000));
        bobHome.account().threads().saveNow();
    }
};

ZINDLE_TEST(TestHomeMentions)
#include "tst_home_mentions.moc"
