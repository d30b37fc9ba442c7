// The announcements feed as the direct thread of the announcements account: rebuilt
// from the feed on every refresh, read up to a floor so that a new device starts with
// everything read, and announced when something new arrives while the window is in
// front.

#include "home/home_announce.h"

#include "core/co_guard.h"
#include "core/lang.h"
#include "home/home_page_state.h"
#include "home/home_rules.h"
#include "services/announce_api.h"

namespace mv {

namespace {
// The announcements thread's read position never stays below this time (ms).
constexpr int64_t kAnnounceFloor = 1'000'000'000'000;
} // namespace

HomeAnnounce::HomeAnnounce(HomePageState &home) : m_home(home) {}

ThreadPtr HomeAnnounce::ensure(bool reveal)
{
    const ThreadPtr t = m_home.account().threads().ensure(QLatin1String(kAnnounceID), false, QString());
    t->title = L(QStringLiteral("官方公告"));
    if (reveal)
        t->hidden = false;
    return t;
}

QCoro::Task<> HomeAnnounce::refresh(bool reveal)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    const QList<AnnouncePost> posts = co_await AnnounceApi::load();
    if (!alive)
        co_return;
    std::optional<TextMessage> newest;
    home.setState([&] {
        const ThreadPtr t = ensure(reveal);
        QSet<QString> had;
        for (const TextMessage &m : std::as_const(t->messages))
            had.insert(m.clientMsgID());
        t->messages = AnnounceApi::toMessages(posts);
        if (t->readSeq < kAnnounceFloor) {
            const int64_t last = t->messages.isEmpty() ? 0 : t->messages.last().seq();
            t->readSeq = std::max(last, kAnnounceFloor);
        }
        home.syncUnread(*t);
        if (t->unread == 0)
            return;
        t->hidden = false;
        t->dismissedAt = 0;
        for (auto it = t->messages.crbegin(); it != t->messages.crend(); ++it) {
            if (!had.contains(it->clientMsgID()) && it->seq() > t->readSeq) {
                newest = *it;
                break;
            }
        }
    });
    home.remember();
    home.syncBadge();
    if (newest && home.resumed())
        home.alerts().fireAlert(newest->text().isEmpty() ? newest->mediaLabel() : newest->text(),
                                threadKeyOf(QLatin1String(kAnnounceID), false), L(QStringLiteral("官方公告")));
}

} // namespace mv
