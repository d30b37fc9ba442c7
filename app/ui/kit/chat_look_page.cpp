/*
 * Draws the chat look's settings and turns taps into saved looks: one section previews the look
 * and changes bubble tone and corners, and the page it opens chooses the background. A control
 * saves a changed copy of zindleStyle() rather than marking itself as chosen. The section and the
 * page both observe that value and remake their content from it on the next turn of the event
 * loop. A slider drag is the exception: it lives in the section's m_live and in the preview until
 * the release saves it. Picking a picture goes through the callbacks given to setWallpaperSeams,
 * so those have to be set first.
 */
#include "ui/kit/chat_look_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/bubble_box.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_surface.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace mv {

// The width is in unscaled pixels: one column per full 130, held between 3 and 6. 700 gives 5; 300
// would give 2 and is raised to 3.
int wallGridColumns(double width) { return std::clamp(int(std::floor(width / 130)), 3, 6); }

// Judges by the name's ending alone, in either case, and never looks at the content: "A.PNG" gives
// png, while ".jpeg", ".gif" or no ending at all give jpg.
QString wallpaperExtension(const QString &name)
{
    const QString n = name.toLower();
    if (n.endsWith(QLatin1String(".png")))
        return QStringLiteral("png");
    if (n.endsWith(QLatin1String(".webp")))
        return QStringLiteral("webp");
    return QStringLiteral("jpg");
}

namespace {

// Created on first use and shared by the whole process. The callbacks may be empty, so pickPicture
// tests each one before calling it.
WallpaperSeams &seams()
{
    static WallpaperSeams s;
    return s;
}

// Draws a bubble with a text and its stamp (time, and for own bubbles a double check).
void paintSampleBubble(QPainter &p, const QRectF &r, bool mine, double radius, double tail, const QColor &fill,
                       const QString &text, const QString &time, bool lightText)
{
    // Filled before the test for text, so an empty text still leaves a plain bubble.
    p.fillPath(messageBubblePath(r, mine, radius, tail), fill);
    if (text.isEmpty())
        return;
    const QColor ink = lightText ? QColor(Qt::white) : QColor(0x15202D);
    // The translucent white is for own bubbles with light text only; the other side's stamp stays
    // grey in both themes.
    const QColor stamp = mine && lightText ? QColor(255, 255, 255, 178) : QColor(0x8893A3);
    p.setPen(ink);
    p.setFont(uiFont(15.5));
    const QRectF body = r.adjusted(dp(12), dp(7), -dp(10), -dp(7));
    // The other side's bubble has no check, so its time moves right into those 18 px.
    const double checkW = mine ? dp(18) : 0;
    // A narrow preview shortens the text before the time, never under it.
    const QRectF words = body.adjusted(0, 0, -(checkW + dp(44)), 0);
    // The half pixel is slack: the preview sizes a bubble to exactly its text plus padding and
    // stamp, and without it a rounding difference could shorten a text that fits.
    p.drawText(words, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, words.width() + 0.5));
    p.setPen(stamp);
    p.setFont(uiFont(11));
    // Ends where the check begins. It is 40 wide inside the 44 kept free above, which leaves 4 px
    // between words and time.
    const QRectF tr(body.right() - checkW - dp(40), body.bottom() - dp(14), dp(40), dp(14));
    p.drawText(tr, Qt::AlignRight | Qt::AlignVCenter, time);
    if (mine)
        paintJbIcon(p, JbIcon::DoubleCheck, QRectF(body.right() - dp(16), body.bottom() - dp(15), dp(16), dp(16)),
                    lightText ? QColor(0xD3E8FF) : QColor(0x1A7FFB));
}

} // namespace

// Replaces both callbacks together; a callback left empty in the new value is gone, not kept from
// the old one.
void setWallpaperSeams(WallpaperSeams s) { seams() = std::move(s); }

// --- ChatSkinPreview ---

ChatSkinPreview::ChatSkinPreview(ZindleStyle style, bool compact, QWidget *parent)
    : MvView(parent), m_style(std::move(style)), m_compact(compact)
{
    // The area outside the rounded clip is never painted here, so whatever lies behind the preview
    // has to show through at the corners.
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, compact ? QSizePolicy::Expanding : QSizePolicy::Fixed);
}

// Changes only what this widget draws. Nothing is saved and no observer runs, which is what lets a
// slider drag use it for each step.
void ChatSkinPreview::setStyle(const ZindleStyle &style)
{
    m_style = style;
    update();
}

