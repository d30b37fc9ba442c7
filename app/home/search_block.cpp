/*
 * Draws the rows of the message search's result block and steps the keyboard focus through them. A
 * hit's tile paints its title and time itself and leaves the text below to a child MarkedLine,
 * which holds the runs it got from markedRuns and draws them one after another. Each row that
 * takes part in the stepping carries its list key as a widget property; a key press reads that
 * property, finds the row's place in the enclosing LazyList and looks for the next focusable row
 * from there. Rows offer a key to the stepping first and to their base class only when it was not
 * used.
 */
#include "home/search_block.h"

#include "ui/kit/jb_style.h"
#include "ui/toolkit/lazy_list.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace mv {

namespace {

// Sizes here are unscaled; they go through dp (fractions) or dpi (whole pixels) where they are
// used.
constexpr double kLineFont = 13;
constexpr double kTitleFont = 15;
constexpr double kTileHeight = 68;
constexpr double kSidePad = 16;
constexpr double kAvatar = 44;
constexpr double kBandHeight = 32;
constexpr double kActionHeight = 56;
constexpr char kRowKeyProperty[] = "searchRowKey";
// Tells the block's rows from the list's other rows. A row whose key lacks it ends the focus
// stepping.
constexpr char kRowPrefix[] = "search:";

// The search starts at the parent, so a LazyList passed in is not its own result. Null for a null
// widget or one outside a list.
LazyList *listOf(QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto *list = qobject_cast<LazyList *>(p))
            return list;
    }
    return nullptr;
}

