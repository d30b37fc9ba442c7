#pragma once
// Keeps the relative times of a page current ("刚刚" becoming "1 分钟前", "1 小时前"
// becoming "2 小时前", "昨天" after midnight): one timer on the process clock for the
// whole page, due when the first of its times reads differently; when it fires the page
// refreshes what it shows and the timer is set for the next change.

#include "core/clock.h"

#include <QList>

#include <functional>

namespace mv {

class MomentTimeTicker {
public:
    // times: the times the page shows now; tick: refreshes them. The timer is dropped
    // with the context.
    MomentTimeTicker(QObject *context, std::function<QList<int64_t>()> times, std::function<void()> tick);
    ~MomentTimeTicker();
    MomentTimeTicker(const MomentTimeTicker &) = delete;
    MomentTimeTicker &operator=(const MomentTimeTicker &) = delete;

    // The times changed: the timer follows the first of them to change next.
    void restart();
    // When the timer is due (0: none).
    int64_t due() const { return m_due; }

private:
    QObject *m_context;
    std::function<QList<int64_t>()> m_times;
    std::function<void()> m_tick;
    Clock::TimerId m_timer = 0;
    int64_t m_due = 0;
};

} // namespace mv