QSize ChatSkinPreview::sizeHint() const { return m_compact ? QSize(dpi(124), dpi(200)) : QSize(dpi(360), dpi(168)); }

// Places the bubbles from the bottom up: the own bubble is set against the lower right, and the
// other one is measured from its top. At the full height of 168 the own bubble starts at 114 and
// the other at 68.
void ChatSkinPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF r = rect();
    QPainterPath clip;
    clip.addRoundedRect(r, dp(m_compact ? 12 : 16), dp(m_compact ? 12 : 16));
    // Has to come before the backdrop, which is handed the plain rectangle and would otherwise
    // fill the corners.
    p.setClipPath(clip);
    paintChatBackdrop(p, r, m_style, d);
    const MvBubbleTone &tone = m_style.bubbleTone();
    const QColor own = d ? tone.dark : tone.light;
    // In the dark theme own text is light for any tone; in the light theme only for solid ones.
    const bool ownLight = d || tone.solid;
    // The small preview shrinks the radius along with its 16 px bubbles: 18 becomes 9.9.
    const double radius = m_compact ? m_style.corners * 0.55 : m_style.corners;
    const double tail = m_compact ? 3 : 6;
    if (m_compact) {
        const double pad = dp(10);
        const QRectF mine(r.right() - pad - dp(48), r.bottom() - pad - dp(16), dp(48), dp(16));
        const QRectF theirs(r.left() + pad, mine.top() - dp(6) - dp(16), dp(58), dp(16));
        p.fillPath(messageBubblePath(theirs, false, radius, tail), Jb::theirs(d));
        p.fillPath(messageBubblePath(mine, true, radius, tail), own);
        return;
    }
    const QString a = L("早上好！今天中午一起吃饭吗？"), b = L("好啊，12 点楼下见 👍");
    const QFontMetricsF fm(uiFont(15.5));
    // 16 px is the margin on the bubble's own side and 48 the least space left on the other: a 360
    // px preview allows 296.
    const double maxW = r.width() - dp(16) - dp(48);
    // 22 is the left and right padding (12 + 10) and 44 the room for the time. These must match
    // the insets in paintSampleBubble, or the text is cut short too early.
    const double wa = std::min(maxW, fm.horizontalAdvance(a) + dp(22) + dp(44));
    // 62 is the same 44 plus 18 for the double check.
    const double wb = std::min(maxW, fm.horizontalAdvance(b) + dp(22) + dp(62));
    const double h = dp(38);
    const QRectF mine(r.right() - dp(16) - wb, r.bottom() - dp(16) - h, wb, h);
    const QRectF theirs(r.left() + dp(16), mine.top() - dp(8) - h, wa, h);
    paintSampleBubble(p, theirs, false, radius, tail, Jb::theirs(d), a, QStringLiteral("12:01"), d);
    paintSampleBubble(p, mine, true, radius, tail, own, b, QStringLiteral("12:02"), ownLight);
}

// --- ToneDot ---

