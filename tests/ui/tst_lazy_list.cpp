// The virtualised list: rows keep their widget and state by key across data changes,
// nothing moves on screen when rows are inserted above or measured late, bottom mode
// follows new rows only at the bottom, jumps land where asked, and only the rows near
// the viewport exist.

#include "test_main.h"
#include "ui_fixture.h"

#include "core/appearance.h"
#include "core/clock.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/text_tools.h"

#include <QMap>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSet>
#include <QTest>

#include <functional>
#include <numeric>

using namespace mv;
using namespace uitest;

namespace {

struct Item {
    QString key{};
    int height = 0;
};

// A widget inside a row (a bubble, a picture) that counts its drawings.
class Inner : public QWidget {
public:
    using QWidget::QWidget;
    int painted = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++painted; }
};

// A row whose height comes from its item; `state` stands for what the row remembers
// (an expanded quote, a selection...).
class Row : public QWidget {
public:
    explicit Row(int height) : m_height(height)
    {
        inner = new Inner(this);
        inner->setGeometry(10, 0, 50, std::max(1, height / 2));
        hiddenInner = new Inner(this);
        hiddenInner->setGeometry(10, 0, 50, 10);
        hiddenInner->hide();
    }
    Inner *inner = nullptr;
    Inner *hiddenInner = nullptr;
    int state = 0;
    int m_height;
    int entered = 0;
    // Drawings inside the list's viewport and outside it (drawn ahead).
    int paintedOnScreen = 0;
    int paintedAhead = 0;
    std::function<void()> onPaint;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return m_height; }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Enter)
            ++entered;
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        const QRect inViewport(mapTo(parentWidget(), QPoint()), size());
        ++(inViewport.intersects(parentWidget()->rect()) ? paintedOnScreen : paintedAhead);
        if (onPaint)
            onPaint();
    }
};

class Source : public LazyListSource {
public:
    QList<Item> items;
    int built = 0;
    int updated = 0;

    int rowCount() const override { return int(items.size()); }
    QString rowKey(int i) const override { return items[i].key; }
    QWidget *buildRow(int i) override
    {
        ++built;
        return new Row(items[i].height);
    }
    void updateRow(QWidget *row, int i) override
    {
        ++updated;
        static_cast<Row *>(row)->m_height = items[i].height;
    }
    // With `keeps`, the rows not named in `changed` are reported unchanged by an update.
    bool keeps = false;
    QSet<QString> changed;
    bool rowKept(QWidget *, int i) const override { return keeps && !changed.contains(items[i].key); }
    double estimateRow(int) const override { return 50; }

    static QList<Item> make(const QString &prefix, int count, quint32 seed)
    {
        QRandomGenerator rng(seed);
        QList<Item> out;
        for (int i = 0; i < count; ++i)
            out << Item{prefix + QString::number(i), 24 + int(rng.bounded(160))};
        return out;
    }
};

// Estimates that equal the rows' real heights: the list's sums are then exact whether
// or not a row was measured.
class ExactSource : public Source {
public:
    double estimateRow(int i) const override { return items[i].height; }
    int64_t total() const
    {
        int64_t sum = 0;
        for (const Item &it : items)
            sum += it.height;
        return sum;
    }
    int64_t before(const QString &key) const
    {
        int64_t sum = 0;
        for (const Item &it : items) {
            if (it.key == key)
                return sum;
            sum += it.height;
        }
        return -1;
    }
};

struct ListStage {
    QWidget top;
    LazyList *list;
    Source source;
    ListStage(int rows, bool bottom, quint32 seed = 7)
    {
        source.items = Source::make(QStringLiteral("k"), rows, seed);
        list = new LazyList(&top);
        list->setBottomAnchored(bottom);
        list->setGeometry(0, 0, 360, 600);
        list->setSource(&source);
        top.resize(360, 600);
        top.show();
        settleFrames();
    }
    int screenY(const QString &key) const { return list->rowRect(key).top(); }
};

// Rows that take time to make and to measure on the process clock (a virtual one), each
// step noted with the idle pass it ran in.
class SlowSource : public Source {
public:
    VirtualClock *clock = nullptr;
    int makeUs = 0;
    int measureUs = 0;
    int drawUs = 0;
    int pass = 0;
    bool framed = false; // the frame of the last move has been drawn
    struct Step {
        int pass;
        int us;
        QString what;
        bool afterFrame;
    };
    QList<Step> steps;

    // Rows whose making hands emoji pictures to the worker (each at a size of its own).
    QSet<QString> emojiRows;
    QWidget *buildRow(int i) override
    {
        clock->advanceUs(makeUs);
        steps.append({pass, makeUs, QStringLiteral("make ") + items[i].key, framed});
        if (emojiRows.contains(items[i].key))
            prepareEmojiPicturesAt({QStringLiteral("😀")}, 200 + i, 1.0);
        auto *row = static_cast<Row *>(Source::buildRow(i));
        // Drawn ahead (outside the list's viewport, into the list's scratch picture): that
        // drawing costs time too.
        row->onPaint = [this, row, key = items[i].key] {
            const QRect inViewport(row->mapTo(row->parentWidget(), QPoint()), row->size());
            if (drawUs > 0 && !inViewport.intersects(row->parentWidget()->rect())) {
                clock->advanceUs(drawUs);
                steps.append({pass, drawUs, QStringLiteral("draw ") + key, framed});
            }
        };
        return row;
    }
    int measureRow(QWidget *row, int i, int width) override
    {
        clock->advanceUs(measureUs);
        steps.append({pass, measureUs, QStringLiteral("measure ") + items[i].key, framed});
        return LazyListSource::measureRow(row, i, width);
    }
};

