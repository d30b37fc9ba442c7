#include "home/group_admin.h"
#include "home/group_pages_flow.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "core/detached.h"
#include "home/forward_picker.h"
#include "home/home_areas.h"
#include "home/home_pages.h"
#include "home/home_media.h"
#include "home/home_page_state.h"
#include "home/home_people_openers.h"
#include "home/home_people_rules.h"
#include "home/home_reload.h"
#include "pages/groups/group_info_page.h"
#include "services/invite_api.h"
#include "services/person.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "session/my_profile.h"
#include "session/read_state.h"
#include "session/social_book.h"
#include "session/standing.h"
#include "session/thread_book.h"

#include <QPointer>

namespace mv {

GroupAdmin::GroupAdmin(HomePageState &home) : m_home(home) {}

namespace {

// Group notifications that change who is in a group or a member's role or mute: quit,
// owner changed, kicked, invited, entered, muted, unmuted, made admin, made member.
bool changesMembers(int type)
{
    switch (type) {
    case 1504: case 1507: case 1508: case 1509: case 1510: case 1512: case 1513: case 1517: case 1518:
        return true;
    default:
        return false;
    }
}

// The whole group muted or unmuted.
bool changesGroupMute(int type) { return type == 1514 || type == 1515; }

} // namespace

QCoro::Task<> GroupAdmin::followNotice(int contentType, QString groupID)
{
    HomePageState &home = m_home;
    if (groupID.isEmpty() || !home.mounted())
        co_return;
    AccountSession &account = home.account();
    if (changesMembers(contentType) && account.people().hasRoster(groupID)) {
        // The roster's change shows through the book's signal.
        co_await home.loadPinRole(groupID, true);
        co_return;
    }
    if (!changesGroupMute(contentType) || !account.people().groupOf(groupID))
        co_return;
    const std::shared_ptr<SocialApi> social = account.social();
    if (!social)
        co_return;
    CoGuard alive = home.mountedGuard();
    std::optional<GroupRoom> group;
    try {
        group = co_await social->findGroup(groupID);
    } catch (const ChatApiException &) {
        // The next reload brings the group's state.
        co_return;
    }
    if (!alive || !group)
        co_return;
    home.setState([&] { home.account().people().updateGroup(*group); });
}

QCoro::Task<> GroupAdmin::leaveGroupLocal(QString groupID)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    AccountSession &account = home.account();
    ThreadBook &book = account.threads();
    book.leftGroups().insert(groupID);
    book.saveLeftGroups();
    const QString key = home.key(groupID, true);
    home.setState([&] {
        account.threads().remove(key);
        account.people().forgetGroup(groupID);
        account.reads().setReaders(groupID, {});
        if (home.screen().activeKey == key)
            home.changeScreen([](HomeScreenModel &s) {
                s.activeKey.reset();
                s.chatOpen = false;
            });
    });
    home.remember();
    std::shared_ptr<SocialApi> social = account.social();
    try {
        const QString conversation = QStringLiteral("sg_") + groupID;
        co_await social->clearConversation(conversation);
    } catch (const ChatApiException &) {
        // The server keeps its copy; the chat is gone here all the same.
    }
}

QCoro::Task<GroupCard> GroupAdmin::groupCardFor(GroupRoom group, QString targetKey)
{
    std::shared_ptr<InviteApi> invites = m_home.account().invites();
    const QString groupID = group.groupID;
    const GroupLinkState state = co_await invites->groupLink(groupID);
    GroupCard card;
    card.groupID = group.groupID;
    card.name = group.title();
    card.face = group.faceURL;
    card.members = group.memberCount;
    if (state.isPublic && !state.code.isEmpty()) {
        card.isPublic = true;
        card.code = state.code;
        co_return card;
    }
    const QString kind = QStringLiteral("group");
    card.ticket = co_await invites->ticket(groupID, kind, targetKey);
    co_return card;
}

QCoro::Task<TextMessage> GroupAdmin::sendCard(QString toID, bool toGroup, GroupCard card)
{
    const std::shared_ptr<ImGateway> gateway = m_home.gateway();
    if (!gateway)
        throw GatewayException(L(QStringLiteral("发送失败")));
    const TextMessage record(gateway->newMessageID(), m_home.myID(), toGroup ? QString() : toID, card.toText(), nowMs(),
                             toGroup ? toID : QString(), {.serviceKind = QStringLiteral("group_invite")});
    const SendAck ack = co_await gateway->sendText(record);
    co_return ack.sendTime > 0 ? record.copyWith({.sendTime = ack.sendTime}) : record;
}

