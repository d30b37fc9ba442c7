// The video trim page: the clock, which handle a drag takes, the handles' rules with
// and without a longest span, the loop of the range, the size share the estimates use,
// handle drags with QTest mouse events against a scripted player, and the export.

#include "run_task.h"
#include "test_main.h"
#include "media/shot_looks.h"

#include "bridge/fake_video_player.h"
#include "core/appearance.h"
#include "core/lang.h"
#include "media/video_trim_page.h"
#include "page_host.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;

// Checks video trimming at two levels: the pure functions behind the strip through data tables,
// and the whole page over a scripted player. For the second kind, pageOf builds a page whose seams
// replace the player, the thumbnails and the export, then tells the player that its video has
// opened. Those tests wait for page->player() before they touch the range, and read what the
// export was asked for from a Trims record that the trim seam writes through a pointer. TrimRange
// is registered with the meta-type system so that it can be a column of a data table.
Q_DECLARE_METATYPE(mv::TrimRange)

namespace {

using Host = mediatest::PageHost;

// Holds one tuple for each export, in the order start, end, quality, mute, so std::get<1> in the
// tests is the end. The seam reads fail at the time of the call, so a test may set it after making
// the Trims but before exporting.
struct Trims {
    QList<std::tuple<int64_t, int64_t, QString, bool>> calls;
    bool fail = false;
};

// A page over a scripted player that opens with the length.
VideoTrimPage *pageOf(int64_t durationMs, int64_t maxSpanMs, Trims *trims, FakeVideoPlayer **made,
                      int64_t size = 0)
{
    VideoTrimPage::Seams seams;
    // Hands the new player out through made as well, so the test can drive the same object the
    // page uses. That raw pointer does not keep the player alive.
    seams.player = [made](QString path) {
        auto *p = new FakeVideoPlayer(VideoSource::file(path));
        *made = p;
        return VideoPlayerPtr(p);
    };
    seams.thumbs = [](QString) -> QCoro::Task<QList<QByteArray>> { co_return QList<QByteArray>{}; };
    // A lambda coroutine's captures live in the closure, not in the coroutine frame. This body has
    // no co_await, so trims is not read after a suspension in which the closure could have gone.
    seams.trim = [trims](QString, int64_t a, int64_t b, QString q, bool mute) -> QCoro::Task<std::optional<TrimmedClip>> {
        // Recorded before the failure check, so a failing export is counted too.
        trims->calls << std::make_tuple(a, b, q, mute);
        if (trims->fail)
            co_return std::nullopt;
        TrimmedClip clip;
        clip.path = QStringLiteral("/tmp/out.mp4");
        clip.quality = q;
        clip.mute = mute;
        co_return clip;
    };
    // The constructor has to call the player seam itself: the next statement dereferences *made,
    // which the callers start as null.
    auto *page = new VideoTrimPage(QStringLiteral("/tmp/in.mp4"), QStringLiteral("original"), size, maxSpanMs, seams);
    (*made)->finishOpening(QSize(320, 180), durationMs);
    return page;
}

} // namespace

