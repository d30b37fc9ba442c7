// Group administration from the home screen against the local service: leaving the open
// group from its info page closes the chat and drops it here; inviting friends by each
// one's group-invite setting; sharing a group as a card into a picked chat.

#include "home_screen.h"
#include "run_task.h"
#include "test_main.h"

#include "core/detached.h"
#include "home/group_admin.h"
#include "home/home_areas.h"
#include "home/home_people_openers.h"
#include "pages/groups/group_info_page.h"
#include "services/cards.h"
#include "services/invite_api.h"
#include "services/social_api.h"
#include "session/social_book.h"
#include "session/thread_book.h"
#include "core/mute_time.h"
#include "home/home_people_rules.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/mute_countdown.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/motion.h"

#include <QTest>

using namespace mv;

namespace {

QString adminToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

bool inGroup(const hometest::Account &who, const QString &groupID)
{
    SocialApi api(who.session);
    for (const GroupRoom &g : zt::runToEnd(api.groups()))
        if (g.groupID == groupID)
            return true;
    return false;
}

} // namespace

class TestGroupAdmin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }
    void init() { mvApplyLang(MvLang::zh); }

    // Leaving the open group from its page: two answers, then the chat closes, the thread
    // goes, the group counts as left here and on the service.
    void leavingTheOpenGroupClosesIt()
    {
        hometest::HomeWorld world;
        const hometest::Account olga = world.account(QStringLiteral("olga"));
        const hometest::Account ann = world.account(QStringLiteral("ann"));
        const QString gid = world.group(QStringLiteral("hikers"), {olga, ann});
        hometest::HomeScreen screen(world, ann, hometest::HomeScreen::narrow);
        HomePageState &home = screen.home();
        const QString key = home.key(gid, true);
        QVERIFY(world.waitUntil([&] { return home.threads().contains(key); }));
        home.openThread(home.threads().value(key));
        QVERIFY(world.waitUntil([&] { return home.screen().activeKey == std::optional<QString>(key); }));

        startDetached(home.peopleOpeners().openInfo(home.threads().value(key)));
        GroupInfoPage *page = nullptr;
        QVERIFY(world.waitUntil([&] { return (page = qobject_cast<GroupInfoPage *>(screen.top())) != nullptr; }));
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        QVERIFY(page->rowTitles().contains(QStringLiteral("退出群组")));
        DialogScript script;
        script.next().tap(QStringLiteral("退出"));
        script.next().tap(QStringLiteral("退出"));
        startDetached(page->leave());
        QVERIFY(world.waitUntil([&] { return !home.threads().contains(key); }));
        QVERIFY(!home.screen().activeKey.has_value());
        QVERIFY(!home.screen().chatOpen);
        QVERIFY(home.account().threads().leftGroups().contains(gid));
        QVERIFY(!inGroup(ann, gid));
        // A reload does not bring it back.
        zt::runToEnd(home.reloads().reload());
        QVERIFY(!home.threads().contains(key));
    }

    // Friends invited by their setting: "open" added, "ask" sent a card, "closed" refused
    // and named in the toast.
    void inviteBySetting_data()
    {
        QTest::addColumn<QStringList>("policies"); // of bob, cara, dan
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("carded");
        QTest::newRow("all open") << QStringList{"open", "open", "open"} << "已邀请" << QStringList{"bob", "cara", "dan"}
                                  << QStringList{};
        QTest::newRow("one asks") << QStringList{"ask", "open", "open"} << "已邀请" << QStringList{"cara", "dan"}
                                  << QStringList{"bob"};
        QTest::newRow("all ask") << QStringList{"ask", "ask", "ask"} << "已把进群邀请发到他们的聊天里" << QStringList{}
                                 << QStringList{"bob", "cara", "dan"};
        QTest::newRow("one closed") << QStringList{"closed", "open", "ask"} << "对方开启了进群保护，无法邀请"
                                    << QStringList{"cara"} << QStringList{"dan"};
        QTest::newRow("two closed") << QStringList{"closed", "closed", "open"} << "bob、cara 开启了进群保护，无法邀请"
                                    << QStringList{"dan"} << QStringList{};
    }
    void inviteBySetting()
    {
        QFETCH(QStringList, policies);
        QFETCH(QString, toast);
        QFETCH(QStringList, added);
        QFETCH(QStringList, carded);
        hometest::HomeWorld world;
        const hometest::Account olga = world.account(QStringLiteral("olga"));
        QList<hometest::Account> friends{world.account(QStringLiteral("bob")), world.account(QStringLiteral("cara")),
                                          world.account(QStringLiteral("dan"))};
        for (int i = 0; i < friends.size(); ++i) {
            world.befriend(olga, friends.at(i));
            ProfileChange change;
            change.groupInvite = policies.at(i);
            SocialApi api(friends.at(i).session);
            zt::runToEnd(api.updateProfile(QString(), friends.at(i).nickname, change));
        }
        const QString gid = world.group(QStringLiteral("hikers"), {olga});
        hometest::HomeScreen screen(world, olga, hometest::HomeScreen::narrow);
        HomePageState &home = screen.home();
        QVERIFY(world.waitUntil([&] { return home.account().people().groupOf(gid) != nullptr; }));
        QVERIFY(world.waitUntil([&] { return home.account().people().friends().size() == 3; }));
        const GroupRoom group = *home.account().people().groupOf(gid);
        QStringList ids;
        for (const auto &f : friends)
            ids << f.userID;
        toastNotice().set(std::nullopt);
        auto run = zt::launch(home.areas().groups().inviteFriendsToGroup(group, ids));
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QCOMPARE(adminToast(), toast);
        for (const auto &f : friends) {
            QCOMPARE(inGroup(f, gid), added.contains(f.nickname));
            const ThreadPtr chat = home.threads().value(home.key(f.userID, false));
            bool card = false;
            if (chat)
                for (const TextMessage &m : chat->messages)
                    card = card || (m.serviceKind() == QLatin1String("group_invite") && GroupCard::from(m.text()));
            QCOMPARE(card, carded.contains(f.nickname));
        }
    }

    // A removed friend who accepts group invitations themselves comes back through the
    // card of a new invitation, whether the group is public (the card's link) or private
    // (the card's ticket): the invitation registers the offer the service asks of a
    // removed member in both cases.
    void removedFriendBackByNewCard_data()
    {
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("public group") << true;
        QTest::newRow("private group") << false;
    }
    void removedFriendBackByNewCard()
    {
        QFETCH(bool, isPublic);
        hometest::HomeWorld world;
        const hometest::Account olga = world.account(QStringLiteral("olga"));
        const hometest::Account bob = world.account(QStringLiteral("bob"));
        world.befriend(olga, bob);
        ProfileChange change;
        change.groupInvite = QStringLiteral("ask");
        SocialApi bobApi(bob.session);
        zt::runToEnd(bobApi.updateProfile(QString(), bob.nickname, change));
        const QString gid = world.group(QStringLiteral("hikers"), {olga, bob});
        SocialApi olgaApi(olga.session);
        if (isPublic)
            zt::runToEnd(InviteApi(olga.session).groupMode(gid, true));
        zt::runToEnd(olgaApi.kickMember(gid, bob.userID));
        QVERIFY(!inGroup(bob, gid));
        hometest::HomeScreen screen(world, olga, hometest::HomeScreen::narrow);
        HomePageState &home = screen.home();
        QVERIFY(world.waitUntil([&] { return home.account().people().groupOf(gid) != nullptr; }));
        QVERIFY(world.waitUntil([&] { return home.account().people().friends().size() == 1; }));
        auto run = zt::launch(home.areas().groups().inviteFriendsToGroup(*home.account().people().groupOf(gid), {bob.userID}));
        QVERIFY(world.waitUntil([&] { return run->done; }));
        const ThreadPtr chat = home.threads().value(home.key(bob.userID, false));
        QVERIFY(chat);
        std::optional<GroupCard> card;
        for (const TextMessage &m : chat->messages)
            if (const auto c = GroupCard::from(m.text()))
                card = c;
        QVERIFY(card);
        QCOMPARE(card->open(), isPublic);
        if (isPublic)
            zt::runToEnd(bobApi.acceptGroupInvite(gid, olga.userID));
        else
            zt::runToEnd(InviteApi(bob.session).ticketAccept(card->ticket));
        QVERIFY(inGroup(bob, gid));
    }

    // A muted member's composer note counts down; when the mute runs out the block is
    // checked again and the composer comes back.
    void mutedComposerCountsDown()
    {
        hometest::HomeWorld world;
        const hometest::Account olga = world.account(QStringLiteral("olga"));
        const hometest::Account ann = world.account(QStringLiteral("ann"));
        const QString gid = world.group(QStringLiteral("hikers"), {olga, ann});
        SocialApi olgaApi(olga.session);
        zt::runToEnd(olgaApi.muteMember(gid, ann.userID, 90));
        hometest::HomeScreen screen(world, ann, hometest::HomeScreen::wide);
        HomePageState &home = screen.home();
        const QString key = home.key(gid, true);
        QVERIFY(world.waitUntil([&] { return home.threads().contains(key); }));
        home.openThread(home.threads().value(key));
        zt::runToEnd(home.loadPinRole(gid, true));
        QVERIFY(world.waitUntil([&] { return home.rules().mutedUntil(*home.threads().value(key)) > 0; }));
        const int64_t until = home.rules().mutedUntil(*home.threads().value(key));
        QCOMPARE(home.rules().blockNote(*home.threads().value(key)), std::optional<QString>(mutedNote(until)));
        QVERIFY(mutedNote(until).contains(QStringLiteral("01:")));
        MuteCountdown *note = nullptr;
        QVERIFY(world.waitUntil([&] { return (note = screen.page()->findChild<MuteCountdown *>()) != nullptr; }));
        QCOMPARE(note->until(), until);
        QVERIFY(world.waitUntil([&] { return !home.rules().blockNote(*home.threads().value(key)).has_value(); }, 120'000));
        // The countdown's end rebuilt the chat: no note any more.
        QVERIFY(world.waitUntil([&] { return screen.page()->findChild<MuteCountdown *>() == nullptr; }));
    }

    // An admin's change to a member shows in that member's open chat as soon as its push
    // arrives, well before the quiet reload a notice also asks for (600 ms at the
    // soonest): a mute brings the composer's countdown, an unmute lifts it, and a role
    // change moves the badge of the member's messages.
    void memberChangeReachesTheOpenChat_data()
    {
        QTest::addColumn<QString>("before"); // "", "muted" or "admin"
        QTest::addColumn<QString>("change"); // mute, unmute, promote, demote, mute all
        QTest::addColumn<bool>("mutedAfter");
        QTest::addColumn<QString>("badgeAfter");
        QTest::addColumn<bool>("allMutedAfter");
        QTest::newRow("muted") << QString() << "mute" << true << QString() << false;
        QTest::newRow("unmuted") << "muted" << "unmute" << false << QString() << false;
        QTest::newRow("made admin") << QString() << "promote" << false << QStringLiteral("管理员") << false;
        QTest::newRow("made member") << "admin" << "demote" << false << QString() << false;
        QTest::newRow("whole group muted") << QString() << "mute all" << false << QString() << true;
    }
    void memberChangeReachesTheOpenChat()
    {
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(bool, mutedAfter);
        QFETCH(QString, badgeAfter);
        QFETCH(bool, allMutedAfter);
        hometest::HomeWorld world;
        const hometest::Account olga = world.account(QStringLiteral("olga"));
        const hometest::Account ann = world.account(QStringLiteral("ann"));
        const hometest::Account bob = world.account(QStringLiteral("bob"));
        const QString gid = world.group(QStringLiteral("hikers"), {olga, ann, bob});
        SocialApi owner(olga.session);
        zt::runToEnd(owner.setMemberRole(gid, ann.userID, true));
        SocialApi admin(ann.session);
        if (before == QLatin1String("muted"))
            zt::runToEnd(admin.muteMember(gid, bob.userID, 600));
        if (before == QLatin1String("admin"))
            zt::runToEnd(owner.setMemberRole(gid, bob.userID, true));

        hometest::HomeScreen screen(world, bob, hometest::HomeScreen::wide);
        HomePageState &home = screen.home();
        const QString key = home.key(gid, true);
        QVERIFY(world.waitUntil([&] { return home.threads().contains(key); }));
        home.openThread(home.threads().value(key));
        QVERIFY(world.waitUntil([&] { return home.account().people().rosterLoaded(gid); }));
        const auto muteNote = [&] { return screen.page()->findChild<MuteCountdown *>(); };
        QVERIFY(world.waitUntil([&] { return (muteNote() != nullptr) == (before == QLatin1String("muted")); }));
        // Settle what the start asked for, so only the change's own push is left to act.
        world.pass(10'000);

        if (change == QLatin1String("mute"))
            zt::runToEnd(admin.muteMember(gid, bob.userID, 600));
        else if (change == QLatin1String("unmute"))
            zt::runToEnd(admin.unmuteMember(gid, bob.userID));
        else if (change == QLatin1String("mute all"))
            zt::runToEnd(owner.setGroupMuted(gid, true));
        else
            zt::runToEnd(owner.setMemberRole(gid, bob.userID, change == QLatin1String("promote")));

        // Small steps: the replies have real time to come while virtual time stays short
        // of the quiet reload.
        const auto shown = [&] {
            const ThreadPtr t = home.threads().value(key);
            return (home.rules().mutedUntil(*t) > 0) == mutedAfter && (muteNote() != nullptr) == mutedAfter
                && home.rules().rolesOf(gid).value(bob.userID) == badgeAfter
                // my moderation mark follows my role both ways
                && home.account().people().moderates(gid) == (badgeAfter == QStringLiteral("管理员"))
                && (home.rules().blockNote(*t) == std::optional<QString>(QStringLiteral("全员禁言中"))) == allMutedAfter;
        };
        QVERIFY(world.waitUntil(shown, 400, 2));
    }

    // Sharing a private group: the picked friend's chat gets a card with a ticket for that
    // chat, and opens.
    void shareIntoAPickedChat()
    {
        hometest::HomeWorld world;
        const hometest::Account olga = world.account(QStringLiteral("olga"));
        const hometest::Account bob = world.account(QStringLiteral("bob"));
        world.befriend(olga, bob);
        const QString gid = world.group(QStringLiteral("hikers"), {olga});
        hometest::HomeScreen screen(world, olga, hometest::HomeScreen::narrow);
        HomePageState &home = screen.home();
        QVERIFY(world.waitUntil([&] { return home.account().people().groupOf(gid) != nullptr; }));
        QVERIFY(world.waitUntil([&] { return !home.account().people().friends().isEmpty(); }));
        QString title;
        home.areas().groups().setPort({[&](QString t, QString, QString, QList<ForwardTarget> targets)
                                           -> QCoro::Task<QList<ForwardTarget>> {
            title = t;
            QList<ForwardTarget> picked;
            for (const ForwardTarget &target : targets)
                if (!target.group)
                    picked << target;
            co_return picked.mid(0, 1);
        }});
        auto run = zt::launch(home.areas().groups().shareGroup(*home.account().people().groupOf(gid)));
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QCOMPARE(title, QStringLiteral("发送邀请卡片"));
        const QString key = home.key(bob.userID, false);
        const ThreadPtr chat = home.threads().value(key);
        QVERIFY(chat);
        std::optional<GroupCard> card;
        for (const TextMessage &m : chat->messages)
            if (m.serviceKind() == QLatin1String("group_invite"))
                card = GroupCard::from(m.text());
        QVERIFY(card);
        QVERIFY(!card->isPublic);
        QVERIFY(!card->ticket.isEmpty());
        QCOMPARE(home.screen().activeKey, std::optional<QString>(key));
        QCOMPARE(adminToast(), QStringLiteral("已发送到 bob"));
    }
};

ZINDLE_TEST(TestGroupAdmin)
#include "tst_group_admin.moc"
