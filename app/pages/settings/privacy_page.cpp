/*
 * Builds the rows for the privacy choices from state held in members and writes a choice when its
 * row is picked. build() replaces the whole body and ends in refresh(), which brings ticks, locks
 * and the direct-message note in line with that state. A pick starts one of three detached save
 * coroutines: it raises its saving flag, refreshes to lock its rows, awaits the service, then
 * lowers the flag and refreshes again. The direct-message and last-seen groups appear once their
 * loads bring a value. The API pointer in the inputs must be set, since the constructor starts
 * both loads.
 */
#include "pages/settings/privacy_page.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "pages/settings/settings_call.h"
#include "pages/settings/settings_look.h"
#include "pages/settings/settings_rows.h"
#include "services/social_api.h"
#include "ui/kit/form_column.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

namespace {

QList<QWidget *> widgets(const QList<SettingsChoiceRow *> &rows)
{
    QList<QWidget *> out;
    for (SettingsChoiceRow *r : rows)
        out << r;
    return out;
}

QLabel *groupNote(const QString &text, bool dark)
{
    QLabel *l = settingsNote(text, 13, Jb::sub(dark));
    l->setContentsMargins(dpi(28), dpi(2), dpi(28), dpi(8));
    return l;
}

} // namespace

PrivacyPage::PrivacyPage(PrivacyInputs inputs, QWidget *parent)
    : SettingsPage(L("隐私"), parent), m_in(std::move(inputs)), m_findable(m_in.findable), m_policy(m_in.policy),
      m_groupInvite(m_in.groupInvite)
{
    // Built first, so the page shows the choices it already has while the two loads run; each load
    // that succeeds builds again with its group added.
    build();
    startDetached(loadSeen());
    startDetached(loadDm());
}

// Asks for the note's own hidden flag rather than isVisible(), which would also be false while the
// page itself is not on screen.
bool PrivacyPage::dmNoteShown() const { return m_dmNote && !m_dmNote->isHidden(); }

QList<SettingsChoiceRow *> PrivacyPage::rowsOf(const QString &group) const
{
    if (group == QLatin1String("policy"))
        return m_policyRows;
    if (group == QLatin1String("dm"))
        return m_dmRows;
    if (group == QLatin1String("invite"))
        return m_inviteRows;
    if (group == QLatin1String("seen"))
        return m_seenRows;
    return {};
}

void PrivacyPage::envChanged(int changes)
{
    // Texts and the note colour are fixed when the rows are made, so a language or theme change
    // needs new rows. The choices live in members and survive the rebuild.
    if (changes & (UiChangeLang | UiChangeTheme)) {
        pageBar()->setTitle(L("隐私"));
        build();
    }
}

