/*
 * Draws the page where a user accepts updated legal terms, and covers the application with it
 * while the gate asks for that. The gate's changed signal runs TermsLayer::sync, which creates or
 * removes the screen to match needed(). On the screen a tick goes from the agreement row through a
 * callback into m_ticked, and sync() pushes the state back to the row and the buttons. agree()
 * awaits the gate's accept(), whose signal leads back to the layer and takes the screen down,
 * while decline() quits the program. Both widgets hold the gate by reference, so it has to outlive
 * them.
 */
#include "update/terms_screen.h"

#include "bridge/bridge.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/form_column.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "update/forced_update_page.h"
#include "update/terms_gate.h"
#include "update/update_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace mv {

namespace {

// One of the shell's line icons at a fixed logical size.
class GlyphView : public MvView {
public:
    GlyphView(ShellGlyph glyph, double size, std::function<QColor(bool)> colour, QWidget *parent = nullptr)
        : MvView(parent), m_glyph(glyph), m_size(size), m_colour(std::move(colour))
    {
        setAttribute(Qt::WA_NoSystemBackground);
        // Mouse events pass through to whatever lies beneath, so the icon does not swallow taps.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(dpi(m_size), dpi(m_size)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The colour is asked for on each paint, so a switch between light and dark leaves no
        // stale colour behind.
        paintShellGlyph(p, m_glyph, QRectF(rect()), m_colour(dark()));
    }

private:
    ShellGlyph m_glyph;
    double m_size;
    std::function<QColor(bool)> m_colour;
};

JbTextStyle centred(double size, int weight, double lineHeight, std::function<QColor(bool)> colour)
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.lineHeight = lineHeight;
    s.colour = std::move(colour);
    s.alignment = Qt::AlignHCenter;
    return s;
}

QPainterPath roundedShape(const QRectF &r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A free coroutine that touches no widget, so it can run on detached even if the screen that
// started it is gone.
QCoro::Task<void> quitProgram()
{
    co_await bridgeQuitApp();
}

} // namespace

// --- LinkRow -------------------------------------------------------------------------------------

LinkRow::LinkRow(const QString &label, std::function<void()> onTap, QWidget *parent)
    : JbPressable(std::move(onTap), parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_label.setMaxLines(1);
    m_label.setFont(uiFont(16, 600));
    setLabel(label);
}

void LinkRow::setLabel(const QString &label)
{
    m_label.setText(label);
    // The base call is qualified because this method hides it; a bare setLabel here would call
    // itself without end.
    JbPressable::setLabel(label);
    update();
}

QSize LinkRow::sizeHint() const { return QSize(dpi(300), dpi(48)); }

// Renews just the font. The label is the owner's text, which TermsUpdateScreen::retranslate hands
// in again after a language change.
void LinkRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        m_label.setFont(uiFont(16, 600));
}

void LinkRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    ink().paint(p, roundedShape(QRectF(rect()), dp(10)), d);
    const double pad = dp(4) + dp(8), icon = dp(20);
    // What is left for the label after both pads, the icon and a 12 gap. At scale 1 and width 300
    // that is 300 - 24 - 20 - 12 = 244: the label spans 12 to 256 and the icon starts at 268. The
    // floor of 0 covers a row narrower than its fixed parts.
    const double textW = std::max(0.0, width() - 2 * pad - icon - dp(12));
    m_label.paint(p, QPointF(pad, (height() - m_label.lineBox()) / 2), textW, Jb::brand());
    paintShellGlyph(p, ShellGlyph::OpenInNew, QRectF(width() - pad - icon, (height() - icon) / 2, icon, icon),
                    Jb::sub(d));
}

// --- TermsAgreeRow ------------------------------------------------------------------------------------

namespace {
constexpr double kBoxArea = 40;  // the check box's tap area
constexpr double kRowPadV = 6;
constexpr double kRowPadR = 10;
} // namespace