// A list of 400 slow rows, 360 × 600, shown on a virtual clock installed for the stage's
// life (the list goes before the clock is taken away), its first frame drawn.
struct SlowStage {
    VirtualClock clock;
    struct Installed {
        explicit Installed(VirtualClock *c) { Clock::install(c); }
        ~Installed() { Clock::install(nullptr); }
    } installed{&clock};
    QWidget top;
    SlowSource source;
    LazyList *list = nullptr;
    SlowStage()
    {
        source.clock = &clock;
        source.items = Source::make(QStringLiteral("k"), 400, 7);
        list = new LazyList(&top);
        list->setGeometry(0, 0, 360, 600);
        list->setSource(&source);
        top.resize(360, 600);
        top.show();
        settleFrames();
    }
    // How far below the viewport the rows built ahead reach.
    int reachAhead() const
    {
        int most = 0;
        for (const QString &key : list->builtKeys())
            most = std::max(most, list->rowRect(key).bottom() + 1 - list->height());
        return most;
    }
    // Idle passes, numbered in the source's steps, until the rows ahead reach `want` below
    // the viewport and turns find nothing to do: a turn starts after the frame of the
    // layout before it, so a pass between two turns may hold none.
    void passUntilAhead(int want)
    {
        int idlePasses = 0;
        for (int pass = 1; pass <= 400 && idlePasses < 2; ++pass) {
            source.pass = pass;
            const qsizetype before = source.steps.size();
            QCoreApplication::processEvents();
            idlePasses = source.steps.size() == before && reachAhead() >= want ? idlePasses + 1 : 0;
        }
    }
};

// Notes in the source when the list's viewport has been painted, by a call the paint
// queues: what waits for a frame to be shown (a measurement of where rows are drawn, a
// frame counter) runs right after it, before a turn.
class FrameNote : public QObject {
public:
    FrameNote(QWidget *list, SlowSource &source) : m_list(list), m_source(source) { qApp->installEventFilter(this); }
    ~FrameNote() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->parent() == m_list)
            QMetaObject::invokeMethod(this, [this] { m_source.framed = true; }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget *m_list;
    SlowSource &m_source;
};

// Makes each drawing of the list's viewport cost time on the virtual clock, as a frame's
// painting does.
class PaintCost : public QObject {
public:
    PaintCost(QWidget *list, VirtualClock &clock, int us) : m_list(list), m_clock(clock), m_us(us)
    {
        qApp->installEventFilter(this);
    }
    ~PaintCost() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && w && w->parent() == m_list && w->geometry() == m_list->rect())
            m_clock.advanceUs(m_us);
        return false;
    }

private:
    QWidget *m_list;
    VirtualClock &m_clock;
    int m_us;
};

} // namespace

