// The geometry of media views: where a thumbnail stands for the viewer (the best
// visible anchor, letterboxed pictures), the picture box of a ratio and whether the
// picture fills it, the album's row pattern and heights, and the duration texts.

#include "test_main.h"

#include "media/album_mosaic.h"
#include "media/media_origin.h"
#include "media/visual_media.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace mv;

Q_DECLARE_METATYPE(std::optional<MediaOrigin>)

namespace {

// An anchor whose box is a fixed rectangle (or none: not on screen).
struct FakeAnchor {
    int tag = 0;
    void add(const QString &id, std::optional<QRectF> box, double radius = 14, std::optional<double> ratio = {}) const
    {
        MediaAnchorEntry e;
        e.element = this;
        e.box = [box] { return box; };
        e.radius = radius;
        e.ratio = ratio;
        registerMediaOrigin(id, e);
    }
};

struct AnchorSpec {
    std::optional<QRectF> box;
    double radius = 14;
    std::optional<double> ratio;
};

} // namespace

Q_DECLARE_METATYPE(QList<AnchorSpec>)

class TestMediaLayout : public QObject {
    Q_OBJECT
private slots:
    void containedRectTable_data()
    {
        QTest::addColumn<QRectF>("r");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("wide picture in a square") << QRectF(0, 0, 100, 100) << 2.0 << QRectF(0, 25, 100, 50);
        QTest::newRow("tall picture in a square") << QRectF(10, 10, 100, 100) << 0.5 << QRectF(35, 10, 50, 100);
        QTest::newRow("same shape") << QRectF(0, 0, 200, 100) << 2.0 << QRectF(0, 0, 200, 100);
        QTest::newRow("ratio 0 keeps r") << QRectF(0, 0, 50, 80) << 0.0 << QRectF(0, 0, 50, 80);
        QTest::newRow("negative ratio keeps r") << QRectF(0, 0, 50, 80) << -1.0 << QRectF(0, 0, 50, 80);
        QTest::newRow("empty r kept") << QRectF(5, 5, 0, 40) << 1.5 << QRectF(5, 5, 0, 40);
    }
    void containedRectTable()
    {
        QFETCH(QRectF, r);
        QFETCH(double, ratio);
        QFETCH(QRectF, expected);
        QCOMPARE(containedRect(r, ratio), expected);
    }

    void peekMediaOriginTable_data()
    {
        QTest::addColumn<QList<AnchorSpec>>("anchors");
        QTest::addColumn<std::optional<MediaOrigin>>("expected");
        const QRectF chat(100, 100, 200, 150);
        const QRectF grid(500, 300, 90, 90);
        QTest::newRow("the larger visible thumbnail")
            << QList<AnchorSpec>{{chat, 14, {}}, {grid, 2, {}}} << std::optional(MediaOrigin{chat, 14});
        QTest::newRow("equal areas: the later anchor")
            << QList<AnchorSpec>{{QRectF(0, 0, 50, 50), 14, {}}, {QRectF(300, 300, 50, 50), 2, {}}}
            << std::optional(MediaOrigin{QRectF(300, 300, 50, 50), 2});
        QTest::newRow("scrolled off screen") << QList<AnchorSpec>{{QRectF(0, -400, 100, 100), 14, {}}}
                                             << std::optional<MediaOrigin>();
        QTest::newRow("3 x 7 on screen is too small")
            << QList<AnchorSpec>{{QRectF(-97, 0, 100, 7), 14, {}}} << std::optional<MediaOrigin>();
        QTest::newRow("3 px wide is ignored, whatever its height")
            << QList<AnchorSpec>{{QRectF(10, 10, 3, 500), 14, {}}} << std::optional<MediaOrigin>();
        QTest::newRow("not on screen, the other one wins")
            << QList<AnchorSpec>{{std::nullopt, 14, {}}, {grid, 2, {}}} << std::optional(MediaOrigin{grid, 2});
        QTest::newRow("letterboxed picture: its rectangle, radius 0")
            << QList<AnchorSpec>{{QRectF(0, 0, 100, 100), 14, 2.0}}
            << std::optional(MediaOrigin{QRectF(0, 25, 100, 50), 0});
        QTest::newRow("within 3 %: the thumbnail with its radius")
            << QList<AnchorSpec>{{QRectF(0, 0, 100, 100), 14, 1.02}}
            << std::optional(MediaOrigin{QRectF(0, 0, 100, 100), 14});
        QTest::newRow("partly off the right edge counts what shows")
            << QList<AnchorSpec>{{QRectF(990, 0, 200, 100), 6, {}}, {QRectF(0, 0, 60, 60), 6, {}}}
            << std::optional(MediaOrigin{QRectF(0, 0, 60, 60), 6});
    }
    void peekMediaOriginTable()
    {
        QFETCH(QList<AnchorSpec>, anchors);
        QFETCH(std::optional<MediaOrigin>, expected);
        const QString id = QStringLiteral("m-origin");
        std::vector<FakeAnchor> fakes(anchors.size());
        for (qsizetype i = 0; i < anchors.size(); ++i)
            fakes[i].add(id, anchors[i].box, anchors[i].radius, anchors[i].ratio);
        const std::optional<MediaOrigin> got = peekMediaOrigin(id, QSizeF(1000, 700));
        QCOMPARE(got.has_value(), expected.has_value());
        if (got)
            QCOMPARE(*got, *expected);
        for (const FakeAnchor &f : fakes)
            unregisterMediaOrigin(id, &f);
        QVERIFY(!hasMediaOrigins(id));
    }