// The tap action is bound to flip() before m_onChange is set, which works because it runs on a tap
// and not during construction.
TermsAgreeRow::TermsAgreeRow(std::function<void(bool)> onChange, QWidget *parent)
    : JbPressable([this] { flip(); }, parent), m_onChange(std::move(onChange))
{
    setAttribute(Qt::WA_NoSystemBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_text.setLineHeight(1.45);
    m_text.setFont(uiFont(15));
    // The row owns this sentence and translates it again in envChanged, unlike the link rows,
    // whose labels come from the screen.
    m_text.setText(L(QStringLiteral("我已阅读并同意更新后的用户协议和隐私政策")));
    setLabel(m_text.text());
}

void TermsAgreeRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_text.setFont(uiFont(15));
        m_text.setText(L(QStringLiteral("我已阅读并同意更新后的用户协议和隐私政策")));
        setLabel(m_text.text());
    }
}

// Sets the state from outside without calling m_onChange. The screen's callback ends in sync(),
// which calls this with the value flip() has just stored, so the early return ends the round trip.
void TermsAgreeRow::setTicked(bool ticked)
{
    if (ticked == m_ticked)
        return;
    m_ticked = ticked;
    update();
}

void TermsAgreeRow::setActive(bool active)
{
    ink().setEnabled(active);
    // Qualified because this method hides the base's setActive. The ink is switched along with it,
    // and the repaint that follows picks up the dimmed look.
    JbPressable::setActive(active);
    update();
}

void TermsAgreeRow::flip()
{
    // The new state is stored before the callback runs, so an owner that reads or sets the tick
    // from inside it sees the flipped value.
    m_ticked = !m_ticked;
    update();
    if (m_onChange)
        m_onChange(m_ticked);
}

// The text wraps in what the box area, the gap and the right pad leave over: at scale 1 and width
// 380 that is 380 - 40 - 4 - 10 = 326. The height is the text plus 12, but at least 40 + 12 - 8 =
// 44, so a text 30 high gives 44 and one 50 high gives 62.
int TermsAgreeRow::heightForWidth(int width) const
{
    const double textW = std::max(dp(40), width - dp(kBoxArea) - dp(4) - dp(kRowPadR));
    const double h = m_text.size(textW).height() + 2 * dp(kRowPadV);
    return int(std::ceil(std::max(dp(kBoxArea) + 2 * dp(kRowPadV) - dp(8), h)));
}

QSize TermsAgreeRow::sizeHint() const { return QSize(dpi(380), heightForWidth(dpi(380))); }

void TermsAgreeRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    if (!isActive())
        p.setOpacity(0.55);
    ink().paint(p, roundedShape(QRectF(rect()), dp(10)), d);

    // Has to be the same formula as in heightForWidth; with another width the text could wrap into
    // more lines than the row has height for.
    const double textW = std::max(dp(40), width() - dp(kBoxArea) - dp(4) - dp(kRowPadR));
    const double textH = m_text.size(textW).height();
    const double textTop = (height() - textH) / 2;
    // The box sits beside the first line of the text.
    const double firstLineCentre = textTop + m_text.lineBox() / 2;
    const double side = dp(18);
    // Centred across the 40 wide box area: at scale 1 the 18 wide box runs from 11 to 29, and the
    // text starts at 44.
    const QRectF box(dp(kBoxArea) / 2 - side / 2, firstLineCentre - side / 2, side, side);
    if (m_ticked) {
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::brand());
        p.drawRoundedRect(box, dp(4), dp(4));
        QPainterPath tick;
        // The three points are fractions of the box side, so the tick scales with it. For a side
        // of 18 they lie at about (4.3, 9.4), (7.7, 12.6) and (13.9, 5.8) from the box's corner.
        tick.moveTo(box.left() + side * 0.24, box.top() + side * 0.52);
        tick.lineTo(box.left() + side * 0.43, box.top() + side * 0.70);
        tick.lineTo(box.left() + side * 0.77, box.top() + side * 0.32);
        p.setPen(QPen(Qt::white, dp(2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(Jb::sub(d), dp(2)));
        p.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to either side of its path, so the path is drawn 1 further in to
        // keep the outline inside the same square as the filled box.
        p.drawRoundedRect(box.adjusted(dp(1), dp(1), -dp(1), -dp(1)), dp(3.5), dp(3.5));
    }
    m_text.paint(p, QPointF(dp(kBoxArea) + dp(4), textTop), textW, Jb::ink(d));
}

