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
constexpr double kRowTrailing = 52;

int rowHeight(TextBox &title, TextBox &sub, int width)
{
    const double inner = std::max(0.0, width - 2 * dp(kRowSide) - dp(kRowTrailing));
    double h = title.size(inner).height();
    if (!sub.text().isEmpty())
        h += dp(2) + sub.size(inner).height();
    return int(std::ceil(std::max(h + 2 * dp(kRowTop), dp(52)) - 0.01));
}

void paintTexts(QPainter &p, TextBox &title, TextBox &sub, int width, int height, bool dark, double alpha)
{
    const double inner = std::max(0.0, width - 2 * dp(kRowSide) - dp(kRowTrailing));
    double h = title.size(inner).height();
    if (!sub.text().isEmpty())
        h += dp(2) + sub.size(inner).height();
    const double top = (height - h) / 2;
    p.setOpacity(alpha);
    title.paint(p, QPointF(dp(kRowSide), top), inner, Jb::ink(dark));
    if (!sub.text().isEmpty())
        sub.paint(p, QPointF(dp(kRowSide), top + title.size(inner).height() + dp(2)), inner, Jb::sub(dark));
    p.setOpacity(1.0);
}

} // namespace

// ---------------------------------------------------------------- SettingsSwitchRow

SettingsSwitchRow::SettingsSwitchRow(const QString &title, const QString &subtitle, bool on,
                                     std::function<void(bool)> onToggle, QWidget *parent)
    : JbPressable([this] {
          if (!m_locked && m_onToggle)
              m_onToggle(!m_on);
      }, parent),
      m_on(on), m_onToggle(std::move(onToggle))
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_title.setText(title);
    m_title.setLineHeight(1.3);
    m_sub.setText(subtitle);
    m_sub.setLineHeight(1.35);
    envChanged(UiChangeScale);
    refreshName();
}

void SettingsSwitchRow::refreshName()
{
    setLabel(m_title.text());
    setAccessibleDescription(m_sub.text());
}

void SettingsSwitchRow::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    refreshName();
    update();
}

void SettingsSwitchRow::setLocked(bool locked)
{
    m_locked = locked;
    setActive(!locked);
    update();
}

void SettingsSwitchRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_title.setFont(uiFont(15.5, 500));
        m_sub.setFont(uiFont(13));
    }
}

int SettingsSwitchRow::heightForWidth(int width) const { return rowHeight(m_title, m_sub, width); }

QSize SettingsSwitchRow::sizeHint() const { return QSize(dpi(360), heightForWidth(dpi(360))); }

void SettingsSwitchRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    if (isActive())
        ink().paint(p, shape, d);
    if (hasFocus())
        p.fillRect(rect(), Jb::hover(d));
    const double alpha = m_locked ? 0.5 : 1.0;
    paintTexts(p, m_title, m_sub, width(), height(), d, alpha);
    // The switch: a track with the knob at the end of its state.
    const QRectF track(width() - dp(kRowSide) - dp(46), (height() - dp(28)) / 2, dp(46), dp(28));
    p.setOpacity(alpha);
    p.setPen(Qt::NoPen);
    p.setBrush(m_on ? Jb::brand() : Jb::alpha(Jb::faint(d), 0.55));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double knob = track.height() - dp(4);
    const double x = m_on ? track.right() - dp(2) - knob : track.left() + dp(2);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + dp(2), knob, knob));
    p.setOpacity(1.0);
}

// ---------------------------------------------------------------- SettingsChoiceRow

SettingsChoiceRow::SettingsChoiceRow(std::shared_ptr<SettingsRadio> group, const QString &title,
                                     const QString &subtitle, bool selected, std::function<void()> onPick,
                                     QWidget *parent)
    : JbPressable([this] {
          if (!m_locked && m_onPick)
              m_onPick();
      }, parent),
      m_group(std::move(group)), m_selected(selected), m_onPick(std::move(onPick))
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_title.setText(title);
    m_title.setLineHeight(1.3);
    m_sub.setText(subtitle);
    m_sub.setLineHeight(1.35);
    envChanged(UiChangeScale);
    if (m_group)
        m_group->rows << this;
    refreshName();
}

void SettingsChoiceRow::refreshName()
{
    setLabel(m_title.text());
    setAccessibleDescription(m_sub.text());
}

void SettingsChoiceRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    refreshName();
    update();
}

void SettingsChoiceRow::setLocked(bool locked)
{
    m_locked = locked;
    update();
}

void SettingsChoiceRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_title.setFont(uiFont(15.5, 500));
        m_sub.setFont(uiFont(13));
    }
}

int SettingsChoiceRow::heightForWidth(int width) const { return rowHeight(m_title, m_sub, width); }

QSize SettingsChoiceRow::sizeHint() const { return QSize(dpi(360), heightForWidth(dpi(360))); }

void SettingsChoiceRow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && m_group) {
        const qsizetype at = m_group->rows.indexOf(this);
        const qsizetype next = at + (key == Qt::Key_Down ? 1 : -1);
        if (at >= 0 && next >= 0 && next < m_group->rows.size() && m_group->rows.at(next))
            m_group->rows.at(next)->setFocus(Qt::TabFocusReason);
        event->accept();
        return;
    }
    JbPressable::keyPressEvent(event);
}

void SettingsChoiceRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    if (isActive() && !m_locked)
        ink().paint(p, shape, d);
    if (hasFocus())
        p.fillRect(rect(), Jb::hover(d));
    paintTexts(p, m_title, m_sub, width(), height(), d, m_locked ? 0.5 : 1.0);
    if (m_selected) {
        const double side = dp(22);
        paintJbIcon(p, JbIcon::Check, QRectF(width() - dp(kRowSide) - side, (height() - side) / 2, side, side),
                    Jb::accent(d));
    }
}

} // namespace mv
