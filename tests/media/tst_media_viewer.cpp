// The media viewer on screen: the opening flight out of a thumbnail and the closing
// flight back into it, dismiss drags, paging by keys, protection, saving and copying,
// and the video page's choice between the cached file and the stream, against a
// scripted player on a virtual clock.

#include "test_main.h"
#include "test_pictures.h"

#include "bridge/fake_video_player.h"
#include "core/clock.h"
#include "core/lang.h"
#include "media/media_fixture.h"
#include "media/media_origin.h"
#include "media/media_viewer.h"
#include "media/photo_pane.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_round_button.h"
#include "ui/ui_fixture.h"
#include "ui/toolkit/net_image.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QWheelEvent>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace mv;

namespace {

TextMessage picture(int n, const QString &url = QString())
{
    return TextMessage(QStringLiteral("m%1").arg(n), QStringLiteral("bob"), QStringLiteral("alice"), QString(), 1000 + n,
                       QString(),
                       {.mediaKind = QStringLiteral("image"),
                        .mediaURL = url.isEmpty() ? QStringLiteral("https://media.example/p%1.jpg").arg(n) : url,
                        .mediaWidth = 400,
                        .mediaHeight = 300});
}

TextMessage clip(int n, const QString &url)
{
    return TextMessage(QStringLiteral("v%1").arg(n), QStringLiteral("bob"), QStringLiteral("alice"), QString(), 2000 + n,
                       QString(),
                       {.mediaKind = QStringLiteral("video"), .mediaURL = url, .mediaName = QStringLiteral("clip.mp4"),
                        .mediaWidth = 640, .mediaHeight = 360});
}

// A thumbnail on the page below the viewer, registered as an origin.
struct Thumb : QWidget {
    MediaOriginAnchor anchor;
    explicit Thumb(QWidget *parent, const QString &id) : QWidget(parent), anchor(this, [this] { return QRectF(rect()); })
    {
        anchor.set(id, 14, std::nullopt);
    }
};

} // namespace

class TestMediaViewer : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<uitest::Stage> m_stage;
    QList<VideoSource> m_sources;
    int m_saves = 0;
    int m_copies = 0;
    std::optional<QString> m_saveAnswer;

    MediaViewerSeams seams(DownloadCenter *downloads = nullptr)
    {
        MediaViewerSeams s;
        s.downloads = downloads;
        s.makePlayer = [this](const VideoSource &source) {
            m_sources << source;
            return VideoPlayerPtr(new FakeVideoPlayer(source));
        };
        s.takePosition = [](const QString &) { return int64_t(0); };
        s.save = [this](QString, QString, QString) -> QCoro::Task<std::optional<QString>> {
            ++m_saves;
            co_return m_saveAnswer;
        };
        s.copy = [this](QString, QString, QString) -> QCoro::Task<std::optional<QString>> {
            ++m_copies;
            co_return std::nullopt;
        };
        s.canCopy = [](const QString &kind) { return kind == QLatin1String("image") || kind == QLatin1String("video"); };
        return s;
    }

    MediaViewer *open(MediaViewerArgs args, MediaViewerSeams s)
    {
        auto *viewer = new MediaViewer(std::move(args), std::move(s));
        pushMediaViewer(m_stage->nav, viewer);
        QCoreApplication::processEvents();
        return viewer;
    }

    void settle(MediaViewer *viewer)
    {
        m_clock->advance(MediaViewer::kRatioWaitMs + MediaViewer::kOpenMs + 40);
        QCoreApplication::processEvents();
        QVERIFY(viewer->opened());
    }

    static MediaViewerArgs argsOf(QList<TextMessage> messages, int start = 0)
    {
        MediaViewerArgs a;
        a.messages = std::move(messages);
        a.initialIndex = start;
        a.nameOf = [](const QString &id) { return id == QLatin1String("bob") ? QStringLiteral("Bob") : id; };
        a.when = [](int64_t) { return QStringLiteral("今天 10:00"); };
        return a;
    }

