// Pictures of the media viewer and the downloads page for a person to look at; runs only
// when ZINDLE_GRAB_DIR names a folder.

#include "test_main.h"
#include "settled_screen.h"

#include "bridge/fake_video_player.h"
#include "core/appearance.h"
#include "core/clock.h"
#include "core/lang.h"
#include "media/downloads_page.h"
#include "media/media_fixture.h"
#include "media/media_viewer.h"
#include "media/shared_media_tabs.h"
#include "ui/ui_fixture.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

using namespace mv;

// Holds a scripted save until the grab is taken.
class GrabGate : public QObject {
    Q_OBJECT
signals:
    // Sent once the picture of the running save is written. The coroutine that waits on it then
    // resumes and returns.
    void opened();
};

// One test stages four scenes for each pairing of two languages and two themes. A round writes ten
// pictures, so a full run gives forty. The checks only make sure that a screen has settled before
// it is grabbed; how it looks is left to the person.
class TestViewerGrabs : public QObject {
    Q_OBJECT

private slots:
    void grabs()
    {
        const QString dir = qEnvironmentVariable("ZINDLE_GRAB_DIR");
        // QSKIP returns from the slot, and it comes before the clock, the language and the theme
        // are touched, so a skipped run has nothing to put back.
        if (dir.isEmpty())
            QSKIP("set ZINDLE_GRAB_DIR to write the pictures");
        // Time moves only through advance(), so each grab is taken at a chosen moment whatever the
        // speed of the machine. The clock lives on the stack while Clock holds a pointer to it,
        // which is why it is uninstalled at the end.
        VirtualClock clock;
        Clock::install(&clock);
        QImage art(800, 600, QImage::Format_RGB32);
        {
            // The inner block ends the painter before the image is encoded below.
            QPainter p(&art);
            QLinearGradient g(0, 0, 800, 600);
            g.setColorAt(0, QColor(0x39, 0xA4, 0xFD));
            g.setColorAt(1, QColor(0xFF, 0x7B, 0x5A));
            p.fillRect(art.rect(), g);
            p.setBrush(Qt::white);
            p.drawEllipse(QPoint(400, 300), 120, 120);
        }
        // The encoded bytes go into the messages as localBytes, so the pictures have their content
        // at hand and need no network.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        art.save(&buffer, "PNG");
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            for (const bool dark : {false, true}) {
                // Texts, language and theme are set before a stage is built, so the widgets of
                // every scene are created under them.
                uitest::useSourceTexts();
                mvApplyLang(lang);
                appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
                // Ends the name of each file, for example "zh-dark", so that the four rounds don't
                // overwrite one another.
                const QString tag = QStringLiteral("%1-%2").arg(lang == MvLang::zh ? "zh" : "en", dark ? "dark" : "light");
                {
                    // Each scene has a block of its own, and its stage is gone before the next one
                    // is built.
                    uitest::Stage stage(QSize(900, 640));
                    MediaViewerArgs a;
                    // Four lines of mixed script with an emoji, to show how a long caption is laid
                    // out over the picture.
                    a.messages << TextMessage(QStringLiteral("p1"), QStringLiteral("bob"), QStringLiteral("me"),
                                              QStringLiteral("海边的日落 sunset by the sea 🌅\n第二行 second line\n第三行 third line\n第四行 fourth line"), 1, QString(),
                                              {.mediaKind = QStringLiteral("image"), .mediaWidth = 800, .mediaHeight = 600,
                                               .localBytes = png});
                    // The second page is a video, so that one press of Right leads from the
                    // picture to the player.
                    a.messages << TextMessage(QStringLiteral("v1"), QStringLiteral("bob"), QStringLiteral("me"), QString(), 2,
                                              QString(),
                                              {.mediaKind = QStringLiteral("video"), .mediaURL = QStringLiteral("https://m.example/v.mp4"),
                                               .mediaWidth = 640, .mediaHeight = 360});
                    // Fixed answers for name and time keep the pictures alike from run to run.
                    a.nameOf = [](const QString &) { return QStringLiteral("Bob Lee"); };
                    a.when = [](int64_t) { return QStringLiteral("10:24"); };
                    a.onReply = [](const TextMessage &) {};
                    MediaViewerSeams s;
                    // The viewer gets a player that the test moves by hand, so no real video is
                    // opened.
                    s.makePlayer = [](const VideoSource &source) { return VideoPlayerPtr(new FakeVideoPlayer(source)); };
                    s.takePosition = [](const QString &) { return int64_t(0); };
                    auto *viewer = new MediaViewer(a, s);
                    pushMediaViewer(stage.nav, viewer);
                    // Nothing timed by the clock moves on its own. The clock is pushed on after
                    // the route is, then the screen settles, and only then is it grabbed.
                    clock.advance(800);
                    QVERIFY(zt::settleScreen(&stage.top));
                    clock.advance(100);
                    stage.top.grab().save(dir + QStringLiteral("/viewer-picture-%1.png").arg(tag));
                    // Equals zooms in on a picture without Shift. It is pressed twice to make the
                    // enlargement plain to see.
                    QTest::keyClick(viewer, Qt::Key_Equal);
                    QTest::keyClick(viewer, Qt::Key_Equal);
                    stage.top.grab().save(dir + QStringLiteral("/viewer-zoomed-%1.png").arg(tag));
                    QTest::keyClick(viewer, Qt::Key_Right);
                    clock.advance(400);
                    // The cast gives null when the current page has no such player; the scripted
                    // steps are then left out and the grab still follows.
                    if (auto *player = qobject_cast<FakeVideoPlayer *>(viewer->video())) {
                        // Opening has to finish first, as it tells the size and the length: 95000
                        // ms, or 01:35. Events are processed before the player moves to 33000 ms,
                        // so that whatever was queued by the opening is delivered. The pause then
                        // holds that frame for the grab.
                        player->finishOpening(QSize(640, 360), 95000);
                        QCoreApplication::processEvents();
                        player->advanceTo(33000, QColor(0x2E, 0x7D, 0x32));
                        player->pause();
                    }
                    clock.advance(100);
                    QCoreApplication::processEvents();
                    stage.top.grab().save(dir + QStringLiteral("/viewer-video-%1.png").arg(tag));
                }
                {
                    // An album's page with its counter, while its save (the dialog) runs.
                    uitest::Stage stage(QSize(900, 640));
                    MediaViewerArgs a;
                    // The shared mediaAlbumID makes the three messages one album. Only the first
                    // has a text, so the page reached by Right below has none of its own.
                    for (int i = 0; i < 3; ++i)
                        a.messages << TextMessage(QStringLiteral("a%1").arg(i), QStringLiteral("bob"), QStringLiteral("me"),
                                                  i == 0 ? QStringLiteral("Lake trip 湖边") : QString(), 3 + i, QString(),
                                                  {.mediaKind = QStringLiteral("image"),
                                                   .mediaURL = QStringLiteral("https://m.example/a%1.jpg").arg(i),
                                                   .mediaWidth = 800, .mediaHeight = 600, .mediaAlbumID = QStringLiteral("album"),
                                                   .localBytes = png});
                    a.nameOf = [](const QString &) { return QStringLiteral("Bob Lee"); };
                    a.when = [](int64_t) { return QStringLiteral("10:24"); };
                    // The save below holds this by reference, so the signal has to be sent, and
                    // the coroutine finished, before the block ends.
                    GrabGate gate;
                    MediaViewerSeams s;
                    // Suspends at the gate, which keeps the viewer in its saving state for as long
                    // as the grab needs. Afterwards it answers nullopt, the result that the
                    // "saved" picture shows.
                    s.save = [&gate](QString, QString, QString) -> QCoro::Task<std::optional<QString>> {
                        co_await qCoro(&gate, &GrabGate::opened);
                        co_return std::nullopt;
                    };
                    auto *viewer = new MediaViewer(a, s);
                    pushMediaViewer(stage.nav, viewer);
                    clock.advance(800);
                    QVERIFY(zt::settleScreen(&stage.top));
                    QTest::keyClick(viewer, Qt::Key_Right);
                    clock.advance(400);
                    QVERIFY(zt::settleScreen(&stage.top));
                    QTest::keyClick(viewer, Qt::Key_S, Qt::ControlModifier);
                    clock.advance(100);
                    QVERIFY(zt::settleScreen(&stage.top));
                    stage.top.grab().save(dir + QStringLiteral("/viewer-album-saving-%1.png").arg(tag));
                    // Resumes the waiting save. The clock and the screen then get their turn, so
                    // that the result is on view in the second picture.
                    emit gate.opened();
                    clock.advance(100);
                    QVERIFY(zt::settleScreen(&stage.top));
                    stage.top.grab().save(dir + QStringLiteral("/viewer-album-saved-%1.png").arg(tag));
                }
                {
                    uitest::Stage stage(QSize(420, 640));
                    SharedMediaInputs in;
                    // Takes its own copy of the bytes and builds a fresh list on each call, so it
                    // doesn't depend on the variables of the loop.
                    in.messages = [png] {
                        QList<TextMessage> list;
                        // Eight items one day apart (86'400'000 ms), where i = 3 and i = 7 are
                        // videos and the rest pictures. The 75 seconds would read as 01:15.
                        for (int i = 0; i < 8; ++i)
                            list << TextMessage(QStringLiteral("s%1").arg(i), QStringLiteral("bob"), QStringLiteral("me"), QString(),
                                                1'760'000'000'000 + i * 86'400'000LL, QString(),
                                                {.mediaKind = i % 4 == 3 ? QStringLiteral("video") : QStringLiteral("image"),
                                                 .mediaSeconds = 75, .localBytes = png});
                        list << TextMessage(QStringLiteral("f1"), QStringLiteral("bob"), QStringLiteral("me"), QString(),
                                            1'762'000'000'000, QString(),
                                            {.mediaKind = QStringLiteral("file"), .mediaURL = QStringLiteral("https://f.example/a.pdf"),
                                             .mediaName = QStringLiteral("季度报告.pdf"), .mediaSize = 1'500'000});
                        // Two links in a single text, for the shelf of links.
                        list << TextMessage(QStringLiteral("l1"), QStringLiteral("bob"), QStringLiteral("me"),
                                            QStringLiteral("行程在这里 https://maps.example/trip/lake https://b.example/x"),
                                            1'762'100'000'000, QString(), {});
                        return list;
                    };
                    in.nameOf = [](const QString &) { return QStringLiteral("Bob"); };
                    // A coroutine by type only: it awaits nothing and returns its one group at
                    // once.
                    in.commonGroups = []() -> QCoro::Task<QList<GroupRoom>> {
                        GroupRoom g;
                        g.groupID = QStringLiteral("g");
                        g.name = QStringLiteral("周末徒步");
                        g.memberCount = 12;
                        co_return QList<GroupRoom>{g};
                    };
                    // Placed directly on the stage's root and not pushed as a route, so it is
                    // sized by hand to the full 420 x 640.
                    auto *tabs = new SharedMediaTabs(in, stage.root);
                    tabs->setGeometry(0, 0, 420, 640);
                    tabs->show();
                    // The same widget is switched through its four shelves. The number of the
                    // shelf goes into the file name, so each has its own picture.
                    for (const Shelf shelf : {Shelf::media, Shelf::files, Shelf::links, Shelf::groups}) {
                        tabs->setShelf(shelf);
                        QVERIFY(zt::settleScreen(&stage.top));
                        stage.top.grab().save(dir + QStringLiteral("/tabs-%1-%2.png").arg(int(shelf)).arg(tag));
                    }
                }
                {
                    mt::HandCenter h;
                    // The runs are numbered in the order of the starts: at(0) is the report, at(1)
                    // the archive and at(2) the notes. They are then left in three different
                    // states: under way at 3 of 8 million (37.5%), failed with no path, and
                    // finished with a file of 50000 bytes.
                    h.center->start(QStringLiteral("https://f.example/report.pdf"), QStringLiteral("季度报告 report.pdf"), 10);
                    h.center->start(QStringLiteral("https://f.example/b.zip"), QStringLiteral("photos.zip"), 10);
                    h.center->start(QStringLiteral("https://f.example/c.docx"), QStringLiteral("notes.docx"), 10);
                    h.runs->at(0).progress(3'000'000, 8'000'000);
                    h.runs->at(1).done(false, QString());
                    h.runs->at(2).done(true, h.file(QStringLiteral("notes.docx"), QByteArray(50000, 'x')));
                    // Declared after the center, so it is destroyed first, together with the page
                    // that holds a plain pointer to that center.
                    uitest::Stage stage(QSize(480, 640));
                    DownloadsPage::Seams seams;
                    // A fixed figure, so the page doesn't depend on what is stored on the machine.
                    seams.measure = [] { return int64_t(48'500'000); };
                    auto *page = new DownloadsPage(h.center.get(), seams);
                    stage.nav->pushRoute(page);
                    QVERIFY(zt::settleScreen(&stage.top));
                    stage.top.grab().save(dir + QStringLiteral("/downloads-%1.png").arg(tag));
                }
            }
        }
        // Clock, theme and language outlive this test, and the last round leaves them at English
        // and dark. The clock must also be let go before the local one is destroyed.
        Clock::install(nullptr);
        appThemeMode().set(ThemeMode::light);
        mvApplyLang(MvLang::zh);
    }
};

ZINDLE_TEST(TestViewerGrabs)
#include "tst_viewer_grabs.moc"
