/*
 * Runs the last attached target, with a fresh token marking who may still detach it.
 */
#include "chat/dust_relay.h"

namespace mv {

std::shared_ptr<void> DustRelay::attach(Target target)
{
    m_target = std::move(target);
    m_token = std::make_shared<int>(0);
    return m_token;
}

void DustRelay::detach(const std::shared_ptr<void> &token)
{
    if (!token || token != m_token)
        return;
    m_token.reset();
    m_target = {};
}

QCoro::Task<void> DustRelay::play(QStringList ids)
{
    if (!m_token || !m_target)
        co_return;
    // The copy keeps the callable alive if detach() clears m_target during the await.
    const Target target = m_target;
    co_await target(std::move(ids));
}

} // namespace mv
