/*
 * Draws the controls of the sign-in form by hand and turns mouse and key input on them into
 * callbacks given by the owner. Text is measured and painted by the same text object or layout
 * function, so the height a widget asks for matches what it draws. Lengths are written in design
 * units and go through dp() or dpi(), and fonts are rebuilt when the scale or language changes.
 * The pressable widgets hand activation and focus to a shared base class and override the parts
 * that differ. The busy overlay has no callback; it shows a turning ring and swallows mouse
 * presses.
 */
#include "account/auth_widgets.h"

#include "core/lang.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/soft_shadow.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace mv {

// Enter, Return and Space press a focused button.
bool activatesPressable(const QKeyEvent *event)
{
    // Auto-repeat is refused so that holding a key down presses once. The buttons below pass a
    // refused event on to their base class.
    return !event->isAutoRepeat()
           && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space);
}

namespace {

// The error-outline icon: a ring with an exclamation mark.
void paintErrorOutline(QPainter &p, const QRectF &box, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The icon is laid out on a 24-unit grid, and u is one grid unit. In an 18-wide box u is 0.75,
    // which makes the ring radius 6.9 and the stroke about 1.4.
    const double u = box.width() / 24.0;
    QPen pen(colour, 1.9 * u, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.center(), 9.2 * u, 9.2 * u);
    p.drawLine(QPointF(box.center().x(), box.top() + 7.2 * u), QPointF(box.center().x(), box.top() + 13 * u));
    // The dot is filled without an outline, because a pen would widen it beyond its 1.25-unit
    // radius.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(box.center().x(), box.top() + 16.6 * u), 1.25 * u, 1.25 * u);
    p.restore();
}

// The mail-read icon: an opened envelope with its letter.
void paintMailRead(QPainter &p, const QRectF &box, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double u = box.width() / 24.0;
    const QPointF o = box.topLeft();
    // Maps grid coordinates to the box, so the paths below can be written in 24-unit numbers
    // whatever the icon size is.
    auto at = [&](double x, double y) { return QPointF(o.x() + x * u, o.y() + y * u); };
    QPen pen(colour, 1.8 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath env;
    env.moveTo(at(3.5, 10));
    env.lineTo(at(12, 4.5));
    env.lineTo(at(20.5, 10));
    env.lineTo(at(20.5, 19));
    // The two lower corners are rounded by one grid unit; the upper edge stays open as two slopes
    // meeting at the peak.
    env.quadTo(at(20.5, 20), at(19.5, 20));
    env.lineTo(at(4.5, 20));
    env.quadTo(at(3.5, 20), at(3.5, 19));
    env.closeSubpath();
    p.drawPath(env);
    QPainterPath flap;
    flap.moveTo(at(3.8, 10.4));
    flap.lineTo(at(12, 15.5));
    flap.lineTo(at(20.2, 10.4));
    p.drawPath(flap);
    // The third stroke is a check mark, placed over the open upper part of the envelope.
    QPainterPath tick;
    tick.moveTo(at(9.3, 9.6));
    tick.lineTo(at(11.2, 11.4));
    tick.lineTo(at(14.8, 7.8));
    p.drawPath(tick);
    p.restore();
}

} // namespace

// --- AuthNotice ---

namespace {
constexpr double kNoticePadH = 14;
constexpr double kNoticePadV = 11;
constexpr double kNoticeIcon = 18;
constexpr double kNoticeGap = 10;
} // namespace

AuthNotice::AuthNotice(QWidget *parent) : MvView(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The two-argument setSizePolicy() call builds a fresh policy without the height-for-width
    // flag, so the flag has to be added afterwards. Without it layouts would not ask
    // heightForWidth(), and wrapped text would not get its height.
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    m_text.setLineHeight(1.4);
    m_text.setFont(uiFont(13.5));
}

void AuthNotice::setNotice(const QString &text, bool error)
{
    m_text.setText(text);
    m_error = error;
    // The height depends on the text, so the layout is told first; the repaint is still needed
    // when the new text or error state leaves the size unchanged.
    updateGeometry();
    update();
}

void AuthNotice::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(13.5));
}

void AuthNotice::setReservedLines(int lines)
{
    // Zero turns the reservation off, and a negative count is treated as zero.
    m_reservedLines = std::max(0, lines);
    updateGeometry();
}