// --- ShellTextButton ------------------------------------------------------------------------------------

ShellTextButton::ShellTextButton(const QString &label, std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_label.setMaxLines(1);
    m_label.setFont(uiFont(15, 500));
    m_label.setText(label);
}

void ShellTextButton::setLabel(const QString &label)
{
    m_label.setText(label);
    // The button is as wide as its label, so the layout must ask for sizeHint() again.
    updateGeometry();
    update();
}

QSize ShellTextButton::sizeHint() const
{
    // 16 of padding on either side, rounded up so that a fraction of a pixel is not cut off the
    // label: 60.3 at scale 1 gives 93.
    return QSize(int(std::ceil(const_cast<TextBox &>(m_label).naturalWidth() + dp(32))), dpi(40));
}

void ShellTextButton::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang)) {
        m_label.setFont(uiFont(15, 500));
        updateGeometry();
    }
}

void ShellTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    // A press wins over hover, and an inactive button shows neither.
    if (isActive() && (isHovered() || isPressed()))
        p.fillPath(roundedShape(QRectF(rect()), dp(10)), isPressed() ? Jb::hover(d) : Jb::hoverWash(d));
    QColor c = Jb::sub(d);
    if (!isActive())
        c = Jb::alpha(c, 0.45);
    const double w = m_label.naturalWidth() + 1;
    m_label.paint(p, QPointF((width() - w) / 2, (height() - m_label.lineBox()) / 2), w, c);
}

// --- TermsUpdateScreen ----------------------------------------------------------------------------------

TermsUpdateScreen::TermsUpdateScreen(TermsGate &gate, QWidget *parent) : MvView(parent), m_gate(gate)
{
    // Promises Qt that each paint covers the whole widget, which paintEvent keeps by filling
    // rect(). Without that fill, old pixels would stay on the screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new FormColumn(440);
    column->setMargins(24, 32, 32);
    column->setCentredVertically(true);
    column->add(new GlyphView(ShellGlyph::Document, 56, [](bool) { return Jb::brand(); }), 0,
                FormColumn::Align::Centre);
    m_title = new JbText(QString(), centred(20, 700, 1.35, [](bool d) { return Jb::ink(d); }));
    column->add(m_title, 18);
    m_body = new JbText(QString(), centred(14, 400, 1.5, [](bool d) { return Jb::sub(d); }));
    column->add(m_body, 10);
    m_termsLink = new LinkRow(QString(), [] { openLegalPage(QStringLiteral("terms")); });
    column->add(m_termsLink, 18);
    m_privacyLink = new LinkRow(QString(), [] { openLegalPage(QStringLiteral("privacy")); });
    column->add(m_privacyLink, 0);
    m_agree = new TermsAgreeRow([this](bool ticked) {
        m_ticked = ticked;
        sync();
    });
    column->add(m_agree, 10);
    MvFilledButton::Look look;
    look.height = 50;
    look.radius = 14;
    look.textSize = 16;
    look.weight = 600;
    m_agreeButton = new MvFilledButton(QString(), look, [this] { startDetached(agree()); });
    column->add(m_agreeButton, 16);
    m_decline = new ShellTextButton(QString(), [this] { decline(); });
    column->add(m_decline, 8, FormColumn::Align::Centre);
    m_scroll = new FormScroll(column, this);

    // The texts above were created empty and are filled here, so this call must come after the
    // last of those widgets is made.
    retranslate();
    connect(&m_gate, &TermsGate::changed, this, [this] { retranslate(); });
    sync();
}

QString TermsUpdateScreen::bodyText() const
{
    // The version replaces %s, so a latest() of 2.1 reads as 2.1 版.
    return L(QStringLiteral("用户协议和隐私政策已更新为 %s 版。勾选同意后才能继续使用 Zindle。"),
             m_gate.latest());
}

