/*
 * Shows a channel's details and carries out what the viewer's role allows. The page keeps the
 * current channel in m_channel and redraws all its controls from it. Most changes go through
 * run(), which lets one action in at a time, passes the returned channel to take() and shows
 * errors; take() redraws and tells the opener. Unsubscribing and deleting call the service
 * themselves and close the page with a result. Coroutines that touch the page after a wait check a
 * guard first, since it may be gone by then.
 */
#include "pages/channels/channel_info_page.h"

#include "account/qr_sheet.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "pages/channels/channel_labels.h"
#include "pages/channels/channel_page_frame.h"
#include "pages/channels/channel_picture.h"
#include "pages/channels/channel_profile_dialog.h"
#include "pages/channels/channel_subscribers_page.h"
#include "pages/people/card_parts.h"
#include "pages/settings/settings_rows.h"
#include "services/channel_api.h"
#include "services/social_api.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_action_row.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_hero_card.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_ring.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mv {

// There is no default case, so a compiler can warn when a new result is added; the empty string is
// for a value outside the enum.
QString channelPageResultKey(ChannelPageResult result)
{
    switch (result) {
    case ChannelPageResult::joined:
        return QStringLiteral("joined");
    case ChannelPageResult::left:
        return QStringLiteral("left");
    case ChannelPageResult::dismissed:
        return QStringLiteral("dismissed");
    }
    return {};
}

// Turns the role into the set of visible controls, with no widget involved. A visitor to a public
// channel with a link gets join and link, plus share if canShare is set. A subscriber of a private
// channel gets mute and leave but no share. An owner gets the owner rows and remove, never mute or
// leave.
ChannelInfoShows channelInfoShows(const ChannelInfo &c, bool canShare)
{
    const bool owner = c.role == QLatin1String("owner");
    const bool sub = c.role == QLatin1String("sub");
    const bool hasLink = !c.link().isEmpty();
    ChannelInfoShows s;
    s.avatarMenu = owner;
    // Tests for neither role instead of an empty one, so an unknown role also counts as a visitor.
    s.join = c.isPublic && !owner && !sub;
    s.bannedNotice = owner && c.banned;
    s.link = hasLink;
    // A public channel is shared through its link and so needs one; a private channel is shared by
    // invitation, which is the owner's alone.
    s.share = canShare && ((c.isPublic && hasLink) || (!c.isPublic && owner));
    s.mute = sub;
    s.ownerRows = owner;
    s.remove = owner;
    s.leave = sub;
    return s;
}

namespace {

JbText *text(const QString &t, double size, std::function<QColor(bool)> colour, int weight = 400,
             Qt::Alignment align = Qt::AlignHCenter)
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.alignment = align;
    s.colour = std::move(colour);
    return new JbText(t, s);
}

JbRow *row(JbIcon icon, const QString &title, std::function<void()> onTap, const QString &subtitle = {},
           bool danger = false, const QString &value = {})
{
    JbRowOptions o;
    o.icon = JbGlyph(icon);
    o.tone = JbTone::violet();
    o.title = title;
    o.subtitle = subtitle;
    o.value = value;
    o.onTap = std::move(onTap);
    o.danger = danger;
    return new JbRow(o);
}

} // namespace

// Draws at once from the channel the opener passed, then asks the service for a fresh one. The
// column must exist before rebuild(), and rebuild() comes before refresh() so that the page is not
// blank while waiting.
ChannelInfoPage::ChannelInfoPage(Inputs in, QWidget *parent)
    : MvPage(parent), m_in(std::move(in)), m_channel(m_in.channel)
{
    setObjectName(QStringLiteral("channelInfoPage"));
    setAccessibleName(L(QStringLiteral("频道资料")));
    QVBoxLayout *layout = channelPageColumn(this, L(QStringLiteral("频道资料")));
    m_controls = new QWidget;
    m_column = new QVBoxLayout(m_controls);
    m_column->setContentsMargins(0, 0, 0, dpi(8));
    m_column->setSpacing(0);
    QWidget *body = m_controls;
    // Both a missing factory and a factory that returns null leave the controls alone as the
    // scrolled body.
    if (QWidget *tabs = m_in.sharedTabs ? m_in.sharedTabs() : nullptr) {
        // The controls, then the band and the tabs; what is left of the height stays empty.
        body = new QWidget;
        auto *stack = new QVBoxLayout(body);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(m_controls);
        stack->addWidget(sharedTabsSection(tabs));
        stack->addStretch(1);
        m_controls->setAutoFillBackground(false); // the page paints its own background
    }
    layout->addWidget(channelPageScroll(body), 1);
    rebuild();
    startDetached(refresh());
}

