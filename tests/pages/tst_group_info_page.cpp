// The group info page against the local service with an owner, an admin, a plain member
// and an outsider: the rows each one sees before and after the members load, every
// moderation action and the service's refusals, leaving and dissolving after two
// answers, the profile save with its lines, and the member browser by visibility.

#include "test_main.h"

#include "page_world.h"

#include "account/auth_field.h"
#include "core/chat_api_exception.h"
#include "core/mute_time.h"
#include "pages/groups/group_dialogs.h"
#include "pages/groups/group_info_page.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_menu.h"
#include "pages/groups/member_browser.h"
#include "pages/groups/member_row.h"
#include "services/invite_api.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/mute_countdown.h"
#include "ui/toolkit/dialog_script.h"
#include "core/appearance.h"
#include "ui/kit/jb_row.h"
#include "ui/toolkit/long_press.h"
#include "ui/toolkit/ui_env.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;

namespace {

// One group of four: the owner, an admin, a plain member; the outsider stays out.
struct GroupClub {
    // The initialisers use the parameter and the body uses the member; both name the same world.
    // The accounts must exist before the body runs, since their IDs make up the group. Only three
    // IDs go into the group, so otto has an account but no membership.
    explicit GroupClub(pagetest::PageWorld &w)
        : world(w), owner(w.account(QStringLiteral("olga"))), admin(w.account(QStringLiteral("adam"))),
          plain(w.account(QStringLiteral("mia"))), outsider(w.account(QStringLiteral("otto")))
    {
        // Olga's ID comes first in the list and she is the owner the tests count on. The group's
        // ID has to be set before the next call, which uses it.
        groupID = w.server.addGroup(QStringLiteral("GroupClub"), {owner.userID, admin.userID, plain.userID});
        // A new group has no admin yet, so the owner raises adam here. Waiting for the answer
        // means a test never starts with the role change still under way.
        w.await(w.social(owner)->setMemberRole(groupID, admin.userID, true));
    }
    // Reads the group afresh through the given account's own session, so a test can check that a
    // change reached the service and other people. A group that isn't found comes back as a
    // default GroupRoom, so a comparison fails instead of reading an empty optional.
    GroupRoom groupAs(const pagetest::Account &who)
    {
        std::optional<GroupRoom> g = world.await(world.social(who)->findGroup(groupID));
        return g.value_or(GroupRoom{});
    }
    // Builds what a page needs when opened as the given account. The group record is fetched here
    // and not later, so any change a test wants in the page's first state, such as switching the
    // group to public, must be made before this call.
    GroupInfoPage::Inputs inputs(const pagetest::Account &who)
    {
        GroupInfoPage::Inputs in;
        in.api = world.social(who);
        in.invites = std::make_shared<InviteApi>(who.session);
        in.group = groupAs(who);
        in.myID = who.userID;
        in.myName = who.nickname;
        // The lines a page would post to the chat are collected in told. The lambda holds the
        // club's address, so the club must not be moved or destroyed while a page may still call
        // it.
        in.onTell = [this](QString text) -> QCoro::Task<> {
            told << text;
            co_return;
        };
        return in;
    }
    // Asks with the owner's session whoever the test is about, so a group that hides its members
    // still gives an answer.
    GroupMember memberOf(const QString &userID)
    {
        for (const GroupMember &m : world.await(world.social(owner)->members(groupID)))
            if (m.userID == userID)
                return m;
        // An empty userID means the person is not in the group; the kick and leave tests rely on
        // that to tell that somebody has gone.
        return GroupMember{};
    }

    // Held by reference, so the world has to outlive the club. Each test declares the world first,
    // which makes it the last to be destroyed.
    pagetest::PageWorld &world;
    pagetest::Account owner, admin, plain, outsider;
    QString groupID;
    QStringList told;
};

// The text of the toast showing now, or an empty string when there is none. The notice does not
// belong to a club or a page, so a text from an earlier step can still be there; a test that only
// checks for some text has to clear it first, as refusals() does.
QString groupToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

} // namespace

