#include "ui/toolkit/lazy_list.h"

#include "core/clock.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/quiet_show.h"
#include "ui/toolkit/text_tools.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {
// Building ahead: steps start for this long per idle turn (one step at least), and up
// to one viewport's height beyond the cache area.
constexpr int64_t kAheadBudgetUs = 2'000;
// A turn right after the frame of a move shares that frame's time: its steps start only
// while the frame (from its move on) and the step together stay within this.
constexpr int64_t kFrameTargetUs = 7'000;
// A turn this long after the move of its frame comes between frames, not within one.
constexpr int64_t kFrameIntervalUs = 16'000;
} // namespace

int LazyListSource::measureRow(QWidget *row, int index, int width)
{
    Q_UNUSED(index);
    if (row->hasHeightForWidth())
        return std::max(0, row->heightForWidth(width));
    return std::max(0, row->sizeHint().height());
}

// --- Heights (Fenwick tree) ---

void LazyList::Heights::build(const QList<int> &values)
{
    m_n = int(values.size());
    // Room for a quarter of the list (at least 1024 rows) at each end.
    const int slack = std::max(1024, m_n / 4);
    m_base = slack;
    const int cap = m_base + m_n + slack;
    m_tree.assign(std::size_t(cap) + 1, 0);
    m_total = 0;
    for (int i = 0; i < m_n; ++i) {
        const int pos = m_base + i + 1;
        m_tree[std::size_t(pos)] += values[i];
        m_total += values[i];
    }
    for (int pos = 1; pos <= cap; ++pos) {
        const int parent = pos + (pos & -pos);
        if (parent <= cap)
            m_tree[std::size_t(parent)] += m_tree[std::size_t(pos)];
    }
}

void LazyList::Heights::addAt(int position, int64_t delta)
{
    const int cap = int(m_tree.size()) - 1;
    for (int i = position + 1; i <= cap; i += i & -i)
        m_tree[std::size_t(i)] += delta;
}

void LazyList::Heights::add(int index, int64_t delta)
{
    m_total += delta;
    addAt(m_base + index, delta);
}

void LazyList::Heights::prepend(const QList<int> &values, const QList<int> &all)
{
    const int count = int(values.size());
    if (count > m_base) {
        build(all);
        return;
    }
    m_base -= count;
    m_n += count;
    for (int i = 0; i < count; ++i) {
        m_total += values[i];
        addAt(m_base + i, values[i]);
    }
}

void LazyList::Heights::append(const QList<int> &values, const QList<int> &all)
{
    const int count = int(values.size());
    if (m_base + m_n + count > int(m_tree.size()) - 1) {
        build(all);
        return;
    }
    for (int i = 0; i < count; ++i) {
        m_total += values[i];
        addAt(m_base + m_n + i, values[i]);
    }
    m_n += count;
}

void LazyList::Heights::dropFront(const QList<int> &values, const QList<int> &all)
{
    const int count = int(values.size());
    if (count > m_n) {
        build(all);
        return;
    }
    for (int i = 0; i < count; ++i) {
        m_total -= values[i];
        addAt(m_base + i, -int64_t(values[i]));
    }
    m_base += count;
    m_n -= count;
}

int64_t LazyList::Heights::raw(int positions) const
{
    int64_t sum = 0;
    for (int i = std::min(positions, int(m_tree.size()) - 1); i > 0; i -= i & -i)
        sum += m_tree[std::size_t(i)];
    return sum;
}

int64_t LazyList::Heights::prefix(int count) const
{
    count = std::clamp(count, 0, m_n);
    return raw(m_base + count) - raw(m_base);
}

int LazyList::Heights::indexAt(int64_t y) const
{
    if (m_n == 0)
        return -1;
    if (y < 0)
        return 0;
    // The largest slot whose prefix sum is <= y (counted from the first row) is the row
    // index holding y; the free slots hold nothing.
    const int cap = int(m_tree.size()) - 1;
    int pos = 0;
    int step = 1;
    while (step * 2 <= cap)
        step *= 2;
    int64_t rest = y + raw(m_base);
    for (; step > 0; step /= 2) {
        const int next = pos + step;
        if (next <= cap && m_tree[std::size_t(next)] <= rest) {
            pos = next;
            rest -= m_tree[std::size_t(next)];
        }
    }
    return std::clamp(pos - m_base, 0, m_n - 1);
}

// --- Viewport and scroll bar ---

class LazyList::Viewport : public QWidget {
public:
    explicit Viewport(LazyList *list) : QWidget(list), m_list(list) {}
    QColor background;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        if (!background.isValid())
            return;
        QPainter p(this);
        p.fillRect(e->rect(), background);
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::LayoutRequest) {
            // A row's size hint changed: measure the built rows again.
            for (const Built &b : m_list->m_built)
                if (b.index >= 0 && b.index < int(m_list->m_stamps.size()))
                    m_list->m_stamps[std::size_t(b.index)] = 0;
            m_list->scheduleLayout();
            return true;
        }
        return QWidget::event(e);
    }

private:
    LazyList *m_list;
};

class LazyList::ScrollBar : public QWidget {
public:
    // A child of the viewport, so that scrolling the viewport can move pixels instead of
    // repainting around a sibling that overlaps it.
    ScrollBar(LazyList *list, QWidget *viewport) : QWidget(viewport), m_list(list), m_hide([this] { fadeOut(); })
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        hide();
    }
    bool enabled = true;

    void refresh()
    {
        const int64_t ext = m_list->contentExtent();
        const int v = m_list->height();
        const bool needed = enabled && ext > v && v > 0;
        if (!needed) {
            setGeometry(m_list->width() - dpi(12), 0, dpi(12), v);
            hide();
            return;
        }
        setGeometry(place());
        update();
    }
    void poke()
    {
        if (!enabled || m_list->contentExtent() <= m_list->height())
            return;
        m_shown = true;
        show();
        raise();
        update();
        if (!m_drag && !m_hover)
            armHide();
    }

