// The add-friend page against the local service: lookups by user ID and custom ID, the
// service's own lookup rule, the page's lookup rules and buttons, a request that
// arrives and is accepted, and an early answer that lands after a later lookup.

#include "test_main.h"

#include "services/social_fixture.h"

#include "account/auth_field.h"
#include "core/lang.h"
#include "pages/people/add_friend_page.h"
#include "pages/people/page_button.h"
#include "services/dm_api.h"
#include "ui/toolkit/navigator.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

const QString kLookup = QStringLiteral("/svc/alias/lookup");

std::unique_ptr<AddFriendPage> pageFor(const Account &me, QString initialID = {})
{
    AddFriendPage::Inputs in;
    in.social = std::make_shared<SocialApi>(me.session);
    in.myID = me.userID;
    in.initialID = std::move(initialID);
    return std::make_unique<AddFriendPage>(std::move(in));
}

// Types the ID and runs one lookup to its end.
void lookUp(AddFriendPage &page, const QString &id)
{
    page.idField()->setText(id);
    QVERIFY(succeeds(page.lookup()));
}

// The lookup service's answer for the asker: the user ID it names, or empty.
QString serviceLookup(const Account &asker, const QString &q)
{
    json::object body;
    body["q"] = jstr(q);
    const json::object reply =
        valueOf(SocialApi::data(Endpoints::call(QStringLiteral("/alias/lookup")), body, asker.session.token));
    return jsonText(reply, "userID");
}

} // namespace

