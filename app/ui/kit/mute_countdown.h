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
// All countdowns share one timer on the clock seam, set for the soonest change. Only a
// countdown on screen is redrawn: one hidden or scrolled out of sight waits for its end
// alone and catches up when it is shown or painted again.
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
    // A tick is waiting: the next change on screen, or the end while out of sight (tests, bench).
    bool ticking() const;
    // How many times the label was made or brought up to date (tests).
    int builds() const { return m_builds; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CountdownTicker;
    void rebuild();
    void refresh();
    void tick();
    void schedule();
    void wake();
    bool onScreen() const;
    void markFresh();

    int64_t m_until;
    Builder m_builder;
    Refresh m_refresh;
    std::function<void()> m_onEnd;
    int64_t m_staleAt = 0; // when what is shown goes out of date
    bool m_asleep = false; // out of sight: no ticks until shown or painted
    bool m_ended = false;
    int m_builds = 0;
    QWidget *m_content = nullptr;
};

// The duration menu beside the anchor, under the caption "禁言时长": the chosen seconds,
// or none when dismissed.
QCoro::Task<std::optional<int64_t>> pickMuteSeconds(QWidget *context, QRectF anchor);

} // namespace mv
