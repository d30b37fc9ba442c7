// Pictures of the sticker editor for a look by eye (not a check): with
// ZINDLE_STICKER_GRABS set to a folder, the editor of a photo (a layer chosen), of a GIF
// and of a video, and the text sheet are saved there as PNG in light and dark, English
// and Chinese. Without it the test does nothing.

#include "test_main.h"

#include "settled_screen.h"

#include "bridge/fake_video_player.h"
#include "core/detached.h"
#include "core/lang.h"
#include "stickers/sticker_editor_page.h"
#include "stickers/text_sheet.h"
#include "ui/toolkit/ui_env.h"

#include "sticker_files.h"
#include "sticker_world.h"

#include <QDir>
#include <QPainter>
#include <QTest>
#include <QTimer>

using namespace mv;
using namespace mv::stickers;

// Takes pictures of the sticker editor and the text sheet inside a fresh sticker world per data
// row. A row sets language and theme, pushes one editor page per source onto the world's
// navigation, adds the same caption, grabs the top window, and closes the page before the next
// source. The text sheet comes last, over the same world. The folder read in initTestCase is held
// in a member that the rows share; when it is empty they skip before building anything.
class TestStickerEditorLooks : public QObject {
    Q_OBJECT
    QString out;

    void grab(QWidget *w, const QString &name)
    {
        // QVERIFY returns from this helper only: a screen that does not settle fails the test and
        // writes no picture, but the caller runs on.
        QVERIFY(zt::settleScreen(w));
        w->grab().save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private slots:
    void initTestCase()
    {
        out = qEnvironmentVariable("ZINDLE_STICKER_GRABS");
        // Saving a picture does not create missing folders, so the folder is made before the first
        // row.
        if (!out.isEmpty())
            QDir().mkpath(out);
    }

    void looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-zh") << true << int(MvLang::zh);
        QTest::newRow("light-en") << false << int(MvLang::en);
        QTest::newRow("dark-en") << true << int(MvLang::en);
    }
    void looks()
    {
        if (out.isEmpty())
            QSKIP("ZINDLE_STICKER_GRABS is not set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        stickertest::StickerWorld world(QStringLiteral("looks"));
        mvApplyLang(MvLang(lang));
        setThemeOverride(&world.top, dark);
        StickerPack pack;
        pack.id = QStringLiteral("sp-000000000001");
        StickerEditorInputs in{world.shelf->api()};
        in.makePlayer = [](const QString &path) -> VideoPlayerPtr {
            auto *p = new FakeVideoPlayer(VideoSource::file(path));
            // Opening ends on a later event loop turn, after the caller has received the player
            // and can listen to it. With the player as context, the timer call is dropped if the
            // player is destroyed first.
            QTimer::singleShot(0, p, [p] {
                p->finishOpening(QSize(640, 360), 8000);
                p->advanceTo(1000, QColor(0x3390EC));
            });
            return VideoPlayerPtr(p);
        };
        StickerText caption;
        caption.text = lang == int(MvLang::zh) ? QStringLiteral("早上好") : QStringLiteral("Morning!");

        QImage photo(1200, 900, QImage::Format_ARGB32);
        {
            QPainter p(&photo);
            // The image starts with undefined pixels; twelve bands of 100 cover its full width of
            // 1200. Hues run from 0 to 330, within the 0 to 359 range. The inner block ends the
            // painter before the photo is encoded.
            for (int i = 0; i < 12; ++i)
                p.fillRect(QRect(i * 100, 0, 100, 900), QColor::fromHsv(i * 30, 140, 230));
        }
        PickedFile still;
        still.name = QStringLiteral("photo.png");
        still.type = QStringLiteral("image/png");
        still.bytes = stickertest::pngBytes(photo);
        PickedFile gif;
        gif.name = QStringLiteral("hop.gif");
        gif.type = QStringLiteral("image/gif");
        gif.bytes = stickertest::gifBytes(160, 100, {QColor(0xFFC53D), QColor(0x52C41A)}, 20);
        PickedFile video;
        video.name = QStringLiteral("clip.mp4");
        video.type = QStringLiteral("video/mp4");
        video.path = QStringLiteral("/tmp/clip.mp4");
        const QList<std::pair<QString, PickedFile>> sources{
            {QStringLiteral("editor-photo-"), still}, {QStringLiteral("editor-gif-"), gif}, {QStringLiteral("editor-video-"), video}};
        for (const auto &[name, file] : sources) {
            auto *page = new StickerEditorPage(in, pack, file);
            world.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/editor")));
            QVERIFY(QTest::qWaitFor([&] { return page->ready(); }));
            page->tookText(-1, caption);
            grab(&world.top, name + tag);
            page->close();
            // Waits until the closed page is really gone, so that the next picture cannot show two
            // editors.
            QVERIFY(QTest::qWaitFor([&] { return !world.top.findChild<StickerEditorPage *>(); }));
        }
        // The layer is a by-value parameter, not a capture: parameters are copied into the
        // coroutine's frame, while captures would die with this temporary lambda at the end of the
        // statement.
        startDetached([](QWidget *base, StickerText layer) -> QCoro::Task<> {
            co_await showTextSheet(base, layer);
        }(world.base, caption));
        QVERIFY(QTest::qWaitFor([&] { return world.top.findChild<TextSheet *>(); }));
        grab(&world.top, QStringLiteral("text-sheet-") + tag);
    }
};

ZINDLE_TEST(TestStickerEditorLooks)
#include "tst_sticker_editor_looks.moc"
