// What a chat shared: which messages each tab lists (newest first, no failed or service
// messages, one sender when asked), the month headers and day labels, the link tile,
// the tabs on screen with their empty texts, and the groups loaded once.

#include "test_main.h"

#include "core/lang.h"
#include "media/shared_media_tabs.h"
#include "run_task.h"
#include "core/clock.h"
#include "ui/kit/jb_menu.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/long_press.h"
#include "ui/kit/form_column.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/net_image.h"
#include "ui/ui_fixture.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QPointingDevice>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QScopeGuard>
#include <QApplication>
#include <QTest>

using namespace mv;

Q_DECLARE_METATYPE(mv::Shelf)
Q_DECLARE_METATYPE(mv::LinkTile)

namespace {

TextMessage sharedMsg(const QString &id, const QString &kind, const QString &from = QStringLiteral("bob"),
                      const QString &status = {}, const QString &service = {}, const QString &text = {},
                      const QString &url = QStringLiteral("https://s.example/x"), int64_t time = 1'760'000'000'000)
{
    TextMessageExtra x;
    x.mediaKind = kind;
    x.mediaURL = kind.isEmpty() ? QString() : url;
    x.localStatus = status;
    x.serviceKind = service;
    return TextMessage(id, from, QStringLiteral("me"), text, time, QString(), x);
}

QStringList idsOf(const QList<TextMessage> &list)
{
    QStringList out;
    for (const TextMessage &m : list)
        out << m.clientMsgID();
    return out;
}

} // namespace

// Lets a scripted load finish when the test says so.
class SharedGate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class TestSharedMedia : public QObject {
    Q_OBJECT

    QList<TextMessage> chat() const
    {
        return {sharedMsg(QStringLiteral("p1"), QStringLiteral("image")),
                sharedMsg(QStringLiteral("f1"), QStringLiteral("file"), QStringLiteral("me")),
                sharedMsg(QStringLiteral("p2"), QStringLiteral("video"), QStringLiteral("me"), QStringLiteral("pending")),
                sharedMsg(QStringLiteral("p3"), QStringLiteral("image"), QStringLiteral("bob"), QStringLiteral("failed")),
                sharedMsg(QStringLiteral("s1"), QString(), QStringLiteral("bob"), QString(), QStringLiteral("reaction")),
                sharedMsg(QStringLiteral("v1"), QStringLiteral("voice")),
                sharedMsg(QStringLiteral("v2"), QStringLiteral("voice"), QStringLiteral("bob"), {}, {}, {}, QString()),
                sharedMsg(QStringLiteral("l1"), QString(), QStringLiteral("me"), {}, {}, QStringLiteral("see https://a.example/x")),
                sharedMsg(QStringLiteral("p4"), QStringLiteral("image"), QStringLiteral("bob"), {}, {}, {}, QString())};
    }

private slots:
    void init() { uitest::useSourceTexts(); }
    void cleanupTestCase() { mvApplyLang(MvLang::zh); }

    void tabsList_data()
    {
        QTest::addColumn<mv::Shelf>("shelf");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("ids");
        // Newest first; the failed picture and the reaction never show; a picture without
        // an address keeps its cell, a voice clip without one is left out.
        QTest::newRow("media") << Shelf::media << "" << QStringList{"p4", "p2", "p1"};
        QTest::newRow("media of bob") << Shelf::media << "bob" << QStringList{"p4", "p1"};
        QTest::newRow("files") << Shelf::files << "" << QStringList{"f1"};
        QTest::newRow("files of bob") << Shelf::files << "bob" << QStringList{};
        QTest::newRow("voice") << Shelf::voice << "" << QStringList{"v1"};
        QTest::newRow("links") << Shelf::links << "" << QStringList{"l1"};
    }
    void tabsList()
    {
        QFETCH(mv::Shelf, shelf);
        QFETCH(QString, sender);
        QFETCH(QStringList, ids);
        QCOMPARE(idsOf(shelfItems(shelf, sharedNewest(chat(), sender))), ids);
    }