private slots:
    void init()
    {
        uitest::useSourceTexts();
        toastNotice().set(std::nullopt);
        m_clock = std::make_unique<VirtualClock>();
        Clock::install(m_clock.get());
        m_stage = std::make_unique<uitest::Stage>(QSize(800, 600));
        m_sources.clear();
        m_saves = m_copies = 0;
        m_saveAnswer.reset();
        MediaInViewer::instance().set(QString());
    }
    void cleanup()
    {
        m_stage.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        Clock::install(nullptr);
        m_clock.reset();
        MediaInViewer::instance().set(QString());
    }

    // Paging frees a full picture per page. Once a viewer exists, a picture-sized block
    // freed must not lead the allocator to carve the next one from a heap that keeps its
    // pages: resident memory then grew with every pass through the same pictures.
    void picturesFreedWhilePagingGoBackToTheSystem()
    {
#ifndef __GLIBC__
        QSKIP("the allocator's figures are read from glibc");
#else
        open(argsOf({picture(1)}), seams());
        {
            QImage first(1600, 1200, QImage::Format_ARGB32_Premultiplied);
            first.fill(0);
        }
        // Earlier work in this process may have left free room in a heap that a picture
        // fits in: what counts is that a freed picture leaves no more free heap than
        // there was before it.
        const size_t heldFreeBefore = mallinfo2().fordblks;
        qsizetype bytes = 0;
        {
            QImage next(1600, 1190, QImage::Format_ARGB32_Premultiplied);
            next.fill(0);
            bytes = next.sizeInBytes();
        }
        QVERIFY2(mallinfo2().fordblks < heldFreeBefore + size_t(bytes) / 2,
                 "the freed picture stayed in a heap, not given back");
#endif
    }

    // While the opening flight runs only the current page exists and nothing is decoded
    // for it but its preview; the frame the flight lands on still holds that page alone,
    // and once it is painted the neighbours are made and the full picture is read.
    void flightLeavesFullPicturesAndNeighboursForLater()
    {
        QList<TextMessage> messages;
        for (int n = 1; n <= 3; ++n) {
            TextMessage::Extra x;
            x.mediaKind = QStringLiteral("image");
            x.mediaWidth = 40;
            x.mediaHeight = 30;
            x.localBytes = zt::pngBytes(QSize(40, 30), Qt::darkCyan);
            messages << TextMessage(QStringLiteral("b%1").arg(n), QStringLiteral("bob"), QStringLiteral("alice"), QString(),
                                    1000 + n, QString(), x);
        }
        MediaViewer *viewer = open(argsOf(messages, 1), seams());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!viewer->opened());
        QCOMPARE(viewer->findChildren<PhotoPane *>().size(), 1);
        QVERIFY(viewer->currentPane());
        QVERIFY(!viewer->currentPane()->hasPicture());
        // The virtual clock steps up to the landing and no further.
        for (int ms = 0; !viewer->opened() && ms < MediaViewer::kRatioWaitMs + MediaViewer::kOpenMs + 40; ms += 10)
            m_clock->advance(10);
        QVERIFY(viewer->opened());
        QCOMPARE(viewer->findChildren<PhotoPane *>().size(), 1);
        QVERIFY(viewer->currentPane()->isVisibleTo(viewer));
        QTRY_COMPARE(viewer->findChildren<PhotoPane *>().size(), 3);
        QTRY_VERIFY(viewer->currentPane()->hasPicture());
    }

    // The picture grows out of the thumbnail; Escape flies it back into the thumbnail,
    // the thumbnail shows again and the route goes.
    void opensFromTheThumbnailAndFliesBack()
    {
        auto *thumb = new Thumb(m_stage->root, QStringLiteral("m2"));
        thumb->setGeometry(40, 400, 120, 90);
        thumb->show();
        QCoreApplication::processEvents();
        MediaViewer *viewer = open(argsOf({picture(1), picture(2), picture(3)}, 1), seams());
        QCOMPARE(viewer->index(), 1);
        QCOMPARE(viewer->startOrigin()->rect, QRectF(40, 400, 120, 90));
        // Before the flight starts the picture sits exactly on the thumbnail, with its corners.
        QCOMPARE(viewer->flightRect(), QRectF(40, 400, 120, 90));
        QCOMPARE(viewer->flightRadius(), 14.0);
        QCOMPARE(MediaInViewer::instance().id(), QStringLiteral("m2"));
        QVERIFY(!viewer->opened());
        settle(viewer);
        QCOMPARE(viewer->flightRect(), viewer->target());
        QVERIFY(viewer->currentPane() && viewer->currentPane()->isVisible());

        QTest::keyClick(viewer, Qt::Key_Escape);
        QVERIFY(viewer->closing());
        // Keys are ignored while closing: another Escape or Right changes nothing.
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(viewer->index(), 1);
        QPointer<MediaViewer> alive(viewer);
        m_clock->advance(MediaViewer::kCloseMs / 2);
        QVERIFY(alive);
        m_clock->advance(MediaViewer::kCloseMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCOMPARE(MediaInViewer::instance().id(), QString());
        QCOMPARE(m_stage->nav->routes().size(), 1);
    }

    void closingFlightEndsOnTheThumbnail()
    {
        auto *thumb = new Thumb(m_stage->root, QStringLiteral("m1"));
        thumb->setGeometry(500, 100, 80, 80);
        thumb->show();
        MediaViewer *viewer = open(argsOf({picture(1)}), seams());
        settle(viewer);
        viewer->commitClose();
        m_clock->advance(MediaViewer::kCloseMs - 10);
        // Almost there (the last frame before the end): the rectangle is close to the thumbnail.
        const QRectF r = viewer->flightRect();
        QVERIFY2(std::abs(r.left() - 500) < 4 && std::abs(r.width() - 80) < 4, qPrintable(QStringLiteral("%1 %2").arg(r.left()).arg(r.width())));
    }

    // Without a thumbnail on screen the picture grows from 28 % and shrinks to 52 % in place.
    void withoutThumbnailGrowsAndShrinksInPlace()
    {
        MediaViewer *viewer = open(argsOf({picture(1), picture(2)}), seams());
        QVERIFY(!viewer->startOrigin());
        const QRectF t = viewer->target();
        QCOMPARE(viewer->flightRect().size(), t.size() * 0.28);
        QCOMPARE(viewer->flightRadius(), 14.0);
        settle(viewer);
        viewer->commitClose();
        m_clock->advance(MediaViewer::kCloseMs + 40);
        QCOMPARE(viewer->flightRect().center(), t.center());
    }

    void startIndexIsClamped_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("index");
        QTest::newRow("beyond the end") << 9 << 2;
        QTest::newRow("negative") << -3 << 0;
    }
    void startIndexIsClamped()
    {
        QFETCH(int, start);
        QFETCH(int, index);
        MediaViewer *viewer = open(argsOf({picture(1), picture(2), picture(3)}, start), seams());
        QCOMPARE(viewer->index(), index);
    }

    // A slow short drag snaps back; a long one or a quick flick closes.
    void dismissDrags_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<bool>("closes");
        QTest::newRow("80 px slowly: snaps back") << 80 << 100 << false;
        QTest::newRow("100 px: closes") << 100 << 100 << true;
        QTest::newRow("quick 40 px flick: closes") << 40 << 5 << true;
        QTest::newRow("upward: snaps back") << -200 << 100 << false;
    }
    void dismissDrags()
    {
        QFETCH(int, distance);
        QFETCH(int, stepMs);
        QFETCH(bool, closes);
        MediaViewer *viewer = open(argsOf({picture(1), picture(2)}), seams());
        settle(viewer);
        // Settled, the black veil hides the page beneath, which is not drawn again.
        QVERIFY(viewer->testAttribute(Qt::WA_OpaquePaintEvent));
        const QPoint from(400, 300);
        QTest::mousePress(viewer, Qt::LeftButton, {}, from);
        const int steps = 4;
        for (int i = 1; i <= steps; ++i) {
            m_clock->advance(stepMs);
            QTest::mouseMove(viewer, from + QPoint(0, distance * i / steps));
        }
        QVERIFY(!viewer->drag().isNull());
        QVERIFY(!viewer->chrome());
        // The thinner veil of a drag lets the page beneath show: it must be drawn.
        QVERIFY(!viewer->testAttribute(Qt::WA_OpaquePaintEvent));
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, from + QPoint(0, distance));
        QCOMPARE(viewer->closing(), closes);
        if (!closes) {
            m_clock->advance(MediaViewer::kSnapMs + 20);
            QCOMPARE(viewer->drag(), QPointF());
            QVERIFY(viewer->testAttribute(Qt::WA_OpaquePaintEvent));
        } else {
            QVERIFY(!viewer->testAttribute(Qt::WA_OpaquePaintEvent));
        }
        // A vertical drag never turns the page.
        QCOMPARE(viewer->index(), 0);
    }

    void zoomedPictureTakesNoDismissDrag()
    {
        MediaViewer *viewer = open(argsOf({picture(1), picture(2)}), seams());
        settle(viewer);
        QTest::keyClick(viewer, Qt::Key_Equal);
        QVERIFY(viewer->zoomed());
        viewer->onDismissUpdate(QPointF(0, 200));
        QCOMPARE(viewer->drag(), QPointF());
        QTest::keyClick(viewer, Qt::Key_Right);
        m_clock->advance(MediaViewer::kPageMs + 20);
        // Paging by key still works; the new page starts at 1x.
        QCOMPARE(viewer->index(), 1);
        QVERIFY(!viewer->zoomed());
        QTest::keyClick(viewer, Qt::Key_Left);
        m_clock->advance(MediaViewer::kPageMs + 20);
        QCOMPARE(viewer->currentPane()->scale(), 1.0);
    }

    // Zoomed in, a picture spreads under the bars instead of being cut off at their edges,
    // and a pan still brings each of its edges out from under them.
    void zoomSpreadsUnderTheBars()
    {
        MediaViewer *viewer = open(argsOf({picture(1), picture(2)}), seams());
        settle(viewer);
        QVERIFY(viewer->chromeShown());
        PhotoPane *pane = viewer->currentPane();
        QVERIFY(pane);
        // At 1x the picture fits between the bars.
        const QRectF area = pane->fitArea();
        QVERIFY(area.top() > 0 && area.bottom() < pane->height());
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(viewer, Qt::Key_Equal);
        QVERIFY(viewer->zoomed());
        // The pane the zoomed picture draws in covers the bars' rows too.
        QCOMPARE(pane->geometry(), viewer->rect());
        QVERIFY(pane->transform().mapRect(area).top() < 0);
        // The bars' shading and texts are drawn over the picture, not under it.
        QWidget *bars = viewer->findChild<QWidget *>(QStringLiteral("viewerBars"));
        QVERIFY(bars && bars->isVisible());
        QCOMPARE(bars->geometry(), viewer->rect());
        QVERIFY(viewer->children().indexOf(bars) > viewer->children().indexOf(pane));
        // Dragged far down, the picture's top edge stops at the top bar's edge.
        const QPoint from = area.center().toPoint();
        QTest::mousePress(pane, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, 3000)), pane->mapToGlobal(QPointF(from + QPoint(0, 3000))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &move);
        QTest::mouseRelease(pane, Qt::LeftButton, {}, from);
        QCOMPARE(pane->transform().mapRect(area).top(), area.top());
    }

    // A page key pressed while the pager still moves from the last press.
    void pressDuringPageMove_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("afterChange"); // the second press comes after the first press's page change
        QTest::addColumn<bool>("jumpsOn");     // the pager stands on the first target right after the press
        QTest::addColumn<int>("finalIndex");
        QTest::newRow("next again after the page change jumps on") << int(Qt::Key_Right) << true << true << 2;
        QTest::newRow("next again before the page change jumps on") << int(Qt::Key_Right) << false << true << 2;
        QTest::newRow("previous after the page change turns round") << int(Qt::Key_Left) << true << false << 0;
        QTest::newRow("previous before the page change turns round") << int(Qt::Key_Left) << false << false << 0;
    }

    void pressDuringPageMove()
    {
        QFETCH(int, key);
        QFETCH(bool, afterChange);
        QFETCH(bool, jumpsOn);
        QFETCH(int, finalIndex);
        QList<TextMessage> list;
        for (int i = 0; i < 5; ++i)
            list << picture(i);
        MediaViewer *viewer = open(argsOf(list), seams());
        settle(viewer);
        // How long one press from rest takes to change the page.
        auto msToPage = [&](int page) {
            int ms = 0;
            while (viewer->index() != page && ms < 2 * MediaViewer::kPageMs) {
                m_clock->advance(1);
                ++ms;
            }
            return ms;
        };
        QTest::keyClick(viewer, Qt::Key_Right);
        const int fromRestMs = msToPage(1);
        QVERIFY(fromRestMs < MediaViewer::kPageMs);
        m_clock->advance(MediaViewer::kPageMs + 20);
        QTest::keyClick(viewer, Qt::Key_Home);
        m_clock->advance(MediaViewer::kPageMs + 20);
        QCOMPARE(viewer->index(), 0);

        QTest::keyClick(viewer, Qt::Key_Right);
        // A little over one frame: the pager has started to move.
        const int frameMs = int(ViewerTween::kFrameUs / 1000) + 3;
        m_clock->advance(frameMs);
        if (afterChange)
            msToPage(1);
        QCOMPARE(viewer->index(), afterChange ? 1 : 0);
        const double before = viewer->pagerPosition();
        QVERIFY(before > 0 && before < 1);
        QTest::keyClick(viewer, Qt::Key(key));
        QCOMPARE(viewer->pagerPosition(), jumpsOn ? 1.0 : before);
        if (jumpsOn) {
            // The next page comes as soon as from rest: the old move is not waited out.
            QVERIFY(msToPage(2) <= fromRestMs);
        }
        m_clock->advance(MediaViewer::kPageMs + 20);
        QCOMPARE(viewer->index(), finalIndex);
        QCOMPARE(viewer->pagerPosition(), double(finalIndex));
        QCOMPARE(MediaInViewer::instance().id(), QStringLiteral("m%1").arg(finalIndex));
    }

    // Quick presses of a page key, each before the last one's move has ended: every
    // press takes the pager one page on, up to the list's end and no further, and every
    // page passed on the way is changed to once, in order.
    void quickPagePresses_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("finalIndex");
        QTest::newRow("next once") << int(Qt::Key_Right) << 1 << 1 << 2;
        QTest::newRow("next twice") << int(Qt::Key_Right) << 2 << 1 << 3;
        QTest::newRow("next three times") << int(Qt::Key_Right) << 3 << 1 << 4;
        QTest::newRow("previous once") << int(Qt::Key_Left) << 1 << 3 << 2;
        QTest::newRow("previous twice") << int(Qt::Key_Left) << 2 << 3 << 1;
        QTest::newRow("previous three times") << int(Qt::Key_Left) << 3 << 3 << 0;
        QTest::newRow("next three times stops at the last") << int(Qt::Key_Right) << 3 << 3 << 4;
        QTest::newRow("previous three times stops at the first") << int(Qt::Key_Left) << 3 << 1 << 0;
        QTest::newRow("next twice on the last") << int(Qt::Key_Right) << 2 << 4 << 4;
        QTest::newRow("previous twice on the first") << int(Qt::Key_Left) << 2 << 0 << 0;
        QTest::newRow("page down three times") << int(Qt::Key_PageDown) << 3 << 0 << 3;
        QTest::newRow("page up twice") << int(Qt::Key_PageUp) << 2 << 4 << 2;
    }

    void quickPagePresses()
    {
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(int, start);
        QFETCH(int, finalIndex);
        QList<TextMessage> list;
        for (int i = 0; i < 5; ++i)
            list << picture(i);
        MediaViewer *viewer = open(argsOf(list, start), seams());
        settle(viewer);
        QCOMPARE(viewer->index(), start);
        QSignalSpy changes(viewer, &MediaViewer::pageChanged);
        const int frameMs = int(ViewerTween::kFrameUs / 1000) + 3;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(viewer, Qt::Key(key));
            // One frame of motion before the next press: far from the page change.
            m_clock->advance(frameMs);
        }
        m_clock->advance(MediaViewer::kPageMs + 20);
        QCOMPARE(viewer->index(), finalIndex);
        QCOMPARE(viewer->pagerPosition(), double(finalIndex));
        QCOMPARE(MediaInViewer::instance().id(), QStringLiteral("m%1").arg(finalIndex));
        QList<int> passed;
        for (const QList<QVariant> &change : changes)
            passed << change.at(0).toInt();
        QList<int> expected;
        for (int i = start; i != finalIndex; i += finalIndex > start ? 1 : -1)
            expected << (finalIndex > start ? i + 1 : i - 1);
        QCOMPARE(passed, expected);
    }

    void keysTurnPages()
    {
        QList<TextMessage> list;
        for (int i = 0; i < 5; ++i)
            list << picture(i);
        MediaViewer *viewer = open(argsOf(list, 2), seams());
        // Before the opening flight ends, page keys wait.
        QTest::keyClick(viewer, Qt::Key_Right);
        m_clock->advance(MediaViewer::kPageMs);
        QCOMPARE(viewer->index(), 2);
        settle(viewer);
        QTest::keyClick(viewer, Qt::Key_End);
        m_clock->advance(MediaViewer::kPageMs + 20);
        QCOMPARE(viewer->index(), 4);
        QCOMPARE(MediaInViewer::instance().id(), QStringLiteral("m4"));
        QTest::keyClick(viewer, Qt::Key_Right);
        m_clock->advance(MediaViewer::kPageMs + 20);
        QCOMPARE(viewer->index(), 4);
        QTest::keyClick(viewer, Qt::Key_PageUp);
        m_clock->advance(MediaViewer::kPageMs + 20);
        QCOMPARE(viewer->index(), 3);
        QTest::keyClick(viewer, Qt::Key_Home);
        m_clock->advance(MediaViewer::kPageMs + 20);
        QCOMPARE(viewer->index(), 0);
        QVERIFY(!viewer->previousButton()->isVisible());
        QVERIFY(viewer->nextButton()->isVisible());
    }

    // The caption box: as high as its text up to three lines, the rest scrolls inside
    // by wheel and keys, clamped at both ends; a page with another caption starts at its
    // top, and a page without one shows no box.
    void captionScrolls_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("one line") << 1 << false;
        QTest::newRow("three lines") << 3 << false;
        QTest::newRow("twelve lines") << 12 << true;
    }
    void captionScrolls()
    {
        QFETCH(int, lines);
        QFETCH(bool, scrolls);
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("line %1").arg(i);
        QList<TextMessage> list{picture(0).copyWith({.text = text.join(QLatin1Char('\n'))}),
                                picture(1).copyWith({.text = QStringLiteral("next page")}), picture(2)};
        MediaViewer *viewer = open(argsOf(list), seams());
        settle(viewer);
        ViewerCaption *caption = viewer->caption();
        QVERIFY(caption->isVisible());
        const double line = 16 * 1.35;
        QVERIFY(std::abs(caption->height() - std::min(lines, ViewerCaption::kLines) * line) < 2);
        QCOMPARE(caption->maxScroll() > 0, scrolls);
        QWheelEvent wheel(QPointF(10, 10), caption->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(caption, &wheel);
        if (scrolls) {
            QVERIFY(std::abs(caption->scroll() - 2 * line) < 1);
            QTest::keyClick(caption, Qt::Key_End);
            QCOMPARE(caption->scroll(), caption->maxScroll());
            QVERIFY(std::abs(caption->maxScroll() - (lines - ViewerCaption::kLines) * line) < 2);
            QTest::keyClick(caption, Qt::Key_PageDown);
            QCOMPARE(caption->scroll(), caption->maxScroll());
            QTest::keyClick(caption, Qt::Key_Home);
            QCOMPARE(caption->scroll(), 0.0);
            QTest::keyClick(caption, Qt::Key_End);
        } else {
            QCOMPARE(caption->scroll(), 0.0);
        }
        viewer->go(1);
        m_clock->advance(MediaViewer::kPageMs + 20);
        QCOMPARE(viewer->index(), 1);
        QCOMPARE(caption->text(), QStringLiteral("next page"));
        QCOMPARE(caption->scroll(), 0.0);
        QVERIFY(caption->isVisible());
        viewer->go(1);
        m_clock->advance(MediaViewer::kPageMs + 20);
        QVERIFY(!caption->isVisible());
    }

    // The reply button keeps its place in the row; without a reply action it is drawn faded
    // and a tap on it does nothing, also after the bars hide and come back.
    void replyButtonFadedWithoutAReplyAction_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::newRow("reply action given") << true;
        QTest::newRow("no reply action") << false;
    }
    void replyButtonFadedWithoutAReplyAction()
    {
        QFETCH(bool, reply);
        MediaViewerArgs a = argsOf({picture(1)});
        QStringList replied;
        if (reply)
            a.onReply = [&replied](const TextMessage &m) { replied << m.clientMsgID(); };
        MediaViewer *viewer = open(a, seams());
        settle(viewer);
        QVERIFY(viewer->replyButton()->isVisible());
        QCOMPARE(viewer->replyButton()->isDimmed(), !reply);
        QCOMPARE(viewer->replyButton()->isActive(), reply);
        // Reply comes first in the row.
        for (const JbRoundButton *b : {viewer->saveButton(), viewer->copyButton(), viewer->forwardButton()})
            QVERIFY(b->x() > viewer->replyButton()->x());
        QTest::mouseClick(viewer->replyButton(), Qt::LeftButton);
        QCOMPARE(replied, reply ? QStringList{QStringLiteral("m1")} : QStringList{});
        // Hiding and showing the bars keeps its state.
        viewer->onDismissUpdate(QPointF(0, 20));
        viewer->onDismissEnd(QPointF());
        m_clock->advance(MediaViewer::kSnapMs * 2 + 40);
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(400, 300));
        m_clock->advance(MediaViewer::kSnapMs + 40);
        QVERIFY(viewer->chrome());
        QVERIFY(viewer->replyButton()->isVisible());
        QCOMPARE(viewer->replyButton()->isDimmed(), !reply);
    }

    // The opening reads the first page's preview once, though the ratio wait, the page
    // start and the picture page all want it.
    void firstPreviewIsReadOnce()
    {
        QHash<QString, int> reads;
        setNetImageLoader([&reads](const QString &url, int, QObject *context, std::function<void(const QImage &)> done) {
            ++reads[url];
            QMetaObject::invokeMethod(context, [done] {
                QImage image(40, 30, QImage::Format_RGB32);
                image.fill(Qt::darkCyan);
                done(image);
            }, Qt::QueuedConnection);
        });
        MediaViewerArgs a = argsOf({picture(1), picture(2)});
        const QString previewUrl = QStringLiteral("https://media.example/preview1.jpg");
        a.previews.insert(QStringLiteral("m1"), PictureSource{QStringLiteral("u:preview1"), {}, {}, previewUrl, 720});
        MediaViewer *viewer = open(a, seams());
        QTRY_VERIFY(!viewer->currentPane()->shownImage().isNull());
        settle(viewer);
        QCoreApplication::processEvents();
        QCOMPARE(reads.value(previewUrl), 1);
        setNetImageLoader({});
    }

    // Back from another window (the save dialog) the viewer's keys work at once, though
    // the window's focus came back to a field of the page beneath.
    void keysComeBackAfterAnotherWindow()
    {
        auto *field = new QLineEdit(m_stage->root);
        field->show();
        MediaViewer *viewer = open(argsOf({picture(1), picture(2)}), seams());
        settle(viewer);
        field->setFocus();
        QCOMPARE(viewer->window()->focusWidget(), field);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(viewer, &activate);
        QCOMPARE(viewer->window()->focusWidget(), viewer);
        // Once closing, the viewer leaves the focus where it is.
        viewer->commitClose();
        field->setFocus();
        QApplication::sendEvent(viewer, &activate);
        QCOMPARE(viewer->window()->focusWidget(), field);
    }

    void protectedViewerNeitherSavesNorCopies()
    {
        MediaViewerArgs a = argsOf({picture(1)});
        a.protectMedia = true;
        MediaViewer *viewer = open(a, seams());
        settle(viewer);
        QVERIFY(!viewer->copyButton()->isVisible());
        QVERIFY(!viewer->saveButton()->isActive());
        QVERIFY(!viewer->forwardButton()->isActive());
        QTest::keyClick(viewer, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(viewer, Qt::Key_C, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(m_saves, 0);
        QCOMPARE(m_copies, 0);
    }

    void saveToasts_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("toast");
        QTest::newRow("saved") << std::optional<QString>() << "已保存";
        QTest::newRow("cancelled: nothing") << std::optional<QString>(QString()) << "";
        QTest::newRow("failed") << std::optional<QString>(QStringLiteral("下载失败")) << "下载失败";
    }
    void saveToasts()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, toast);
        m_saveAnswer = answer;
        MediaViewer *viewer = open(argsOf({picture(1)}), seams());
        settle(viewer);
        QTest::keyClick(viewer, Qt::Key_S, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(m_saves, 1);
        QVERIFY(!viewer->saving());
        QCOMPARE(toastNotice().value() ? toastNotice().value()->text : QString(), toast);
    }

    void copyToastsByKind()
    {
        MediaViewer *viewer = open(argsOf({picture(1)}), seams());
        settle(viewer);
        QVERIFY(viewer->copyButton()->isVisible());
        QTest::keyClick(viewer, Qt::Key_C, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(m_copies, 1);
        QCOMPARE(toastNotice().value()->text, QStringLiteral("图片已复制，可以粘贴到任何会话"));
    }

    // A video plays from the download center's file when it has one, else from the
    // stream; a stream that fails shows "视频打不开".
    void videoSources_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("fails");
        QTest::newRow("cached file") << true << false;
        QTest::newRow("stream") << false << false;
        QTest::newRow("failed stream") << false << true;
    }
    void videoSources()
    {
        QFETCH(bool, cached);
        QFETCH(bool, fails);
        mt::HandCenter h;
        const QString url = QStringLiteral("https://media.example/v1.mp4");
        QString path;
        if (cached) {
            h.center->start(url, QStringLiteral("clip.mp4"), 10, false);
            path = h.file(QStringLiteral("clip.mp4"), "video");
            h.runs->at(0).done(true, path);
        }
        MediaViewer *viewer = open(argsOf({clip(1, url)}), seams(h.center.get()));
        QTRY_COMPARE(m_sources.size(), 1);
        if (cached) {
            QCOMPARE(m_sources.at(0).kind, VideoSource::Kind::file);
            QCOMPARE(m_sources.at(0).path, path);
        } else {
            QCOMPARE(m_sources.at(0).kind, VideoSource::Kind::stream);
            QCOMPARE(m_sources.at(0).url, QUrl(url));
        }
        auto *player = qobject_cast<FakeVideoPlayer *>(viewer->video());
        QVERIFY(player);
        if (fails) {
            player->failOpening();
            QTRY_VERIFY(viewer->videoFailed());
            return;
        }
        player->finishOpening(QSize(640, 360), 60000);
        QTRY_COMPARE(player->playCalls(), 1);
        m_clock->advance(MediaViewer::kPaintMs + 5);
        QVERIFY(viewer->videoPainted());
        QVERIFY(!viewer->videoFailed());
        // One video page: Left and Right seek by 5 s; Space pauses.
        player->advanceTo(20000);
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(player->value().positionMs, int64_t(25000));
        QTest::keyClick(viewer, Qt::Key_Space);
        QCOMPARE(player->pauseCalls(), 1);
    }

    // A failing local copy falls back to the stream without a word.
    void failingCachedFileFallsBackToTheStream()
    {
        mt::HandCenter h;
        const QString url = QStringLiteral("https://media.example/v2.mp4");
        h.center->start(url, QStringLiteral("clip.mp4"), 10, false);
        h.runs->at(0).done(true, h.file(QStringLiteral("clip2.mp4"), "video"));
        MediaViewer *viewer = open(argsOf({clip(2, url)}), seams(h.center.get()));
        QTRY_COMPARE(m_sources.size(), 1);
        qobject_cast<FakeVideoPlayer *>(viewer->video())->failOpening();
        QTRY_COMPARE(m_sources.size(), 2);
        QCOMPARE(m_sources.at(1).kind, VideoSource::Kind::stream);
        QVERIFY(!viewer->videoFailed());
    }

    // An address that is not a web address never reaches the player.
    void localAddressesAreNeverPlayed_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("path") << "/home/me/secret.mp4";
        QTest::newRow("decoder protocol") << "concat:/a|/b";
    }
    void localAddressesAreNeverPlayed()
    {
        QFETCH(QString, url);
        MediaViewer *viewer = open(argsOf({clip(3, url)}), seams());
        QTRY_VERIFY(viewer->videoFailed());
        QCOMPARE(m_sources.size(), 0);
    }
};

ZINDLE_TEST(TestMediaViewer)
#include "tst_media_viewer.moc"