double AuthNotice::boxHeight(int width) const
{
    // The text gets what is left beside the icon. At a scale of 1 a width of 360 leaves 360 - 28 -
    // 18 - 10 = 304. The clamp keeps a very narrow widget from asking for a negative text width.
    const double inner = std::max(0.0, width - dp(kNoticePadH) * 2 - dp(kNoticeIcon) - dp(kNoticeGap));
    // Text lower than the icon still gets a box of the icon's height, so at a scale of 1 the
    // smallest box is 18 + 22 = 40 high.
    const double h = std::max(m_text.size(inner).height(), dp(kNoticeIcon));
    return h + 2 * dp(kNoticePadV);
}

int AuthNotice::heightForWidth(int width) const
{
    // Reserved lines set a lower limit, so the form does not shift when a short notice appears.
    // With two lines reserved, a one-line notice keeps the two-line height and a three-line notice
    // grows past it.
    const double reserved = m_reservedLines > 0
                                ? std::max(m_reservedLines * m_text.lineBox(), dp(kNoticeIcon)) + 2 * dp(kNoticePadV)
                                : 0.0;
    // Empty text counts as no box only when lines are reserved. Without a reservation an empty
    // notice still asks for the smallest box.
    const double box = m_text.text().isEmpty() && m_reservedLines > 0 ? 0.0 : boxHeight(width);
    return int(std::ceil(std::max(box, reserved)));
}

QSize AuthNotice::sizeHint() const { return QSize(dpi(360), heightForWidth(dpi(360))); }

void AuthNotice::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An empty notice paints nothing, so its reserved space shows as a plain gap in the form.
    if (m_text.text().isEmpty())
        return;
    const bool d = dark();
    // The box is as tall as its text; the rest of a reserved line stays empty.
    const QRectF box(0, 0, width(), std::min(double(height()), boxHeight(width())));
    p.setPen(Qt::NoPen);
    p.setBrush(m_error ? Jb::alpha(Jb::danger(), d ? 0.16 : 0.08) : Jb::alpha(Jb::field(d), 0.65));
    p.drawRoundedRect(box, dp(14), dp(14));
    const QColor ink = m_error ? Jb::danger() : Jb::sub(d);
    const double inner = std::max(0.0, width() - dp(kNoticePadH) * 2 - dp(kNoticeIcon) - dp(kNoticeGap));
    const QSizeF ts = m_text.size(inner);
    // The icon sits on the first line of the text.
    const double lineTop = dp(kNoticePadV);
    // Centres the icon on one line, even when the text has several. With a 24-high line box and
    // two lines of text the offset is (24 - 18) / 2 = 3; a line lower than the icon gives 0, not a
    // negative offset.
    const double iconTop = lineTop + std::max(0.0, (std::min(ts.height(), m_text.lineBox()) - dp(kNoticeIcon)) / 2.0);
    const QRectF icon(dp(kNoticePadH), iconTop, dp(kNoticeIcon), dp(kNoticeIcon));
    if (m_error)
        paintErrorOutline(p, icon, ink);
    else
        paintMailRead(p, icon, ink);
    // Text lower than the icon is centred in the box instead. A 16-high text in a 40-high box
    // starts at 12, beside an icon that spans 11 to 29.
    const double textTop = ts.height() < dp(kNoticeIcon) ? (box.height() - ts.height()) / 2.0 : lineTop;
    m_text.paint(p, QPointF(icon.right() + dp(kNoticeGap), textTop), inner, ink);
}

// --- AuthButton ---

AuthButton::AuthButton(const QString &label, std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_ink(this)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    m_text.setText(label);
    m_text.setMaxLines(1);
    m_text.setAlignment(Qt::AlignHCenter);
    m_text.setLineHeight(1.2);
    m_text.setFont(uiFont(16, 600, 0.2));
    // The shadow asks this function for its shape, and an inactive or hidden button answers with
    // none. The colour and offset depend on theme and scale, which is why envChanged(),
    // resizeEvent() and setActive() call refresh().
    m_shadow = new CastShadow(this, [this]() -> std::vector<SoftShadow> {
        if (!isActive() || !isVisible())
            return {};
        return {{QRectF(rect()), dp(16), Jb::alpha(Jb::brand(), isDark(this) ? 0.40 : 0.28), dp(16),
                 QPointF(0, dp(6))}};
    });
}

void AuthButton::setLabel(const QString &label)
{
    m_text.setText(label);
    setAccessibleName(label);
    update();
}

void AuthButton::setActive(bool active)
{
    if (isActive() == active)
        return;
    // The base state is changed before the shadow is refreshed, because the shadow's function
    // reads isActive().
    MvPressable::setActive(active);
    m_ink.setEnabled(active);
    if (!active)
        m_ink.cancel();
    m_shadow->refresh();
}

