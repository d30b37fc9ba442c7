// Smallest bodies of operations that other areas of the controller fill; each completes
// and does nothing (or answers its own fallback) until its area lands.

#include "home/home_page_state.h"

namespace mv {

// Read cursors (read state area).
QCoro::Task<> HomePageState::applyCursors() { co_return; }
// Account standing (standing area).
QCoro::Task<> HomePageState::checkStanding(bool peers)
{
    Q_UNUSED(peers);
    co_return;
}
// Announcements (read state area).
QCoro::Task<> HomePageState::refreshAnnounce(bool reveal)
{
    Q_UNUSED(reveal);
    co_return;
}
// Channel sync (channels area).
QCoro::Task<> HomePageState::syncChannels() { co_return; }
// The chat on screen (read state area): none.
ThreadPtr HomePageState::active() const { return {}; }
bool HomePageState::viewing(const Thread &thread) const
{
    Q_UNUSED(thread);
    return false;
}
std::optional<QString> HomePageState::viewingPeer() const { return std::nullopt; }
QCoro::Task<> HomePageState::markSeen(ThreadPtr thread)
{
    Q_UNUSED(thread);
    co_return;
}
// Unread counts, badge and alerts (read state area).
void HomePageState::syncUnread(Thread &thread) { Q_UNUSED(thread); }
void HomePageState::syncBadge() {}
void HomePageState::queueBadge() {}
void HomePageState::fireAlert(const QString &body, const QString &threadKey, const QString &title, AlertOpts opts)
{
    Q_UNUSED(body);
    Q_UNUSED(threadKey);
    Q_UNUSED(title);
    Q_UNUSED(opts);
}
// Last seen (presence area).
QCoro::Task<> HomePageState::refreshSeen(QString userID)
{
    Q_UNUSED(userID);
    co_return;
}
// Alert keys (navigation area).
QCoro::Task<> HomePageState::openFromAlert(QString key)
{
    Q_UNUSED(key);
    co_return;
}

} // namespace mv