protected:
    // Where the bar sits in the viewport. A scroll of the viewport moves the bar with the
    // rows, and the bar is then put back: what that repaints is the bar's own area, through
    // every row it crosses. So the bar covers only its thumb while nothing points at it, and
    // the whole track (for paging by a click) while it is hovered or dragged.
    QRect place() const
    {
        const int w = dpi(12);
        const int v = m_list->height();
        if (m_hover || m_drag)
            return QRect(m_list->width() - w, 0, w, v);
        const QRectF t = thumbInList();
        const int top = std::max(0, int(std::floor(t.top())) - 1);
        const int bottom = std::min(v, int(std::ceil(t.bottom())) + 1);
        return QRect(m_list->width() - w, top, w, std::max(0, bottom - top));
    }
    // The thumb in this widget's coordinates.
    QRectF thumb() const { return thumbInList().translated(0, -y()); }
    // The thumb with its top in the list's coordinates.
    QRectF thumbInList() const
    {
        const double ext = double(m_list->contentExtent());
        const double v = m_list->height();
        const double span = m_list->maxTop() - m_list->minTop();
        const double len = std::max(dp(36), v * v / std::max(1.0, ext));
        const double frac = span > 0 ? (m_list->m_top - m_list->minTop()) / span : 0;
        const double y = dp(3) + frac * (v - dp(6) - len);
        const double w = (m_hover || m_drag) ? dp(7) : dp(5);
        return QRectF(width() - w - dp(3), y, w, len);
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_shown)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = isDark(m_list);
        const bool strong = m_hover || m_drag;
        const QColor c = dark ? QColor(255, 255, 255, strong ? 110 : 70) : QColor(21, 32, 45, strong ? 100 : 60);
        const QRectF t = thumb();
        // The thumb moves on every scrolled frame but keeps its shape: it is drawn once
        // into a picture, and that picture is placed on whole pixels. (A rounded shape
        // this tall is filled by the raster engine on worker threads, which the UI
        // thread would wait for on every frame.)
        const QPoint at(int(std::floor(t.left())), int(std::lround(t.top())));
        const QPointF within(t.left() - at.x(), 0);
        const QRect area(QPoint(0, 0), QSize(int(std::ceil(within.x() + t.width())), int(std::ceil(t.height()))));
        const uint64_t state = uint64_t(c.rgba()) | uint64_t(std::lround(within.x() * 64)) << 32;
        p.translate(at);
        m_thumb.draw(p, this, area, state, [&](QPainter &q) {
            q.setPen(Qt::NoPen);
            q.setBrush(c);
            q.drawRoundedRect(QRectF(within, t.size()), t.width() / 2, t.width() / 2);
        });
    }
    void enterEvent(QEnterEvent *) override
    {
        m_hover = true;
        m_hide.stop();
        poke();
        refresh();
    }
    void leaveEvent(QEvent *) override
    {
        m_hover = false;
        update();
        if (!m_drag) {
            refresh();
            armHide();
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        const QRectF t = thumb();
        if (t.adjusted(-dp(4), 0, dp(4), 0).contains(e->position())) {
            m_drag = true;
            m_dragStart = e->position().y();
            m_topStart = m_list->m_top;
        } else {
            // Page towards the click.
            const double v = m_list->height();
            m_list->stopAnimation();
            m_list->setTop(m_list->m_top + (e->position().y() < t.top() ? -v * 0.9 : v * 0.9));
        }
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_drag)
            return;
        const double v = m_list->height();
        const double span = m_list->maxTop() - m_list->minTop();
        const double track = v - dp(6) - thumb().height();
        if (track <= 0)
            return;
        m_list->stopAnimation();
        m_list->setTop(m_topStart + (e->position().y() - m_dragStart) * span / track);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        m_drag = false;
        update();
        if (!m_hover) {
            refresh();
            armHide();
        }
    }

private:
    // The bar fades 900 ms after the last scroll. One timer runs at a time and is only
    // moved on when it fires, so that scrolling allocates nothing per frame.
    void armHide()
    {
        m_hideAt = nowMs() + 900;
        if (!m_hide.isActive())
            m_hide.start(900);
    }
    void fadeOut()
    {
        if (m_hover || m_drag)
            return;
        const int64_t left = m_hideAt - nowMs();
        if (left > 0) {
            m_hide.start(left);
            return;
        }
        m_shown = false;
        update();
    }
    LazyList *m_list;
    PaintCache m_thumb;
    ClockTimer m_hide;
    int64_t m_hideAt = 0;
    bool m_shown = false;
    bool m_hover = false;
    bool m_drag = false;
    double m_dragStart = 0;
    double m_topStart = 0;
};

// --- LazyList ---

LazyList::LazyList(QWidget *parent)
    : MvView(parent), m_viewport(new Viewport(this)), m_aheadTimer(new QTimer(this))
{
    m_bar = new ScrollBar(this, m_viewport);
    // A zero timer, started once the frame a layout asked for is drawn and flushed: it
    // runs when the events waiting then are handled, between frames.
    m_aheadTimer->setSingleShot(true);
    m_aheadTimer->setInterval(0);
    connect(m_aheadTimer, &QTimer::timeout, this, &LazyList::buildAhead);
    m_scale = UiEnv::instance().scale();
    setFocusPolicy(Qt::WheelFocus);
    m_viewport->setGeometry(rect());
}

LazyList::~LazyList() { stopAnimation(); }

void LazyList::setSource(LazyListSource *source)
{
    m_source = source;
    m_direction = 0;
    forgetAhead();
    for (std::size_t i = m_built.size(); i-- > 0;)
        dropBuilt(i);
    m_keys.clear();
    m_heights.clear();
    m_stamps.clear();
    m_keyIndexValid = false;
    m_top = 0;
    m_pending = Anchor();
    if (m_bottom)
        m_pending.stick = true;
    m_pending.valid = false;
    if (source) {
        const int n = source->rowCount();
        m_keys.reserve(n);
        m_heights.reserve(n);
        for (int i = 0; i < n; ++i) {
            m_keys << source->rowKey(i);
            m_heights.push_back(estimatePx(i));
        }
        m_stamps = QList<uint32_t>(n, 0u);
    }
    m_tree.build(m_heights);
    rebuildIndex();
    m_top = m_bottom ? maxTop() : 0;
    scheduleLayout();
}

