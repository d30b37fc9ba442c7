#include "home/join_flow.h"

#include "account/own_ids.h"
#include "account/qr_scan_page.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "home/home_areas.h"
#include "home/home_page_state.h"
#include "home/home_stickers.h"
#include "pages/groups/join_sheet.h"
#include "services/cards.h"
#include "services/group_invite.h"
#include "services/invite_api.h"
#include "services/social_api.h"
#include "services/sticker.h"

#include <QUrl>
#include <QWidget>

namespace mv {

namespace {

constexpr int64_t kRepeatWindowMs = 5000;

// The refusals of a group join the service gives, in the order they are told apart.
const char *const kJoinRefusals[] = {
    "已经在这个群里",     "这个群已经解散",       "没有这个群",
    "这个群已经满了",     "邀请人已经不在这个群里", "没有这条邀请",
    "邀请已失效，需要重新邀请", "还不在这个群里",
};

QWidget *joinScreen(const HomePageState &home) { return qobject_cast<QWidget *>(home.widget().screen.data()); }

// The app's own links only: http or https on its own web hosts, its URL scheme, or the
// user payload "zindle:u:".
bool isOwnLink(const QString &text)
{
    if (text.startsWith(QLatin1String("zindle:u:")))
        return true;
    const QUrl url(text);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(kAppScheme))
        return true;
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && isOwnHost(url.host());
}

} // namespace

LinkTarget linkTargetOf(const QString &link)
{
    const QString text = link.trimmed();
    if (text.isEmpty() || !isOwnLink(text))
        return {};
    if (const std::optional<QString> pack = mvStickerLink(text))
        return {LinkTarget::Kind::stickerPack, *pack};
    if (const std::optional<InviteLink> invite = mvInviteLink(text)) {
        if (invite->kind == QLatin1String("channel"))
            return {LinkTarget::Kind::invite, QStringLiteral("join:") + invite->code};
        if (invite->kind == QLatin1String("group"))
            return {LinkTarget::Kind::invite, QStringLiteral("group:") + invite->code};
        return {LinkTarget::Kind::invite, QStringLiteral("expired:")};
    }
    if (const std::optional<QString> id = mvQrUserID(text))
        return {LinkTarget::Kind::user, *id};
    if (const std::optional<QString> code = mvCardCode(text))
        return {LinkTarget::Kind::card, *code};
    return {};
}

bool LinkRepeatGuard::take(const QString &link, int64_t nowMs)
{
    if (link == m_last && nowMs - m_at < kRepeatWindowMs)
        return false;
    m_last = link;
    m_at = nowMs;
    return true;
}

QString joinFail(const QString &text)
{
    for (const char *refusal : kJoinRefusals) {
        const QString source = QString::fromUtf8(refusal);
        if (isL(text, source))
            return L(source);
    }
    return L(QStringLiteral("暂时不能加入这个群"));
}

JoinFlow::JoinFlow(HomePageState &home) : m_home(home) {}

QCoro::Task<> JoinFlow::openLink(QString link)
{
    if (!m_repeat.take(link, nowMs()))
        co_return;
    const LinkTarget target = linkTargetOf(link);
    switch (target.kind) {
    case LinkTarget::Kind::none:
        co_return;
    case LinkTarget::Kind::stickerPack:
        if (m_home.areas().stickers().openStickerPack)
            m_home.areas().stickers().openStickerPack(target.value);
        co_return;
    case LinkTarget::Kind::invite:
        co_await openInviteScan(target.value);
        co_return;
    case LinkTarget::Kind::user:
        co_await m_home.peopleOpeners().addFriend(target.value);
        co_return;
    case LinkTarget::Kind::card:
        break;
    }
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    const std::shared_ptr<SocialApi> social = home.social();
    if (!social)
        co_return;
    QString owner;
    try {
        owner = co_await social->cardOwner(target.value);
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
        co_return;
    }
    if (alive)
        co_await home.peopleOpeners().addFriend(owner);
}

