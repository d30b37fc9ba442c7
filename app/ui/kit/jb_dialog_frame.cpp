/*
 * Builds a dialog card from a title, an optional body text, content rows handed in by the caller
 * and a line of buttons, and supplies the button and two kinds of pressable row. layoutFor() is
 * the one source of the dialog's geometry: height, child placement and painting each ask it for a
 * width, so they agree without a cached result. Labelled actions are also kept in m_tappables,
 * through which the script functions list and run them by label. finish() ends the dialog through
 * its route. Fonts are built for the current scale, so each class's envChanged() sets them again.
 */
#include "ui/kit/jb_dialog_frame.h"

#include "core/lang.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/navigator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace mv {

namespace {
// Unscaled lengths: each goes through dp() or dpi() where it is used, so a new layout is enough to
// follow a scale change.
constexpr double kPadSide = 24;
constexpr double kPadTop = 22;
constexpr double kPadBottom = 14;
constexpr double kTitleBody = 10;
constexpr double kBeforeContent = 14;
constexpr double kBeforeButtons = 18;
constexpr double kDialogButtonH = 40;
constexpr double kButtonGap = 8;
constexpr double kButtonsRight = 14;
constexpr double kRadius = 22;
} // namespace

// --- JbDialog ---

JbDialog::JbDialog(const QString &kind, const QString &title, const QString &body, QWidget *parent)
    : MvView(parent), m_kind(kind)
{
    // paintEvent() fills only a rounded shape, so the corners outside it must not get a background
    // from Qt.
    setAttribute(Qt::WA_NoSystemBackground);
    // It takes the keyboard when it opens (Return then presses the default button) but
    // is no Tab stop: Tab goes round its controls only. Named by its title for the
    // moment it holds the focus.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(title);
    setAccessibleDescription(body);
    m_title.setText(title);
    m_title.setLineHeight(1.3);
    m_body.setText(body);
    m_body.setLineHeight(m_bodyLine);
    refreshFonts();
}

// Needed after a change of scale or body size: the fonts and the width limits are both fixed
// values until set again.
void JbDialog::refreshFonts()
{
    m_title.setFont(uiFont(18, 600));
    m_body.setFont(uiFont(m_bodySize));
    setMinimumWidth(dpi(280));
    setMaximumWidth(dpi(400));
}

// The size is stored before refreshFonts(), which reads it, and a later scale change then keeps
// this style.
void JbDialog::setBodyStyle(double size, double lineHeight)
{
    m_bodySize = size;
    m_bodyLine = lineHeight;
    m_body.setLineHeight(lineHeight);
    refreshFonts();
}

void JbDialog::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        refreshFonts();
    // The children's rectangles depend on the scale, yet no resize need follow a scale change, so
    // they are placed again here. The handler ignores its event, which makes the null pointer
    // valid.
    resizeEvent(nullptr);
}

// The row becomes a child of the dialog, and rows stack in the order they are added. Without both
// a label and an action it is shown but has no entry for the script functions.
void JbDialog::addContent(QWidget *row, const QString &label, std::function<void()> tap, bool toggle)
{
    row->setParent(this);
    m_content << row;
    if (!label.isEmpty() && tap)
        m_tappables.push_back({label, std::move(tap), toggle});
    updateGeometry();
}

JbDialogButton *JbDialog::addButton(const QString &label, std::function<void()> onTap, bool danger)
{
    // The button gets a copy of the action; the original is moved into m_tappables only
    // afterwards. Swapping the two steps would leave the button with a moved-from function.
    auto *b = new JbDialogButton(label, onTap, danger, this);
    m_buttons << b;
    m_tappables.push_back({label, std::move(onTap), false});
    updateGeometry();
    return b;
}

JbDialogButton *JbDialog::defaultButton() const
{
    // Searches from the end, so with several harmless buttons the last added, which is the
    // rightmost, wins. With only danger buttons there is no default and Return presses nothing.
    for (qsizetype i = m_buttons.size() - 1; i >= 0; --i) {
        if (!m_buttons.at(i)->danger())
            return m_buttons.at(i);
    }
    return nullptr;
}

