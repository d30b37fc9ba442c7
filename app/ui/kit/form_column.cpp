/*
 * Stacks child widgets in one column of limited width, placing them itself instead of through a
 * QLayout. Changes to margins, children, their visibility, the size or the scale all lead to
 * relayout, which sets the geometry and then reports a possibly new height. FormScroll puts the
 * column in a scroll area, which uses heightForWidth to decide when to scroll.
 */
#include "ui/kit/form_column.h"

#include "ui/kit/jb_style.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace mv {

FormColumn::FormColumn(double maxWidth, QWidget *parent) : MvView(parent), m_maxWidth(maxWidth)
{
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A resizable QScrollArea looks for this flag in the policy of a widget without a layout
    // before it asks for heightForWidth.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// The column becomes the child's parent and so owns it. The gap counts only when a visible child
// stands above.
void FormColumn::add(QWidget *child, double gapBefore, Align align)
{
    child->setParent(this);
    child->installEventFilter(this);
    m_items.push_back({child, gapBefore, align});
    child->show();
    relayout();
}

void FormColumn::setMargins(double side, double top, double bottom)
{
    m_side = side;
    m_top = top;
    m_bottom = bottom;
    relayout();
}

void FormColumn::setCentredVertically(bool centred)
{
    m_centred = centred;
    relayout();
}

double FormColumn::innerWidth(int width) const
{
    // With a limit of 400 and sides of 20 at scale 1, a width of 600 gives 400 and a width of 360
    // gives 320. It never goes below 0.
    return std::max(0.0, std::min(dp(m_maxWidth), width - 2 * dp(m_side)));
}

// Must size children exactly as relayout does, or the reported height and the placement drift
// apart.
double FormColumn::contentHeight(double inner, bool forCentring) const
{
    double y = 0;
    bool first = true;
    for (const Item &it : m_items) {
        // isHidden tells of the child's own state, so children count even before the window is on
        // screen.
        if (it.widget->isHidden() || (forCentring && m_centreIgnores.contains(it.widget)))
            continue;
        if (!first)
            y += dp(it.gap);
        first = false;
        const int w = it.align == Align::Fill ? int(inner) : std::min(int(inner), it.widget->sizeHint().width());
        const int h = it.widget->hasHeightForWidth() ? it.widget->heightForWidth(w) : it.widget->sizeHint().height();
        y += std::max(0, h);
    }
    return y;
}

// A centred column gives up its top margin, down to the bottom margin, before it needs
// a scroll bar: a window a little shorter than the whole form still shows it all.
double FormColumn::smallestTop() const { return m_centred ? std::min(dp(m_top), dp(m_bottom)) : dp(m_top); }

int FormColumn::heightForWidth(int width) const
{
    // Rounded up, so that a fraction of a pixel doesn't cut off the last child.
    return int(std::ceil(smallestTop() + contentHeight(innerWidth(width)) + dp(m_bottom)));
}

QSize FormColumn::sizeHint() const
{
    const int w = int(dp(m_maxWidth) + 2 * dp(m_side));
    return QSize(w, heightForWidth(w));
}

QSize FormColumn::minimumSizeHint() const { return QSize(0, 0); }

void FormColumn::relayout()
{
    // Placing children can send events that lead back here; the nested call stops at once.
    if (m_placing)
        return;
    m_placing = true;
    const double inner = innerWidth(width());
    const double left = (width() - inner) / 2.0;
    const double content = contentHeight(inner, true);
    const double whole = contentHeight(inner);
    // With margins of 80 above and 20 below and 500 of content, a centred column 560 high gets a
    // top of 40, and one 700 high gets the full 80. An uncentred column always keeps its top
    // margin, as both limits are then equal.
    const double top = std::clamp(height() - dp(m_bottom) - whole, smallestTop(), dp(m_top));
    double y = top;
    // Centring uses the height without the ignored children, so showing one of them doesn't move
    // the rest while there is room.
    const double room = height() - top - dp(m_bottom);
    if (m_centred && room > content)
        y += (room - content) / 2.0;
    // Never push the content past the bottom when the ignored children show.
    if (y + whole > height() - dp(m_bottom))
        y = std::max(top, height() - dp(m_bottom) - whole);
    bool first = true;
    for (const Item &it : m_items) {
        if (it.widget->isHidden())
            continue;
        if (!first)
            y += dp(it.gap);
        first = false;
        const int w = it.align == Align::Fill ? int(inner) : std::min(int(inner), it.widget->sizeHint().width());
        const int h = it.widget->hasHeightForWidth() ? it.widget->heightForWidth(w) : it.widget->sizeHint().height();
        double x = left;
        if (it.align == Align::Centre)
            x = left + (inner - w) / 2.0;
        else if (it.align == Align::End)
            x = left + inner - w;
        // y stays fractional and is rounded only here, so rounding errors don't add up down the
        // column.
        it.widget->setGeometry(int(std::round(x)), int(std::round(y)), w, std::max(0, h));
        y += std::max(0, h);
    }
    m_placing = false;
    updateGeometry();
}

bool FormColumn::event(QEvent *event)
{
    // With no QLayout on the column, a child's changed size hint arrives as this event and must be
    // handled here.
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        return true;
    }
    return MvView::event(event);
}

bool FormColumn::eventFilter(QObject *watched, QEvent *event)
{
    // These two events come even while the column itself is hidden, so the placement is ready when
    // it appears.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        // A child since moved to another parent still has the filter but no longer matters here.
        if (qobject_cast<QWidget *>(watched) && watched->parent() == this)
            relayout();
    }
    return MvView::eventFilter(watched, event);
}

void FormColumn::resizeEvent(QResizeEvent *) { relayout(); }
void FormColumn::envChanged(int) { relayout(); }

// --- FormScroll ---

FormScroll::FormScroll(FormColumn *column, QWidget *parent) : QScrollArea(parent), m_column(column)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    // setWidget turns on background filling for the column, so it must be turned off afterwards.
    setWidget(column);
    // QScrollArea paints its widget's background; the page below shows through instead.
    column->setAutoFillBackground(false);
    restyle();
}

void FormScroll::restyle()
{
    const bool d = isDark(this);
    const QColor handle = Jb::alpha(Jb::ink(d), d ? 0.22 : 0.18);
    // Only the scroll bar is styled, so that nothing else inside inherits a style sheet.
    verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: %1px; margin: 2px; }"
                                 "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: 32px; }"
                                 "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                 "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                      .arg(dpi(10))
                      .arg(handle.name(QColor::HexArgb))
                      .arg(dpi(3)));
}

bool FormScroll::event(QEvent *event)
{
    // The style sheet holds fixed pixel sizes and a colour, so a change of theme or scale needs a
    // new one.
    if (event->type() == UiEnvEvent::eventType())
        restyle();
    return QScrollArea::event(event);
}

void FormScroll::resizeEvent(QResizeEvent *event)
{
    // The base class fits the column to the new viewport first, so relayout then works with the
    // current size.
    QScrollArea::resizeEvent(event);
    m_column->relayout();
}

} // namespace mv
