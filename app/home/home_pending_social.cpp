// Smallest bodies of operations other areas of the controller fill; each line names
// the area whose body replaces it.

#include "home/home_page_state.h"

namespace mv {

// Staging incoming messages (session area).
bool HomePageState::stage(const TextMessage &message, bool live)
{
    Q_UNUSED(message);
    Q_UNUSED(live);
    return false;
}

// Reload and history (session area).
QCoro::Task<> HomePageState::reload(bool quiet, bool waitTail)
{
    Q_UNUSED(quiet);
    Q_UNUSED(waitTail);
    co_return;
}

// Read cursors (read area).
QCoro::Task<> HomePageState::applyCursors() { co_return; }

// Sign-out (accounts area).
QCoro::Task<> HomePageState::finishLogout() { co_return; }

// Alerts (read area).
void HomePageState::fireAlert(const QString &body, const QString &threadKey, const QString &title, AlertOpts opts)
{
    Q_UNUSED(body);
    Q_UNUSED(threadKey);
    Q_UNUSED(title);
    Q_UNUSED(opts);
}

// Alerts (read area).
QString HomePageState::clipAlert(const QString &text) const { return text; }

// Alerts (read area).
QString HomePageState::alertFace(const Thread &thread, const QString &senderID) const
{
    Q_UNUSED(senderID);
    return thread.face;
}

// The chat on screen (read area).
bool HomePageState::watching(const Thread &thread) const
{
    Q_UNUSED(thread);
    return false;
}

// The chat on screen (read area).
ThreadPtr HomePageState::active() const { return m_activeKey ? m_threads.value(*m_activeKey) : ThreadPtr(); }

} // namespace mv
