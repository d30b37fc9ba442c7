#include "ui/kit/kit_pressable.h"

#include "ui/kit/jb_style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace mv {

bool focusRoundWithin(QWidget *within, bool next)
{
    if (!within || !within->isVisible())
        return false;
    // The stops inside, in the window's focus order (the chain is a ring over the window).
    QList<QWidget *> stops;
    for (QWidget *w = within->nextInFocusChain(); w && w != within; w = w->nextInFocusChain()) {
        // A widget that hands its focus to another stands for nothing of its own.
        if (within->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy() && !stops.contains(w))
            stops << w;
        if (stops.size() > 10000)
            break;
    }
    if (stops.isEmpty())
        return false;
    const QWidget *focused = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < stops.size() && at < 0; ++i)
        if (stops[i] == focused)
            at = i;
    // The focus on a part of a stop that Tab does not stop on itself counts as the stop.
    for (qsizetype i = 0; i < stops.size() && at < 0; ++i)
        if (focused && stops[i]->isAncestorOf(focused))
            at = i;
    const qsizetype n = stops.size();
    qsizetype to = 0;
    if (at < 0)
        to = next ? 0 : n - 1;
    else
        to = next ? (at + 1) % n : (at - 1 + n) % n;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

JbFocusPressable::JbFocusPressable(const QString &accessibleName, std::function<void()> onTap, QWidget *parent)
    : MvPressable(onTap, parent)
{
    // Without an action the control is inactive until one is set (setOnTap).
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setAttribute(Qt::WA_NoSystemBackground);
}

void JbFocusPressable::focusInEvent(QFocusEvent *event)
{
    MvPressable::focusInEvent(event);
    m_keyFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
}

void JbFocusPressable::focusOutEvent(QFocusEvent *event)
{
    MvPressable::focusOutEvent(event);
    m_keyFocus = false;
    update();
}

void JbFocusPressable::paintFocusRing(QPainter &p, const QPainterPath &shape) const
{
    if (!hasFocus() || !m_keyFocus)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Jb::alpha(Jb::accent(isDark(this)), 0.7), dp(2)));
    p.drawPath(shape);
    p.restore();
}

} // namespace mv