    void monthHeaders()
    {
        mvApplyLang(MvLang::en);
        const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
        const int64_t jan3 = QDateTime(QDate(2026, 1, 3), QTime(10, 0)).toMSecsSinceEpoch();
        const int64_t jan1 = QDateTime(QDate(2026, 1, 1), QTime(10, 0)).toMSecsSinceEpoch();
        const int64_t dec28 = QDateTime(QDate(2025, 12, 28), QTime(10, 0)).toMSecsSinceEpoch();
        const QList<TextMessage> newest{sharedMsg(QStringLiteral("a"), QStringLiteral("file"), {}, {}, {}, {}, {}, jan3),
                                        sharedMsg(QStringLiteral("b"), QStringLiteral("file"), {}, {}, {}, {}, {}, jan1),
                                        sharedMsg(QStringLiteral("c"), QStringLiteral("file"), {}, {}, {}, {}, {}, dec28)};
        const QList<ShelfRow> rows = monthGroups(newest);
        QStringList shape;
        for (const ShelfRow &r : rows)
            shape << (r.month.isEmpty() ? r.message.clientMsgID() : r.month);
        QCOMPARE(shape, (QStringList{"January 2026", "a", "b", "December 2025", "c"}));
        QCOMPARE(sharedDayLabel(jan3, now), QStringLiteral("January 3"));
        QCOMPARE(sharedDayLabel(dec28, now), QStringLiteral("December 28, 2025"));
        mvApplyLang(MvLang::zh);
        QCOMPARE(sharedDayLabel(dec28, now), QStringLiteral("2025年12月28日"));
    }

