#include "ui/kit/mute_countdown.h"

#include "core/lang.h"
#include "core/mute_time.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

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

MuteCountdown::~MuteCountdown()
{
    if (m_timer)
        Clock::instance().cancel(m_timer);
}

void MuteCountdown::setUntil(int64_t untilMs)
{
    if (untilMs == m_until)
        return;
    m_until = untilMs;
    m_ended = false;
    rebuild();
    schedule();
}

void MuteCountdown::rebuild()
{
    ++m_builds;
    QWidget *next = m_builder ? m_builder(m_until) : nullptr;
    QWidget *focused = m_content && m_content->isAncestorOf(focusWidget()) ? m_content : nullptr;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = next;
    if (m_content) {
        layout()->addWidget(m_content);
        if (focused)
            m_content->setFocus(Qt::OtherFocusReason);
    }
}

void MuteCountdown::tick()
{
    if (m_refresh && m_content) {
        ++m_builds;
        m_refresh(m_content, m_until);
    } else {
        rebuild();
    }
}

void MuteCountdown::schedule()
{
    if (m_timer)
        Clock::instance().cancel(std::exchange(m_timer, 0));
    const int64_t t = muteNow();
    if (m_until - t > 0) {
        const std::optional<int64_t> wait = muteNextTick(m_until, t);
        if (!wait)
            return;
        const QPointer<MuteCountdown> self = this;
        m_timer = Clock::instance().schedule(*wait, [self] {
            if (!self)
                return;
            self->m_timer = 0;
            self->tick();
            self->schedule();
        }, this);
        return;
    }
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