ToneDot::ToneDot(const MvBubbleTone &tone, bool selected, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(L(tone.label), std::move(onTap), parent), m_tone(tone), m_selected(selected)
{
    setToolTip(L(tone.label));
    // The choice is otherwise only painted, so this is how assistive tools learn of it. It is
    // fixed for the dot's life; a new choice comes with new dots.
    setAccessibleDescription(selected ? L("已选择") : QString());
}

QSize ToneDot::sizeHint() const { return QSize(dpi(40), dpi(40)); }

void ToneDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF outer((width() - dp(36)) / 2, (height() - dp(36)) / 2, dp(36), dp(36));
    if (m_selected) {
        p.setPen(QPen(Jb::accent(d), dp(2)));
        p.setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the 2 px stroke stays inside the 36 px circle.
        p.drawEllipse(outer.adjusted(dp(1), dp(1), -dp(1), -dp(1)));
    }
    // 28 px across, which leaves a 2 px gap between the disc and the selection ring.
    const QRectF disc = outer.adjusted(dp(4), dp(4), -dp(4), -dp(4));
    // Light tones in the light theme get a faint edge to set them off from the surface, and for
    // the same reason a dark tick instead of a white one.
    const bool outlined = !d && !m_tone.solid;
    p.setBrush(d ? m_tone.dark : m_tone.light);
    p.setPen(outlined ? QPen(QColor(0, 0, 0, 34), 1) : Qt::NoPen);
    p.drawEllipse(disc);
    // Uses the place of the selection ring at 35% strength, so it is left out when that ring is
    // already there.
    if (isHovered() && !m_selected) {
        p.setPen(QPen(Jb::alpha(Jb::accent(d), 0.35), dp(2)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(outer.adjusted(dp(1), dp(1), -dp(1), -dp(1)));
    }
    if (m_selected)
        paintJbIcon(p, JbIcon::Check, QRectF(disc.center().x() - dp(9), disc.center().y() - dp(9), dp(18), dp(18)),
                    outlined ? QColor(0x15202D) : QColor(Qt::white));
    QPainterPath ring;
    ring.addEllipse(outer);
    paintFocusRing(p, ring);
}

// --- CornerSlider ---

CornerSlider::CornerSlider(double value, QWidget *parent) : MvView(parent), m_value(value)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(L("气泡圆角"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Keeps the value a whole number from 4 to 22. It emits nothing; the mouse and key handlers emit
// the signals themselves, so setting a value from code does not trigger a save.
void CornerSlider::setValue(double v)
{
    m_value = std::clamp(std::round(v), 4.0, 22.0);
    update();
}

QSize CornerSlider::sizeHint() const { return QSize(dpi(240), dpi(36)); }

// The 32 px at each end hold the square and the circle. valueAt and paintEvent both measure from
// this rectangle, which keeps the knob under the pointer.
QRectF CornerSlider::track() const { return QRectF(dp(32), height() / 2.0 - dp(2), width() - dp(64), dp(4)); }

// Maps a position to a whole radius: the middle of the track gives 4 + 0.5 * 18 = 13. Positions
// beyond the ends give 4 or 22, and the lower bound of 1 on the width avoids dividing by zero in a
// very narrow widget.
double CornerSlider::valueAt(double x) const
{
    const QRectF t = track();
    const double f = std::clamp((x - t.left()) / std::max(1.0, t.width()), 0.0, 1.0);
    return std::round(4 + f * 18);
}

void CornerSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF t = track();
    // A square at the small end, a circle at the large end.
    p.setPen(QPen(Jb::sub(d), dp(1.6)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(dp(6), height() / 2.0 - dp(8), dp(16), dp(16)), dp(2), dp(2));
    p.drawEllipse(QRectF(width() - dp(22), height() / 2.0 - dp(8), dp(16), dp(16)));
    p.setPen(Qt::NoPen);
    // A factor under 100 makes QColor::darker lighten, so the groove is lighter than the field
    // colour in the dark theme and slightly darker in the light one.
    p.setBrush(Jb::field(d).darker(d ? 70 : 106));
    p.drawRoundedRect(t, dp(2), dp(2));
    // The reverse of valueAt: a value of 13 puts the knob at 0.5 of the track.
    const double f = (m_value - 4) / 18;
    p.setBrush(Jb::accent(d));
    p.drawRoundedRect(QRectF(t.left(), t.top(), t.width() * f, t.height()), dp(2), dp(2));
    const QPointF knob(t.left() + t.width() * f, t.center().y());
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(knob + QPointF(0, dp(1)), dp(10), dp(10));
    p.setBrush(Qt::white);
    p.drawEllipse(knob, dp(9.5), dp(9.5));
    p.setBrush(Jb::accent(d));
    p.drawEllipse(knob, dp(4), dp(4));
    if (hasFocus()) {
        p.setPen(QPen(Jb::alpha(Jb::accent(d), 0.5), dp(2)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(knob, dp(13), dp(13));
    }
}

// A press anywhere moves the knob there at once and starts a drag; without m_dragging the move and
// release handlers do nothing.
void CornerSlider::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    setValue(valueAt(e->position().x()));
    emit moved(m_value);
}

void CornerSlider::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    const double v = valueAt(e->position().x());
    // Positions are rounded to whole steps, so most pixel moves change nothing and send no signal.
    if (v != m_value) {
        setValue(v);
        emit moved(m_value);
    }
}

void CornerSlider::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // Sent even when the drag ended where it began; the section compares the looks and skips the
    // save in that case.
    emit released(m_value);
}

void CornerSlider::keyPressEvent(QKeyEvent *e)
{
    const int step = e->key() == Qt::Key_Left || e->key() == Qt::Key_Down   ? -1
                     : e->key() == Qt::Key_Right || e->key() == Qt::Key_Up ? 1
                                                                           : 0;
    // Other keys go on to the base class, so this control does not swallow them.
    if (!step) {
        MvView::keyPressEvent(e);
        return;
    }
    const double before = m_value;
    setValue(m_value + step);
    // At 4 or 22 the clamp leaves the value as it was and nothing is sent. Otherwise one key press
    // is a whole drag: moved updates the preview and released saves.
    if (m_value != before) {
        emit moved(m_value);
        emit released(m_value);
    }
}

// --- The section's rows ---

namespace {

// A titled row with a value on the right and a control under it.
class ControlRow : public MvView {
public:
    // The row takes the control over as its child. With wrapDots the row also places the control's
    // own child widgets, so that control needs no layout.
    ControlRow(const QString &title, const QString &value, QWidget *control, bool wrapDots = false)
        : m_control(control), m_dots(wrapDots)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_title.setMaxLines(1);
        m_title.setText(title);
        m_value.setMaxLines(1);
        m_value.setAlignment(Qt::AlignRight);
        m_value.setText(value);
        control->setParent(this);
        fonts();
    }
    // Lets the number follow a drag without remaking the row.
    void setValue(const QString &v)
    {
        m_value.setText(v);
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    // The fixed parts are the 16 px margin, 22 for the title line, 8 between, and 14 below. With
    // the 36 px slider that makes 96. resizeEvent puts the control at the same 16 + 22 + 8.
    int heightForWidth(int w) const override { return dpi(16 + 22 + 8) + controlHeight(w - dpi(32)) + dpi(14); }
    QSize sizeHint() const override { return QSize(dpi(360), heightForWidth(dpi(360))); }

protected:
    int controlHeight(int w) const
    {
        // An ordinary control knows its height. The dot box has no layout and so no useful size
        // hint; its height follows from the width.
        if (!m_dots)
            return m_control->sizeHint().height();
        const int n = m_control->children().size();
        Q_UNUSED(n);
        return dotsHeight(w);
    }
    // From 320 px the dots take one line; below that they wrap. 300 px fits (300 + 10) / 50 = 6 on
    // a line, so eight need two lines: 2 * 40 + 10 = 90. The added gap accounts for the last dot
    // in a line having none after it.
    int dotsHeight(int w) const
    {
        const int count = 8, side = dpi(40), gap = dpi(10);
        if (w >= dpi(320))
            return side;
        const int perLine = std::max(1, (w + gap) / (side + gap));
        const int lines = (count + perLine - 1) / perLine;
        return lines * side + (lines - 1) * gap;
    }
    // The 320 px limit, the dot size and the count per line must agree with dotsHeight, or the
    // lines no longer fit the height the row asked for.
    void resizeEvent(QResizeEvent *) override
    {
        const int x = dpi(16), w = width() - dpi(32), y = dpi(16 + 22 + 8);
        m_control->setGeometry(x, y, w, controlHeight(w));
        if (!m_dots)
            return;
        // Eight dots in one row spread across the width, or wrapped 10 px apart.
        QList<QWidget *> dots;
        // children() can also hold objects that are not widgets; the type test is what makes the
        // cast valid.
        for (QObject *c : m_control->children())
            if (c->isWidgetType())
                dots << static_cast<QWidget *>(c);
        const int side = dpi(40), gap = dpi(10);
        if (w >= dpi(320)) {
            // Spreads the left edges so that the last dot ends at the right edge: 390 px and eight
            // dots give (390 - 40) / 7 = 50. A single dot gets step 0 instead of a division by
            // zero.
            const double step = dots.size() > 1 ? double(w - side) / (dots.size() - 1) : 0;
            for (int i = 0; i < dots.size(); ++i)
                dots[i]->setGeometry(qRound(i * step), 0, side, side);
        } else {
            const int perLine = std::max(1, (w + gap) / (side + gap));
            for (int i = 0; i < dots.size(); ++i)
                dots[i]->setGeometry((i % perLine) * (side + gap), (i / perLine) * (side + gap), side, side);
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool d = dark();
        const double w = width() - dp(32);
        m_title.paint(p, QPointF(dp(16), dp(16)), w * 0.6, Jb::ink(d));
        m_value.paint(p, QPointF(dp(16) + w * 0.4, dp(17)), w * 0.6, Jb::sub(d));
    }
    // The fonts are kept in the text boxes, so they are fetched again whenever the surroundings
    // change.
    void envChanged(int) override { fonts(); }

private:
    void fonts()
    {
        m_title.setFont(uiFont(16));
        m_value.setFont(uiFont(15));
    }
    QWidget *m_control;
    bool m_dots;
    mutable TextBox m_title;
    mutable TextBox m_value;
};

// A look set to "photo" without a picture path counts as not using one, so it is named after its
// wall tone.
QString wallLabel(const ZindleStyle &s) { return s.usesPhoto() ? L("自己的图片") : L(s.wallTone().label); }

} // namespace

// --- ChatSkinSection ---

ChatSkinSection::ChatSkinSection(QList<QWidget *> blocks, QWidget *parent) : MvView(parent), m_blocks(std::move(blocks))
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    rebuild();
    // The timer is bound to the section, so a rebuild still waiting when the section is destroyed
    // is dropped.
    zindleStyle().observe(
        [this](const ZindleStyle &) {
            // Rebuilt after the tap that saved the look has finished.
            QTimer::singleShot(0, this, [this] { rebuild(); });
        },
        this);
}

// Builds a new body from the saved look, carrying over only the caller's blocks and an unfinished
// slider value. Pointers to the old dots, slider, preview and rows must not be kept across a call.
void ChatSkinSection::rebuild()
{
    // A look chosen with the keys remakes the section: the keys go on from the new choice.
    m_refocus.note(this);
    // The blocks outlive the body: they are taken out first, whether they sit directly in it or
    // one widget deeper, because deleting the body would delete its children with it.
    if (m_body) {
        layout()->removeWidget(m_body);
        for (QWidget *b : m_blocks)
            if (b->parentWidget() && b->parentWidget()->parentWidget() == m_body)
                b->setParent(nullptr);
        for (QWidget *b : m_blocks)
            if (b->parentWidget() == m_body)
                b->setParent(nullptr);
        // Deletion waits for the event loop, so the old body is hidden now and does not show
        // beside the new one.
        m_body->hide();
        m_body->deleteLater();
    }
    m_dots.clear();
    const ZindleStyle style = zindleStyle().value();
    m_body = new QWidget;
    m_body->setAttribute(Qt::WA_NoSystemBackground);
    auto *l = new QVBoxLayout(m_body);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(dpi(6));
    ZindleStyle shown = style;
    // A rebuild during a drag keeps the slider and preview at the dragged radius instead of
    // jumping back to the saved one.
    if (m_live)
        shown.corners = *m_live;
    auto *previewBox = new QWidget;
    auto *pl = new QVBoxLayout(previewBox);
    pl->setContentsMargins(dpi(12), dpi(6), dpi(12), dpi(6));
    m_preview = new ChatSkinPreview(shown, false);
    m_preview->setFixedHeight(dpi(168));
    pl->addWidget(m_preview);
    l->addWidget(previewBox);
    for (QWidget *b : m_blocks)
        l->addWidget(b);

    auto *dotBox = new QWidget;
    dotBox->setAttribute(Qt::WA_NoSystemBackground);
    for (const MvBubbleTone &t : bubbleTones()) {
        // Copied so that the tap handler holds its own id. The handler reads the look at the time
        // of the tap, so a corner radius or wall changed since the dot was made is kept.
        const QString id = t.id;
        auto *dot = new ToneDot(t, t.id == style.bubble, [id] {
            saveChatStyleNow(zindleStyle().value().copyWith({.bubble = id}));
        });
        dot->setParent(dotBox);
        dot->setObjectName(QStringLiteral("tone-") + id);
        m_dots << dot;
    }
    auto *toneRow = new ControlRow(L("我的气泡颜色"), L(style.bubbleTone().label), dotBox, true);

    m_slider = new CornerSlider(shown.corners);
    m_slider->setObjectName(QStringLiteral("corners"));
    auto *cornerRow = new ControlRow(L("气泡圆角"), QString::number(qRound(shown.corners)), m_slider);
    QPointer<ControlRow> cr = cornerRow;
    // Updates the preview and the number only. Saving here would notify the observers, and the
    // rebuild would replace the slider while it is being dragged.
    connect(m_slider, &CornerSlider::moved, this, [this, cr](double v) {
        m_live = v;
        if (m_preview)
            m_preview->setStyle(zindleStyle().value().copyWith({.corners = v}));
        if (cr)
            cr->setValue(QString::number(qRound(v)));
    });
    connect(m_slider, &CornerSlider::released, this, [this](double v) {
        // Cleared before the save, so the rebuild that follows takes its radius from the saved
        // look.
        m_live.reset();
        const ZindleStyle next = zindleStyle().value().copyWith({.corners = v});
        // A drag from 18 to 20 and back to 18 ends here, with nothing written and no rebuild.
        if (next == zindleStyle().value())
            return;
        saveChatStyleNow(next);
    });

    QPointer<ChatSkinSection> self = this;
    auto *wallRow = new JbRow({{}, {}, L("聊天背景"), {}, wallLabel(style), nullptr, [self] {
                                   if (!self)
                                       return;
                                   if (Navigator *nav = Navigator::of(self))
                                       nav->pushRoute(new ChatWallpaperPage, RouteOptions::page(QStringLiteral("wallpaper")));
                               }});
    wallRow->setObjectName(QStringLiteral("wallpaper"));
    m_wallRow = wallRow;
    QList<QWidget *> rows{toneRow, cornerRow, wallRow};
    // Stays null while the look is the default one, when there is no reset row.
    m_reset = nullptr;
    if (!style.isDefault()) {
        // Saves a whole default look, so besides tone, wall and corners the path of the user's own
        // picture is cleared too.
        auto *reset = new JbRow({{}, {}, L("恢复默认"), {}, {}, nullptr, [] { saveChatStyleNow(ZindleStyle()); }, false, true});
        reset->setObjectName(QStringLiteral("skin-reset"));
        m_reset = reset;
        rows << reset;
    }
    l->addWidget(new JbGroup(rows, L("聊天"), 16));
    // The cast holds because the constructor installs a QVBoxLayout on the section.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body);
    // Comes last, since the control that should regain the focus has to exist inside the section
    // by then.
    m_refocus.restore(this);
    updateGeometry();
}

int ChatSkinSection::heightForWidth(int width) const { return layout()->heightForWidth(width); }
QSize ChatSkinSection::sizeHint() const { return layout()->sizeHint(); }
void ChatSkinSection::resizeEvent(QResizeEvent *e) { MvView::resizeEvent(e); }

// --- WallTile ---

WallTile::WallTile(ZindleStyle style, const QString &label, bool selected, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(label, std::move(onTap), parent), m_style(std::move(style)), m_label(label), m_selected(selected)
{
    setAccessibleDescription(selected ? L("已选择") : QString());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The bubbles use the same measures as the compact ChatSkinPreview; a change to one needs the same
// change in the other for them to look alike.
void WallTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF r = rect();
    {
        // The compact preview of the tile's look.
        QPainterPath clip;
        clip.addRoundedRect(r, dp(12), dp(12));
        // Limits the clip to the picture and bubbles; the label, frame and focus ring after the
        // restore are drawn unclipped.
        p.save();
        p.setClipPath(clip);
        paintChatBackdrop(p, r, m_style, d);
        const MvBubbleTone &tone = m_style.bubbleTone();
        const double radius = m_style.corners * 0.55;
        const double pad = dp(10);
        const QRectF mine(r.right() - pad - dp(48), r.bottom() - pad - dp(16), dp(48), dp(16));
        const QRectF theirs(r.left() + pad, mine.top() - dp(6) - dp(16), dp(58), dp(16));
        p.fillPath(messageBubblePath(theirs, false, radius, 3), Jb::theirs(d));
        p.fillPath(messageBubblePath(mine, true, radius, 3), d ? tone.dark : tone.light);
        if (isHovered())
            p.fillRect(r, QColor(255, 255, 255, 20));
        p.restore();
    }
    const QFont f = uiFont(12, 600);
    const double tw = QFontMetricsF(f).horizontalAdvance(m_label);
    // As wide as the label plus 8 px on each side, so it grows with longer translations.
    const QRectF chip(r.center().x() - tw / 2 - dp(8), dp(8), tw + dp(16), dp(20));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 102));
    p.drawRoundedRect(chip, dp(10), dp(10));
    p.setPen(Qt::white);
    p.setFont(f);
    p.drawText(chip, Qt::AlignCenter, m_label);
    QPainterPath frame;
    // Inset by half of the 3 px selection pen, so the stroke is not cut off at the tile's edge.
    frame.addRoundedRect(r.adjusted(dp(1.5), dp(1.5), -dp(1.5), -dp(1.5)), dp(11), dp(11));
    if (m_selected) {
        p.setPen(QPen(Jb::accent(d), dp(3)));
        p.setBrush(Qt::NoBrush);
        p.drawPath(frame);
        const QRectF disc(r.right() - dp(6) - dp(22), r.bottom() - dp(6) - dp(22), dp(22), dp(22));
        p.setPen(QPen(Qt::white, dp(2)));
        p.setBrush(Jb::accent(d));
        p.drawEllipse(disc);
        paintJbIcon(p, JbIcon::Check, disc.adjusted(dp(4), dp(4), -dp(4), -dp(4)), Qt::white);
    } else if (!d) {
        // The half-pixel inset below centres this 1 px line on the pixels, which keeps it sharp.
        p.setPen(QPen(QColor(0, 0, 0, 18), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), dp(12), dp(12));
    }
    paintFocusRing(p, frame);
}

// --- ChatWallpaperPage ---

namespace {
// The page's top bar: back and the title.
class PageBar : public MvView {
public:
    // The button is placed once by hand: 8 + 40 + 8 fills the fixed height of 56, and its position
    // does not depend on the bar's width.
    explicit PageBar(const QString &title, std::function<void()> onBack) : m_title(title)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFixedHeight(dpi(56));
        m_back = new BackButton(std::move(onBack));
        m_back->setParent(this);
        m_back->setGeometry(dpi(8), dpi(8), dpi(40), dpi(40));
    }

protected:
    class BackButton : public JbFocusPressable {
    public:
        explicit BackButton(std::function<void()> onTap) : JbFocusPressable(L("返回"), std::move(onTap)) {}

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath c;
            c.addEllipse(QRectF(rect()).adjusted(dp(2), dp(2), -dp(2), -dp(2)));
            if (isHovered())
                p.fillPath(c, Jb::hoverWash(dark()));
            paintJbIcon(p, JbIcon::ChevronLeft, QRectF(rect()).adjusted(dp(8), dp(8), -dp(8), -dp(8)), Jb::ink(dark()));
            paintFocusRing(p, c);
        }
    };
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Jb::ink(dark()));
        p.setFont(uiFont(17, 600));
        // 56 px are kept free on both sides though only the left has a button, so the title is
        // centred on the whole bar.
        p.drawText(QRectF(dp(56), 0, width() - dp(112), height()), Qt::AlignCenter, m_title);
    }