void JbDialog::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Only while the dialog itself has the keyboard: a field inside it passes Return on
    // after its own submit, and a focused button presses itself.
    if (hasFocus() && event->modifiers() == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Accepted before the click, since the action may close the dialog. Key repeats are
        // swallowed too: holding Return presses the button once and does not pass the repeats to
        // the base class.
        event->accept();
        if (JbDialogButton *b = defaultButton(); b && !event->isAutoRepeat())
            b->click();
        return;
    }
    MvView::keyPressEvent(event);
}

bool JbDialog::focusNextPrevChild(bool next)
{
    // With nothing inside to take the keys, as any widget.
    return focusRoundWithin(this, next) || MvView::focusNextPrevChild(next);
}

void JbDialog::finish()
{
    // Outside a route there is nothing to close and the call does nothing.
    if (Route *r = Navigator::routeOf(this))
        r->close();
}

void JbDialog::finish(std::any value)
{
    if (Route *r = Navigator::routeOf(this))
        r->close(std::move(value));
}

QStringList JbDialog::scriptLabels() const
{
    QStringList out;
    for (const Tappable &t : m_tappables)
        out << t.label;
    return out;
}

// Runs the first plain action with this label, in the order added; a toggle of the same name is
// passed over and left to scriptToggle(). False means nothing matched.
bool JbDialog::scriptTap(const QString &label)
{
    for (const Tappable &t : m_tappables) {
        if (t.label == label && !t.toggle) {
            // Called through a copy, because the action may close the dialog or add entries and so
            // destroy or move the stored function while it runs. Nothing in the list is touched
            // after the call.
            auto action = t.action;
            action();
            return true;
        }
    }
    return false;
}

bool JbDialog::scriptToggle(const QString &label)
{
    for (const Tappable &t : m_tappables) {
        if (t.label == label && t.toggle) {
            auto action = t.action;
            action();
            return true;
        }
    }
    return false;
}

// Walks down from the top padding, with y kept fractional so that rounding does not add up from
// part to part. An empty body takes neither its height nor its gap.
JbDialog::Layout JbDialog::layoutFor(int width) const
{
    Layout l;
    const double inner = std::max(0.0, width - 2 * dp(kPadSide));
    double y = dp(kPadTop);
    const QSizeF title = m_title.size(inner);
    l.title = QRectF(dp(kPadSide), y, inner, title.height());
    y += title.height();
    if (!m_body.text().isEmpty()) {
        y += dp(kTitleBody);
        const QSizeF body = m_body.size(inner);
        l.body = QRectF(dp(kPadSide), y, inner, body.height());
        y += body.height();
    }
    if (!m_content.isEmpty()) {
        y += dp(kBeforeContent);
        for (QWidget *w : m_content) {
            // Rows get the dialog's full width, not the inner one, and have to inset their own
            // text.
            const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
            l.content.emplace_back(0, int(std::round(y)), width, h);
            y += h;
        }
        // Leaves a gap of only 18 - 14 = 4 between the last row and the buttons, against 18 when
        // there are no rows.
        y += dp(kBeforeButtons) - dp(kBeforeContent);
    } else {
        y += dp(kBeforeButtons);
    }
    if (!m_buttons.isEmpty()) {
        double x = width - dp(kButtonsRight);
        const int bh = dpi(kDialogButtonH);
        std::vector<QRect> rects(m_buttons.size());
        // Placed from the right edge leftwards, while each rectangle keeps its button's index. At
        // scale 1 and width 400, buttons 64 and 80 wide start at 234 and 306: 400 - 14 - 80 = 306,
        // then 306 - 8 - 64 = 234.
        for (int i = int(m_buttons.size()) - 1; i >= 0; --i) {
            const int bw = m_buttons[i]->sizeHint().width();
            x -= bw;
            rects[std::size_t(i)] = QRect(int(std::round(x)), int(std::round(y)), bw, bh);
            x -= dp(kButtonGap);
        }
        l.buttons = std::move(rects);
        y += bh;
    }
    y += dp(kPadBottom);
    // The 0.01 absorbs floating-point error: 200.001 gives 200 rather than 201, while 200.3 still
    // rounds up to 201.
    l.height = int(std::ceil(y - 0.01));
    return l;
}