void PrivacyPage::build()
{
    // The callbacks below hold this guarded pointer, which turns null when the page is destroyed,
    // and check it before each use.
    QPointer<PrivacyPage> self = this;
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);

    m_findableRow = new SettingsSwitchRow(L("允许通过用户 ID 找到我"), L("关掉之后，别人用你的 ID 也搜索不到你。"),
                                          m_findable, [self](bool on) {
                                              // A field left empty means "unchanged"; save() fills
                                              // it from the page's state.
                                              if (self)
                                                  startDetached(self->save({.findable = on, .policy = {}, .groupInvite = {}}));
                                          });
    column->add(new JbGroup({m_findableRow}));

    const std::function<void(QString)> pickPolicy = [self](QString v) {
        if (self)
            startDetached(self->save({.findable = {}, .policy = v, .groupInvite = {}}));
    };
    // refresh() matches rows to values by position, so the order here must stay the same as in its
    // `policies` list. The same holds for the other choice groups and their lists.
    m_policyRows = makeChoiceRows<QString>(
        {{QStringLiteral("verify"), L("需要我同意"), L("对方的打招呼会留在申请里，同意后成为第一条消息。")},
         {QStringLiteral("open"), L("不需要同意，直接加我"), L("打开应用后会自动通过，打招呼成为第一条消息。")},
         {QStringLiteral("closed"), L("拒绝所有申请"), L("别人不能把你加为好友。")}},
        m_policy, pickPolicy);
    column->add(new JbGroup(widgets(m_policyRows), L("别人添加我")));

    // The old rows go away with the old body, so the list and the note pointer are reset even when
    // the group is not built.
    m_dmRows.clear();
    m_dmNote = nullptr;
    if (m_dm) {
        const std::function<void(DmAllow)> pickDm = [self](DmAllow v) {
            if (self)
                startDetached(self->saveDm(v));
        };
        m_dmRows = makeChoiceRows<DmAllow>(
            {{DmAllow::all, L("所有人"), L("能看到你 ID 的人都可以给你发消息，第一条消息会作为好友申请。")},
             {DmAllow::friends, L("只有好友"), L("不是好友的人只能先发好友申请。")}},
            *m_dm, pickDm);
        column->add(new JbGroup(widgets(m_dmRows), L("谁可以给我发消息")));
        // Added whenever the group is; refresh() decides whether it shows.
        m_dmNote = groupNote(L("你选了「拒绝所有申请」，陌生人也不能给你发消息。"), dark());
        column->add(m_dmNote);
    }

    const std::function<void(QString)> pickInvite = [self](QString v) {
        if (self)
            startDetached(self->save({.findable = {}, .policy = {}, .groupInvite = v}));
    };
    m_inviteRows = makeChoiceRows<QString>(
        {{QStringLiteral("open"), L("可以直接拉我进群"), L("好友邀请后，你会马上出现在群里。")},
         {QStringLiteral("ask"), L("要我点邀请才进群"), L("对方会把邀请发到你们的聊天里，你点气泡后才加入。")},
         {QStringLiteral("closed"), L("不允许邀请我进群"), L("别人邀请时会看到你开启了进群保护。")}},
        m_groupInvite, pickInvite);
    column->add(new JbGroup(widgets(m_inviteRows), L("别人拉我进群")));

    m_seenRows.clear();
    if (m_seen) {
        const std::function<void(SeenPrivacy)> pickSeen = [self](SeenPrivacy v) {
            if (self)
                startDetached(self->saveSeen(v));
        };
        m_seenRows = makeChoiceRows<SeenPrivacy>({{SeenPrivacy::all, L("所有人")},
                                                  {SeenPrivacy::friends, L("我的联系人")},
                                                  {SeenPrivacy::none, L("不允许任何人")}},
                                                 *m_seen, pickSeen);
        column->add(new JbGroup(widgets(m_seenRows), L("谁可以看到我最后上线的具体时间")));
        column->add(groupNote(L("看不到具体时间的人，只会看到「最近上线」「一周内上线」「一个月内上线」或「很久没上线」。你不让对方看到，你也看不到对方的具体时间。"),
                              dark()));
    }

    m_momentsRow = nullptr;
    if (m_in.momentsPrivacy) {
        JbRowOptions moments;
        moments.title = L("朋友圈");
        moments.subtitle = L("不让他看、不看他、可以看的范围、陌生人");
        moments.onTap = [self] {
            if (!self || !self->m_in.momentsPrivacy)
                return;
            if (Navigator *nav = Navigator::of(self))
                nav->pushRoute(self->m_in.momentsPrivacy(), RouteOptions::page(QStringLiteral("/moments-privacy")));
        };
        auto *row = new JbRow(moments);
        m_momentsRow = row;
        column->add(new JbGroup({row}));
    }
    setBody(new FormScroll(column));
    // New rows get their locks here, so a load that ends while a write is running does not unlock
    // that write's rows.
    refresh();
}

void PrivacyPage::refresh()
{
    m_findableRow->setOn(m_findable);
    m_findableRow->setLocked(m_saving);
    const QList<QString> policies{QStringLiteral("verify"), QStringLiteral("open"), QStringLiteral("closed")};
    for (int i = 0; i < m_policyRows.size(); ++i) {
        // value(i) gives an empty string past the end of the list instead of failing, unlike an
        // index.
        m_policyRows[i]->setSelected(policies.value(i) == m_policy);
        m_policyRows[i]->setLocked(m_saving);
    }
    const QList<QString> invites{QStringLiteral("open"), QStringLiteral("ask"), QStringLiteral("closed")};
    for (int i = 0; i < m_inviteRows.size(); ++i) {
        m_inviteRows[i]->setSelected(invites.value(i) == m_groupInvite);
        m_inviteRows[i]->setLocked(m_saving);
    }
    if (m_dm) {
        const QList<DmAllow> values{DmAllow::all, DmAllow::friends};
        for (int i = 0; i < m_dmRows.size(); ++i) {
            m_dmRows[i]->setSelected(values.value(i) == *m_dm);
            m_dmRows[i]->setLocked(m_savingDm);
        }
        // The note matters for one combination: all friend requests refused while everyone may
        // send messages. It depends on the policy too, so a saved policy change can show or hide
        // it.
        if (m_dmNote)
            m_dmNote->setVisible(m_policy == QLatin1String("closed") && *m_dm == DmAllow::all);
    }
    if (m_seen) {
        const QList<SeenPrivacy> values{SeenPrivacy::all, SeenPrivacy::friends, SeenPrivacy::none};
        for (int i = 0; i < m_seenRows.size(); ++i) {
            m_seenRows[i]->setSelected(values.value(i) == *m_seen);
            m_seenRows[i]->setLocked(m_savingSeen);
        }
    }
}

