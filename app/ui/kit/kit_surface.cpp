#include "ui/kit/kit_surface.h"

#include <QPainter>
#include <QScrollArea>

namespace mv {

JbSurface::JbSurface(std::function<QColor(bool)> colour, QWidget *parent) : MvView(parent), m_colour(std::move(colour))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void JbSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_colour ? m_colour(dark()) : QColor(Qt::transparent));
}

QScrollArea *jbScrollArea(bool horizontal)
{
    auto *s = new QScrollArea;
    s->setFrameShape(QFrame::NoFrame);
    s->setWidgetResizable(true);
    s->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    s->setVerticalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    s->setStyleSheet(QStringLiteral(
        "QScrollArea{background:transparent;border:none;}"
        "QScrollBar:vertical{width:8px;background:transparent;margin:2px 1px;}"
        "QScrollBar:horizontal{height:0px;background:transparent;}"
        "QScrollBar::handle:vertical{background:rgba(128,140,160,110);border-radius:3px;min-height:28px;}"
        "QScrollBar::add-line,QScrollBar::sub-line{height:0;width:0;}"
        "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}"));
    return s;
}

} // namespace mv
