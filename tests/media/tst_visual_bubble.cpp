// The picture and video bubble and the album on screen (offscreen): a video of unknown
// size starts as a 4:3 box with a spinner and takes its frame's shape; one frame job per
// video, also when it gives none; pending and failed bubbles; pictures sent from this
// device drawn without a fetch; the backdrop made once per size; the drawing cut to the
// bubble's outline without Qt's global pool; every bubble and album
// cell reached with Tab, activated with Enter or Space, and named.

#include "test_main.h"
#include "held_pool.h"
#include "test_pictures.h"

#include "core/endpoints.h"
#include "core/lang.h"
#include "media/album_mosaic.h"
#include "media/download_center.h"
#include "media/media_origin.h"
#include "media/media_pool.h"
#include "media/visual_bubble.h"
#include "ui/kit/bubble_box.h"
#include "ui/kit/jb_bubble.h"
#include "ui/toolkit/net_image.h"

#include <QBuffer>
#include <QPainter>
#include <QCoroSignal>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace mv;

namespace {

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// The program's video frames, played by the test: each call is counted; while held,
// the answer waits for the gate.
struct FakeFrames {
    int calls = 0;
    QStringList urls;
    bool held = false;
    std::optional<VideoFrame> answer;
    Gate gate;
};

QCoro::Task<std::optional<VideoFrame>> fakeGrab(FakeFrames *f, QString url, QByteArray bytes)
{
    ++f->calls;
    f->urls << url;
    if (f->held)
        co_await qCoro(&f->gate, &Gate::opened);
    co_return f->answer;
}

std::unique_ptr<DownloadCenter> centerWith(FakeFrames *frames)
{
    auto center = std::make_unique<DownloadCenter>(
        [](QString, QString, FetchProgress, std::function<void(bool, const QString &)> done, QString) -> QCoro::Task<void> {
            done(false, QString());
            co_return;
        },
        DownloadCenter::Folders{[] { return QString(); }, [] { return QString(); }});
    center->visuals().setFrameGrabber(
        [frames](QString url, QByteArray bytes) { return fakeGrab(frames, std::move(url), std::move(bytes)); });
    return center;
}

TextMessage media(const QString &id, const QString &kind, const QString &url, TextMessage::Extra x = {})
{
    x.mediaKind = kind;
    x.mediaURL = url;
    x.seq = 1;
    return TextMessage(id, QStringLiteral("bob"), QStringLiteral("me"), QString(), 1'700'000'000'000, QString(),
                       std::move(x));
}

VisualBubbleInfo infoOf(const TextMessage &m)
{
    VisualBubbleInfo i;
    i.message = m;
    i.time = QStringLiteral("10:24");
    i.status = m.localStatus();
    i.onOpen = [] {};
    return i;
}

// Lays the bubble out at a row width, as the list does.
void place(QWidget &w, int width = 700)
{
    w.resize(width, w.heightForWidth(width));
    w.show();
}

QSizeF logical(const QRectF &r) { return r.size() / dp(1); }

// Shows `page` in one colour (a hole in a bubble shows it at once) with `w`, its child,
// laid out over it at a row width.
void showOnPage(QWidget &page, QWidget *w, const QColor &colour, int width = 700)
{
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, colour);
    page.setPalette(pal);
    page.resize(width, w->heightForWidth(width));
    w->resize(page.size());
    page.show();
}

} // namespace

