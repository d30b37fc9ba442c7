// The home screen's openers of people against the local service: the info page chosen
// for each kind of chat, what each answer of an info page does (and the one answer a
// forward skips), a friend without a chat opened from the friend list, a stranger's chat
// opened, a blocked person's hidden chat, the saved-messages thread, the announcements'
// jump target and their mute switch, the add-friend page in both layouts, and a group
// made on the create page: its create line reaches the members and the group opens.

#include "test_main.h"

#include "home/home_announce.h"
#include "home/home_fixture.h"
#include "home/home_screen.h"

#include "home/home_people_openers.h"
#include "pages/people/add_friend_page.h"
#include "pages/people/friend_applies_page.h"
#include "account/auth_field.h"
#include "core/im_gateway.h"
#include "pages/groups/create_group_page.h"
#include "pages/groups/group_info_page.h"
#include "pages/people/peer_page.h"
#include "pages/people/saved_announce_info_pages.h"
#include "services/social_api.h"
#include "ui/kit/center_toast.h"

#include <QCoroTask>

#include <QTest>

using namespace mv;
using namespace hometest;

namespace {

const QString kFriendList = QStringLiteral("/api/friend/get_friend_list");

QString lastToast()
{
    const auto &n = toastNotice().value();
    return n ? n->text : QString();
}

} // namespace

