// Account standing: whether the signed-in account may still be used (banned, deleted,
// password reset elsewhere end the session here), and the standings of the people and
// the holds of the groups the user deals with, which the write checks read.

#include "home/home_page_state.h"

#include "zindle/build_settings.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "home/home_rules.h"
#include "services/account_guard.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "ui/kit/jb_dialogs.h"
#include "core/detached.h"

#include <QWidget>

namespace mv {

namespace {

constexpr qsizetype kPeerLimit = 500;
const QString kLocked = QStringLiteral("locked");

} // namespace

QCoro::Task<> HomePageState::checkStanding(bool peers)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (m_account->stopped())
        co_return;
    const std::optional<AccountStanding> own = co_await AccountGuard::ofUser(myID());
    if (!shown || !own || m_account->stopped())
        co_return;
    if (own->gone()) {
        co_await accountGone(std::make_shared<const AccountStanding>(*own));
        co_return;
    }
    if (m_loginAt < own->reset) {
        co_await passwordChanged();
        co_return;
    }

    QStringList peerIDs;
    std::optional<QHash<QString, AccountStanding>> peerAnswer;
    if (peers) {
        QSet<QString> seen{myID()};
        const auto add = [&](const QString &id) {
            if (!id.isEmpty() && !seen.contains(id)) {
                seen.insert(id);
                peerIDs.append(id);
            }
        };
        for (const auto &f : std::as_const(m_account->people().friends()))
            add(f->userID);
        for (const auto &[k, t] : m_threads)
            if (!t->isGroup && !isChannelID(t->id))
                add(t->id);
        for (const auto &[gid, roster] : m_account->people().rosters())
            for (const auto &member : roster)
                add(member->userID);
        if (peerIDs.size() > kPeerLimit)
            peerIDs = peerIDs.mid(0, kPeerLimit);
        peerAnswer = co_await AccountGuard::restricted(peerIDs);
        if (!alive)
            co_return;
        QStringList groupIDs;
        for (const auto &g : std::as_const(m_account->people().groups()))
            groupIDs.append(g->groupID);
        const std::optional<QHash<QString, GroupHold>> holds = co_await AccountGuard::groupHolds(groupIDs);
        if (!alive)
            co_return;
        if (holds && m_mounted) {
            OrderedMap<QString, QString> nextHolds;
            OrderedMap<QString, QSet<QString>> nextMembers;
            for (const QString &gid : std::as_const(groupIDs)) {
                const auto it = holds->constFind(gid);
                if (it == holds->cend())
                    continue;
                if (!it->hold.isEmpty())
                    nextHolds.insert(gid, it->hold);
                nextMembers.insert(gid, it->adminMuted);
            }
            const bool differs = !(nextHolds == m_groupHolds);
            m_groupHolds = std::move(nextHolds);
            m_groupHoldMembers = std::move(nextMembers);
            const ThreadPtr open = active();
            if (m_activeKey && open && open->isGroup && m_groupHolds.value(open->id) == kLocked) {
                setState([&] {
                    m_activeKey.reset();
                    m_chatOpen = false;
                });
                startDetached(showJbNotice(qobject_cast<QWidget *>(m_inputs.screen.data()), L("系统错误"),
                                           L("系统错误，请联系客服：%s", QString::fromUtf8(zindle::build::kSupportEmail))));
            } else if (differs) {
                setState();
            }
        }
    }
    if (!m_mounted)
        co_return;
    bool changed = own->status != m_standing->status || own->until != m_standing->until;
    if (peerAnswer && peerAnswer->size() != m_peerStandings.size())
        changed = true;
    m_standing = std::make_shared<const AccountStanding>(*own);
    if (peerAnswer) {
        OrderedMap<QString, Ref<AccountStanding>> next;
        for (const QString &id : std::as_const(peerIDs))
            if (const auto it = peerAnswer->constFind(id); it != peerAnswer->cend())
                next.insert(id, std::make_shared<const AccountStanding>(*it));
        m_peerStandings = std::move(next);
    }
    if (changed)
        setState();
}

QCoro::Task<> HomePageState::passwordChanged()
{
    co_await endSession(L("密码已修改"), L("这个账号的密码已被修改，请用新密码重新登录。"));
}

QCoro::Task<> HomePageState::accountGone(Ref<AccountStanding> standing)
{
    const GoneNotice notice = AccountGuard::goneNotice(standing ? *standing : AccountStanding{});
    co_await endSession(notice.title, notice.text);
}

QCoro::Task<> HomePageState::endSession(QString title, QString body)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (!m_account->stop())
        co_return;
    if (m_gateway) {
        co_await m_gateway->close();
        if (!alive)
            co_return;
    }
    co_await showJbNotice(qobject_cast<QWidget *>(m_inputs.screen.data()), title, body);
    if (!shown)
        co_return;
    co_await finishLogout();
}

} // namespace mv