// Throws away the controls and builds them again from m_channel, so no row needs to be updated in
// place. Anything that changes m_channel or m_busy has to call this for the change to show.
void ChannelInfoPage::rebuild()
{
    // Must run before the old rows are removed, while the focused one can still be found.
    m_refocus.note(m_controls);
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // A rebuild can start from the tap handler of one of these rows, so the widget is deleted
        // later, not under its own handler. Hiding it keeps it from showing until then.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, and deleting the item does not delete its widget.
        delete item;
    }
    const ChannelInfo &c = m_channel;
    const ChannelInfoShows s = shows();
    const QPointer<ChannelInfoPage> self = this;
    // Wraps a member coroutine as a tap handler. The handler holds a guarded pointer, so a tap
    // that arrives after the page is destroyed does nothing.
    const auto act = [self](auto method) {
        return [self, method] {
            if (self)
                startDetached((self->*method)());
        };
    };

    QList<QWidget *> head;
    auto *avatar = new JbAvatar(c.title(), 40, c.face);
    head << new JbRing(avatar, 2.5, 3.5);
    auto *title = text(c.title(), 22, [](bool d) { return Jb::ink(d); }, 700);
    title->setContentsMargins(0, dpi(14), 0, 0);
    head << title;
    auto *line = text(channelKindLabel(c.isPublic) + QStringLiteral(" · ") + channelSubsLine(c.subs), 14,
                      [](bool d) { return Jb::sub(d); });
    line->setContentsMargins(0, dpi(4), 0, 0);
    head << line;
    if (!c.about.isEmpty()) {
        auto *about = text(c.about, 15, [](bool d) { return Jb::ink(d); });
        about->setContentsMargins(0, dpi(8), 0, 0);
        head << about;
    }
    if (s.join) {
        auto *joinRow = new JbActionRow({JbAction{JbIcon::Plus, L(QStringLiteral("加入频道")), act(&ChannelInfoPage::join)}}, true);
        joinRow->setContentsMargins(0, dpi(18), 0, 0);
        head << joinRow;
    }
    // For anyone but the owner the card gets an empty function, so there is no tap handler to
    // call.
    m_column->addWidget(new JbHeroCard(head, s.avatarMenu ? std::function<void()>(act(&ChannelInfoPage::avatarMenu))
                                                           : std::function<void()>()));
    if (s.bannedNotice) {
        auto *notice = text(L(QStringLiteral("这个频道已被管理员禁言，暂时不能发布、修改内容和资料。")), 14,
                            [](bool) { return Jb::danger(); }, 400, Qt::AlignLeft);
        notice->setContentsMargins(dpi(24), dpi(8), dpi(24), dpi(8));
        m_column->addWidget(notice);
    }

    QList<QWidget *> a;
    if (s.link) {
        // The handlers read m_channel through the page when tapped, not a copy from the time of
        // the build.
        a << row(JbIcon::Link, L(QStringLiteral("频道链接")), [self] {
            if (self)
                self->copyLink();
        }, c.link());
        a << row(JbIcon::QrCode, L(QStringLiteral("二维码")), [self] {
            if (self)
                startDetached(showChannelQr(self, channelKindLabel(self->m_channel.isPublic), self->m_channel.link(),
                                            self->m_channel.title()));
        });
    }
    if (s.share) {
        const auto share = [self] {
            if (self && self->m_in.onShare)
                self->m_in.onShare(self->m_channel);
        };
        // Same handler for both kinds; the wording differs because a private channel is passed on
        // by invitation card.
        a << (c.isPublic ? row(JbIcon::Share, L(QStringLiteral("分享频道")), share)
                         : row(JbIcon::PersonAdd, L(QStringLiteral("邀请好友加入")), share,
                               L(QStringLiteral("发邀请卡片到会话里，只有看到卡片的人能加入；卡片不能转发和复制"))));
    }
    if (s.mute) {
        a << new SettingsSwitchRow(L(QStringLiteral("免打扰")), L(QStringLiteral("有新内容时不响铃、不弹通知")), c.muted,
                                   [self](bool on) {
                                       if (self)
                                           startDetached(self->mute(on));
                                   });
    }
    // The group can be empty, for example for a visitor to a private channel without a link, and
    // then no empty box is added.
    if (!a.isEmpty())
        m_column->addWidget(new JbGroup(a, {}, 58, QMarginsF(12, 8, 12, 6)));
    if (s.ownerRows) {
        QList<QWidget *> b;
        b << row(JbIcon::Edit, L(QStringLiteral("名称和简介")), act(&ChannelInfoPage::editProfile));
        b << row(JbIcon::Camera, L(QStringLiteral("频道头像")), act(&ChannelInfoPage::avatarMenu));
        b << row(c.isPublic ? JbIcon::Globe : JbIcon::Lock, L(QStringLiteral("频道类型")), act(&ChannelInfoPage::setKind),
                 c.isPublic ? L(QStringLiteral("公开：拿到链接或频道名片的人都能查看和加入"))
                            : L(QStringLiteral("私有：没有链接，只有收到你邀请卡片的人能加入")));
        b << row(JbIcon::Link, L(QStringLiteral("重置邀请")), act(&ChannelInfoPage::resetInvite),
                 c.isPublic ? L(QStringLiteral("换一个新链接，之前的链接和名片都失效"))
                            : L(QStringLiteral("让之前发出的邀请卡片都失效")));
        m_column->addWidget(new JbGroup(b, {}, 58, QMarginsF(12, 8, 12, 6)));
        QList<QWidget *> cRows;
        cRows << new SettingsSwitchRow(L(QStringLiteral("允许转发和保存")),
                                       L(QStringLiteral("关闭后订阅者不能转发、复制、保存频道里的内容")), c.forward,
                                       [self](bool on) {
                                           if (self)
                                               startDetached(self->setForward(on));
                                       });
        cRows << new SettingsSwitchRow(L(QStringLiteral("允许表情回应")),
                                       L(QStringLiteral("订阅者可以给内容点表情，只显示数量，不显示是谁")), c.react,
                                       [self](bool on) {
                                           if (self)
                                               startDetached(self->setReact(on));
                                       });
        cRows << row(JbIcon::People, L(QStringLiteral("订阅者")), act(&ChannelInfoPage::openSubscribers),
                     L(QStringLiteral("只有你能看到谁订阅了")), false, QString::number(c.subs));
        m_column->addWidget(new JbGroup(cRows, {}, 58, QMarginsF(12, 8, 12, 6)));
    }
    if (s.remove || s.leave) {
        QList<QWidget *> d;
        // One row is enough: remove comes from the owner role and leave from the subscriber role,
        // so they are never both set.
        d << (s.remove ? row(JbIcon::Trash, L(QStringLiteral("删除频道")), act(&ChannelInfoPage::dismiss), {}, true)
                       : row(JbIcon::Logout, L(QStringLiteral("退订频道")), act(&ChannelInfoPage::leave), {}, true));
        m_column->addWidget(new JbGroup(d, {}, 58, QMarginsF(12, 8, 12, 6)));
    }
    m_column->addStretch();
    // While an action runs the controls stay visible but disabled. Focus waits for the rebuild
    // that enables them again, because a disabled widget cannot take it.
    m_controls->setEnabled(!m_busy);
    if (!m_busy)
        m_refocus.restore(m_controls);
}

