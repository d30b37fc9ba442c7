/*
 * Joins spans into one string and paints it through a single kept layout. Two lists of runs index
 * that string: one cut at emoji boundaries for drawing and hit testing, one with whole names and
 * links for taps and the keyboard. Measuring, painting and hit testing all go through laidOut,
 * which restyles the layout when the brightness has changed. Mouse and keyboard both end in
 * activate, whose handler may destroy the widget.
 */
#include "moments/pages/moment_runs.h"

#include "ui/kit/jb_style.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace mv {

namespace {

// Marks share the mention kind with names, so they get the same colour and weight.
RichRun::Kind runKind(MomentSpan::Kind kind)
{
    switch (kind) {
    case MomentSpan::Name:
    case MomentSpan::Mark:
        return RichRun::Mention;
    case MomentSpan::Link:
        return RichRun::Link;
    case MomentSpan::Plain:
        break;
    }
    return RichRun::Plain;
}

// The whole names and links of the spans, where they stand in the joined text.
QList<RichRun> tappableOf(const QList<MomentSpan> &spans)
{
    QList<RichRun> out;
    int at = 0;
    for (const MomentSpan &s : spans) {
        // Every span moves the position on, also those that give no run. For a name "Ann", a plain
        // ": " and a link of five characters, the runs are 0 to 3 and 5 to 10.
        const int end = at + int(s.text.size());
        if ((s.kind == MomentSpan::Name || s.kind == MomentSpan::Link) && end > at)
            out.append({{at, end}, runKind(s.kind), false, s.target});
        at = end;
    }
    return out;
}

} // namespace

std::pair<QString, QList<RichRun>> momentRuns(const QList<MomentSpan> &spans)
{
    QString text;
    QList<RichRun> out;
    for (const MomentSpan &s : spans) {
        const int start = int(text.size());
        text += s.text;
        if (s.text.isEmpty())
            continue;
        // A mark is coloured like a name and has no target, so no tap finds it.
        const QString target = s.kind == MomentSpan::Mark ? QString() : s.target;
        // The emoji ranges count from the start of the span, so the span's own start is added: a
        // piece at 0 to 2 in a span starting at 4 becomes 4 to 6.
        for (const EmojiRun &e : emojiRuns(s.text))
            out.append({{start + e.range.start, start + e.range.end}, runKind(s.kind), e.emoji, target});
    }
    return {text, out};
}

MomentRunsText::MomentRunsText(QList<MomentSpan> spans, MomentRunsStyle style, QWidget *parent)
    : MvView(parent), m_style(std::move(style))
{
    // Without tracking, moves arrive only while a button is held, and the hand cursor would not
    // appear on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setSpans(spans);
}

void MomentRunsText::setSpans(const QList<MomentSpan> &spans)
{
    auto [text, runs] = momentRuns(spans);
    m_text = text;
    m_runs = runs;
    m_tappable = tappableOf(spans);
    m_layout = RichTextLayout(m_text, m_runs, {});
    // The new layout has no style yet; -1 matches neither brightness, so laidOut styles it before
    // its first use.
    m_styledFor = -1;
    m_heights.clear();
    // Both indexes point into the old list of tappable runs and would name the wrong run in the
    // new one.
    m_focusRun = -1;
    m_pressed = -1;
    setAccessibleName(m_text);
    refreshFocusPolicy();
    updateGeometry();
    update();
}

void MomentRunsText::setRunsByKeyboard(bool reachable)
{
    m_keyboard = reachable;
    refreshFocusPolicy();
}

// Without a name or link the text is no Tab stop, so this has to run again whenever the runs
// change.
void MomentRunsText::refreshFocusPolicy()
{
    setFocusPolicy(m_keyboard && !m_tappable.isEmpty() ? Qt::StrongFocus : Qt::NoFocus);
}

// Gives the one shared layout, not a copy: the next call with another width lays it out anew, so
// use the result at once.
RichTextLayout &MomentRunsText::laidOut(int width) const
{
    const int darkNow = isDark(this) ? 1 : 0;
    if (m_styledFor != darkNow) {
        const bool d = darkNow == 1;
        RichStyle style;
        style.size = m_style.size;
        style.weight = m_style.weight;
        style.lineHeight = m_style.lineHeight;
        style.mentionWeight = m_style.nameWeight;
        style.linkUnderline = false;
        style.colour = m_style.colour ? m_style.colour(d) : Jb::ink(d);
        style.mentionColour = Jb::accent(d);
        style.linkColour = Jb::accent(d);
        style.selection = Jb::alpha(Jb::accent(d), 0.18);
        m_layout.setStyle(style);
        m_styledFor = darkNow;
    }
    // A width of zero or less is raised to 1.
    m_layout.layout(std::max(1, width));
    return m_layout;
}

int MomentRunsText::textWidth(int width) const
{
    const QMargins m = contentsMargins();
    return std::max(1, width - m.left() - m.right());
}

// Heights are kept by text width, without margins. A text 44.8 high with margins of 2 above and
// below gives 45 + 4 = 49; rounding up keeps the last line from being cut.
int MomentRunsText::heightForWidth(int width) const
{
    const int w = textWidth(width);
    if (const auto it = m_heights.constFind(w); it != m_heights.constEnd())
        return *it;
    const QMargins m = contentsMargins();
    const int h = int(std::ceil(laidOut(w).size().height())) + m.top() + m.bottom();
    m_heights.insert(w, h);
    return h;
}

