#include "home/group_pages_flow.h"

#include "media/picture_upload.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/gateway_exception.h"
#include "core/group_notice_texts.h"
#include "core/im_gateway.h"
#include "core/json.h"
#include "core/lang.h"
#include "home/home_page_state.h"
#include "home/home_rules.h"
#include "media/media_viewer.h"
#include "pages/groups/auto_delete_page.h"
#include "pages/groups/group_notice_page.h"
#include "pages/groups/group_pins_page.h"
#include "pages/groups/permission_settings.h"
#include "services/invite_api.h"
#include "services/social_api.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/toolkit/navigator.h"

#include <QImage>
#include <QWidget>

namespace mv {

namespace {

QWidget *pagesScreen(const HomePageState &home) { return qobject_cast<QWidget *>(home.widget().screen.data()); }

// The navigator the pages are pushed on (none once the screen is gone).
Navigator *pagesNavigator(const HomePageState &home)
{
    QWidget *screen = pagesScreen(home);
    return screen ? Navigator::of(screen) : nullptr;
}

int periodOf(int days) { return days == 1 || days == 7 || days == 15 || days == 30 ? days : 0; }

// Chats without a timer of their own: saved messages, channels, the announcements.
bool hasNoTimer(const Thread &thread, const QString &myID)
{
    return (!thread.isGroup && (thread.id == myID || isAnnounceID(thread.id))) || isChannelThread(thread);
}

// The notice message of a group: "@所有人", the text, the picture line; its card holds the
// pictures.
TextMessage noticeMessage(const GroupRoom &group, const QString &id, const QString &me)
{
    const QString everyone = L(QStringLiteral("所有人"));
    QStringList lines{QStringLiteral("@") + everyone};
    const QString text = group.notification.trimmed();
    if (!text.isEmpty())
        lines << text;
    const QList<NoticeImage> &pictures = group.settings.noticeImages;
    const QString hint = pictures.isEmpty()
                             ? QString()
                             : L(QStringLiteral("[%s 张图片，点开群公告查看]"), QString::number(pictures.size()));
    if (!hint.isEmpty())
        lines << hint;
    std::vector<json::object> cardPictures;
    for (const NoticeImage &p : pictures)
        cardPictures.push_back(p.toJson());
    TextMessage::Extra extra;
    extra.mentions = MentionMap{{QStringLiteral("AtAllTag"), everyone}};
    extra.card = groupNoticeCard(hint, cardPictures);
    return TextMessage(id, me, QString(), lines.join(QLatin1Char('\n')), nowMs(), group.groupID, std::move(extra));
}

} // namespace

GroupPagesFlow::GroupPagesFlow(HomePageState &home) : m_home(home) {}

QString GroupPagesFlow::myName() const
{
    const QString name = m_home.account().me().nickname().trimmed();
    return name.isEmpty() ? m_home.myID() : name;
}

void GroupPagesFlow::noteGroup(const GroupRoom &group)
{
    m_home.setState([&] { m_home.account().people().updateGroup(group); });
}

bool GroupPagesFlow::canSetGroupAutoDelete(const Thread &thread) const
{
    if (!thread.isGroup)
        return false;
    const Ref<GroupRoom> group = m_home.account().people().groupOf(thread.id);
    if (!group)
        return false;
    return group->ownerUserID == m_home.myID() || m_home.account().people().moderates(thread.id);
}

// ---- The auto-delete timer ----

QCoro::Task<> GroupPagesFlow::openAutoDelete(ThreadPtr thread, QPointer<Navigator> on)
{
    HomePageState &home = m_home;
    if (!thread || hasNoTimer(*thread, home.myID()))
        co_return;
    CoGuard alive = home.mountedGuard();
    if (thread->isGroup) {
        co_await home.loadPinRole(thread->id);
        if (!alive)
            co_return;
    }
    Navigator *nav = on ? on.data() : pagesNavigator(home);
    if (!nav)
        co_return;
    const QPointer<HomePageState> owner = &home;
    AutoDeletePage::Inputs in;
    in.days = home.account().threads().autoDeleteOf(*thread);
    in.canChange = thread->isGroup ? canSetGroupAutoDelete(*thread) : true;
    in.onPick = [owner, thread](int days) -> QCoro::Task<> {
        if (owner)
            co_await owner->areas().groupPages().commitAutoDelete(thread, days);
    };
    if (thread->isGroup && home.messageActions().canClearGroup(*thread)) {
        in.onClear = [owner, thread]() -> QCoro::Task<> {
            if (owner)
                co_await owner->messageActions().eraseHistory(thread);
        };
    }
    if (!thread->isGroup)
        in.note = L(QStringLiteral("两个人共用这个时间，到期后消息和小提示都会清掉"));
    RouteResult<std::any> closed = nav->push<std::any>(new AutoDeletePage(std::move(in)),
                                                       RouteOptions::page(QStringLiteral("/auto-delete")));
    (void)co_await closed;
}

QCoro::Task<> GroupPagesFlow::commitAutoDelete(ThreadPtr thread, int days)
{
    HomePageState &home = m_home;
    days = periodOf(days);
    if (!thread || hasNoTimer(*thread, home.myID()))
        co_return;
    CoGuard alive = home.mountedGuard();
    if (thread->isGroup) {
        if (!home.account().people().groupOf(thread->id)) {
            home.toast(L(QStringLiteral("群信息还在同步")));
            co_return;
        }
        GroupChange change;
        change.autoDeleteDays = days;
        const std::optional<GroupRoom> saved = co_await saveGroupSetting(thread->id, change);
        if (!alive || !saved)
            co_return;
        const QString line = autoDeleteNotice(myName(), days);
        co_await home.messageActions().postNotice(thread->id, line);
        co_return;
    }
    const std::shared_ptr<ImGateway> gateway = home.gateway();
    if (!gateway)
        co_return;
    const QString body = QString::fromStdString(
        json::serialize(json::object{{"days", days}, {"name", myName().toStdString()}}));
    const TextMessage record(gateway->newMessageID(), home.myID(), thread->id, body, nowMs(), QString(),
                             {.serviceKind = QStringLiteral("ttl")});
    try {
        const SendAck ack = co_await gateway->sendText(record);
        if (!alive)
            co_return;
        const TextMessage sent = ack.sendTime > 0 ? record.copyWith({.sendTime = ack.sendTime}) : record;
        home.setRowsState({thread->key()}, [&] {
            thread->autoDeleteDays = days;
            home.account().threads().stage(sent, false);
        });
        home.remember();
    } catch (const GatewayException &e) {
        if (alive)
            home.toast(home.rules().blockedText(e.message));
    }
}

// ---- Group settings ----

QCoro::Task<std::optional<GroupRoom>> GroupPagesFlow::saveGroupSetting(QString groupID, GroupChange change)
{
    HomePageState &home = m_home;
    const std::shared_ptr<SocialApi> social = home.social();
    if (!social)
        co_return std::nullopt;
    CoGuard alive = home.mountedGuard();
    // The list shows the change at once; the save itself changes only this field on a
    // fresh read of the group, one save of the group after another.
    const Ref<GroupRoom> before = home.account().people().groupOf(groupID);
    if (before)
        noteGroup(change.appliedTo(*before));
    try {
        const GroupRoom saved = co_await social->changeGroup(groupID, change);
        if (alive)
            noteGroup(saved);
        co_return saved;
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return std::nullopt;
        home.toast(e.message);
        if (before)
            noteGroup(*before);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> GroupPagesFlow::setHistory(QString groupID, bool history)
{
    HomePageState &home = m_home;
    const Ref<GroupRoom> group = home.account().people().groupOf(groupID);
    const std::shared_ptr<InviteApi> invites = home.account().invites();
    if (!group || group->ownerUserID != home.myID() || !invites)
        co_return std::nullopt;
    CoGuard alive = home.mountedGuard();
    if (!history) {
        const QString title = L(QStringLiteral("新成员不能查看之前的消息"));
        const QString body = L(QStringLiteral("之后加入的成员只能看到加入以后的消息。已经在群里的成员不受影响。"));
        const QString action = L(QStringLiteral("确定"));
        const bool sure = co_await home.confirm(title, body, action);
        if (!sure || !alive)
            co_return std::nullopt;
    }
    try {
        const bool now = co_await invites->groupHistory(groupID, history);
        co_return now;
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
    }
    co_return !history;
}

QCoro::Task<> GroupPagesFlow::toggleGroupMute(QString groupID)
{
    HomePageState &home = m_home;
    const Ref<GroupRoom> group = home.account().people().groupOf(groupID);
    const std::shared_ptr<SocialApi> social = home.social();
    if (!group || !social)
        co_return;
    CoGuard alive = home.mountedGuard();
    const bool mute = group->status != 3;
    try {
        co_await social->setGroupMuted(groupID, mute);
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
        co_return;
    }
    if (!alive)
        co_return;
    if (const Ref<GroupRoom> now = home.account().people().groupOf(groupID)) {
        GroupRoom next = *now;
        next.status = mute ? 3 : 0;
        noteGroup(next);
    }
}

QCoro::Task<> GroupPagesFlow::openPermissions(QString groupID, QPointer<Navigator> on)
{
    HomePageState &home = m_home;
    const Ref<GroupRoom> group = home.account().people().groupOf(groupID);
    if (!group)
        co_return;
    CoGuard alive = home.mountedGuard();
    const bool owner = group->ownerUserID == home.myID();
    std::optional<bool> history;
    if (owner && home.account().invites()) {
        try {
            const GroupLinkState link = co_await home.account().invites()->groupLink(groupID);
            history = link.history;
        } catch (const ChatApiException &) {
            history.reset(); // unknown: the page shows no history switch
        }
        if (!alive)
            co_return;
    }
    Navigator *nav = on ? on.data() : pagesNavigator(home);
    if (!nav)
        co_return;
    const Ref<GroupRoom> shown = home.account().people().groupOf(groupID);
    const GroupExtras &s = (shown ? shown : group)->settings;
    const QPointer<HomePageState> home_ = &home;
    const auto save = [home_, groupID](GroupChange change) -> QCoro::Task<> {
        if (home_)
            (void)co_await home_->areas().groupPages().saveGroupSetting(groupID, std::move(change));
    };
    PermissionSettings::Inputs in;
    in.owner = owner;
    in.invite = s.invitePolicy;
    in.kick = s.kickPolicy;
    in.mute = s.mutePolicy;
    in.clear = s.clearPolicy;
    in.privacy = s.memberPrivacy;
    in.seenTop = s.seenTop;
    in.seenCap = s.seenCap;
    in.history = owner ? history : std::nullopt;
    in.reactions = s.allowReactions;
    in.edits = s.allowEdits;
    // Each saver changes its one field.
    const auto one = [save](auto field) {
        return [save, field](auto value) {
            GroupChange change;
            change.*field = value;
            return save(std::move(change));
        };
    };
    in.onInvite = one(&GroupChange::invitePolicy);
    in.onKick = one(&GroupChange::kickPolicy);
    in.onMute = one(&GroupChange::mutePolicy);
    in.onClear = one(&GroupChange::clearPolicy);
    in.onPrivacy = one(&GroupChange::memberPrivacy);
    in.onSeenTop = one(&GroupChange::seenTop);
    in.onSeenCap = one(&GroupChange::seenCap);
    in.onReactions = one(&GroupChange::allowReactions);
    in.onEdits = one(&GroupChange::allowEdits);
    in.onHistory = [home_, groupID](bool v) -> QCoro::Task<std::optional<bool>> {
        if (!home_)
            co_return std::nullopt;
        co_return co_await home_->areas().groupPages().setHistory(groupID, v);
    };
    RouteResult<std::any> closed = nav->push<std::any>(new PermissionSettings(std::move(in)),
                                                       RouteOptions::page(QStringLiteral("/permissions")));
    (void)co_await closed;
}

// ---- Pins ----

QCoro::Task<> GroupPagesFlow::openGroupPins(QString groupID, QPointer<Navigator> on)
{
    HomePageState &home = m_home;
    const Ref<GroupRoom> group = home.account().people().groupOf(groupID);
    Navigator *nav = on ? on.data() : pagesNavigator(home);
    if (!group || !nav)
        co_return;
    const QPointer<HomePageState> owner = &home;
    auto page = std::make_shared<QPointer<GroupPinsPage>>();
    auto *made = new GroupPinsPage(pinsInChatOrder(group->settings.pins), [owner, page, groupID](const QString &id) {
        if (*page)
            (*page)->close();
        if (!owner)
            return;
        // The group's chat shows the message.
        const ThreadPtr thread = owner->threads().value(owner->key(groupID, true));
        if (thread && owner->active() != thread)
            owner->openThread(thread);
        owner->jumpTo(id);
    });
    *page = made;
    RouteResult<std::any> closed = nav->push<std::any>(made, RouteOptions::page(QStringLiteral("/pins")));
    (void)co_await closed;
}

// ---- The notice ----

QCoro::Task<> GroupPagesFlow::postGroupNotice(GroupRoom group)
{
    HomePageState &home = m_home;
    const std::shared_ptr<ImGateway> gateway = home.gateway();
    if (!gateway)
        co_return;
    CoGuard alive = home.mountedGuard();
    const TextMessage record = noticeMessage(group, gateway->newMessageID(), home.myID());
    try {
        const SendAck ack = co_await gateway->sendText(record);
        if (!alive)
            co_return;
        const TextMessage sent = ack.sendTime > 0 ? record.copyWith({.sendTime = ack.sendTime}) : record;
        const ThreadPtr thread = home.account().threads().ensure(group.groupID, true, group.title());
        home.setRowsState({thread->key()}, [&] { home.account().threads().stage(sent, false); });
        home.remember();
    } catch (const GatewayException &e) {
        if (alive)
            home.toast(e.message);
    }
}

QCoro::Task<> GroupPagesFlow::openGroupNotice(QString groupID, QPointer<Navigator> on)
{
    HomePageState &home = m_home;
    if (!home.account().people().groupOf(groupID))
        co_return;
    CoGuard alive = home.mountedGuard();
    co_await home.loadPinRole(groupID);
    if (!alive)
        co_return;
    const Ref<GroupRoom> group = home.account().people().groupOf(groupID);
    Navigator *nav = on ? on.data() : pagesNavigator(home);
    if (!group || !nav)
        co_return;
    const QPointer<HomePageState> owner = &home;
    const auto apply = [owner](const GroupRoom &page) {
        if (!owner)
            return;
        const Ref<GroupRoom> now = owner->account().people().groupOf(page.groupID);
        if (!now)
            return;
        GroupRoom next = *now;
        next.notification = page.notification;
        next.notificationAt = page.notificationAt;
        next.notificationBy = page.notificationBy;
        next.settings.noticeImages = page.settings.noticeImages;
        owner->areas().groupPages().noteGroup(next);
    };
    GroupNoticePage::Inputs in;
    in.social = home.social();
    in.group = *group;
    in.canEdit = home.account().mentions().maySummonAll(groupID, home.myID());
    in.nameOf = [owner](const QString &userID) -> QString {
        if (!owner)
            return userID;
        if (userID == owner->myID()) {
            const QString mine = owner->account().me().nickname().trimmed();
            return mine.isEmpty() ? L(QStringLiteral("我")) : mine;
        }
        return owner->rules().nameOf(userID);
    };
    in.onChanged = apply;
    in.onPublished = [owner, apply](GroupRoom saved) -> QCoro::Task<> {
        apply(saved);
        if (!owner)
            co_return;
        if (saved.hasNotice()) {
            co_await owner->areas().groupPages().postGroupNotice(saved);
            co_return;
        }
        const QString mine = owner->account().me().nickname().trimmed();
        const QString who = mine.isEmpty() ? L(QStringLiteral("有人")) : mine;
        // Stored untranslated: each member reads it in their own language.
        const QString line = QStringLiteral("%1 清空了群公告").arg(who);
        co_await owner->messageActions().postNotice(saved.groupID, line);
    };
    const std::shared_ptr<SocialApi> social = home.social();
    in.upload = uploadNoticePicture;
    if (!in.upload && social) {
        // Shrunk, measured and uploaded as the moments send their pictures.
        in.upload = [social](PickedFile file) -> QCoro::Task<NoticeImage> {
            const UploadedPicture up = co_await uploadPicture(*social, std::move(file));
            co_return NoticeImage{up.url, up.width, up.height};
        };
    }
    in.view = [owner, groupID](QList<NoticeImage> pictures, int index) {
        if (!owner)
            return;
        owner->areas().groupPages().showNoticePictures(groupID, pictures, index);
    };
    RouteResult<std::any> closed = nav->push<std::any>(new GroupNoticePage(std::move(in)),
                                                       RouteOptions::page(QStringLiteral("/notice")));
    (void)co_await closed;
}

void GroupPagesFlow::showNoticePictures(const QString &groupID, const QList<NoticeImage> &pictures, int index)
{
    HomePageState &home = m_home;
    QWidget *screen = pagesScreen(home);
    Navigator *nav = screen ? Navigator::rootOf(screen) : nullptr;
    const Ref<GroupRoom> group = home.account().people().groupOf(groupID);
    if (!nav || pictures.isEmpty() || !group)
        return;
    MediaViewerArgs args;
    for (int i = 0; i < pictures.size(); ++i) {
        TextMessage::Extra extra;
        extra.mediaKind = QStringLiteral("image");
        extra.mediaURL = pictures[i].url;
        extra.mediaName = QStringLiteral("notice-%1.jpg").arg(i + 1);
        extra.mediaWidth = pictures[i].w;
        extra.mediaHeight = pictures[i].h;
        args.messages << TextMessage(QStringLiteral("notice-%1-%2").arg(groupID).arg(i), group->notificationBy, QString(),
                                     QString(), group->notificationAt, groupID, std::move(extra));
    }
    args.initialIndex = std::clamp(index, 0, int(pictures.size()) - 1);
    const QPointer<HomePageState> owner = &home;
    const QString author = group->notificationBy;
    args.nameOf = [owner, author](const QString &) { return owner ? owner->rules().nameOf(author) : author; };
    args.when = [owner](int64_t time) { return owner ? owner->clock(time) : QString(); };
    MediaViewerSeams seams;
    seams.downloads = home.widget().seams ? home.widget().seams->downloads : nullptr;
    pushMediaViewer(nav, new MediaViewer(std::move(args), std::move(seams)));
}

} // namespace mv