QCoro::Task<> GroupAdmin::shareGroup(GroupRoom group)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    QList<ForwardTarget> targets;
    for (const ForwardTarget &t : home.messageActions().forwardTargets())
        if (!(t.group && t.id == group.groupID))
            targets << t;
    if (targets.isEmpty()) {
        home.toast(L(QStringLiteral("还没有可以转发的好友或群")));
        co_return;
    }
    std::shared_ptr<InviteApi> invites = home.account().invites();
    const QString groupID = group.groupID;
    GroupLinkState state;
    try {
        state = co_await invites->groupLink(groupID);
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
        co_return;
    }
    if (!alive)
        co_return;
    const bool open = state.isPublic;
    const QString title = open ? L(QStringLiteral("分享群聊")) : L(QStringLiteral("发送邀请卡片"));
    const QString preview = open ? L(QStringLiteral("[公开群] %s"), group.title()) : L(QStringLiteral("进群邀请：%s"), group.title());
    const QString note = open ? QString() : L(QStringLiteral("私有邀请卡片只有发到的这个会话里的人能用来加入。"));
    QList<ForwardTarget> picked;
    if (m_port.pickTarget) {
        picked = co_await m_port.pickTarget(title, preview, note, targets);
    } else {
        QWidget *context = qobject_cast<QWidget *>(home.widget().screen.data());
        picked = co_await pickForwardTargets(context, targets, title, preview, note, L(QStringLiteral("发送")), 1);
    }
    if (picked.isEmpty() || !alive)
        co_return;
    const ForwardTarget target = picked.first();
    try {
        const QString key = target.key();
        const GroupCard card = co_await groupCardFor(group, key);
        if (!alive)
            co_return;
        const TextMessage sent = co_await sendCard(target.id, target.group, card);
        if (!alive)
            co_return;
        home.setRowsState({target.key()}, [&] { home.messageActions().acceptForward(target, sent); });
        home.messageActions().revealForwarded(target);
        home.toast(L(QStringLiteral("已发送到 %s"), target.title));
        home.remember();
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
    } catch (const GatewayException &e) {
        if (alive)
            home.toast(home.rules().blockedText(e.message));
    }
}

QCoro::Task<> GroupAdmin::inviteFriendsToGroup(GroupRoom group, QStringList userIDs)
{
    HomePageState &home = m_home;
    if (userIDs.isEmpty())
        co_return;
    CoGuard alive = home.mountedGuard();
    std::shared_ptr<SocialApi> social = home.account().social();
    const QString groupID = group.groupID;
    try {
        const QStringList ids = userIDs;
        const QList<Person> profiles = co_await social->findUsers(ids);
        QHash<QString, QString> policy;
        for (const Person &p : profiles)
            policy.insert(p.userID, p.groupInvite);
        QStringList refused, asked, direct;
        for (const QString &id : userIDs) {
            const QString how = policy.value(id, QStringLiteral("open"));
            if (how == QLatin1String("closed"))
                refused << id;
            else if (how == QLatin1String("ask"))
                asked << id;
            else
                direct << id;
        }
        if (!direct.isEmpty())
            co_await social->inviteToGroup(groupID, direct);
        for (const QString &id : std::as_const(asked)) {
            const QString key = QStringLiteral("u:") + id;
            const GroupCard card = co_await groupCardFor(group, key);
            // The offer is what lets a removed member back in, through the link of a
            // public card or the ticket of a private one.
            try {
                co_await social->offerGroupInvite(groupID, id);
            } catch (const ChatApiException &) {
                // The card still goes; a member never removed joins without the offer.
            }
            const TextMessage sent = co_await sendCard(id, false, card);
            if (alive) {
                const QString threadKey = home.key(id, false);
                home.setRowsState({threadKey}, [&] { home.account().threads().stage(sent, false); });
            }
        }
        if (!alive)
            co_return;
        if (refused.size() == 1) {
            home.toast(L(QStringLiteral("对方开启了进群保护，无法邀请")));
        } else if (refused.size() > 1) {
            QStringList names;
            for (const QString &id : std::as_const(refused))
                names << home.rules().nameOf(id);
            home.toast(L(QStringLiteral("%s 开启了进群保护，无法邀请"), names.join(QStringLiteral("、"))));
        } else if (asked.isEmpty() || !direct.isEmpty()) {
            home.toast(L(QStringLiteral("已邀请")));
        } else {
            home.toast(asked.size() == 1 ? L(QStringLiteral("已把进群邀请发到对方的聊天里"))
                                         : L(QStringLiteral("已把进群邀请发到他们的聊天里")));
        }
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
    } catch (const GatewayException &e) {
        if (alive)
            home.toast(home.rules().blockedText(e.message));
    }
}

