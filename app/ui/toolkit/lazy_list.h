#pragma once
// A virtualised list for long histories. Rows are widgets built on demand by a source,
// only for the rows inside the viewport and a small cache area around it; a row that
// leaves that area is destroyed, so memory does not grow with the rows scrolled past.
// Each row has a stable key: a built row keeps its widget, and so its state, while data
// changes around it (rows inserted or removed above, a reload), and the row heights
// measured for the current width are remembered per row.
//
// Positions never jump on their own: when rows are inserted or removed, or rows are
// measured for the first time, the row at the viewport's edge stays where it is on
// screen. In bottom-anchored mode (newest at the bottom, as in a chat) the offset is
// measured from the bottom edge, content shorter than the viewport sits at the bottom,
// and a list scrolled to the very bottom stays there as rows are added.

#include "ui/toolkit/ui_env.h"

#include <QEasingCurve>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

class QTimer;

namespace mv {

class LazyListSource {
public:
    virtual ~LazyListSource() = default;
    virtual int rowCount() const = 0;
    // The stable key of a row (a message ID, a thread key...). Keys are unique.
    virtual QString rowKey(int index) const = 0;
    // A new widget for the row; the list owns it.
    virtual QWidget *buildRow(int index) = 0;
    // A built row's data changed under the same key: show the new data, keep the state.
    virtual void updateRow(QWidget *row, int index)
    {
        Q_UNUSED(row);
        Q_UNUSED(index);
    }
    // After updateRow: whether the row kept what it shows (nothing it draws changed), so
    // the height it measured still holds and it is not measured again. Default: no.
    virtual bool rowKept(QWidget *row, int index) const
    {
        Q_UNUSED(row);
        Q_UNUSED(index);
        return false;
    }
    // Height of a built row for the width, in widget pixels. Default: heightForWidth,
    // else the size hint.
    virtual int measureRow(QWidget *row, int index, int width);
    // A row that takes no space for now (a message folding away): while it is not built
    // the list counts it as 0 px and does not build it, so that rows folding out of view
    // do not have a screen's worth of empty rows made behind them. A built one stays and
    // is measured as usual. Call LazyList::invalidateHeights when a row stops being one.
    virtual bool rowCollapsed(int index) const
    {
        Q_UNUSED(index);
        return false;
    }
    // Logical height assumed for a row that has not been laid out yet.
    virtual double estimateRow(int index) const
    {
        Q_UNUSED(index);
        return 56;
    }
};

class LazyList : public MvView {
    Q_OBJECT
public:
    explicit LazyList(QWidget *parent = nullptr);
    ~LazyList() override;

    // The source is not owned. Setting it reloads everything.
    void setSource(LazyListSource *source);
    LazyListSource *source() const { return m_source; }

    void setBottomAnchored(bool bottom);
    bool bottomAnchored() const { return m_bottom; }
    // A list at its top edge stays there when rows come or move above its top row (a
    // list whose newest entries go first); without it the top row holds still.
    void setTopSticky(bool sticky) { m_topSticky = sticky; }
    // Space before the first and after the last row, logical px.
    void setPadding(double top, double bottom);
    // How far beyond the viewport rows are built in advance, logical px (default 250).
    void setCacheExtent(double logical);
    // An opaque background (faster scrolling); invalid: transparent.
    void setBackground(const QColor &color);
    void setScrollBarShown(bool shown);

    // --- Data changes ---
    // Everything re-read from the source; rows are matched by key.
    void reload();
    void insertRows(int at, int count);
    void removeRows(int at, int count);
    // Rows whose data changed under the same keys: built ones are updated and all are
    // measured again.
    void updateRows(int at, int count);
    // Every row is measured again when next shown.
    void invalidateHeights();
    // A built row (or a widget inside it) changed its height: that row alone is
    // measured again, the rows around it keep theirs.
    void rowHeightChanged(QWidget *row);

    // --- Scroll position ---
    // The offset from the start edge: the top, or the bottom in bottom-anchored mode.
    double offset() const;
    double maxOffset() const;
    double viewportExtent() const { return height(); }
    // Rows are laid out in a viewport of non-zero size.
    bool hasPosition() const;
    void jumpTo(double offset);
    void scrollBy(double delta);
    void animateTo(double offset, int ms, QEasingCurve curve = QEasingCurve::OutCubic);
    // Brings the row into view: alignment 0 puts it at the start edge (top, or bottom in
    // bottom-anchored mode), 1 at the far edge, 0.5 in the middle of the free space.
    // False when there is no such key.
    bool jumpToKey(const QString &key, double alignment = 0.0);
    bool animateToKey(const QString &key, double alignment, int ms, QEasingCurve curve = QEasingCurve::OutCubic);
    // Ends a running animation.
    void stopAnimation();

    // --- Rows ---
    int count() const { return int(m_keys.size()); }
    QString keyAt(int index) const { return m_keys.value(index); }
    int indexOfKey(const QString &key) const;
    // The built row of the key, or nullptr when it is not built now.
    QWidget *rowWidget(const QString &key) const;
    // The row's rectangle in list coordinates while it is built; a null rectangle
    // otherwise.
    QRect rowRect(const QString &key) const;
    int builtCount() const { return int(m_built.size()); }
    // Rows made and rows measured since the list was made (what a change cost: a change
    // of one row makes and measures that row, not the screen's worth).
    int64_t rowsMade() const { return m_rowsMade; }
    int64_t rowsMeasured() const { return m_rowsMeasured; }
    QStringList builtKeys() const;
    // Rows built ahead in idle time beyond the cache area, in the way the list last
    // moved, so that the next frames of a fling only place rows.
    int builtAhead() const;
    // Keys of the rows that intersect the viewport, in index order.
    QStringList visibleKeys() const;
    // Total content height with the current heights (measured or estimated), px.
    int64_t contentHeight() const;
    // Height of the whole content for a width, measuring every row (small lists only:
    // beyond 400 rows the estimates are used for the rest).
    int preferredHeight(int width);