void LazyList::setBottomAnchored(bool bottom)
{
    if (bottom == m_bottom)
        return;
    m_bottom = bottom;
    m_top = m_bottom ? maxTop() : minTop();
    scheduleLayout();
}

void LazyList::setPadding(double top, double bottom)
{
    m_pending = captureAnchor();
    m_padTop = top;
    m_padBottom = bottom;
    scheduleLayout();
}

void LazyList::setCacheExtent(double logical)
{
    m_cache = std::max(0.0, logical);
    scheduleLayout();
}

void LazyList::setBackground(const QColor &color)
{
    m_viewport->background = color;
    m_viewport->setAttribute(Qt::WA_OpaquePaintEvent, color.isValid() && color.alpha() == 255);
    m_viewport->update();
}

void LazyList::setScrollBarShown(bool shown)
{
    m_bar->enabled = shown;
    m_bar->refresh();
}

int LazyList::estimatePx(int index) const
{
    const double e = m_source ? m_source->estimateRow(index) : 56;
    return std::max(0, int(std::lround(dp(e))));
}

void LazyList::rebuildIndex() const
{
    if (m_keyIndexValid)
        return;
    m_keyIndex.clear();
    m_keyIndex.reserve(m_keys.size());
    for (int i = 0; i < m_keys.size(); ++i)
        m_keyIndex.insert(m_keys[i], i);
    m_origin = 0;
    m_keyIndexValid = true;
}

int LazyList::indexOfKey(const QString &key) const
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        rebuildIndex();
        const auto it = m_keyIndex.constFind(key);
        if (it == m_keyIndex.constEnd())
            return -1;
        const int64_t i = it.value() - m_origin;
        if (i >= 0 && i < m_keys.size() && m_keys[int(i)] == key)
            return int(i);
        m_keyIndexValid = false; // out of step: build it again
    }
    return -1;
}

// --- Data changes ---

void LazyList::reload()
{
    forgetAhead(); // its rows are indexed anew
    if (!m_source) {
        setSource(nullptr);
        return;
    }
    Anchor a = captureAnchor();
    // Visible rows, in case the anchor row goes away.
    struct Visible {
        QString key;
        int index;
        double screen;
    };
    std::vector<Visible> fallback;
    if (a.valid) {
        const double top = m_top;
        for (const Built &b : m_built) {
            const double y = rowTop(b.index) - top;
            const int h = m_heights[b.index];
            if (y + h > 0 && y < height())
                fallback.push_back({b.key, b.index, a.bottomEdge ? y + h : y});
        }
    }
    // The new keys are compared with the old ones from both ends; only the rows in
    // between are matched through a map, so a reload that changed a few rows (or none)
    // costs one pass over the keys.
    const int oldN = int(m_keys.size());
    const int n = m_source->rowCount();
    QStringList keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i)
        keys << m_source->rowKey(i);
    int head = 0;
    while (head < n && head < oldN && keys[head] == m_keys[head])
        ++head;
    int tail = 0;
    while (tail < n - head && tail < oldN - head && keys[n - 1 - tail] == m_keys[oldN - 1 - tail])
        ++tail;
    const bool sameKeys = n == oldN && head == n;
    // Old rows between the matching ends by key, and new ones.
    QHash<QString, int> oldMiddle;
    QHash<QString, int> newMiddle;
    if (!sameKeys) {
        oldMiddle.reserve(oldN - head - tail);
        for (int j = head; j < oldN - tail; ++j)
            oldMiddle.insert(m_keys[j], j);
        newMiddle.reserve(n - head - tail);
        for (int i = head; i < n - tail; ++i)
            newMiddle.insert(keys[i], i);
    }
    // The new index of an old row (-1: gone).
    const auto moved = [&](const QString &key, int oldIndex) -> int {
        if (oldIndex < head)
            return oldIndex;
        if (oldIndex >= oldN - tail)
            return oldIndex + (n - oldN);
        return newMiddle.value(key, -1);
    };
    if (!sameKeys) {
        QList<int> heights;
        QList<uint32_t> stamps;
        heights.reserve(n);
        stamps.reserve(n);
        heights << m_heights.mid(0, head);
        stamps << m_stamps.mid(0, head);
        for (int i = head; i < n - tail; ++i) {
            const auto found = oldMiddle.constFind(keys[i]);
            if (found != oldMiddle.constEnd()) {
                heights.push_back(m_heights[found.value()]);
                stamps.push_back(m_stamps[found.value()]);
            } else {
                heights.push_back(estimatePx(i));
                stamps.push_back(0);
            }
        }
        heights << m_heights.mid(oldN - tail);
        stamps << m_stamps.mid(oldN - tail);
        m_heights = std::move(heights);
        m_stamps = std::move(stamps);
    }
    for (std::size_t i = m_built.size(); i-- > 0;) {
        Built &b = m_built[i];
        const int j = moved(b.key, b.index);
        if (j < 0 || !b.widget) {
            dropBuilt(i);
            continue;
        }
        b.index = j;
    }
    if (a.valid) {
        a.index = moved(a.key, a.index);
        if (a.index < 0) {
            a.valid = false;
            for (const Visible &v : fallback) {
                const int j = moved(v.key, v.index);
                if (j >= 0) {
                    a.valid = true;
                    a.index = j;
                    a.key = v.key;
                    a.screen = v.screen;
                    break;
                }
            }
        }
    }
    if (!sameKeys) {
        // The key map follows rows added at the front (older pages); otherwise it is made
        // again when a key is next looked up.
        const int added = n - oldN;
        if (m_keyIndexValid && tail == oldN && added > 0) {
            m_origin -= added;
            for (int i = 0; i < added; ++i)
                m_keyIndex.insert(keys[i], m_origin + i);
        } else {
            m_keyIndexValid = false;
        }
        m_keys = std::move(keys);
    }
    std::sort(m_built.begin(), m_built.end(), [](const Built &x, const Built &y) { return x.index < y.index; });
    // The heights match the new keys before the source sees a row: an update may ask
    // the list where its rows are.
    if (!sameKeys)
        m_tree.build(m_heights);
    for (const Built &b : m_built) {
        m_source->updateRow(b.widget, b.index);
        if (!m_source->rowKept(b.widget, b.index))
            m_stamps[b.index] = 0;
    }
    m_pending = a;
    m_pending.valid = a.valid || a.stick;
    scheduleLayout();
}