    void anchorsFollowTheirWidget()
    {
        QWidget window;
        window.resize(400, 300);
        auto *thumb = new QWidget(&window);
        thumb->setGeometry(40, 30, 120, 90);
        window.show();
        {
            MediaOriginAnchor anchor(thumb, [thumb] { return QRectF(thumb->rect()); });
            anchor.set(QStringLiteral("a"), 6, std::nullopt);
            QVERIFY(hasMediaOrigins(QStringLiteral("a")));
            const double s = dp(1);
            const std::optional<MediaOrigin> o = peekMediaOrigin(QStringLiteral("a"), QSizeF(400, 300) / s);
            QVERIFY(o);
            QCOMPARE(o->rect.topLeft() * s, QPointF(40, 30));
            QCOMPARE(o->radius, 6.0);

            // The message changes: the anchor moves, and the old ID leaves the registry.
            anchor.set(QStringLiteral("b"), 6, std::nullopt);
            QVERIFY(!hasMediaOrigins(QStringLiteral("a")));
            QVERIFY(hasMediaOrigins(QStringLiteral("b")));

            // Hidden while the viewer shows that message, never for an empty ID.
            QVERIFY(!anchor.hidden());
            MediaInViewer::instance().set(QStringLiteral("b"));
            QVERIFY(anchor.hidden());
            MediaInViewer::instance().set(QString());
            QVERIFY(!anchor.hidden());

            thumb->hide();
            QVERIFY(!peekMediaOrigin(QStringLiteral("b"), QSizeF(400, 300)));
        }
        QVERIFY(!hasMediaOrigins(QStringLiteral("b")));

        MediaOriginAnchor blank(thumb, {});
        blank.set(QString(), 14, std::nullopt);
        QVERIFY(!hasMediaOrigins(QString()));
        MediaInViewer::instance().set(QString());
        QVERIFY(!blank.hidden());
    }

