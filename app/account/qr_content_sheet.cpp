/*
 * Presents a scanned text that is not one of the application's own codes. showQrContent parses the
 * text, pushes a QrContentSheet and stays suspended until that sheet closes. The sheet keeps the
 * parsed content, hands a copy to a ContentBody inside a scroll area, and places two buttons below
 * it. Whether the content has a link decides the warning, the button texts, the first focus and
 * what the main button does. heightForWidth asks for the height that resizeEvent later divides up,
 * so the two must change together.
 */
#include "account/qr_content_sheet.h"

#include "account/qr_button.h"
#include "bridge/file_exchange.h"
#include "core/lang.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_surface.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScreen>
#include <QVBoxLayout>

namespace mv {
namespace {

// Sizes before scaling: they go through dp() or dpi() at each use. kPad, kButtons and
// kAboveButtons enter both the height sum and the placement, so a new gap has to be added in both
// places.
constexpr double kWidth = 440;
constexpr double kPad = 22;
constexpr double kButtons = 48;
constexpr double kIcon = 26;
constexpr double kAboveButtons = 18;

// The kind's symbol: the kit's icons where one fits, a drawn one otherwise.
void paintKindIcon(QPainter &p, QrContent::Kind kind, const QRectF &box, const QColor &colour)
{
    // There is no default case, so a compiler that checks enum switches can point out a Kind added
    // without a symbol.
    switch (kind) {
    case QrContent::Kind::web:
        paintJbIcon(p, JbIcon::Globe, box, colour);
        return;
    case QrContent::Kind::phone:
        paintJbIcon(p, JbIcon::Phone, box, colour);
        return;
    case QrContent::Kind::mail:
        paintJbIcon(p, JbIcon::Mail, box, colour);
        return;
    case QrContent::Kind::sms:
        paintJbIcon(p, JbIcon::Chat, box, colour);
        return;
    case QrContent::Kind::place:
        paintJbIcon(p, JbIcon::Pin, box, colour);
        return;
    case QrContent::Kind::contact:
        paintJbIcon(p, JbIcon::Person, box, colour);
        return;
    case QrContent::Kind::text:
        paintJbIcon(p, JbIcon::Edit, box, colour);
        return;
    case QrContent::Kind::wifi: {
        // Three arcs over a dot.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // The dot and the arcs share this centre, raised 18 % from the bottom edge so that the dot
        // stays inside the box.
        const QPointF base(box.center().x(), box.bottom() - box.height() * 0.18);
        p.setPen(QPen(colour, box.width() * 0.09, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 3; ++i) {
            // The radii grow in equal steps: in a 26 px box they are 4.16, 8.32 and 12.48.
            const double r = box.width() * 0.16 * i;
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock:
            // starting at 45° and spanning 90° gives a fan centred straight up.
            p.drawArc(QRectF(base.x() - r, base.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(base, box.width() * 0.07, box.width() * 0.07);
        p.restore();
        return;
    }
    }
}

// The sheet's text: heading, note, rows and the warning, laid out by Qt's labels so the
// values can be selected.
class ContentBody : public MvView {
public:
    // Builds the labels once from the content; later changes of theme or scale only restyle them.
    // The labels are children of this widget, so the lists hold plain pointers that need no
    // deleting.
    ContentBody(const QrContent &content, QWidget *parent) : MvView(parent), m_content(content)
    {
        // Paints nothing behind its labels: the sheet's own surface shows through.
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        // The heading is a label of its own (screen readers read it); the kind's icon is
        // painted in the room its left margin leaves.
        m_title = label(content.title);
        // Icon width plus a gap of 10. paintEvent draws the icon at the label's left edge, so text
        // would run over it without this margin; the minimum height of 30 leaves room for the 26
        // px icon.
        m_title->setContentsMargins(dpi(kIcon + 10), 0, 0, 0);
        m_title->setMinimumHeight(dpi(30));
        l->addWidget(m_title);
        l->addSpacing(dpi(6));
        m_note = label(L(QStringLiteral("这不是 Zindle 的二维码，下面是它的内容。")));
        l->addWidget(m_note);
        l->addSpacing(dpi(18));
        for (const auto &[name, value] : content.rows) {
            // A row without a name gets no caption and no gap for one, so plain text stands alone.
            if (!name.isEmpty()) {
                QLabel *caption = label(name);
                m_captions << caption;
                l->addWidget(caption);
                l->addSpacing(dpi(4));
            }
            QLabel *v = label(value);
            v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            v->setCursor(Qt::IBeamCursor);
            // Ties the value to its caption for screen readers, since the two are separate labels.
            v->setAccessibleDescription(name);
            m_values << v;
            l->addWidget(v);
            l->addSpacing(dpi(14));
        }
        if (content.link) {
            m_warning = label(L(QStringLiteral("这是外部网站，要用浏览器打开。请确认来源可靠，不要在陌生网页输入账号、密码、验证码或付款信息。")));
            // The left margin of 40 is the icon's inset of 12, its width of 18 and a gap of 10,
            // matching what paintEvent draws in it.
            m_warning->setContentsMargins(dpi(40), dpi(10), dpi(12), dpi(10));
            l->addSpacing(dpi(4));
            l->addWidget(m_warning);
        }
        l->addStretch(1);
        // Has to come after the labels exist, because it styles them through the members filled
        // above.
        restyle();
    }

    void restyle()
    {
        const bool dark = Jb::darkOf(this);
        style(m_title, uiFont(18, 700), Jb::ink(dark));
        style(m_note, uiFont(13), Jb::sub(dark));
        for (QLabel *c : m_captions)
            style(c, uiFont(12, 600), Jb::sub(dark));
        for (QLabel *v : m_values)
            style(v, uiFont(15), Jb::ink(dark));
        if (m_warning)
            style(m_warning, uiFont(13), Jb::ink(dark));
    }

    QRectF warningRect() const { return m_warning ? QRectF(m_warning->geometry()) : QRectF(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double icon = dp(kIcon);
        const QRect title = m_title->geometry();
        // Drawn by the parent under the label, which shows it because the label fills no
        // background. The icon is centred on the label's height, so it follows a heading that
        // wraps.
        paintKindIcon(p, m_content.kind, QRectF(title.left(), title.center().y() - icon / 2, icon, icon), Jb::brand());
        if (m_warning) {
            // The label's geometry includes its contents margins, so the tinted box surrounds the
            // text with the padding set in the constructor.
            const QRectF r = warningRect();
            QPainterPath box;
            box.addRoundedRect(r, dp(12), dp(12));
            p.fillPath(box, Jb::alpha(Jb::danger(), 0.10));
            const double s = dp(18);
            paintJbIcon(p, JbIcon::Info, QRectF(r.left() + dp(12), r.top() + dp(11), s, s), Jb::danger());
        }
    }
    void envChanged(int changes) override
    {
        Q_UNUSED(changes);
        restyle();
    }

private:
    QLabel *label(const QString &text)
    {
        auto *l = new QLabel(text, this);
        l->setWordWrap(true);
        // The text comes from a scanned code. Qt's automatic format detection could render markup
        // in it, so plain text is forced and the characters appear as they are.
        l->setTextFormat(Qt::PlainText);
        return l;
    }
    static void style(QLabel *l, const QFont &font, const QColor &colour)
    {
        l->setFont(font);
        QPalette pal = l->palette();
        // Both text roles get the colour, so fixed and selectable labels look alike.
        pal.setColor(QPalette::WindowText, colour);
        pal.setColor(QPalette::Text, colour);
        l->setPalette(pal);
    }

    QrContent m_content;
    QLabel *m_title = nullptr;
    QLabel *m_note = nullptr;
    QList<QLabel *> m_captions;
    QList<QLabel *> m_values;
    QLabel *m_warning = nullptr;
};

} // namespace

// The parameter has been moved into m_content by the time the body runs, so everything below reads
// the member.
QrContentSheet::QrContentSheet(QrContent content, QWidget *parent) : MvPage(parent), m_content(std::move(content))
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_body = new ContentBody(m_content, nullptr);
    m_scroll = jbScrollArea();
    m_scroll->setParent(this);
    m_scroll->setWidget(m_body);
    // Has to follow setWidget, which turns on background filling for the widget it is given.
    showSurfaceThrough();
    const bool web = m_content.link.has_value();
    m_copy = new QrButton(QrButton::Look::outlined, web ? L(QStringLiteral("复制链接")) : L(QStringLiteral("复制")),
                          [this] { copy(); }, this);
    m_main = new QrButton(QrButton::Look::filled, web ? L(QStringLiteral("用浏览器打开")) : closeL(),
                          [this] { openOrClose(); }, this);
    setAccessibleName(m_content.title);
    // Tab goes from the rows to the two buttons, in reading order.
    setTabOrder(m_copy, m_main);
}

// The keyboard starts on the button that only closes; for a web link, on copying, so
// that a stray Enter never opens an outside site.
QWidget *QrContentSheet::initialFocus() { return m_content.link ? m_copy : m_main; }

// Tab and Shift+Tab stay inside the sheet (the page below is behind the barrier).
bool QrContentSheet::focusNextPrevChild(bool next)
{
    QList<QWidget *> reachable;
    // Walks the window's circular focus chain once, starting after the sheet, and keeps the
    // descendants that are visible, enabled and reachable by Tab.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            reachable << w;
    }
    if (reachable.isEmpty())
        return false;
    const qsizetype at = reachable.indexOf(QApplication::focusWidget());
    // Going back adds size - 1 instead of subtracting 1, so the index never turns negative: with 3
    // widgets, back from 0 gives (0 + 2) % 3 = 2. When the focus is on none of them, Tab enters at
    // the first and Shift+Tab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : reachable.size() - 1)
                                : (at + (next ? 1 : reachable.size() - 1)) % reachable.size();
    reachable[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Wrapped labels make the height depend on the width. Without a positive answer for that width,
// the size hint's height stands in.
int QrContentSheet::bodyHeight(int width) const { return m_body->heightForWidth(width) > 0 ? m_body->heightForWidth(width) : m_body->sizeHint().height(); }

int QrContentSheet::heightForWidth(int width) const
{
    const int inner = width - 2 * dpi(kPad);
    // Top padding, rows, gap, buttons, bottom padding. At scale 1 and width 440 the rows get 396
    // px; if they need 300, the sum is 22 + 300 + 18 + 48 + 22 = 410.
    int h = dpi(kPad) + bodyHeight(inner) + dpi(kAboveButtons) + dpi(kButtons) + dpi(kPad);
    // At most 80 % of the screen; the rows scroll beyond that.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen)
        h = std::min(h, int(screen->availableGeometry().height() * 0.8));
    return h;
}

QSize QrContentSheet::sizeHint() const { return QSize(dpi(kWidth), heightForWidth(dpi(kWidth))); }

void QrContentSheet::resizeEvent(QResizeEvent *)
{
    const int pad = dpi(kPad);
    const int inner = width() - 2 * pad;
    // Buttons are placed from the bottom and the rows take what is left. At a height of 410 the
    // buttons start at 340 and the rows get 340 - 18 - 22 = 300, just what heightForWidth counted;
    // on a capped sheet they get less and scroll.
    const int buttonsY = height() - pad - dpi(kButtons);
    m_scroll->setGeometry(pad, pad, inner, std::max(0, buttonsY - dpi(kAboveButtons) - pad));
    const int gap = dpi(12);
    const int w = (inner - gap) / 2;
    m_copy->setGeometry(pad, buttonsY, w, dpi(kButtons));
    // The second button takes the remainder, so an odd width loses no pixel: an inner width of 397
    // gives 192 and 193.
    m_main->setGeometry(pad + w + gap, buttonsY, inner - w - gap, dpi(kButtons));
}

// The rows scroll over the surface the sheet paints: the scroll area, its viewport and
// the rows fill nothing of their own (a child that claims to fill but then does not
// would leave a hole through which the page below shows).
void QrContentSheet::showSurfaceThrough()
{
    for (QWidget *w : {static_cast<QWidget *>(m_scroll), m_scroll->viewport(), m_body})
        w->setAutoFillBackground(false);
}

void QrContentSheet::envChanged(int changes)
{
    Q_UNUSED(changes);
    showSurfaceThrough();
    // Fonts and scaled sizes may have changed, so the parent must ask for the height again. The
    // children are placed directly as well, since no resize event comes if the size stays the
    // same; resizeEvent never reads its argument, which makes null fine here.
    updateGeometry();
    resizeEvent(nullptr);
}

void QrContentSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = dp(18);
    QPainterPath shape;
    // The shape reaches one radius below the widget, where its bottom corners are clipped away.
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r); // rounded top corners only
    p.fillPath(shape, Jb::surface(this));
}

void QrContentSheet::copy()
{
    QGuiApplication::clipboard()->setText(m_content.copyText);
    showCenterToast(this, L(QStringLiteral("已复制")));
}

void QrContentSheet::openOrClose()
{
    // Copied before close(), so that opening the address does not depend on the sheet still
    // existing.
    const std::optional<QUrl> link = m_content.link;
    close();
    if (link)
        bridgeOpenUrl(*link);
}

QCoro::Task<void> showQrContent(QWidget *context, QString text)
{
    // The context is used only before the first suspension; without a navigator nothing is shown
    // and the task completes at once.
    Navigator *nav = Navigator::rootOf(context);
    if (!nav)
        co_return;
    co_await nav->push<bool>(new QrContentSheet(readQrContent(text)), RouteOptions::sheet());
}

} // namespace mv