class TestAddFriendPage : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }

    // What the page shows for the user behind an ID, by who that user is to me.
    void lookupRules_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("typed"); // "bob", "bob custom", "me", "me custom", or an ID
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("sendLabel");
        QTest::addColumn<bool>("chatShown");
        QTest::newRow("by user ID") << "" << "bob" << true << "" << "发送好友申请" << true;
        QTest::newRow("by custom ID, other case") << "" << "bob custom" << true << "" << "发送好友申请" << true;
        QTest::newRow("open policy") << "open" << "bob" << true << "" << "添加" << true;
        QTest::newRow("closed policy") << "closed" << "bob" << true << "对方拒绝好友申请" << "发送好友申请" << false;
        QTest::newRow("not findable") << "hidden" << "bob" << false << "没有这个用户 ID" << "" << false;
        QTest::newRow("not findable, custom ID") << "hidden" << "bob custom" << false << "没有这个用户 ID" << ""
                                                 << false;
        QTest::newRow("blocked me") << "theyBlock" << "bob" << false << "没有这个用户 ID" << "" << false;
        QTest::newRow("I blocked") << "iBlock" << "bob" << false << "没有这个用户 ID" << "" << false;
        QTest::newRow("nobody") << "" << "8888888888" << false << "没有这个用户 ID" << "" << false;
        QTest::newRow("own user ID") << "" << "me" << false << "这是你自己的用户 ID" << "" << false;
        QTest::newRow("own custom ID, other case") << "" << "me custom" << false << "这是你自己的用户 ID" << ""
                                                   << false;
        QTest::newRow("blank") << "" << "   " << false << "请输入对方的用户 ID" << "" << false;
    }
    void lookupRules()
    {
        QFETCH(QString, setup);
        QFETCH(QString, typed);
        QFETCH(bool, found);
        QFETCH(QString, note);
        QFETCH(QString, sendLabel);
        QFETCH(bool, chatShown);
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        SocialApi annApi(me.session);
        SocialApi bobApi(bob.session);
        QVERIFY(!valueOf(annApi.setCustomID(QStringLiteral("AnnSelf"))).isNull());
        QVERIFY(!valueOf(bobApi.setCustomID(QStringLiteral("BobTheOne"))).isNull());
        ProfileChange c;
        c.findable = setup != QLatin1String("hidden");
        c.addPolicy = setup == QLatin1String("open") ? QStringLiteral("open")
                      : setup == QLatin1String("closed") ? QStringLiteral("closed")
                                                         : QStringLiteral("verify");
        QVERIFY(succeeds(bobApi.updateProfile(QString(), QStringLiteral("Bob"), c)));
        if (setup == QLatin1String("theyBlock"))
            QVERIFY(succeeds(bobApi.block(me.userID)));
        if (setup == QLatin1String("iBlock"))
            QVERIFY(succeeds(annApi.block(bob.userID)));
        const QString id = typed == QLatin1String("bob")          ? bob.userID
                           : typed == QLatin1String("bob custom") ? QStringLiteral("bobtheONE")
                           : typed == QLatin1String("me")         ? me.userID
                           : typed == QLatin1String("me custom")  ? QStringLiteral("ANNSELF")
                                                                  : typed;
        service.server.recordRequests(true);
        auto page = pageFor(me);
        lookUp(*page, id);
        QCOMPARE(page->found().has_value(), found);
        QCOMPARE(page->note(), note);
        QVERIFY(!page->searching());
        QCOMPARE(page->findButton()->text(), QStringLiteral("查找"));
        if (found) {
            QCOMPARE(page->found()->userID, bob.userID);
            QCOMPARE(page->sendButton()->text(), sendLabel);
            QCOMPARE(page->sendButton()->enabledLook(), setup != QLatin1String("closed"));
        }
        QCOMPARE(!page->chatButton()->isHidden() && page->showsCard(), chatShown);
        // Neither the own IDs nor a blank field ask the service for a user.
        if (typed.startsWith(QLatin1String("me")) || typed.trimmed().isEmpty())
            QCOMPARE(service.requestsTo(QStringLiteral("/get_users_info")).size()
                         + service.requestsTo(kLookup).size(),
                     typed == QLatin1String("me custom") ? 1 : 0); // the own profile read only
    }

    // The service itself hides who keeps out of searches or blocked the asker, the same
    // as an unknown ID, whichever ID is asked for.
    void serviceLookupRule_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("found");
        QTest::newRow("plain") << "" << true;
        QTest::newRow("not findable") << "hidden" << false;
        QTest::newRow("blocked the asker") << "theyBlock" << false;
        QTest::newRow("blocked by the asker") << "iBlock" << true;
    }
    void serviceLookupRule()
    {
        QFETCH(QString, setup);
        QFETCH(bool, found);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        SocialApi bobApi(bob.session);
        QVERIFY(!valueOf(bobApi.setCustomID(QStringLiteral("BobTheOne"))).isNull());
        if (setup == QLatin1String("hidden")) {
            ProfileChange c;
            c.findable = false;
            QVERIFY(succeeds(bobApi.updateProfile(QString(), QStringLiteral("Bob"), c)));
        }
        if (setup == QLatin1String("theyBlock"))
            QVERIFY(succeeds(bobApi.block(ann.userID)));
        if (setup == QLatin1String("iBlock"))
            QVERIFY(succeeds(SocialApi(ann.session).block(bob.userID)));
        QCOMPARE(serviceLookup(ann, bob.userID), found ? bob.userID : QString());
        QCOMPARE(serviceLookup(ann, QStringLiteral("bobtheone")), found ? bob.userID : QString());
        // Whoever looks themself up finds themself.
        QCOMPARE(serviceLookup(bob, QStringLiteral("BOBTHEONE")), bob.userID);
    }

    // Found by custom ID, asked, accepted: both friend lists hold the other; the page
    // closes with true once the request went out.
    void requestArrivesAndIsAccepted()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        SocialApi bobApi(bob.session);
        QVERIFY(!valueOf(bobApi.setCustomID(QStringLiteral("BobTheOne"))).isNull());
        Navigator nav;
        nav.resize(800, 600);
        nav.pushRoute(new MvPage, RouteOptions::page(QStringLiteral("/home")));
        auto *page = pageFor(ann).release();
        RouteResult<bool> result = nav.push<bool>(page, RouteOptions::page(QStringLiteral("/add")));
        lookUp(*page, QStringLiteral("BobTheOne"));
        QVERIFY(page->found());
        page->greetingField()->setText(QStringLiteral("hi, it is Ann"));
        QVERIFY(succeeds(page->send()));
        QTRY_VERIFY(result.isDone());
        QCOMPARE(result.value(), std::optional<bool>(true));
        const QList<FriendRequest> toBob = valueOf(bobApi.incomingRequests());
        QCOMPARE(toBob.size(), 1);
        QCOMPARE(toBob.first().fromUserID, ann.userID);
        QCOMPARE(toBob.first().message, QStringLiteral("hi, it is Ann"));
        QVERIFY(succeeds(bobApi.respondToRequest(toBob.first(), true)));
        const auto ids = [](const QList<Person> &people) {
            QStringList out;
            for (const Person &p : people)
                out << p.userID;
            return out;
        };
        QVERIFY(ids(valueOf(SocialApi(ann.session).friends())).contains(bob.userID));
        QVERIFY(ids(valueOf(bobApi.friends())).contains(ann.userID));
    }

    // A refused send keeps the page open with the service's message, in either language.
    void refusedSendShowsTheMessage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("zh") << int(MvLang::zh);
        QTest::newRow("en") << int(MvLang::en);
    }
    void refusedSendShowsTheMessage()
    {
        QFETCH(int, lang);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        auto page = pageFor(ann);
        lookUp(*page, bob.userID);
        QVERIFY(page->found());
        // Bob blocks Ann after she found him.
        QVERIFY(succeeds(SocialApi(bob.session).block(ann.userID)));
        mvApplyLang(MvLang(lang));
        QVERIFY(succeeds(page->send()));
        QVERIFY(!page->sending());
        QVERIFY(!page->note().isEmpty());
        QCOMPARE(page->note(), lang == int(MvLang::zh) ? QStringLiteral("没有这个用户 ID")
                                                       : tableL(MvLang::en, QStringLiteral("没有这个用户 ID")));
        QVERIFY(page->sendButton()->enabledLook());
    }

    // A user who takes messages from friends only: the chat button says so and is off.
    void friendsOnlyMessages()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        QVERIFY(settle(DmApi(bob.session).setAllow(DmAllow::friends))->value.has_value());
        auto page = pageFor(ann);
        lookUp(*page, bob.userID);
        QVERIFY(page->found());
        QCOMPARE(page->mayWrite(), std::optional<bool>(false));
        QCOMPARE(page->chatButton()->text(), QStringLiteral("对方只接收好友的消息"));
        QVERIFY(!page->chatButton()->enabledLook());
    }

    // The first lookup's answer is held and lands after a second lookup's: the page keeps
    // the second user, and the chat opens with them.
    void lateAnswerOfAnEarlierLookupIsDropped()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        const Account cat = service.account(QStringLiteral("cat"));
        QString chattedWith;
        AddFriendPage::Inputs in;
        in.social = std::make_shared<SocialApi>(ann.session);
        in.myID = ann.userID;
        in.onChat = [&](const Person &p) { chattedWith = p.userID; };
        AddFriendPage page(std::move(in));
        service.server.recordRequests(true);
        service.server.holdPath(kLookup);
        page.idField()->setText(bob.userID);
        auto first = zt::launch(page.lookup());
        QTRY_COMPARE(service.requestsTo(kLookup).size(), 1);
        service.server.clearAnswers(kLookup);
        page.idField()->setText(cat.userID);
        QTest::keyClick(page.idField()->edit(), Qt::Key_Return); // Enter looks up while one runs
        QTRY_VERIFY(page.found() && page.found()->userID == cat.userID);
        QTRY_VERIFY(!page.searching());
        service.server.releasePath(kLookup);
        QTRY_VERIFY(first->done);
        QCOMPARE(page.found()->userID, cat.userID);
        QVERIFY(page.note().isEmpty());
        QVERIFY(!page.searching());
        page.chatButton()->tap();
        QCOMPARE(chattedWith, cat.userID);
    }

    // Opened with an ID, the page looks it up once it is shown.
    void initialIDIsLookedUp()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        auto page = pageFor(ann, bob.userID);
        page->show();
        QTRY_VERIFY(page->found() && page->found()->userID == bob.userID);
    }
};

ZINDLE_TEST(TestAddFriendPage)
#include "tst_people_add_friend.moc"
