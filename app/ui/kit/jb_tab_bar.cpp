/*
 * Draws the tab bar in two layers: the bar paints the shadow, the card and the pill behind the
 * selected tab, and child buttons above it paint icon, label and badge without a background, so
 * the pill shows through them. set() fits the number of buttons to the tabs, hands each button its
 * tab and lays them out. A tap only reports its position to the callback; the highlight moves when
 * set() is called with the new selection.
 */
#include "ui/kit/jb_tab_bar.h"

#include "ui/kit/jb_style.h"
#include "ui/toolkit/mv_pressable.h"

#include <QPainter>

#include <algorithm>

namespace mv {

namespace {

QString pillText(int64_t count) { return count >= 100 ? QStringLiteral("99+") : QString::number(count); }

// One tab of the bar: icon over label in the accent colour when selected.
class TabButton : public MvPressable {
public:
    TabButton(std::function<void()> onTap, QWidget *parent) : MvPressable(std::move(onTap), parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void set(const JbTab &tab, bool selected)
    {
        m_tab = tab;
        m_selected = selected;
        setLabel(tab.label);
        // On screen the selection shows only through colour, weight and the pill, so it is put
        // into words for screen readers.
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF c = QRectF(rect());
        // The same inset of 4 and radius of 20 as the pill in JbTabBar::paintEvent, so that wash,
        // focus ring and pill cover the same area; change them together.
        const QRectF wash = c.adjusted(dp(4), dp(4), -dp(4), -dp(4));
        if (!m_selected && (isHovered() || isPressed())) {
            p.setPen(Qt::NoPen);
            p.setBrush(isPressed() ? Jb::pick(d) : Jb::hoverWash(d));
            p.drawRoundedRect(wash, dp(20), dp(20));
        }
        if (hasKeyboardFocus()) {
            p.setPen(QPen(Jb::accent(d), dp(1.5)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(wash, dp(20), dp(20));
        }
        const QColor ink = m_selected ? Jb::accent(d) : Jb::sub(d);
        const QRectF icon(c.center().x() - dp(11), c.top() + dp(9), dp(22), dp(22));
        paintJbIcon(p, m_tab.icon, icon, ink);
        p.setPen(ink);
        p.setFont(uiFont(11, m_selected ? 700 : 500));
        // The label is measured with the painter's current font, so the font has to be set before
        // this line.
        p.drawText(QRectF(c.left(), icon.bottom() + dp(2), c.width(), dp(16)), Qt::AlignHCenter | Qt::AlignTop,
                   p.fontMetrics().elidedText(m_tab.label, Qt::ElideRight, int(c.width() - dp(4))));
        if (m_tab.count > 0) {
            const QString n = pillText(m_tab.count);
            p.setFont(uiFont(10.5, 700));
            // A narrow count keeps the badge 18 wide, which with a corner radius of 9 is a circle.
            // A wider one gets 5 of room on each side and grows to the right, as the left edge is
            // tied to the icon.
            const double w = std::max(dp(18), p.fontMetrics().horizontalAdvance(n) + dp(10));
            const QRectF badge(icon.right() - dp(6), icon.top() - dp(6), w, dp(18));
            p.setPen(QPen(Jb::surface(d), dp(2)));
            p.setBrush(Jb::danger());
            p.drawRoundedRect(badge, dp(9), dp(9));
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, n);
        } else if (m_tab.dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::danger());
            p.drawEllipse(QRectF(icon.right() - dp(3), icon.top() - dp(2), dp(8), dp(8)));
        }
    }

private:
    JbTab m_tab;
    bool m_selected = false;
};

} // namespace

JbTabBar::JbTabBar(std::function<void(int)> onTab, QWidget *parent) : MvView(parent), m_onTab(std::move(onTab))
{
    setAttribute(Qt::WA_NoSystemBackground);
}

QSize JbTabBar::sizeHint() const { return QSize(dpi(360), dpi(62)); }

MvPressable *JbTabBar::button(int position) const
{
    return position >= 0 && position < m_buttons.size() ? m_buttons.at(position) : nullptr;
}

void JbTabBar::set(const QList<JbTab> &tabs, int selected)
{
    // Existing buttons are kept and given new tabs; only the surplus at the end is taken out of
    // the list and deleted.
    while (m_buttons.size() > tabs.size())
        delete m_buttons.takeLast();
    while (m_buttons.size() < tabs.size()) {
        const int position = int(m_buttons.size());
        // Buttons are added and removed only at the end of the list, so the position captured here
        // stays the button's index for as long as it lives.
        auto *b = new TabButton(
            [this, position] {
                if (m_onTab)
                    m_onTab(position);
            },
            this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        b->show();
        m_buttons << b;
    }
    m_selected = selected;
    // The list holds the base type, but set() puts nothing except TabButton into it, so the cast
    // holds.
    for (int i = 0; i < tabs.size(); ++i)
        static_cast<TabButton *>(m_buttons.at(i))->set(tabs.at(i), i == selected);
    place();
    update();
}

QRectF JbTabBar::barRect() const { return QRectF(rect()).adjusted(dp(1), dp(1), -dp(1), -dp(1)); }

void JbTabBar::place()
{
    if (m_buttons.isEmpty())
        return;
    const QRectF bar = barRect();
    const double cell = bar.width() / double(m_buttons.size());
    for (int i = 0; i < m_buttons.size(); ++i) {
        const QRectF c(bar.left() + i * cell, bar.top(), cell, bar.height());
        // Rounding outwards leaves no gap between fractional cells, though neighbours may share a
        // pixel column. At scale 1 and width 360, four cells are 89.5 wide: the first covers 1 to
        // 91, the second 90 to 180. The intersection keeps a button inside the bar widget.
        m_buttons.at(i)->setGeometry(c.toAlignedRect().intersected(rect()));
    }
}

void JbTabBar::resizeEvent(QResizeEvent *) { place(); }

void JbTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF bar = barRect();
    // The shadow is four translucent layers, the largest first, each shifted down by 2. They
    // overlap, so it is darkest next to the card and fades outwards.
    for (int i = 4; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, d ? 24 : 8));
        p.drawRoundedRect(bar.adjusted(-i, -i + dp(2), i, i + dp(2)), dp(24) + i, dp(24) + i);
    }
    p.setPen(QPen(Jb::line(d), dp(0.8)));
    p.setBrush(Jb::alpha(Jb::surface(d), 0.97));
    p.drawRoundedRect(bar, dp(24), dp(24));
    // set() stores the selection unchecked; a position outside the tabs, such as -1, leaves the
    // card without a pill.
    if (m_buttons.isEmpty() || m_selected < 0 || m_selected >= m_buttons.size())
        return;
    const double cell = bar.width() / double(m_buttons.size());
    const QRectF pill(bar.left() + m_selected * cell + dp(4), bar.top() + dp(4), cell - dp(8), bar.height() - dp(8));
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::alpha(Jb::accent(d), 0.12));
    p.drawRoundedRect(pill, dp(20), dp(20));
}

} // namespace mv