    // Lays out now what is pending (normally done before painting).
    void ensureLayout();

signals:
    // After every change of offset().
    void scrolled(double offset);
    // After a change of maxOffset() or of the viewport.
    void extentChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void envChanged(int changes) override;

private:
    class Viewport;
    class ScrollBar;
    friend class ScrollBar;

    struct Built {
        int index;
        QString key;
        QPointer<QWidget> widget;
        bool drawn = false; // drawn once: on screen, or ahead into the scratch picture
    };
    struct Anchor {
        bool valid = false;
        bool stick = false; // bottom-anchored list at the bottom edge: stay there
        bool stickTop = false; // top-sticky list at the top edge: stay there
        int index = -1;
        QString key;
        bool bottomEdge = false; // screen is the row's bottom, else its top
        double screen = 0;       // that edge's position in the viewport
    };
    // Prefix sums of the row heights with point updates. The tree keeps free slots
    // before and after the rows, so a page added at either end costs in proportion to
    // the page, not to the list.
    class Heights {
    public:
        void build(const QList<int> &values);
        void add(int index, int64_t delta);
        // Rows added before the first or after the last one; rows dropped at the front.
        void prepend(const QList<int> &values, const QList<int> &all);
        void append(const QList<int> &values, const QList<int> &all);
        void dropFront(const QList<int> &values, const QList<int> &all);
        int64_t prefix(int count) const; // sum of the first `count` rows
        int64_t total() const { return m_total; }
        int indexAt(int64_t y) const;    // the row holding content y (clamped)
        int size() const { return m_n; }

    private:
        int64_t raw(int positions) const; // sum of the first `positions` slots
        void addAt(int position, int64_t delta);

        std::vector<int64_t> m_tree;
        int m_base = 0; // free slots before the first row
        int m_n = 0;
        int64_t m_total = 0;
    };

    void scheduleLayout();
    void layoutRows();
    // viewHeight: the view's height the anchor is taken at (none: the current one).
    Anchor captureAnchor(int viewHeight = -1) const;
    void applyAnchor(const Anchor &a);
    int rowTop(int index) const;
    int64_t contentExtent() const;
    double minTop() const;
    double maxTop() const;
    void setTop(double top);
    void clampTop();
    Built *builtAt(int index);
    QWidget *ensureBuilt(int index);
    void dropBuilt(std::size_t at);
    int estimatePx(int index) const;
    void rebuildIndex() const;
    void emitIfMoved();
    bool measure(int index);
    // A collapsed row that is not built: 0 px, left unbuilt.
    bool skipped(int index);
    // The rows the layout builds: the viewport and the cache area around it.
    std::pair<int, int> cacheRange() const;
    // One idle turn of building rows ahead (within its budget but for a single step that
    // overruns it).
    void buildAhead();
    // The next turn, after the frame now pending is drawn.
    void aheadAfterFrame();
    // Whether the row needs no measuring now: measured for the current width, or not
    // built (a row built ahead is made in one turn and may be measured in the next).
    bool measuredNow(int index);
    void forgetAhead();
    // Draws the row once, off screen, into the scratch picture (see buildAhead).
    void drawAhead(QWidget *row);

    LazyListSource *m_source = nullptr;
    Viewport *m_viewport;
    ScrollBar *m_bar;
    bool m_bottom = false;
    bool m_topSticky = false;
    double m_padTop = 0, m_padBottom = 0;
    double m_cache = 250;

    QStringList m_keys;
    // Key -> position; a row's index is its position minus m_origin, so that pages
    // prepended or appended keep the map without rebuilding it.
    mutable QHash<QString, int64_t> m_keyIndex;
    mutable int64_t m_origin = 0;
    int64_t m_rowsMade = 0;
    int64_t m_rowsMeasured = 0;
    mutable bool m_keyIndexValid = false;
    QList<int> m_heights;
    QList<uint32_t> m_stamps;
    uint32_t m_gen = 1;
    int m_width = -1;
    double m_scale = 0;
    Heights m_tree;
    std::vector<Built> m_built;

    double m_top = 0;         // content y at the viewport's top edge
    Anchor m_pending;         // anchor chosen by a data change or a jump
    bool m_dirty = false;
    bool m_posted = false;
    bool m_inLayout = false;
    double m_lastOffset = -1;
    double m_lastMax = -1;
    QObject *m_anim = nullptr;

    // Building ahead: the way the list last moved (+1 towards later rows, -1 towards
    // earlier ones, 0 at none) and the farthest row built ahead that way (-1: none).
    int m_direction = 0;
    int m_aheadTo = -1;
    QTimer *m_aheadTimer;
    bool m_aheadWaits = false; // a turn waits for the frame now pending
    // What making a row, measuring one and drawing 100 px of one cost in the turns so far,
    // us: a step starts only when it is expected to end within the turn's budget. A slow
    // step raises them at once, quicker ones bring them down bit by bit.
    int64_t m_makeCostUs = 0;
    int64_t m_measureCostUs = 0;
    int64_t m_drawCostUs = 0;
    QImage m_scratch; // the pixel rows drawn ahead are drawn into
    // When the first move of the frame to come started, and of the frame last drawn
    // (until a turn takes it), us on the process clock; -1: none. The last move's size, px.
    int64_t m_moveUs = -1;
    int64_t m_frameMoveUs = -1;
    int m_movePx = 0;
};

} // namespace mv
