// The home controller's menus and the destructive actions behind them: the open
// chat's header menu, a chat-list row's menu and swipe actions, a friend row's menu,
// deleting a chat, quitting or dissolving a group, deleting a friend, blocking and
// unblocking, clearing a history.

#include "session/account_session.h"
#include "session/thread_book.h"
#include "home/home_chat_menus.h"
#include "home/home_page_state.h"
#include "home/home_areas.h"
#include "home/home_calls.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/gateway_exception.h"
#include "core/lang.h"
#include "home/channel_flow.h"
#include "home/channel_pages.h"
#include "home/home_areas.h"
#include "home/home_rules.h"
#include "services/friend_request.h"
#include "services/group_room.h"
#include "services/person.h"
#include "services/social_api.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_menu.h"

#include <QWidget>

namespace mv {

namespace {

QWidget *menuScreen(const HomePageState &home) { return qobject_cast<QWidget *>(home.widget().screen.data()); }

bool isSpecial(const HomePageState &home, const Thread &t)
{
    return !t.isGroup && (isAnnounceID(t.id) || home.rules().isSavedThread(t));
}

} // namespace

QCoro::Task<bool> HomePageState::confirm(QString title, QString body, QString action, bool danger)
{
    // Named, not a conditional inside the co_await: GCC 12 destroys such a temporary twice.
    const QString button = action.isEmpty() ? L(QStringLiteral("确定")) : action;
    co_return co_await showJbConfirm(menuScreen(*this), title, body, button, {}, danger);
}

ChatMenus::ChatMenus(HomePageState &home) : m_home(home) {}

QCoro::Task<> ChatMenus::toggleLocal(ThreadPtr thread, QString flag)
{
    HomePageState &home = m_home;
    if (!thread)
        co_return;
    if (flag == QLatin1String("pin") && !thread->pinned) {
        int pinned = 0;
        for (const ThreadPtr &t : home.threads().values())
            if (t && t->pinned && !t->hidden)
                ++pinned;
        if (pinned >= 10) {
            home.toast(L(QStringLiteral("最多只能置顶10条")));
            co_return;
        }
    }
    home.changeScreen([&](HomeScreenModel &screen) {
        if (flag == QLatin1String("pin")) {
            thread->pinned = !thread->pinned;
        } else if (flag == QLatin1String("mute")) {
            home.account().threads().setMuted(*thread, !thread->muted);
        } else if (flag == QLatin1String("hide")) {
            thread->hidden = true;
            thread->dismissedAt = mv::nowMs();
            if (thread->key() == screen.activeKey.value_or(QString())) {
                screen.activeKey.reset();
                screen.chatOpen = false;
            }
        }
    });
    home.remember();
    if (flag == QLatin1String("mute"))
        home.toast(thread->muted ? L(QStringLiteral("已开启免打扰")) : L(QStringLiteral("已关闭免打扰")));
}

QCoro::Task<> ChatMenus::threadAction(ThreadPtr thread, QString action)
{
    HomePageState &home = m_home;
    if (!thread)
        co_return;
    if (isSpecial(home, *thread)) {
        if (action == QLatin1String("mute") || action == QLatin1String("hide"))
            co_await toggleLocal(thread, action);
        co_return;
    }
    if (isChannelThread(*thread)) {
        if (action == QLatin1String("delete"))
            co_await home.areas().channels().leave(thread);
        else if (action == QLatin1String("mute"))
            co_await home.areas().channels().toggleMute(thread);
        else
            co_await toggleLocal(thread, action);
        co_return;
    }
    if (action == QLatin1String("delete")) {
        if (thread->isGroup)
            co_await deleteThread(thread);
        else
            co_await deleteDirectThread(thread, home.account().people().isFriend(thread->id));
        co_return;
    }
    co_await toggleLocal(thread, action);
}

QCoro::Task<> ChatMenus::threadMenu(ThreadPtr thread, QRectF anchor)
{
    HomePageState &home = m_home;
    if (!thread)
        co_return;
    CoGuard alive = home.mountedGuard();
    const bool special = isSpecial(home, *thread);
    QList<QWidget *> rows;
    if (!special)
        rows << JbMenuAction::returning(JbIcon::Pin,
                                        thread->pinned ? L(QStringLiteral("取消置顶")) : L(QStringLiteral("置顶")),
                                        QStringLiteral("pin"));
    rows << JbMenuAction::returning(JbIcon::BellOff,
                                    thread->muted ? L(QStringLiteral("打开通知")) : L(QStringLiteral("免打扰")),
                                    QStringLiteral("mute"));
    rows << JbMenuAction::returning(JbIcon::Eye, L(QStringLiteral("从列表移除")), QStringLiteral("hide"));
    if (!special)
        rows << JbMenuAction::returning(JbIcon::Trash, L(QStringLiteral("删除")), QStringLiteral("delete"), true);
    const std::optional<QString> answer = co_await showAnchoredMenu<QString>(menuScreen(home), anchor, rows);
    if (!alive || !answer)
        co_return;
    if (*answer == QLatin1String("delete"))
        co_await deleteThread(thread);
    else
        co_await toggleLocal(thread, *answer);
}

QCoro::Task<> ChatMenus::friendMenu(std::shared_ptr<const Person> person, QRectF anchor)
{
    HomePageState &home = m_home;
    if (!person)
        co_return;
    CoGuard alive = home.mountedGuard();
    QList<QWidget *> rows;
    rows << JbMenuAction::returning(JbIcon::Chat, L(QStringLiteral("发消息")), QStringLiteral("chat"));
    rows << JbMenuAction::returning(JbIcon::Info, L(QStringLiteral("查看资料")), QStringLiteral("info"));
    // The rows open the friend's chat and profile once the friend pages exist.
    co_await showAnchoredMenu<QString>(menuScreen(home), anchor, rows);
}

QCoro::Task<> ChatMenus::deleteThread(ThreadPtr thread)
{
    HomePageState &home = m_home;
    if (!thread)
        co_return;
    if (isChannelThread(*thread)) {
        co_await home.areas().channels().leave(thread);
        co_return;
    }
    if (!thread->isGroup) {
        co_await deleteDirectThread(thread, false);
        co_return;
    }
    CoGuard alive(&home);
    CoGuard shown = home.mountedGuard();
    bool owner = false;
    if (const Ref<GroupRoom> group = home.account().people().groupOf(thread->id); group && group->ownerUserID == home.myID())
        owner = true;
    const QString title = owner ? L(QStringLiteral("解散群组")) : L(QStringLiteral("退出群组"));
    const QString body = owner ? L(QStringLiteral("解散后所有成员都会离开这个群。"))
                               : L(QStringLiteral("退出后需要被重新邀请才能回来。"));
    const QString action = owner ? L(QStringLiteral("解散")) : L(QStringLiteral("退出"));
    const bool yes = co_await confirmTwice(menuScreen(home), title, body, action);
    if (!shown || !yes)
        co_return;
    try {
        if (owner)
            co_await home.social()->dismissGroup(thread->id);
        else
            co_await home.social()->quitGroup(thread->id);
        if (alive)
            co_await home.reloads().reload();
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
    }
}

QCoro::Task<> ChatMenus::deleteDirectThread(ThreadPtr thread, bool friendOnly)
{
    HomePageState &home = m_home;
    if (!thread)
        co_return;
    CoGuard alive(&home);
    CoGuard shown = home.mountedGuard();
    const QString peer = thread->id;
    const bool isFriendPeer = home.account().people().isFriend(peer);
    QString choice;
    if (friendOnly && isFriendPeer) {
        choice = QStringLiteral("friend");
    } else {
        QList<JbChoice<QString>> choices;
        choices.append(JbChoice<QString>{QStringLiteral("chat"), L(QStringLiteral("删除对话")), true});
        if (isFriendPeer)
            choices.append(JbChoice<QString>{QStringLiteral("friend"), L(QStringLiteral("删除好友")), true});
        const QString body = QStringLiteral("「") + thread->title + QStringLiteral("」");
        const std::optional<QString> picked =
            co_await showJbChoices<QString>(menuScreen(home), choices, L(QStringLiteral("删除")), body);
        if (!shown || !picked)
            co_return;
        choice = *picked;
    }
    const bool friendToo = choice == QLatin1String("friend");
    const QString button = friendToo ? L(QStringLiteral("删除好友")) : L(QStringLiteral("删除对话"));
    const bool yes =
        co_await home.confirm(L(QStringLiteral("再次确认")), L(QStringLiteral("本操作会同时清除聊天记录")), button, true);
    if (!shown || !yes)
        co_return;
    try {
        // Both sides' history goes first; the toast only follows once it is gone.
        co_await home.messageActions().wipeDirectChat(thread);
        if (!alive)
            co_return;
        if (friendToo) {
            co_await home.social()->noteFriendRemoved(peer);
            co_await home.social()->deleteFriend(peer);
            if (!alive)
                co_return;
            home.setState([&] { home.standing().sealPeer(peer); });
            startDetached(home.reloads().reload());
        }
        home.toast(friendToo ? L(QStringLiteral("已删除好友，聊天记录已清除")) : L(QStringLiteral("已删除对话，聊天记录已清除")));
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
    } catch (const GatewayException &e) {
        if (alive)
            home.toast(home.rules().blockedText(e.message));
    }
}

QCoro::Task<> ChatMenus::deleteFriendFromChat(ThreadPtr thread)
{
    HomePageState &home = m_home;
    if (!thread)
        co_return;
    CoGuard alive(&home);
    CoGuard shown = home.mountedGuard();
    const QString peer = thread->id;
    bool yes = co_await home.confirm(L(QStringLiteral("删除好友")), L(QStringLiteral("删除后，对方的好友列表里也不会再有你。")),
                                L(QStringLiteral("删除")), true);
    if (!alive || !yes)
        co_return;
    yes = co_await home.confirm(L(QStringLiteral("再次确认")), L(QStringLiteral("本操作会同时清除聊天记录")),
                           L(QStringLiteral("删除好友")), true);
    if (!shown || !yes)
        co_return;
    try {
        co_await home.messageActions().wipeDirectChat(thread);
        if (!alive)
            co_return;
        co_await home.social()->noteFriendRemoved(peer);
        co_await home.social()->deleteFriend(peer);
        if (!alive)
            co_return;
        home.setState([&] { home.standing().sealPeer(peer); });
        startDetached(home.reloads().reload());
        home.toast(L(QStringLiteral("已删除好友，聊天记录已清除")));
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
    } catch (const GatewayException &e) {
        if (alive)
            home.toast(home.rules().blockedText(e.message));
    }
}

QCoro::Task<> ChatMenus::blockFromChat(ThreadPtr thread)
{
    HomePageState &home = m_home;
    if (!thread)
        co_return;
    CoGuard alive(&home);
    CoGuard shown = home.mountedGuard();
    const QString peer = thread->id;
    bool yes = co_await home.confirm(
        L(QStringLiteral("拉入黑名单")),
        L(QStringLiteral("双方都不能再发消息。对方会从聊天列表和好友里消失，聊天记录会保留，之后只能在黑名单里找到。")));
    if (!alive || !yes)
        co_return;
    yes = co_await home.confirm(L(QStringLiteral("再次确认")), L(QStringLiteral("确定把「%s」拉入黑名单？"), thread->title));
    if (!shown || !yes)
        co_return;
    try {
        co_await home.social()->block(peer);
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        if (e.kind == ErrorKind::AlreadyBlocked) {
            home.setState([&] {
                home.account().people().block(peer);
                home.standing().leaveBlockedChat(peer);
            });
            home.toast(L(QStringLiteral("对方已被你拉黑")));
        } else if (e.kind == ErrorKind::BlockedByPeer) {
            home.toast(L(QStringLiteral("拉黑没有成功")));
        } else {
            home.toast(e.message);
        }
        co_return;
    }
    if (!alive)
        co_return;
    int64_t size = home.account().people().blacklistSize() + 1;
    try {
        const QList<Person> list = co_await home.social()->blacklist();
        size = list.size();
    } catch (const ChatApiException &) {
        // The count goes up by the one just added.
    }
    if (!alive)
        co_return;
    home.setState([&] {
        SocialBook &people = home.account().people();
        people.setBlacklistSize(size);
        people.block(peer);
        people.dropFriend(peer);
        people.dropRequests(peer, true);
        home.standing().leaveBlockedChat(peer);
    });
    home.remember();
    home.toast(L(QStringLiteral("已拉入黑名单")));
}

QCoro::Task<> ChatMenus::unblockFromChat(ThreadPtr thread)
{
    HomePageState &home = m_home;
    if (!thread)
        co_return;
    CoGuard alive(&home);
    try {
        co_await home.social()->unblock(thread->id);
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
        co_return;
    }
    if (!alive)
        co_return;
    home.setState([&] {
        home.account().people().unblock(thread->id);
        thread->hidden = false;
    });
    home.remember();
    home.toast(L(QStringLiteral("已解除黑名单")));
    co_await home.reloads().reload();
}

QCoro::Task<> ChatMenus::historyChoices(ThreadPtr thread)
{
    co_await m_home.messageActions().historyChoices(std::move(thread));
}

// A channel chat's header menu.
QCoro::Task<> ChatMenus::channelMenu(ThreadPtr t, QRectF anchor)
{
    HomePageState &home = m_home;
    HomeChannels &channels = home.areas().channels();
    const std::optional<ChannelInfo> channel = channels.book().channelOf(t.get());
    if (!channel)
        co_return;
    CoGuard alive = home.mountedGuard();
    QList<QWidget *> rows;
    for (const ChannelHeaderEntry &e : channelHeaderEntries(*channel, t->muted)) {
        const JbGlyph icon = e.key == QLatin1String("search") ? JbGlyph(JbIcon::Search)
                             : e.key == QLatin1String("info") ? JbGlyph(JbIcon::Info)
                             : e.key == QLatin1String("share") ? JbGlyph(JbIcon::Share)
                             : e.key == QLatin1String("mute") ? JbGlyph(t->muted ? JbIcon::Bell : JbIcon::BellOff)
                             : e.key == QLatin1String("join") ? JbGlyph(JbIcon::Person)
                                                              : JbGlyph(JbIcon::Trash);
        rows << JbMenuAction::returning(icon, e.label, e.key, e.danger);
    }
    const std::optional<QString> answer = co_await showAnchoredMenu<QString>(menuScreen(home), anchor, rows);
    if (!alive || !answer)
        co_return;
    const QString a = *answer;
    if (a == QLatin1String("search"))
        home.changeScreen([](HomeScreenModel &screen) { ++screen.searchSerial; });
    else if (a == QLatin1String("mute"))
        co_await channels.toggleMute(t);
    else if (a == QLatin1String("join"))
        co_await channels.joinPreview(t);
    else if (a == QLatin1String("leave"))
        co_await channels.leave(t);
    else if (a == QLatin1String("info"))
        co_await home.peopleOpeners().openInfo(t);
    else if (a == QLatin1String("share")) {
        if (const std::optional<ChannelInfo> channel = home.account().channels().channelOf(t.get()))
            co_await home.areas().channelPages().shareChannel(*channel);
    }
}

QCoro::Task<> ChatMenus::chatMenu(QRectF anchor)
{
    HomePageState &home = m_home;
    const ThreadPtr t = home.active();
    if (!t)
        co_return;
    if (isChannelThread(*t)) {
        co_await channelMenu(t, anchor);
        co_return;
    }
    CoGuard alive = home.mountedGuard();
    QList<QWidget *> rows;
    rows << JbMenuAction::returning(JbIcon::Search, L(QStringLiteral("搜索")), QStringLiteral("search"));
    const bool announce = !t->isGroup && isAnnounceID(t->id);
    const bool saved = home.rules().isSavedThread(*t);
    if (announce || saved) {
        rows << JbMenuAction::returning(JbIcon::Info, L(QStringLiteral("查看资料")), QStringLiteral("info"));
        if (announce)
            rows << JbMenuAction::returning(t->muted ? JbIcon::Bell : JbIcon::BellOff,
                                            t->muted ? L(QStringLiteral("打开通知")) : L(QStringLiteral("免打扰")),
                                            QStringLiteral("mute"));
        if (saved)
            rows << JbMenuAction::returning(JbIcon::Trash, L(QStringLiteral("删除聊天记录")), QStringLiteral("clear"), true);
    } else {
        if (t->isGroup || !home.rules().isGone(t->id))
            rows << JbMenuAction::returning(JbIcon::Info,
                                            t->isGroup ? L(QStringLiteral("查看群资料")) : L(QStringLiteral("查看资料")),
                                            QStringLiteral("info"));
        if (home.areas().calls().canCall(*t)) {
            rows << JbMenuAction::returning(JbIcon::Phone, L(QStringLiteral("语音通话")), QStringLiteral("call:voice"));
            rows << JbMenuAction::returning(JbIcon::Video, L(QStringLiteral("视频通话")), QStringLiteral("call:video"));
        }
        if (!t->isGroup && home.account().people().isBlocked(t->id))
            rows << JbMenuAction::returning(JbIcon::Block, L(QStringLiteral("解除黑名单")), QStringLiteral("unblock"));
        else if (!t->isGroup && !home.account().people().isBlockedBy(t->id) && !home.rules().isGone(t->id))
            rows << JbMenuAction::returning(JbIcon::Block, L(QStringLiteral("拉入黑名单")), QStringLiteral("block"));
        if (!t->isGroup || home.messageActions().canClearGroup(*t))
            rows << JbMenuAction::returning(JbIcon::Trash,
                                            t->isGroup ? L(QStringLiteral("全部清理")) : L(QStringLiteral("删除聊天记录")),
                                            QStringLiteral("clear"), true);
        if (!t->isGroup && home.account().people().isFriend(t->id))
            rows << JbMenuAction::returning(JbIcon::Person, L(QStringLiteral("删除好友")), QStringLiteral("unfriend"), true);
    }
    const std::optional<QString> answer = co_await showAnchoredMenu<QString>(menuScreen(home), anchor, rows);
    if (!alive || !answer)
        co_return;
    const QString a = *answer;
    if (a == QLatin1String("info"))
        co_await home.peopleOpeners().openInfo(t);
    else if (a == QLatin1String("search"))
        home.changeScreen([](HomeScreenModel &screen) { ++screen.searchSerial; });
    else if (a == QLatin1String("mute"))
        setThreadMuted(t, !t->muted);
    else if (a == QLatin1String("clear"))
        co_await historyChoices(t);
    else if (a == QLatin1String("unblock"))
        co_await unblockFromChat(t);
    else if (a == QLatin1String("block"))
        co_await blockFromChat(t);
    else if (a == QLatin1String("unfriend"))
        co_await deleteFriendFromChat(t);
    else if (a.startsWith(QLatin1String("call:")))
        co_await home.areas().calls().startCall(a.mid(5));
}

} // namespace mv