private:
    QString m_title;
    BackButton *m_back;
};

class BusyRing : public MvView {
public:
    BusyRing()
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFixedSize(dpi(18), dpi(18));
        auto *a = new QVariantAnimation(this);
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setDuration(900);
        // Runs without end; the animation is a child of the ring and stops when the ring is
        // destroyed.
        a->setLoopCount(-1);
        connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_phase = v.toDouble();
            update();
        });
        a->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintPendingRing(p, QRectF(rect()), Jb::accent(dark()), m_phase);
    }

private:
    double m_phase = 0;
};
} // namespace

ChatWallpaperPage::ChatWallpaperPage(QWidget *parent) : MvPage(parent)
{
    // Promises Qt that the page paints all of its area, which paintEvent keeps by filling the
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    QPointer<ChatWallpaperPage> self = this;
    l->addWidget(new PageBar(L("聊天背景"), [self] {
        if (self)
            self->close();
    }));
    m_scroll = jbScrollArea();
    l->addWidget(m_scroll, 1);
    rebuild();
    // QScrollArea::setWidget deletes the old body with its tiles. Waiting one turn lets the tapped
    // tile's handler return before that happens.
    zindleStyle().observe([this](const ZindleStyle &) { QTimer::singleShot(0, this, [this] { rebuild(); }); }, this);
}