void LazyList::insertRows(int at, int count)
{
    if (m_aheadTo >= at && count > 0)
        m_aheadTo += count; // the rows built ahead move with their rows
    if (!m_source || count <= 0)
        return;
    at = std::clamp(at, 0, int(m_keys.size()));
    Anchor a = captureAnchor();
    if (a.valid && a.index >= at)
        a.index += count;
    QStringList added;
    QList<int> heights;
    added.reserve(count);
    heights.reserve(count);
    for (int i = 0; i < count; ++i) {
        added << m_source->rowKey(at + i);
        heights.push_back(estimatePx(at + i));
    }
    const int n = int(m_keys.size());
    if (m_keyIndexValid && (at == 0 || at == n)) {
        // Older pages come at the front, new messages at the end: the map stays.
        const int64_t first = at == 0 ? m_origin - count : m_origin + n;
        if (at == 0)
            m_origin -= count;
        for (int i = 0; i < count; ++i)
            m_keyIndex.insert(added[i], first + i);
    } else {
        m_keyIndexValid = false;
    }
    if (at == 0) {
        // Lists grow into the free room at their front: no row after the page moves.
        for (int i = count; i-- > 0;) {
            m_keys.prepend(added[i]);
            m_heights.prepend(heights[i]);
            m_stamps.prepend(0u);
        }
        m_tree.prepend(heights, m_heights);
    } else if (at == n) {
        m_keys.append(added);
        m_heights.append(heights);
        m_stamps.append(QList<uint32_t>(count, 0u));
        m_tree.append(heights, m_heights);
    } else {
        QStringList keys = m_keys.mid(0, at);
        keys.reserve(n + count);
        keys << added << m_keys.mid(at);
        m_keys = std::move(keys);
        m_heights = m_heights.mid(0, at) + heights + m_heights.mid(at);
        m_stamps = m_stamps.mid(0, at) + QList<uint32_t>(count, 0u) + m_stamps.mid(at);
        m_tree.build(m_heights);
    }
    for (Built &b : m_built)
        if (b.index >= at)
            b.index += count;
    m_pending = a;
    scheduleLayout();
}

void LazyList::removeRows(int at, int count)
{
    if (m_aheadTo >= at + count)
        m_aheadTo -= count;
    else if (m_aheadTo >= at)
        forgetAhead();
    const int n = int(m_keys.size());
    if (at < 0 || at >= n || count <= 0)
        return;
    count = std::min(count, n - at);
    Anchor a = captureAnchor();
    if (a.valid) {
        if (a.index >= at + count) {
            a.index -= count;
        } else if (a.index >= at) {
            // The anchor row goes: the row after the removed ones takes its place.
            if (at < n - count) {
                a.index = at;
            } else {
                a.valid = false;
            }
        }
    }
    for (std::size_t i = m_built.size(); i-- > 0;) {
        Built &b = m_built[i];
        if (b.index >= at && b.index < at + count)
            dropBuilt(i);
        else if (b.index >= at + count)
            b.index -= count;
    }
    if (m_keyIndexValid && (at == 0 || at + count == n)) {
        for (int i = at; i < at + count; ++i)
            m_keyIndex.remove(m_keys[i]);
        if (at == 0)
            m_origin += count;
    } else {
        m_keyIndexValid = false;
    }
    const QList<int> dropped = m_heights.mid(at, count);
    m_keys.remove(at, count);
    m_heights.remove(at, count);
    m_stamps.remove(at, count);
    if (at == 0)
        m_tree.dropFront(dropped, m_heights);
    else
        m_tree.build(m_heights);
    m_pending = a;
    scheduleLayout();
}

void LazyList::updateRows(int at, int count)
{
    if (!m_source)
        return;
    const int n = int(m_keys.size());
    const int end = std::min(n, at + count);
    m_pending = captureAnchor();
    for (int i = std::max(0, at); i < end; ++i)
        m_stamps[std::size_t(i)] = 0;
    for (const Built &b : m_built)
        if (b.index >= at && b.index < end && b.widget)
            m_source->updateRow(b.widget, b.index);
    scheduleLayout();
}

void LazyList::rowHeightChanged(QWidget *row)
{
    while (row && row->parentWidget() != m_viewport)
        row = row->parentWidget();
    if (!row)
        return;
    for (const Built &b : m_built) {
        if (b.widget == row) {
            if (b.index >= 0 && b.index < int(m_stamps.size()))
                m_stamps[std::size_t(b.index)] = 0;
            scheduleLayout();
            return;
        }
    }
}

void LazyList::invalidateHeights()
{
    m_pending = captureAnchor();
    ++m_gen;
    scheduleLayout();
}

// --- Geometry ---

int LazyList::rowTop(int index) const { return int(std::lround(dp(m_padTop))) + int(m_tree.prefix(index)); }

int64_t LazyList::contentExtent() const
{
    return int64_t(std::lround(dp(m_padTop))) + m_tree.total() + int64_t(std::lround(dp(m_padBottom)));
}

double LazyList::maxTop() const
{
    const double room = double(contentExtent()) - height();
    return m_bottom ? room : std::max(0.0, room);
}

double LazyList::minTop() const { return m_bottom ? std::min(0.0, maxTop()) : 0.0; }

void LazyList::clampTop() { m_top = std::clamp(m_top, minTop(), std::max(minTop(), maxTop())); }

double LazyList::offset() const
{
    const_cast<LazyList *>(this)->ensureLayout();
    return m_bottom ? maxTop() - m_top : m_top - minTop();
}

double LazyList::maxOffset() const
{
    const_cast<LazyList *>(this)->ensureLayout();
    return std::max(0.0, maxTop() - minTop());
}

bool LazyList::hasPosition() const { return m_source && width() > 0 && height() > 0; }

int64_t LazyList::contentHeight() const { return contentExtent(); }

