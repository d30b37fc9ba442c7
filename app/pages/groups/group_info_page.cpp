/*
 * Shows one group's profile as a header card plus cards of rows, and carries out the actions
 * behind them. rebuild() draws the column anew from m_group, m_muted, the role and the link, so
 * methods change that state first and then call it, directly or through changed(). The constructor
 * draws once from its inputs and then starts load() and loadLink(), which bring the members and
 * the invite link and draw again. Edits of name, picture and colour show at once and are put back
 * on refusal, while mode changes, invite resets and member actions wait for the service's answer.
 * The coroutines hold a CoGuard to learn after a wait whether the page still exists, and keep the
 * clients they wait on in local shared pointers.
 */
#include "pages/groups/group_info_page.h"

#include "account/qr_sheet.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/mute_time.h"
#include "pages/groups/group_dialogs.h"
#include "pages/groups/member_browser.h"
#include "pages/groups/member_row.h"
#include "pages/people/card_parts.h"
#include "pages/people/peer_page.h"
#include "services/invite_api.h"
#include "services/pickers.h"
#include "services/social_api.h"
#include "ui/kit/form_column.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_action_row.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_hero_card.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_ring.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/mute_countdown.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/ui_env.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

namespace {

// Gives the avatar colour chosen in the group's settings, or nothing when the stored index lies
// outside the palette. With a palette of 8, index 7 gives the last colour, while -1 and 8 both
// give nullopt.
std::optional<QColor> groupColour(const GroupRoom &g)
{
    const int64_t i = g.settings.colorIndex;
    // The comparison is made on the 64-bit value before the cast to int, so a huge stored number
    // is rejected instead of being cut down to an index that happens to fit.
    if (i >= 0 && i < Jb::avatarColors().size())
        return Jb::avatarColors().at(int(i));
    return std::nullopt;
}

} // namespace

// The group and the mute state are read from m_in, since the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so m_in must stay declared
// before both of them.
GroupInfoPage::GroupInfoPage(Inputs in, QWidget *parent)
    : MvPage(parent), m_in(std::move(in)), m_group(m_in.group), m_muted(m_in.muted)
{
    setObjectName(QStringLiteral("groupInfoPage"));
    setAccessibleName(L(QStringLiteral("群组资料")));
    const CardPageFrame frame = cardPageFrame(this, L(QStringLiteral("群组资料")));
    m_bar = frame.bar;
    m_content = frame.content;
    m_column = frame.column;
    // The first drawing uses the group as it was handed in, so the page has content before either
    // load has answered.
    rebuild();
    // The media factory is optional and may also return null; in both cases the section is left
    // out. It is added to the outer column, not to m_column, so rebuild() never takes it down.
    if (QWidget *tabs = m_in.media ? m_in.media() : nullptr)
        frame.outer->add(sharedTabsSection(tabs));
    startDetached(load());
    startDetached(loadLink());
}

GroupInfoPage::~GroupInfoPage() = default;

void GroupInfoPage::toast(const QString &text) { showCenterToast(this, text); }

bool GroupInfoPage::isFriend(const QString &userID) const
{
    for (const Person &p : m_in.friends)
        if (p.userID == userID)
            return true;
    return false;
}

// Marks one of the opening loads as finished, whether it succeeded or failed. load() runs again
// after an invitation or a member action and calls this each time, so the count stops at 0 instead
// of going negative.
void GroupInfoPage::startDone()
{
    if (m_startLoads > 0)
        --m_startLoads;
}

// ---- Shared with the sub-pages ----

void GroupInfoPage::changed(const GroupRoom &group)
{
    // The page takes the new group and redraws before the opener hears of it, so a callback that
    // looks at the page finds it up to date. Nothing is sent to the service here: this is for
    // changes that it already holds.
    m_group = group;
    rebuild();
    if (m_in.onChanged)
        m_in.onChanged(group);
}

// Saves a changed copy of the group and shows it before the service has agreed. A failure is
// undone on the page and then thrown on, so the caller has to catch it and tell the user, as
// saveFace() does.
QCoro::Task<> GroupInfoPage::saveGroup(GroupRoom group)
{
    CoGuard alive(this);
    const GroupRoom before = m_group;
    std::shared_ptr<SocialApi> api = m_in.api;
    // The copy changes first: a second save started meanwhile builds on this one. The
    // service client writes one change at a time onto a fresh read of the group.
    m_group = group;
    rebuild();
    try {
        const GroupRoom base = before;
        co_await api->saveGroupPrefs(base, group);
    } catch (...) {
        // The difference runs backwards, from the refused group to the earlier one, and is laid
        // over whatever m_group is now. If a colour change from 2 to 5 is refused after another
        // save altered the pins, the colour returns to 2 and the new pins stay.
        if (alive) {
            // Put back only what this save changed.
            m_group = GroupChange::between(group, before).appliedTo(m_group);
            rebuild();
        }
        throw;
    }
}

// The name used at the start of the lines passed to tell(). A name that is empty or all blanks
// gives the general word, so a line never starts with a gap.
QString GroupInfoPage::who() const
{
    const QString name = m_in.myName.trimmed();
    return name.isEmpty() ? L(QStringLiteral("有人")) : name;
}

QCoro::Task<> GroupInfoPage::tell(QString text)
{
    // The callback is copied into the coroutine's own frame, because m_in goes away with the page
    // and the call may still be running then. Without a callback the line is dropped quietly.
    std::function<QCoro::Task<>(QString)> onTell = m_in.onTell;
    if (onTell)
        co_await onTell(std::move(text));
}