int MomentRunsText::hintHeight() const
{
    // Laid out at the width it has; before it has one, a line's height: the layouts
    // ask the height for their width, and a guess at another width would shape the
    // text for nothing.
    if (width() > 0)
        return heightForWidth(width());
    const QMargins m = contentsMargins();
    // With size 16, line height 1.4 and no scaling this is 22.4, so 23 plus the margins.
    return int(std::ceil(dp(m_style.size) * m_style.lineHeight)) + m.top() + m.bottom();
}

QSize MomentRunsText::sizeHint() const
{
    return QSize(width() > 0 ? width() : 300, hintHeight());
}

QSize MomentRunsText::minimumSizeHint() const
{
    // The zero width lets layouts make the text narrower than its hint.
    return QSize(0, hintHeight());
}

int MomentRunsText::lineCount(int width) const
{
    return laidOut(width).lineCount();
}

TextRange MomentRunsText::lineRange(int width, int line) const
{
    return laidOut(width).lineRange(line);
}

void MomentRunsText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The index outlives the loss of focus, so focus is checked too; an empty range marks nothing.
    const TextRange focused = hasFocus() && m_focusRun >= 0 && m_focusRun < m_tappable.size()
                                  ? m_tappable.at(m_focusRun).range
                                  : TextRange{};
    laidOut(textWidth(width())).paint(p, contentsRect().topLeft(), focused);
}

// The hit run may be just a piece of a name cut at an emoji, so it is matched to the whole run
// containing it: pieces 0 to 4 and 4 to 6 both give the name at 0 to 6. Marks have no target and
// end at the first check.
std::optional<int> MomentRunsText::tappableAt(const QPointF &at) const
{
    const std::optional<RichRun> run = laidOut(textWidth(width())).activeRunAt(at - contentsRect().topLeft());
    if (!run || run->target.isEmpty())
        return std::nullopt;
    for (int i = 0; i < m_tappable.size(); ++i) {
        const TextRange r = m_tappable.at(i).range;
        if (run->range.start >= r.start && run->range.end <= r.end)
            return i;
    }
    return std::nullopt;
}

void MomentRunsText::activate(int index)
{
    if (index < 0 || index >= m_tappable.size() || !onRun)
        return;
    // A copy, because the handler may call setSpans and replace the list while it still reads the
    // run.
    const RichRun run = m_tappable.at(index);
    onRun(run); // may rebuild what holds this text: nothing of it is used after
}

void MomentRunsText::mousePressEvent(QMouseEvent *event)
{
    m_pressed = -1;
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<int> run = tappableAt(event->position())) {
            m_pressed = *run;
            event->accept();
            return;
        }
    }
    event->ignore(); // to the control underneath
}

void MomentRunsText::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before anything else, since activate may leave no widget to write to.
    const int pressed = m_pressed;
    m_pressed = -1;
    if (pressed < 0 || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Only a release on the run that was pressed counts; sliding off to plain text or another name
    // cancels the tap.
    if (tappableAt(event->position()) == pressed)
        activate(pressed);
}

void MomentRunsText::mouseMoveEvent(QMouseEvent *event)
{
    if (tappableAt(event->position()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // Ignored so that the control underneath can follow the pointer as well.
    event->ignore();
}

void MomentRunsText::leaveEvent(QEvent *event)
{
    unsetCursor();
    MvView::leaveEvent(event);
}

void MomentRunsText::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && m_focusRun >= 0) {
        event->accept();
        activate(m_focusRun);
        return;
    }
    MvView::keyPressEvent(event);
}

// Tab enters at the first run and Shift+Tab at the last. Focus gained another way, such as by the
// window becoming active again, keeps the run it had, or takes the first if there was none.
void MomentRunsText::focusInEvent(QFocusEvent *event)
{
    MvView::focusInEvent(event);
    if (m_tappable.isEmpty())
        m_focusRun = -1;
    else if (event->reason() == Qt::BacktabFocusReason)
        m_focusRun = int(m_tappable.size()) - 1;
    else if (m_focusRun < 0 || event->reason() == Qt::TabFocusReason)
        m_focusRun = 0;
    announceFocus();
    update();
}

void MomentRunsText::focusOutEvent(QFocusEvent *event)
{
    MvView::focusOutEvent(event);
    update();
}

// With three runs Tab goes 0, 1, 2 and then on to the next widget. Returning true tells Qt that
// the key was used up here.
bool MomentRunsText::focusNextPrevChild(bool next)
{
    // Tab walks the names and links of the text before it leaves it.
    if (hasFocus() && m_focusRun >= 0) {
        const int to = m_focusRun + (next ? 1 : -1);
        if (to >= 0 && to < m_tappable.size()) {
            m_focusRun = to;
            announceFocus();
            update();
            return true;
        }
    }
    return MvView::focusNextPrevChild(next);
}

// The accessible name stays the whole text; the description carries the focused name or link
// alone, and is emptied when there is none.
void MomentRunsText::announceFocus()
{
    if (m_focusRun < 0 || m_focusRun >= m_tappable.size()) {
        setAccessibleDescription(QString());
        return;
    }
    const TextRange r = m_tappable.at(m_focusRun).range;
    setAccessibleDescription(m_text.mid(r.start, r.end - r.start));
}

void MomentRunsText::contextMenuEvent(QContextMenuEvent *event)
{
    if (onLongPress) {
        event->accept();
        onLongPress();
        return;
    }
    event->ignore();
}

void MomentRunsText::envChanged(int changes)
{
    MvView::envChanged(changes);
    // Theme, scale and language: the colours and the sizes of the layout.
    m_styledFor = -1;
    // Kept heights were measured at the old scale. The layout is replaced as well, which is why
    // the style mark above has to be reset with it.
    m_heights.clear();
    m_layout = RichTextLayout(m_text, m_runs, {});
    updateGeometry();
}

} // namespace mv
