#include "home/home_moments.h"

#include "home/home_page_state.h"
#include "home/message_actions.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_compose_page.h"
#include "moments/pages/moment_share_bubble.h"
#include "core/detached.h"
#include "core/account_scope.h"
#include "session/account_session.h"
#include "ui/kit/emoji_recent.h"

namespace mv {

HomeMoments::HomeMoments(HomePageState &home) : m_home(home)
{
    installMomentRows();
    // The compose page's emoji panel shares the account's recent emoji with the chats.
    m_compose = [this](QWidget *anchor, MomentsHub &hub) {
        startDetached(composeMoment(anchor, &hub, &m_home.account().scope().feature<RecentEmoji>()));
    };
}

MomentsHub *HomeMoments::hub() const { return m_home.account().moments(); }

void HomeMoments::follow()
{
    MomentsHub *h = hub();
    if (!h || h == m_followed)
        return;
    m_followed = h;
    HomePageState *home = &m_home;
    connect(h, &MomentsHub::badgeChanged, this, [home] { home->setState(); });
    connect(h, &MomentsHub::pendingChanged, this, [home] { home->setState(); });
    // "转发给朋友" from a card or the detail page goes through the chat forwarding.
    QPointer<HomePageState> owner(home);
    h->inputs().forwardMany = [owner](QList<TextMessage> messages) -> QCoro::Task<void> {
        if (owner)
            co_await owner->messageActions().forwardMany(std::move(messages));
    };
}

void HomeMoments::started()
{
    follow();
    m_ticks = 0;
    if (MomentsHub *h = hub())
        h->refreshBadgeLater();
}

void HomeMoments::syncTick()
{
    if (++m_ticks % 4 != 0)
        return;
    follow();
    if (MomentsHub *h = hub())
        h->refreshBadgeLater();
}

void HomeMoments::tabOpened()
{
    follow();
    if (MomentsHub *h = hub())
        h->refreshBadgeLater();
}

void HomeMoments::foreground() { tabOpened(); }

int64_t HomeMoments::railMomentsUnread() const
{
    const MomentsHub *h = hub();
    return h ? h->badge().unread : 0;
}

int64_t HomeMoments::railMomentsNew() const
{
    const MomentsHub *h = hub();
    return h ? h->badge().posts : 0;
}

MomentsPane::Inputs HomeMoments::paneInputs()
{
    MomentsPane::Inputs in;
    MomentsHub *h = hub();
    if (!h)
        return in;
    follow();
    in.hub = h;
    in.pending = h->pending();
    QPointer<MomentsHub> guard(h);
    in.onRetry = [guard](const MomentDraftPtr &d) {
        if (guard)
            guard->retry(d);
    };
    in.onDiscard = [guard](const MomentDraftPtr &d) {
        if (guard)
            guard->discard(d);
    };
    in.onCompose = m_compose ? [this, guard](QWidget *anchor) {
        if (guard && m_compose)
            m_compose(anchor, *guard);
    } : std::function<void(QWidget *)>();
    return in;
}

} // namespace mv