LazyList::Anchor LazyList::captureAnchor(int viewHeight) const
{
    if (m_pending.valid || m_pending.stick)
        return m_pending;
    Anchor a;
    // The view as it was laid out (a resize asks with the height it had before).
    const int v = viewHeight >= 0 ? viewHeight : height();
    const int n = int(m_keys.size());
    const double room = double(contentExtent()) - v;
    const double lowest = m_bottom ? std::min(0.0, room) : 0.0;
    a.stick = m_bottom && (room - m_top) <= 0.5;
    if (n == 0 || v <= 0)
        return a;
    const int pad = int(std::lround(dp(m_padTop)));
    // At the top edge the top row holds still (a list jumped to its oldest end stays
    // there); otherwise the row at the edge the list grows from: the top row, or the
    // bottom row in bottom-anchored mode.
    const bool atTop = m_top <= lowest + 0.5;
    if (!m_bottom || atTop) {
        const int i = m_tree.indexAt(int64_t(std::floor(m_top)) - pad);
        a.index = i;
        a.screen = rowTop(i) - m_top;
    } else {
        const int i = m_tree.indexAt(int64_t(std::floor(m_top)) + v - 1 - pad);
        a.index = i;
        a.bottomEdge = true;
        // Held at its distance from the bottom edge, in the view as it is now.
        a.screen = rowTop(i) + m_heights[std::size_t(i)] - m_top - (v - height());
    }
    a.key = m_keys[a.index];
    a.valid = true;
    a.stickTop = m_topSticky && !m_bottom && atTop;
    return a;
}

void LazyList::applyAnchor(const Anchor &a)
{
    if (a.stick) {
        m_top = maxTop();
        return;
    }
    if (a.stickTop) {
        m_top = minTop();
        return;
    }
    if (!a.valid || a.index < 0 || a.index >= int(m_keys.size()))
        return;
    if (!a.bottomEdge)
        m_top = rowTop(a.index) - a.screen;
    else
        m_top = rowTop(a.index) + m_heights[std::size_t(a.index)] - a.screen;
}

LazyList::Built *LazyList::builtAt(int index)
{
    auto it = std::lower_bound(m_built.begin(), m_built.end(), index,
                               [](const Built &b, int i) { return b.index < i; });
    if (it != m_built.end() && it->index == index)
        return &*it;
    return nullptr;
}

QWidget *LazyList::ensureBuilt(int index)
{
    if (Built *b = builtAt(index); b && b->widget)
        return b->widget;
    QWidget *w = m_source->buildRow(index);
    ++m_rowsMade;
    if (!w)
        w = new QWidget;
    w->setParent(m_viewport);
    if (m_bar->isVisible()) {
        // Restacking marks the row's area of the viewport for repainting, shown or not:
        // a row not placed yet has the default 640 x 480 at the top, and every row built
        // during a scroll would have the viewport repaint most of what the scroll moved.
        // Its place comes with the layout; until then it covers nothing.
        w->setGeometry(QRect());
        w->stackUnder(m_bar);
    }
    Built b{index, m_keys[index], w};
    auto it = std::lower_bound(m_built.begin(), m_built.end(), index,
                               [](const Built &x, int i) { return x.index < i; });
    if (it != m_built.end() && it->index == index)
        *it = b;
    else
        m_built.insert(it, b);
    return w;
}

void LazyList::dropBuilt(std::size_t at)
{
    if (QWidget *w = m_built[at].widget) {
        w->hide();
        w->deleteLater();
    }
    m_built.erase(m_built.begin() + std::ptrdiff_t(at));
}

bool LazyList::skipped(int index)
{
    if (!m_source->rowCollapsed(index))
        return false;
    const Built *b = builtAt(index);
    return !b || !b->widget;
}

bool LazyList::measure(int index)
{
    if (m_stamps[std::size_t(index)] == m_gen)
        return false;
    if (skipped(index)) {
        // Not stamped: measured once it is a row again.
        const int old = m_heights[std::size_t(index)];
        m_heights[std::size_t(index)] = 0;
        m_tree.add(index, -old);
        return old != 0;
    }
    QWidget *w = ensureBuilt(index);
    const int h = m_source->measureRow(w, index, m_width);
    ++m_rowsMeasured;
    m_stamps[std::size_t(index)] = m_gen;
    const int old = m_heights[std::size_t(index)];
    if (h == old)
        return false;
    m_heights[std::size_t(index)] = h;
    m_tree.add(index, h - old);
    return true;
}

void LazyList::scheduleLayout()
{
    m_dirty = true;
    if (!m_posted) {
        m_posted = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
}

void LazyList::ensureLayout()
{
    if (m_dirty && !m_inLayout)
        layoutRows();
}

void LazyList::layoutRows()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    m_dirty = false;
    const int w = width();
    const int v = height();
    const int n = int(m_keys.size());
    if (!m_source || w <= 0 || v <= 0) {
        m_inLayout = false;
        m_bar->refresh();
        return;
    }
    if (w != m_width) {
        m_width = w;
        ++m_gen;
    }
    const Anchor a = captureAnchor();
    m_pending = Anchor();
    const int pad = int(std::lround(dp(m_padTop)));
    const int cache = int(std::lround(dp(m_cache)));
    int first = 0, last = -1;
    auto range = [&] {
        if (n == 0) {
            first = 0;
            last = -1;
            return;
        }
        const int64_t top = int64_t(std::floor(m_top));
        first = m_tree.indexAt(top - cache - pad);
        last = m_tree.indexAt(top + v + cache - pad);
    };
    for (int round = 0; round < 8; ++round) {
        applyAnchor(a);
        clampTop();
        range();
        bool changed = false;
        for (int i = first; i <= last; ++i)
            changed |= measure(i);
        if (!changed)
            break;
    }
    applyAnchor(a);
    clampTop();
    range();

    // Build what the range holds, drop what it lost.
    for (int i = first; i <= last; ++i)
        if (!skipped(i))
            ensureBuilt(i);
    // A row shown or hidden below asks the viewport for a new layout, as every widget
    // does; that request is this pass's own and must not have every built row measured
    // again. A request already waiting (a row's size changed) is handled first.
    QCoreApplication::sendPostedEvents(m_viewport, QEvent::LayoutRequest);
    // Rows built ahead in the way the list moves stay; rows ahead the other way go.
    int keepFirst = first, keepLast = last;
    if (m_aheadTo >= 0 && m_direction > 0)
        keepLast = std::max(last, std::min(m_aheadTo, n - 1));
    else if (m_aheadTo >= 0 && m_direction < 0)
        keepFirst = std::min(first, m_aheadTo);
    for (std::size_t i = m_built.size(); i-- > 0;) {
        const Built &b = m_built[i];
        if (!b.widget || b.index < keepFirst || b.index > keepLast)
            dropBuilt(i);
    }
    const int itop = int(std::floor(m_top));
    const QuietShow quiet(m_viewport);
    for (Built &b : m_built) {
        const QRect r(0, rowTop(b.index) - itop, w, m_heights[std::size_t(b.index)]);
        if (b.widget->geometry() != r)
            b.widget->setGeometry(r);
        if (b.widget->isHidden())
            b.widget->show();
        if (r.bottom() >= 0 && r.top() < v)
            b.drawn = true; // on screen: drawn with the frame
    }
    QCoreApplication::removePostedEvents(m_viewport, QEvent::LayoutRequest);
    m_inLayout = false;
    m_bar->refresh();
    emitIfMoved();
    if (m_direction != 0)
        aheadAfterFrame();
}