// ---- Loads ----

QCoro::Task<> GroupInfoPage::load()
{
    // Fetches the members and redraws. Service errors are handled in here and not passed on, so
    // invite() and runMemberAction() carry on after a failed refresh, with m_members as it was
    // before.
    CoGuard alive(this);
    std::shared_ptr<SocialApi> api = m_in.api;
    const QString groupID = m_group.groupID;
    try {
        QList<GroupMember> list = co_await api->members(groupID);
        if (!alive)
            co_return;
        m_members = sortedMembers(std::move(list));
        startDone();
        rebuild();
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        startDone();
        // A failure is kept silent for someone who is not the owner when the group hides its other
        // members, because a missing list is nothing unusual there. Everybody else sees the
        // message.
        if (m_group.ownerUserID != m_in.myID && m_group.hidesOtherMembers())
            co_return;
        toast(e.message);
    }
}

QCoro::Task<> GroupInfoPage::loadLink()
{
    CoGuard alive(this);
    std::shared_ptr<InviteApi> invites = m_in.invites;
    const QString groupID = m_group.groupID;
    // Without an invite client there is nothing to ask, yet the load still has to be counted as
    // done.
    if (!invites) {
        startDone();
        co_return;
    }
    try {
        const GroupLinkState state = co_await invites->groupLink(groupID);
        if (!alive)
            co_return;
        // Both values are stored before changed() or rebuild() runs, so that the drawing that
        // follows works from the new state.
        m_code = state.code;
        m_history = state.history;
        startDone();
        // The service's word on public or private wins over the group the page was opened with. A
        // difference goes through changed() so that the opener learns of it too; otherwise a
        // redraw is enough.
        if (state.isPublic != m_group.isPublic) {
            // The copy is taken from m_group after the wait, not from one made before it, so an
            // edit made while the request was running is kept.
            GroupRoom next = m_group;
            next.isPublic = state.isPublic;
            changed(next);
        } else {
            rebuild();
        }
    } catch (const ChatApiException &) {
        // The link stays unknown: no link row, no share of a public group.
        if (alive)
            startDone();
    }
}

// ---- Header ----

void GroupInfoPage::toggleNotifications()
{
    // The switch is flipped and drawn before the callback is told, and no answer is awaited. The
    // callback receives the new state, not the old one.
    m_muted = !m_muted;
    rebuild();
    if (m_in.onMuted)
        m_in.onMuted(m_muted);
}

// Dissolves the group for its owner and quits it for anybody else, after a double confirmation. On
// success the page closes with true; on a service error it stays open and shows the message.
QCoro::Task<> GroupInfoPage::leave()
{
    CoGuard alive(this);
    const bool owner = role().owner;
    const QString title = owner ? L(QStringLiteral("解散群组")) : L(QStringLiteral("退出群组"));
    const QString body = owner ? L(QStringLiteral("解散后所有成员都会离开这个群。"))
                               : L(QStringLiteral("退出后需要被重新邀请才能回来。"));
    const QString action = owner ? L(QStringLiteral("解散")) : L(QStringLiteral("退出"));
    const bool sure = co_await confirmTwice(this, title, body, action);
    if (!sure || !alive)
        co_return;
    std::shared_ptr<SocialApi> api = m_in.api;
    const QString groupID = m_group.groupID;
    try {
        if (role().owner)
            co_await api->dismissGroup(groupID);
        else
            co_await api->quitGroup(groupID);
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
        co_return;
    }
    // The result is the bool true, whereas the search action closes the page with the string
    // "search", so the opener can tell the two outcomes apart.
    if (alive)
        close(true);
}

// ---- Link, share, invitations, type ----