void AuthButton::keyPressEvent(QKeyEvent *event)
{
    if (activatesPressable(event))
        tap();
    else
        MvPressable::keyPressEvent(event);
}

QSize AuthButton::sizeHint() const { return QSize(dpi(320), dpi(52)); }
QSize AuthButton::minimumSizeHint() const { return QSize(dpi(80), dpi(52)); }

void AuthButton::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(16, 600, 0.2));
    // Refreshed on every environment change, not only scale or language, since the shadow also
    // uses the dark-mode flag.
    m_shadow->refresh();
}

void AuthButton::resizeEvent(QResizeEvent *) { m_shadow->refresh(); }

void AuthButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF box = QRectF(rect());
    const double r = dp(16);
    QPainterPath shape;
    shape.addRoundedRect(box, r, r);
    if (isActive()) {
        p.fillPath(shape, Jb::brandGradient(box));
        // The ink goes between the fill and the label, so the label stays readable on top of it.
        m_ink.paint(p, shape, true);
    } else {
        p.fillPath(shape, Jb::alpha(Jb::accent(d), 0.45));
    }
    // 12 units of margin on each side; the label is measured and painted with the same width so
    // that its centring holds.
    const double w = std::max(0.0, box.width() - dp(24));
    const QSizeF ts = m_text.size(w);
    m_text.paint(p, QPointF(dp(12), (height() - ts.height()) / 2.0), w, QColor(Qt::white));
}

void AuthButton::enterEvent(QEnterEvent *event)
{
    MvPressable::enterEvent(event);
    if (isActive())
        m_ink.hoverEnter();
}

void AuthButton::leaveEvent(QEvent *event)
{
    MvPressable::leaveEvent(event);
    m_ink.hoverLeave();
    // Leaving ends the press effect as well as the hover, even while the mouse button is still
    // held.
    m_ink.cancel();
}

void AuthButton::mousePressEvent(QMouseEvent *event)
{
    // The base handles the press first, because isPressed() then tells whether it took it. A press
    // it did not take starts no ink.
    MvPressable::mousePressEvent(event);
    if (isPressed())
        m_ink.press(event->position());
}

void AuthButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_ink.pressed())
        m_ink.release();
    MvPressable::mouseReleaseEvent(event);
}

// --- AuthTextButton ---

AuthTextButton::AuthTextButton(const QString &label, std::function<void()> onTap, double size, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_size(size)
{
    // The font size is kept in m_size so that envChanged() can rebuild the font at the size the
    // caller chose.
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    m_text.setText(label);
    m_text.setMaxLines(1);
    m_text.setFont(uiFont(m_size, 500));
}

void AuthTextButton::setLabel(const QString &label)
{
    m_text.setText(label);
    setAccessibleName(label);
    // The width follows the label, so the layout must be asked again. AuthButton::setLabel() can
    // skip this because its size hint is constant.
    updateGeometry();
    update();
}

void AuthTextButton::keyPressEvent(QKeyEvent *event)
{
    if (activatesPressable(event))
        tap();
    else
        MvPressable::keyPressEvent(event);
}

void AuthTextButton::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(m_size, 500));
}

QSize AuthTextButton::sizeHint() const
{
    // Rounded up so that the label never gets less than its natural width: at a scale of 1 a
    // 51.3-wide label gives 75.3, so 76.
    return QSize(int(std::ceil(m_text.naturalWidth() + dp(24))), dpi(36));
}

void AuthTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    // The opacity applies to everything painted after it, so the inactive label fades without a
    // second colour.
    if (!isActive())
        p.setOpacity(0.45);
    // The tinted background also marks keyboard focus; an inactive button shows none.
    if (isActive() && (isHovered() || isPressed() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::alpha(Jb::accent(d), isPressed() ? 0.16 : 0.08));
        p.drawRoundedRect(QRectF(rect()), dp(10), dp(10));
    }
    const double w = std::max(0.0, width() - dp(24));
    const QSizeF ts = m_text.size(w);
    m_text.paint(p, QPointF((width() - ts.width()) / 2.0, (height() - ts.height()) / 2.0), w, Jb::accent(d));
}

// --- AgreeRow ---

namespace {
constexpr double kBox = 18;
constexpr double kBoxGap = 8;
constexpr double kAgreeLine = 22;
constexpr double kAgreeText = 13;
} // namespace