QCoro::Task<void> PrivacyPage::loadSeen()
{
    // Tells after the await whether the page still exists; members must not be touched before that
    // check.
    CoGuard alive(this);
    const SeenApi seenApi(m_in.api->session());
    std::optional<SeenPrivacy> mine;
    try {
        const SeenStates states = co_await seenApi.look({});
        mine = states.me;
    } catch (const std::exception &) {
        // Unreachable: the group stays hidden for this visit.
    }
    if (!alive || !mine)
        co_return;
    m_seen = mine;
    // A refresh would not do: the group has no rows until the body is built with a value present.
    build();
}

QCoro::Task<void> PrivacyPage::loadDm()
{
    CoGuard alive(this);
    const DmApi dmApi(m_in.api->session());
    std::optional<DmAllow> mine;
    try {
        const DmLook look = co_await dmApi.look({});
        mine = look.allow;
    } catch (const std::exception &) {
        // Unreachable: the group stays hidden for this visit.
    }
    if (!alive || !mine)
        co_return;
    m_dm = mine;
    build();
}

QCoro::Task<void> PrivacyPage::save(ProfileWrite write)
{
    // Findability, policy and group invites share this one guard, because each write sends all
    // three and overlapping writes could undo each other.
    if (m_saving) {
        // A pick while a write runs changes nothing: show the state's choice again.
        refresh();
        co_return;
    }
    // With findable on, policy "verify" and invite "ask", picking "closed" as the policy sends on,
    // "closed", "ask".
    const bool findable = write.findable.value_or(m_findable);
    const QString policy = write.policy.value_or(m_policy);
    const QString invite = write.groupInvite.value_or(m_groupInvite);
    // Set before the first await, so a second tap already meets the guard above.
    m_saving = true;
    refresh();
    CoGuard alive(this);
    // Local copies live in the coroutine, so the API object outlasts the call even if the page
    // goes meanwhile.
    const std::shared_ptr<SocialApi> api = m_in.api;
    ProfileChange change;
    change.findable = findable;
    change.addPolicy = policy;
    change.groupInvite = invite;
    const QString bio = m_in.bio;
    const QString nickname = m_in.nickname;
    QCoro::Task<void> profileWrite = api->updateProfile(bio, nickname, change);
    const CallOutcome<bool> out = co_await awaitCall(std::move(profileWrite));
    if (!alive)
        co_return;
    m_saving = false;
    if (out.value) {
        // The state moves on success alone; after a failure the refresh below ticks the old choice
        // again and unlocks the rows.
        m_findable = findable;
        m_policy = policy;
        m_groupInvite = invite;
    } else if (!out.failure.isEmpty()) {
        showCenterToast(this, out.failure);
    }
    refresh();
}

QCoro::Task<void> PrivacyPage::saveDm(DmAllow allow)
{
    // Picking the current choice again sends nothing, but the refresh still runs so that the ticks
    // follow the state.
    if (m_savingDm || !m_dm || *m_dm == allow) {
        refresh();
        co_return;
    }
    m_savingDm = true;
    refresh();
    CoGuard alive(this);
    const DmApi dmApi(m_in.api->session());
    QCoro::Task<DmAllow> write = dmApi.setAllow(allow);
    const CallOutcome<DmAllow> out = co_await awaitCall(std::move(write));
    if (!alive)
        co_return;
    m_savingDm = false;
    // Takes the value the service returned, which need not be the one asked for.
    if (out.value)
        m_dm = out.value;
    else if (!out.failure.isEmpty())
        showCenterToast(this, out.failure);
    refresh();
}

QCoro::Task<void> PrivacyPage::saveSeen(SeenPrivacy privacy)
{
    if (m_savingSeen || !m_seen || *m_seen == privacy) {
        refresh();
        co_return;
    }
    m_savingSeen = true;
    refresh();
    CoGuard alive(this);
    const SeenApi seenApi(m_in.api->session());
    // Copied out of the inputs before the await, because it is called below before the check that
    // the page still exists.
    const std::function<void(SeenPrivacy)> told = m_in.onSeenPrivacy;
    QCoro::Task<SeenPrivacy> write = seenApi.setPrivacy(privacy);
    const CallOutcome<SeenPrivacy> out = co_await awaitCall(std::move(write));
    // The home controller keeps the stored value even when the page has gone.
    if (out.value && told)
        told(*out.value);
    if (!alive)
        co_return;
    m_savingSeen = false;
    if (out.value)
        m_seen = out.value;
    else if (!out.failure.isEmpty())
        showCenterToast(this, out.failure);
    refresh();
}

} // namespace mv