void LazyList::aheadAfterFrame()
{
    // A turn waiting to run would hold back the frame this layout asks for (the frame is
    // drawn when the update request comes, and a turn started before it is handled
    // first): the turn waits until that frame is flushed.
    m_aheadTimer->stop();
    if (m_aheadWaits)
        return;
    m_aheadWaits = true;
    afterFrame(this, [this] {
        m_aheadWaits = false;
        // The frame now drawn started with this move (none: a frame of rows built ahead).
        m_frameMoveUs = m_moveUs;
        m_moveUs = -1;
        if (m_direction != 0)
            m_aheadTimer->start();
    });
}

std::pair<int, int> LazyList::cacheRange() const
{
    const int n = int(m_keys.size());
    if (n == 0)
        return {0, -1};
    const int pad = int(std::lround(dp(m_padTop)));
    const int cache = int(std::lround(dp(m_cache)));
    const int64_t top = int64_t(std::floor(m_top));
    return {m_tree.indexAt(top - cache - pad), m_tree.indexAt(top + height() + cache - pad)};
}

int LazyList::builtAhead() const
{
    const auto [first, last] = cacheRange();
    return int(std::count_if(m_built.cbegin(), m_built.cend(),
                             [first, last](const Built &b) { return b.widget && (b.index < first || b.index > last); }));
}

void LazyList::forgetAhead() { m_aheadTo = -1; }

// Builds and measures the next rows beyond the cache area in the way the list last
// moved, for a short while, and places them off screen; what is on screen holds still
// (rows measured above it move the offset, not the rows). Goes on in the next idle turn
// until a viewport's height is built ahead.
//
// Making a row and measuring it are two steps, and a step starts only when what such a
// step has cost so far still fits in the turn's budget (the first step of a turn always
// starts): a row that is slow to make leaves its measuring to the next turn, and a turn
// overruns its budget only by a step slower than those before it. The time is read from
// the process clock (tests move it).
//
// A turn that follows the frame of a move (a fling's frames) starts its steps only while
// that frame, from its move on, and the step fit in the frame's target; when even its first step does not fit, the turn makes it only when
// the rows ahead do not cover the next move of that size (the next frame would make that
// row itself), and otherwise waits for the next frame. Turns between frames (the list at
// rest) have the whole budget.
//
// With time left, rows placed off screen that have not been drawn yet are drawn once
// into a scratch picture, the nearest to the screen first, with the same budget: what
// they keep of their drawing (a picture's layer, shapes laid out once) is then ready
// when they come on screen, and their first frame there only copies it.
void LazyList::buildAhead()
{
    if (!m_source || m_direction == 0 || m_inLayout || !hasPosition())
        return;
    if (m_dirty) {
        layoutRows(); // starts the next turn
        return;
    }
    const auto [first, last] = cacheRange();
    const int n = int(m_keys.size());
    const int goal = height();
    // Where the rows ahead go on from, and how far beyond the cache area they reach. A
    // row made in the last turn but not yet measured is where this turn starts.
    int next = 0;
    int64_t reached = 0;
    if (m_direction > 0) {
        const int from = std::max(last, m_aheadTo);
        next = from + 1;
        if (from > last && !measuredNow(from))
            next = from;
        reached = next > last + 1 ? rowTop(next) - rowTop(last + 1) : 0;
    } else {
        const int from = m_aheadTo >= 0 ? std::min(first, m_aheadTo) : first;
        next = from - 1;
        if (from < first && !measuredNow(from))
            next = from;
        reached = next < first - 1 ? rowTop(first) - rowTop(next + 1) : 0;
    }
    const int64_t start = nowUs();
    int64_t deadline = start + kAheadBudgetUs;
    bool inFling = false;
    if (m_frameMoveUs >= 0 && start - m_frameMoveUs < kFrameIntervalUs) {
        inFling = true;
        deadline = std::min(deadline, m_frameMoveUs + kFrameTargetUs);
    }
    m_frameMoveUs = -1; // the next turn follows a frame of its own
    const bool needed = reached < m_movePx; // the next move of this size would make a row
    bool worked = false;
    const auto fits = [&](int64_t cost) {
        if (!worked && (!inFling || needed))
            return true;
        return nowUs() + cost <= deadline;
    };
    // Rises at once to a slower step, comes down by a quarter of the way to a quicker one.
    const auto note = [](int64_t &cost, int64_t took) { cost = took >= cost ? took : cost - (cost - took) / 4; };
    const Anchor a = captureAnchor();
    while (next >= 0 && next < n && reached < goal) {
        if (!skipped(next)) {
            const Built *b = builtAt(next);
            if (!b || !b->widget) {
                if (!fits(m_makeCostUs))
                    break;
                const int queued = emojiPictureCounts().queued;
                const int64_t t = nowUs();
                ensureBuilt(next);
                note(m_makeCostUs, nowUs() - t);
                worked = true;
                m_aheadTo = next; // kept by the layout below, measured first next turn
                // Its emoji pictures are being made on the worker: measured now, the row
                // would shape its emoji itself; in the next turn their pictures, and their
                // advances with them, are ready.
                if (emojiPictureCounts().queued != queued && emojiPicturesInFlight() > 0)
                    break;
            }
            if (m_stamps[std::size_t(next)] != m_gen) {
                if (!fits(m_measureCostUs))
                    break;
                const int64_t t = nowUs();
                measure(next);
                note(m_measureCostUs, nowUs() - t);
                worked = true;
            }
        }
        reached += m_heights[std::size_t(next)];
        m_aheadTo = next;
        next += m_direction;
    }
    // Drawing ahead: only once the rows ahead are made and measured, not past a step that
    // did not fit.
    if (!(next >= 0 && next < n && reached < goal)) {
        const int itop = int(std::floor(m_top));
        const int v = height();
        const int w = width();
        const auto placed = [&](const Built &b) {
            return b.widget && !b.drawn && m_stamps[std::size_t(b.index)] == m_gen &&
                   b.widget->geometry() == QRect(0, rowTop(b.index) - itop, w, m_heights[std::size_t(b.index)]) &&
                   !b.widget->isHidden() && m_heights[std::size_t(b.index)] > 0;
        };
        // Drawing costs about in proportion to a row's height (a picture's layer, a long
        // text's lines): the cost learnt is per 100 px.
        const auto drawFits = [&](int rowHeight) {
            return (!worked && !inFling) || nowUs() + m_drawCostUs * rowHeight / 100 <= deadline;
        };
        for (std::size_t k = 0; k < m_built.size(); ++k) {
            // In the way the list moves, from the screen outwards.
            Built &b = m_built[m_direction > 0 ? k : m_built.size() - 1 - k];
            const QRect r = b.widget ? b.widget->geometry() : QRect();
            if (!placed(b) || (m_direction > 0 ? r.top() < v : r.bottom() >= 0))
                continue;
            const int rowHeight = std::max(1, r.height());
            if (!drawFits(rowHeight))
                break;
            const int64_t t = nowUs();
            drawAhead(b.widget);
            note(m_drawCostUs, (nowUs() - t) * 100 / rowHeight);
            b.drawn = true;
            worked = true;
        }
    }
    if (!worked) {
        if (inFling && next >= 0 && next < n && reached < goal)
            aheadAfterFrame(); // no room in this frame: the next turn comes after the next one
        return;
    }
    applyAnchor(a);
    clampTop();
    layoutRows();
}

