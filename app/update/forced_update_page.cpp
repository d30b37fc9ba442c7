/*
 * Draws a full-screen page whose texts and button label are read from the update service, plus the
 * two widgets it is built from. The page keeps no update state of its own: changes in the
 * service's offer, progress or ready installer all lead to sync(), which reads everything again
 * and hands it to the rows and the button. A tap goes the other way, into the service's open(),
 * and its effects come back through those same observers. The page holds the service by reference,
 * so the service must outlive it.
 */
#include "update/forced_update_page.h"

#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/form_column.h"
#include "ui/kit/mv_logo.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "update/app_update.h"
#include "update/update_bar.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mv {

// --- MvFilledButton -----------------------------------------------------------------------------

MvFilledButton::MvFilledButton(const QString &label, Look look, std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_look(look)
{
    // Qt paints no background here, so the corners that paintEvent leaves outside the rounded
    // shape show what lies behind the button.
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_label.setMaxLines(1);
    m_label.setAlignment(Qt::AlignHCenter);
    m_label.setFont(uiFont(m_look.textSize, m_look.weight));
    m_label.setText(label);
}

// An unchanged label returns early, so frequent progress reports that give the same text cause no
// repaint. The size hint does not depend on the label, so a new text needs no new layout.
void MvFilledButton::setLabel(const QString &label)
{
    if (label == m_label.text())
        return;
    m_label.setText(label);
    update();
}

QSize MvFilledButton::sizeHint() const { return QSize(dpi(280), dpi(m_look.height)); }

// The font is built for the current scale and language and has to be made again when either
// changes. The label text is not translated here; the owner must pass the new one through
// setLabel().
void MvFilledButton::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_label.setFont(uiFont(m_look.textSize, m_look.weight));
}

void MvFilledButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, dp(m_look.radius), dp(m_look.radius));
    const bool d = dark();
    QColor fill = Jb::brand();
    QColor text = Qt::white;
    // An inactive button keeps the brand hue but lets the background through: the fill drops to 38
    // % opacity, or 30 % in dark mode, and the text to about 90 % or 60 %.
    if (!isActive()) {
        fill = Jb::alpha(Jb::brand(), d ? 0.30 : 0.38);
        text = QColor(255, 255, 255, d ? 0x99 : 0xE6);
    }
    p.fillPath(shape, fill);
    // Pressed is tested before hovered because a pressed button usually has the pointer over it
    // too. The tint is laid over the finished fill, about 14 % black or 12 % white.
    if (isActive() && isPressed())
        p.fillPath(shape, QColor(0, 0, 0, 0x24));
    else if (isActive() && isHovered())
        p.fillPath(shape, QColor(255, 255, 255, 0x1F));
    if (hasFocus() && isActive()) {
        p.setPen(QPen(Jb::alpha(Jb::brand(), 0.45), dp(2)));
        p.setBrush(Qt::NoBrush);
        // The ring is 2 units wide and drawn centred on its path. Moving the path in by 1 keeps
        // the outer half inside the widget, where it would otherwise be clipped.
        p.drawRoundedRect(r.adjusted(dp(1), dp(1), -dp(1), -dp(1)), dp(m_look.radius), dp(m_look.radius));
    }
    const double pad = dp(16);
    // At scale 1 a button 280 wide leaves 280 - 2 * 16 = 248 for the label. The lower bound of 0
    // covers a widget narrower than its padding.
    const double w = std::max(0.0, r.width() - 2 * pad);
    const double h = m_label.size(w).height();
    m_label.paint(p, QPointF(pad, (r.height() - h) / 2), w, text);
}

// The three keys run the same tap() that this button uses for activation; other keys go straight
// to MvView's handler.
void MvFilledButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    MvView::keyPressEvent(event);
}

// --- VersionRow ----------------------------------------------------------------------------------

VersionRow::VersionRow(const QString &label, const QString &value, std::function<QColor(bool)> colour, QWidget *parent)
    : MvView(parent), m_colour(std::move(colour))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_label.setMaxLines(1);
    m_label.setLineHeight(1.3);
    m_value.setMaxLines(1);
    m_value.setLineHeight(1.3);
    m_value.setAlignment(Qt::AlignRight);
    m_label.setText(label);
    m_value.setText(value);
    // Sets both fonts for the first time through the same code that later handles scale changes.
    // Inside a constructor the call reaches this class's own version.
    envChanged(UiChangeScale);
}

void VersionRow::setLabel(const QString &label)
{
    if (label == m_label.text())
        return;
    m_label.setText(label);
    update();
}

void VersionRow::setValue(const QString &value)
{
    if (value == m_value.text())
        return;
    m_value.setText(value);
    update();
}

void VersionRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_label.setFont(uiFont(15));
        m_value.setFont(uiFont(16, 700));
    }
}

