/*
 * Holds one clock timer for the next change among the shown times; when it fires it runs the tick
 * and sets itself again through restart().
 */
#include "moments/pages/moment_time_ticker.h"

#include "moments/moment_labels.h"

namespace mv {

MomentTimeTicker::MomentTimeTicker(QObject *context, std::function<QList<int64_t>()> times,
                                   std::function<void()> tick) :
    m_context(context), m_times(std::move(times)), m_tick(std::move(tick))
{
}

MomentTimeTicker::~MomentTimeTicker()
{
    if (m_timer)
        clock().cancel(m_timer);
}

void MomentTimeTicker::restart()
{
    const int64_t next = momentTimeNextChange(m_times ? m_times() : QList<int64_t>());
    if (m_timer && next == m_due)
        return;
    if (m_timer)
        clock().cancel(m_timer);
    m_timer = 0;
    m_due = next;
    if (next == 0)
        return;
    // A change already 500 ms past gives a delay of 1, not -500.
    m_timer = clock().schedule(
        std::max<int64_t>(1, next - nowMs()),
        [this] {
            // Cleared before the tick, so a restart() made from within it sets a new timer.
            m_timer = 0;
            m_due = 0;
            if (m_tick)
                m_tick();
            restart();
        },
        m_context);
}

} // namespace mv