QCoro::Task<bool> JoinFlow::openInviteScan(QString payload)
{
    if (payload == QLatin1String("expired:")) {
        m_home.toast(L(QStringLiteral("该邀请已过期")));
        co_return true;
    }
    if (payload.startsWith(QLatin1String("join:"))) {
        const QString code = payload.mid(5);
        if (openChannelInvite)
            co_await openChannelInvite(code);
        co_return true;
    }
    if (payload.startsWith(QLatin1String("group:"))) {
        const QString code = payload.mid(6);
        co_await openGroupCode(code);
        co_return true;
    }
    co_return false;
}

QCoro::Task<> JoinFlow::scanFriend()
{
    HomePageState &home = m_home;
    QWidget *screen = joinScreen(home);
    const std::shared_ptr<SocialApi> social = home.social();
    if (!screen || !social)
        co_return;
    CoGuard alive = home.mountedGuard();
    // Scanned contact cards come back as their owners' user IDs. (Made in a statement of
    // its own: GCC 12 destroys a temporary inside a co_await expression twice.)
    std::function<QCoro::Task<QString>(QString)> cardOwner = [social](QString code) -> QCoro::Task<QString> {
        co_return co_await social->cardOwner(std::move(code));
    };
    const std::optional<QString> result = co_await scanMvQr(screen, std::move(cardOwner));
    if (!alive || !result || result->isEmpty())
        co_return;
    const bool invite = co_await openInviteScan(*result);
    if (!invite && alive)
        co_await home.peopleOpeners().addFriend(*result);
}

QCoro::Task<> JoinFlow::joinThroughSheet(GroupInvite preview, bool isPublic, std::function<QCoro::Task<>()> onJoin)
{
    HomePageState &home = m_home;
    QWidget *screen = joinScreen(home);
    if (!screen)
        co_return;
    CoGuard alive = home.mountedGuard();
    const QString title = preview.title();
    JoinSheet::Inputs in;
    in.title = title;
    in.face = preview.face;
    in.subtitle = groupJoinSubtitle(isPublic, preview.members);
    in.about = preview.intro;
    in.action = L(QStringLiteral("加入群聊"));
    in.onJoin = std::move(onJoin);
    const bool joined = co_await showInviteJoinSheet(screen, std::move(in));
    if (!joined || !alive)
        co_return;
    home.toast(L(QStringLiteral("已加入「%s」"), title));
    co_await enterGroup(preview.groupID, true);
}

QCoro::Task<> JoinFlow::openGroupCode(QString code, QString groupID, QString inviter)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    const std::shared_ptr<InviteApi> invites = home.account().invites();
    const std::shared_ptr<SocialApi> social = home.social();
    if (!invites || !social)
        co_return;
    GroupInvite preview;
    try {
        preview = co_await invites->groupPublicInfo(code);
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
        co_return;
    }
    if (!alive)
        co_return;
    if (preview.joined) {
        co_await enterGroup(preview.groupID);
        co_return;
    }
    const bool fromCard = !groupID.isEmpty() && !inviter.isEmpty();
    std::function<QCoro::Task<>()> onJoin = [invites, social, code, groupID, inviter, fromCard]() -> QCoro::Task<> {
        std::optional<ChatApiException> first;
        try {
            co_await invites->groupPublicJoin(code);
            co_return;
        } catch (const ChatApiException &e) {
            first = e;
        }
        // A member removed before comes back only through a member's invitation: the one
        // who sent the card.
        if (!fromCard || first->kind != ErrorKind::RemovedFromGroup)
            throw *first;
        bool accepted = false;
        try {
            co_await social->acceptGroupInvite(groupID, inviter);
            accepted = true;
        } catch (const ChatApiException &) {
            accepted = false; // the sheet shows the first refusal
        }
        if (!accepted)
            throw *first;
    };
    co_await joinThroughSheet(preview, true, std::move(onJoin));
}