AgreeRow::AgreeRow(std::function<void(bool)> onChange, std::function<void(const QString &)> openPage, QWidget *parent)
    : MvPressable([this] { act(Zone::Box); }, parent), m_onChange(std::move(onChange)), m_openPage(std::move(openPage))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events come only while a button is held, and the hover effects on the
    // links and the box would not work.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // Sets the label and geometry for the current language; the change mask is ignored there, so 0
    // will do.
    envChanged(0);
}

void AgreeRow::setAgreed(bool agreed)
{
    // Does not call m_onChange, unlike a toggle through act(), so the owner can set the state
    // without being called back.
    m_agreed = agreed;
    update();
}

void AgreeRow::setActive(bool active)
{
    m_active = active;
    // Forgets a press in progress, so a release that comes after the row was switched off or on
    // does nothing.
    m_pressed = Zone::None;
    MvPressable::setActive(active);
    setCursor(Qt::ArrowCursor);
    update();
}

void AgreeRow::envChanged(int)
{
    // The same four pieces that layoutFor() places, joined in the same order, so the label reads
    // as the visible sentence. The geometry is updated because another language can wrap into a
    // different number of lines.
    setLabel(L(QStringLiteral("我已阅读并同意")) + L(QStringLiteral("用户协议")) + L(QStringLiteral("和")) +
             L(QStringLiteral("隐私政策")));
    updateGeometry();
}

namespace {

// The spans a line may break between: words with their trailing spaces, and single
// CJK characters (which may break anywhere).
QStringList breakable(const QString &text)
{
    QStringList out;
    QString word;
    const std::vector<int> bounds = graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const QString g = text.mid(bounds[i], bounds[i + 1] - bounds[i]);
        // Looks at the first UTF-16 unit alone. Surrogates start at 0xD800, so characters outside
        // the basic plane also become spans of their own.
        const bool cjk = g.at(0).unicode() >= 0x2E80;
        if (cjk) {
            // A word still being collected goes out before the single character, or the order of
            // the text would change.
            if (!word.isEmpty())
                out << std::exchange(word, QString());
            out << g;
            continue;
        }
        word += g;
        if (g.at(0).isSpace())
            out << std::exchange(word, QString());
    }
    // The last word has no trailing space to push it out.
    if (!word.isEmpty())
        out << word;
    return out;
}

} // namespace

AgreeRow::Layout AgreeRow::layoutFor(int width) const
{
    // Painting, hit testing and the height all take their rectangles from this one function, so a
    // click lands on what is drawn. It is computed anew from the width on each call and keeps no
    // state.
    Layout l;
    const QFont font = uiFont(kAgreeText);
    const QFont linkFont = uiFont(kAgreeText, 500);
    const QFontMetricsF fm(font), lm(linkFont);
    const double line = dp(kAgreeLine);
    // Centres the box on the first text line: (22 - 18) / 2 = 2 units from the top. The text
    // starts at 18 + 8 = 26, and wrapped lines return to that same indent.
    l.box = QRectF(0, (line - dp(kBox)) / 2.0, dp(kBox), dp(kBox));
    const double start = dp(kBox) + dp(kBoxGap);
    // The translations carry their own spaces between the spans.
    const std::vector<std::pair<QString, Zone>> zones{{L(QStringLiteral("我已阅读并同意")), Zone::Text},
                                                      {L(QStringLiteral("用户协议")), Zone::Terms},
                                                      {L(QStringLiteral("和")), Zone::None},
                                                      {L(QStringLiteral("隐私政策")), Zone::Privacy}};
    double x = start, y = 0;
    for (const auto &[text, zone] : zones) {
        const bool link = zone == Zone::Terms || zone == Zone::Privacy;
        for (const QString &token : breakable(text)) {
            const double w = (link ? lm : fm).horizontalAdvance(token);
            // The trailing space does not count towards the wrap. With a width of 300 and x at
            // 260, a token 42 wide with 38 of ink ends at 298 and stays; x becomes 302, so the
            // next token wraps.
            const double inked = (link ? lm : fm).horizontalAdvance(token.trimmed());
            // The test on x keeps a token wider than the row at the start of its line, rather than
            // leaving an empty line before it.
            if (x > start && x + inked > width) {
                x = start;
                y += line;
            }
            // Spans of one zone on one line are joined, so a link underlines as one.
            if (!l.spans.empty() && l.spans.back().zone == zone && l.spans.back().rect.top() == y) {
                // The full advance, trailing space included, is added, so the joined rectangle has
                // no gaps for the mouse to fall through.
                l.spans.back().text += token;
                l.spans.back().rect.setWidth(l.spans.back().rect.width() + w);
            } else {
                l.spans.push_back({token, zone, QRectF(x, y, w, line)});
            }
            x += w;
        }
    }
    // y is the top of the last line, so one line gives 22 units and two give 44.
    l.height = int(std::ceil(y + line));
    return l;
}