class TestPeopleOpeners : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }

    void announceJump_data()
    {
        QTest::addColumn<QString>("jump");
        QTest::addColumn<QString>("target");
        QTest::newRow("bare") << "42" << "ann:42";
        QTest::newRow("prefixed") << "ann:42" << "ann:42";
        QTest::newRow("prefix inside") << "x-ann:42" << "ann:x-ann:42";
    }
    void announceJump()
    {
        QFETCH(QString, jump);
        QFETCH(QString, target);
        QCOMPARE(announceJumpTarget(jump), target);
    }

    // Which page a chat's info action builds.
    void infoPageChoice_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("page");
        QTest::newRow("saved messages") << "saved" << "savedInfoPage";
        QTest::newRow("announcements") << "announce" << "announceInfoPage";
        QTest::newRow("friend") << "friend" << "peerPage";
        QTest::newRow("not a friend") << "stranger" << "peerPage";
        QTest::newRow("group") << "group" << "groupInfoPage";
    }
    void infoPageChoice()
    {
        QFETCH(QString, kind);
        QFETCH(QString, page);
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        if (kind == QLatin1String("friend"))
            world.befriend(ann, bob);
        HomePageState &home = world.signIn(ann);
        ThreadPtr thread;
        if (kind == QLatin1String("saved"))
            thread = home.ensureSaved();
        else if (kind == QLatin1String("announce"))
            thread = home.areas().announce().ensure();
        else if (kind == QLatin1String("group"))
            thread = std::make_shared<Thread>(QStringLiteral("g1"), true, QStringLiteral("Team"));
        else
            thread = std::make_shared<Thread>(bob.userID, false, QStringLiteral("Bobby"));
        std::unique_ptr<QWidget> built(home.peopleOpeners().infoPage(thread));
        QCOMPARE(built->objectName(), page);
        if (auto *peer = qobject_cast<PeerPage *>(built.get())) {
            // A peer missing from the friend list is shown under the chat's title until
            // the profile read answers.
            if (kind == QLatin1String("stranger"))
                QCOMPARE(peer->person().nickname, QStringLiteral("Bobby"));
            // The page's loads end before the session they use does.
            QVERIFY(world.waitUntil([&] { return peer->loaded(); }));
            QCOMPARE(peer->person().userID, bob.userID);
        }
        if (auto *group = qobject_cast<GroupInfoPage *>(built.get()))
            QVERIFY(world.waitUntil([&] { return group->loaded(); }));
    }

    // A person's page closed while its loads run (the page popped, or the account signed
    // out with it open): the loads that come back afterwards leave the closed page alone.
    // The page is closed after each number of event-loop turns up to the turns a full load
    // takes, so that every step of its loads sees it gone once.
    void peerPageClosedWhileLoading()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(ann, bob);
        HomePageState &home = world.signIn(ann);
        const ThreadPtr thread = home.account().threads().ensure(bob.userID, false, QStringLiteral("bob"));
        int turns = 0;
        {
            std::unique_ptr<QWidget> page(home.peopleOpeners().infoPage(thread));
            auto *peer = qobject_cast<PeerPage *>(page.get());
            QVERIFY(peer);
            QVERIFY(world.waitUntil([&] { return peer->loaded() || (++turns, false); }));
        }
        QVERIFY(turns > 0);
        for (int k = 0; k <= turns; ++k) {
            QWidget *page = home.peopleOpeners().infoPage(thread);
            int left = k;
            QVERIFY(world.waitUntil([&] { return left-- <= 0; }));
            delete page;
            // Every read the page started gets its answer.
            world.pass(2'000);
            QVERIFY(world.escaped.isEmpty());
        }
    }

    // The saved-messages page counts messages without a service kind; the
    // announcements page counts every shown message, and its switch follows a toggle.
    void specialInfoPages()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        HomePageState &home = world.signIn(ann);
        const ThreadPtr saved = home.ensureSaved();
        QCOMPARE(saved->title, QStringLiteral("收藏夹"));
        std::unique_ptr<QWidget> empty(home.peopleOpeners().infoPage(saved));
        QCOMPARE(static_cast<SavedInfoPage *>(empty.get())->countLine(), QStringLiteral("0 条消息"));
        mvApplyLang(MvLang::en);
        std::unique_ptr<QWidget> english(home.peopleOpeners().infoPage(saved));
        QCOMPARE(static_cast<SavedInfoPage *>(english.get())->countLine(),
                 fillL(tableL(MvLang::en, QStringLiteral("%s 条消息")), {QStringLiteral("0")}));
        mvApplyLang(MvLang::zh);
        const ThreadPtr announce = home.areas().announce().ensure();
        std::unique_ptr<QWidget> page(home.peopleOpeners().infoPage(announce));
        auto *info = static_cast<AnnounceInfoPage *>(page.get());
        QVERIFY(!info->muted());
        info->toggleMute();
        QVERIFY(info->muted());
        QVERIFY(announce->muted);
        info->toggleMute();
        QVERIFY(!info->muted());
        QVERIFY(!announce->muted);
    }

    // What each answer of a direct chat's info page does: a reload or not, and the
    // answer skipped once after a forward.
    void afterInfoAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<bool>("searches");
        QTest::newRow("closed") << "" << false << false << true << false;
        QTest::newRow("unblock") << "unblock" << false << false << true << false;
        QTest::newRow("block") << "block" << false << false << true << false;
        QTest::newRow("wipe") << "wipe" << false << false << true << false;
        QTest::newRow("call") << "call:video" << false << false << false << false;
        QTest::newRow("chat") << "chat" << false << false << false << false;
        QTest::newRow("search") << "search" << false << false << false << true;
        QTest::newRow("skipped once") << "block" << false << true << false << false;
    }
    void afterInfoAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, group);
        QFETCH(bool, skip);
        QFETCH(bool, reloads);
        QFETCH(bool, searches);
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(ann, bob);
        HomePageState &home = world.signIn(ann);
        const ThreadPtr thread = group ? std::make_shared<Thread>(QStringLiteral("g1"), true, QStringLiteral("Team"))
                                       : home.account().threads().ensure(bob.userID, false, QStringLiteral("bob"));
        // A page answers "wipe" once the friendship is gone on the service.
        if (answer == QLatin1String("wipe")) {
            SocialApi api(ann.session);
            QCoro::waitFor(api.deleteFriend(bob.userID));
        }
        if (skip)
            home.peopleOpeners().skipNextAfterInfo();
        const int64_t serial = home.screen().searchSerial;
        world.server.recordRequests(true);
        bool done = false;
        // The answer is named before the wait: a conditional made inside the co_await is
        // destroyed twice by this compiler and took the table's own string with it.
        const std::optional<QString> said = answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
        startDetached([](PeopleOpeners *o, ThreadPtr t, std::optional<QString> a, bool *flag) -> QCoro::Task<> {
            co_await o->afterInfo(t, a);
            *flag = true;
        }(&home.peopleOpeners(), thread, said, &done));
        QVERIFY(world.waitUntil([&] { return done; }));
        QCOMPARE(world.server.requestCount(kFriendList) > 0, reloads);
        QCOMPARE(home.screen().searchSerial != serial, searches);
        QVERIFY(!home.peopleOpeners().skipsAfterInfo());
        if (answer == QLatin1String("block") && !skip)
            QVERIFY(thread->hidden);
        // The wiped chat stays erased past the reload that follows.
        if (answer == QLatin1String("wipe"))
            QVERIFY(home.account().threads().erasedPeers().contains(bob.userID));
    }

    // A friend without a chat opens from the friend list, titled as the friend.
    void friendWithoutAChatOpens()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(ann, bob);
        HomePageState &home = world.signIn(ann);
        QVERIFY(!world.direct(bob));
        const Person *f = home.account().people().friendOf(bob.userID);
        QVERIFY(f);
        home.peopleOpeners().openFriend(*f);
        QVERIFY(world.direct(bob));
        QCOMPARE(home.screen().activeKey.value_or(QString()), threadKeyOf(bob.userID, false));
        QCOMPARE(world.direct(bob)->title, f->title());
    }

    // A stranger's chat: a friend goes to the friend's chat; an erased peer comes back;
    // a title that was the ID takes the given name.
    void openStranger_data()
    {
        QTest::addColumn<bool>("isFriend");
        QTest::addColumn<bool>("erased");
        QTest::addColumn<QString>("title");
        QTest::newRow("stranger") << false << false << "Bob B";
        QTest::newRow("erased stranger") << false << true << "Bob B";
        QTest::newRow("friend") << true << false << "bob";
    }
    void openStranger()
    {
        QFETCH(bool, isFriend);
        QFETCH(bool, erased);
        QFETCH(QString, title);
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        if (isFriend)
            world.befriend(ann, bob);
        HomePageState &home = world.signIn(ann);
        if (erased) {
            home.account().threads().erasedPeers().insert(bob.userID);
            home.account().threads().ensure(bob.userID, false, bob.userID);
        }
        home.peopleOpeners().openStranger(bob.userID, QStringLiteral("http://x/face.png"), QStringLiteral(" Bob B "));
        QVERIFY(world.direct(bob));
        QCOMPARE(world.direct(bob)->title, title);
        QCOMPARE(home.screen().activeKey.value_or(QString()), threadKeyOf(bob.userID, false));
        QVERIFY(!home.account().threads().erasedPeers().contains(bob.userID));
        QCOMPARE(home.strangers().opened(bob.userID), !isFriend);
        // Never my own chat.
        home.peopleOpeners().openStranger(ann.userID, QString(), QStringLiteral("me"));
        QCOMPARE(home.screen().activeKey.value_or(QString()), threadKeyOf(bob.userID, false));
    }

    // The hidden chat of a blocked person opens only with something worth showing.
    void hiddenPeer()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        HomeScreen screen(world, ann, HomeScreen::wide);
        HomePageState &home = screen.home();
        home.peopleOpeners().openHiddenPeer(bob.userID);
        QCOMPARE(lastToast(), QStringLiteral("没有会话记录"));
        QVERIFY(!home.screen().chatOpen);
    }

    // The saved-messages thread opens from the friend list.
    void savedOpens()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        HomePageState &home = world.signIn(ann);
        home.peopleOpeners().openSaved();
        QCOMPARE(home.screen().activeKey.value_or(QString()), threadKeyOf(ann.userID, false));
        QCOMPARE(home.screen().chatOrigin.value_or(QString()), QStringLiteral("friends"));
    }

    // A group made with two friends on the create page: the members get its create line
    // naming them, and the new group's chat opens holding that line.
    void createdGroupOpensWithItsLine()
    {
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        const Account cat = world.account(QStringLiteral("cat"));
        world.befriend(ann, bob);
        world.befriend(ann, cat);
        QStringList bobGot;
        QObject::connect(&world.link(bob), &ImGateway::messages, &world.link(bob), [&](const TextMessage &m) {
            if (m.serviceKind() == QLatin1String("create"))
                bobGot << m.text();
        });
        HomeScreen screen(world, ann, HomeScreen::wide);
        HomePageState &home = screen.home();
        startDetached(home.peopleOpeners().createGroup());
        CreateGroupPage *page = nullptr;
        QVERIFY(world.waitUntil([&] { return (page = screen.window.findChild<CreateGroupPage *>()) != nullptr; }));
        page->nameField()->setText(QStringLiteral("Trail"));
        page->toggle(cat.userID);
        page->toggle(bob.userID);
        startDetached(page->create());
        QVERIFY(world.waitUntil([&] {
            const QString active = home.screen().activeKey.value_or(QString());
            return active.startsWith(threadKeyOf(QString(), true)) && home.screen().chatOpen;
        }));
        const ThreadPtr group = home.threads().value(home.screen().activeKey.value_or(QString()));
        QVERIFY(group && group->isGroup);
        QCOMPARE(group->title, QStringLiteral("Trail"));
        QVERIFY(world.waitUntil([&] { return !bobGot.isEmpty(); }));
        QVERIFY2(bobGot.first().contains(QStringLiteral("cat")) && bobGot.first().contains(QStringLiteral("bob")),
                 qPrintable(bobGot.first()));
        bool staged = false;
        for (const TextMessage &m : group->messages)
            staged = staged || (m.serviceKind() == QLatin1String("create") && m.text() == bobGot.first());
        QVERIFY(staged);
    }

    // Add friend: a side page in the split layout, a pushed page in the single pane; a
    // sent request is confirmed and reloads.
    void addFriendInBothLayouts_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::newRow("split") << true;
        QTest::newRow("single pane") << false;
    }
    void addFriendInBothLayouts()
    {
        QFETCH(bool, wide);
        HomeWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        HomeScreen screen(world, ann, wide ? HomeScreen::wide : HomeScreen::narrow);
        HomePageState &home = screen.home();
        startDetached(home.peopleOpeners().addFriend(bob.userID));
        AddFriendPage *page = nullptr;
        QVERIFY(world.waitUntil([&] {
            page = screen.window.findChild<AddFriendPage *>();
            return page && page->found();
        }));
        QCOMPARE(page->found()->userID, bob.userID);
        QCOMPARE(home.screen().sidePage.has_value(), wide);
        world.server.recordRequests(true);
        startDetached(page->send());
        QVERIFY(world.waitUntil([&] { return lastToast() == QStringLiteral("已发送申请，对方同意后会出现在好友里"); }));
        QVERIFY(world.waitUntil([&] { return world.server.requestCount(kFriendList) > 0; }));
    }
};

ZINDLE_TEST(TestPeopleOpeners)
#include "tst_people_openers.moc"