QCoro::Task<> JoinFlow::openGroupCard(TextMessage message)
{
    HomePageState &home = m_home;
    const std::optional<GroupCard> card = GroupCard::from(message.text());
    if (!card)
        co_return;
    if (home.account().people().groupOf(card->groupID)) {
        co_await enterGroup(card->groupID);
        co_return;
    }
    if (card->code.isEmpty() && card->ticket.isEmpty()) {
        co_await acceptGroupInvite(std::move(message));
        co_return;
    }
    if (card->isPublic && !card->code.isEmpty()) {
        const QString inviter = message.sendID() == home.myID() ? QString() : message.sendID();
        co_await openGroupCode(card->code, card->groupID, inviter);
        co_return;
    }
    CoGuard alive = home.mountedGuard();
    const std::shared_ptr<InviteApi> invites = home.account().invites();
    if (!invites)
        co_return;
    InviteTarget target;
    try {
        target = co_await invites->ticketInfo(card->ticket);
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
        co_return;
    }
    if (!alive || !target.group)
        co_return;
    const GroupInvite preview = *target.group;
    if (preview.joined) {
        co_await enterGroup(preview.groupID);
        co_return;
    }
    const QString ticket = card->ticket;
    std::function<QCoro::Task<>()> onJoin = [invites, ticket]() -> QCoro::Task<> {
        co_await invites->ticketAccept(ticket);
    };
    co_await joinThroughSheet(preview, false, std::move(onJoin));
}

QCoro::Task<> JoinFlow::acceptGroupInvite(TextMessage message)
{
    HomePageState &home = m_home;
    const std::optional<GroupInvitePayload> invite = groupInvitePayload(message.text());
    if (!invite)
        co_return;
    if (message.sendID() == home.myID()) {
        home.toast(L(QStringLiteral("等待对方确认加入")));
        co_return;
    }
    const QString groupID = invite->groupID;
    if (m_accepting.contains(groupID)) {
        home.toast(L(QStringLiteral("正在加入…")));
        co_return;
    }
    const std::shared_ptr<SocialApi> social = home.social();
    if (!social)
        co_return;
    m_accepting.insert(groupID);
    CoGuard alive = home.mountedGuard();
    // The mark goes however the attempt ends (this flow lives as long as the controller).
    const CoGuard flowAlive({&home});
    struct Release {
        const CoGuard &owner;
        QSet<QString> &set;
        QString id;
        ~Release()
        {
            if (owner)
                set.remove(id);
        }
    } release{flowAlive, m_accepting, groupID};
    try {
        co_await social->acceptGroupInvite(groupID, message.sendID());
    } catch (const ChatApiException &e) {
        if (e.kind != ErrorKind::AlreadyMember) {
            if (alive)
                home.toast(joinFail(e.errMsg.isEmpty() ? e.message : e.errMsg));
            co_return;
        }
    }
    if (!alive)
        co_return;
    const bool shown = co_await catchUp();
    if (!shown)
        co_return;
    const Ref<GroupRoom> group = home.account().people().groupOf(groupID);
    if (!group) {
        home.toast(L(QStringLiteral("暂时不能加入这个群")));
        co_return;
    }
    home.toast(invite->name.isEmpty() ? L(QStringLiteral("已加入群聊")) : L(QStringLiteral("已加入「%s」"), invite->name));
    home.peopleOpeners().openGroup(*group);
    co_await home.account().threadSync().fillGroupPast(groupID);
}

QCoro::Task<bool> JoinFlow::catchUp()
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    co_await home.reloads().reload();
    if (!alive)
        co_return false;
    co_await home.reloads().pullHistory(true);
    co_return bool(alive);
}

QCoro::Task<> JoinFlow::enterGroup(QString groupID, bool fresh)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    Ref<GroupRoom> group = home.account().people().groupOf(groupID);
    if (!group || fresh) {
        const bool shown = co_await catchUp();
        if (!shown || !alive)
            co_return;
        group = home.account().people().groupOf(groupID);
    }
    if (!group) {
        home.toast(L(QStringLiteral("暂时不能加入这个群")));
        co_return;
    }
    home.navigation().pushNext(home.key(groupID, true));
    home.changeScreen([](HomeScreenModel &s) { s.tab = 0; });
    home.peopleOpeners().openGroup(*group);
}

} // namespace mv