class TestVisualBubble : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        setNetImageLoader({});
        mvApplyLang(MvLang::zh);
        QThreadPool::globalInstance()->waitForDone();
        mediaPool().waitForDone();
    }

    // Picture decodes run on the media threads: a painter holding every thread of Qt's
    // global pool does not hold them up.
    void decodesDoNotWaitForTheGlobalPool()
    {
        const zt::HeldGlobalPool held;
        QObject context;
        QImage got;
        loadPicture(PictureSource{QStringLiteral("pool-test"), zt::pngBytes(QSize(64, 48), Qt::red), {}, {}, 32}, &context,
                    [&got](const QImage &image) { got = image; });
        QTRY_VERIFY(!got.isNull());
        QCOMPARE(got.width(), 32);
    }

    // The picture box meets the bubble's edges on every side it shares with it, at any
    // row width and on either side of the chat: no sliver of the bubble's fill beside it.
    void boxMeetsTheBubbleEdges_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<int>("width");
        for (bool mine : {false, true})
            for (int width : {457, 503, 611, 698, 731})
                QTest::addRow("%s %d", mine ? "mine" : "theirs", width) << mine << width;
    }
    void boxMeetsTheBubbleEdges()
    {
        QFETCH(bool, mine);
        QFETCH(int, width);
        FakeFrames frames;
        frames.answer = VideoFrame{zt::pngBytes(QSize(160, 90), Qt::darkGreen), 160, 90};
        auto center = centerWith(&frames);
        TextMessage m = media(QStringLiteral("v9"), QStringLiteral("video"), QStringLiteral("https://cdn.example/b.mp4"));
        VisualBubbleInfo info = infoOf(m);
        info.mine = mine;
        info.message = TextMessage(m.clientMsgID(), m.sendID(), m.recvID(), m.text(), m.sendTime(), QString(),
                                   {.mediaKind = QStringLiteral("video"), .mediaURL = m.mediaURL(), .mediaWidth = 1277,
                                    .mediaHeight = 719});
        VisualBubble bubble(info, center.get());
        place(bubble, width);
        const QRectF outline = bubble.bubbleRect();
        const QRect box = bubble.pictureBox()->geometry();
        QCOMPARE(double(box.left()), outline.left());
        QCOMPARE(double(box.right() + 1), outline.right());
        QCOMPARE(double(box.top()), outline.top());
        QCOMPARE(double(box.bottom() + 1), outline.bottom());
    }

    void videoOfUnknownSizeTakesTheFramesShape()
    {
        FakeFrames frames;
        frames.held = true;
        frames.answer = VideoFrame{zt::pngBytes(QSize(160, 90), Qt::darkGreen), 160, 90};
        auto center = centerWith(&frames);
        const TextMessage m = media(QStringLiteral("v1"), QStringLiteral("video"), QStringLiteral("https://cdn.example/a.mp4"));

        VisualBubble bubble(infoOf(m), center.get());
        place(bubble);
        QVERIFY(!bubble.ratio());
        QCOMPARE(bubble.shows(), QStringLiteral("spinner"));
        QVERIFY(bubble.pictureBox()->spinner()->isVisible());
        QCOMPARE(bubble.pictureBox()->spinner()->geometry().center(), bubble.pictureBox()->rect().center());
        QCOMPARE(logical(bubble.pictureRect()).toSize(), QSize(340, 255));
        const int before = bubble.heightForWidth(700);

        emit frames.gate.opened();
        QTRY_COMPARE(bubble.shows(), QStringLiteral("picture"));
        QVERIFY(!bubble.pictureBox()->spinner()->isVisible());
        QVERIFY(qFuzzyCompare(*bubble.ratio(), 160.0 / 90.0));
        QVERIFY(bubble.heightForWidth(700) < before); // the row follows the new shape
        bubble.resize(700, bubble.heightForWidth(700));
        QCOMPARE(qRound(logical(bubble.pictureRect()).height()), qRound(340 * 90 / 160.0));
        QCOMPARE(frames.urls, QStringList{Endpoints::media(m.mediaURL())});

        // Another bubble of the same video finds frame and shape at once.
        VisualBubble again(infoOf(m), center.get());
        QVERIFY(again.ratio());
        QTRY_COMPARE(again.shows(), QStringLiteral("picture"));
        QCOMPARE(frames.calls, 1);
    }

    void oneFrameJobPerVideoAlsoWhenItGivesNone()
    {
        FakeFrames frames; // answers none
        auto center = centerWith(&frames);
        const TextMessage m = media(QStringLiteral("v2"), QStringLiteral("video"), QStringLiteral("https://cdn.example/b.mp4"));
        VisualBubble first(infoOf(m), center.get());
        QTRY_VERIFY(first.frameFailed());
        VisualBubble second(infoOf(m), center.get());
        QTRY_VERIFY(second.frameFailed());
        QCOMPARE(frames.calls, 1);
        // It can still play inline: no broken mark and no cover under the player.
        QCOMPARE(second.shows(), QStringLiteral("empty"));
        QVERIFY(!second.showsCover());

        // Emptying the caches lets it try again.
        center->clearVisualCaches();
        VisualBubble third(infoOf(m), center.get());
        QTRY_VERIFY(third.frameFailed());
        QCOMPARE(frames.calls, 2);
    }

    void aSentVideosFrameServesItsLaterCopy()
    {
        FakeFrames frames;
        frames.held = true;
        frames.answer = VideoFrame{zt::pngBytes(QSize(90, 160), Qt::darkRed), 90, 160};
        auto center = centerWith(&frames);
        const QString url = QStringLiteral("https://cdn.example/sent.mp4");
        // The copy with the bytes sent from this device, and the service's copy without
        // them, drawn while the frame of the bytes is still being made.
        VisualBubble sent(infoOf(media(QStringLiteral("c9"), QStringLiteral("video"), url, {.localBytes = QByteArray("video bytes")})),
                          center.get());
        VisualBubble echoed(infoOf(media(QStringLiteral("c9"), QStringLiteral("video"), url)), center.get());
        emit frames.gate.opened();
        QTRY_COMPARE(echoed.shows(), QStringLiteral("picture"));
        QTRY_COMPARE(sent.shows(), QStringLiteral("picture"));
        QVERIFY(qFuzzyCompare(*echoed.ratio(), 90.0 / 160.0));
        // One frame made, from the bytes; the address was never asked.
        QCOMPARE(frames.urls, QStringList{QString()});
    }

    void addressesOtherThanTheWebAreNeverRead_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("bare path") << QStringLiteral("/etc/passwd");
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/a.mp4");
        QTest::newRow("decoder protocol") << QStringLiteral("concat:/etc/passwd|/etc/hosts");
    }
    void addressesOtherThanTheWebAreNeverRead()
    {
        QFETCH(QString, url);
        FakeFrames frames;
        frames.answer = VideoFrame{zt::pngBytes(QSize(16, 9), Qt::red), 16, 9};
        auto center = centerWith(&frames);
        VisualBubble video(infoOf(media(QStringLiteral("x"), QStringLiteral("video"), url)), center.get());
        QTRY_VERIFY(video.frameFailed());
        QCOMPARE(frames.calls, 0);

        int loads = 0;
        QStringList asked;
        setNetImageLoader([&](const QString &u, int, QObject *, std::function<void(const QImage &)> done) {
            ++loads;
            asked << u;
            done(QImage()); // the disk cache refuses what is not http(s)
        });
        VisualBubble picture(infoOf(media(QStringLiteral("y"), QStringLiteral("image"), url)), center.get());
        QTRY_COMPARE(picture.shows(), QStringLiteral("broken"));
        QVERIFY(picture.showsCover());
    }

    void pendingAndFailedBubbles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("playsInline");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<bool>("retryOnPicture");
        QTest::newRow("pending video: no cover, no mark")
            << "video" << "pending" << "https://cdn.example/p.mp4" << "" << true << false << false;
        QTest::newRow("failed video: no inline player, cover, mark on the picture")
            << "video" << "failed" << "https://cdn.example/f.mp4" << "" << false << true << true;
        QTest::newRow("failed picture never uploaded: cover, mark")
            << "image" << "failed" << "" << "" << false << true << true;
        QTest::newRow("failed with a caption: the mark is in the caption")
            << "image" << "failed" << "" << "看这个" << false << true << false;
        QTest::newRow("pending picture never uploaded: spinner only")
            << "image" << "pending" << "" << "" << false << false << false;
    }
    void pendingAndFailedBubbles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(QString, url);
        QFETCH(QString, caption);
        QFETCH(bool, playsInline);
        QFETCH(bool, cover);
        QFETCH(bool, retryOnPicture);
        FakeFrames frames;
        auto center = centerWith(&frames);
        const TextMessage m = media(QStringLiteral("s1"), kind, url, {.localStatus = status});
        int retries = 0;
        VisualBubbleInfo info = infoOf(m);
        info.caption = caption;
        info.onRetry = [&] { ++retries; };
        VisualBubble bubble(info, center.get());
        place(bubble);
        if (kind == QLatin1String("video") && !url.isEmpty())
            QTRY_VERIFY(bubble.frameFailed());
        QCOMPARE(bubble.playsInline(), playsInline);
        QCOMPARE(bubble.showsCover(), cover);
        QCOMPARE(bubble.retryOnPicture() != nullptr, retryOnPicture);
        if (status == QLatin1String("failed")) {
            // The failure mark retries, from the picture or from the caption.
            StampRetry *mark = retryOnPicture ? bubble.retryOnPicture() : bubble.captionView()->retry();
            QVERIFY(mark);
            mark->setFocus();
            QTest::keyClick(mark, Qt::Key_Return);
            QCOMPARE(retries, 1);
            QVERIFY(!mark->geometry().isEmpty());
        }
    }

    void sentPicturesDrawWithoutAFetch()
    {
        FakeFrames frames;
        auto center = centerWith(&frames);
        int loads = 0;
        setNetImageLoader([&](const QString &, int, QObject *, std::function<void(const QImage &)> done) {
            ++loads;
            done(QImage());
        });
        const QByteArray png = zt::pngBytes(QSize(300, 100), Qt::blue);
        const QString url = QStringLiteral("https://cdn.example/sent.png");
        {
            // Sent from this device: the bytes, and the shape learnt from them.
            VisualBubble sent(infoOf(media(QStringLiteral("c1"), QStringLiteral("image"), url, {.localBytes = png})),
                              center.get());
            place(sent);
            QTRY_COMPARE(sent.shows(), QStringLiteral("picture"));
            QVERIFY(qFuzzyCompare(*sent.ratio(), 3.0));
            QCOMPARE(logical(sent.pictureRect()).toSize(), QSize(340, 160));
        }
        // The copy the service gives back carries no bytes: the sent ones are drawn.
        VisualBubble echoed(infoOf(media(QStringLiteral("c1"), QStringLiteral("image"), url)), center.get());
        QTRY_COMPARE(echoed.shows(), QStringLiteral("picture"));
        QVERIFY(echoed.ratio());
        QCOMPARE(loads, 0);
    }

    void backdropIsMadeOnce()
    {
        FakeFrames frames;
        auto center = centerWith(&frames);
        const QByteArray tall = zt::pngBytes(QSize(100, 300), Qt::yellow);
        VisualBubble bubble(
            infoOf(media(QStringLiteral("t1"), QStringLiteral("image"), QString(), {.mediaWidth = 100, .mediaHeight = 300, .localBytes = tall})),
            center.get());
        place(bubble);
        QTRY_COMPARE(bubble.shows(), QStringLiteral("picture"));
        QVERIFY(bubble.showsBackdrop());
        (void)bubble.grab();
        const int made = visualBackdropsMade();
        for (int i = 0; i < 5; ++i)
            (void)bubble.grab();
        // Another box, of another shape, takes the same backdrop.
        const QByteArray wide = zt::pngBytes(QSize(300, 100), Qt::yellow);
        VisualBubble same(
            infoOf(media(QStringLiteral("t2"), QStringLiteral("image"), QString(), {.mediaWidth = 300, .mediaHeight = 100, .localBytes = wide})),
            center.get());
        place(same);
        QTRY_COMPARE(same.shows(), QStringLiteral("picture"));
        QVERIFY(same.showsBackdrop());
        (void)same.grab();
        QCOMPARE(visualBackdropsMade(), made);

        // A picture of the box's own shape has no backdrop.
        const QByteArray square = zt::pngBytes(QSize(200, 200), Qt::yellow);
        VisualBubble fits(infoOf(media(QStringLiteral("t3"), QStringLiteral("image"), QString(), {.localBytes = square})),
                          center.get());
        place(fits);
        QTRY_COMPARE(fits.shows(), QStringLiteral("picture"));
        QVERIFY(!fits.showsBackdrop());
    }

    // A picture whose decoded size is not its drawn size is drawn once, smoothly scaled
    // off the UI thread (not plainly first and then again); a row built again for the
    // same message draws it at once from the shared scaling.
    void pictureIsDrawnOnceAtItsSize_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("tall, fitted in a backdrop") << QSize(100, 300);
        QTest::newRow("small, of the box's shape") << QSize(120, 90);
    }
    void pictureIsDrawnOnceAtItsSize()
    {
        QFETCH(QSize, pixels);
        auto center = centerWith(nullptr);
        const QByteArray png = zt::pngBytes(pixels, Qt::darkGreen);
        const TextMessage m = media(QStringLiteral("once-%1").arg(pixels.width()), QStringLiteral("image"), QString(),
                                    {.mediaWidth = pixels.width(), .mediaHeight = pixels.height(), .localBytes = png});
        VisualBubble first(infoOf(m), center.get());
        place(first);
        QTRY_COMPARE(first.shows(), QStringLiteral("picture"));
        QTRY_VERIFY([&] {
            (void)first.grab();
            return first.pictureBox()->pictureDraws() > 0;
        }());
        // Every scaling made and delivered: the picture was still drawn only once.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i)
            (void)first.grab();
        QCOMPARE(first.pictureBox()->pictureDraws(), 1);

        VisualBubble again(infoOf(m), center.get());
        place(again);
        QTRY_COMPARE(again.shows(), QStringLiteral("picture"));
        (void)again.grab();
        QCOMPARE(again.pictureBox()->pictureDraws(), 1);
    }

    // The picture box's drawing is cut to the bubble's outline: nothing of the picture
    // shows outside the rounded corners, all of it inside, and the outline's edge blends
    // the two as the outline covers each pixel. The box meets the bubble's top, bottom or
    // both, so the corners it holds differ by row.
    void layerIsCutToTheBubblesOutline_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("theirs, all four corners") << false << QString() << QString() << QSize(160, 120);
        QTest::newRow("mine, all four corners") << true << QString() << QString() << QSize(160, 120);
        QTest::newRow("caption below: top corners") << true << QStringLiteral("caption") << QString() << QSize(160, 120);
        QTest::newRow("sender above: bottom corners") << false << QString() << QStringLiteral("Bob") << QSize(160, 120);
        QTest::newRow("sender and caption: none") << false << QStringLiteral("caption") << QStringLiteral("Bob")
                                                  << QSize(200, 100);
    }
    void layerIsCutToTheBubblesOutline()
    {
        QFETCH(bool, mine);
        QFETCH(QString, caption);
        QFETCH(QString, sender);
        QFETCH(QSize, pixels);
        const QColor picture(20, 160, 60);
        const QColor page(Qt::magenta);
        auto center = centerWith(nullptr);
        const TextMessage m = media(QStringLiteral("cut-%1-%2").arg(QTest::currentDataTag()).arg(pixels.width()),
                                    QStringLiteral("image"), QString(),
                                    {.mediaWidth = pixels.width(), .mediaHeight = pixels.height(),
                                     .localBytes = zt::pngBytes(pixels, picture)});
        VisualBubbleInfo info = infoOf(m);
        info.mine = mine;
        info.caption = caption;
        info.senderName = sender;
        QWidget holder;
        auto *bubble = new VisualBubble(info, center.get(), &holder);
        showOnPage(holder, bubble, page);
        QTRY_COMPARE(bubble->shows(), QStringLiteral("picture"));
        VisualPictureBox *box = bubble->pictureBox();
        QTRY_VERIFY([&] {
            (void)holder.grab();
            return box->pictureDraws() > 0;
        }());
        const QImage shot = holder.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // How much of each pixel of the box the outline covers.
        QImage coverage(box->size(), QImage::Format_ARGB32_Premultiplied);
        coverage.fill(Qt::transparent);
        {
            QPainter q(&coverage);
            q.setRenderHint(QPainter::Antialiasing);
            q.fillPath(bubble->clipFor(box), Qt::black);
        }
        const QPoint at = box->geometry().topLeft();
        // Without a caption the time stamp lies on the picture at its bottom right.
        const QRect stamp = caption.isEmpty() ? QRect(box->width() / 2, box->height() / 2, box->width(), box->height())
                                              : QRect();
        int outside = 0, edge = 0;
        for (int y = 0; y < box->height(); ++y)
            for (int x = 0; x < box->width(); ++x) {
                const double c = qAlpha(coverage.pixel(x, y)) / 255.0;
                outside += c == 0;
                edge += c > 0 && c < 1;
                if (c == 1 && stamp.contains(x, y))
                    continue;
                const QColor got = shot.pixelColor(at + QPoint(x, y));
                const auto near = [c](int shown, int in, int out) { return std::abs(shown - (in * c + out * (1 - c))) <= 3; };
                if (!near(got.red(), picture.red(), page.red()) || !near(got.green(), picture.green(), page.green()) ||
                    !near(got.blue(), picture.blue(), page.blue()))
                    QFAIL(qPrintable(QStringLiteral("at %1,%2 (coverage %3): %4").arg(x).arg(y).arg(c).arg(got.name())));
            }
        QCOMPARE(outside > 0, caption.isEmpty() || sender.isEmpty());
        QCOMPARE(edge > 0, caption.isEmpty() || sender.isEmpty());
    }

    // An album's corner cells are cut to the album's outline in the same way: nothing of
    // them outside it, all of them inside.
    void albumCellsAreCutToTheOutline()
    {
        const QColor picture(200, 40, 40);
        const QColor page(Qt::magenta);
        auto center = centerWith(nullptr);
        AlbumMosaicInfo info;
        for (int i = 0; i < 4; ++i)
            info.items << media(QStringLiteral("cut-album-%1").arg(i), QStringLiteral("image"), QString(),
                                {.mediaWidth = 120, .mediaHeight = 120, .localBytes = zt::pngBytes(QSize(120, 120), picture)});
        info.caption = QStringLiteral("caption"); // keeps the stamp off the cells
        QWidget holder;
        auto *album = new AlbumMosaic(info, center.get(), &holder);
        showOnPage(holder, album, page);
        for (MediaThumb *cell : album->cells())
            QTRY_COMPARE(cell->shows(), QStringLiteral("picture"));
        const QImage shot = holder.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int outside = 0;
        for (MediaThumb *cell : album->cells()) {
            QImage coverage(cell->size(), QImage::Format_ARGB32_Premultiplied);
            coverage.fill(Qt::transparent);
            {
                QPainter q(&coverage);
                q.setRenderHint(QPainter::Antialiasing);
                q.fillPath(album->clipFor(cell), Qt::black);
            }
            const QPoint at = cell->mapTo(&holder, QPoint(0, 0));
            for (int y = 0; y < cell->height(); ++y)
                for (int x = 0; x < cell->width(); ++x) {
                    // (At the outline's edge the album's own fill shows through too.)
                    const double c = qAlpha(coverage.pixel(x, y)) / 255.0;
                    if (c > 0 && c < 1)
                        continue;
                    outside += c == 0;
                    const QColor got = shot.pixelColor(at + QPoint(x, y));
                    const auto near = [c](int shown, int in, int out) {
                        return std::abs(shown - (in * c + out * (1 - c))) <= 3;
                    };
                    if (!near(got.red(), picture.red(), page.red()) || !near(got.green(), picture.green(), page.green()) ||
                        !near(got.blue(), picture.blue(), page.blue()))
                        QFAIL(qPrintable(QStringLiteral("cell at %1,%2 (coverage %3): %4").arg(x).arg(y).arg(c).arg(got.name())));
                }
        }
        QVERIFY(outside > 0); // the top corners round off the first row's cells
    }

    // A picture box makes its drawing without Qt's global thread pool: the raster painter
    // hands a large fill to that pool and waits for it, so a box drawn through its
    // rounded outline would wait for whatever holds the pool's threads (here: all of them).
    // (A caption keeps the time stamp off the picture.)
    void layerIsMadeWithoutTheGlobalPool()
    {
        auto center = centerWith(nullptr);
        const QSize pixels(160, 120);
        const TextMessage m = media(QStringLiteral("pool-layer"), QStringLiteral("image"), QString(),
                                    {.mediaWidth = pixels.width(), .mediaHeight = pixels.height(),
                                     .localBytes = zt::pngBytes(pixels, Qt::darkGreen)});
        // A first bubble of the picture, drawn with the pool free: the shared scaling of
        // the picture at the box's size is made.
        VisualBubbleInfo info = infoOf(m);
        info.caption = QStringLiteral("caption");
        {
            VisualBubble first(info, center.get());
            place(first);
            QTRY_COMPARE(first.shows(), QStringLiteral("picture"));
            QTRY_VERIFY([&] {
                (void)first.grab();
                return first.pictureBox()->pictureDraws() > 0;
            }());
        }
        info.mine = true; // another outline than the first's
        VisualBubble bubble(info, center.get());
        bubble.setAttribute(Qt::WA_DontShowOnScreen);
        place(bubble);
        QTRY_COMPARE(bubble.shows(), QStringLiteral("picture"));

        QThreadPool *global = QThreadPool::globalInstance();
        QSemaphore gate;
        std::atomic<int> heldOut{0};
        const int threads = global->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            global->start([&gate, &heldOut] {
                if (!gate.tryAcquire(1, 5'000))
                    ++heldOut; // nobody opened the gate: the drawing waited behind it
            });
        const auto open = qScopeGuard([&] {
            gate.release(threads);
            global->waitForDone();
        });
        const QImage drawn = bubble.pictureBox()->grab().toImage();
        gate.release(threads);
        global->waitForDone();
        QCOMPARE(heldOut.load(), 0);
        QCOMPARE(bubble.pictureBox()->pictureDraws(), 1);
        QCOMPARE(drawn.pixelColor(drawn.rect().center()).rgb(), QColor(Qt::darkGreen).rgb());
    }

    // The bubble's fill under the picture is drawn by the picture box itself: it shows
    // through a see-through picture, and stays while the picture is lifted into the viewer.
    void fillShowsUnderThePicture_data()
    {
        QTest::addColumn<bool>("seeThrough");
        QTest::addColumn<bool>("inViewer");
        QTest::newRow("see-through picture") << true << false;
        QTest::newRow("picture lifted into the viewer") << false << true;
    }
    void fillShowsUnderThePicture()
    {
        QFETCH(bool, seeThrough);
        QFETCH(bool, inViewer);
        QImage picture(QSize(120, 90), QImage::Format_ARGB32);
        picture.fill(seeThrough ? QColor(0, 0, 0, 0) : QColor(Qt::darkGreen));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        auto center = centerWith(nullptr);
        const TextMessage m = media(QStringLiteral("fill-%1").arg(int(seeThrough)), QStringLiteral("image"), QString(),
                                    {.mediaWidth = 120, .mediaHeight = 90, .localBytes = png});
        QWidget page;
        auto *bubble = new VisualBubble(infoOf(m), center.get(), &page);
        showOnPage(page, bubble, Qt::magenta); // no bubble colour: tells a hole at once
        QTRY_COMPARE(bubble->shows(), QStringLiteral("picture"));
        const auto viewer = qScopeGuard([] { MediaInViewer::instance().set(QString()); });
        if (inViewer) {
            MediaInViewer::instance().set(m.clientMsgID());
            QVERIFY(bubble->pictureBox()->anchor()->hidden());
        } else {
            // The picture is scaled to its box off the UI thread; until then the box shows its
            // backdrop, so the fill is looked for once the picture itself is drawn.
            QTRY_VERIFY([&] {
                (void)page.grab();
                return bubble->pictureBox()->pictureDraws() > 0;
            }());
        }
        const QRect box = bubble->pictureBox()->geometry();
        const QColor got = page.grab().toImage().pixelColor(box.center());
        QCOMPARE(got.rgb(), bubble->fillColour().rgb());
        // Away from the picture the bubble's own fill is the same colour.
        const QColor edge = page.grab().toImage().pixelColor(box.left() + 1, box.center().y());
        QCOMPARE(edge.rgb(), bubble->fillColour().rgb());
    }

    // The bubble's own fill above and under the picture (the sender's line, the caption),
    // with no hole beside the box.
    void fillAboveAndUnderThePicture_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("caption");
        QTest::newRow("sender and caption") << QStringLiteral("Lena") << QStringLiteral("春游");
        QTest::newRow("caption only") << QString() << QStringLiteral("spring outing");
        QTest::newRow("sender only") << QStringLiteral("王小雨") << QString();
    }
    void fillAboveAndUnderThePicture()
    {
        QFETCH(QString, sender);
        QFETCH(QString, caption);
        auto center = centerWith(nullptr);
        const QByteArray square = zt::pngBytes(QSize(200, 200), Qt::darkGreen);
        VisualBubbleInfo info = infoOf(media(QStringLiteral("bands"), QStringLiteral("image"), QString(), {.localBytes = square}));
        info.senderName = sender;
        info.caption = caption;
        QWidget page;
        auto *bubble = new VisualBubble(info, center.get(), &page);
        showOnPage(page, bubble, Qt::magenta);
        QTRY_COMPARE(bubble->shows(), QStringLiteral("picture"));
        // (The picture's own shape resized the box.)
        page.resize(700, bubble->heightForWidth(700));
        bubble->resize(page.size());
        const QRect box = bubble->pictureBox()->geometry();
        const QRectF outline = bubble->bubbleRect();
        QVERIFY(outline.bottom() < page.height());
        const QImage shot = page.grab().toImage();
        const int x = int(outline.left()) + 6;
        const QRgb fill = bubble->fillColour().rgb();
        if (!sender.isEmpty()) {
            QVERIFY(box.top() > outline.top() + 8);
            QCOMPARE(shot.pixelColor(x, box.top() - 2).rgb(), fill);
        }
        if (!caption.isEmpty()) {
            QVERIFY(box.bottom() < outline.bottom() - 8);
            QCOMPARE(shot.pixelColor(x, box.bottom() + 3).rgb(), fill);
        }
        // Outside the bubble the page shows.
        QCOMPARE(shot.pixelColor(int(outline.right()) + 3, box.center().y()).rgb(), QColor(Qt::magenta).rgb());
    }

    void backdropCoversItsWholeBox_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<bool>("dark");
        QTest::newRow("wide, light") << QSize(340, 160) << false;
        QTest::newRow("tall, dark") << QSize(160, 340) << true;
        QTest::newRow("odd size") << QSize(237, 171) << false;
        QTest::newRow("tiny") << QSize(3, 2) << true;
    }
    void backdropCoversItsWholeBox()
    {
        QFETCH(QSize, pixels);
        QFETCH(bool, dark);
        QImage backdrop(pixels, QImage::Format_ARGB32_Premultiplied);
        backdrop.fill(Qt::transparent);
        {
            QPainter p(&backdrop);
            paintVisualBackdrop(p, QRectF(backdrop.rect()), dark);
        }
        // No corner or edge shows through: the scaling up must not fade into the border.
        for (const QPoint at : {QPoint(0, 0), QPoint(pixels.width() - 1, 0), QPoint(0, pixels.height() - 1),
                                QPoint(pixels.width() - 1, pixels.height() - 1),
                                QPoint(pixels.width() / 2, pixels.height() - 1)})
            QCOMPARE(qAlpha(backdrop.pixel(at)), 255);
    }

    void networkPicturesAreAskedNoWiderThanTheBox()
    {
        QList<int> widths;
        setNetImageLoader([&](const QString &, int width, QObject *, std::function<void(const QImage &)> done) {
            widths << width;
            done(QImage());
        });
        auto center = centerWith(nullptr);
        VisualBubble bubble(infoOf(media(QStringLiteral("w"), QStringLiteral("image"),
                                         QStringLiteral("http://127.0.0.1:1/big.png"), {.mediaWidth = 2400, .mediaHeight = 800})),
                            center.get());
        place(bubble);
        QTRY_COMPARE(widths.size(), 1);
        const int drawn = visualDrawWidth(dp(1) * bubble.devicePixelRatioF());
        QCOMPARE(widths.first(), std::min(kVisualDecodeWidth, drawn));
        QVERIFY(bubble.pictureRect().width() * bubble.devicePixelRatioF() <= widths.first());
    }

    void albumCellsAndStamp()
    {
        FakeFrames frames;
        auto center = centerWith(&frames);
        AlbumMosaicInfo info;
        for (int i = 0; i < 12; ++i)
            info.items << media(QStringLiteral("a%1").arg(i), QStringLiteral("image"), QString(),
                                {.localBytes = zt::pngBytes(QSize(40, 30), Qt::gray)});
        info.time = QStringLiteral("09:00");
        {
            AlbumMosaic album(info, center.get());
            place(album);
            QCOMPARE(album.cells().size(), 9);
            QVERIFY(album.stampOnCell());
            QVERIFY(album.cells().last()->stampHere());
            QVERIFY(!album.captionView());
            QTRY_COMPARE(album.cells().first()->shows(), QStringLiteral("picture"));
        }
        // A caption on any item: shown under the grid with the stamp, and the stamp is
        // not drawn on the last cell as well.
        info.items[4] = media(QStringLiteral("a4"), QStringLiteral("image"), QString(), {.localStatus = QStringLiteral("failed")});
        info.items[4] = TextMessage(QStringLiteral("a4"), QStringLiteral("bob"), QStringLiteral("me"),
                                    QStringLiteral("  春游  "), 1'700'000'000'000, QString(),
                                    {.seq = 1, .mediaKind = QStringLiteral("image"), .localStatus = QStringLiteral("failed")});
        AlbumMosaic captioned(info, center.get());
        place(captioned);
        QVERIFY(!captioned.stampOnCell());
        QVERIFY(!captioned.cells().last()->stampHere());
        QVERIFY(captioned.captionView());
        QCOMPARE(captioned.captionView()->text(), QStringLiteral("春游"));
        // The failed item that was never uploaded and has no bytes: the compact cover.
        QVERIFY(captioned.cells()[4]->showsCover());
        QVERIFY(!captioned.cells()[3]->showsCover());
    }

    // An album cell covers itself with the middle of its picture: bands of red, green and
    // blue across the long side, scaled to fill the cell and cut evenly on both ends.
    void albumCellCoversWithTheMiddle_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("wide") << QSize(300, 100);
        QTest::newRow("tall") << QSize(100, 300);
    }
    void albumCellCoversWithTheMiddle()
    {
        QFETCH(QSize, picture);
        const bool wide = picture.width() > picture.height();
        QImage bands(picture, QImage::Format_RGB32);
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int y = 0; y < bands.height(); ++y)
            for (int x = 0; x < bands.width(); ++x)
                bands.setPixelColor(x, y, colours[(wide ? x * 3 / bands.width() : y * 3 / bands.height())]);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        bands.save(&buffer, "PNG");
        auto center = centerWith(nullptr);
        AlbumMosaicInfo info;
        for (int i = 0; i < 2; ++i)
            info.items << media(QStringLiteral("c%1").arg(i), QStringLiteral("image"), QString(),
                                {.mediaWidth = picture.width(), .mediaHeight = picture.height(), .localBytes = bytes});
        AlbumMosaic album(info, center.get());
        place(album);
        MediaThumb *cell = album.cells().first();
        QTRY_COMPARE(cell->shows(), QStringLiteral("picture"));
        const QImage drawn = cell->grab().toImage();
        const QSizeF c = QSizeF(drawn.size());
        const double k = std::max(c.width() / picture.width(), c.height() / picture.height());
        // Points along the cell's long middle line, each compared with the picture point it
        // should show (away from the band edges).
        int checked = 0;
        for (int step = 1; step < 20; ++step) {
            const QPointF at = wide ? QPointF(c.width() * step / 20, c.height() / 2) : QPointF(c.width() / 2, c.height() * step / 20);
            const QPointF from((at.x() - c.width() / 2) / k + picture.width() / 2.0,
                               (at.y() - c.height() / 2) / k + picture.height() / 2.0);
            const double along = wide ? from.x() / picture.width() : from.y() / picture.height();
            if (std::abs(along * 3 - std::round(along * 3)) < 0.15)
                continue; // too near a band edge to tell
            const QColor want = colours[std::clamp(int(along * 3), 0, 2)];
            const QColor got = drawn.pixelColor(at.toPoint());
            QVERIFY2(std::abs(got.red() - want.red()) < 60 && std::abs(got.green() - want.green()) < 60 &&
                         std::abs(got.blue() - want.blue()) < 60,
                     qPrintable(QStringLiteral("at %1,%2: %3, wanted %4").arg(at.x()).arg(at.y()).arg(got.name(), want.name())));
            ++checked;
        }
        QVERIFY(checked > 5);
    }

    void keyboardReachesEveryBubbleAndCell()
    {
        mvApplyLang(MvLang::en);
        FakeFrames frames;
        auto center = centerWith(&frames);
        QStringList opened;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        VisualBubbleInfo pic = infoOf(media(QStringLiteral("k1"), QStringLiteral("image"), QString(),
                                            {.localBytes = zt::pngBytes(QSize(40, 30), Qt::gray)}));
        pic.onOpen = [&] { opened << QStringLiteral("k1"); };
        auto *bubble = new VisualBubble(pic, center.get());
        column->addWidget(bubble);
        AlbumMosaicInfo info;
        info.items << media(QStringLiteral("k2"), QStringLiteral("image"), QString())
                   << media(QStringLiteral("k3"), QStringLiteral("video"), QString(), {.mediaSeconds = 65});
        info.onOpen = [&](const TextMessage &m) { opened << m.clientMsgID(); };
        auto *album = new AlbumMosaic(info, center.get());
        column->addWidget(album);
        window.resize(700, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(bubble->pictureBox()->accessibleName(), QStringLiteral("Image"));
        QCOMPARE(album->cells()[0]->accessibleName(), QStringLiteral("Image 1/2"));
        QCOMPARE(album->cells()[1]->accessibleName(), QStringLiteral("Video 2/2"));

        bubble->pictureBox()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), album->cells()[0]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), album->cells()[1]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QCOMPARE(opened, (QStringList{QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3")}));
    }

    void brokenCoverSpeaksTheLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << int(MvLang::zh) << QStringLiteral("打不开这个文件");
        QTest::newRow("English") << int(MvLang::en) << QStringLiteral("Can't open this file");
    }
    void brokenCoverSpeaksTheLanguage()
    {
        QFETCH(int, lang);
        QFETCH(QString, text);
        mvApplyLang(MvLang(lang));
        QCOMPARE(L("打不开这个文件"), text);
    }

#ifdef Q_OS_LINUX
    // The media pool's decodes and scalings run below the UI thread, as the disk cache's
    // decodes do, so that they yield to it and to the display server during a fling.
    void mediaPoolWorkRunsBelowTheUiThread()
    {
        const int own = getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
        QFuture<int> theirs = runOnMediaPool([] { return getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); });
        QTRY_VERIFY(theirs.isFinished());
        QVERIFY2(theirs.result() >= std::max(own, 10),
                 qPrintable(QStringLiteral("nice %1 beside %2").arg(theirs.result()).arg(own)));
    }
#endif
};

ZINDLE_TEST(TestVisualBubble)
#include "tst_visual_bubble.moc"