class TestVideoTrimPage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and data row, also when a check returned early,
    // so a language set by one test does not reach the next.
    void cleanup() { mvApplyLang(MvLang::zh); }

    void clock_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::addRow("zero") << qint64(0) << "0:00";
        // 75400 ms is 75 whole seconds; the remaining 400 ms are dropped, not rounded.
        QTest::addRow("a minute and more") << qint64(75400) << "1:15";
        QTest::addRow("the top") << qint64(5940000) << "99:00";
        // 9000000 ms is 150 minutes, which the clock holds at 99:00.
        QTest::addRow("beyond the top") << qint64(9000000) << "99:00";
        QTest::addRow("negative") << qint64(-5) << "0:00";
    }
    void clock()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(trimClock(ms), text);
    }

    void grabs_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("drag");
        // Start handle at 100, end handle at 125.
        QTest::addRow("20 from the start, 5 from the end") << 120.0 << "start";
        // The nearer handle does not simply win. At 120 the start takes the drag although the end
        // is closer; at 130 the end takes it, so the switch lies between the two.
        QTest::addRow("30 from the start, 5 from the end") << 130.0 << "end";
        QTest::addRow("far from both") << 300.0 << "play";
        // 60 is left of both handles, 40 from the start and 65 from the end.
        QTest::addRow("nearer the start within 48") << 60.0 << "start";
    }
    void grabs()
    {
        QFETCH(double, x);
        QFETCH(QString, drag);
        QCOMPARE(stripGrab(x, 100, 125), drag);
    }

    void handleRules_data()
    {
        QTest::addColumn<TrimRange>("before");
        QTest::addColumn<QString>("drag");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<TrimRange>("after");
        // The fields are start, end, total length and longest span, all in milliseconds; a span of
        // 0 means no limit.
        const TrimRange spanned{10000, 40000, 120000, 30000};
        // With the start left at 10000 the range would be 60000 long, so the start follows to
        // 70000 - 30000 = 40000.
        QTest::addRow("end past the span pulls the start") << spanned << "end" << qint64(70000)
                                                           << TrimRange{40000, 70000, 120000, 30000};
        QTest::addRow("start back pulls the end") << TrimRange{40000, 70000, 120000, 30000} << "start" << qint64(0)
                                                  << TrimRange{0, 30000, 120000, 30000};
        // 4900 would leave only 100 ms, so the start stops at 5000 - 400 = 4600.
        QTest::addRow("start keeps 400 ms") << TrimRange{0, 5000, 12000, 0} << "start" << qint64(4900)
                                            << TrimRange{4600, 5000, 12000, 0};
        QTest::addRow("end keeps 400 ms") << TrimRange{3000, 5000, 12000, 0} << "end" << qint64(0)
                                          << TrimRange{3000, 3400, 12000, 0};
        QTest::addRow("end stops at the length") << TrimRange{0, 5000, 12000, 0} << "end" << qint64(99999)
                                                 << TrimRange{0, 12000, 12000, 0};
    }
    void handleRules()
    {
        QFETCH(TrimRange, before);
        QFETCH(QString, drag);
        QFETCH(qint64, to);
        QFETCH(TrimRange, after);
        QCOMPARE(stripDrag(before, drag, to), after);
    }

    void loop_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("jumps");
        // The range 5000–9000.
        QTest::addRow("at the end") << qint64(9000) << true;
        // 300 ms early asks for a seek while 240 ms early does not. Without some tolerance, a seek
        // that lands slightly before the start would set off another one.
        QTest::addRow("well before the start") << qint64(4700) << true;
        QTest::addRow("just before the start") << qint64(4760) << false;
        QTest::addRow("inside") << qint64(6000) << false;
    }
    void loop()
    {
        QFETCH(qint64, position);
        QFETCH(bool, jumps);
        // Checks only whether a seek is asked for, not the position it returns.
        QCOMPARE(loopSeek(position, 5000, 9000).has_value(), jumps);
    }

    void sliceOfTheSize()
    {
        // A tenth of the length gives a tenth of the bytes: 100000000 * 10000 / 100000.
        QCOMPARE(originalSlice(100000000, 0, 10000, 100000), 10000000);
        QCOMPARE(originalSlice(0, 0, 10000, 100000), 0);
        // With an unknown length there is nothing to divide by, so the whole size comes back.
        QCOMPARE(originalSlice(5000, 0, 10000, 0), 5000);
    }

    void opensWithItsRange_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("span");
        QTest::addColumn<qint64>("end");
        QTest::addRow("12 s, no limit") << qint64(12000) << qint64(0) << qint64(12000);
        QTest::addRow("2 min, 30 s limit") << qint64(120000) << qint64(30000) << qint64(30000);
        // The 400 ms minimum wins over the length here, so the end lies past the 100 ms video.
        QTest::addRow("shorter than 400 ms") << qint64(100) << qint64(0) << qint64(400);
    }
    void opensWithItsRange()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, span);
        QFETCH(qint64, end);
        Trims trims;
        FakeVideoPlayer *player = nullptr;
        // Declared after trims and player, so the page is destroyed before the variables its seams
        // point to.
        std::unique_ptr<VideoTrimPage> page(pageOf(duration, span, &trims, &player));
        QTRY_VERIFY(page->player());
        QCOMPARE(page->range().startMs, 0);
        QCOMPARE(page->range().endMs, end);
        QVERIFY(!page->muted());
    }

    void handleDraggedWithTheMouseThenExported()
    {
        Host host;
        Trims trims;
        FakeVideoPlayer *player = nullptr;
        VideoTrimPage *page = pageOf(10000, 0, &trims, &player);
        const auto outcome = host.open(page, QStringLiteral("/trim"));
        QTRY_VERIFY(page->player());
        QWidget *strip = page->strip();
        // Above 200 pixels, one pixel of a 10000 ms video is worth less than about 50 ms, which is
        // the tolerance allowed for the dragged start below.
        QVERIFY(strip->width() > 200);
        // The start handle dragged to 30 % of the strip.
        const int y = strip->height() / 2;
        QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(2, y));
        QTest::mouseMove(strip, QPoint(int(strip->width() * 0.15), y));
        QTest::mouseMove(strip, QPoint(int(strip->width() * 0.3), y));
        QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(int(strip->width() * 0.3), y));
        QVERIFY(std::abs(page->range().startMs - 3000) <= 50);
        QCOMPARE(page->range().endMs, 10000);
        // The release must clear the grabbed handle, or later mouse moves would go on dragging it.
        QVERIFY(page->drag().isEmpty());
        page->toggleMute();
        page->setQuality(QStringLiteral("low"));
        zt::runToEnd(page->exportClip());
        QCOMPARE(trims.calls.size(), 1);
        QCOMPARE(std::get<1>(trims.calls[0]), 10000);
        QCOMPARE(std::get<2>(trims.calls[0]), QStringLiteral("low"));
        QVERIFY(std::get<3>(trims.calls[0]));
        // A successful export closes the page by itself, so from here on only the outcome and the
        // record are read, not page.
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->value);
        const TrimmedClip clip = std::any_cast<TrimmedClip>(*outcome->value);
        QCOMPARE(clip.path, QStringLiteral("/tmp/out.mp4"));
        QVERIFY(clip.mute);
    }

    void failedExportStaysEditable()
    {
        // The expected text is looked up after the language is applied, so each round compares
        // against its own translation.
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            Trims trims;
            trims.fail = true;
            FakeVideoPlayer *player = nullptr;
            std::unique_ptr<VideoTrimPage> page(pageOf(8000, 0, &trims, &player));
            QTRY_VERIFY(page->player());
            zt::runToEnd(page->exportClip());
            QVERIFY(!page->exporting());
            QCOMPARE(page->error(), L("这段视频处理失败"));
        }
    }

    void unopenableVideoSaysSo()
    {
        VideoTrimPage::Seams seams;
        FakeVideoPlayer *made = nullptr;
        seams.player = [&made](QString path) {
            made = new FakeVideoPlayer(VideoSource::file(path));
            return VideoPlayerPtr(made);
        };
        seams.thumbs = [](QString) -> QCoro::Task<QList<QByteArray>> { co_return QList<QByteArray>{}; };
        // The seam writes to made during construction, so the opening can be failed right
        // afterwards.
        VideoTrimPage page(QStringLiteral("/tmp/bad.mp4"), QStringLiteral("high"), 0, 0, seams);
        made->failOpening();
        QTRY_COMPARE(page.error(), L("这段视频打不开"));
        QVERIFY(!page.player());
    }

    void controlsAreNamed()
    {
        Trims trims;
        FakeVideoPlayer *player = nullptr;
        std::unique_ptr<VideoTrimPage> page(pageOf(5000, 0, &trims, &player));
        QTRY_VERIFY(page->player());
        for (QWidget *w : page->controls()) {
            QVERIFY(!w->accessibleName().isEmpty());
            // Tests one bit of the policy, so a control that also takes focus by click passes.
            QVERIFY(w->focusPolicy() & Qt::TabFocus);
        }
    }

    // Tab follows the controls in order; the arrow keys move the start handle, with
    // Shift the end handle; Space works a chip; Escape leaves without a clip.
    void keyboardWorksThePage()
    {
        Host host;
        Trims trims;
        FakeVideoPlayer *player = nullptr;
        VideoTrimPage *page = pageOf(10000, 0, &trims, &player, 4000000);
        const auto outcome = host.open(page, QStringLiteral("/trim"));
        QTRY_VERIFY(page->player());
        const QList<QWidget *> controls = page->controls();
        // Qt gives keyboard focus only to a visible widget, so the focus request has to wait for
        // the page to show.
        QTRY_VERIFY(controls.first()->isVisible());
        controls.first()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), controls.first());
        for (int i = 1; i < controls.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), controls.at(i));
        }
        QWidget *strip = page->strip();
        strip->setFocus(Qt::TabFocusReason);
        QTest::keyClick(strip, Qt::Key_Right);
        QVERIFY(page->range().startMs > 0);
        QCOMPARE(page->range().endMs, 10000);
        QTest::keyClick(strip, Qt::Key_Left, Qt::ShiftModifier);
        QVERIFY(page->range().endMs < 10000);
        // Undoes the single Right step above, bringing the start back to exactly 0.
        QTest::keyClick(strip, Qt::Key_Left);
        QCOMPARE(page->range().startMs, 0);
        QWidget *lastChip = controls.last();
        QTest::keyClick(lastChip, Qt::Key_Space);
        // pageOf opens the page with "original", so any other value shows that Space reached the
        // chip.
        QVERIFY(page->quality() != QStringLiteral("original"));
        QTest::keyClick(strip, Qt::Key_Escape);
        QTRY_VERIFY(outcome->done);
        // The route has ended but carries no value, which is how leaving differs from a finished
        // export.
        QVERIFY(!outcome->value);
        QVERIFY(trims.calls.isEmpty());
    }

    // Renders the page for a look (ZINDLE_SHOTS=folder), both languages.
    void shots()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_SHOTS");
        if (folder.isEmpty())
            QSKIP("set ZINDLE_SHOTS to a folder to render the page");
        const ThemeMode theme = appThemeMode().value();
        // cleanup() resets only the language, so the theme needs its own guard, which also runs
        // when a check fails midway.
        const auto restore = qScopeGuard([theme] { appThemeMode().set(theme); });
        for (const auto &[lang, dark] : mediatest::shotLooks()) {
            mvApplyLang(lang);
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            Trims trims;
            FakeVideoPlayer *player = nullptr;
            std::unique_ptr<VideoTrimPage> page(pageOf(75000, 30000, &trims, &player, 60000000));
            page->resize(480, 720);
            page->show();
            QTRY_VERIFY(page->player());
            // 12000 lies inside the opening range of 0 to 30000, so the picture shows a frame from
            // within the selection.
            player->advanceTo(12000, QColor(0x4c, 0x8b, 0xd6));
            page->grab().save(folder + QStringLiteral("/trim-%1.png").arg(mediatest::shotTag(lang, dark)));
        }
    }
};

ZINDLE_TEST(TestVideoTrimPage)
#include "tst_video_trim_page.moc"