void GroupInfoPage::copyLink()
{
    // The link is empty while it is unknown or when the group has none; then neither the clipboard
    // nor a toast is touched.
    const QString shown = link();
    if (shown.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(shown);
    toast(L(QStringLiteral("链接已复制")));
}

QCoro::Task<> GroupInfoPage::showQr()
{
    const QString shown = link();
    if (shown.isEmpty())
        co_return;
    const QString kind = L(QStringLiteral("公开群"));
    const QString title = m_group.title();
    co_await showChannelQr(this, kind, shown, title);
}

QCoro::Task<> GroupInfoPage::share()
{
    // Callback and group are both copied into the frame, so sharing goes on with the group as it
    // was at the tap, even if the page is closed or m_group changes meanwhile.
    std::function<QCoro::Task<>(GroupRoom)> onShare = m_in.onShare;
    const GroupRoom group = m_group;
    if (onShare)
        co_await onShare(group);
}

QCoro::Task<> GroupInfoPage::invite()
{
    CoGuard alive(this);
    if (!role().canInvite)
        co_return;
    // The candidates are worked out from the friends and the members loaded so far. An empty
    // result ends here with a message instead of opening a dialog with nothing to pick.
    const QList<Person> candidates = inviteCandidates(m_in.friends, m_members);
    if (candidates.isEmpty()) {
        toast(L(QStringLiteral("好友都已经在群里")));
        co_return;
    }
    const std::optional<QStringList> picked = co_await showInviteDialog(this, candidates);
    if (!picked || picked->isEmpty() || !alive)
        co_return;
    std::function<QCoro::Task<>(QStringList)> onInvite = m_in.onInvite;
    try {
        if (onInvite) {
            const QStringList ids = *picked;
            co_await onInvite(ids);
        }
        // The members are fetched again after the invitation so that the next list of candidates
        // reflects it. load() deals with its own service errors, so the catch below answers for
        // the invitation itself.
        if (alive)
            co_await load();
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
    }
}

// Lets the owner switch between private and public, with a choice and then a warning, since the
// switch makes earlier links and cards useless. Picking the mode already in force ends without a
// request.
QCoro::Task<> GroupInfoPage::setMode()
{
    CoGuard alive(this);
    if (!role().owner || m_linkBusy)
        co_return;
    QList<JbChoice<bool>> choices{
        {false, L(QStringLiteral("私有群：没有群链接，只能由成员发邀请卡片")), false, !m_group.isPublic},
        {true, L(QStringLiteral("公开群：拿到群链接或群名片的人都能直接加入")), false, m_group.isPublic},
    };
    const std::optional<bool> pick = co_await showJbChoices<bool>(this, choices, L(QStringLiteral("群类型")));
    if (!pick || !alive || *pick == m_group.isPublic)
        co_return;
    const QString title = *pick ? L(QStringLiteral("改为公开群")) : L(QStringLiteral("改为私有群"));
    const QString body = L(QStringLiteral("切换后，之前发出的群链接、二维码和邀请卡片全部失效，别人再点会提示邀请已过期。群里的成员不受影响。"));
    const bool sure = co_await showJbConfirm(this, title, body, L(QStringLiteral("切换")));
    // m_linkBusy is tested a second time because the two dialogs gave other work time to run:
    // another mode change or a reset may have started since the first test. The flag is shared
    // with resetInvites(), as both replace m_code.
    if (!sure || !alive || m_linkBusy)
        co_return;
    m_linkBusy = true;
    std::shared_ptr<InviteApi> invites = m_in.invites;
    const QString groupID = m_group.groupID;
    const bool wanted = *pick;
    try {
        const GroupLinkState state = co_await invites->groupMode(groupID, wanted);
        if (!alive)
            co_return;
        // The new code is stored before changed() redraws, and the mode is taken from the answer
        // rather than from the wanted value, so the page shows what the service really holds.
        m_code = state.code;
        GroupRoom next = m_group;
        next.isPublic = state.isPublic;
        changed(next);
        const QString line = state.isPublic
                                 ? storeL(QStringLiteral("%s 把本群改为公开群，拿到群链接的人都能加入"), who())
                                 : storeL(QStringLiteral("%s 把本群改为私有群，之前的群链接和邀请都已失效"), who());
        co_await tell(line);
        if (alive)
            toast(state.isPublic ? L(QStringLiteral("已改为公开群")) : L(QStringLiteral("已改为私有群")));
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
    }
    // The flag is cleared after success and after a service error alike, otherwise one refusal
    // would block every later switch or reset. When the page is gone there is no flag left to
    // clear.
    if (alive) {
        m_linkBusy = false;
        rebuild();
    }
}

// Replaces the invite code for the owner while the group's mode stays the same. The warning text
// differs because a public group gets a new link, while in a private one the invitation cards are
// what stops working.
QCoro::Task<> GroupInfoPage::resetInvites()
{
    CoGuard alive(this);
    if (!role().owner || m_linkBusy)
        co_return;
    const QString body = m_group.isPublic
                             ? L(QStringLiteral("群会换一个新链接，之前的链接、二维码和群名片都会失效。群里的成员不受影响。"))
                             : L(QStringLiteral("之前发出的邀请卡片都会失效。群里的成员不受影响。"));
    const bool sure = co_await showJbConfirm(this, L(QStringLiteral("重置邀请")), body, L(QStringLiteral("重置")), QString(), true);
    if (!sure || !alive || m_linkBusy)
        co_return;
    m_linkBusy = true;
    std::shared_ptr<InviteApi> invites = m_in.invites;
    const QString groupID = m_group.groupID;
    try {
        const GroupLinkState state = co_await invites->groupReset(groupID);
        if (!alive)
            co_return;
        // The stored code changes here, but the row keeps the old link until the rebuild() at the
        // end.
        m_code = state.code;
        toast(L(QStringLiteral("已重置，之前的邀请已失效")));
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
    }
    if (alive) {
        m_linkBusy = false;
        rebuild();
    }
}

// Changes whether new members may read earlier messages, and answers with the value the caller
// should show. nullopt is returned when the page has gone. A caller who is not the owner, or who
// comes while a change is running, gets the present value back and nothing is sent.
QCoro::Task<std::optional<bool>> GroupInfoPage::setHistory(bool value)
{
    CoGuard alive(this);
    if (!role().owner || m_historyBusy)
        co_return m_history;
    // Only switching the right off asks for confirmation; switching it on goes straight to the
    // service. Declining returns the unchanged value, so a switch that has already moved can be
    // set back.
    if (!value) {
        const bool sure = co_await showJbConfirm(this, L(QStringLiteral("新成员不能查看之前的消息")),
                                                 L(QStringLiteral("之后加入的成员只能看到加入以后的消息。已经在群里的成员不受影响。")),
                                                 L(QStringLiteral("确定")));
        if (!alive)
            co_return std::nullopt;
        if (!sure)
            co_return m_history;
    }
    m_historyBusy = true;
    // The wanted value is held during the request and then replaced by the one the service
    // reports.
    m_history = value;
    std::shared_ptr<InviteApi> invites = m_in.invites;
    const QString groupID = m_group.groupID;
    try {
        const bool held = co_await invites->groupHistory(groupID, value);
        if (alive)
            m_history = held;
    } catch (const ChatApiException &e) {
        if (alive) {
            // A refused change falls back to the opposite of what was asked: a refused switch to
            // false leaves true.
            m_history = !value;
            toast(e.message);
        }
    }
    if (!alive)
        co_return std::nullopt;
    m_historyBusy = false;
    co_return m_history;
}

// ---- Name, introduction, picture ----

QCoro::Task<> GroupInfoPage::rename()
{
    CoGuard alive(this);
    const std::optional<GroupProfileAnswer> answer = co_await showGroupProfileDialog(this, m_group.name, m_group.introduction);
    if (!answer || answer->name.isEmpty() || !alive)
        co_return;
    co_await saveProfile(answer->name, answer->intro);
}

// Saves name and introduction together. The name is trimmed first, and one made up of blanks ends
// the call, so a group cannot lose its name this way.
QCoro::Task<> GroupInfoPage::saveProfile(QString name, QString introduction)
{
    CoGuard alive(this);
    name = name.trimmed();
    if (name.isEmpty())
        co_return;
    std::shared_ptr<SocialApi> api = m_in.api;
    const GroupRoom before = m_group;
    // The page shows the new values at once; a refused save puts the old ones back.
    GroupRoom next = m_group;
    next.name = name;
    next.introduction = introduction.trimmed();
    m_group = next;
    rebuild();
    try {
        SocialApi::GroupInfoSet info;
        info.name = name;
        info.introduction = introduction;
        const QString groupID = before.groupID;
        co_await api->setGroupInfo(groupID, info);
        if (!alive)
            co_return;
        const QString by = who();
        // The lines are worked out against the group as it was before the save, because m_group
        // already holds the new values at this point.
        const QStringList lines = profileChangeLines(before, name, introduction, by);
        for (const QString &line : lines)
            co_await tell(line);
    } catch (const ChatApiException &e) {
        if (!alive)
            co_return;
        // The old texts return only while the page still shows the ones from this save. If "A" was
        // renamed to "B" and then to "C" before the first answer came, a refusal of "B" finds "C"
        // and leaves it alone. Other fields of m_group are kept either way.
        if (m_group.name == name && m_group.introduction == next.introduction) {
            GroupRoom back = m_group;
            back.name = before.name;
            back.introduction = before.introduction;
            m_group = back;
            rebuild();
        }
        toast(e.message);
    }
}

QCoro::Task<> GroupInfoPage::avatarMenu()
{
    CoGuard alive(this);
    QList<QWidget *> rows;
    // The strings given to the rows are the keys that avatarChoice() compares, so a new row needs
    // a branch there with the same key.
    rows << JbMenuAction::returning(JbIcon::Image, L(QStringLiteral("上传图片")), QStringLiteral("photo"));
    rows << JbMenuAction::returning(JbIcon::Palette, L(QStringLiteral("更换背景色")), QStringLiteral("color"));
    if (!m_group.faceURL.isEmpty())
        rows << JbMenuAction::returning(JbIcon::Person, L(QStringLiteral("改回文字头像")), QStringLiteral("letter"));
    const std::optional<QString> choice = co_await showCenterMenu<QString>(this, rows);
    if (!choice || !alive)
        co_return;
    co_await avatarChoice(*choice);
}

QCoro::Task<> GroupInfoPage::avatarChoice(QString choice)
{
    CoGuard alive(this);
    if (choice == QLatin1String("photo")) {
        co_await uploadGroupPhoto();
    } else if (choice == QLatin1String("color")) {
        co_await pickGroupColor();
    } else if (choice == QLatin1String("letter")) {
        // Going back to the letter avatar means saving the group with an empty picture address;
        // the chosen colour is left as it is.
        GroupRoom next = m_group;
        next.faceURL.clear();
        co_await saveFace(next);
    }
}

// Takes a picture through picking, square cropping and uploading, and changes the group only once
// the upload has given an address. Leaving the picker or the cropper ends it with nothing changed.
QCoro::Task<> GroupInfoPage::uploadGroupPhoto()
{
    CoGuard alive(this);
    std::optional<PickedFile> picked;
    try {
        if (m_in.pick)
            picked = co_await m_in.pick();
        else
            picked = co_await pickLocalFile(QStringLiteral("image/*"));
    } catch (const PickException &e) {
        if (alive)
            toast(e.message);
        co_return;
    } catch (const std::exception &) {
        // The picker failed without a message: nothing was picked.
        co_return;
    }
    if (!picked || !alive)
        co_return;
    QByteArray bytes = picked->bytes;
    // A picker may hand over the bytes or just a path; the file is read only when there are no
    // bytes.
    if (bytes.isEmpty() && !picked->path.isEmpty()) {
        QFile file(picked->path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    // The cropper is kept in a local because it is a callable that is awaited: the copy outlives
    // the page's inputs if the page closes while cropping is open.
    const SquarePicture square = m_in.square ? m_in.square : centreSquarePicture();
    const QString title = L(QStringLiteral("裁剪头像"));
    const std::optional<QByteArray> png = co_await square(this, bytes, title);
    if (!png || !alive)
        co_return;
    std::shared_ptr<SocialApi> api = m_in.api;
    QString url;
    try {
        url = co_await api->uploadBytes(*png, QStringLiteral("image/png"), QStringLiteral("group.png"));
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
        co_return;
    }
    if (!alive)
        co_return;
    // The group is copied after the upload, which can take a while, so that changes made in the
    // meantime are not overwritten by an older copy.
    GroupRoom next = m_group;
    next.faceURL = url;
    co_await saveFace(next);
}

QCoro::Task<> GroupInfoPage::pickGroupColor()
{
    CoGuard alive(this);
    const std::optional<int> index = co_await showGroupColorDialog(this);
    if (!index || !alive)
        co_return;
    co_await saveColor(*index);
}

QCoro::Task<> GroupInfoPage::saveColor(int index)
{
    CoGuard alive(this);
    GroupRoom next = m_group;
    // A chosen colour replaces the picture. Both fields change in one copy and one save, so a
    // refusal puts both back together.
    next.settings.colorIndex = index;
    next.faceURL.clear();
    co_await saveFace(next);
}

// The common end of picture, colour and letter changes. saveGroup() shows the change and undoes it
// on failure; the line for the group is sent only after the save went through, and it is the same
// for all three.
QCoro::Task<> GroupInfoPage::saveFace(GroupRoom group)
{
    CoGuard alive(this);
    try {
        co_await saveGroup(std::move(group));
        if (!alive)
            co_return;
        const QString line = storeL(QStringLiteral("%s 更换了群头像"), who());
        co_await tell(line);
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
    }
}

// ---- Members ----

void GroupInfoPage::openMembers()
{
    Navigator *nav = navigator();
    if (!nav)
        return;
    const GroupRole r = role();
    MemberBrowser::Inputs in;
    const QPointer<GroupInfoPage> self = this;
    std::shared_ptr<SocialApi> api = m_in.api;
    const QString groupID = m_group.groupID;
    // The loader holds the client and the group's id instead of the page, so the browser can fetch
    // the list without touching this page. It sorts the members the same way load() does.
    in.load = [api, groupID]() -> QCoro::Task<QList<GroupMember>> {
        QList<GroupMember> list = co_await api->members(groupID);
        co_return sortedMembers(std::move(list));
    };
    // The rows do belong to this page, since their taps and menus run its methods; once the page
    // is gone the builder returns null.
    in.rowBuilder = [self](const GroupMember &m, MemberBrowser::Reload reload) -> QWidget * {
        return self ? self->memberTile(m, std::move(reload)) : nullptr;
    };
    // Both restrictions are worked out once, when the browser opens, and an administrator is
    // exempt from them. A later change of role or settings does not reach a browser that is
    // already open.
    in.hidden = !r.admin && m_group.settings.memberPrivacy == QLatin1String("hidden");
    in.staffOnly = !r.admin && m_group.showsStaffOnly();
    auto *browser = new MemberBrowser(std::move(in));
    m_browser = browser;
    RouteResult<bool> result = nav->push<bool>(browser, RouteOptions::page(QStringLiteral("/members")));
    Q_UNUSED(result);
}

MemberPowers GroupInfoPage::powersOver(const GroupMember &member) const
{
    return memberPowers(m_group, role(), m_in.myID, member, m_in.adminMuted, isFriend(member.userID));
}

// Builds one member's row, with a tap that opens the person and a menu for the actions. The
// callbacks hold copies of the member and a guarded pointer to the page, so a row that outlives
// either the list or the page stays harmless to use. reload is passed on so that the list showing
// the row is fetched again after an action.
QWidget *GroupInfoPage::memberTile(const GroupMember &member, std::function<QCoro::Task<>()> reload)
{
    const QPointer<GroupInfoPage> self = this;
    const auto makeRow = [self, member, reload](int64_t) -> QWidget * {
        if (!self)
            return nullptr;
        const GroupRole r = self->role();
        // Administrators see every ID; for others the group's settings decide, with levels from 60
        // upwards counted as staff. It is worked out at each build, so a changed role is taken
        // into account.
        const bool showID = r.admin || self->m_group.showsIdOf(member.userID, member.roleLevel >= 60);
        auto *row = new MemberRow(memberLook(member, showID), [self, member] {
            if (self)
                self->tapMember(member);
        }, [self, member, reload](QRectF anchor) {
            if (self)
                startDetached(self->showMember(member, anchor, self.data(), reload));
        });
        return row;
    };
    // A member without a mute end gets a plain row and no countdown.
    if (member.muteEndMs() <= 0)
        return makeRow(0);
    // Each tick brings the row's mute line up to date in place.
    const auto refresh = [self, member](QWidget *content, int64_t) {
        auto *row = qobject_cast<MemberRow *>(content);
        if (!self || !row)
            return;
        const bool showID = self->role().admin || self->m_group.showsIdOf(member.userID, member.roleLevel >= 60);
        row->setLook(memberLook(member, showID));
    };
    return new MuteCountdown(member.muteEndMs(), makeRow, refresh);
}

void GroupInfoPage::tapMember(const GroupMember &member)
{
    // The check stands before openPerson(), which does not ask again. The menu in showMember()
    // also leads there and has its own condition, can.view.
    if (!mayOpenMember(m_group, role(), m_in.myID, member, isFriend(member.userID))) {
        toast(L(QStringLiteral("群主已设置禁止访问非好友成员资料")));
        return;
    }
    openPerson(member);
}

void GroupInfoPage::openPerson(const GroupMember &member)
{
    if (member.userID == m_in.myID) {
        if (m_in.onMyProfile)
            m_in.onMyProfile();
        return;
    }
    Navigator *nav = navigator();
    if (!nav)
        return;
    // Points into m_in.friends and is used at once: the person is copied out below, so nothing
    // keeps the pointer. It stays null for somebody who is not a friend.
    const Person *known = nullptr;
    for (const Person &p : m_in.friends)
        if (p.userID == member.userID)
            known = &p;
    // A friend is shown from the stored entry. For others the entry starts from defaults with the
    // ID, and the nickname is filled in from the group's member list.
    Person person = known ? *known : Person::defaults(member.userID);
    if (!known)
        person.nickname = member.nickname;
    PeerPage::Inputs in;
    in.social = m_in.api;
    in.person = person;
    in.isFriend = known != nullptr;
    in.blocked = false;
    in.myID = m_in.myID;
    in.autoDeleteDays = 0;
    in.requestText = L(QStringLiteral("来自群 %s"), m_group.title());
    in.canCall = false;
    in.fromOpenChat = false;
    // Callbacks and values are copied into locals so that the closures below hold those instead of
    // this page. Each optional one is passed on only when present, so the opened page can tell
    // that a feature is not offered.
    const auto onMessage = m_in.onMessage;
    const QString id = member.userID;
    const QString title = person.title();
    const QString face = member.faceURL;
    if (onMessage)
        in.onMessage = [onMessage, id, title, face] { onMessage(id, title, face); };
    if (m_in.dmOpenFor) {
        const auto ask = m_in.dmOpenFor;
        in.canMessage = [ask, id] { return ask(id); };
    }
    if (m_in.mediaOf) {
        const auto mediaOf = m_in.mediaOf;
        in.sharedTabs = [mediaOf, id] { return mediaOf(id); };
    }
    RouteResult<std::any> result = nav->push<std::any>(new PeerPage(std::move(in)), RouteOptions::page(QStringLiteral("/person")));
    Q_UNUSED(result);
}

// Shows the actions allowed on one member and runs the chosen one. The member is taken by value
// because the menu waits for the user, and the list it came from may be replaced meanwhile. If
// nothing is allowed, no menu opens.
QCoro::Task<> GroupInfoPage::showMember(GroupMember member, QRectF anchor, QWidget *context,
                                        std::function<QCoro::Task<>()> reload)
{
    CoGuard alive(this);
    const MemberPowers can = powersOver(member);
    if (!can.any())
        co_return;
    QList<QWidget *> rows;
    if (can.view)
        rows << JbMenuAction::returning(JbIcon::Person, L(QStringLiteral("查看资料")), QStringLiteral("view"));
    if (can.role)
        rows << JbMenuAction::returning(JbIcon::Shield,
                                        member.roleLevel < 60 ? L(QStringLiteral("设为管理员")) : L(QStringLiteral("撤销管理员")),
                                        QStringLiteral("role"));
    if (can.kick)
        rows << JbMenuAction::returning(JbIcon::Logout, L(QStringLiteral("踢出群聊")), QStringLiteral("kick"), true);
    if (can.mute)
        rows << JbMenuAction::returning(member.isMuted() ? JbIcon::Check : JbIcon::VolumeOff,
                                        member.isMuted() ? L(QStringLiteral("解除禁言")) : L(QStringLiteral("独立禁言")),
                                        member.isMuted() ? QStringLiteral("unmute") : QStringLiteral("mute"));
    QWidget *host = context ? context : this;
    const std::optional<QString> picked = co_await showAnchoredMenu<QString>(host, anchor, rows);
    if (!picked || !alive)
        co_return;
    if (*picked == QLatin1String("view")) {
        openPerson(member);
    } else if (*picked == QLatin1String("mute")) {
        // Muting needs a second choice, the duration; leaving that picker drops the whole action.
        // Every other key goes unchanged to runMemberAction(), so the keys of the rows must match
        // its branches.
        const std::optional<int64_t> seconds = co_await pickMuteSeconds(host, anchor);
        if (seconds && alive)
            co_await runMemberAction(member, QStringLiteral("mute"), reload, *seconds);
    } else {
        co_await runMemberAction(member, *picked, reload);
    }
}

// Runs one action on a member, then refreshes this page and the list the row came from. seconds
// matters only for muting. An unknown kind, or a declined removal, returns before the refresh.
QCoro::Task<> GroupInfoPage::runMemberAction(GroupMember member, QString kind, std::function<QCoro::Task<>()> reload,
                                             int64_t seconds)
{
    CoGuard alive(this);
    std::shared_ptr<SocialApi> api = m_in.api;
    const QString groupID = m_group.groupID;
    const QString userID = member.userID;
    try {
        if (kind == QLatin1String("role")) {
            // Level 60 is the border, and the same test labels the menu row: a member at 59 is
            // made administrator, one at 60 loses that role.
            const bool makeAdmin = member.roleLevel < 60;
            co_await api->setMemberRole(groupID, userID, makeAdmin);
            if (alive)
                toast(makeAdmin ? L(QStringLiteral("已设为管理员")) : L(QStringLiteral("已撤销管理员")));
        } else if (kind == QLatin1String("mute")) {
            co_await api->muteMember(groupID, userID, seconds);
            if (alive)
                toast(seconds == kForeverMuteSeconds ? L(QStringLiteral("已禁言"))
                                                     : L(QStringLiteral("已禁言 %s"), L(muteChoiceLabel(seconds))));
        } else if (kind == QLatin1String("unmute")) {
            co_await api->unmuteMember(groupID, userID);
            if (alive)
                toast(L(QStringLiteral("已解除禁言")));
        } else if (kind == QLatin1String("kick")) {
            const QString body = L(QStringLiteral("「%s」会离开这个群。"), member.title());
            const bool sure = co_await confirmTwice(this, L(QStringLiteral("踢出群聊")), body, L(QStringLiteral("踢出")));
            if (!sure || !alive)
                co_return;
            co_await api->kickMember(groupID, userID);
            if (!alive)
                co_return;
            toast(L(QStringLiteral("已踢出群聊")));
            // The count in the header (and the chat's) follows the service's, which the
            // member list alone cannot give: it may not list every member.
            const std::optional<GroupRoom> fresh = co_await api->findGroup(groupID);
            if (!alive)
                co_return;
            // A redraw and a message to the opener happen only when the count really differs. If
            // the header says 12 and the service now says 11, 11 is taken over; if the group is
            // not found, the old number stays.
            if (fresh && fresh->memberCount != m_group.memberCount) {
                GroupRoom next = m_group;
                next.memberCount = fresh->memberCount;
                changed(next);
            }
        } else {
            co_return;
        }
        if (!alive)
            co_return;
        // This page's members are fetched before the caller's list is reloaded. load() swallows
        // service errors, so the second step runs even when the first one failed.
        co_await load();
        if (alive && reload)
            co_await reload();
    } catch (const ChatApiException &e) {
        if (alive)
            toast(e.message);
    }
}

// ---- The page ----

QWidget *GroupInfoPage::linkRow(const QString &shown)
{
    // Builds the row for the group link with a QR button and a copy button. The given text is only
    // displayed: copying asks link() again at the tap, and tapping the row does the same as its
    // copy button.
    const QPointer<GroupInfoPage> self = this;
    auto *buttons = new QWidget;
    auto *bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(dpi(6));
    auto *qr = new JbRoundButton(JbIcon::QrCode, [self] {
        if (self)
            startDetached(self->showQr());
    });
    qr->setToolTip(L(QStringLiteral("二维码")));
    qr->setLabel(L(QStringLiteral("二维码")));
    auto *copy = new JbRoundButton(JbIcon::Copy, [self] {
        if (self)
            self->copyLink();
    });
    copy->setToolTip(L(QStringLiteral("复制")));
    copy->setLabel(L(QStringLiteral("复制")));
    qr->setFixedSize(dpi(34), dpi(34));
    copy->setFixedSize(dpi(34), dpi(34));
    bl->addWidget(qr);
    bl->addWidget(copy);
    JbRowOptions o;
    o.icon = JbIcon::Link;
    o.title = L(QStringLiteral("群链接"));
    o.subtitle = shown;
    o.trailing = buttons;
    o.onTap = [self] {
        if (self)
            self->copyLink();
    };
    return new JbRow(o);
}

void GroupInfoPage::rebuild()
{
    // The control that has the focus is made anew below: its namesake takes the focus
    // back, rather than the window's first control.
    const QString focusedName = focusedNameIn(this);
    // Hiding the focused row would pass the focus on to the next control that stays (the
    // shared-media tabs at the end), and the scroll view would run there: the page holds
    // the focus while its rows are made anew.
    if (QWidget *focused = QApplication::focusWidget(); focused && m_content->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    // Painting is held back until the new rows are in place, so the half-empty column is not shown
    // in between.
    setUpdatesEnabled(false);
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion is put off because rebuild() can run from a tap on one of these very
            // widgets, which must survive until its handler returns. They are hidden at once, or
            // they would stay visible beneath the new rows until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QPointer<GroupInfoPage> self = this;
    const GroupRole r = role();
    const QString shownLink = link();
    // The layout decides which actions and rows appear for this role and link; the code below only
    // gives them icons, values and handlers.
    const GroupInfoLayout plan = groupInfoLayout(m_group, r, shownLink);
    // Wraps a step so that it runs on the page only while the page exists. The steps capture
    // nothing and receive the page as an argument, which keeps stray pointers out of the handlers.
    const auto run = [self](auto step) {
        return [self, step] {
            if (self)
                step(*self);
        };
    };

    // The header card.
    QList<QWidget *> card;
    auto *avatar = new JbAvatar(m_group.title(), 40, m_group.faceURL, groupColour(m_group));
    std::function<void()> onFace;
    if (plan.avatarMenu)
        onFace = run([](GroupInfoPage &p) { startDetached(p.avatarMenu()); });
    card << new CardFace(new JbRing(avatar, 2, 3), onFace, L(QStringLiteral("群头像")));
    card << cardLine(m_group.title(), 20, 700, [](bool d) { return Jb::ink(d); });
    // The second line joins the group type and the member count, and status 3 adds the note that
    // everybody is muted. It is kept in a member, like the action labels and row titles below, as
    // a record of what was drawn.
    m_headerLine = (m_group.isPublic ? L(QStringLiteral("公开群")) : L(QStringLiteral("私有群"))) + QStringLiteral(" · ")
                   + groupMembersLine(m_group.memberCount,
                                    m_group.status == 3 ? L(QStringLiteral(" · 全员禁言")) : QString());
    card << cardLine(m_headerLine, 14, 400, [](bool d) { return Jb::sub(d); });
    if (!m_group.introduction.isEmpty())
        card << cardLine(m_group.introduction, 14, 400, [](bool d) { return Jb::ink(d); });
    std::vector<JbAction> actions;
    m_actionLabels.clear();
    for (const QString &a : plan.actions) {
        JbAction action;
        // The names in the plan serve as keys and as source text: comparisons use the untranslated
        // string and L() is applied for display, so the chosen language does not affect which
        // branch is taken. The members action has a label of its own from membersTitle().
        action.label = a == QStringLiteral("成员") ? membersTitle() : L(a);
        if (a == QStringLiteral("免打扰")) {
            action.icon = m_muted ? JbIcon::BellOff : JbIcon::Bell;
            action.highlighted = m_muted;
            action.onTap = run([](GroupInfoPage &p) { p.toggleNotifications(); });
        } else if (a == QStringLiteral("搜索")) {
            action.icon = JbIcon::Search;
            action.onTap = run([](GroupInfoPage &p) { p.close(QStringLiteral("search")); });
        } else if (a == QStringLiteral("邀请")) {
            action.icon = JbIcon::PersonAdd;
            action.onTap = run([](GroupInfoPage &p) { startDetached(p.invite()); });
        } else {
            // Any action not named above ends up here and opens the members, so a new one in the
            // layout needs its own branch.
            action.icon = JbIcon::People;
            action.onTap = run([](GroupInfoPage &p) { p.openMembers(); });
        }
        m_actionLabels << action.label;
        actions.push_back(action);
    }
    card << new JbActionRow(actions, false);
    m_column->addWidget(new JbHeroCard(card));

    // The cards of rows.
    m_rowTitles.clear();
    for (const QStringList &titles : plan.cards) {
        QList<QWidget *> rows;
        for (const QString &t : titles) {
            // The title is recorded before the link row is split off, so m_rowTitles lists that
            // row as well.
            m_rowTitles << L(t);
            if (t == QStringLiteral("群链接")) {
                rows << linkRow(shownLink);
                continue;
            }
            JbRowOptions o;
            o.title = L(t);
            if (t == QStringLiteral("群公告")) {
                o.icon = JbIcon::Megaphone;
                o.tone = JbTone::orange();
                o.value = noticeSummary(m_group);
                // The opener is looked up at the tap, and without one the tap does nothing. It
                // receives the page itself.
                o.onTap = run([](GroupInfoPage &p) {
                    if (p.m_in.openNotice)
                        p.m_in.openNotice(p);
                });
            } else if (t == QStringLiteral("置顶消息")) {
                o.icon = JbIcon::Pin;
                o.tone = JbTone::violet();
                o.value = QString::number(m_group.settings.pins.size());
                o.onTap = run([](GroupInfoPage &p) {
                    if (p.m_in.openPins)
                        p.m_in.openPins(p);
                });
            } else if (t == QStringLiteral("分享群聊") || t == QStringLiteral("发送邀请卡片")) {
                o.icon = JbIcon::Share;
                o.tone = JbTone::green();
                o.onTap = run([](GroupInfoPage &p) { startDetached(p.share()); });
            } else if (t == QStringLiteral("群类型")) {
                o.icon = JbIcon::Globe;
                o.value = m_group.isPublic ? L(QStringLiteral("公开群")) : L(QStringLiteral("私有群"));
                o.onTap = run([](GroupInfoPage &p) { startDetached(p.setMode()); });
            } else if (t == QStringLiteral("重置邀请")) {
                o.icon = JbIcon::Key;
                o.tone = JbTone::teal();
                o.onTap = run([](GroupInfoPage &p) { startDetached(p.resetInvites()); });
            } else if (t == QStringLiteral("自动清理聊天记录")) {
                o.icon = JbIcon::Timer;
                o.tone = JbTone::teal();
                o.value = autoDeletePhrase(int(m_group.settings.autoDeleteDays));
                o.onTap = run([](GroupInfoPage &p) {
                    if (p.m_in.openAutoDelete)
                        p.m_in.openAutoDelete(p);
                });
            } else if (t == QStringLiteral("群资料")) {
                o.icon = JbIcon::Edit;
                o.onTap = run([](GroupInfoPage &p) { startDetached(p.rename()); });
            } else if (t == QStringLiteral("群头像")) {
                o.icon = JbIcon::Image;
                o.tone = JbTone::violet();
                o.onTap = run([](GroupInfoPage &p) { startDetached(p.avatarMenu()); });
            } else if (t == QStringLiteral("权限")) {
                o.icon = JbIcon::Shield;
                o.tone = JbTone::green();
                o.onTap = run([](GroupInfoPage &p) {
                    if (p.m_in.openPermissions)
                        p.m_in.openPermissions(p);
                });
            } else if (t == QStringLiteral("全员禁言") || t == QStringLiteral("解除全员禁言")) {
                o.icon = JbIcon::VolumeOff;
                o.tone = JbTone::orange();
                o.onTap = run([](GroupInfoPage &p) {
                    if (p.m_in.toggleGroupMute)
                        p.m_in.toggleGroupMute(p);
                });
            } else {
                // Every title without a branch of its own becomes the red row that leaves or
                // dissolves the group. A new title in the layout must therefore get a branch
                // above, or tapping it would start leave().
                o.icon = r.owner ? JbIcon::Trash : JbIcon::Logout;
                o.danger = true;
                o.onTap = run([](GroupInfoPage &p) { startDetached(p.leave()); });
            }
            rows << new JbRow(o);
        }
        m_column->addWidget(new JbGroup(rows, QString(), 58));
    }
    setUpdatesEnabled(true);
    // Only the widgets now in the column are searched for the focus. The old ones are still
    // children of the page until their deletion and carry the same names, so a search through all
    // children could find a hidden one.
    QList<QWidget *> made;
    for (int i = 0; i < m_column->count(); ++i)
        made << m_column->itemAt(i)->widget();
    focusNamesake(made, focusedName);
}

// The page fills its own background here; its child widgets are painted on top afterwards.
void GroupInfoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