void ChatWallpaperPage::rebuild()
{
    // A background chosen with the keys remakes the page: the keys go on from its new tile.
    m_refocus.note(this);
    const ZindleStyle style = zindleStyle().value();
    // These point into the old body, which goes away at setWidget below.
    m_tiles.clear();
    m_body = new JbSurface([](bool d) { return Jb::page(d); });
    auto *l = new QVBoxLayout(m_body);
    l->setContentsMargins(0, dpi(4), 0, dpi(20));
    l->setSpacing(dpi(8));
    QPointer<ChatWallpaperPage> self = this;
    auto *pick = new JbRow({JbIcon::Image, JbTone::blue(), L("选择图片"), {}, {}, m_busy ? new BusyRing : nullptr, [self] {
                                if (self)
                                    startDetached(self->pickPicture());
                            }});
    pick->setObjectName(QStringLiteral("wall-pick"));
    l->addWidget(new JbGroup({pick}, QString(), 58));
    auto *gridBox = new QWidget;
    gridBox->setAttribute(Qt::WA_NoSystemBackground);
    // Offered as long as a picture is kept, even while a tone is in use, so the user can return to
    // it without picking again.
    if (!style.photo.isEmpty()) {
        auto *t = new WallTile(style.copyWith({.wall = QStringLiteral("photo")}), L("自己的图片"), style.usesPhoto(), [] {
            saveChatStyleNow(zindleStyle().value().copyWith({.wall = QStringLiteral("photo")}));
        });
        t->setObjectName(QStringLiteral("wall-photo"));
        m_tiles << t;
    }
    for (const MvWallTone &tone : wallTones()) {
        const QString id = tone.id;
        // Each tile shows the current look with only the wall replaced, so bubble colour and
        // corners match the user's own. No tone is marked while a picture is in use.
        auto *t = new WallTile(style.copyWith({.wall = id}), L(tone.label), !style.usesPhoto() && style.wall == id, [id] {
            saveChatStyleNow(zindleStyle().value().copyWith({.wall = id}));
        });
        t->setObjectName(QStringLiteral("wall-") + id);
        m_tiles << t;
    }
    for (WallTile *t : m_tiles)
        t->setParent(gridBox);
    gridBox->setObjectName(QStringLiteral("grid"));
    l->addWidget(gridBox);
    l->addStretch(1);
    m_scroll->setWidget(m_body);
    // The grid box has no layout, so its height and the tiles' places come from this call alone.
    placeGrid();
    m_refocus.restore(this);
}