void LazyList::drawAhead(QWidget *row)
{
    // The row and each of its shown widgets paint once, each into one pixel: what a row
    // keeps of its drawing (cached pictures, layers) is made now, and no picture of the
    // row's size is written, which would be new memory for every taller row.
    const qreal ratio = row->devicePixelRatioF();
    if (m_scratch.isNull() || m_scratch.devicePixelRatio() != ratio) {
        const int side = int(std::ceil(ratio));
        m_scratch = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        m_scratch.setDevicePixelRatio(ratio);
    }
    QPainter p(&m_scratch);
    const QRegion corner(0, 0, 1, 1);
    row->render(&p, QPoint(), corner, {});
    const QList<QWidget *> inside = row->findChildren<QWidget *>();
    for (QWidget *w : inside) {
        if (w->isVisibleTo(row) && !w->size().isEmpty())
            w->render(&p, QPoint(), corner, {});
    }
}

bool LazyList::measuredNow(int index)
{
    if (index < 0 || index >= int(m_stamps.size()) || m_stamps[std::size_t(index)] == m_gen)
        return true;
    const Built *b = builtAt(index);
    return !b || !b->widget;
}

void LazyList::setTop(double top)
{
    const int64_t startUs = nowUs();
    ensureLayout();
    const int before = int(std::floor(m_top));
    m_top = top;
    clampTop();
    const int after = int(std::floor(m_top));
    if (before != after) {
        if (m_moveUs < 0)
            m_moveUs = startUs; // the first move of the frame to come
        m_movePx = std::abs(after - before);
        const int direction = after > before ? 1 : -1;
        if (direction != m_direction) {
            m_direction = direction;
            forgetAhead(); // those rows are dropped by the layout below
        }
        m_viewport->scroll(0, before - after);
        m_bar->poke();
    }
    layoutRows();
}

void LazyList::emitIfMoved()
{
    const double off = m_bottom ? maxTop() - m_top : m_top - minTop();
    const double max = std::max(0.0, maxTop() - minTop());
    if (max != m_lastMax) {
        m_lastMax = max;
        emit extentChanged();
    }
    if (off != m_lastOffset) {
        m_lastOffset = off;
        emit scrolled(off);
    }
}

// --- Scrolling ---

void LazyList::jumpTo(double offset)
{
    stopAnimation();
    ensureLayout();
    setTop(m_bottom ? maxTop() - offset : minTop() + offset);
}

void LazyList::scrollBy(double delta)
{
    stopAnimation();
    ensureLayout();
    setTop(m_top + (m_bottom ? -delta : delta));
}

void LazyList::stopAnimation()
{
    if (m_anim) {
        auto *anim = m_anim;
        m_anim = nullptr;
        delete anim;
    }
}

void LazyList::animateTo(double target, int ms, QEasingCurve curve)
{
    stopAnimation();
    ensureLayout();
    const double from = offset();
    if (ms <= 0 || std::abs(target - from) < 0.5) {
        jumpTo(target);
        return;
    }
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(ms);
    anim->setEasingCurve(curve);
    anim->setStartValue(from);
    anim->setEndValue(target);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double off = v.toDouble();
        setTop(m_bottom ? maxTop() - off : minTop() + off);
    });
    connect(anim, &QVariantAnimation::finished, this, [this, anim] {
        if (m_anim == anim)
            m_anim = nullptr;
        anim->deleteLater();
    });
    m_anim = anim;
    anim->start();
}