// Also runs on the gate's changed signal, because the body names the latest version and that can
// change while the screen is up. The agreement row is left out, as it translates itself.
void TermsUpdateScreen::retranslate()
{
    m_title->setText(L(QStringLiteral("协议条款有更新，请点击查看")));
    m_body->setText(bodyText());
    m_termsLink->setLabel(L(QStringLiteral("用户协议")));
    m_privacyLink->setLabel(L(QStringLiteral("隐私政策")));
    m_agreeButton->setLabel(L(QStringLiteral("同意并继续")));
    m_decline->setLabel(L(QStringLiteral("不同意并退出")));
}

void TermsUpdateScreen::envChanged(int changes)
{
    if (changes & UiChangeLang)
        retranslate();
}

// Derives the controls from m_ticked and m_busy, so it must follow each change to either. Agreeing
// needs a tick and no acceptance under way; the row and the decline button need just the latter.
void TermsUpdateScreen::sync()
{
    m_agree->setTicked(m_ticked);
    m_agree->setActive(!m_busy);
    m_agreeButton->setActive(m_ticked && !m_busy);
    m_decline->setActive(!m_busy);
}

QCoro::Task<void> TermsUpdateScreen::agree()
{
    // The tap starts this detached, so the state is checked again here and a second run cannot
    // overlap the first.
    if (!m_ticked || m_busy)
        co_return;
    // Made before the wait, because the layer may delete this screen while accept() runs.
    CoGuard alive(this);
    m_busy = true;
    sync();
    co_await m_gate.accept();
    // With the screen gone, its members must not be touched again, not even to clear m_busy.
    if (!alive)
        co_return;
    m_busy = false;
    sync();
}

void TermsUpdateScreen::decline()
{
    if (m_busy)
        return;
    startDetached(quitProgram());
}

void TermsUpdateScreen::resizeEvent(QResizeEvent *) { m_scroll->setGeometry(rect()); }

void TermsUpdateScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::surface(this));
}

// --- TermsLayer --------------------------------------------------------------------------------------------

TermsLayer::TermsLayer(TermsGate &gate, QWidget *child, QWidget *parent) : MvView(parent), m_gate(gate), m_child(child)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The child may be null. Qt hides a widget when its parent changes, so it has to be shown
    // again explicitly.
    if (child) {
        child->setParent(this);
        child->show();
    }
    connect(&m_gate, &TermsGate::changed, this, [this] { sync(); });
    // The gate may already need an acceptance before its next signal, so the first state is taken
    // directly.
    sync();
}

// Acts just when needed() and the presence of a screen disagree, so repeated signals neither stack
// a second screen nor rebuild the present one, and the user's tick survives them.
void TermsLayer::sync()
{
    const bool needed = m_gate.needed();
    if (needed && !m_screen) {
        m_screen = new TermsUpdateScreen(m_gate, this);
        // There is no layout here and the layer may not be resized again soon, so the new screen
        // gets its size by hand.
        m_screen->setGeometry(rect());
        m_screen->show();
        m_screen->raise();
        if (m_child)
            m_child->setEnabled(false); // no focus, no input underneath
        // Taken last, once the child is disabled, so that the keyboard focus ends up on the
        // screen.
        m_screen->setFocus();
    } else if (!needed && m_screen) {
        // The screen may be the one whose tap led here: it goes once the event is done.
        TermsUpdateScreen *screen = m_screen;
        // Cleared before the deferred deletion, so a new acceptance demanded in between creates a
        // fresh screen instead of finding the dying one.
        m_screen = nullptr;
        screen->hide();
        screen->deleteLater();
        if (m_child)
            m_child->setEnabled(true);
    }
}

void TermsLayer::resizeEvent(QResizeEvent *)
{
    if (m_child)
        m_child->setGeometry(rect());
    if (m_screen)
        m_screen->setGeometry(rect());
}

} // namespace mv