// Worked at scale 1 with a 360 px viewport and nine tiles: 328 px are usable, giving 3 columns of
// (328 - 20) / 3 = 102.7 px, each tile 165.6 high, and 3 rows with two gaps make 517 px.
void ChatWallpaperPage::placeGrid()
{
    QWidget *grid = m_body ? m_body->findChild<QWidget *>(QStringLiteral("grid")) : nullptr;
    if (!grid)
        return;
    const int side = dpi(16), gap = dpi(10);
    const int avail = std::max(0, m_scroll->viewport()->width() - 2 * side);
    // Dividing by dp(1) undoes the scale, because the column rule counts in unscaled pixels.
    m_columns = wallGridColumns(avail / dp(1));
    const double cw = (avail - (m_columns - 1) * gap) / double(m_columns);
    const double ch = cw / 0.62;
    // Rounds up, so a last row that is only partly filled still gets its height.
    const int rows = (int(m_tiles.size()) + m_columns - 1) / m_columns;
    grid->setFixedHeight(qRound(rows * ch + std::max(0, rows - 1) * gap));
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int c = i % m_columns, r = i / m_columns;
        m_tiles[i]->setGeometry(qRound(side + c * (cw + gap)), qRound(r * (ch + gap)), qRound(cw), qRound(ch));
    }
}