class TestLazyList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useSourceTexts();
        appDeskScale().set(1.0);
    }

    void rowKeepsItsStateAcrossAnInsertAbove_data()
    {
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<QString>("how");
        QTest::newRow("top mode, insertRows") << false << "insert";
        QTest::newRow("top mode, reload") << false << "reload";
        QTest::newRow("bottom mode, insertRows") << true << "insert";
        QTest::newRow("bottom mode, reload") << true << "reload";
    }
    void rowKeepsItsStateAcrossAnInsertAbove()
    {
        QFETCH(bool, bottom);
        QFETCH(QString, how);
        ListStage s(300, bottom);
        QVERIFY(s.list->jumpToKey(QStringLiteral("k150"), 0.5));
        QPointer<Row> row = static_cast<Row *>(s.list->rowWidget(QStringLiteral("k150")));
        QVERIFY(row);
        row->state = 42;
        const int y = s.screenY(QStringLiteral("k150"));
        const QStringList visible = s.list->visibleKeys();

        const QList<Item> older = Source::make(QStringLiteral("old"), 40, 99);
        s.source.items = older + s.source.items;
        if (how == QLatin1String("insert"))
            s.list->insertRows(0, older.size());
        else
            s.list->reload();
        settleFrames();

        QVERIFY2(row, "the row's widget was dropped");
        QVERIFY(s.list->rowWidget(QStringLiteral("k150")) == row.data());
        QCOMPARE(row->state, 42);
        QCOMPARE(s.screenY(QStringLiteral("k150")), y);
        QCOMPARE(s.list->visibleKeys(), visible);
        QCOMPARE(s.list->indexOfKey(QStringLiteral("k150")), 190);
    }

    void staysStillWhenOlderRowsArePrepended_data()
    {
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<double>("offset");
        QTest::newRow("chat, scrolled up") << true << 800.0;
        QTest::newRow("chat, at the top") << true << -1.0;
        QTest::newRow("top mode, at the top") << false << 0.0;
        QTest::newRow("top mode, scrolled") << false << 1500.0;
    }
    void staysStillWhenOlderRowsArePrepended()
    {
        QFETCH(bool, bottom);
        QFETCH(double, offset);
        ListStage s(120, bottom);
        s.list->jumpTo(offset < 0 ? s.list->maxOffset() : offset);
        settleFrames();
        QMap<QString, int> before;
        for (const QString &k : s.list->visibleKeys())
            before[k] = s.screenY(k);
        QVERIFY(before.size() > 3);

        // Three pages of older history arrive one after the other, rows of unknown height.
        for (int page = 0; page < 3; ++page) {
            const QList<Item> older = Source::make(QStringLiteral("p%1-").arg(page), 50, 300 + page);
            s.source.items = older + s.source.items;
            s.list->insertRows(0, older.size());
            settleFrames();
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(s.screenY(it.key()), it.value());
        if (bottom) // measured from the newest end, the offset does not change either
            QCOMPARE(qRound(s.list->offset()), qRound(offset < 0 ? s.list->offset() : offset));
    }

    void bottomModeFollowsNewRowsOnlyAtTheBottom()
    {
        ListStage s(100, true);
        QCOMPARE(s.list->offset(), 0.0);
        const int height = s.list->height();
        s.source.items << Item{QStringLiteral("new1"), 80};
        s.list->insertRows(100, 1);
        settleFrames();
        QCOMPARE(s.list->offset(), 0.0);
        QCOMPARE(s.list->rowRect(QStringLiteral("new1")).bottom(), height - 1);

        // Scrolled up, a new row does not move what is on screen.
        s.list->jumpTo(400);
        settleFrames();
        const QString seen = s.list->visibleKeys().first();
        const int y = s.screenY(seen);
        s.source.items << Item{QStringLiteral("new2"), 90};
        s.list->insertRows(101, 1);
        settleFrames();
        QCOMPARE(s.screenY(seen), y);
        // The new row lies beyond the built area and counts with its estimate (50) until
        // it is laid out.
        QCOMPARE(qRound(s.list->offset()), 450);
    }

    void shortContentSitsAtTheBottom()
    {
        ListStage s(3, true);
        QCOMPARE(s.list->maxOffset(), 0.0);
        const QString last = s.source.items.last().key;
        QCOMPARE(s.list->rowRect(last).bottom(), s.list->height() - 1);
        QVERIFY(s.list->rowRect(s.source.items.first().key).top() > 0);
    }

    // A chat keeps what lies at its bottom edge there when the list gets shorter (a
    // panel opening under it) and taller again: the newest row at the end, or the row
    // at the edge of a chat scrolled up.
    void resizingKeepsTheBottomEdgeInBottomMode_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("scrolledUp");
        QTest::newRow("all rows fit") << 5 << 0;
        QTest::newRow("rows beyond the view") << 100 << 0;
        QTest::newRow("scrolled up") << 100 << 500;
    }
    void resizingKeepsTheBottomEdgeInBottomMode()
    {
        QFETCH(int, rows);
        QFETCH(int, scrolledUp);
        ListStage s(rows, true, 11);
        if (scrolledUp > 0) {
            s.list->jumpTo(scrolledUp);
            settleFrames();
        }
        const QStringList seen = s.list->visibleKeys();
        const QString edge = seen.last();
        const int gap = s.list->height() - 1 - s.list->rowRect(edge).bottom();
        for (const int h : {420, 200, 600}) {
            s.list->setGeometry(0, 0, 360, h);
            settleFrames();
            QCOMPARE(h - 1 - s.list->rowRect(edge).bottom(), gap);
        }
        if (scrolledUp == 0)
            QCOMPARE(edge, s.source.items.last().key);
    }

    void jumpToKeyWithAlignment_data()
    {
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<double>("alignment");
        QTest::newRow("top, start edge") << false << 0.0;
        QTest::newRow("top, middle") << false << 0.5;
        QTest::newRow("top, far edge") << false << 1.0;
        QTest::newRow("bottom, newest edge") << true << 0.0;
        QTest::newRow("bottom, 0.45 from the newest edge") << true << 0.45;
        QTest::newRow("bottom, far edge") << true << 1.0;
    }
    void jumpToKeyWithAlignment()
    {
        QFETCH(bool, bottom);
        QFETCH(double, alignment);
        ListStage s(5000, bottom);
        QVERIFY(!s.list->jumpToKey(QStringLiteral("nope")));
        QVERIFY(s.list->jumpToKey(QStringLiteral("k2500"), alignment));
        settleFrames();
        const QRect r = s.list->rowRect(QStringLiteral("k2500"));
        QVERIFY(!r.isNull());
        const int v = s.list->height();
        const double free = v - r.height();
        if (!bottom)
            QVERIFY(qAbs(r.top() - alignment * free) <= 1);
        else
            QVERIFY(qAbs((v - (r.bottom() + 1)) - alignment * free) <= 1);
    }

    void onlyRowsNearTheViewportExist()
    {
        ListStage s(100'000, true);
        const int bound = 600 / 24 + 2 * 250 / 24 + 4;
        QVERIFY(s.list->builtCount() <= bound);
        QSignalSpy scrolled(s.list, &LazyList::scrolled);
        // Page through a long stretch and jump far away.
        for (int i = 0; i < 400; ++i) {
            s.list->scrollBy(550);
            QVERIFY(s.list->builtCount() <= bound);
        }
        s.list->jumpToKey(QStringLiteral("k10"));
        s.list->jumpToKey(QStringLiteral("k99990"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(s.list->builtCount() <= bound);
        // The widgets of rows scrolled past are gone, not kept.
        int alive = 0;
        for (QObject *o : s.list->findChildren<Row *>())
            alive += o != nullptr;
        QVERIFY2(alive <= bound, qPrintable(QString::number(alive)));
        QCOMPARE(scrolled.count() >= 400, true);
        QVERIFY(s.source.built > 400);
    }

    void offsetSignalsForPaging()
    {
        ListStage s(400, true);
        QSignalSpy scrolled(s.list, &LazyList::scrolled);
        QSignalSpy extent(s.list, &LazyList::extentChanged);
        // Up to the oldest end: the rows there are laid out and it stays the oldest end.
        s.list->jumpTo(s.list->maxOffset());
        QVERIFY(scrolled.count() >= 1);
        QCOMPARE(scrolled.last().at(0).toDouble(), s.list->maxOffset());
        QCOMPARE(s.list->visibleKeys().first(), QStringLiteral("k0"));
        QCOMPARE(s.list->rowRect(QStringLiteral("k0")).top(), 0);
        QVERIFY(extent.count() >= 1); // the estimates gave way to measured heights
        s.list->jumpTo(0);
        QCOMPARE(scrolled.last().at(0).toDouble(), 0.0);
    }

    void removingAndChangingRowsKeepsTheRest()
    {
        ListStage s(200, false);
        s.list->jumpToKey(QStringLiteral("k100"), 0.0);
        settleFrames();
        const int y = s.screenY(QStringLiteral("k100"));
        QPointer<QWidget> goner = s.list->rowWidget(QStringLiteral("k101"));
        QVERIFY(goner);
        // A row above goes, a row on screen grows.
        s.source.items.removeAt(99);
        s.list->removeRows(99, 1);
        s.source.items[100].height += 40; // k101 after the removal
        s.list->updateRows(100, 1);
        settleFrames();
        QCOMPARE(s.screenY(QStringLiteral("k100")), y);
        QCOMPARE(s.list->rowRect(QStringLiteral("k101")).height(), s.source.items[100].height);
        QVERIFY(goner);
        QVERIFY(s.list->rowWidget(QStringLiteral("k101")) == goner.data());
        QCOMPARE(s.screenY(QStringLiteral("k102")), s.list->rowRect(QStringLiteral("k101")).bottom() + 1);
        QCOMPARE(s.list->indexOfKey(QStringLiteral("k99")), -1);
    }

    // A reload matches rows by key whatever changed: every key is found at its new
    // place, built rows that stay keep their widgets, and the row on screen holds still.
    void reloadMatchesRowsByKey_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "none";
        QTest::newRow("rows changed in the middle, above") << "middle";
        QTest::newRow("a page of older rows") << "older";
        QTest::newRow("newer rows at the end") << "newer";
        QTest::newRow("rows at both ends") << "both";
        QTest::newRow("a row moved from far above to far below") << "moved";
        QTest::newRow("front rows removed") << "dropFront";
    }
    void reloadMatchesRowsByKey()
    {
        QFETCH(QString, change);
        ListStage s(400, false);
        QVERIFY(s.list->jumpToKey(QStringLiteral("k200"), 0.3));
        settleFrames();
        QPointer<QWidget> kept = s.list->rowWidget(QStringLiteral("k200"));
        QVERIFY(kept);
        const int y = s.screenY(QStringLiteral("k200"));
        QList<Item> &items = s.source.items;
        if (change == QLatin1String("middle")) {
            items.remove(50, 20);
            items = items.mid(0, 60) + Source::make(QStringLiteral("mid"), 35, 5) + items.mid(60);
        } else if (change == QLatin1String("older")) {
            items = Source::make(QStringLiteral("old"), 50, 11) + items;
        } else if (change == QLatin1String("newer")) {
            items += Source::make(QStringLiteral("new"), 30, 12);
        } else if (change == QLatin1String("both")) {
            items = Source::make(QStringLiteral("old"), 50, 11) + items + Source::make(QStringLiteral("new"), 30, 12);
        } else if (change == QLatin1String("moved")) {
            items.move(10, 390);
        } else if (change == QLatin1String("dropFront")) {
            items.remove(0, 120);
        }
        s.list->reload();
        settleFrames();
        QCOMPARE(s.list->count(), int(items.size()));
        for (int i = 0; i < items.size(); ++i) {
            if (s.list->indexOfKey(items[i].key) != i)
                QFAIL(qPrintable(QStringLiteral("%1 not at %2").arg(items[i].key).arg(i)));
        }
        QVERIFY(s.list->rowWidget(QStringLiteral("k200")) == kept.data());
        QCOMPARE(s.screenY(QStringLiteral("k200")), y);
    }

    // A reload whose rows the source reports kept measures nothing again (a chat whose
    // inputs came again because another chat changed); a source that cannot tell has
    // every built row measured.
    void reloadOfKeptRowsMeasuresNothing_data()
    {
        QTest::addColumn<bool>("sourceKeeps");
        QTest::newRow("rows kept by the source") << true;
        QTest::newRow("a source that cannot tell") << false;
    }
    void reloadOfKeptRowsMeasuresNothing()
    {
        QFETCH(bool, sourceKeeps);
        ListStage s(100, true);
        s.source.keeps = sourceKeeps;
        const int built = s.list->builtCount();
        QVERIFY(built > 4);
        const QPointer<QWidget> last = s.list->rowWidget(QStringLiteral("k99"));
        const int64_t before = s.list->rowsMeasured();
        s.list->reload();
        settleFrames();
        const int64_t measured = s.list->rowsMeasured() - before;
        if (sourceKeeps)
            QCOMPARE(measured, 0);
        else
            QVERIFY2(measured >= built, qPrintable(QString::number(measured)));
        QVERIFY(last && s.list->rowWidget(QStringLiteral("k99")) == last.data());
        QCOMPARE(s.list->rowRect(QStringLiteral("k99")).bottom(), s.list->height() - 1);
    }

    // A row that changes its own height (a row folding away on every frame of the
    // delete animation) is measured again alone; the rows on each side keep their
    // heights, and the row at the anchored edge stays where it is.
    void rowHeightChangeMeasuresThatRowAlone_data()
    {
        QTest::addColumn<bool>("bottom");
        QTest::newRow("bottom-anchored") << true;
        QTest::newRow("top-anchored") << false;
    }
    void rowHeightChangeMeasuresThatRowAlone()
    {
        QFETCH(bool, bottom);
        ListStage s(100, bottom);
        const QStringList shown = s.list->visibleKeys();
        QVERIFY(shown.size() > 4);
        const QString key = shown.at(shown.size() / 2);
        const QString edge = bottom ? shown.last() : shown.first();
        const int edgeY = s.screenY(edge);
        auto *row = static_cast<Row *>(s.list->rowWidget(key));
        QVERIFY(row);
        auto *inner = new QWidget(row); // the call may come from a widget inside the row
        const int before = s.list->rowRect(key).height();
        const int64_t measured = s.list->rowsMeasured();
        for (const int h : {before / 2, 0}) {
            row->m_height = h;
            s.list->rowHeightChanged(inner);
            settleFrames();
            QCOMPARE(s.list->rowRect(key).height(), h);
        }
        QCOMPARE(s.list->rowsMeasured() - measured, 2);
        QCOMPARE(s.screenY(edge), edgeY);
    }

    // Scrolling builds the rows that come into view and measures only those: the list's
    // own showing and hiding of rows is no sign that a built row changed its size.
    void scrollingMeasuresOnlyTheRowsComingIntoView()
    {
        ListStage s(300, false);
        const int64_t madeBefore = s.list->rowsMade();
        const int64_t measuredBefore = s.list->rowsMeasured();
        for (int step = 0; step < 40; ++step) {
            s.list->scrollBy(120);
            settleFrames();
        }
        const int64_t made = s.list->rowsMade() - madeBefore;
        const int64_t measured = s.list->rowsMeasured() - measuredBefore;
        QVERIFY(made > 20);
        QVERIFY2(measured <= made, qPrintable(QStringLiteral("%1 measured, %2 made").arg(measured).arg(made)));
    }

    // The scroll bar covers only its thumb while nothing points at it (a scroll then
    // repaints that much of the rows, not a strip through all of them), and the whole
    // track while hovered, for paging by a click.
    void scrollBarCoversItsThumbUnlessHovered()
    {
        ListStage s(300, false);
        s.list->scrollBy(2000);
        settleFrames();
        QWidget *bar = nullptr;
        for (QWidget *w : s.list->findChildren<QWidget *>())
            if (!dynamic_cast<Row *>(w) && w->isVisible() && w->parentWidget() != s.list && w->width() < 40)
                bar = w;
        QVERIFY(bar);
        QVERIFY2(bar->height() < s.list->height() / 4, qPrintable(QString::number(bar->height())));
        const QRect thumbArea = bar->geometry();
        QVERIFY(thumbArea.top() > 0);
        const QPointF inside(bar->width() / 2.0, bar->height() / 2.0);
        QEnterEvent enter(inside, bar->mapToGlobal(inside), bar->mapToGlobal(inside));
        QCoreApplication::sendEvent(bar, &enter);
        QCOMPARE(bar->geometry().top(), 0);
        QCOMPARE(bar->height(), s.list->height());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(bar, &leave);
        QCOMPARE(bar->geometry(), thumbArea);
    }

    // An opaque list scrolled under its shown bar moves the pixels of the rows that stay
    // in view: only the rows coming in, and those the bar crosses, are painted again. (A
    // row built during the scroll was restacked under the bar at the size a new widget
    // has, 640 x 480 at the top, and had all of that repainted on every frame.)
    void scrollUnderTheBarRepaintsOnlyWhatComesIn()
    {
        ListStage s(300, false);
        s.list->setBackground(Qt::white);
        s.list->scrollBy(2000);
        settleFrames();
        QWidget *bar = nullptr;
        for (QWidget *w : s.list->findChildren<QWidget *>())
            if (!dynamic_cast<Row *>(w) && w->isVisible() && w->parentWidget() != s.list && w->width() < 40)
                bar = w;
        QVERIFY(bar);
        struct Painted : QObject {
            QList<QWidget *> rows;
            int any = 0;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() != QEvent::Paint)
                    return false;
                ++any;
                if (dynamic_cast<Row *>(o))
                    rows << static_cast<QWidget *>(o);
                return false;
            }
        } painted;
        const int step = 120;
        int roundsBuilding = 0;
        for (int round = 0; round < 12; ++round) {
            // Nothing waits to be painted when the scroll starts (a scroll over an area
            // still waiting repaints all of it, rightly).
            s.top.repaint();
            const QRect barBefore = bar->geometry();
            painted.any = 0;
            qApp->installEventFilter(&painted);
            const int64_t madeBefore = s.list->rowsMade();
            s.list->scrollBy(step);
            QTRY_VERIFY(painted.any > 0);
            settleFrames();
            qApp->removeEventFilter(&painted);
            if (s.list->rowsMade() > madeBefore)
                ++roundsBuilding;
            const QRect kept(0, 0, s.list->width(), s.list->height() - step);
            for (QWidget *row : std::as_const(painted.rows)) {
                const QRect at = row->geometry();
                const bool crossesBar = at.intersects(barBefore.translated(0, -step)) || at.intersects(barBefore)
                                        || at.intersects(bar->geometry());
                QVERIFY2(!kept.contains(at) || crossesBar,
                         qPrintable(QStringLiteral("a row at %1..%2 was painted again").arg(at.top()).arg(at.bottom())));
            }
            painted.rows.clear();
        }
        QVERIFY(roundsBuilding >= 3); // rows were built on the way
    }

    // Pages added at the front beyond the room kept for them, rows dropped at the front
    // and reloads: the sums the list places rows by stay exact.
    void placesStayExactThroughPrependsAndFrontRemovals()
    {
        QWidget top;
        ExactSource source;
        source.items = Source::make(QStringLiteral("k"), 100, 3);
        auto *list = new LazyList(&top);
        list->setGeometry(0, 0, 360, 600);
        list->setSource(&source);
        top.resize(360, 600);
        top.show();
        settleFrames();
        auto check = [&](const QString &key) {
            QCOMPARE(list->contentHeight(), source.total());
            QVERIFY2(list->jumpToKey(key, 0.0), qPrintable(key));
            settleFrames();
            QCOMPARE(qRound64(list->offset()), source.before(key));
            QCOMPARE(list->rowRect(key).top(), 0);
        };
        for (int page = 0; page < 30; ++page) { // 1,500 rows: more than the room at the front
            const QList<Item> older = Source::make(QStringLiteral("p%1-").arg(page), 50, 100 + page);
            source.items = older + source.items;
            list->insertRows(0, int(older.size()));
            if (page % 10 == 9)
                check(older.at(7).key);
        }
        check(QStringLiteral("k50"));
        source.items.remove(0, 70);
        list->removeRows(0, 70);
        check(QStringLiteral("p28-40"));
        source.items = Source::make(QStringLiteral("r"), 20, 77) + source.items;
        list->reload();
        check(QStringLiteral("k60"));
        source.items += Source::make(QStringLiteral("n"), 20, 78);
        list->insertRows(int(source.items.size()) - 20, 20);
        check(QStringLiteral("n5"));
    }

    // Rows that scroll in under a resting pointer are shown without asking the display
    // server where the pointer is (a round trip a frame), so they get no enter event
    // until the pointer moves. A widget shown the ordinary way at the same place gets
    // one: the pointer really is over the list.
    void rowsScrollingInUnderARestingPointerAreShownQuietly()
    {
        ListStage s(300, false);
        const QPoint at(180, 300);
        QCursor::setPos(s.top.mapToGlobal(at));
        QTest::mouseMove(s.top.windowHandle(), at);
        settleFrames();
        s.list->scrollBy(3000);
        settleFrames();
        Row *under = nullptr;
        for (const QString &key : s.list->visibleKeys())
            if (s.list->rowRect(key).contains(at))
                under = static_cast<Row *>(s.list->rowWidget(key));
        QVERIFY(under);
        QVERIFY(under->isVisible());
        QCOMPARE(under->entered, 0);

        auto *plain = new Row(40);
        plain->setParent(&s.top);
        plain->setGeometry(at.x() - 20, at.y() - 20, 40, 40);
        plain->show();
        QCOMPARE(plain->entered, 1);
    }

    // After a move, idle turns build and measure the rows beyond the cache area in the
    // way the list moved (a viewport's height of them), while what is on screen holds
    // still; the next step that way then makes no row, and a move the other way drops
    // them. The estimates (50 px) differ from the rows' heights, so a row measured above
    // the screen would move it without the anchor.
    void rowsAreBuiltAheadTheWayTheListMoves_data()
    {
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<int>("step");
        QTest::newRow("list down") << false << 300;
        QTest::newRow("list up") << false << -300;
        QTest::newRow("chat to older") << true << 300;
        QTest::newRow("chat to newer") << true << -300;
    }
    void rowsAreBuiltAheadTheWayTheListMoves()
    {
        QFETCH(bool, bottom);
        QFETCH(int, step);
        ListStage s(400, bottom);
        s.list->jumpToKey(QStringLiteral("k200"), 0.5);
        s.list->scrollBy(step);
        // Towards later rows: a top list moving down, a chat moving to newer rows.
        const bool later = (step > 0) != bottom;
        const int viewport = 600, cache = 250;
        // How far the built rows reach beyond the viewport's edge, on the moving side
        // and on the other one.
        const auto reach = [&](bool ahead) {
            int most = 0;
            for (const QString &key : s.list->builtKeys()) {
                const QRect r = s.list->rowRect(key);
                most = std::max(most, ahead == later ? r.bottom() + 1 - viewport : -r.top());
            }
            return most;
        };
        QVERIFY(reach(true) < cache + 200);
        QHash<QString, int> onScreen;
        for (const QString &key : s.list->visibleKeys())
            onScreen.insert(key, s.screenY(key));

        QTRY_VERIFY(reach(true) >= cache + viewport);
        QVERIFY(s.list->builtAhead() > 0);
        QVERIFY(reach(false) < cache + 200);
        for (auto it = onScreen.cbegin(); it != onScreen.cend(); ++it)
            QCOMPARE(s.screenY(it.key()), it.value());

        const int64_t made = s.list->rowsMade();
        s.list->scrollBy(step);
        QCOMPARE(s.list->rowsMade(), made);

        s.list->scrollBy(-step / 3);
        QCOMPARE(s.list->builtAhead(), 0);
        QVERIFY(reach(true) < cache + 200);
    }

    // Idle turns of building ahead, one pass of the event loop each, with rows slow to
    // make, to measure, or both: a step (making a row, measuring it) starts only while the
    // turn is within its 2 ms, so no turn spends more than that before its last step; quick
    // rows are still measured several to a turn; and every row built ahead ends up measured.
    void buildingAheadKeepsEachTurnWithinItsBudget_data()
    {
        QTest::addColumn<int>("makeUs");
        QTest::addColumn<int>("measureUs");
        QTest::addColumn<bool>("severalPerTurn");
        QTest::newRow("slow to make and to measure") << 3000 << 3000 << false;
        QTest::newRow("slow to make") << 3000 << 100 << false;
        QTest::newRow("slow to measure") << 100 << 3000 << false;
        QTest::newRow("quick rows") << 200 << 200 << true;
    }
    void buildingAheadKeepsEachTurnWithinItsBudget()
    {
        QFETCH(int, makeUs);
        QFETCH(int, measureUs);
        QFETCH(bool, severalPerTurn);
        SlowStage stage;
        SlowSource &source = stage.source;
        LazyList *list = stage.list;
        list->jumpToKey(QStringLiteral("k200"), 0.5);
        settleFrames();

        source.makeUs = makeUs;
        source.measureUs = measureUs;
        list->scrollBy(300); // rows near the screen are made here, in the move itself
        source.steps.clear();
        const int viewport = 600, cache = 250;
        stage.passUntilAhead(cache + viewport);
        QVERIFY(stage.reachAhead() >= cache + viewport);
        QVERIFY(!source.steps.isEmpty());

        QMap<int, QList<SlowSource::Step>> byPass; // in the order of the passes
        for (const SlowSource::Step &step : source.steps)
            byPass[step.pass].append(step);
        int mostMeasured = 0;
        QSet<QString> timed; // the kinds of step timed in the turns before
        for (auto it = byPass.cbegin(); it != byPass.cend(); ++it) {
            int beforeLast = 0;
            int all = 0;
            QStringList what;
            for (qsizetype i = 0; i < it->size(); ++i) {
                what << it->at(i).what;
                all += it->at(i).us;
                if (i + 1 < it->size())
                    beforeLast += it->at(i).us;
            }
            const QString turn = QStringLiteral("pass %1: %2").arg(it.key()).arg(what.join(", "));
            QVERIFY2(beforeLast <= 2000, qPrintable(turn));
            // Steps of a kind cost the same all along here: once one of them has been timed,
            // one expected not to fit is left to the next turn. A turn goes beyond the budget
            // only by a single step or by the first of its kind.
            const QString lastKind = it->last().what.section(QLatin1Char(' '), 0, 0);
            QVERIFY2(it->size() == 1 || all <= 2000 || !timed.contains(lastKind), qPrintable(turn));
            for (const SlowSource::Step &step : *it)
                timed.insert(step.what.section(QLatin1Char(' '), 0, 0));
            mostMeasured = std::max(mostMeasured, int(what.filter(QStringLiteral("measure ")).size()));
        }
        QCOMPARE(mostMeasured >= 2, severalPerTurn);
        // Every row built ahead was measured: it has its own height, not the estimate.
        for (const QString &key : list->builtKeys()) {
            const int index = list->indexOfKey(key);
            QCOMPARE(list->rowRect(key).height(), source.items[index].height);
        }
    }

    // A row built ahead whose emoji are being drawn on the worker ends its turn once made,
    // and is measured in a later turn (measured at once, it would shape them itself); rows
    // without emoji are still made and measured several to a turn, and every row built
    // ahead ends up measured.
    void rowsWithEmojiDrawnAsideAreMeasuredInALaterTurn()
    {
        const auto clear = qScopeGuard([] { clearEmojiPictures(); });
        SlowStage stage;
        SlowSource &source = stage.source;
        LazyList *list = stage.list;
        list->jumpToKey(QStringLiteral("k200"), 0.5);
        settleFrames();
        for (int i = 200; i < 260; i += 3)
            source.emojiRows.insert(QStringLiteral("k%1").arg(i));

        std::optional<EmojiWorkerHold> hold(std::in_place);
        source.makeUs = 100;
        source.measureUs = 100;
        list->scrollBy(300);
        source.steps.clear();
        stage.passUntilAhead(250 + 600);
        QVERIFY(stage.reachAhead() >= 250 + 600);

        int emojiMade = 0, mostMeasured = 0;
        QMap<int, QStringList> byPass;
        for (const SlowSource::Step &step : std::as_const(source.steps))
            byPass[step.pass] << step.what;
        for (auto it = byPass.cbegin(); it != byPass.cend(); ++it) {
            const QString turn = QStringLiteral("pass %1: %2").arg(it.key()).arg(it->join(", "));
            for (qsizetype i = 0; i < it->size(); ++i) {
                const QString key = it->at(i).section(QLatin1Char(' '), 1);
                if (!it->at(i).startsWith(QLatin1String("make ")) || !source.emojiRows.contains(key))
                    continue;
                ++emojiMade;
                QVERIFY2(i == it->size() - 1, qPrintable(turn));
            }
            mostMeasured = std::max(mostMeasured, int(it->filter(QStringLiteral("measure ")).size()));
        }
        QVERIFY(emojiMade > 0);
        QVERIFY(mostMeasured >= 2);
        hold.reset();
        for (const QString &key : list->builtKeys())
            QCOMPARE(list->rowRect(key).height(), source.items[list->indexOfKey(key)].height);
    }

    // A turn of building ahead runs only after the frame the move before it asked for is
    // drawn, even when the next move comes while a turn is due: a turn of a few ms ahead
    // of the frame would make that frame late.
    void turnsWaitForTheFrameOfEachMove_data()
    {
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<int>("step");
        QTest::newRow("list down") << false << 120;
        QTest::newRow("list up") << false << -120;
        QTest::newRow("chat to older") << true << 120;
    }
    void turnsWaitForTheFrameOfEachMove()
    {
        QFETCH(bool, bottom);
        QFETCH(int, step);
        VirtualClock clock;
        Clock::install(&clock);
        const auto restore = qScopeGuard([] { Clock::install(nullptr); });
        QWidget top;
        SlowSource source;
        source.clock = &clock;
        source.makeUs = 300;
        source.measureUs = 300;
        source.items = Source::make(QStringLiteral("k"), 400, 7);
        auto *list = new LazyList(&top);
        list->setBottomAnchored(bottom);
        list->setGeometry(0, 0, 360, 600);
        list->setSource(&source);
        top.resize(360, 600);
        top.show();
        list->jumpToKey(QStringLiteral("k200"), 0.5);
        settleFrames();
        const FrameNote note(list, source);
        int turnsSeen = 0;
        for (int move = 0; move < 12; ++move) {
            list->scrollBy(step);
            source.steps.clear(); // the move's own rows come before its frame
            source.framed = false;
            // A pass or two: the next move comes while the turn after this one is due.
            for (int pass = 0; pass < 1 + move % 2; ++pass)
                QCoreApplication::processEvents();
            for (const SlowSource::Step &s : std::as_const(source.steps))
                QVERIFY2(s.afterFrame, qPrintable(QStringLiteral("move %1: %2 before the frame").arg(move).arg(s.what)));
            turnsSeen += source.steps.isEmpty() ? 0 : 1;
        }
        QVERIFY(turnsSeen > 0); // turns did run between the moves
    }

    // A fling: each move of 90 px is followed by its frame (its painting costs time) and
    // the turn after it. A step after the turn's first starts only while the frame, from
    // its move on, stays within 7 ms with it; a first step that
    // overruns the frame is made only when the rows ahead were about to run out (the
    // next move would make the row itself). Once the fling stops, turns build the rows
    // ahead again to a viewport's height.
    void buildingAheadInAFlingLeavesTheFrameItsTime_data()
    {
        QTest::addColumn<int>("paintUs");
        QTest::addColumn<int>("makeUs");
        QTest::addColumn<int>("measureUs");
        QTest::addColumn<int>("drawUs");
        QTest::addColumn<bool>("allWithin");   // every frame within 7 ms
        QTest::addColumn<bool>("turnsWait");   // some turns wait for a frame with room
        QTest::newRow("room for a row each frame") << 2000 << 1500 << 500 << 0 << true << false;
        QTest::newRow("room for a row, drawn ahead") << 2000 << 1000 << 300 << 1000 << true << false;
        QTest::newRow("slow paint") << 6000 << 1500 << 500 << 500 << false << true;
        QTest::newRow("rows slow to make") << 2000 << 6000 << 500 << 0 << false << true;
        QTest::newRow("rows slow to draw") << 2000 << 1000 << 300 << 6000 << true << false;
    }
    void buildingAheadInAFlingLeavesTheFrameItsTime()
    {
        QFETCH(int, paintUs);
        QFETCH(int, makeUs);
        QFETCH(int, measureUs);
        QFETCH(int, drawUs);
        QFETCH(bool, allWithin);
        QFETCH(bool, turnsWait);
        constexpr int kTargetUs = 7000, kStep = 90, kViewport = 600, kCache = 250, kTallest = 184;
        VirtualClock clock;
        Clock::install(&clock);
        const auto restore = qScopeGuard([] { Clock::install(nullptr); });
        QWidget top;
        SlowSource source;
        source.clock = &clock;
        source.items = Source::make(QStringLiteral("k"), 400, 7);
        auto *list = new LazyList(&top);
        list->setGeometry(0, 0, 360, kViewport);
        list->setSource(&source);
        top.resize(360, kViewport);
        top.show();
        list->jumpToKey(QStringLiteral("k100"), 0);
        settleFrames();
        source.makeUs = makeUs;
        source.measureUs = measureUs;
        source.drawUs = drawUs;
        const auto reachAhead = [&] {
            int most = 0;
            for (const QString &key : list->builtKeys())
                most = std::max(most, list->rowRect(key).bottom() + 1 - kViewport);
            return most;
        };
        // The list at rest after a first move: the rows ahead are built.
        list->scrollBy(kStep);
        QTRY_VERIFY(reachAhead() >= kCache + kViewport);
        settleFrames();

        const PaintCost paint(list, clock, paintUs);
        int waited = 0;
        for (int frame = 0; frame < 30; ++frame) {
            source.steps.clear();
            source.pass = 0; // the move
            const int64_t start = clock.nowUs();
            list->scrollBy(kStep);
            const int aheadAfterMove = reachAhead() - kCache;
            source.pass = 1; // its frame and the turn after it
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const int64_t took = clock.nowUs() - start;
            QList<SlowSource::Step> turn;
            for (const SlowSource::Step &st : std::as_const(source.steps))
                if (st.pass == 1)
                    turn.append(st);
            const int64_t beforeTurn = took - std::accumulate(turn.cbegin(), turn.cend(), int64_t(0),
                                                              [](int64_t sum, const SlowSource::Step &st) { return sum + st.us; });
            QStringList steps;
            for (const SlowSource::Step &st : std::as_const(turn))
                steps << st.what;
            const QString what = QStringLiteral("frame %1: %2 us, turn: %3").arg(frame).arg(took).arg(steps.join(u", "));
            int64_t soFar = beforeTurn;
            for (qsizetype i = 0; i < turn.size(); ++i) {
                soFar += turn[i].us;
                if (i > 0)
                    QVERIFY2(soFar <= kTargetUs, qPrintable(what));
                else if (soFar > kTargetUs)
                    QVERIFY2(aheadAfterMove < kStep + kTallest, qPrintable(what));
            }
            if (allWithin)
                QVERIFY2(took <= kTargetUs, qPrintable(what));
            waited += turn.isEmpty() && aheadAfterMove < kViewport ? 1 : 0;
        }
        QCOMPARE(waited > 0, turnsWait);
        // At rest again: the rows ahead reach a viewport's height beyond the cache area.
        QTRY_VERIFY(reachAhead() >= kCache + kViewport);
    }

    // Once the rows ahead are made and measured, turns draw each of them once, off
    // screen, before it comes on screen (a row keeps what its drawing made); rows on the
    // other side and on screen are not drawn ahead.
    void rowsAheadAreDrawnOnceBeforeTheyShow_data()
    {
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<int>("step");
        QTest::newRow("list down") << false << 300;
        QTest::newRow("list up") << false << -300;
        QTest::newRow("chat to older") << true << 300;
    }
    void rowsAheadAreDrawnOnceBeforeTheyShow()
    {
        QFETCH(bool, bottom);
        QFETCH(int, step);
        ListStage s(400, bottom);
        s.list->jumpToKey(QStringLiteral("k200"), 0.5);
        settleFrames();
        s.list->scrollBy(step);
        const bool later = (step > 0) != bottom;
        const int viewport = 600, cache = 250;
        const auto row = [&](const QString &key) { return static_cast<Row *>(s.list->rowWidget(key)); };
        const auto beyond = [&](const QString &key) {
            const QRect r = s.list->rowRect(key);
            return later ? r.top() >= viewport : r.bottom() < 0;
        };
        const auto undrawnAhead = [&] {
            int reach = 0, undrawn = 0;
            for (const QString &key : s.list->builtKeys()) {
                const QRect r = s.list->rowRect(key);
                reach = std::max(reach, later ? r.bottom() + 1 - viewport : -r.top());
                undrawn += beyond(key) && row(key)->paintedAhead == 0 ? 1 : 0;
            }
            return reach >= cache + viewport ? undrawn : -1;
        };
        QTRY_COMPARE(undrawnAhead(), 0);
        settleFrames(); // turns that find nothing more to do
        int ahead = 0;
        for (const QString &key : s.list->builtKeys()) {
            const Row *r = row(key);
            if (beyond(key)) {
                ++ahead;
                QCOMPARE(r->paintedAhead, 1);
                // Its shown widgets were drawn with it, the hidden ones not.
                QCOMPARE(r->inner->painted, 1);
                QCOMPARE(r->hiddenInner->painted, 0);
            } else if (!s.list->visibleKeys().contains(key)) {
                QCOMPARE(r->paintedAhead, 0); // the cache area behind
            }
        }
        QVERIFY(ahead > 3);
        // Brought on screen, a row drawn ahead is drawn there as usual.
        const QString next = later ? s.list->builtKeys().last() : s.list->builtKeys().first();
        s.list->jumpToKey(next, 0.5);
        QTRY_VERIFY(row(next) && row(next)->paintedOnScreen > 0);
    }

    void scaleChangeKeepsTheAnchorRow()
    {
        ListStage s(300, true);
        s.list->jumpToKey(QStringLiteral("k200"), 0.5);
        settleFrames();
        const int bottomBefore = s.list->rowRect(QStringLiteral("k200")).bottom();
        appDeskScale().set(1.3);
        settleFrames();
        appDeskScale().set(1.0);
        settleFrames();
        QVERIFY(s.list->rowWidget(QStringLiteral("k200")));
        QVERIFY(qAbs(s.list->rowRect(QStringLiteral("k200")).bottom() - bottomBefore) <= 2);
    }
};

ZINDLE_TEST(TestLazyList)
#include "tst_lazy_list.moc"
