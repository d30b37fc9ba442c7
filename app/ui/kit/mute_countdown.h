#pragma once
// The live parts of timed mutes: MuteCountdown, which redraws a caller's label while a
// mute runs and says once when it ends, and the duration menu a moderator picks from.
// The rules themselves (time left, forever, the durations) are core/mute_time.h.

#include "core/clock.h"

#include <QCoroTask>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

// Shows what `builder` makes and makes it again as the time left changes: every 30 s
// while more than an hour is left (and once when exactly an hour remains), then every
// second just after the rounded-up seconds change. A forever mute starts no timer. When
// the end is reached, `onEnd` runs once (on a later turn) for that end time.
class MuteCountdown : public QWidget {
    Q_OBJECT
public:
    // Makes what to show for the end time (it reads the time left itself).
    using Builder = std::function<QWidget *(int64_t untilMs)>;
    // Brings what the builder made up to date in place (for labels that read the time
    // left when they paint); without it every tick makes the content anew.
    using Refresh = std::function<void(QWidget *content, int64_t untilMs)>;
    MuteCountdown(int64_t untilMs, Builder builder, std::function<void()> onEnd = {}, QWidget *parent = nullptr);
    MuteCountdown(int64_t untilMs, Builder builder, Refresh refresh, std::function<void()> onEnd = {},
                  QWidget *parent = nullptr);
    ~MuteCountdown() override;

    // A new end time starts the countdown afresh; the same one keeps the running timer.
    void setUntil(int64_t untilMs);
    int64_t until() const { return m_until; }
    QWidget *content() const { return m_content; }
    // A tick is waiting (tests, bench).
    bool ticking() const { return m_timer != 0; }
    // How many times the label was made or brought up to date (tests).
    int builds() const { return m_builds; }

private:
    void rebuild();
    void tick();
    void schedule();

    int64_t m_until;
    Builder m_builder;
    Refresh m_refresh;
    std::function<void()> m_onEnd;
    Clock::TimerId m_timer = 0;
    bool m_ended = false;
    int m_builds = 0;
    QWidget *m_content = nullptr;
};

// The duration menu beside the anchor, under the caption "禁言时长": the chosen seconds,
// or none when dismissed.
QCoro::Task<std::optional<int64_t>> pickMuteSeconds(QWidget *context, QRectF anchor);

} // namespace mv