// Stores and redraws before telling the opener, so the page is already up to date if the callback
// looks at it.
void ChannelInfoPage::take(const ChannelInfo &channel)
{
    m_channel = channel;
    rebuild();
    if (m_in.onChanged)
        m_in.onChanged(m_channel);
}

// Replaces the opener's copy with the service's answer. It works without m_busy, so the controls
// stay usable while it waits.
QCoro::Task<> ChannelInfoPage::refresh()
{
    CoGuard alive(this);
    // Copies of the shared pointer and the id keep the call independent of the page, which may be
    // destroyed during the wait.
    std::shared_ptr<ChannelApi> api = m_in.api;
    const QString id = m_channel.id;
    try {
        const ChannelInfo fresh = co_await api->info(id);
        if (!alive)
            co_return;
        m_channel = fresh;
        rebuild();
        // The opener hears of the fresh data only if the viewer has joined; a visitor's look at a
        // channel changes just this page.
        if (fresh.joined() && m_in.onChanged)
            m_in.onChanged(fresh);
    } catch (const ChatApiException &) {
        // Silent: the page keeps what it was given.
    }
}

// Runs one change at a time; a call made while another is running returns without a message. An
// action returns the new channel, or nullopt for "nothing changed", and throws on failure. An
// empty done text means no toast on success. The action is taken by value because a lambda
// coroutine's captures live in the function object, which has to last until the wait is over.
QCoro::Task<> ChannelInfoPage::run(std::function<QCoro::Task<std::optional<ChannelInfo>>()> action, QString done)
{
    if (m_busy)
        co_return;
    CoGuard alive(this);
    // Set before the rebuild, which reads it to disable the controls.
    m_busy = true;
    rebuild();
    try {
        const std::optional<ChannelInfo> next = co_await action();
        if (!alive)
            co_return;
        if (next)
            take(*next);
        // Shown whenever the action did not throw, even if it returned nullopt; an action that can
        // be cancelled should therefore pass no done text.
        if (!done.isEmpty())
            showCenterToast(this, done);
    } catch (const ChatApiException &e) {
        // This handler has to stay ahead of the general one below, which would otherwise swallow
        // the service's message.
        if (alive)
            showCenterToast(this, e.message);
    } catch (const std::exception &) {
        // Not the service's refusal (a picker or transport failure): no message.
    }
    // Checked again because the catch blocks also arrive here, possibly after the page is gone.
    if (!alive)
        co_return;
    // The rebuild inside take() ran while still busy and left the controls disabled, so a second
    // one is needed. After a failure it also puts a flipped switch back to the value in m_channel.
    m_busy = false;
    rebuild();
}