// Focuses the first row at or after (step 1) or before (step -1) the index that takes
// the keyboard focus, brought into view; false when the block has none there.
bool focusSearchRowFrom(LazyList *list, int index, int step)
{
    // Both ends are tested because the step may be negative: going up from index 0 gives -1 and
    // ends the loop.
    for (int i = index; i >= 0 && i < list->count(); i += step) {
        const QString key = list->keyAt(i);
        if (!key.startsWith(QLatin1String(kRowPrefix)))
            return false;
        QWidget *row = list->rowWidget(key);
        // The row may not be built, or may be built but out of view. The widget is asked for again
        // after the jump, since the pointer from before it may be null or out of date.
        if (!row || !list->visibleKeys().contains(key)) {
            list->jumpToKey(key, step > 0 ? 1.0 : 0.0);
            row = list->rowWidget(key);
        }
        // A row that does not take the Tab focus, or is disabled, is passed over and the walk goes
        // on to the next one.
        if (row && (row->focusPolicy() & Qt::TabFocus) && row->isEnabled()) {
            row->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace

// True only when another row took the focus. From the row at index 7, Down starts looking at 8 and
// Up at 6.
bool stepSearchFocus(QWidget *from, int key)
{
    LazyList *list = listOf(from);
    if (!list || (key != Qt::Key_Down && key != Qt::Key_Up))
        return false;
    // The index is looked up from the key at each press, so it still holds after rows were added
    // or removed above.
    const int at = list->indexOfKey(from->property(kRowKeyProperty).toString());
    if (at < 0)
        return false;
    const int step = key == Qt::Key_Down ? 1 : -1;
    return focusSearchRowFrom(list, at + step, step);
}

// Skips the rows in front of the block, then lets focusSearchRowFrom pass over the block's leading
// rows that take no focus.
bool focusFirstSearchRow(LazyList *list)
{
    if (!list)
        return false;
    for (int i = 0; i < list->count(); ++i) {
        if (list->keyAt(i).startsWith(QLatin1String(kRowPrefix)))
            return focusSearchRowFrom(list, i, 1);
    }
    return false;
}

// The tag must sit on the widget that hands itself to stepSearchFocus: the property is read from
// that widget, not from its parents.
void tagSearchRow(QWidget *row, const QString &key) { row->setProperty(kRowKeyProperty, key); }

// ---- MarkedLine -------------------------------------------------------------------------------------

MarkedLine::MarkedLine(QWidget *parent) : MvView(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

// Compares the resulting runs, not the arguments, so a new query that marks the same places causes
// no repaint.
void MarkedLine::set(const QString &text, const QString &query)
{
    QList<MarkedRun> runs = markedRuns(text, query);
    if (runs == m_runs)
        return;
    m_runs = std::move(runs);
    update();
}

QSize MarkedLine::sizeHint() const { return QSize(dpi(200), dpi(18)); }

// Each run starts where the one before it ended. The first that does not fit is elided and ends
// the line, so later runs are not drawn.
void MarkedLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool d = dark();
    const QFont plain = uiFont(kLineFont);
    const QFont marked = uiFont(kLineFont, 600);
    const double right = width();
    double x = 0;
    for (const MarkedRun &run : std::as_const(m_runs)) {
        const QFont &font = run.marked ? marked : plain;
        const QFontMetricsF fm(font);
        QString text = run.text;
        double w = fm.horizontalAdvance(text);
        // With a width of 200, a run of 80 starting at 150 would end at 230, so it is elided to
        // the 50 that remain.
        const bool cut = x + w > right;
        if (cut) {
            text = fm.elidedText(text, Qt::ElideRight, right - x);
            // Where eliding leaves nothing, the ellipsis is drawn all the same, so that the cut
            // can be seen.
            if (text.isEmpty())
                text = QStringLiteral("…");
            w = fm.horizontalAdvance(text);
        }
        p.setFont(font);
        p.setPen(run.marked ? Jb::accent(d) : Jb::sub(d));
        // The rectangle is one pixel wider than the text because drawText clips to it and the
        // advance may be a fraction; x still moves by the advance alone.
        p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += w;
        if (cut)
            break;
    }
}

// ---- MessageHitTile ---------------------------------------------------------------------------------

MessageHitTile::MessageHitTile(Inputs inputs, QWidget *parent)
    : JbFocusPressable(QString(), inputs.onTap, parent), m_in(std::move(inputs)), m_line(new MarkedLine(this))
{
    // The sender is part of the text given to the line, so matches in the name are marked too, and
    // a first match far in can push the name out of view. The base class took its copy of onTap
    // before the inputs were moved into m_in.
    const QString shown = m_in.sender.isEmpty() ? m_in.line : m_in.sender + QStringLiteral("：") + m_in.line;
    m_line->set(shown, m_in.query);
    QString spoken; // the whole line, breaks as spaces
    // The runs of m_line cannot serve here, as they may start in the middle of the text. An empty
    // query has no match to shorten the line for.
    for (const MarkedRun &run : markedRuns(shown, QString()))
        spoken += run.text;
    setAccessibleName(m_in.title + QStringLiteral(", ") + spoken + QStringLiteral(", ") + m_in.time);
    if (m_in.leading) {
        // The tile becomes the Qt parent and so the owner. Mouse events pass through to the tile,
        // which handles the tap; show() is needed because setParent hides a widget.
        m_in.leading->setParent(this);
        m_in.leading->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_in.leading->show();
    }
}

QSize MessageHitTile::sizeHint() const { return QSize(dpi(300), dpi(kTileHeight)); }

void MessageHitTile::resizeEvent(QResizeEvent *)
{
    // The text column starts at 16 + 44 + 12 = 72 before scaling. paintEvent works out the same
    // column for the title, so the two must change together.
    const double left = kSidePad + kAvatar + 12;
    if (m_in.leading)
        m_in.leading->setGeometry(dpi(kSidePad), (height() - dpi(kAvatar)) / 2, dpi(kAvatar), dpi(kAvatar));
    m_line->setGeometry(dpi(left), height() / 2 + dpi(2), std::max(0, width() - dpi(left + kSidePad)), dpi(18));
}

void MessageHitTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    if (isHovered() || isPressed())
        p.fillRect(rect(), Jb::hover(d));
    const double left = dp(kSidePad + kAvatar + 12);
    const double right = width() - dp(kSidePad);
    const QFont timeFont = uiFont(12);
    const QFontMetricsF timeMetrics(timeFont);
    const double timeWidth = timeMetrics.horizontalAdvance(m_in.time);
    // Runs from 24 above the middle to 2 above it; the marked line starts 2 below the middle,
    // which leaves a gap of 4.
    const QRectF top(left, height() / 2.0 - dp(24), right - left, dp(22));
    p.setFont(timeFont);
    p.setPen(Jb::sub(d));
    p.drawText(top, Qt::AlignRight | Qt::AlignVCenter, m_in.time);
    const QFont titleFont = uiFont(kTitleFont, 500);
    p.setFont(titleFont);
    p.setPen(Jb::ink(d));
    // The time keeps its full width and the title gets the rest. At scale 1, a tile 300 wide has
    // 212 for both; a time of 40 and the gap of 8 leave 164.
    const double titleWidth = std::max(0.0, top.width() - timeWidth - dp(8));
    p.drawText(QRectF(top.left(), top.top(), titleWidth, top.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(titleFont).elidedText(m_in.title, Qt::ElideRight, titleWidth));
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(dp(3), dp(2), -dp(3), -dp(2)), dp(8), dp(8));
    paintFocusRing(p, ring);
}

// An arrow with no row left to go to is not used by the stepping and goes on to the base class,
// like other keys.
void MessageHitTile::keyPressEvent(QKeyEvent *event)
{
    if (stepSearchFocus(this, event->key()))
        return;
    JbFocusPressable::keyPressEvent(event);
}

// ---- SearchSection ----------------------------------------------------------------------------------

SearchSection::SearchSection(const QString &title, QWidget *trailing, QWidget *parent)
    : MvView(parent), m_title(title), m_trailing(trailing)
{
    setAccessibleName(title);
    if (m_trailing)
        m_trailing->setParent(this);
}

QSize SearchSection::sizeHint() const { return QSize(dpi(300), dpi(kBandHeight)); }

void SearchSection::resizeEvent(QResizeEvent *)
{
    if (!m_trailing)
        return;
    // The trailing view is placed only on a resize of the band, so a later change of its size hint
    // does not move it by itself.
    const QSize s = m_trailing->sizeHint();
    m_trailing->setGeometry(width() - dpi(kSidePad) - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void SearchSection::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    p.fillRect(rect(), Jb::field(d));
    // Only a visible trailing view takes room from the title.
    const double trailing = m_trailing && m_trailing->isVisible() ? m_trailing->width() + dp(8) : 0;
    p.setFont(uiFont(13, 600));
    p.setPen(Jb::sub(d));
    p.drawText(QRectF(dp(kSidePad), 0, width() - dp(2 * kSidePad) - trailing, height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

// ---- SearchSpinner ----------------------------------------------------------------------------------

SearchSpinner::SearchSpinner(QWidget *parent) : MvView(parent), m_turn(new QVariantAnimation(this))
{
    setAccessibleName(QStringLiteral("busy"));
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    m_turn->setDuration(900);
    // Loops without end, one turn in 900 ms; showEvent and hideEvent start and stop it, so a
    // hidden spinner asks for no repaints.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toDouble();
        update();
    });
}

QSize SearchSpinner::sizeHint() const { return QSize(dpi(16), dpi(16)); }

void SearchSpinner::showEvent(QShowEvent *) { m_turn->start(); }

void SearchSpinner::hideEvent(QHideEvent *) { m_turn->stop(); }

void SearchSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double pen = dp(2);
    // A stroke is centred on its outline, so the box is drawn in by the pen's width to keep the
    // ring inside the widget.
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(Jb::alpha(Jb::accent(dark()), 0.2), pen));
    p.drawEllipse(box);
    p.setPen(QPen(Jb::accent(dark()), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock, so the minus
    // sign turns the ring clockwise. A phase of 0.25 gives -1440, a quarter turn; the arc spans
    // 100 degrees.
    p.drawArc(box, int(-m_phase * 360 * 16), 100 * 16);
}

// ---- SearchActionRow --------------------------------------------------------------------------------

SearchActionRow::SearchActionRow(JbIcon icon, const QString &title, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(title, std::move(onTap), parent), m_icon(icon), m_title(title)
{
}

// Leaves m_icon at None; m_button picks the lower height in sizeHint and the text-only branch in
// paintEvent.
SearchActionRow::SearchActionRow(const QString &title, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(title, std::move(onTap), parent), m_title(title), m_button(true)
{
}

QSize SearchActionRow::sizeHint() const { return QSize(dpi(300), dpi(m_button ? 48 : kActionHeight)); }

void SearchActionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    if (isHovered() || isPressed())
        p.fillRect(rect(), Jb::hover(d));
    if (m_button) {
        p.setFont(uiFont(14, 500));
        p.setPen(Jb::accent(d));
        p.drawText(rect(), Qt::AlignCenter, m_title);
    } else {
        const QRectF circle(dp(kSidePad), (height() - dp(40)) / 2, dp(40), dp(40));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::accent(d));
        p.drawEllipse(circle);
        paintJbIcon(p, m_icon, circle.adjusted(dp(10), dp(10), -dp(10), -dp(10)), Qt::white);
        // The title starts at 16 + 40 + 12 = 68 before scaling.
        const double left = circle.right() + dp(12);
        const QFont font = uiFont(kTitleFont);
        p.setFont(font);
        p.setPen(Jb::ink(d));
        const double w = width() - left - dp(kSidePad);
        p.drawText(QRectF(left, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(m_title, Qt::ElideRight, w));
    }
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(dp(3), dp(2), -dp(3), -dp(2)), dp(8), dp(8));
    paintFocusRing(p, ring);
}

void SearchActionRow::keyPressEvent(QKeyEvent *event)
{
    if (stepSearchFocus(this, event->key()))
        return;
    JbFocusPressable::keyPressEvent(event);
}

// ---- SearchIconCircle -------------------------------------------------------------------------------

SearchIconCircle::SearchIconCircle(JbIcon icon, QWidget *parent) : MvView(parent), m_icon(icon) {}

void SearchIconCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::accent(dark()));
    p.drawEllipse(box);
    // The inset follows the widget's size, which its owner sets: a circle of 44 has 11.88 on each
    // side and an icon of about 20.
    const double inset = box.width() * 0.27;
    paintJbIcon(p, m_icon, box.adjusted(inset, inset, -inset, -inset), Qt::white);
}

// ---- SearchNote -------------------------------------------------------------------------------------

SearchNote::SearchNote(const QString &text, QWidget *parent) : MvView(parent), m_text(text)
{
    setAccessibleName(text);
}

QSize SearchNote::sizeHint() const { return QSize(dpi(300), dpi(56)); }

void SearchNote::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(uiFont(14));
    p.setPen(Jb::sub(dark()));
    // Without a word-wrap flag, a text wider than the row is not broken into lines.
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace mv