// The height is that of the taller text, the bold value or the label, rounded up so that a
// fractional line box is not cut off.
QSize VersionRow::sizeHint() const
{
    return QSize(dpi(300), int(std::ceil(std::max(m_label.lineBox(), m_value.lineBox()))));
}

void VersionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour is asked for at each paint, so a switch between light and dark needs no stored
    // colour to be updated.
    const QColor c = m_colour(dark());
    // The value is measured first, with one unit to spare, and may take at most 60 % of the row;
    // the label gets the rest minus a gap of 12. In a row 300 wide at scale 1, a value of 60 gets
    // 61 and leaves 227 for the label, while a value of 250 is held to 180 and leaves 108.
    const double valueW = std::min(m_value.naturalWidth() + 1, width() * 0.6);
    const double labelW = std::max(0.0, width() - valueW - dp(12));
    const double h = height();
    m_label.paint(p, QPointF(0, (h - m_label.lineBox()) / 2), labelW, c);
    m_value.paint(p, QPointF(width() - valueW, (h - m_value.lineBox()) / 2), valueW, c);
}

// --- ForceUpdatePage -------------------------------------------------------------------------------

namespace {

JbTextStyle centredText(double size, int weight, double lineHeight, std::function<QColor(bool)> colour)
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.lineHeight = lineHeight;
    s.colour = std::move(colour);
    s.alignment = Qt::AlignHCenter;
    return s;
}

} // namespace

ForceUpdatePage::ForceUpdatePage(AppUpdate &updates, QWidget *parent) : MvPage(parent), m_updates(updates)
{
    // Promises Qt that paintEvent covers every pixel, which its fillRect over the whole rect does.
    // Shrinking that fill would leave stale pixels behind.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *column = new FormColumn(400);
    column->setMargins(28, 24, 36);
    column->setCentredVertically(true);
    column->add(new MvLogo(88), 0, FormColumn::Align::Centre);
    m_title = new JbText(L(QStringLiteral("需要下载新版本")), centredText(24, 700, 1.3, [](bool d) { return Jb::ink(d); }));
    column->add(m_title, 28);
    m_text = new JbText(L(QStringLiteral("这个版本太旧，需要重新下载才能继续使用。")),
                        centredText(16, 400, 1.4, [](bool d) { return Jb::sub(d); }));
    column->add(m_text, 12);
    m_current = new VersionRow(L(QStringLiteral("当前版本")), currentVersion(), [](bool d) { return Jb::sub(d); });
    column->add(m_current, 28);
    m_latest = new VersionRow(L(QStringLiteral("最新版本")), offeredVersion(), [](bool) { return Jb::brand(); });
    column->add(m_latest, 8);
    MvFilledButton::Look look;
    look.height = 52;
    look.radius = 14;
    look.textSize = 17;
    look.weight = 600;
    // open() is a coroutine that can last as long as a download, so it is started detached and the
    // tap handler returns at once.
    m_button = new MvFilledButton(updateActionLabel(m_updates, UpdateLabelFor::Page), look,
                                  [this] { startDetached(m_updates.open()); });
    column->add(m_button, 36);
    m_scroll = new FormScroll(column, this);

    // The offer feeds the version row, and the button label is worked out from the service as a
    // whole, so all three observables lead to the same full update.
    m_updates.info().observe([this](const auto &) { sync(); }, this);
    m_updates.progress().observe([this](const auto &) { sync(); }, this);
    m_updates.ready().observe([this](const auto &) { sync(); }, this);
    sync();
}

QString ForceUpdatePage::currentVersion() const { return AppUpdateInfo::current(); }

// Without an offer the row shows a dash instead of an empty value.
QString ForceUpdatePage::offeredVersion() const
{
    const std::optional<AppUpdateInfo> offer = m_updates.info().value();
    return offer ? offer->version : QStringLiteral("—");
}

// Cheap enough to run at every progress step, because the setters ignore text that has not
// changed.
void ForceUpdatePage::sync()
{
    m_current->setValue(currentVersion());
    m_latest->setValue(offeredVersion());
    m_button->setLabel(updateActionLabel(m_updates, UpdateLabelFor::Page));
}

// Texts passed through L() are plain strings fixed at that moment, so a language change must set
// each one again. The closing sync() does the same for the button label. Scale changes are skipped
// here because the rows and the button rebuild their own fonts.
void ForceUpdatePage::envChanged(int changes)
{
    if (!(changes & UiChangeLang))
        return;
    m_title->setText(L(QStringLiteral("需要下载新版本")));
    m_text->setText(L(QStringLiteral("这个版本太旧，需要重新下载才能继续使用。")));
    m_current->setLabel(L(QStringLiteral("当前版本")));
    m_latest->setLabel(L(QStringLiteral("最新版本")));
    sync();
}

// No layout manages the scroll area, so it is fitted to the page by hand at each resize.
void ForceUpdatePage::resizeEvent(QResizeEvent *) { m_scroll->setGeometry(rect()); }

void ForceUpdatePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::surface(this));
}

} // namespace mv