// The tests share a pattern: build a GroupInfoPage, push it, wait for loaded(), start an action
// with zt::launch and wait for its done flag. Page actions are coroutines, so checking straight
// after a launch would race with the service. Groups and accounts are made anew for each test, but
// the language, theme, toast and clock are process-wide, and a test that changes the theme or the
// clock has to put it back.
class TestGroupInfoPage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The tests find rows and
    // compare toasts by their Chinese text, so another language left over from elsewhere would
    // make them fail.
    void init() { mvApplyLang(MvLang::zh); }

    // The owner by the record sees the owner rows at once; an admin gets the admin rows
    // only once the members are in; a plain member never.
    void rowsByRole_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // The owner's eleven rows are the same before and after loading, because the group record
        // alone is enough to know the owner.
        QTest::newRow("owner") << "owner"
                               << QStringList{"群公告", "置顶消息", "发送邀请卡片", "群类型", "重置邀请", "自动清理聊天记录",
                                              "群资料", "群头像", "权限", "全员禁言", "解散群组"}
                               << QStringList{"群公告", "置顶消息", "发送邀请卡片", "群类型", "重置邀请", "自动清理聊天记录",
                                              "群资料", "群头像", "权限", "全员禁言", "解散群组"};
        // Before the members load, an admin has the same four rows as a plain member. Afterwards
        // there are eight: the invitation card, profile, picture and permission rows join, while
        // group type, invite reset and mute-all stay with the owner.
        QTest::newRow("admin") << "admin" << QStringList{"群公告", "置顶消息", "自动清理聊天记录", "退出群组"}
                               << QStringList{"群公告", "置顶消息", "发送邀请卡片", "自动清理聊天记录", "群资料", "群头像",
                                              "权限", "退出群组"};
        QTest::newRow("member") << "plain" << QStringList{"群公告", "置顶消息", "自动清理聊天记录", "退出群组"}
                                << QStringList{"群公告", "置顶消息", "自动清理聊天记录", "退出群组"};
    }
    void rowsByRole()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        pagetest::PageWorld world;
        GroupClub club(world);
        // Any name other than "owner" or "admin" means the plain member, so a misspelt data row
        // would quietly test mia.
        const pagetest::Account me = who == QLatin1String("owner") ? club.owner : who == QLatin1String("admin") ? club.admin : club.plain;
        auto *page = new GroupInfoPage(club.inputs(me));
        // Read before the push on purpose: this is the only moment when the page is sure to have
        // no member list yet, which the "before" column describes.
        QCOMPARE(page->rowTitles(), before);
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        QCOMPARE(page->rowTitles(), after);
        // Olga, adam and mia; otto was never added.
        QCOMPARE(page->members().size(), 3);
        QCOMPARE(page->members().first().userID, club.owner.userID); // highest role first
    }

    // Each row and action does its own thing: the notice row opens the notice input, the
    // mute switch flips at once, only the last row is a danger row.
    void rowsAct()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        // Kept as a local value so that the two callbacks can be set before it is moved into the
        // page.
        GroupInfoPage::Inputs in = club.inputs(club.owner);
        int notices = 0;
        QList<bool> mutes;
        in.openNotice = [&](GroupInfoPage &) { ++notices; };
        in.onMuted = [&](bool m) { mutes << m; };
        auto *page = new GroupInfoPage(std::move(in));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        // Rows made after loading show on a later turn of the event loop, so the page gets a
        // moment before the visible ones are picked out.
        world.pass(100);
        QList<JbRow *> rows = page->findChildren<JbRow *>();
        // findChildren also returns rows that are not on screen; counting those could give more
        // danger rows than the user sees.
        rows.removeIf([](JbRow *r) { return !r->isVisible(); });
        int danger = 0;
        for (JbRow *r : rows) {
            danger += r->options().danger ? 1 : 0;
            if (r->options().title == QStringLiteral("群公告"))
                r->tap();
        }
        // The count shows there is a single danger row, and the notice count shows that one tap
        // opens the notice input once.
        QCOMPARE(danger, 1);
        QCOMPARE(notices, 1);
        // Two flips give true and then false, so the callback is checked in both directions and
        // the page ends unmuted as it began.
        page->toggleNotifications();
        page->toggleNotifications();
        QCOMPARE(mutes, (QList<bool>{true, false}));
        QVERIFY(!page->muted());
    }

    // A public group shows its link and share row to everyone; switching it private drops
    // them and tells the chat.
    void publicLinkAndSwitch()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        InviteApi ownerInvites(club.owner.session);
        // Done before the page's inputs are built, so the plain member's page starts from a record
        // that is already public.
        world.await(ownerInvites.groupMode(club.groupID, true));
        auto *page = new GroupInfoPage(club.inputs(club.plain));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        QVERIFY(page->group().isPublic);
        QVERIFY(page->rowTitles().contains(QStringLiteral("群链接")));
        QVERIFY(page->rowTitles().contains(QStringLiteral("分享群聊")));
        QVERIFY(page->link().contains(page->code()));

        // A second page, for the owner, goes on top of the member's. Switching the type belongs to
        // the owner, while the first page showed that the link is not an owner's privilege.
        auto *mine = new GroupInfoPage(club.inputs(club.owner));
        auto out2 = world.push<std::any>(mine);
        QVERIFY(world.waitUntil([&] { return mine->loaded(); }));
        // The answers are lined up before the action starts, since the dialogs take them in order:
        // first the new type, then the confirmation. With one answer too few the second dialog
        // would stay open and the wait below would fail.
        DialogScript script;
        script.next().tap(QStringLiteral("私有群：没有群链接，只能由成员发邀请卡片"));
        script.next().tap(QStringLiteral("切换"));
        auto run = zt::launch(mine->setMode());
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QVERIFY(!mine->group().isPublic);
        // The page has to come out of its busy state as well, or the link controls would stay
        // blocked after the switch.
        QVERIFY(!mine->linkBusy());
        QVERIFY(!mine->rowTitles().contains(QStringLiteral("群链接")));
        // Comparing the whole list proves that exactly one line was told, with the owner's
        // nickname in front.
        QCOMPARE(club.told, QStringList{QStringLiteral("olga 把本群改为私有群，之前的群链接和邀请都已失效")});
        QCOMPARE(groupToast(), QStringLiteral("已改为私有群"));
    }

    // The group-type question marks the type the group has now (drawn and read out), and
    // picking that same type again changes nothing.
    void groupTypeMarksTheCurrent_data()
    {
        QTest::addColumn<bool>("isPublic");
        QTest::addColumn<QString>("marked");
        // The label is the full text of the choice, because the row is recognised by label(). A
        // change of wording in the dialog has to be made here too.
        QTest::newRow("private") << false << QStringLiteral("私有群：没有群链接，只能由成员发邀请卡片");
        QTest::newRow("public") << true << QStringLiteral("公开群：拿到群链接或群名片的人都能直接加入");
    }
    void groupTypeMarksTheCurrent()
    {
        QFETCH(bool, isPublic);
        QFETCH(QString, marked);
        pagetest::PageWorld world;
        GroupClub club(world);
        // A group starts out private, so only the public case needs a call. It comes before
        // inputs() so that the page's record agrees with it.
        if (isPublic)
            world.await(InviteApi(club.owner.session).groupMode(club.groupID, true));
        auto *page = new GroupInfoPage(club.inputs(club.owner));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        QCOMPARE(page->group().isPublic, isPublic);
        // No DialogScript here: the real question has to stay open so that its rows can be looked
        // at and clicked.
        auto run = zt::launch(page->setMode());
        QList<JbChoiceRow *> rows;
        // The dialog appears some time after the launch, so the search is repeated until both
        // choices exist. It starts from the window, as the dialog lies over the page and not
        // inside it.
        QVERIFY(world.waitUntil([&] {
            rows = page->window()->findChildren<JbChoiceRow *>();
            return rows.size() == 2;
        }));
        QStringList current;
        for (JbChoiceRow *row : rows)
            if (row->current())
                current << row->label();
        // A list and not a flag, so that two marked rows, or none, fail as surely as the wrong
        // one.
        QCOMPARE(current, QStringList{marked});
        for (JbChoiceRow *row : rows) {
            // The mark must also be there for a screen reader: the current row has an accessible
            // description and the other has none.
            QCOMPARE(row->accessibleDescription().isEmpty(), !row->current());
            if (row->current())
                row->click();
        }
        // No confirmation is answered, so the action can finish only if picking the current type
        // ends it without a second question.
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QCOMPARE(page->group().isPublic, isPublic);
    }

    // The page makes its rows anew after a change; the control the owner acted from keeps
    // the focus instead of losing it to the window's first control.
    void focusStaysAfterTheRowsAreMade_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("group type, switched through its dialogs") << QStringLiteral("群类型");
        QTest::newRow("mute action") << QStringLiteral("免打扰");
    }
    void focusStaysAfterTheRowsAreMade()
    {
        QFETCH(QString, control);
        pagetest::PageWorld world;
        GroupClub club(world);
        auto *page = new GroupInfoPage(club.inputs(club.owner));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        // A widget gets the application's focus only in the active window; without this the focus
        // waits below could time out.
        page->window()->activateWindow();
        // The control is found by its accessible name and must be visible within the page, since
        // hidden widgets can carry the same name.
        QWidget *start = nullptr;
        for (QWidget *w : page->findChildren<QWidget *>())
            if (w->accessibleName() == control && w->isVisibleTo(page))
                start = w;
        QVERIFY(start);
        // The focus arrives as if by the Tab key, as it would for somebody working from the
        // keyboard.
        start->setFocus(Qt::TabFocusReason);
        QVERIFY(world.waitUntil([&] { return QApplication::focusWidget() == start; }));
        // Two routes to new rows: the group type goes through two dialogs, which take the focus
        // away and have to hand it back, while the mute action changes the page directly.
        if (control == QStringLiteral("群类型")) {
            DialogScript script;
            script.next().tap(QStringLiteral("公开群：拿到群链接或群名片的人都能直接加入"));
            script.next().tap(QStringLiteral("切换"));
            auto run = zt::launch(page->setMode());
            QVERIFY(world.waitUntil([&] { return run->done; }));
            QVERIFY(page->group().isPublic);
        } else {
            page->toggleNotifications();
        }
        // The new rows show on the next turn of the event loop.
        QVERIFY(world.waitUntil([&] {
            QWidget *now = QApplication::focusWidget();
            return now && page->isAncestorOf(now) && now->isVisibleTo(page);
        }));
        // Names are compared and not pointers, because the old control may have been replaced by a
        // new one with the same name.
        QCOMPARE(QApplication::focusWidget()->accessibleName(), control);
    }

    // A reload (after an invitation, say) remakes the rows under the focused control:
    // the page stays where it was rather than running to its end.
    void reloadKeepsThePlace()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        auto *page = new GroupInfoPage(club.inputs(club.owner));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        page->window()->activateWindow();
        auto *scroll = page->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // The page must be taller than its view. Without room to scroll the final check for
        // position 0 would pass whatever the reload did.
        QVERIFY(world.waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
        QWidget *invite = nullptr;
        for (QWidget *w : page->findChildren<QWidget *>())
            if (w->accessibleName() == QStringLiteral("邀请") && w->isVisibleTo(page))
                invite = w;
        QVERIFY(invite);
        // The control is focused first and the page scrolled to the top afterwards, so any
        // scrolling that came with the focus is undone before the reload begins.
        invite->setFocus(Qt::OtherFocusReason);
        QVERIFY(world.waitUntil([&] { return QApplication::focusWidget() == invite; }));
        scroll->verticalScrollBar()->setValue(0);
        auto reload = zt::launch(page->load());
        QVERIFY(world.waitUntil([&] { return reload->done; }));
        QVERIFY(world.waitUntil([&] {
            QWidget *now = QApplication::focusWidget();
            return now && page->isAncestorOf(now) && now->accessibleName() == QStringLiteral("邀请");
        }));
        // Gives a late scroll towards the focused control time to happen, so that the check below
        // would notice it.
        world.pass(100);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    }

    // A reset changes only the code and posts nothing; turning the history off asks first
    // and takes the service's answer; a non-owner's request changes nothing.
    void resetAndHistory()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        // The code compared below belongs to a public group, and the reset has to leave the group
        // public.
        world.await(InviteApi(club.owner.session).groupMode(club.groupID, true));
        auto *page = new GroupInfoPage(club.inputs(club.owner));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        // Kept from before the reset. It must not be empty, or the later "differs from before"
        // would be true for any code at all.
        const QString before = page->code();
        QVERIFY(!before.isEmpty());
        {
            // Each script sits in its own block, so it is gone before the next action starts and
            // its answers cannot be mixed up with another's.
            DialogScript script;
            script.next().tap(QStringLiteral("重置"));
            auto run = zt::launch(page->resetInvites());
            QVERIFY(world.waitUntil([&] { return run->done; }));
        }
        QVERIFY(!page->code().isEmpty());
        QVERIFY(page->code() != before);
        QVERIFY(page->group().isPublic);
        // Unlike switching the type, which tells the chat, a reset posts no line; the person who
        // did it sees only the toast.
        QVERIFY(club.told.isEmpty());
        QCOMPARE(groupToast(), QStringLiteral("已重置，之前的邀请已失效"));
        QCOMPARE(page->history(), std::optional<bool>(true));
        {
            // A cancelled question answers with the setting as it stood, here true, so the caller
            // can put its switch back.
            DialogScript script;
            script.next().tap(QStringLiteral("取消"));
            auto run = zt::launch(page->setHistory(false));
            QVERIFY(world.waitUntil([&] { return run->done; }));
            // There are two layers of optional: the outer one is filled when the task finishes,
            // the inner one is the setting the action answers with.
            QCOMPARE(*run->value, std::optional<bool>(true));
        }
        {
            DialogScript script;
            script.next().tap(QStringLiteral("确定"));
            auto run = zt::launch(page->setHistory(false));
            QVERIFY(world.waitUntil([&] { return run->done; }));
            QCOMPARE(*run->value, std::optional<bool>(false));
        }
        // Asked of the service through the owner's session, so that a page that changed only its
        // own copy would be caught.
        QCOMPARE(world.await(InviteApi(club.owner.session).groupLink(club.groupID)).history, false);
        {
            DialogScript script; // turning it on asks nothing
            auto run = zt::launch(page->setHistory(true));
            QVERIFY(world.waitUntil([&] { return run->done; }));
            QCOMPARE(*run->value, std::optional<bool>(true));
            QCOMPARE(script.seen().size(), std::size_t(0));
        }
        // An admin's page this time: an admin may edit much of the group, but the history setting
        // is the owner's.
        auto *theirs = new GroupInfoPage(club.inputs(club.admin));
        auto out2 = world.push<std::any>(theirs);
        QVERIFY(world.waitUntil([&] { return theirs->loaded(); }));
        // The request has to finish without any scripted answer and give back true, the setting
        // the owner restored a moment ago.
        auto run = zt::launch(theirs->setHistory(false));
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QCOMPARE(*run->value, std::optional<bool>(true));
        QCOMPARE(world.await(InviteApi(club.owner.session).groupLink(club.groupID)).history, true);
    }

    // Each moderation action of the owner reaches the service and both lists reload.
    void ownerModerates()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        auto *page = new GroupInfoPage(club.inputs(club.owner));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        int reloads = 0;
        // Plays the part of the member browser's reload. Counting its calls shows which actions
        // refresh the list they were started from.
        const auto reload = [&reloads]() -> QCoro::Task<> {
            ++reloads;
            co_return;
        };
        // Fetches the member anew for each action, because runMemberAction works from the record
        // it is given. The "role" kind depends on it: level 20 goes up to 60, and the same call
        // with the fresh record takes it back to 20.
        const auto act = [&](const QString &userID, const QString &kind, int64_t seconds) {
            auto run = zt::launch(page->runMemberAction(club.memberOf(userID), kind, reload, seconds));
            return world.waitUntil([&] { return run->done; });
        };
        QVERIFY(act(club.plain.userID, QStringLiteral("role"), kForeverMuteSeconds));
        QCOMPARE(club.memberOf(club.plain.userID).roleLevel, 60);
        QCOMPARE(groupToast(), QStringLiteral("已设为管理员"));
        QVERIFY(act(club.plain.userID, QStringLiteral("role"), kForeverMuteSeconds));
        QCOMPARE(club.memberOf(club.plain.userID).roleLevel, 20);
        QCOMPARE(groupToast(), QStringLiteral("已撤销管理员"));
        // 604,800 seconds are 7 days of 86,400, which the toast words as one week. The endless
        // mute further down gets a toast without a length.
        QVERIFY(act(club.plain.userID, QStringLiteral("mute"), 604'800));
        QCOMPARE(groupToast(), QStringLiteral("已禁言 1 周"));
        QVERIFY(club.memberOf(club.plain.userID).isMuted());
        // The page's own list reloaded with the mute.
        bool mutedShown = false;
        // The page holds its own member list besides the one the service gives, so both need
        // checking; memberOf() alone would miss a page that did not reload.
        for (const GroupMember &m : page->members())
            mutedShown = mutedShown || (m.userID == club.plain.userID && m.isMuted());
        QVERIFY(mutedShown);
        QVERIFY(act(club.plain.userID, QStringLiteral("unmute"), kForeverMuteSeconds));
        QVERIFY(!club.memberOf(club.plain.userID).isMuted());
        QCOMPARE(groupToast(), QStringLiteral("已解除禁言"));
        // The owner may mute an admin too, which the refusals test shows another admin may not.
        QVERIFY(act(club.admin.userID, QStringLiteral("mute"), kForeverMuteSeconds));
        QCOMPARE(groupToast(), QStringLiteral("已禁言"));
        // Two role changes, a mute, an unmute and another mute make five, one reload for each
        // action that went through.
        QCOMPARE(reloads, 5);

        // Kicking asks twice; a cancel at the second question sends nothing.
        {
            // The first question is accepted and the second is not, so the cancel has to work even
            // at the last step.
            DialogScript script;
            script.next().tap(QStringLiteral("踢出"));
            script.next().tap(QStringLiteral("取消"));
            QVERIFY(act(club.plain.userID, QStringLiteral("kick"), kForeverMuteSeconds));
        }
        QCOMPARE(club.memberOf(club.plain.userID).userID, club.plain.userID);
        // Still five: a cancelled kick does not reload the caller's list.
        QCOMPARE(reloads, 5);
        // Taken just before the kick that goes through, so the check at the end measures one step
        // down and does not rest on a fixed number.
        const int64_t countBefore = page->group().memberCount;
        {
            DialogScript script;
            script.next().tap(QStringLiteral("踢出"));
            script.next().tap(QStringLiteral("踢出"));
            QVERIFY(act(club.plain.userID, QStringLiteral("kick"), kForeverMuteSeconds));
        }
        QVERIFY(club.memberOf(club.plain.userID).userID.isEmpty());
        QCOMPARE(groupToast(), QStringLiteral("已踢出群聊"));
        // Olga and adam are left in the page's own list.
        QCOMPARE(page->members().size(), 2);
        // The header's count follows the service's at once.
        QCOMPARE(page->group().memberCount, countBefore - 1);
    }

    // What the service refuses: a plain member, an admin on an admin, a non-owner on a
    // service-held mute, an outsider; the refusal is shown and nothing changes.
    void refusals_data()
    {
        // The actor and target columns hold roles and not account names; the test turns them into
        // accounts. "other" and "held" both mean ola, the second name only pointing out that her
        // mute matters in that row.
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("kind");
        QTest::newRow("member mutes a member") << "plain" << "other" << "mute";
        QTest::newRow("member kicks a member") << "plain" << "other" << "kick";
        QTest::newRow("member makes an admin") << "plain" << "other" << "role";
        QTest::newRow("admin mutes an admin") << "admin" << "admin2" << "mute";
        // Kicking is the owner's alone unless the group's policy says otherwise, so an admin is
        // refused even though the target is a plain member.
        QTest::newRow("admin kicks under the owner's kick policy") << "admin" << "other" << "kick";
        QTest::newRow("admin lifts a service-held mute") << "admin" << "held" << "unmute";
        QTest::newRow("admin sets a role") << "admin" << "other" << "role";
    }
    void refusals()
    {
        QFETCH(QString, actor);
        QFETCH(QString, target);
        QFETCH(QString, kind);
        pagetest::PageWorld world;
        GroupClub club(world);
        const pagetest::Account other = world.account(QStringLiteral("ola"));
        const pagetest::Account admin2 = world.account(QStringLiteral("ada"));
        // Ola and ada are extra to the usual four: the actor needs a plain member and a fellow
        // admin to act on, neither being the actor.
        world.await(world.social(club.owner)->inviteToGroup(club.groupID, {other.userID, admin2.userID}));
        world.await(world.social(club.owner)->setMemberRole(club.groupID, admin2.userID, true));
        // Ola is muted for an hour in each row, not only in the unmute one. Her end time is thus a
        // value that a wrongly accepted mute of 600 seconds would change.
        world.server.muteByService(club.groupID, other.userID, 3'600);
        const pagetest::Account me = actor == QLatin1String("admin") ? club.admin : club.plain;
        const QString targetID = target == QLatin1String("admin2") ? admin2.userID : other.userID;
        // One record serves three ends: it is what the action is given, what the result is
        // compared with, and what the page's powers are asked about.
        const GroupMember before = club.memberOf(targetID);
        GroupInfoPage::Inputs in = club.inputs(me);
        in.adminMuted = {other.userID}; // as the session's holds list them
        auto *page = new GroupInfoPage(std::move(in));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        // Setting up or an earlier row may have left a toast behind, and the check below would
        // take it for the refusal.
        toastNotice().set(std::nullopt);
        // Answers for the rows that kick, which may ask twice. The other kinds can leave them
        // unused.
        DialogScript script;
        script.next().tap(QStringLiteral("踢出"));
        script.next().tap(QStringLiteral("踢出"));
        // The reload is an empty function, so this also covers an action started without a list to
        // refresh.
        auto run = zt::launch(page->runMemberAction(before, kind, {}, 600));
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QVERIFY(!groupToast().isEmpty());
        // The success toasts in ownerModerates() begin with this character ("已设为管理员", "已踢出群聊"). A
        // refusal must not, or the user would read it as done.
        QVERIFY(!groupToast().startsWith(QStringLiteral("已")));
        const GroupMember after = club.memberOf(targetID);
        QCOMPARE(after.userID, targetID);
        QCOMPARE(after.roleLevel, before.roleLevel);
        QCOMPARE(after.muteEndTime, before.muteEndTime);
        // The page would not offer it either.
        const MemberPowers can = page->powersOver(before);
        // Muting and unmuting share a single power, so both kinds fall to can.mute.
        QVERIFY(kind == QLatin1String("role") ? !can.role : kind == QLatin1String("kick") ? !can.kick : !can.mute);

        // The outsider is refused by the service as well.
        const auto failure = pagetestFailure(world, world.social(club.outsider)->kickMember(club.groupID, targetID));
        QVERIFY(failure);
    }

    // Leaving asks twice and closes with true; cancelling changes nothing; the owner
    // dissolves.
    void leaveAndDissolve()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        {
            // The first of three visits to the same group. Their order matters: mia has to stay a
            // member for the second, and the group has to exist until the third.
            auto *page = new GroupInfoPage(club.inputs(club.plain));
            auto out = world.push<std::any>(page);
            QVERIFY(world.waitUntil([&] { return page->loaded(); }));
            DialogScript script;
            script.next().tap(QStringLiteral("退出"));
            script.next().tap(QStringLiteral("取消"));
            auto run = zt::launch(page->leave());
            QVERIFY(world.waitUntil([&] { return run->done; }));
            // The page's own result is still open, so a cancelled leave has not closed the page.
            QVERIFY(!out->done);
            QCOMPARE(club.memberOf(club.plain.userID).userID, club.plain.userID);
            QCOMPARE(script.seen().size(), 2);
            // The second question has a title and text of its own, so that it can't be mistaken
            // for the first one shown again.
            QCOMPARE(script.seen().at(1).title, QStringLiteral("再次确认"));
            QCOMPARE(script.seen().at(1).body, QStringLiteral("确定退出群组？此操作不能撤销。"));
        }
        {
            auto *page = new GroupInfoPage(club.inputs(club.plain));
            auto out = world.push<std::any>(page);
            QVERIFY(world.waitUntil([&] { return page->loaded(); }));
            DialogScript script;
            script.next().tap(QStringLiteral("退出"));
            script.next().tap(QStringLiteral("退出"));
            auto run = zt::launch(page->leave());
            // Waits for the page to close and not for the action, since closing with a result is
            // what the caller of the page sees.
            QVERIFY(world.waitUntil([&] { return out->done; }));
            // The outer optional says that the page has closed, the inner one that it closed with
            // a value. Both are checked before the double dereference below, which would be
            // undefined on an empty one.
            QVERIFY(out->value && out->value->has_value());
            QCOMPARE(std::any_cast<bool>(**out->value), true);
            QVERIFY(club.memberOf(club.plain.userID).userID.isEmpty());
        }
        {
            // For the owner the same leave() dissolves the group, with its own wording on the
            // buttons.
            auto *page = new GroupInfoPage(club.inputs(club.owner));
            auto out = world.push<std::any>(page);
            QVERIFY(world.waitUntil([&] { return page->loaded(); }));
            DialogScript script;
            script.next().tap(QStringLiteral("解散"));
            script.next().tap(QStringLiteral("解散"));
            auto run = zt::launch(page->leave());
            QVERIFY(world.waitUntil([&] { return out->done; }));
            // Either sign counts as dissolved: the group can't be found, or the admin's list of
            // groups is empty. The second is asked only when the first does not hold, and it works
            // because this is adam's only group.
            QVERIFY(!world.await(world.social(club.admin)->findGroup(club.groupID)).has_value()
                    || world.await(world.social(club.admin)->groups()).isEmpty());
        }
    }

    // A saved name and introduction: the lines posted, the introduction cut at a whole
    // character; an empty name changes nothing.
    void profileSave()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        auto *page = new GroupInfoPage(club.inputs(club.admin));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        // Three spaces count as an empty name. The introduction "x" is not saved on its own
        // either, since nothing at all is told.
        auto blank = zt::launch(page->saveProfile(QStringLiteral("   "), QStringLiteral("x")));
        QVERIFY(world.waitUntil([&] { return blank->done; }));
        QVERIFY(club.told.isEmpty());
        // The emoji takes two UTF-16 units, numbers 200 and 201 of the text. A plain cut after 200
        // units would keep half of it, so the line told has to stop after the 199 letters and add
        // the ellipsis.
        const QString intro = QString(199, QChar(u'a')) + QStringLiteral("😀 more");
        // The spaces around the name are trimmed: the page, the service and the told line all have
        // "Crew".
        auto run = zt::launch(page->saveProfile(QStringLiteral(" Crew "), intro));
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QCOMPARE(page->group().name, QStringLiteral("Crew"));
        // Read as mia, so the name has to have reached the service and not just the admin's page.
        QCOMPARE(club.groupAs(club.plain).name, QStringLiteral("Crew"));
        // One line each for the name and the introduction, the name first. The blank save before
        // added none.
        QCOMPARE(club.told.size(), 2);
        QCOMPARE(club.told.at(0), QStringLiteral("adam 修改了群名称为「Crew」"));
        QCOMPARE(club.told.at(1), QStringLiteral("adam 修改了群简介\n") + QString(199, QChar(u'a')) + QStringLiteral("…"));
    }

    // A plain member's refused save is shown and the page keeps its old colour.
    void colourSaveRefusedAndKept()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        auto *page = new GroupInfoPage(club.inputs(club.owner));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        // The owner's save has to go through first, so that the refused one has a colour to keep:
        // 4, which is neither the refused 2 nor likely to be there by accident.
        auto run = zt::launch(page->saveColor(4));
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QCOMPARE(page->group().settings.colorIndex, 4);
        QCOMPARE(club.groupAs(club.plain).settings.colorIndex, 4);
        QCOMPARE(club.told, QStringList{QStringLiteral("olga 更换了群头像")});

        // Opened after the owner's save, so this page starts with colour 4 as well.
        auto *theirs = new GroupInfoPage(club.inputs(club.plain));
        auto out2 = world.push<std::any>(theirs);
        QVERIFY(world.waitUntil([&] { return theirs->loaded(); }));
        auto refused = zt::launch(theirs->saveColor(2));
        QVERIFY(world.waitUntil([&] { return refused->done; }));
        // Both the page and the service must still hold 4. A page that showed the new colour
        // before the answer and did not go back would fail here.
        QCOMPARE(theirs->group().settings.colorIndex, 4);
        QCOMPARE(club.groupAs(club.owner).settings.colorIndex, 4);
        QVERIFY(!groupToast().isEmpty());
    }

    // A picked picture goes up as the centre square, 512 x 512 PNG named "group.png",
    // becomes the group's picture and is told; then "letter" takes it off again.
    void pictureUpload()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        GroupInfoPage::Inputs in = club.inputs(club.admin);
        // Takes the place of the file chooser. The picture is 800 x 500, so it is neither square
        // nor the right size: the largest square in it is 500 x 500, which then has to be scaled
        // up to 512.
        in.pick = []() -> QCoro::Task<std::optional<PickedFile>> {
            QImage wide(800, 500, QImage::Format_RGB32);
            wide.fill(Qt::darkCyan);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            wide.save(&buffer, "PNG");
            co_return PickedFile{QStringLiteral("wide.png"), QStringLiteral("image/png"), png, 0, QString(), 0};
        };
        // Turned on before the upload, since the upload's file name is looked up in the recorded
        // requests afterwards.
        world.server.recordRequests(true);
        auto *page = new GroupInfoPage(std::move(in));
        auto out = world.push<std::any>(page);
        QVERIFY(world.waitUntil([&] { return page->loaded(); }));
        auto run = zt::launch(page->uploadGroupPhoto());
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QVERIFY(page->group().faceURL.startsWith(QStringLiteral("http")));
        QCOMPARE(club.groupAs(club.plain).faceURL, page->group().faceURL);
        QCOMPARE(club.told, QStringList{QStringLiteral("adam 更换了群头像")});
        // The stored picture is the 512 x 512 square, registered under "group.png".
        QNetworkAccessManager net;
        // Fetches the picture from the address the group now has, so the size is checked on what
        // was stored and not on what the page prepared.
        QNetworkReply *reply = net.get(QNetworkRequest(QUrl(page->group().faceURL)));
        QVERIFY(world.waitUntil([&] { return reply->isFinished(); }));
        QCOMPARE(QImage::fromData(reply->readAll()).size(), QSize(512, 512));
        // The reply belongs to the caller, and Qt asks for deleteLater() instead of a plain
        // delete.
        reply->deleteLater();
        bool named = false;
        // The name must be in the body of a request whose path contains "object"; the same text in
        // another request would not count.
        for (const auto &r : world.server.recordedRequests())
            named = named || (r.path.contains(QStringLiteral("object")) && r.body.contains("group.png"));
        QVERIFY(named);
        auto letter = zt::launch(page->avatarChoice(QStringLiteral("letter")));
        QVERIFY(world.waitUntil([&] { return letter->done; }));
        QVERIFY(page->group().faceURL.isEmpty());
        QVERIFY(club.groupAs(club.plain).faceURL.isEmpty());
        // Taking the picture off is told as well, which makes the second line after the one for
        // the upload.
        QCOMPARE(club.told.size(), 2);
    }

    // The browser by visibility: a plain member of a hidden group sees the note, an admin
    // every member; a member's muted row counts down; the member menu opens from the keys.
    void browser()
    {
        pagetest::PageWorld world;
        GroupClub club(world);
        // 600 seconds, which the countdown below shows as 10:00. The mute comes before the pages
        // open so that their first load already has it.
        world.await(world.social(club.owner)->muteMember(club.groupID, club.plain.userID, 600));
        // saveGroupPrefs takes the old record and the new one, so the edit is made on a copy and
        // the original stays as it was read.
        GroupRoom hidden = club.groupAs(club.owner);
        GroupRoom edited = hidden;
        edited.settings.memberPrivacy = QStringLiteral("hidden");
        world.await(world.social(club.owner)->saveGroupPrefs(hidden, edited));

        auto *mine = new GroupInfoPage(club.inputs(club.plain));
        auto out = world.push<std::any>(mine);
        QVERIFY(world.waitUntil([&] { return mine->loaded(); }));
        mine->openMembers();
        MemberBrowser *b = mine->memberBrowser();
        // The browser is there as soon as openMembers() returns, before its members are; the wait
        // for loading() comes after this check.
        QVERIFY(b);
        QVERIFY(world.waitUntil([&] { return !b->loading(); }));
        // An empty list has to give its reason, so that a hidden group does not look like one
        // without members.
        QCOMPARE(b->emptyLine(), QStringLiteral("群主设置了不显示其他成员"));
        QVERIFY(b->rows().isEmpty());

        auto *admins = new GroupInfoPage(club.inputs(club.admin));
        auto out2 = world.push<std::any>(admins);
        QVERIFY(world.waitUntil([&] { return admins->loaded(); }));
        admins->openMembers();
        MemberBrowser *all = admins->memberBrowser();
        QVERIFY(world.waitUntil([&] { return !all->loading(); }));
        QCOMPARE(all->rows().size(), 3);
        // Mia comes last, as the highest role is first. A muted member's row is wrapped in a
        // countdown, so the real row has to be taken out with content().
        auto *countdown = qobject_cast<MuteCountdown *>(all->rows().at(2));
        QVERIFY(countdown);
        auto *row = qobject_cast<MemberRow *>(countdown->content());
        QVERIFY(row);
        QVERIFY(row->look().muted);
        QVERIFY(row->look().subtitle.contains(QStringLiteral("禁言中 · 还剩 10:00")));
        // A little over a second, so that at least one whole second has gone by and the line moves
        // from 10:00 to 09:59.
        world.pass(1'100);
        // Asked for again after the tick instead of using the earlier pointer, as the countdown
        // may have put a new row in its place.
        row = qobject_cast<MemberRow *>(countdown->content());
        QVERIFY(row->look().subtitle.contains(QStringLiteral("09:59")));
        // The search also matches the word for a role: "管理员" leaves adam alone, whose name does
        // not contain it.
        all->searchField()->setText(QStringLiteral("管理员"));
        QCOMPARE(all->rows().size(), 1);
        all->searchField()->setText(QStringLiteral("nobody"));
        QCOMPARE(all->emptyLine(), QStringLiteral("没有找到"));
        // Clears the search so that the muted member's row is back before the keyboard part needs
        // it.
        all->searchField()->setText(QString());

        // The row's menu from the keyboard, over the page as on screen: view and unmute.
        row = qobject_cast<MemberRow *>(countdown->content());
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Menu);
        QStringList offered;
        // The menu opens a little later and lies over the page, so its entries are looked for
        // under the navigator. The list is emptied on each try, or repeated tries would add the
        // same labels again.
        QVERIFY(world.waitUntil([&] {
            offered.clear();
            for (JbMenuAction *a : world.stage->nav->findChildren<JbMenuAction *>())
                if (a->isVisible())
                    offered << a->label();
            return !offered.isEmpty();
        }));
        QCOMPARE(offered, (QStringList{QStringLiteral("查看资料"), QStringLiteral("解除禁言")}));
        // The key goes to whatever has the focus, normally a menu entry, and to the row if nothing
        // has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : row, Qt::Key_Escape);
        // Escape gives the focus back to the row the menu was opened from.
        QVERIFY(world.waitUntil([&] { return QApplication::focusWidget() == row; }));

        // Unmuting from the keyboard reloads the list; the member's new row keeps the focus.
        const QString name = row->accessibleName();
        // A QPointer turns null when its widget is deleted. The comparison after the reload thus
        // stays valid, where a plain pointer could match a new widget at the same address.
        const QPointer<QWidget> before = row;
        QTest::keyClick(row, Qt::Key_Menu);
        // The next keys go to the focused widget, so the test waits until that is a visible menu
        // entry and not still the row.
        QVERIFY(world.waitUntil([&] {
            auto *entry = qobject_cast<JbMenuAction *>(QApplication::focusWidget());
            return entry && entry->isVisible();
        }));
        // End goes to the last entry, which is checked by label before Return sets it off.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(qobject_cast<JbMenuAction *>(QApplication::focusWidget())->label(), QStringLiteral("解除禁言"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(world.waitUntil([&] { return !club.memberOf(club.plain.userID).isMuted(); }));
        QVERIFY(world.waitUntil([&] {
            QWidget *now = QApplication::focusWidget();
            // The focus must be on a different widget from the old row and inside the browser, so
            // neither an unchanged list nor a focus lost to the page behind it passes.
            return now && now != before.data() && all->isAncestorOf(now) && now->isVisibleTo(all);
        }));
        QCOMPARE(QApplication::focusWidget()->accessibleName(), name);

        // What an admin's menu on the muted member offers: view and unmute; roles and
        // the kick (owner-only policy) are not offered.
        const MemberPowers can = admins->powersOver(club.memberOf(club.plain.userID));
        // The mute has been lifted by now, and can.mute still holds: the one power covers both
        // muting and unmuting.
        QVERIFY(can.view && can.mute && !can.role && !can.kick);
    }

    // The member menu opens from the keyboard (Menu key, Shift+F10) as from a right click.
    void memberMenuFromKeys()
    {
        pagetest::PageWorld world;
        int opened = 0;
        bool tapped = false;
        auto *row = new MemberRow(MemberRow::Look{QStringLiteral("mia"), QStringLiteral("用户 ID mia"),
                                                  QStringLiteral("成员"), false, false, QString()},
                                  [&] { tapped = true; }, [&](QRectF) { ++opened; });
        // The row is built without a page here. The layout gives it a place and a size in the
        // stage's window, so that it can take the focus and the keys.
        world.stage->root->setLayout(new QVBoxLayout);
        world.stage->root->layout()->addWidget(row);
        row->show();
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Menu);
        QTest::keyClick(row, Qt::Key_F10, Qt::ShiftModifier);
        // One opening for each key. Return is sent only afterwards, so a menu key that also tapped
        // the row would go unnoticed here.
        QCOMPARE(opened, 2);
        QTest::keyClick(row, Qt::Key_Return);
        QVERIFY(tapped);
        QCOMPARE(row->accessibleName(), QStringLiteral("mia"));
    }

    // A list longer than the window scrolls: no row is squeezed below its height.
    void browserRowsKeepTheirHeight()
    {
        pagetest::PageWorld world;
        QList<GroupMember> members;
        // Twenty rows in a window 400 high would get 20 each at best if they were squeezed in, so
        // a list that does not scroll can't pass the height check.
        for (int i = 0; i < 20; ++i) {
            GroupMember m;
            m.userID = QStringLiteral("u%1").arg(i);
            m.nickname = QStringLiteral("Member %1").arg(i);
            m.roleLevel = 20;
            members << m;
        }
        MemberBrowser::Inputs in;
        // A coroutine made from a lambda reads its captures from the function object, so that
        // object must stay alive while a load is running. The capture is a copy of the list.
        in.load = [members]() -> QCoro::Task<QList<GroupMember>> { co_return members; };
        in.rowBuilder = [](const GroupMember &m, MemberBrowser::Reload) -> QWidget * {
            return new MemberRow(memberLook(m, true), [] {}, [](QRectF) {});
        };
        QWidget window;
        window.resize(360, 400);
        auto *browser = new MemberBrowser(in, &window);
        browser->resize(window.size());
        window.show();
        QVERIFY(world.waitUntil([&] { return browser->rows().size() == 20; }));
        // Lets the pending layout work run, since the rows can exist before they have their final
        // height.
        QCoreApplication::processEvents();
        for (QWidget *row : browser->rows())
            QCOMPARE(row->height(), row->sizeHint().height());
    }

    // A reload after an action on a member (a kick, a mute) makes the rows anew: the
    // focus goes back to that member's row, or to the row now in its place when the
    // member left, or to the search field when no row is left; never out of the page.
    void browserFocusAfterReload_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("expected"); // a row's name, or "search"
        QTest::newRow("kept") << QStringList{"ann", "bob", "cy"} << "bob" << QStringList{"ann", "bob", "cy"} << "bob";
        // Bob is at position 1, and after the reload cy is at position 1, so cy gets the focus.
        QTest::newRow("removed from the middle")
            << QStringList{"ann", "bob", "cy"} << "bob" << QStringList{"ann", "cy"} << "cy";
        // Cy was at position 2, which no longer exists in a list of two, so the focus falls back
        // to the last row, bob.
        QTest::newRow("removed at the end") << QStringList{"ann", "bob", "cy"} << "cy" << QStringList{"ann", "bob"}
                                            << "bob";
        QTest::newRow("last one removed") << QStringList{"ann"} << "ann" << QStringList{} << "search";
    }
    void browserFocusAfterReload()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, focused);
        QFETCH(QStringList, after);
        QFETCH(QString, expected);
        pagetest::PageWorld world;
        const auto listOf = [](const QStringList &names) {
            QList<GroupMember> out;
            for (const QString &n : names) {
                GroupMember m;
                m.userID = n;
                m.nickname = n;
                m.roleLevel = 20;
                out << m;
            }
            return out;
        };
        // Shared with the loader through a pointer, so a test step can change what the next load
        // returns without building the browser again.
        auto members = std::make_shared<QList<GroupMember>>(listOf(before));
        MemberBrowser::Inputs in;
        in.load = [members]() -> QCoro::Task<QList<GroupMember>> { co_return *members; };
        in.rowBuilder = [](const GroupMember &m, MemberBrowser::Reload) -> QWidget * {
            return new MemberRow(memberLook(m, true), [] {}, [](QRectF) {});
        };
        QWidget window;
        window.resize(360, 400);
        auto *browser = new MemberBrowser(in, &window);
        browser->resize(window.size());
        window.show();
        // Needed for the focus checks, because only the active window's widget is the
        // application's focus widget.
        window.activateWindow();
        QVERIFY(world.waitUntil([&] { return browser->rows().size() == before.size(); }));
        QWidget *start = nullptr;
        for (QWidget *row : browser->rows())
            if (row->accessibleName() == focused)
                start = row;
        QVERIFY(start);
        start->setFocus(Qt::TabFocusReason);
        QVERIFY(world.waitUntil([&] { return QApplication::focusWidget() == start; }));

        *members = listOf(after);
        auto run = zt::launch(browser->reload());
        QVERIFY(world.waitUntil([&] { return run->done; }));
        QVERIFY(world.waitUntil([&] {
            QWidget *now = QApplication::focusWidget();
            // No focus, or a focus outside the browser, counts as not yet: the wait goes on and
            // fails if the focus never comes back.
            if (!now || !browser->isAncestorOf(now))
                return false;
            if (expected == QLatin1String("search"))
                return qobject_cast<QLineEdit *>(now) != nullptr;
            // The name alone is not enough: in the "kept" row the old widget has the same name, so
            // the focused one also has to be among the browser's present rows.
            return now->accessibleName() == expected && browser->rows().contains(now);
        }));
    }

    // Touch on a member row: lifted before 400 ms it taps, held still it opens the menu at
    // the finger (and does not tap on lifting), moved beyond the slop it does neither.
    void memberRowTouch_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("moveBy");
        QTest::addColumn<int>("menus");
        QTest::addColumn<bool>("tapped");
        // One millisecond short of the long press is still a tap, and exactly the long press
        // already opens the menu, so the two rows fix the boundary from both sides.
        QTest::newRow("short") << kLongPressMs - 1 << 0 << 0 << true;
        QTest::newRow("held") << kLongPressMs << 0 << 1 << false;
        // A finger never rests perfectly still: a slip of 6 keeps the press alive, and one of 40
        // ends it without a tap.
        QTest::newRow("held, small slip") << kLongPressMs << 6 << 1 << false;
        QTest::newRow("moved") << kLongPressMs << 40 << 0 << false;
    }
    void memberRowTouch()
    {
        QFETCH(int, holdMs);
        QFETCH(int, moveBy);
        QFETCH(int, menus);
        QFETCH(bool, tapped);
        // The virtual clock moves only when told to, so the boundary at one millisecond can be
        // tested without real waiting. It is installed before the row is made.
        VirtualClock clock;
        Clock::install(&clock);
        // A failed check returns from the test at once, so the guard is what makes sure that the
        // clock, a local object, is taken out again before it is destroyed.
        const auto restore = qScopeGuard([] { Clock::install(nullptr); });
        std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
        QWidget window;
        window.resize(360, 120);
        int opened = 0;
        QRectF anchor;
        bool tap = false;
        auto *row = new MemberRow(MemberRow::Look{QStringLiteral("mia"), QStringLiteral("用户 ID mia"),
                                                  QStringLiteral("成员"), false, false, QString()},
                                  [&] { tap = true; }, [&](QRectF at) {
                                      ++opened;
                                      anchor = at;
                                  }, &window);
        // The row starts 20 below the window's top, so row and window positions differ: (100, 30)
        // in the row is (100, 50) in the window. A mix-up of the two would show in the anchor.
        row->setGeometry(0, 20, 360, 64);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint at(100, 30);
        QTest::touchEvent(&window, touch.get()).press(0, row->mapTo(&window, at));
        // The move comes right after the press and before time passes, so the slip is known when
        // the long press falls due.
        if (moveBy)
            QTest::touchEvent(&window, touch.get()).move(0, row->mapTo(&window, at + QPoint(moveBy, 0)));
        clock.advance(holdMs);
        QTest::touchEvent(&window, touch.get()).release(0, row->mapTo(&window, at + QPoint(moveBy, 0)));
        // A further full press time after lifting. A timer that the release or the move failed to
        // stop would go off now and open a menu too many.
        clock.advance(kLongPressMs);
        QCOMPARE(opened, menus);
        QCOMPARE(tap, tapped);
        // The anchor is set only when a menu opened. It is compared with the point of the press,
        // so in the slip row the menu opens at 100 across and not at 106.
        if (menus)
            QCOMPARE(anchor.topLeft().toPoint(), row->mapTo(&window, at));
    }

    // With ZINDLE_PAGES_PNG naming a folder: the owner's info page and the member browser,
    // light and dark, Chinese and English.
    void grabs()
    {
        // Off unless a folder is named, as it writes pictures for a person to look at and compares
        // nothing. Two themes, two languages and two views make eight files.
        const QString dir = qEnvironmentVariable("ZINDLE_PAGES_PNG");
        if (dir.isEmpty())
            QSKIP("ZINDLE_PAGES_PNG is not set");
        pagetest::PageWorld world;
        GroupClub club(world);
        world.await(InviteApi(club.owner.session).groupMode(club.groupID, true));
        // A mute of 50 minutes, long enough for the countdown row to stay in all the pictures.
        world.await(world.social(club.owner)->muteMember(club.groupID, club.plain.userID, 3'000));
        SocialApi::GroupInfoSet info;
        info.introduction = QStringLiteral("Weekend hikes and coffee afterwards.");
        world.await(world.social(club.owner)->setGroupInfo(club.groupID, info));
        for (const bool dark : {false, true}) {
            // The theme and the language are set before the page is built, so each combination
            // starts from a new page.
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            for (const MvLang lang : {MvLang::zh, MvLang::en}) {
                mvApplyLang(lang);
                const QString tag = QStringLiteral("%1_%2").arg(lang == MvLang::zh ? QStringLiteral("zh") : QStringLiteral("en"),
                                                                 dark ? QStringLiteral("dark") : QStringLiteral("light"));
                auto *page = new GroupInfoPage(club.inputs(club.owner));
                auto out = world.push<std::any>(page);
                QVERIFY(world.waitUntil([&] { return page->loaded(); }));
                world.pass(200);
                page->grab().save(dir + QStringLiteral("/group_info_%1.png").arg(tag));
                page->openMembers();
                MemberBrowser *b = page->memberBrowser();
                QVERIFY(world.waitUntil([&] { return !b->loading(); }));
                world.pass(200);
                b->grab().save(dir + QStringLiteral("/members_%1.png").arg(tag));
                // The browser is closed before the page beneath it, and the pause lets both go
                // before the next page is pushed.
                b->close();
                page->close();
                world.pass(300);
            }
        }
        // These settings outlive the test. init() brings back only the language, so the theme has
        // to be put back here.
        appThemeMode().set(ThemeMode::light);
        mvApplyLang(MvLang::zh);
    }

    // The invite dialog answers the ticked friends in ticking order, also those the search
    // hides, and "邀请" is off while none is ticked; the profile dialog answers the name
    // trimmed and the introduction as typed.
    void dialogs()
    {
        pagetest::PageWorld world;
        QList<Person> people;
        for (const QString &name : {QStringLiteral("amy"), QStringLiteral("ben"), QStringLiteral("cat"), QStringLiteral("dora")}) {
            Person p = Person::defaults(QStringLiteral("id-") + name);
            p.nickname = name;
            people << p;
        }
        // Launched and not awaited: the dialog has to stay open while the test ticks friends in
        // it.
        auto out = zt::launch(showInviteDialog(world.stage->root, people));
        world.pass(100);
        auto *dialog = qobject_cast<JbDialog *>(world.stage->nav->current()->page());
        QVERIFY(dialog);
        auto *list = dialog->findChild<QListWidget *>();
        QVERIFY(list);
        QCOMPARE(list->count(), 4);
        // The fields keep the dialog's side margins (its content is laid edge to edge).
        const auto withinMargins = [](const JbDialog *d, const QWidget *w) {
            const QRect r(w->mapTo(d, QPoint(0, 0)), w->size());
            return r.left() >= dpi(16) && r.right() <= d->width() - dpi(16);
        };
        QVERIFY(withinMargins(dialog, dialog->findChild<AuthField *>()));
        QVERIFY(withinMargins(dialog, list));
        // The last button is "邀请"; it is off while no friend is ticked.
        QVERIFY(!dialog->buttons().last()->isActive());
        // The ticks go cat, amy, amy off, dora, ben. That leaves cat, dora, ben, which is neither
        // the list's order nor the alphabet's, so an answer built from the list itself would fail.
        list->item(2)->setCheckState(Qt::Checked); // cat
        list->item(0)->setCheckState(Qt::Checked); // amy
        QVERIFY(dialog->buttons().last()->isActive());
        list->item(0)->setCheckState(Qt::Unchecked);
        list->item(3)->setCheckState(Qt::Checked); // dora
        list->item(1)->setCheckState(Qt::Checked); // ben
        // A tap on a row's name ticks it and a second one unticks it, as a tap on its box does.
        const auto tapName = [&](int row) {
            const QRect r = list->visualItemRect(list->item(row));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.right() - dpi(20), r.center().y()));
        };
        // Amy is ticked and unticked again, which leaves the order of the other three as it was.
        tapName(0);
        QCOMPARE(list->item(0)->checkState(), Qt::Checked);
        tapName(0);
        QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
        // Capital letters find "ben" as well. Cat is hidden by this but stays ticked, and the
        // answer below still has her first.
        dialog->findChild<AuthField *>()->setText(QStringLiteral("BE"));
        QVERIFY(list->item(2)->isHidden());
        QVERIFY(!list->item(1)->isHidden());
        QVERIFY(dialog->scriptTap(QStringLiteral("邀请")));
        QVERIFY(world.waitUntil([&] { return out->done; }));
        QCOMPARE(*out->value, std::optional<QStringList>(QStringList{"id-cat", "id-dora", "id-ben"}));

        auto profile = zt::launch(showGroupProfileDialog(world.stage->root, QStringLiteral("Team"), QString()));
        world.pass(100);
        auto *pd = qobject_cast<JbDialog *>(world.stage->nav->current()->page());
        QVERIFY(pd);
        QVERIFY(withinMargins(pd, pd->findChild<AuthField *>()));
        QVERIFY(withinMargins(pd, pd->findChild<QPlainTextEdit *>()));
        pd->findChild<AuthField *>()->setText(QStringLiteral("  Crew  "));
        // Only blanks and line breaks: the name is trimmed but the introduction must come back
        // exactly as typed, so this text shows the difference.
        pd->findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral("\n  \n"));
        // Return in the name field confirms the dialog without a button.
        QTest::keyClick(pd->findChild<AuthField *>()->edit(), Qt::Key_Return);
        QVERIFY(world.waitUntil([&] { return profile->done; }));
        QVERIFY(profile->value->has_value());
        QCOMPARE((*profile->value)->name, QStringLiteral("Crew"));
        QCOMPARE((*profile->value)->intro, QStringLiteral("\n  \n"));

        auto cancelled = zt::launch(showGroupProfileDialog(world.stage->root, QStringLiteral("Team"), QString()));
        world.pass(100);
        auto *cd = qobject_cast<JbDialog *>(world.stage->nav->current()->page());
        QVERIFY(cd);
        QTest::keyClick(cd, Qt::Key_Escape);
        QVERIFY(world.waitUntil([&] { return cancelled->done; }));
        // The task has finished, so the outer optional is filled; the inner one is empty, and that
        // is how the dialog says it was cancelled.
        QVERIFY(!cancelled->value->has_value());
    }

private:
    // Turns a refusal into a value: the exception when the service said no, nullopt when the call
    // went through. Only ChatApiException is caught, so any other error still ends the test. The
    // task is taken by value and moved on, because it can be awaited just once.
    template <typename T> static std::optional<ChatApiException> pagetestFailure(pagetest::PageWorld &world, QCoro::Task<T> task)
    {
        try {
            world.await(std::move(task));
        } catch (const ChatApiException &e) {
            return e;
        }
        return std::nullopt;
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// after it, or its meta-object code would be missing at link time.
ZINDLE_TEST(TestGroupInfoPage)
#include "tst_group_info_page.moc"