QCoro::Task<> ChannelInfoPage::join()
{
    CoGuard alive(this);
    std::shared_ptr<ChannelApi> api = m_in.api;
    const QString id = m_channel.id;
    const std::function<QCoro::Task<std::optional<ChannelInfo>>()> action = [api, id]() -> QCoro::Task<std::optional<ChannelInfo>> {
        co_return co_await api->join(id);
    };
    const QString done = L(QStringLiteral("已加入频道"));
    co_await run(action, done);
    // run() does not report success, so the stored channel is asked instead: after a refusal it is
    // still the old one, not joined, and the page stays open.
    if (alive && m_channel.joined())
        close(QVariant::fromValue(ChannelPageResult::joined));
}

// Reads the link at the time of the tap, so after a reset the new one is copied; an empty link
// leaves the clipboard as it was.
void ChannelInfoPage::copyLink()
{
    const QString link = m_channel.link();
    if (link.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(link);
    showCenterToast(this, L(QStringLiteral("链接已复制")));
}

// The call's result is not used as a channel, so the new state is a local copy with the flag set.
// It is returned only after the call succeeds; a throw leaves m_channel as it was.
QCoro::Task<> ChannelInfoPage::mute(bool muted)
{
    std::shared_ptr<ChannelApi> api = m_in.api;
    ChannelInfo next = m_channel;
    next.muted = muted;
    const std::function<QCoro::Task<std::optional<ChannelInfo>>()> action = [api, next, muted]() -> QCoro::Task<std::optional<ChannelInfo>> {
        const QString id = next.id;
        co_await api->mute(id, muted);
        co_return next;
    };
    const QString done = muted ? L(QStringLiteral("已开启免打扰")) : L(QStringLiteral("已关闭免打扰"));
    co_await run(action, done);
}

namespace {

// Builds an action for run() that sends just the fields in changes and returns the channel the
// service answers with. The captures are copies, so the action does not need the page.
std::function<QCoro::Task<std::optional<ChannelInfo>>()> updating(std::shared_ptr<ChannelApi> api, QString id,
                                                                  json::object changes)
{
    return [api, id, changes]() -> QCoro::Task<std::optional<ChannelInfo>> {
        co_return co_await api->update(id, changes);
    };
}

} // namespace

// No done text: the redrawn switch is the sign of success, and an error goes back to the old
// position with a toast.
QCoro::Task<> ChannelInfoPage::setForward(bool on)
{
    json::object changes;
    changes["forward"] = on;
    const auto action = updating(m_in.api, m_channel.id, changes);
    co_await run(action);
}

QCoro::Task<> ChannelInfoPage::setReact(bool on)
{
    json::object changes;
    changes["react"] = on;
    const auto action = updating(m_in.api, m_channel.id, changes);
    co_await run(action);
}

// The busy check comes before the dialog, so nobody types a text that run() would then drop.
QCoro::Task<> ChannelInfoPage::editProfile()
{
    if (m_busy)
        co_return;
    CoGuard alive(this);
    const QString name = m_channel.name;
    const QString about = m_channel.about;
    const std::optional<ChannelProfileAnswer> answer = co_await showChannelProfileDialog(this, name, about);
    // A cancelled dialog and an empty name both end here without a request, so a channel's name
    // cannot be cleared from this page.
    if (!answer || answer->name.isEmpty() || !alive)
        co_return;
    // Both fields are sent even if just one was edited.
    json::object changes;
    changes["name"] = jstr(answer->name);
    changes["about"] = jstr(answer->about);
    const auto action = updating(m_in.api, m_channel.id, changes);
    const QString done = L(QStringLiteral("已保存"));
    co_await run(action, done);
}

// Asks for the kind, then for a confirmation, because a switch ends the invitations already sent.
// The page can go away during either wait, so the guard is checked after each.
QCoro::Task<> ChannelInfoPage::setKind()
{
    if (m_busy)
        co_return;
    CoGuard alive(this);
    QList<JbChoice<bool>> kinds;
    kinds.append(JbChoice<bool>{false, L(QStringLiteral("私有频道：没有链接，只能由你发邀请卡片"))});
    kinds.append(JbChoice<bool>{true, L(QStringLiteral("公开频道：拿到链接或频道名片的人都能加入"))});
    const QString kindTitle = L(QStringLiteral("频道类型"));
    const std::optional<bool> choice = co_await showJbChoices<bool>(this, kinds, kindTitle);
    // The optional tells whether an answer was given, its content which one: choosing private
    // holds false and is still an answer. Picking the current kind ends here, without the
    // confirmation or a request.
    if (!choice || !alive || *choice == m_channel.isPublic)
        co_return;
    const QString confirmTitle = *choice ? L(QStringLiteral("改为公开频道")) : L(QStringLiteral("改为私有频道"));
    const QString confirmBody =
        L(QStringLiteral("切换后，之前发出的邀请链接、二维码和邀请卡片全部失效，别人再点会提示邀请已过期。已经加入的订阅者不受影响。"));
    const QString confirmAction = L(QStringLiteral("切换"));
    const bool confirmed = co_await showJbConfirm(this, confirmTitle, confirmBody, confirmAction);
    if (!confirmed || !alive)
        co_return;
    json::object changes;
    changes["public"] = *choice;
    const auto action = updating(m_in.api, m_channel.id, changes);
    const QString done = *choice ? L(QStringLiteral("已改为公开频道")) : L(QStringLiteral("已改为私有频道"));
    co_await run(action, done);
}

// The channel that comes back goes through take(), so the link row, the copy action and the QR
// code use the new link from then on.
QCoro::Task<> ChannelInfoPage::resetInvite()
{
    if (m_busy)
        co_return;
    CoGuard alive(this);
    const QString title = L(QStringLiteral("重置邀请"));
    const QString body =
        m_channel.isPublic ? L(QStringLiteral("频道会换一个新链接，之前的链接、二维码和频道名片都会失效。已经加入的订阅者不受影响。"))
                           : L(QStringLiteral("之前发出的邀请卡片都会失效。已经加入的订阅者不受影响。"));
    const QString action = L(QStringLiteral("重置"));
    const bool confirmed = co_await showJbConfirm(this, title, body, action, QString(), true);
    if (!confirmed || !alive)
        co_return;
    std::shared_ptr<ChannelApi> api = m_in.api;
    const QString id = m_channel.id;
    const std::function<QCoro::Task<std::optional<ChannelInfo>>()> reset = [api, id]() -> QCoro::Task<std::optional<ChannelInfo>> {
        co_return co_await api->resetInvite(id);
    };
    const QString done = L(QStringLiteral("已重置，之前的邀请已失效"));
    co_await run(reset, done);
}

// Lets the user choose a picture and uploads it, but does not set it on the channel; the caller
// does that with the returned address. Gives nullopt when nothing was picked or the page has gone.
// A failed upload throws, and the exception reaches run() through the caller's action.
QCoro::Task<std::optional<QString>> ChannelInfoPage::pickFace()
{
    CoGuard alive(this);
    // Copied before the wait, since m_in is destroyed together with the page.
    const PicturePicker pick = m_in.pick;
    const SquarePicture square = m_in.square;
    const std::optional<QByteArray> png = co_await pickChannelPicture(this, pick, square);
    if (!png || !alive)
        co_return std::nullopt;
    std::shared_ptr<SocialApi> social = m_in.social;
    const QString id = m_channel.id;
    const QByteArray pngBytes = *png;
    const QString type = QStringLiteral("image/png");
    const QString fileName = QStringLiteral("channel.png");
    const QString url = co_await social->uploadChannelBytes(id, pngBytes, type, fileName);
    co_return url;
}

// Reached from both the head card and the owner's picture row. The role is tested again here, at
// the time of the tap, since the rows were built from an earlier state.
QCoro::Task<> ChannelInfoPage::avatarMenu()
{
    if (m_busy || !m_channel.mine())
        co_return;
    CoGuard alive(this);
    QList<QWidget *> rows;
    rows << JbMenuAction::returning(JbIcon::Image, L(QStringLiteral("上传图片")), QStringLiteral("photo"));
    // Going back to the letter picture is offered only when a picture is set.
    if (!m_channel.face.isEmpty())
        rows << JbMenuAction::returning(JbIcon::Person, L(QStringLiteral("改回文字头像")), QStringLiteral("letter"));
    const std::optional<QString> choice = co_await showCenterMenu<QString>(this, rows);
    if (!choice || !alive)
        co_return;
    std::shared_ptr<ChannelApi> api = m_in.api;
    const QString id = m_channel.id;
    // The strings must match those given to the menu rows above; anything other than "letter" is
    // handled as the upload.
    if (*choice == QLatin1String("letter")) {
        json::object changes;
        changes["face"] = "";
        const auto letter = updating(api, id, changes);
        co_await run(letter);
        co_return;
    }
    const QPointer<ChannelInfoPage> self = this;
    // Picking and uploading happen inside the action, so the page counts as busy from the file
    // choice to the final update. The page is needed only to start pickFace(); the update itself
    // uses the captured service and id.
    const std::function<QCoro::Task<std::optional<ChannelInfo>>()> photo = [self, api, id]() -> QCoro::Task<std::optional<ChannelInfo>> {
        if (!self)
            co_return std::nullopt;
        const std::optional<QString> url = co_await self->pickFace();
        // A cancelled pick ends the action with nullopt, and run() then enables the controls again
        // without a toast.
        if (!url)
            co_return std::nullopt;
        json::object changes;
        changes["face"] = jstr(*url);
        co_return co_await api->update(id, changes);
    };
    co_await run(photo);
}

// Does not use run(), because there is no new channel to draw afterwards: success closes the page
// with "left" for the opener to act on. If the service refuses, its message is shown and the page
// stays open. The confirmation warns that a private channel can be entered again only by a new
// invitation.
QCoro::Task<> ChannelInfoPage::leave()
{
    CoGuard alive(this);
    const QString title = L(QStringLiteral("退订频道"));
    const QString body = m_channel.isPublic ? L(QStringLiteral("退订后不再收到这个频道的内容。"))
                                            : L(QStringLiteral("这是私有频道，退订后需要博主重新邀请才能回来。"));
    const QString action = L(QStringLiteral("退订"));
    const bool confirmed = co_await showJbConfirm(this, title, body, action, QString(), true);
    if (!confirmed || !alive)
        co_return;
    std::shared_ptr<ChannelApi> api = m_in.api;
    const QString id = m_channel.id;
    try {
        co_await api->leave(id);
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
        // Returns here so that a refusal never reaches the close below.
        co_return;
    }
    if (alive)
        close(QVariant::fromValue(ChannelPageResult::left));
}

// Follows the same path as leaving, but asks through confirmTwice and closes with "dismissed", so
// the opener can tell a deleted channel from one left.
QCoro::Task<> ChannelInfoPage::dismiss()
{
    CoGuard alive(this);
    const QString title = L(QStringLiteral("删除频道"));
    const QString body = L(QStringLiteral("删除后所有订阅者都看不到这个频道和里面的内容。"));
    const QString action = L(QStringLiteral("删除"));
    const bool confirmed = co_await confirmTwice(this, title, body, action);
    if (!confirmed || !alive)
        co_return;
    std::shared_ptr<ChannelApi> api = m_in.api;
    const QString id = m_channel.id;
    try {
        co_await api->dismiss(id);
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
        co_return;
    }
    if (alive)
        close(QVariant::fromValue(ChannelPageResult::dismissed));
}

// Does nothing when the page is not inside a navigator, or while a change is running.
QCoro::Task<> ChannelInfoPage::openSubscribers()
{
    Navigator *nav = Navigator::of(this);
    if (!nav || m_busy)
        co_return;
    const QPointer<ChannelInfoPage> self = this;
    ChannelSubscribersPage::Inputs in;
    in.api = m_in.api;
    in.channel = m_channel;
    in.onOpen = m_in.onOpenSubscriber;
    // Called by the subscribers page with its count. With 12 stored, a count of 12 is ignored,
    // which saves a rebuild and a call to the opener; 11 is stored through take(), so the number
    // is corrected here and at the opener.
    in.onCount = [self](int64_t count) {
        if (!self || count == self->m_channel.subs)
            return;
        // Changes a copy and leaves the storing to take(), so the redraw and the notice to the
        // opener are not skipped.
        ChannelInfo next = self->m_channel;
        next.subs = count;
        self->take(next);
    };
    RouteResult<QVariant> result =
        nav->push<QVariant>(new ChannelSubscribersPage(std::move(in)), RouteOptions::page(QStringLiteral("/channel-subscribers")));
    // Waits until the subscribers page closes; its result is not used, as the count arrives
    // through onCount.
    co_await result;
}

void ChannelInfoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