int AgreeRow::heightForWidth(int width) const { return layoutFor(width).height; }
QSize AgreeRow::sizeHint() const { return QSize(dpi(360), heightForWidth(dpi(360))); }

AgreeRow::Zone AgreeRow::zoneAt(const QPointF &at) const
{
    const Layout l = layoutFor(width());
    // The box reacts 6 units beyond its edges. It then reaches 24 to the right, still short of the
    // text at 26, so it takes no clicks from the spans.
    if (l.box.adjusted(-dp(6), -dp(6), dp(6), dp(6)).contains(at))
        return Zone::Box;
    for (const Span &span : l.spans) {
        if (span.rect.contains(at))
            return span.zone;
    }
    return Zone::None;
}

void AgreeRow::act(Zone zone)
{
    // Checked here as well as in the mouse handlers, because tapBox(), tapLink() and the base's
    // tap action come straight to this method.
    if (!m_active)
        return;
    switch (zone) {
    case Zone::Box:
    case Zone::Text:
        // The state changes before the callback runs, so a callback that reads the row sees the
        // new value.
        m_agreed = !m_agreed;
        update();
        if (m_onChange)
            m_onChange(m_agreed);
        break;
    case Zone::Terms:
        if (m_openPage)
            m_openPage(QStringLiteral("terms"));
        break;
    case Zone::Privacy:
        if (m_openPage)
            m_openPage(QStringLiteral("privacy"));
        break;
    case Zone::None:
        break;
    }
}

void AgreeRow::tapBox() { act(Zone::Box); }

// Every name other than "terms" opens the privacy page.
void AgreeRow::tapLink(const QString &page) { act(page == QLatin1String("terms") ? Zone::Terms : Zone::Privacy); }

void AgreeRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    if (!m_active)
        p.setOpacity(0.5);
    const Layout l = layoutFor(width());
    const double r = dp(5);
    if (m_agreed) {
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::brand());
        p.drawRoundedRect(l.box, r, r);
        const double c = dp(14);
        paintJbIcon(p, JbIcon::Check, QRectF(l.box.center().x() - c / 2, l.box.center().y() - c / 2, c, c),
                    QColor(Qt::white));
    } else {
        const double w = dp(1.6);
        // Hovering the sentence lights the box too, because a click on either one toggles it.
        const bool lit = m_hover == Zone::Box || m_hover == Zone::Text || hasKeyboardFocus();
        p.setPen(QPen(lit ? Jb::accent(d) : Jb::faint(d), w));
        p.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path moves in by half the pen width: 0.8 for a
        // 1.6 pen. This keeps the outline within the box that the ticked state fills.
        p.drawRoundedRect(l.box.adjusted(w / 2, w / 2, -w / 2, -w / 2), r, r);
    }
    const QFont font = uiFont(kAgreeText);
    const QFont linkFont = uiFont(kAgreeText, 500);
    for (const Span &span : l.spans) {
        const bool link = span.zone == Zone::Terms || span.zone == Zone::Privacy;
        QFont f = link ? linkFont : font;
        // Underlines just the hovered link, in every line it wraps over, since the test is by
        // zone.
        f.setUnderline(link && m_hover == span.zone && m_active);
        p.setFont(f);
        p.setPen(link ? Jb::accent(d) : Jb::sub(d));
        p.drawText(span.rect, Qt::AlignLeft | Qt::AlignVCenter, span.text);
    }
}

void AgreeRow::mousePressEvent(QMouseEvent *event)
{
    // Accepted whichever button it is, so the press does not travel on to the parent widget.
    event->accept();
    if (m_active && event->button() == Qt::LeftButton)
        m_pressed = zoneAt(event->position());
}