void ChatWallpaperPage::resizeEvent(QResizeEvent *e)
{
    MvPage::resizeEvent(e);
    // The grid depends on the viewport's width, which can still change after this event as the
    // scroll area settles; the second pass uses the final one.
    QTimer::singleShot(0, this, [this] { placeGrid(); });
    placeGrid();
}

void ChatWallpaperPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(dark()));
}

// Runs one pick from start to end. A cancelled pick and a missing pick callback both leave the
// result empty and end without a message; a picture that does not decode or cannot be kept ends
// with the toast.
QCoro::Task<void> ChatWallpaperPage::pickPicture()
{
    // One pick at a time: the row can still be tapped while the ring turns, and that tap ends
    // here.
    if (m_busy)
        co_return;
    m_busy = true;
    rebuild();
    // The page may be closed while the picker is open. From the wait to the check of this guard no
    // member is used, so a picture chosen meanwhile is still saved.
    CoGuard alive({this});
    bool failed = false;
    std::optional<PickedPicture> picked;
    if (seams().pick)
        picked = co_await seams().pick();
    if (picked) {
        QImage img;
        const QString ext = wallpaperExtension(picked->fileName);
        // Decoding is only a test, done before anything is stored; the original bytes are what is
        // kept.
        if (!img.loadFromData(picked->bytes)) {
            failed = true;
        } else {
            const QString kept = seams().keep ? seams().keep(picked->bytes, ext) : QString();
            // Only the file name of the kept picture is used, joined to the current folder:
            // "x/wall.png" with "/data/w" becomes "/data/w/wall.png". Without a folder no full
            // path can be made, so that counts as a failure.
            const QString folder = wallpaperFolder();
            if (kept.isEmpty() || folder.isEmpty())
                failed = true;
            else
                saveChatStyleNow(zindleStyle().value().copyWith(
                    {.wall = QStringLiteral("photo"), .photo = photoPathIn(folder, photoFileName(kept))}));
        }
    }
    // Must come before the toast and the rebuild, which both need the page.
    if (!alive)
        co_return;
    if (failed)
        showCenterToast(this, L("这张图片用不了，换一张试试"));
    // Cleared before the rebuild, which would otherwise put the ring back. It is reached after a
    // cancel or a failure as well, so the row can be used again.
    m_busy = false;
    rebuild();
}

} // namespace mv