    void visualBoxTable_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("width");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<bool>("fits");
        QTest::newRow("tall 1000x3000 in a wide chat") << 1.0 / 3.0 << 600.0 << QSizeF(340, 340) << false;
        QTest::newRow("wide 3000x1000") << 3.0 << 600.0 << QSizeF(340, 160) << false;
        QTest::newRow("4:3 fits") << 4.0 / 3.0 << 600.0 << QSizeF(340, 255) << true;
        QTest::newRow("square fits") << 1.0 << 300.0 << QSizeF(300, 300) << true;
        QTest::newRow("2:1 fills its 170 high box") << 2.0 << 340.0 << QSizeF(340, 170) << true;
        QTest::newRow("2.15:1 meets the floor of 160, within 3 %") << 2.15 << 340.0 << QSizeF(340, 160) << true;
        QTest::newRow("2.3:1 is 160 high, off by more than 3 %") << 2.3 << 340.0 << QSizeF(340, 160) << false;
        QTest::newRow("narrow chat: square") << 1.0 / 3.0 << 140.0 << QSizeF(140, 140) << false;
        QTest::newRow("unknown ratio: 4:3") << 0.0 << 340.0 << QSizeF(340, 255) << false;
    }
    void visualBoxTable()
    {
        QFETCH(double, ratio);
        QFETCH(double, width);
        QFETCH(QSizeF, box);
        QFETCH(bool, fits);
        const QSizeF got = visualBoxSize(ratio, width);
        QCOMPARE(got, box);
        QCOMPARE(pictureFitsBox(ratio > 0 ? std::optional(ratio) : std::nullopt, got), fits);
    }

    void fittedPictureIsWholeAndCentred()
    {
        // A tall picture in its square box: full height, centred, backdrop beside it.
        QCOMPARE(fittedPictureRect(QSizeF(1000, 3000), QRectF(0, 0, 340, 340)),
                 QRectF(340.0 / 2 - 340.0 / 6, 0, 340.0 / 3, 340));
        // A wide one: full width, backdrop above and below.
        const QRectF wide = fittedPictureRect(QSizeF(3000, 1000), QRectF(0, 0, 340, 160));
        QCOMPARE(wide.width(), 340.0);
        QVERIFY(qFuzzyCompare(wide.height(), 340.0 / 3));
        QVERIFY(qFuzzyCompare(wide.top(), (160 - 340.0 / 3) / 2));
    }

    void albumRowsTable_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("0 clamps to 1") << 0 << QList<int>{1};
        QTest::newRow("1") << 1 << QList<int>{1};
        QTest::newRow("2") << 2 << QList<int>{2};
        QTest::newRow("3") << 3 << QList<int>{1, 2};
        QTest::newRow("4") << 4 << QList<int>{2, 2};
        QTest::newRow("5") << 5 << QList<int>{2, 3};
        QTest::newRow("6") << 6 << QList<int>{3, 3};
        QTest::newRow("7") << 7 << QList<int>{3, 2, 2};
        QTest::newRow("8") << 8 << QList<int>{3, 3, 2};
        QTest::newRow("9") << 9 << QList<int>{3, 3, 3};
        QTest::newRow("12 draws 9") << 12 << QList<int>{3, 3, 3};
    }
    void albumRowsTable()
    {
        QFETCH(int, n);
        QFETCH(QList<int>, rows);
        QCOMPARE(albumRows(n), rows);
    }

    void albumHeightsTable_data()
    {
        QTest::addColumn<double>("granted");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<int>("cells");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("rowHeight");
        QTest::newRow("one cell in 340") << 408.0 << false << 1 << 340.0 << 210.8;
        QTest::newRow("three cells in 340") << 408.0 << false << 3 << 340.0 << (340.0 - 3) / 3;
        QTest::newRow("400 granted still 340 wide") << 800.0 << false << 2 << 340.0 << (340.0 - 1.5) / 2;
        QTest::newRow("narrow chat: at least 160") << 150.0 << true << 1 << 160.0 << 0.62 * 160;
        QTest::newRow("beside an avatar: margin 4") << 300.0 << true << 2 << 240.0 << (240.0 - 1.5) / 2;
    }
    void albumHeightsTable()
    {
        QFETCH(double, granted);
        QFETCH(bool, beside);
        QFETCH(int, cells);
        QFETCH(double, width);
        QFETCH(double, rowHeight);
        QCOMPARE(albumBubbleWidth(granted, beside), width);
        QVERIFY(qFuzzyCompare(albumRowHeight(width, cells), rowHeight));
        QVERIFY(albumRowHeight(width, 1) <= 220);
    }

    void albumCellPicturesCoverTheirCells_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("scale");
        QTest::newRow("pair, 4:3") << 2 << 1 << 4.0 / 3 << 1.0;
        QTest::newRow("three, wide top cell 3:1") << 3 << 0 << 3.0 << 1.0;
        QTest::newRow("three, tall lower cell 1:3") << 3 << 2 << 1.0 / 3 << 1.0;
        QTest::newRow("nine, last cell, doubled pixels") << 9 << 8 << 16.0 / 9 << 2.0;
        QTest::newRow("seven, square, scale 1.25") << 7 << 6 << 1.0 << 1.25;
    }
    void albumCellPicturesCoverTheirCells()
    {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(double, ratio);
        QFETCH(double, scale);
        const int width = albumCellDecodeWidth(count, index, ratio, scale);
        QVERIFY(width > 0);
        // Find the cell at the widest album.
        const double w = 340;
        int first = 0;
        double cw = 0, h = 0;
        for (const int k : albumRows(count)) {
            if (index < first + k) {
                cw = (w - (k - 1) * kAlbumGap) / k;
                h = albumRowHeight(w, k);
                break;
            }
            first += k;
        }
        // Whichever way up the picture stands, decoded at that width it covers the cell.
        for (const double r : {ratio, 1 / ratio}) {
            QVERIFY2(width >= cw * scale - 0.5, qPrintable(QString::number(r)));
            QVERIFY2(width / r >= h * scale - 0.5, qPrintable(QString::number(r)));
        }
    }

    void albumCellDecodeWidthNeedsARatio_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -1.0;
        QTest::newRow("not a number") << std::nan("");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }
    void albumCellDecodeWidthNeedsARatio()
    {
        QFETCH(double, ratio);
        QCOMPARE(albumCellDecodeWidth(4, 0, ratio, 1.0), 0);
    }

    void albumGridHeight()
    {
        // 7 items: rows of 3, 2, 2 with 1.5 between them.
        const double w = 340;
        const double expected = (w - 3) / 3 + 2 * ((w - 1.5) / 2) + 2 * 1.5;
        QVERIFY(qFuzzyCompare(mv::albumGridHeight(w, 7), expected));
        QVERIFY(qFuzzyCompare(mv::albumGridHeight(w, 1), 210.8));
    }

    void clocksTable_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("bubble");
        QTest::addColumn<QString>("cell");
        QTest::newRow("5 s") << qint64(5) << QStringLiteral("00:05") << QStringLiteral("0:05");
        QTest::newRow("65 s") << qint64(65) << QStringLiteral("01:05") << QStringLiteral("1:05");
        QTest::newRow("90 s") << qint64(90) << QStringLiteral("01:30") << QStringLiteral("1:30");
        QTest::newRow("no hour field") << qint64(3725) << QStringLiteral("62:05") << QStringLiteral("62:05");
    }
    void clocksTable()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, bubble);
        QFETCH(QString, cell);
        QCOMPARE(clock(seconds), bubble);
        QCOMPARE(albumClock(seconds), cell);
    }
};

ZINDLE_TEST(TestMediaLayout)
#include "tst_media_layout.moc"
