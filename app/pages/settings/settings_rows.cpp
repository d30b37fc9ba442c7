/*
 * Draws and drives the rows of the settings pages. A text row measures and paints its title and
 * second line; the switch and choice rows call paintRow first and then draw their mark in the
 * strip it leaves free at the right. A tap on either, unless the row is locked, only calls back to
 * the page, which must call setOn or setSelected for a new value to show.
 */
#include "pages/settings/settings_rows.h"

#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mv {

namespace {

constexpr double kRowSide = 16;
constexpr double kRowTop = 12;
// Width kept free of text at the right for a mark; the widest one here, the switch, takes 46 of
// it.
constexpr double kRowTrailing = 52;

} // namespace

// ---------------------------------------------------------------- SettingsPressRow

void SettingsPressRow::paintPress(QPainter &p, bool pressable)
{
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    if (pressable)
        ink().paint(p, shape, d);
    if (hasFocus())
        p.fillRect(rect(), Jb::hover(d));
}

// ---------------------------------------------------------------- SettingsTextRow

SettingsTextRow::SettingsTextRow(const QString &title, const QString &subtitle, std::function<void()> onTap,
                                 QWidget *parent)
    : SettingsPressRow(std::move(onTap), parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_title.setText(title);
    m_title.setLineHeight(1.3);
    m_sub.setText(subtitle);
    m_sub.setLineHeight(1.35);
    envChanged(UiChangeScale);
    setLabel(title);
    setAccessibleDescription(subtitle);
}

void SettingsTextRow::setLocked(bool locked)
{
    m_locked = locked;
    update();
}

void SettingsTextRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_title.setFont(uiFont(15.5, 500));
        m_sub.setFont(uiFont(13));
    }
}

int SettingsTextRow::heightForWidth(int width) const
{
    const double inner = std::max(0.0, width - 2 * dp(kRowSide) - dp(kRowTrailing));
    double h = m_title.size(inner).height();
    if (!m_sub.text().isEmpty())
        h += dp(2) + m_sub.size(inner).height();
    return int(std::ceil(std::max(h + 2 * dp(kRowTop), dp(52)) - 0.01));
}

QSize SettingsTextRow::sizeHint() const { return QSize(dpi(360), heightForWidth(dpi(360))); }

void SettingsTextRow::paintRow(QPainter &p)
{
    paintPress(p, isActive() && !m_locked);
    const bool d = dark();
    // Must match the width used in heightForWidth, or the text could wrap to a different height
    // than the row was given.
    const double inner = std::max(0.0, width() - 2 * dp(kRowSide) - dp(kRowTrailing));
    const double titleH = m_title.size(inner).height();
    const double h = titleH + (m_sub.text().isEmpty() ? 0.0 : dp(2) + m_sub.size(inner).height());
    const double top = (height() - h) / 2;
    // The opacity stays on the painter, so the mark a subclass draws next is dimmed too.
    p.setOpacity(m_locked ? 0.5 : 1.0);
    m_title.paint(p, QPointF(dp(kRowSide), top), inner, Jb::ink(d));
    if (!m_sub.text().isEmpty())
        m_sub.paint(p, QPointF(dp(kRowSide), top + titleH + dp(2)), inner, Jb::sub(d));
}

// ---------------------------------------------------------------- SettingsSwitchRow

SettingsSwitchRow::SettingsSwitchRow(const QString &title, const QString &subtitle, bool on,
                                     std::function<void(bool)> onToggle, QWidget *parent)
    : SettingsTextRow(title, subtitle, [this] {
          // The base receives this lambda before m_on and m_onToggle are initialised; it reads
          // them through this at the tap, by which time they are set.
          if (!locked() && m_onToggle)
              m_onToggle(!m_on);
      }, parent),
      m_on(on), m_onToggle(std::move(onToggle))
{
}

void SettingsSwitchRow::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

void SettingsSwitchRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRow(p);
    // The switch: a track with the knob at the end of its state.
    const QRectF track(width() - dp(kRowSide) - dp(46), (height() - dp(28)) / 2, dp(46), dp(28));
    p.setPen(Qt::NoPen);
    p.setBrush(m_on ? Jb::brand() : Jb::alpha(Jb::faint(dark()), 0.55));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // A track 28 high gives a knob of 24 with a gap of 2; it sits 2 from the left when off and 46
    // - 2 - 24 = 20 from the left when on.
    const double knob = track.height() - dp(4);
    const double x = m_on ? track.right() - dp(2) - knob : track.left() + dp(2);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + dp(2), knob, knob));
}

// ---------------------------------------------------------------- SettingsChoiceRow

SettingsChoiceRow::SettingsChoiceRow(std::shared_ptr<SettingsRadio> group, const QString &title,
                                     const QString &subtitle, bool selected, std::function<void()> onPick,
                                     QWidget *parent)
    : SettingsTextRow(title, subtitle, [this] {
          if (!locked() && m_onPick)
              m_onPick();
      }, parent),
      m_group(std::move(group)), m_selected(selected), m_onPick(std::move(onPick))
{
    // Rows join in construction order, which is the order the arrow keys follow.
    if (m_group)
        m_group->rows << this;
}

void SettingsChoiceRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void SettingsChoiceRow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && m_group) {
        const qsizetype at = m_group->rows.indexOf(this);
        // No wrap at the ends: with three rows, Down on index 2 gives 3 and the focus stays. The
        // key is accepted even then, so it doesn't go on to a parent, and moving picks nothing.
        const qsizetype next = at + (key == Qt::Key_Down ? 1 : -1);
        if (at >= 0 && next >= 0 && next < m_group->rows.size() && m_group->rows.at(next))
            m_group->rows.at(next)->setFocus(Qt::TabFocusReason);
        event->accept();
        return;
    }
    SettingsTextRow::keyPressEvent(event);
}

void SettingsChoiceRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRow(p);
    if (m_selected) {
        const double side = dp(22);
        paintJbIcon(p, JbIcon::Check, QRectF(width() - dp(kRowSide) - side, (height() - side) / 2, side, side),
                    Jb::accent(dark()));
    }
}

} // namespace mv