QWidget *GroupAdmin::infoPage(const ThreadPtr &thread, std::function<QCoro::Task<std::optional<bool>>(QString)> dmOpenFor)
{
    HomePageState &home = m_home;
    AccountSession &account = home.account();
    const QPointer<HomePageState> owner = &home;
    GroupInfoPage::Inputs in;
    in.api = account.social();
    in.invites = account.invites();
    if (const Ref<GroupRoom> known = account.people().groupOf(thread->id)) {
        in.group = *known;
    } else {
        in.group.groupID = thread->id;
        in.group.name = thread->title;
        in.group.faceURL = thread->face;
    }
    in.myID = home.myID();
    in.myName = account.me().nickname();
    for (const Ref<Person> &p : account.people().friends())
        if (p)
            in.friends << *p;
    in.adminMuted = account.standing().groupHoldMembers().value(thread->id);
    in.muted = thread->muted;
    const ThreadPtr t = thread;
    in.onMuted = [owner, t](bool muted) {
        if (!owner)
            return;
        owner->setState([&] { t->muted = muted; });
        owner->remember();
        owner->toast(muted ? L(QStringLiteral("已开启免打扰")) : L(QStringLiteral("已关闭免打扰")));
    };
    in.onMessage = [owner](QString userID, QString title, QString face) {
        if (owner)
            owner->peopleOpeners().openStranger(userID, face, title);
    };
    in.dmOpenFor = std::move(dmOpenFor);
    in.onMyProfile = [owner] {
        if (owner)
            startDetached(owner->pages().openMyProfile());
    };
    in.onShare = [owner](GroupRoom group) -> QCoro::Task<> {
        if (owner)
            co_await owner->areas().groups().shareGroup(std::move(group));
    };
    const QString groupID = thread->id;
    in.onInvite = [owner, groupID](QStringList ids) -> QCoro::Task<> {
        if (!owner)
            co_return;
        GroupRoom group;
        if (const Ref<GroupRoom> known = owner->account().people().groupOf(groupID))
            group = *known;
        group.groupID = groupID;
        co_await owner->areas().groups().inviteFriendsToGroup(group, std::move(ids));
    };
    in.onTell = [owner, groupID](QString text) -> QCoro::Task<> {
        if (owner)
            co_await owner->messageActions().postNotice(groupID, std::move(text));
    };
    in.onChanged = [owner](const GroupRoom &changed) {
        if (!owner)
            return;
        const Ref<GroupRoom> known = owner->account().people().groupOf(changed.groupID);
        if (!known)
            return;
        GroupRoom next = *known;
        next.isPublic = changed.isPublic;
        next.notification = changed.notification;
        next.notificationAt = changed.notificationAt;
        next.notificationBy = changed.notificationBy;
        next.settings.noticeImages = changed.settings.noticeImages;
        owner->setState([&] { owner->account().people().updateGroup(next); });
    };
    // The group's notice, pins, auto-delete and permission pages: each is pushed over the
    // info page, which reloads when it closes (what was saved there shows).
    using SubPage = std::function<QCoro::Task<>(HomePageState &, QPointer<Navigator>)>;
    const auto over = [owner](SubPage open) {
        return [owner, open = std::move(open)](GroupInfoPage &page) {
            startDetached([](QPointer<HomePageState> owner, QPointer<GroupInfoPage> page, SubPage open) -> QCoro::Task<> {
                if (!owner)
                    co_return;
                QCoro::Task<> shown = open(*owner, page ? page->navigator() : nullptr);
                co_await std::move(shown);
                if (page) {
                    QCoro::Task<> reload = page->load();
                    co_await std::move(reload);
                }
            }(owner, &page, open));
        };
    };
    in.openNotice = over([groupID](HomePageState &h, QPointer<Navigator> on) {
        return h.areas().groupPages().openGroupNotice(groupID, on);
    });
    in.openPins = over([groupID](HomePageState &h, QPointer<Navigator> on) {
        return h.areas().groupPages().openGroupPins(groupID, on);
    });
    in.openAutoDelete = over([t](HomePageState &h, QPointer<Navigator> on) {
        return h.areas().groupPages().openAutoDelete(t, on);
    });
    in.openPermissions = over([groupID](HomePageState &h, QPointer<Navigator> on) {
        return h.areas().groupPages().openPermissions(groupID, on);
    });
    in.toggleGroupMute = over([groupID](HomePageState &h, QPointer<Navigator>) {
        return h.areas().groupPages().toggleGroupMute(groupID);
    });
    // What the group shared, and what one member shared (for a member's person page).
    in.media = home.media().sharedTabsMaker(thread);
    const std::weak_ptr<Thread> chat = thread;
    in.mediaOf = [owner, chat](QString userID) -> QWidget * {
        const ThreadPtr t = chat.lock();
        if (!owner || !t)
            return nullptr;
        const std::function<QWidget *()> make = owner->media().sharedTabsMaker(t, userID);
        return make ? make() : nullptr;
    };
    return new GroupInfoPage(std::move(in));
}

} // namespace mv