int JbDialog::heightForWidth(int width) const { return layoutFor(width).height; }

QSize JbDialog::sizeHint() const
{
    const int w = dpi(400);
    return QSize(w, heightForWidth(w));
}

void JbDialog::resizeEvent(QResizeEvent *)
{
    const Layout l = layoutFor(width());
    for (int i = 0; i < m_content.size() && i < int(l.content.size()); ++i)
        m_content[i]->setGeometry(l.content[std::size_t(i)]);
    for (int i = 0; i < m_buttons.size() && i < int(l.buttons.size()); ++i)
        m_buttons[i]->setGeometry(l.buttons[std::size_t(i)]);
}

// Shares its rectangle and radius with castShadows() and the card drawn in paintEvent(); change
// the radius for all three together.
QPainterPath JbDialog::clipShape() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), dp(kRadius), dp(kRadius));
    return path;
}

std::vector<SoftShadow> JbDialog::castShadows() const
{
    return {{QRectF(rect()), dp(kRadius), QColor(0, 0, 0, dark() ? 0x66 : 0x38), dp(32), QPointF(0, dp(12))}};
}

void JbDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const Layout l = layoutFor(width());
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::card(d));
    p.drawRoundedRect(QRectF(rect()), dp(kRadius), dp(kRadius));
    if (d) {
        p.setPen(QPen(QColor(255, 255, 255, 0x0D), 1.0));
        p.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path, so the outline is moved in by half a pixel, and its
        // radius reduced as much, to stay within the card's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dp(kRadius) - 0.5, dp(kRadius) - 0.5);
    }
    m_title.paint(p, l.title.topLeft(), l.title.width(), Jb::ink(d));
    if (!m_body.text().isEmpty())
        m_body.paint(p, l.body.topLeft(), l.body.width(), Jb::sub(d));
}

// --- JbDialogButton ---

JbDialogButton::JbDialogButton(const QString &label, std::function<void()> onTap, bool danger, QWidget *parent)
    : JbPressable(std::move(onTap), parent), m_danger(danger)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setLabel(label);
    m_text.setText(label);
    m_text.setMaxLines(1);
    m_text.setLineHeight(1.3);
    m_text.setFont(uiFont(15, danger ? 600 : 500));
}

void JbDialogButton::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(15, m_danger ? 600 : 500));
}

void JbDialogButton::setText(const QString &label)
{
    setLabel(label);
    m_text.setText(label);
    updateGeometry();
    update();
}

void JbDialogButton::click() { tap(); }

QSize JbDialogButton::sizeHint() const
{
    // Padding of 14 on both sides with a floor of 64: at scale 1 a label 50 wide gives 78, one 20
    // wide gives 64 instead of 48.
    const int w = int(std::ceil(m_text.naturalWidth() + 2 * dp(14)));
    return QSize(std::max(w, dpi(64)), dpi(kDialogButtonH));
}

void JbDialogButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), dp(12), dp(12));
    ink().paint(p, shape, d);
    // A button that cannot be pressed now shows its label faded.
    const QColor c = Jb::alpha(m_danger ? Jb::danger() : Jb::accent(d), isActive() ? 1.0 : 0.38);
    // One pixel more than the measured width leaves the single line some slack; the cap keeps a
    // long label inside the button.
    const double tw = std::min<double>(width(), m_text.naturalWidth() + 1);
    m_text.paint(p, QPointF((width() - tw) / 2, (height() - m_text.lineBox()) / 2), tw, c);
}


// --- JbChoiceRow ---

JbChoiceRow::JbChoiceRow(const QString &label, bool danger, std::function<void()> onTap, QWidget *parent)
    : JbPressable(std::move(onTap), parent), m_danger(danger)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setLabel(label);
    m_text.setText(label);
    m_text.setLineHeight(1.25);
    m_text.setFont(uiFont(16, 500));
}

void JbChoiceRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(16, 500));
}

void JbChoiceRow::click() { tap(); }

void JbChoiceRow::setCurrent(bool current)
{
    m_current = current;
    setAccessibleDescription(current ? L("已选择") : QString());
    update();
}

int JbChoiceRow::heightForWidth(int width) const
{
    // The current row gives up 28 for its tick, so its label may wrap earlier. At scale 1 and
    // width 320 the text gets 244 instead of 272; it ends at 268 and the tick starts at 278.
    // paintEvent() must reserve the same 28.
    const double inner = std::max(0.0, width - 2 * dp(kPadSide) - (m_current ? dp(28) : 0));
    return int(std::ceil(m_text.size(inner).height() + 2 * dp(13) - 0.01));
}

QSize JbChoiceRow::sizeHint() const { return QSize(dpi(320), heightForWidth(dpi(320))); }

void JbChoiceRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    ink().paint(p, shape, d);
    const double mark = m_current ? dp(28) : 0;
    m_text.paint(p, QPointF(dp(kPadSide), dp(13)), width() - 2 * dp(kPadSide) - mark,
                 m_danger ? Jb::danger() : (m_current ? Jb::accent(d) : Jb::ink(d)));
    if (m_current)
        paintJbIcon(p, JbIcon::Check, QRectF(width() - dp(kPadSide) - dp(18), dp(13), dp(18), dp(18)), Jb::accent(d));
}


// --- JbCheckRow ---

JbCheckRow::JbCheckRow(const QString &label, bool checked, QWidget *parent)
    : JbPressable([this] { toggle(); }, parent), m_checked(checked)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setLabel(label);
    m_text.setText(label);
    m_text.setLineHeight(1.35);
    m_text.setFont(uiFont(15));
}

void JbCheckRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(15));
}

void JbCheckRow::toggle()
{
    m_checked = !m_checked;
    update();
    // Sent after the state has changed, so a receiver that asks the row sees the new value.
    emit toggled(m_checked);
}

int JbCheckRow::heightForWidth(int width) const
{
    const double inner = std::max(0.0, width - 2 * dp(kPadSide) - dp(20) - dp(14));
    // The box sets a minimum: a text lower than 20 still gives 20 + 22 = 42 at scale 1, while one
    // 41 high gives 63.
    return int(std::ceil(std::max(m_text.size(inner).height(), dp(20)) + 2 * dp(11) - 0.01));
}

QSize JbCheckRow::sizeHint() const { return QSize(dpi(320), heightForWidth(dpi(320))); }

void JbCheckRow::paintBox(QPainter &p, const QRectF &b, bool checked, bool dark)
{
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::brand());
        p.drawRoundedRect(b, dp(5), dp(5));
        paintJbIcon(p, JbIcon::Check, b.adjusted(dp(2), dp(2), -dp(2), -dp(2)), Qt::white);
    } else {
        p.setPen(QPen(Jb::faint(dark), dp(1.8)));
        p.setBrush(Qt::NoBrush);
        // Half the pen's width. Insetting by it keeps the stroke inside b, and the smaller radius
        // puts the outer corner back at 5, as in the checked box.
        const double h = dp(0.9);
        p.drawRoundedRect(b.adjusted(h, h, -h, -h), dp(5) - h, dp(5) - h);
    }
}

void JbCheckRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    ink().paint(p, shape, d);
    const double box = dp(20);
    const double textX = dp(kPadSide) + box + dp(14);
    const double inner = std::max(0.0, width() - textX - dp(kPadSide));
    const double textH = m_text.size(inner).height();
    // Centre of the label's first line, so the box stays beside that line when the label wraps.
    // With a line box of 20 and a text 60 high it is 11 + 10 = 21, and the box starts at 11, level
    // with the text.
    const double firstLine = dp(11) + std::min(textH, m_text.lineBox()) / 2;
    paintBox(p, QRectF(dp(kPadSide), firstLine - box / 2, box, box), m_checked, d);
    m_text.paint(p, QPointF(textX, dp(11)), inner, Jb::ink(d));
}


} // namespace mv
