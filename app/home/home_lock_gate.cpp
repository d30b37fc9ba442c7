/*
 * Asks the seams for the lock state on each call and stores only the waiting action; without seams
 * the gate counts as open.
 */
#include "home/home_lock_gate.h"

#include <utility>

namespace mv {

LockGate::LockGate(Seams seams, std::function<void()> changed, QObject *parent)
    : QObject(parent), m_seams(std::move(seams)), m_changed(std::move(changed))
{
    if (m_seams && m_seams->watchAppLock)
        m_seams->watchAppLock(this, [this] { lockChanged(); });
}

bool LockGate::shown() const { return m_seams && m_seams->appLocked && m_seams->appLocked(); }

void LockGate::whenOpen(std::function<void()> action)
{
    if (!action)
        return;
    if (shown()) {
        m_held = std::move(action);
        return;
    }
    action();
}

void LockGate::lockChanged()
{
    // The slot is emptied before the action runs, so a request the action itself makes is not
    // wiped.
    if (!shown() && m_held)
        std::exchange(m_held, {})();
    if (m_changed)
        m_changed();
}

} // namespace mv