    void linkTile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<mv::LinkTile>("tile");
        QTest::newRow("the text is one link") << "https://news.example/a"
                                              << LinkTile{"news.example", "N", "", {"https://news.example/a"}};
        QTest::newRow("text and a bare domain") << "read this\nwww.docs.example/p"
                                                << LinkTile{"www.docs.example", "W", "read this www.docs.example/p", {"www.docs.example/p"}};
        QTest::newRow("five links: three lines")
            << "https://a.example https://b.example https://c.example https://d.example https://e.example"
            << LinkTile{"a.example", "A", "https://a.example https://b.example https://c.example https://d.example https://e.example",
                        {"https://a.example", "https://b.example", "https://c.example"}};
    }
    void linkTile()
    {
        QFETCH(QString, text);
        QFETCH(mv::LinkTile, tile);
        QCOMPARE(linkTileOf(sharedMsg(QStringLiteral("l"), QString(), {}, {}, {}, text)), tile);
    }

    // A chat without messages shows each tab's empty text; the groups load once however
    // often the tab is chosen.
    void tabsOnScreen()
    {
        uitest::Stage stage(QSize(420, 700));
        int loads = 0;
        SharedGate gate;
        SharedMediaInputs in;
        in.messages = [] { return QList<TextMessage>{}; };
        in.commonGroups = [&]() -> QCoro::Task<QList<GroupRoom>> {
            ++loads;
            co_await qCoro(&gate, &SharedGate::opened);
            GroupRoom g;
            g.groupID = QStringLiteral("g1");
            g.name = QStringLiteral("Hiking");
            g.memberCount = 12;
            co_return QList<GroupRoom>{g};
        };
        auto *tabs = new SharedMediaTabs(in, stage.root);
        tabs->setGeometry(0, 0, 420, 700);
        tabs->show();
        QCOMPARE(tabs->shelves().size(), 5);
        auto texts = [tabs] {
            QStringList out;
            QLayout *column = tabs->content()->layout();
            for (int i = 0; i < column->count(); ++i)
                if (QWidget *w = column->itemAt(i)->widget())
                    out << w->accessibleName();
            return out;
        };
        QCOMPARE(texts(), QStringList{"还没有图片和视频"});
        tabs->setShelf(Shelf::files);
        QCOMPARE(texts(), QStringList{"还没有文件"});
        tabs->setShelf(Shelf::voice);
        QCOMPARE(texts(), QStringList{"还没有语音"});
        tabs->setShelf(Shelf::links);
        QCOMPARE(texts(), QStringList{"还没有链接"});
        tabs->setShelf(Shelf::groups);
        QCOMPARE(texts(), QStringList{"正在加载"});
        tabs->setShelf(Shelf::media);
        tabs->setShelf(Shelf::groups);
        emit gate.opened();
        QTRY_COMPARE(texts(), QStringList{"Hiking"});
        QCOMPARE(loads, 1);
        // Without a loader there is no groups tab.
        SharedMediaInputs plain;
        plain.messages = in.messages;
        SharedMediaTabs other(plain);
        QCOMPARE(other.shelves().size(), 4);
    }

    // A chat with hundreds of pictures: the grid is as tall as all of them at once and
    // shows its first rows, the other cells come in batches on the clock, and Tab still
    // walks every cell in the grid's order.
    void largeMediaGrid()
    {
        VirtualClock clock;
        Clock::install(&clock);
        const auto restore = qScopeGuard([] { Clock::install(nullptr); });
        QList<TextMessage> many;
        for (int i = 0; i < 400; ++i)
            many << sharedMsg(QStringLiteral("m%1").arg(i), QStringLiteral("image"), QStringLiteral("bob"), {}, {}, {},
                              QStringLiteral("https://s.example/%1.jpg").arg(i), 1'760'000'000'000 + i);
        uitest::Stage stage(QSize(420, 700));
        SharedMediaInputs in;
        in.messages = [many] { return many; };
        auto *tabs = new SharedMediaTabs(in, stage.root);
        tabs->setGeometry(0, 0, 420, 700);
        tabs->show();
        // A control made after the tabs: later cells must not fall in behind it.
        auto *after = new QPushButton(QStringLiteral("after"), stage.root);
        after->show();
        auto made = [tabs] { return tabs->content()->findChildren<MvLongPress *>(); };
        // 134 rows of cells about 138 px high, before most cells exist.
        const int tall = tabs->heightForWidth(420);
        QVERIFY2(tall > 134 * 130, qPrintable(QString::number(tall)));
        QVERIFY(!made().isEmpty() && made().size() < 400);
        for (int i = 0; i < 400 && made().size() < 400; ++i)
            clock.advance(8);
        QCOMPARE(made().size(), 400);
        QCOMPARE(tabs->heightForWidth(420), tall);
        // Every cell made is on screen, the last ones of a part-filled run of rows too.
        for (MvLongPress *cell : made())
            QVERIFY2(cell->isVisible(), qPrintable(cell->child()->accessibleName()));
        // Cells in the grid's order, left to right and down; Tab walks them in it.
        QList<QWidget *> inGrid;
        for (MvLongPress *cell : made())
            inGrid << cell->child();
        std::sort(inGrid.begin(), inGrid.end(), [](QWidget *a, QWidget *b) {
            const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        QWidget *w = inGrid.first();
        for (int i = 1; i < inGrid.size(); ++i) {
            w = w->nextInFocusChain();
            while (w && !(w->focusPolicy() & Qt::TabFocus))
                w = w->nextInFocusChain();
            QVERIFY2(w == inGrid.at(i), qPrintable(QStringLiteral("cell %1 is followed by %2")
                                                       .arg(i - 1)
                                                       .arg(w ? QString::fromLatin1(w->metaObject()->className()) : QString())));
        }
    }

    // Cells made at once and in later batches, in runs of rows shown together: whatever
    // the count and width, once all are made each cell sits at its row and column of the
    // grid, square, 2 px from its neighbours and the sides, none over another, all on
    // screen, and the grid's height is the same as before the batches.
    void gridCellsInPlace_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::newRow("one") << 1 << 420;
        QTest::newRow("one row") << 3 << 420;
        QTest::newRow("a row partly filled") << 13 << 420;
        QTest::newRow("all made at once") << 96 << 420;
        QTest::newRow("one after those") << 97 << 420;
        QTest::newRow("a few rows after those") << 101 << 420;
        QTest::newRow("hundreds") << 250 << 420;
        QTest::newRow("hundreds, an odd width") << 250 << 361;
    }
    void gridCellsInPlace()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        VirtualClock clock;
        Clock::install(&clock);
        const auto restore = qScopeGuard([] { Clock::install(nullptr); });
        QList<TextMessage> many;
        for (int i = 0; i < count; ++i)
            many << sharedMsg(QStringLiteral("m%1").arg(i), QStringLiteral("image"), QStringLiteral("bob"), {}, {}, {},
                              QStringLiteral("https://s.example/%1.jpg").arg(i), 1'760'000'000'000 + i);
        uitest::Stage stage(QSize(width, 700));
        SharedMediaInputs in;
        in.messages = [many] { return many; };
        auto *tabs = new SharedMediaTabs(in, stage.root);
        const int tall = tabs->heightForWidth(width);
        tabs->setGeometry(0, 0, width, tall);
        tabs->show();
        auto made = [tabs] { return tabs->content()->findChildren<MvLongPress *>(); };
        for (int i = 0; i < 1000 && made().size() < count; ++i)
            clock.advance(8);
        QCOMPARE(made().size(), count);
        QCOMPARE(tabs->heightForWidth(width), tall);
        // The cells by place, top to bottom and left to right, against the grid's slots.
        const double side = (width - 4 * 2.0) / 3;
        QWidget *grid = tabs->content();
        QList<QRect> rects;
        for (MvLongPress *cell : made()) {
            QVERIFY(cell->isVisible());
            rects << QRect(cell->mapTo(grid, QPoint()), cell->size());
        }
        std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
        for (int i = 0; i < count; ++i) {
            const QRect r = rects.at(i);
            const QRectF want(2 + (i % 3) * (side + 2), 2 + (i / 3) * (side + 2), side, side);
            QVERIFY2(std::abs(r.left() - want.left()) <= 1 && std::abs(r.top() - want.top()) <= 1 &&
                         std::abs(r.width() - want.width()) <= 1 && std::abs(r.height() - want.height()) <= 1,
                     qPrintable(QStringLiteral("cell %1 at %2,%3 %4x%5, not %6,%7 %8x%9")
                                    .arg(i)
                                    .arg(r.left())
                                    .arg(r.top())
                                    .arg(r.width())
                                    .arg(r.height())
                                    .arg(want.left())
                                    .arg(want.top())
                                    .arg(want.width())
                                    .arg(want.height())));
            QVERIFY2(r.right() < width && r.bottom() < grid->height(), qPrintable(QString::number(i)));
            if (i > 0)
                QVERIFY2(!rects.at(i - 1).intersects(r), qPrintable(QStringLiteral("cells %1 and %2 overlap").arg(i - 1).arg(i)));
            if (i >= 3)
                QVERIFY2(!rects.at(i - 3).intersects(r), qPrintable(QStringLiteral("cells %1 and %2 overlap").arg(i - 3).arg(i)));
        }
    }

    // Switching tabs shows only the new tab's items, also in the frame drawn before the
    // loop has deleted the old ones.
    void switchingTabsLeavesNoOldItems_data()
    {
        QTest::addColumn<mv::Shelf>("from");
        QTest::addColumn<mv::Shelf>("to");
        QTest::addColumn<int>("items");
        QTest::newRow("media to files") << Shelf::media << Shelf::files << 1;
        QTest::newRow("files to media") << Shelf::files << Shelf::media << 3;
        QTest::newRow("media to links") << Shelf::media << Shelf::links << 1;
    }
    void switchingTabsLeavesNoOldItems()
    {
        QFETCH(mv::Shelf, from);
        QFETCH(mv::Shelf, to);
        QFETCH(int, items);
        uitest::Stage stage(QSize(420, 700));
        SharedMediaInputs in;
        in.messages = [this] { return chat(); };
        auto *tabs = new SharedMediaTabs(in, stage.root);
        tabs->setGeometry(0, 0, 420, 700);
        tabs->show();
        tabs->setShelf(from);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tabs->setShelf(to);
        // The new items are shown by the loop (a queued call); the old not deleted yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        int shown = 0;
        for (MvLongPress *item : tabs->content()->findChildren<MvLongPress *>())
            shown += item->isVisible() ? 1 : 0;
        QCOMPARE(shown, items);
    }

    // New messages remake the shelf's rows; a keyboard user on a file row stays on that
    // file's new row, also when the new file comes above it.
    void keysStayOnTheItemWhenTheShelfIsMadeAnew()
    {
        uitest::Stage stage(QSize(420, 700));
        stage.root->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(stage.root->window()));
        const auto file = [](const QString &id, const QString &name, int64_t time) {
            TextMessageExtra x;
            x.mediaKind = QStringLiteral("file");
            x.mediaURL = QStringLiteral("https://s.example/") + name;
            x.mediaName = name;
            return TextMessage(id, QStringLiteral("me"), QStringLiteral("bob"), QString(), time, QString(), x);
        };
        QList<TextMessage> messages{file(QStringLiteral("f1"), QStringLiteral("a.pdf"), 1'760'000'000'000),
                                    file(QStringLiteral("f2"), QStringLiteral("b.pdf"), 1'760'000'100'000)};
        SharedMediaInputs in;
        in.messages = [&messages] { return messages; };
        auto *tabs = new SharedMediaTabs(in, stage.root);
        tabs->setGeometry(0, 0, 420, 700);
        tabs->show();
        tabs->setShelf(Shelf::files);
        const auto rowOf = [&](const QString &name) -> QWidget * {
            for (QWidget *item : tabs->content()->findChildren<QWidget *>())
                if (item->isVisibleTo(tabs) && (item->focusPolicy() & Qt::TabFocus) && item->accessibleName() == name)
                    return item;
            return nullptr;
        };
        QTRY_VERIFY(rowOf(QStringLiteral("a.pdf")));
        QPointer<QWidget> used = rowOf(QStringLiteral("a.pdf"));
        used->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), used.data());
        messages.append(file(QStringLiteral("f3"), QStringLiteral("c.pdf"), 1'760'000'200'000));
        tabs->refresh();
        QTRY_VERIFY(rowOf(QStringLiteral("c.pdf")));
        QTRY_VERIFY(rowOf(QStringLiteral("a.pdf")) != used);
        QTRY_COMPARE(QApplication::focusWidget(), rowOf(QStringLiteral("a.pdf")));
    }

    // A cell shows its picture cropped to the middle and filling the cell, as drawn
    // from the picture kept at the cell's size: a wide picture shows its middle third
    // from edge to edge, a tall one too, and after the cell grows the picture still
    // reaches its edges.
    void cellPictureFillsTheCell_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("widthAfter"); // the tabs' width once shown (0: unchanged)
        QTest::newRow("wide") << QSize(300, 100) << 0;
        QTest::newRow("tall") << QSize(100, 300) << 0;
        QTest::newRow("wide, cell grown") << QSize(300, 100) << 600;
        QTest::newRow("tall, cell grown") << QSize(100, 300) << 600;
    }
    void cellPictureFillsTheCell()
    {
        QFETCH(QSize, picture);
        QFETCH(int, widthAfter);
        // Three bands across the long side: red, green (the middle) and blue.
        QImage image(picture, QImage::Format_RGB32);
        const bool wide = picture.width() > picture.height();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int band = (wide ? x * 3 / image.width() : y * 3 / image.height());
                image.setPixel(x, y, band == 0 ? qRgb(255, 0, 0) : band == 1 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
            }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        TextMessageExtra x;
        x.mediaKind = QStringLiteral("image");
        x.localBytes = png;
        const QList<TextMessage> one{TextMessage(QStringLiteral("pic-%1x%2").arg(picture.width()).arg(picture.height()),
                                                 QStringLiteral("bob"), QStringLiteral("me"), QString(), 1'760'000'000'000,
                                                 QString(), x)};
        uitest::Stage stage(QSize(700, 700));
        SharedMediaInputs in;
        in.messages = [one] { return one; };
        auto *tabs = new SharedMediaTabs(in, stage.root);
        tabs->setGeometry(0, 0, 420, 700);
        tabs->show();
        const QList<MvLongPress *> cells = tabs->content()->findChildren<MvLongPress *>();
        QCOMPARE(cells.size(), 1);
        QWidget *cell = cells.first()->child();
        const auto fills = [cell](QString *why) {
            const QImage shot = cell->grab().toImage();
            const int w = shot.width(), h = shot.height();
            // Inside the focus ring's 1 px, at the corners, edges and middle.
            const QList<QPoint> at{{2, 2}, {w - 3, 2}, {2, h - 3}, {w - 3, h - 3}, {w / 2, h / 2}, {2, h / 2}, {w - 3, h / 2}};
            for (const QPoint &p : at) {
                const QColor c = shot.pixelColor(p);
                if (!(c.green() > 200 && c.red() < 60 && c.blue() < 60)) {
                    *why = QStringLiteral("%1x%2 cell, at %3,%4: %5").arg(w).arg(h).arg(p.x()).arg(p.y()).arg(c.name());
                    return false;
                }
            }
            return true;
        };
        QString why;
        QTRY_VERIFY2(fills(&why), qPrintable(why));
        if (widthAfter > 0) {
            const int before = cell->width();
            tabs->setGeometry(0, 0, widthAfter, 700);
            QTRY_VERIFY(cell->width() > before);
            QVERIFY2(fills(&why), qPrintable(why));
        }
    }

    // A link row gives its text one line when it fits and two when not, no line when the
    // text is just the link, and its link lines reach across the row, also after the
    // row grows.
    void linkRowsFollowTheirWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("textLines");
        QTest::addColumn<int>("links");
        QTest::newRow("just the link") << "https://a.example/x" << 420 << 0 << 1;
        QTest::newRow("a short line") << "see https://a.example/x" << 420 << 1 << 1;
        QTest::newRow("two links, narrow") << "两个都看看：https://docs.example/guide 和 https://video.example/watch?v=7" << 420 << 2 << 2;
        QTest::newRow("two links, wide") << "两个都看看：https://docs.example/guide 和 https://video.example/watch?v=7" << 1400 << 1 << 2;
    }
    void linkRowsFollowTheirWidth()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, textLines);
        QFETCH(int, links);
        const QList<TextMessage> one{sharedMsg(QStringLiteral("l1"), QString(), QStringLiteral("bob"), {}, {}, text)};
        uitest::Stage stage(QSize(1500, 700));
        SharedMediaInputs in;
        in.messages = [one] { return one; };
        auto *tabs = new SharedMediaTabs(in, stage.root);
        tabs->setShelf(Shelf::links);
        tabs->setGeometry(0, 0, width, 700);
        tabs->show();
        const QList<MvLongPress *> rows = tabs->content()->findChildren<MvLongPress *>();
        QCOMPARE(rows.size(), 1);
        QWidget *row = rows.first()->child();
        QTRY_COMPARE(row->width(), width);
        QCOMPARE(row->height(), dpi(12 + 22 + textLines * 19 + links * 19 + 12));
        QList<QWidget *> lines;
        for (QWidget *w : row->findChildren<QWidget *>())
            if (w->property("linkLine").toBool())
                lines << w;
        QCOMPARE(lines.size(), links);
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i]->y(), dpi(34 + textLines * 19 + i * 19));
            QCOMPARE(lines[i]->geometry().right() + 1, width - dpi(16));
        }
    }

    // A scroll step over the tabs moves what was drawn and paints only what came into
    // view (and the pinned bar), in the media grid and in a list, pinned or not, and the
    // screen then shows what a full paint would; the page's column is given back as it
    // was once the tabs are gone.
    void scrollPaintsOnlyWhatCameIntoView_data()
    {
        QTest::addColumn<mv::Shelf>("shelf");
        QTest::addColumn<int>("past"); // the scroll position minus the tabs' top
        QTest::newRow("grid, tabs below the top") << Shelf::media << -250;
        QTest::newRow("grid, bar pinned") << Shelf::media << 900;
        QTest::newRow("files, bar pinned") << Shelf::files << 900;
    }
    void scrollPaintsOnlyWhatCameIntoView()
    {
        QFETCH(mv::Shelf, shelf);
        QFETCH(int, past);
        VirtualClock clock;
        Clock::install(&clock);
        const auto restore = qScopeGuard([] {
            Clock::install(nullptr);
            setNetImageLoader({});
        });
        // Every cell's picture at once, each of its own colour, so a misplaced copy shows.
        setNetImageLoader([](const QString &url, int width, QObject *, std::function<void(const QImage &)> done) {
            QImage image(std::max(8, width), std::max(8, width), QImage::Format_RGB32);
            image.fill(QColor::fromHsv(int(qHash(url) % 360), 200, 220));
            done(image);
        });
        QList<TextMessage> many;
        for (int i = 0; i < 300; ++i) {
            TextMessage m = sharedMsg(QStringLiteral("m%1").arg(i), shelf == Shelf::files ? QStringLiteral("file") : QStringLiteral("image"),
                                      QStringLiteral("bob"), {}, {}, {}, QStringLiteral("https://s.example/%1.jpg").arg(i),
                                      1'760'000'000'000 - int64_t(i) * 86'400'000);
            many << m;
        }
        uitest::Stage stage(QSize(420, 700));
        // A card above the tabs on a column in a scroll area, as on the info pages.
        auto *column = new FormColumn(640);
        column->setMargins(0, 0, 0);
        struct Card : QWidget {
            QSize sizeHint() const override { return QSize(400, 300); }
        };
        column->add(new Card);
        SharedMediaInputs in;
        in.messages = [many] { return many; };
        auto *tabs = new SharedMediaTabs(in);
        tabs->setShelf(shelf);
        column->add(tabs);
        auto *scroll = new FormScroll(column, stage.root);
        scroll->setGeometry(stage.root->rect());
        scroll->show();
        QVERIFY(QTest::qWaitForWindowExposed(scroll->window()));
        for (int i = 0; i < 200; ++i)
            clock.advance(8);
        QWidget *viewport = scroll->viewport();
        QScrollBar *bar = scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 3000);
        bar->setValue(300 + past);
        QCOMPARE(tabs->barPinned(), past > 0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        // The pixels painted, in the viewport (nested widgets paint some of the same).
        struct Painted : QObject {
            QWidget *area = nullptr;
            QRegion region;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                    (watched == area || area->isAncestorOf(static_cast<QWidget *>(watched)))) {
                    auto *w = static_cast<QWidget *>(watched);
                    region += static_cast<QPaintEvent *>(event)->region().translated(w->mapTo(area, QPoint()));
                }
                return false;
            }
        } painted;
        painted.area = viewport;
        qApp->installEventFilter(&painted);
        bar->setValue(bar->value() + 60);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&painted);
        // The strip at the bottom, and the pinned bar at the top.
        QRegion expected(0, viewport->height() - 60, viewport->width(), 60);
        if (tabs->barPinned())
            expected += QRect(0, 0, viewport->width(), tabs->bar()->height());
        const QRegion extra = (painted.region & viewport->rect()) - expected;
        QVERIFY2(!painted.region.isEmpty() && extra.isEmpty(),
                 qPrintable(QStringLiteral("painted beyond what came into view: %1 rects, bounding %2,%3 %4x%5")
                                .arg(extra.rectCount())
                                .arg(extra.boundingRect().x())
                                .arg(extra.boundingRect().y())
                                .arg(extra.boundingRect().width())
                                .arg(extra.boundingRect().height())));

        // The screen holds what a full paint of the view draws.
        const QPoint at = viewport->mapTo(viewport->window(), QPoint());
        const QImage shown = viewport->screen()
                                 ->grabWindow(viewport->window()->winId(), at.x(), at.y(), viewport->width(), viewport->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), fresh.size());
        QVERIFY(shown == fresh);

        delete tabs;
        QVERIFY(!column->testAttribute(Qt::WA_OpaquePaintEvent));
    }

    // Every item opens its menu at the pointer on a touch held for the long-press time
    // (on the clock) or on a right click, once; a touch let go early or moved away
    // opens nothing.
    void itemMenuByHoldAndRightClick_data()
    {
        QTest::addColumn<int>("shelf");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("opens");
        const QList<std::pair<Shelf, QString>> shelves{{Shelf::media, QStringLiteral("media")},
                                                       {Shelf::files, QStringLiteral("files")},
                                                       {Shelf::voice, QStringLiteral("voice")},
                                                       {Shelf::links, QStringLiteral("links")}};
        for (const auto &[shelf, name] : shelves) {
            QTest::addRow("%s held", qPrintable(name)) << int(shelf) << "hold" << true;
            QTest::addRow("%s right click", qPrintable(name)) << int(shelf) << "right" << true;
        }
        QTest::addRow("let go early") << int(Shelf::files) << "short" << false;
        QTest::addRow("moved away") << int(Shelf::media) << "moved" << false;
    }
    void itemMenuByHoldAndRightClick()
    {
        QFETCH(int, shelf);
        QFETCH(QString, gesture);
        QFETCH(bool, opens);
        VirtualClock clock;
        Clock::install(&clock);
        const auto restore = qScopeGuard([] { Clock::install(nullptr); });
        std::unique_ptr<QPointingDevice> touch(QTest::createTouchDevice());
        uitest::Stage stage(QSize(420, 700));
        SharedMediaInputs in;
        in.messages = [this] { return chat(); };
        auto *tabs = new SharedMediaTabs(in, stage.root);
        tabs->setGeometry(0, 0, 420, 700);
        tabs->show();
        tabs->setShelf(Shelf(shelf));
        settleFrames();
        // An item of the chosen tab (those of the tab left wait off screen for deletion).
        QList<MvLongPress *> items;
        for (MvLongPress *candidate : tabs->content()->findChildren<MvLongPress *>())
            if (candidate->isVisible())
                items << candidate;
        QVERIFY(!items.isEmpty());
        MvLongPress *item = items.first();
        const QPoint at = item->rect().center();
        const int before = stage.nav->depth();
        if (gesture == QLatin1String("right")) {
            QWidget *inner = item->childAt(at) ? item->childAt(at) : item;
            QTest::mouseClick(inner, Qt::RightButton, {}, inner->mapFrom(item, at));
        } else {
            QTest::touchEvent(item, touch.get()).press(0, at);
            if (gesture == QLatin1String("moved"))
                QTest::touchEvent(item, touch.get()).move(0, at + QPoint(40, 0));
            clock.advance(gesture == QLatin1String("short") ? kLongPressMs - 1 : kLongPressMs);
            if (gesture == QLatin1String("short")) {
                QTest::touchEvent(item, touch.get()).release(0, at);
                clock.advance(kLongPressMs);
            }
        }
        settleFrames();
        QCOMPARE(stage.nav->depth(), before + (opens ? 1 : 0));
        if (opens) {
            QStringList labels;
            for (auto *a : stage.nav->current()->page()->findChildren<JbMenuAction *>())
                labels << a->label();
            QCOMPARE(labels, QStringList{QStringLiteral("显示消息")});
        }
        if (gesture != QLatin1String("right"))
            QTest::touchEvent(item, touch.get()).release(0, at);
    }
};

ZINDLE_TEST(TestSharedMedia)
#include "tst_shared_media.moc"
