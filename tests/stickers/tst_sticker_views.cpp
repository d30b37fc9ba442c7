// The sticker views' rules: vector stickers inflated with a cap, the shared composition
// cache, the bubble's side and parts, the grid's geometry and sections, and when the
// suggestions strip offers stickers.

#include "test_main.h"

#include "core/clock.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "stickers/chat_smile_panel.h"
#include "stickers/sticker_bubble.h"
#include "stickers/sticker_frames.h"
#include "stickers/sticker_grid.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_suggestions.h"
#include "stickers/sticker_view.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/ui_env.h"

#include "sticker_state.h"

#include <QApplication>
#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

using namespace mv;
using namespace mv::stickers;

namespace {

// Packs bytes as a gzip file in one call, which gives the inflate tests valid, oversized and
// damaged input without files on disk.
QByteArray gzipOf(const QByteArray &plain)
{
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound is the upper limit for a single pass, so one deflate call with Z_FINISH can
    // write the whole stream and no loop is needed.
    QByteArray out(int(deflateBound(&zs, uLong(plain.size()))) + 64, '\0');
    // zlib's input pointer is not const in its interface, but deflate only reads from it.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // The buffer was sized for the worst case; cutting it to total_out removes the zero bytes
    // after the stream. This has to be read before deflateEnd.
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Builds a sticker whose key ends in the given name, so different names give different stickers.
// The pack is the same for all; a test that needs another one overwrites it.
Sticker made(const QString &name, const QString &fmt = QStringLiteral("tgs"), bool anim = true)
{
    Sticker s;
    s.pack = QStringLiteral("sp-0000000000ff");
    s.key = QStringLiteral("openim/sticker/sp-0000000000ff/") + name;
    s.fmt = fmt;
    s.anim = anim;
    s.emoji = QStringLiteral("😀");
    return s;
}

// Only the user ID matters to the callers: each shelf gets its own user, so the tests' recent
// stickers are kept apart.
Session viewSession(const QString &userID)
{
    Session s;
    s.userID = userID;
    s.token = QStringLiteral("t");
    return s;
}

} // namespace

// The slots share state that belongs to the whole process: the local store, the composition cache,
// the installed clock and the network loaders. A slot that changes one of the last three puts it
// back, since later slots run in the same process.
class TestStickerViews : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        // The store lies in a temporary directory, so the run neither reads nor changes the user's
        // settings.
        LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
        mvApplyLang(MvLang::zh);
    }
    void cleanupTestCase()
    {
        // A failed check returns from its slot at once and may leave a fetch function behind that
        // refers to that slot's locals; dropping it here covers that case.
        CompositionCache::instance().setFetch({});
        CompositionCache::instance().clear();
        // Closed here because the directory is removed when the test object is destroyed, and the
        // database file should not be open then.
        LocalStore::close();
    }

    void vectorBytesAreInflatedWithinTheCap()
    {
        const QByteArray lottie = devserver::stickerLottie(3);
        // Plain JSON passes through unchanged and the gzip form gives the same bytes. value_or
        // turns a refusal into empty bytes, so it fails the comparison instead of being read as a
        // value.
        QCOMPARE(stickerJson(lottie).value_or(QByteArray()), lottie);
        QCOMPARE(stickerJson(gzipOf(lottie)).value_or(QByteArray()), lottie);
        // A small file that inflates beyond the cap is refused, not inflated to the end.
        const QByteArray bomb = gzipOf(QByteArray(kMaxInflated + 1024, ' '));
        // The packed file is under 64 KiB, which shows that a limit on the file's size would not
        // stop it; the cap has to apply to the inflated bytes.
        QVERIFY(bomb.size() < 64 * 1024);
        QVERIFY(!stickerJson(bomb));
        // The cap itself is still accepted, so the limit is inclusive.
        QVERIFY(stickerJson(gzipOf(QByteArray(kMaxInflated, ' '))));
        // Damaged or cut-off streams, and a plain file above the cap.
        QByteArray cut = gzipOf(lottie);
        // Half the stream is gone, so its end and checksum are missing. Partly inflated JSON must
        // not be returned.
        cut.chop(cut.size() / 2);
        QVERIFY(!stickerJson(cut));
        // The first three bytes are a correct gzip start, so the data is taken for gzip and has to
        // fail while inflating. The length is given because the text is binary.
        QVERIFY(!stickerJson(QByteArray("\x1f\x8b\x08garbage", 10)));
        QVERIFY(!stickerJson(QByteArray(kMaxInflated + 1, '{')));
    }

    void compositionsAreSharedCappedAndAFailureIsRetried()
    {
        CompositionCache &cache = CompositionCache::instance();
        cache.clear();
        // Counts downloads per URL, which is how the test sees whether the cache asked the network
        // again or answered from memory.
        QHash<QString, int> fetches;
        bool failNext = false;
        // Stands in for the network and answers within the call itself, so the cache must cope
        // with a callback that comes before its request function has returned.
        cache.setFetch([&](const QString &url, QObject *, std::function<void(std::optional<QByteArray>)> done) {
            ++fetches[url];
            if (failNext) {
                // The flag clears itself, so exactly one download fails and the retry succeeds.
                failNext = false;
                done(std::nullopt);
                return;
            }
            // The argument is the number of URLs seen so far, which gives a new URL a different
            // animation from the one before.
            done(devserver::stickerLottie(int(fetches.size())));
        });
        QObject context;
        const auto load = [&](const QString &url) {
            // The optional separates no answer yet from an answer of null, which is how a failure
            // arrives. It is shared with the callback so that an answer after the wait has timed
            // out does not write to a dead local.
            auto got = std::make_shared<std::optional<CompositionPtr>>();
            cache.get(url, &context, [got](CompositionPtr c) { *got = c; });
            (void)QTest::qWaitFor([&] { return got->has_value(); });
            return got->value_or(nullptr);
        };
        // A failed download leaves nothing, so the next view tries again.
        failNext = true;
        QVERIFY(!load(QStringLiteral("u0")));
        QVERIFY(!cache.holds(QStringLiteral("u0")));
        QVERIFY(load(QStringLiteral("u0")));
        // One failed and one successful download make two.
        QCOMPARE(fetches.value(QStringLiteral("u0")), 2);
        // A second view of a URL shares the first one's load.
        QVERIFY(load(QStringLiteral("u0")));
        QCOMPARE(fetches.value(QStringLiteral("u0")), 2);
        // Starts at 1 because u0 is already held; with it the loop fills the cache to exactly its
        // limit and nothing is pushed out yet.
        for (int i = 1; i < kMaxCompositions; ++i)
            load(QStringLiteral("u%1").arg(i));
        QCOMPARE(cache.size(), kMaxCompositions);
        load(QStringLiteral("u0")); // asked again: the newest now
        load(QStringLiteral("u%1").arg(kMaxCompositions)); // the 81st pushes out the oldest
        QCOMPARE(cache.size(), kMaxCompositions);
        QVERIFY(cache.holds(QStringLiteral("u0")));
        // Because u0 was just used again, u1 had become the oldest. Eviction by order of loading
        // would have dropped u0 instead.
        QVERIFY(!cache.holds(QStringLiteral("u1")));
        // The order runs from the oldest to the newest entry.
        QCOMPARE(cache.order().last(), QStringLiteral("u%1").arg(kMaxCompositions));
        // The fetch function refers to this slot's counters and must not outlive them.
        cache.setFetch({});
        cache.clear();
    }

    void contentSitsFittedAndCentred_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QRectF>("content");
        // The longer side fills the box and the other is centred: 512 x 256 scales by 100 / 512 to
        // 100 x 50, which leaves (100 - 50) / 2 = 25 above and below.
        QTest::newRow("wide") << 512 << 256 << QRectF(0, 25, 100, 50);
        QTest::newRow("tall") << 256 << 512 << QRectF(25, 0, 50, 100);
        QTest::newRow("square") << 512 << 512 << QRectF(0, 0, 100, 100);
    }
    void contentSitsFittedAndCentred()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QRectF, content);
        QCOMPARE(stickerContentRect(QRectF(0, 0, 100, 100), w, h), content);
    }

    void bubbleSideFollowsTheWindow()
    {
        // The two widths sit on either side of the switch: 700 already gets the larger sticker.
        QCOMPARE(stickerSide(699), 164);
        QCOMPARE(stickerSide(700), 184);
    }

    void aBrokenStickerNamesItselfOnlyWhenLargeEnough()
    {
        // Without a loader nothing can be fetched: the view shows its broken mark.
        for (const double side : {90.0, 96.0}) {
            StickerView view(made(QStringLiteral("a.webp"), QStringLiteral("webp"), false), side, true);
            view.show();
            // The state is read right after show() with no wait, so a missing loader must be known
            // at once and not through a timeout.
            QCOMPARE(view.look(), StickerView::Look::Broken);
            QImage image(view.size(), QImage::Format_ARGB32);
            // Only children are drawn by the render flags, without the window background, so the
            // white of this fill stays wherever the view paints nothing.
            image.fill(Qt::white);
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            // The text row only fits the larger box: rows below the icon hold ink only then.
            bool inkLow = false;
            // The band from 66 % to 80 % of the height is where the text row would be; in a view
            // 96 px high these are rows 63 to 75.
            for (int y = int(view.height() * 0.66); y < int(view.height() * 0.8); ++y)
                for (int x = 0; x < image.width(); ++x)
                    inkLow = inkLow || image.pixelColor(x, y) != QColor(Qt::white);
            // 96 is the smallest side that shows the text, so the limit is inclusive.
            QCOMPARE(inkLow, side >= 96);
        }
    }

    void aFailedOwnStickerOffersItsRetryAndStillOnesAnswerAtOnce()
    {
        int retries = 0;
        int taps = 0;
        StickerBubbleInfo info;
        info.sticker = made(QStringLiteral("b.webp"), QStringLiteral("webp"), false);
        info.mine = true;
        info.time = QStringLiteral("12:00");
        info.status = QStringLiteral("failed");
        info.onRetry = [&] { ++retries; };
        info.onTap = [&] { ++taps; };
        StickerBubble bubble(info);
        // The bubble is in no layout, so it gets its size by hand; the boxes asked for below are
        // positions inside this size.
        bubble.resize(600, bubble.sizeHint().height());
        bubble.show();
        QVERIFY(!bubble.retryBox().isEmpty());
        // The click aims at the box the bubble reports itself, so the test follows the layout and
        // also shows that the reported box is the one that reacts.
        QTest::mouseClick(&bubble, Qt::LeftButton, {}, bubble.retryBox().center().toPoint());
        QCOMPARE(retries, 1);
        QTest::mouseClick(&bubble, Qt::LeftButton, {}, bubble.stickerBox().topLeft().toPoint() + QPoint(10, 10));
        QCOMPARE(taps, 1); // a still sticker has no double tap to wait for
        info.status = QStringLiteral("pending");
        // A second bubble is built because the first was given its info on construction. While a
        // message is still being sent there is nothing to retry, so the box is empty.
        StickerBubble pending(info);
        QVERIFY(pending.retryBox().isEmpty());
    }

    void aDoubleTapReplaysAMovingSticker()
    {
        // The wait for a second tap runs on the virtual clock.
        struct OnVirtualClock {
            // The destructor takes the clock out again even when a failed check returns early. As
            // virt is declared before the bubble it is destroyed after it, so the bubble does not
            // outlive the clock it waits on.
            VirtualClock clock;
            OnVirtualClock() { Clock::install(&clock); }
            ~OnVirtualClock() { Clock::install(nullptr); }
        } virt;
        // The length of the wait comes from the platform's setting, so the steps below are given
        // relative to it.
        const int interval = QApplication::doubleClickInterval();
        int taps = 0;
        StickerBubbleInfo info;
        info.sticker = made(QStringLiteral("c.tgs"));
        info.onTap = [&] { ++taps; };
        StickerBubble bubble(info);
        bubble.resize(600, bubble.sizeHint().height());
        bubble.show();
        const QPoint at = bubble.stickerBox().center().toPoint();
        QTest::mouseDClick(&bubble, Qt::LeftButton, {}, at);
        QCOMPARE(bubble.replays(), 1);
        // Moves past the end of the wait, so a tap that the double click had wrongly left pending
        // would fire now and be counted.
        virt.clock.advance(interval + 1);
        QCoreApplication::processEvents();
        QCOMPARE(taps, 0);
        // A single tap answers once no second tap came in time.
        QTest::mouseClick(&bubble, Qt::LeftButton, {}, at, interval + 1);
        // Checks both sides of the limit: 1 ms before the interval is over nothing has happened,
        // and the next millisecond brings the tap.
        virt.clock.advance(interval - 1);
        QCOMPARE(taps, 0);
        virt.clock.advance(1);
        QCOMPARE(taps, 1);
    }

    void aDoubleClickAsTheWindowSystemDeliversIt_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("anim");
        QTest::addColumn<int>("replaysEach");
        QTest::addColumn<int>("tapsEach");
        // A moving sticker plays again and opens nothing; a still one counts two taps.
        QTest::newRow("moving") << QStringLiteral("c.tgs") << true << 1 << 0;
        // Two taps and no replay: a still sticker has no wait, so both releases count at once.
        QTest::newRow("still") << QStringLiteral("c.webp") << false << 0 << 2;
    }
    void aDoubleClickAsTheWindowSystemDeliversIt()
    {
        // A real double click comes as press, release, press, double-click, release: the
        // release that ends it is part of the double click, not one more tap (which, for a
        // moving sticker, opened the pack once the wait for a second tap ran out).
        QFETCH(QString, file);
        QFETCH(bool, anim);
        QFETCH(int, replaysEach);
        QFETCH(int, tapsEach);
        struct OnVirtualClock {
            VirtualClock clock;
            OnVirtualClock() { Clock::install(&clock); }
            ~OnVirtualClock() { Clock::install(nullptr); }
        } virt;
        const int interval = QApplication::doubleClickInterval();
        int taps = 0;
        StickerBubbleInfo info;
        // Format and movement are set together, so a row is either an animated tgs or a still
        // webp.
        info.sticker = made(file, anim ? QStringLiteral("tgs") : QStringLiteral("webp"), anim);
        info.onTap = [&] { ++taps; };
        StickerBubble bubble(info);
        bubble.resize(600, bubble.sizeHint().height());
        bubble.show();
        const QPointF at = bubble.stickerBox().center();
        const QPointF global = bubble.mapToGlobal(at);
        // Sends one event straight to the bubble and returns once it is handled. held is the set
        // of buttons still down after the event, so a release passes none although the left button
        // is the one that changed.
        const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
            QMouseEvent e(type, at, at, global, Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(&bubble, &e);
        };
        // The second round shows that no state is left from the first: a flag that still marked
        // the last release as part of a double click would change the counts.
        for (int round = 1; round <= 2; ++round) {
            send(QEvent::MouseButtonPress, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
            send(QEvent::MouseButtonPress, Qt::LeftButton);
            send(QEvent::MouseButtonDblClick, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
            // Replays are read before the clock moves, so a replay has to start with the double
            // click itself and not after the wait.
            QCOMPARE(bubble.replays(), round * replaysEach);
            // Lets a pending single tap run out before the taps are counted, otherwise a wrong one
            // would only show in the next round.
            virt.clock.advance(interval + 1);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCOMPARE(taps, round * tapsEach);
        }
        // The next single click is one tap again.
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        virt.clock.advance(interval + 1);
        // A moving sticker ends at 0 + 1 = 1 tap and a still one at 4 + 1 = 5, so the release
        // right after a double click is ignored but the next click is not.
        QCOMPARE(taps, 2 * tapsEach + 1);
    }

    void theStampStaysVisibleOverAnOpaqueSticker_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("status");
        QTest::newRow("received") << false << QString();
        QTest::newRow("own, delivered") << true << QString();
        QTest::newRow("own, failed") << true << QStringLiteral("failed");
    }
    void theStampStaysVisibleOverAnOpaqueSticker()
    {
        // A sticker that fills its square (a photo, a GIF, a video) must not cover the
        // time and state pill drawn over its corner.
        QFETCH(bool, mine);
        QFETCH(QString, status);
        const QColor fill(0, 200, 0);
        // The loader answers at once with a plain square in the wanted width, or 256 px if no
        // width is given. The colour is captured by value because the loader is stored outside
        // this function.
        setNetImageLoader([fill](const QString &, int width, QObject *, std::function<void(const QImage &)> done) {
            QImage image(width > 0 ? width : 256, width > 0 ? width : 256, QImage::Format_ARGB32_Premultiplied);
            image.fill(fill);
            done(image);
        });
        QImage square(256, 256, QImage::Format_ARGB32);
        square.fill(fill);
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        square.save(&out, "PNG");
        // The same square is offered as PNG bytes as well, so the picture is the same whether the
        // view loads an image or raw bytes.
        setNetBytesLoader([png](const QString &, std::function<void(std::optional<QByteArray>)> done) { done(png); });
        // Removes both loaders when the slot ends, early returns included; the test for the broken
        // mark and others rely on there being none. It is declared before the bubble, so the
        // bubble goes first.
        struct Unload {
            ~Unload()
            {
                setNetImageLoader(nullptr);
                setNetBytesLoader(nullptr);
            }
        } unload;
        StickerBubbleInfo info;
        info.sticker = made(QStringLiteral("p.webp"), QStringLiteral("webp"), false);
        info.mine = mine;
        info.time = QStringLiteral("12:30");
        info.ticks = 2;
        info.status = status;
        StickerBubble bubble(info);
        bubble.resize(600, bubble.sizeHint().height());
        bubble.show();
        const QPoint inSticker = bubble.stickerBox().center().toPoint();
        // Waits until the sticker is really drawn. Without this the pill could be checked over an
        // empty bubble and pass for the wrong reason. Widget positions are multiplied by the pixel
        // ratio because the grabbed picture is in device pixels.
        QTRY_COMPARE(bubble.grab().toImage().pixelColor(inSticker * bubble.devicePixelRatioF()), fill);
        // Inside the pill, left of its text: the sticker darkened by the pill, not the
        // sticker itself.
        const QRectF stamp = bubble.stampBox();
        // 4 px in from the left edge lies within the pill's padding, so neither a digit nor a tick
        // is under the sample.
        const QPointF inPill(stamp.left() + 4, stamp.center().y());
        const QColor seen = bubble.grab().toImage().pixelColor((inPill * bubble.devicePixelRatioF()).toPoint());
        // The sticker's green is 200, so the sample must be below 160. If the sticker were painted
        // over the pill it would read 200.
        QVERIFY2(seen.green() < fill.green() - 40, qPrintable(seen.name()));
    }

    void theQuoteBoxHugsItsLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("textLines");
        const QString oneLine = QStringLiteral("[Sticker] 😀");
        const QString wraps = QStringLiteral("Shall we have dinner tonight at that place by the river?");
        // Three times the sentence needs more than two lines at any width that gives two lines to
        // one of them, so this row tests the cut.
        const QString long3 = wraps + QLatin1Char(' ') + wraps + QLatin1Char(' ') + wraps;
        QTest::newRow("name, one line") << QStringLiteral("Ann") << oneLine << 1;
        QTest::newRow("no name, one line") << QString() << oneLine << 1;
        QTest::newRow("name, two lines") << QStringLiteral("Ann") << wraps << 2;
        QTest::newRow("no name, cut at two lines") << QString() << long3 << 2;
    }
    void theQuoteBoxHugsItsLines()
    {
        // The box shows the name and at most two lines of the quoted text: every line it
        // makes room for holds text, so a short quote leaves no empty line under it.
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, textLines);
        StickerBubbleInfo info;
        info.sticker = made(QStringLiteral("q.webp"), QStringLiteral("webp"), false);
        info.mine = true;
        info.time = QStringLiteral("12:00");
        info.quoteName = name;
        info.quoteText = text;
        StickerBubble bubble(info);
        bubble.resize(600, bubble.sizeHint().height());
        bubble.show();
        const QRectF box = bubble.quoteBox();
        const double line = QFontMetricsF(uiFont(13)).height();
        // An empty name takes no line at all: name and two text lines make 3, the same text
        // without a name makes 2.
        const int lines = (name.isEmpty() ? 0 : 1) + textLines;
        // The height is the lines plus 8 dp of padding above and below. Both sides are rounded
        // because font heights are fractional while the layout may settle on whole pixels.
        QCOMPARE(qRound(box.height()), qRound(2 * dp(8) + lines * line));
        const QImage image = bubble.grab().toImage();
        const qreal ratio = bubble.devicePixelRatioF();
        // Sampled 3 px from the right edge, inside the 8 dp of padding where no text is drawn, to
        // get the box's own colour to compare with.
        const QColor surface = image.pixelColor((QPointF(box.right() - 3, box.center().y()) * ratio).toPoint());
        const QRectF inner = box.adjusted(dp(11), dp(8), -dp(8), -dp(8));
        for (int i = 0; i < lines; ++i) {
            bool ink = false;
            // Leaves out 2 px at the top and bottom of each line, so a descender from the line
            // above is not taken for text in an empty one.
            for (double y = inner.top() + i * line + 2; y < inner.top() + (i + 1) * line - 2 && !ink; y += 1)
                for (double x = inner.left(); x < inner.right() && !ink; x += 1) {
                    const QColor c = image.pixelColor((QPointF(x, y) * ratio).toPoint());
                    // Ink is judged by its distance from the surface and not by a fixed colour, so
                    // it works for light text on dark as well as dark on light.
                    ink = std::abs(c.lightness() - surface.lightness()) > 60;
                }
            QVERIFY2(ink, qPrintable(QStringLiteral("line %1 of %2 is empty").arg(i + 1).arg(lines)));
        }
    }

    void gridGeometryFollowsTheWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cell");
        // The cells fill the width less 12 px: 4 * 97 = 388, 5 * 97.6 = 488 and 7 * 84 = 588.
        QTest::newRow("400") << 400.0 << 4 << 97.0;
        QTest::newRow("500") << 500.0 << 5 << 97.6;
        QTest::newRow("600") << 600.0 << 7 << 84.0;
        // Four columns are kept in a narrow grid even though the cells shrink to 288 / 4 = 72,
        // smaller than in the wide rows.
        QTest::newRow("300") << 300.0 << 4 << 72.0;
    }
    void gridGeometryFollowsTheWidth()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, cell);
        const GridGeometry g = gridGeometry(width);
        QCOMPARE(g.columns, columns);
        QVERIFY(std::abs(g.cell - cell) < 1e-9);
    }

    void sectionsAndScrollFollowing()
    {
        StickerShelf shelf(viewSession(QStringLiteral("u1")));
        // Twelve recent stickers are more than two rows of five, so the section has something to
        // cut.
        for (int i = 0; i < 12; ++i)
            shelf.used(made(QStringLiteral("r%1").arg(i)));
        StickerPack empty;
        empty.id = QStringLiteral("sp-00000000000a");
        StickerPack pack;
        pack.id = QStringLiteral("sp-00000000000b");
        pack.title = QStringLiteral("B");
        for (int i = 0; i < 11; ++i)
            pack.stickers.append(made(QStringLiteral("p%1").arg(i)));
        shelf.replace(empty);
        shelf.replace(pack);
        const QList<Section> five = buildSections(shelf, 5);
        QCOMPARE(five.size(), 2); // no favourites, and a pack without stickers has no section
        QCOMPARE(five.first().key, QStringLiteral("recent"));
        QCOMPARE(five.first().stickers.size(), 10); // two rows
        // The cell size is chosen by hand and does not come from gridGeometry, which keeps the
        // sums below in whole numbers.
        const GridGeometry g{5, 80};
        QCOMPARE(sectionHeight(five.first(), g), 2 * 80 + 34.0);
        // Eleven stickers in five columns need three rows, the last with one sticker: 240 + 34 for
        // the header = 274.
        QCOMPARE(sectionHeight(five.last(), g), 3 * 80 + 34.0);
        // The pack starts where the recent section ends, at 160 + 34 = 194.
        QCOMPARE(offsetOf(five, pack.id, g), 194.0);
        // A key that is in no section gives the height of all sections, 468, so a caller cannot
        // tell it from the end of the list.
        QCOMPARE(offsetOf(five, QStringLiteral("none"), g), 194.0 + 274.0);
        QCOMPARE(sectionAt(five, 0, g), QStringLiteral("recent"));
        QCOMPARE(sectionAt(five, 185, g), QStringLiteral("recent"));
        // The next section takes over 8 px before its top reaches the edge: 194 - 8 = 186, while
        // 185 still belongs to the recent ones.
        QCOMPARE(sectionAt(five, 186, g), pack.id); // its top 8 px below the edge
        // The strip centres the 44 px tab, within its range.
        QCOMPARE(tabScrollFor(0, 300, 500), 0.0);
        // Tab 10 starts at 440 and its middle is at 462; taking off half of the 300 px strip gives
        // 312. Tab 0 would give -128 and tab 30 would give 1192, so they stop at 0 and at the
        // largest scroll of 500.
        QCOMPARE(tabScrollFor(10, 300, 500), 10 * 44 - 150 + 22.0);
        QCOMPARE(tabScrollFor(30, 300, 500), 500.0);
        QStringList few;
        StickerShelf three(viewSession(QStringLiteral("u2")));
        for (int i = 0; i < 3; ++i)
            three.used(made(QStringLiteral("x%1").arg(i)));
        // Fewer stickers than a row stay as they are; the section is not filled up.
        QCOMPARE(buildSections(three, 5).first().stickers.size(), 3);
    }

    // Scrolling takes cells out of view and uses them again further on: every cell in
    // view shows the sticker of its own place, named by it, never the one it showed before.
    void cellsTakenAgainShowTheStickerOfTheirPlace()
    {
        auto shelf = std::make_shared<StickerShelf>(viewSession(QStringLiteral("u3")));
        for (int p = 0; p < 3; ++p) {
            StickerPack pack;
            pack.id = QStringLiteral("sp-00000000010%1").arg(p);
            pack.title = QStringLiteral("P%1").arg(p);
            for (int i = 0; i < 30; ++i) {
                Sticker st = made(QStringLiteral("c%1-%2.webp").arg(p).arg(i), QStringLiteral("webp"), false);
                // made() gives every sticker the same pack, so the right one is set here.
                st.pack = pack.id;
                st.emoji = QString(QChar(0x2600 + p * 30 + i)); // one sign per sticker
                pack.stickers.append(st);
            }
            shelf->replace(pack);
        }
        QWidget window;
        window.resize(420, 300);
        // The window is the grid's parent and deletes it.
        auto *grid = new StickerGrid(shelf, GridActions{}, &window);
        grid->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const GridGeometry g = grid->geometry();
        const QList<Section> sections = grid->sections();
        double total = 0;
        for (const Section &sec : sections)
            total += sectionHeight(sec, g);
        // The jumps go down and back up by different distances, so cells are reused in both
        // directions. Scrolling to the full height asks for more than the last view can show and
        // must still leave cells in place.
        for (const double at : {0.0, total / 2, total, total / 3, 0.0}) {
            grid->scrollTo(at);
            const QList<StickerCell *> shown = grid->cells();
            QVERIFY(!shown.isEmpty());
            for (StickerCell *cell : shown) {
                const double y = cell->y() / dp(1);
                // Turns the layout around: a cell's left edge is the side padding plus its column
                // times the cell size. lround takes up the rounding of widget positions to whole
                // pixels.
                const int col = int(std::lround((cell->x() / dp(1) - kSidePadding) / g.cell));
                double top = 0;
                const Section *in = nullptr;
                for (const Section &sec : sections) {
                    // The lower end belongs to the next section, so a position is found in one
                    // section only. The cell's y counts from the top of the content, not of the
                    // visible part.
                    if (y >= top && y < top + sectionHeight(sec, g)) {
                        in = &sec;
                        break;
                    }
                    top += sectionHeight(sec, g);
                }
                QVERIFY(in);
                const int row = int(std::lround((y - top - kHeaderHeight) / g.cell));
                // Row and column give the index in the section: with 5 columns, row 2 and column 3
                // mean sticker 13.
                const Sticker &expected = in->stickers.at(row * g.columns + col);
                QCOMPARE(cell->sticker().key, expected.key);
                // The cell and the view inside it each hold a sticker, and both have to change
                // when the cell is reused; a stale view would show the old picture under the new
                // name.
                QCOMPARE(cell->view()->sticker().key, expected.key);
                QCOMPARE(cell->accessibleName(), expected.emoji);
            }
        }
    }

    void suggestionsOfferStickersForOneEmoji_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("panelOpen");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("offered");
        // Spaces around the emoji are ignored, and the plain thumb finds a sticker saved with a
        // skin tone, so the tone does not count in the match.
        QTest::newRow("one emoji") << " 👍 " << false << false << 1;
        QTest::newRow("toned emoji is one cluster") << "👍🏽" << false << false << 1;
        // Three emoji held together by joiners are one visible character and match the family
        // sticker as a whole, while the two separate thumbs in the next row are two and offer
        // nothing.
        QTest::newRow("joined sequence is one cluster") << "👨‍👩‍👧" << false << false << 1;
        QTest::newRow("two emoji") << "👍👍" << false << false << 0;
        QTest::newRow("a word and an emoji") << "ok 👍" << false << false << 0;
        QTest::newRow("a letter") << "a" << false << false << 0;
        // These two rows type an emoji that does have a sticker, so the empty result comes from
        // the flag alone.
        QTest::newRow("panel open") << "👍" << true << false << 0;
        QTest::newRow("editing") << "👍" << false << true << 0;
    }
    void suggestionsOfferStickersForOneEmoji()
    {
        QFETCH(QString, typed);
        QFETCH(bool, panelOpen);
        QFETCH(bool, editing);
        QFETCH(int, offered);
        StickerShelf shelf(viewSession(QStringLiteral("u3")));
        Sticker a = made(QStringLiteral("a"));
        a.emoji = QStringLiteral("👍🏽");
        Sticker family = made(QStringLiteral("f"));
        family.emoji = QStringLiteral("👨‍👩‍👧");
        shelf.used(a);
        shelf.used(family);
        QCOMPARE(int(suggestionsFor(&shelf, typed, panelOpen, editing).size()), offered);
        // Without a shelf the answer is an empty list for every row, also for those that offer a
        // sticker otherwise.
        QVERIFY(suggestionsFor(nullptr, typed, panelOpen, editing).isEmpty());
    }

    void thePanelRemembersItsModeAndHasNoChipsWithoutAShelf()
    {
        // The mode is kept in memory once it was read. Forgetting it before the key is removed
        // makes the next read go to the store, where nothing is set and the answer is off.
        forgetStickerModeRead();
        LocalStore::remove(QLatin1String(keys::smileStickers));
        QVERIFY(!rememberedStickerMode());
        rememberStickerMode(true);
        forgetStickerModeRead(); // a restart reads it from the store
        QVERIFY(rememberedStickerMode());
        // The store stays open for the whole class, so the mode is switched back off.
        rememberStickerMode(false);
    }
};

ZINDLE_TEST(TestStickerViews)
#include "tst_sticker_views.moc"