void AgreeRow::mouseMoveEvent(QMouseEvent *event)
{
    const Zone zone = zoneAt(event->position());
    // Cursor and repaint are touched only when the zone changes, not on every mouse move.
    if (zone != m_hover) {
        m_hover = zone;
        setCursor(zone != Zone::None && m_active ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void AgreeRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The press counts only if it ends in the zone where it began: pressing a link and releasing
    // over the box does nothing. The stored zone is cleared before act() runs a callback.
    const Zone pressed = std::exchange(m_pressed, Zone::None);
    if (pressed != Zone::None && zoneAt(event->position()) == pressed)
        act(pressed);
}

void AgreeRow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (m_onSubmit && m_active && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        // A repeated Enter is swallowed without submitting, so a held key submits once and does
        // not reach the base either.
        if (!event->isAutoRepeat()) {
            auto submit = m_onSubmit; // the form may go with the submit
            submit();
        }
        return;
    }
    MvPressable::keyPressEvent(event);
}

void AgreeRow::leaveEvent(QEvent *event)
{
    // Clears the hover, so a link does not stay underlined once the mouse has left the row.
    m_hover = Zone::None;
    MvPressable::leaveEvent(event);
    update();
}

// --- LoginSpinner ---

LoginSpinner::LoginSpinner(QWidget *parent) : MvView(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_text.setMaxLines(2);
    m_text.setAlignment(Qt::AlignHCenter);
    m_text.setFont(uiFont(15, 500));
}

LoginSpinner::~LoginSpinner()
{
    // Stops the animation before the members its callback writes to are gone.
    if (m_spin)
        m_spin->stop();
}

void LoginSpinner::setText(const QString &text)
{
    m_text.setText(text);
    update();
}

void LoginSpinner::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(15, 500));
}

void LoginSpinner::showEvent(QShowEvent *)
{
    // The spinner's turn is drawing only; it is not zone of any logic.
    if (!motionEnabled() || m_spin)
        return;
    auto *spin = new QVariantAnimation(this);
    spin->setStartValue(0.0);
    spin->setEndValue(1.0);
    spin->setDuration(900);
    // A loop count of -1 repeats until stopped; each round takes 900 ms and moves m_turn from 0 to
    // 1.
    spin->setLoopCount(-1);
    connect(spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_turn = v.toDouble();
        update();
    });
    m_spin = spin;
    // Stopping also gives the object up for deletion, so hideEvent() ends this animation for good
    // and it cannot be resumed.
    spin->start(QAbstractAnimation::DeleteWhenStopped);
}

void LoginSpinner::hideEvent(QHideEvent *)
{
    if (m_spin)
        m_spin->stop();
}

// Accepted so that a press on the overlay is not passed on to its parent widget.
void LoginSpinner::mousePressEvent(QMouseEvent *event) { event->accept(); }

void LoginSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    p.fillRect(rect(), d ? QColor(0, 0, 0, 0x73) : QColor(0x15, 0x20, 0x2D, 0x38));

    // The text width is held between 120 and 260 units, which with 48 units of padding gives a
    // card 168 to 308 wide. Longer text wraps, up to two lines.
    const double textW = std::min(dp(260), std::max(dp(120), m_text.naturalWidth()));
    const QSizeF ts = m_text.size(textW);
    const double cardW = std::max(dp(168), textW + dp(48));
    // From top to bottom: padding, ring, gap, text, padding. The ring and text positions below
    // repeat the 22 and 14, so these numbers have to change together.
    const double cardH = dp(22) + dp(34) + dp(14) + ts.height() + dp(20);
    const QRectF card((width() - cardW) / 2.0, (height() - cardH) / 2.0, cardW, cardH);
    paintSoftShadow(p, {card, dp(20), QColor(0, 0, 0, d ? 0x66 : 0x2E), dp(28), QPointF(0, dp(10))});
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::card(d));
    p.drawRoundedRect(card, dp(20), dp(20));

    const double s = dp(34);
    const QRectF ring(card.center().x() - s / 2, card.top() + dp(22), s, s);
    const double w = dp(3.2);
    p.setPen(QPen(Jb::alpha(Jb::accent(d), 0.16), w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    p.setPen(QPen(Jb::accent(d), w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Turn 0
    // starts at the top, turn 0.25 gives 1440 - 1440 = 0, three o'clock, so the ring runs
    // clockwise. Turn 1 is the top again, so the loop has no jump. The negative span draws 100
    // degrees clockwise.
    const int start = int(90 * 16 - m_turn * 360 * 16);
    p.drawArc(ring.adjusted(w / 2, w / 2, -w / 2, -w / 2), start, -100 * 16);
    m_text.paint(p, QPointF(card.center().x() - textW / 2, ring.bottom() + dp(14)), textW, Jb::ink(d));
}

} // namespace mv
