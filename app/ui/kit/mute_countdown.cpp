#include "ui/kit/mute_countdown.h"

#include "core/lang.h"
#include "core/mute_time.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <limits>
#include <map>

namespace mv {

// The one timer of every countdown: set for the soonest time any of them is due. Ticks
// that fall close together run together, so countdowns a little out of step do not wake
// the program many times a second.
class CountdownTicker {
public:
    static CountdownTicker &instance()
    {
        static CountdownTicker ticker;
        return ticker;
    }

    void want(MuteCountdown *c, int64_t atMs)
    {
        m_due[c] = atMs;
        if (!m_firing)
            arm(0);
    }
    void drop(MuteCountdown *c)
    {
        m_due.erase(c);
        if (m_due.empty() && !m_firing)
            disarm();
    }
    bool waiting(const MuteCountdown *c) const { return m_due.count(const_cast<MuteCountdown *>(c)) != 0; }

private:
    // A second tick within this many ms of the last waits for it to pass.
    static constexpr int64_t kGapMs = 200;

    void disarm()
    {
        // A timer of a clock replaced since (tests install their own) is forgotten, not cancelled.
        if (m_timer && m_clock == &Clock::instance())
            Clock::instance().cancel(m_timer);
        m_timer = 0;
    }
    void arm(int64_t notBefore)
    {
        if (m_due.empty()) {
            disarm();
            return;
        }
        int64_t at = m_due.begin()->second;
        for (const auto &[c, due] : m_due)
            at = std::min(at, due);
        at = std::max(at, notBefore);
        if (m_timer && m_clock == &Clock::instance() && m_armedAt <= at)
            return;
        disarm();
        m_armedAt = at;
        m_clock = &Clock::instance();
        m_timer = Clock::instance().schedule(std::max<int64_t>(0, at - muteNow()), [this] { fire(); });
    }
    void fire()
    {
        m_timer = 0;
        m_firing = true;
        const int64_t now = muteNow();
        QList<QPointer<MuteCountdown>> due;
        for (const auto &[c, at] : m_due)
            if (at <= now)
                due << c;
        for (const QPointer<MuteCountdown> &c : std::as_const(due)) {
            // An earlier one's end may have removed or moved it.
            auto it = c ? m_due.find(c.data()) : m_due.end();
            if (it == m_due.end() || it->second > now)
                continue;
            m_due.erase(it);
            c->tick();
        }
        m_firing = false;
        arm(now + kGapMs);
    }

    std::map<MuteCountdown *, int64_t> m_due;
    Clock::TimerId m_timer = 0;
    int64_t m_armedAt = 0;
    const Clock *m_clock = nullptr;
    bool m_firing = false;
};

MuteCountdown::MuteCountdown(int64_t untilMs, Builder builder, std::function<void()> onEnd, QWidget *parent)
    : QWidget(parent), m_until(untilMs), m_builder(std::move(builder)), m_onEnd(std::move(onEnd))
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    rebuild();
    schedule();
}

MuteCountdown::MuteCountdown(int64_t untilMs, Builder builder, Refresh refresh, std::function<void()> onEnd,
                             QWidget *parent)
    : MuteCountdown(untilMs, std::move(builder), std::move(onEnd), parent)
{
    m_refresh = std::move(refresh);
}

MuteCountdown::~MuteCountdown() { CountdownTicker::instance().drop(this); }

bool MuteCountdown::ticking() const { return CountdownTicker::instance().waiting(this); }

void MuteCountdown::setUntil(int64_t untilMs)
{
    if (untilMs == m_until)
        return;
    m_until = untilMs;
    m_ended = false;
    rebuild();
    schedule();
}

void MuteCountdown::markFresh()
{
    const int64_t t = muteNow();
    const std::optional<int64_t> wait = muteNextTick(m_until, t);
    m_staleAt = wait ? t + *wait : std::numeric_limits<int64_t>::max();
}

void MuteCountdown::rebuild()
{
    ++m_builds;
    markFresh();
    QWidget *next = m_builder ? m_builder(m_until) : nullptr;
    QWidget *focused = m_content && m_content->isAncestorOf(focusWidget()) ? m_content : nullptr;
    if (m_content) {
        m_content->removeEventFilter(this);
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = next;
    if (m_content) {
        // Its paint says it came into sight (scrolled back, say).
        m_content->installEventFilter(this);
        layout()->addWidget(m_content);
        if (focused)
            m_content->setFocus(Qt::OtherFocusReason);
    }
}

void MuteCountdown::refresh()
{
    if (m_refresh && m_content) {
        ++m_builds;
        markFresh();
        m_refresh(m_content, m_until);
    } else {
        rebuild();
    }
}

bool MuteCountdown::onScreen() const
{
    if (!isVisible())
        return false;
    // What of it its ancestors leave in sight (a scroll area's viewport cuts rows off).
    QRect r = rect();
    const QWidget *w = this;
    while (!w->isWindow()) {
        r.translate(w->pos());
        w = w->parentWidget();
        if (!w)
            break;
        r &= w->rect();
        if (r.isEmpty())
            return false;
    }
    return !r.isEmpty() && !(w && w->isMinimized());
}

void MuteCountdown::tick()
{
    if (onScreen()) {
        if (muteNow() >= m_staleAt)
            refresh();
    }
    schedule();
}

void MuteCountdown::wake()
{
    if (!m_asleep || !onScreen())
        return;
    m_asleep = false;
    // Brought up to date before it is drawn; a label made anew (not inside a paint) waits
    // for the tick that schedule() sets at once for an out-of-date one.
    if (muteNow() >= m_staleAt && m_refresh && m_content)
        refresh();
    schedule();
}

void MuteCountdown::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    wake();
}

bool MuteCountdown::eventFilter(QObject *watched, QEvent *event)
{
    if (m_asleep && watched == m_content && event->type() == QEvent::Paint)
        wake();
    return QWidget::eventFilter(watched, event);
}

void MuteCountdown::schedule()
{
    CountdownTicker &ticker = CountdownTicker::instance();
    const int64_t t = muteNow();
    m_asleep = !onScreen();
    if (m_until - t > 0) {
        if (m_staleAt == std::numeric_limits<int64_t>::max()) {
            ticker.drop(this); // forever: nothing changes
            return;
        }
        // Out of sight only the end matters; what is shown catches up when it is seen.
        ticker.want(this, m_asleep ? m_until : m_staleAt);
        return;
    }
    ticker.drop(this);
    if (m_ended || m_until <= 0)
        return;
    m_ended = true;
    if (!m_onEnd)
        return;
    const QPointer<MuteCountdown> self = this;
    QMetaObject::invokeMethod(this, [self] {
        if (self && self->m_onEnd)
            self->m_onEnd();
    }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<int64_t>> pickMuteSeconds(QWidget *context, QRectF anchor)
{
    QList<QWidget *> rows;
    auto *caption = new QLabel(L(QStringLiteral("禁言时长")));
    caption->setContentsMargins(14, 6, 14, 6);
    QFont f = caption->font();
    f.setPixelSize(13);
    caption->setFont(f);
    caption->setStyleSheet(QStringLiteral("color:%1;").arg(Jb::sub(false).name()));
    rows << caption;
    for (const MuteChoice &c : muteChoices())
        rows << JbMenuAction::returning(c.permanent ? JbIcon::Block : JbIcon::Timer, L(c.label), c.seconds, c.permanent);
    co_return co_await showAnchoredMenu<int64_t>(context, anchor, rows);
}

} // namespace mv