bool LazyList::jumpToKey(const QString &key, double alignment)
{
    const int index = indexOfKey(key);
    if (index < 0)
        return false;
    stopAnimation();
    ensureLayout();
    Anchor a;
    a.valid = true;
    a.index = index;
    a.key = key;
    const int v = height();
    if (m_source && width() > 0 && v > 0) {
        if (m_width != width()) {
            m_width = width();
            ++m_gen;
        }
        measure(index);
    }
    const double h = m_heights[std::size_t(index)];
    a.bottomEdge = m_bottom;
    a.screen = m_bottom ? v - alignment * (v - h) : alignment * (v - h);
    m_pending = a;
    const int before = int(std::floor(m_top));
    layoutRows();
    if (int(std::floor(m_top)) != before)
        m_bar->poke();
    update();
    return true;
}

bool LazyList::animateToKey(const QString &key, double alignment, int ms, QEasingCurve curve)
{
    const int index = indexOfKey(key);
    if (index < 0)
        return false;
    ensureLayout();
    Built *b = builtAt(index);
    if (!b || !b->widget || ms <= 0)
        return jumpToKey(key, alignment);
    const int v = height();
    const double h = m_heights[std::size_t(index)];
    const double y = rowTop(index) - m_top;
    double target;
    if (!m_bottom) {
        const double want = alignment * (v - h);
        target = offset() + (y - want);
    } else {
        const double want = v - alignment * (v - h);
        target = offset() - (y + h - want);
    }
    target = std::clamp(target, 0.0, maxOffset());
    animateTo(target, ms, curve);
    return true;
}

// --- Rows on screen ---

QWidget *LazyList::rowWidget(const QString &key) const
{
    const_cast<LazyList *>(this)->ensureLayout();
    for (const Built &b : m_built)
        if (b.key == key)
            return b.widget;
    return nullptr;
}

QRect LazyList::rowRect(const QString &key) const
{
    QWidget *w = rowWidget(key);
    if (!w)
        return QRect();
    return w->geometry();
}

QStringList LazyList::builtKeys() const
{
    QStringList out;
    for (const Built &b : m_built)
        out << b.key;
    return out;
}

QStringList LazyList::visibleKeys() const
{
    const_cast<LazyList *>(this)->ensureLayout();
    QStringList out;
    for (const Built &b : m_built) {
        if (!b.widget)
            continue;
        const QRect r = b.widget->geometry();
        if (r.bottom() >= 0 && r.top() < height() && r.height() > 0)
            out << b.key;
    }
    return out;
}

int LazyList::preferredHeight(int width)
{
    if (!m_source || width <= 0)
        return int(contentExtent());
    int64_t sum = std::lround(dp(m_padTop)) + std::lround(dp(m_padBottom));
    const int n = int(m_keys.size());
    for (int i = 0; i < n; ++i) {
        if (i >= 400) {
            sum += m_heights[std::size_t(i)];
            continue;
        }
        if (width == m_width && m_stamps[std::size_t(i)] == m_gen) {
            sum += m_heights[std::size_t(i)];
            continue;
        }
        Built *b = builtAt(i);
        if (b && b->widget) {
            sum += m_source->measureRow(b->widget, i, width);
        } else {
            QWidget *tmp = m_source->buildRow(i);
            if (!tmp)
                continue;
            tmp->setParent(m_viewport);
            tmp->hide();
            sum += m_source->measureRow(tmp, i, width);
            delete tmp;
        }
    }
    return int(std::min<int64_t>(sum, QWIDGETSIZE_MAX));
}

// --- Events ---

void LazyList::resizeEvent(QResizeEvent *event)
{
    m_viewport->setGeometry(rect());
    if (!m_pending.valid && !m_pending.stick)
        m_pending = captureAnchor(event->oldSize().height() >= 0 ? event->oldSize().height() : height());
    m_dirty = true;
    layoutRows();
    emit extentChanged();
}

void LazyList::wheelEvent(QWheelEvent *event)
{
    double dy = 0;
    if (!event->pixelDelta().isNull())
        dy = -event->pixelDelta().y();
    else
        dy = -event->angleDelta().y() / 120.0 * dp(100);
    if (dy == 0) {
        event->ignore();
        return;
    }
    event->accept();
    // Towards the top edge is negative in content coordinates in both modes.
    const double target = std::clamp(m_top + dy, minTop(), std::max(minTop(), maxTop()));
    if (!event->pixelDelta().isNull()) {
        stopAnimation();
        setTop(target);
        return;
    }
    // A notch glides; notches in a row add up.
    double goal = target;
    if (m_anim) {
        const auto *anim = static_cast<QVariantAnimation *>(m_anim);
        const double end = anim->endValue().toDouble();
        const double endTop = m_bottom ? maxTop() - end : minTop() + end;
        goal = std::clamp(endTop + dy, minTop(), std::max(minTop(), maxTop()));
    }
    const double off = m_bottom ? maxTop() - goal : goal - minTop();
    animateTo(off, 140, QEasingCurve::OutCubic);
    m_bar->poke();
}

void LazyList::keyPressEvent(QKeyEvent *event)
{
    const double v = height();
    double delta = 0;
    switch (event->key()) {
    case Qt::Key_PageUp:
        delta = -v * 0.9;
        break;
    case Qt::Key_PageDown:
        delta = v * 0.9;
        break;
    case Qt::Key_Up:
        delta = -dp(40);
        break;
    case Qt::Key_Down:
        delta = dp(40);
        break;
    default:
        event->ignore();
        return;
    }
    stopAnimation();
    setTop(m_top + delta);
    event->accept();
}

bool LazyList::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        m_posted = false;
        if (m_dirty)
            layoutRows();
        return true;
    }
    return MvView::event(event);
}

void LazyList::envChanged(int changes)
{
    if (changes & UiChangeScale) {
        const double now = UiEnv::instance().scale();
        if (m_scale > 0 && now != m_scale) {
            Anchor a = captureAnchor();
            const double ratio = now / m_scale;
            for (int &h : m_heights)
                h = int(std::lround(h * ratio));
            m_tree.build(m_heights);
            m_pending = a;
        }
        m_scale = now;
        ++m_gen;
    }
    if (changes & UiChangeLang) {
        if (!m_pending.valid && !m_pending.stick)
            m_pending = captureAnchor();
        ++m_gen;
    }
    scheduleLayout();
}

} // namespace mv
