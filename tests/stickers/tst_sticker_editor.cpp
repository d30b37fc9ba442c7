// The sticker editor against the local service: a photo with a text layer becomes a
// still sticker of the output box with the layer in place; a GIF goes with the square
// cut of its kind (or none) and comes back as an animated sticker of the output box; a
// video is cut to its window; the emoji is asked for before finishing and a refusal
// keeps every edit. The trim ranges and the cut-out's shrinking as tables; the service
// refuses an upload that is not the asker's and a window outside the clip.

#include "test_main.h"

#include "run_task.h"

#include "bridge/fake_video_player.h"
#include "core/chat_api_exception.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/social_api.h"
#include "services/sticker_api.h"
#include "stickers/pack_lines.h"
#include "stickers/sticker_add_rules.h"
#include "stickers/sticker_editor_page.h"
#include "stickers/sticker_texts.h"
#include "stickers/text_sheet.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/mv_pressable.h"

#include "demo_videos.h"
#include "dev_server.h"
#include "sticker_files.h"
#include "sticker_world.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using namespace mv::stickers;

namespace editortest {

// What animOf reads out of a stored sticker. A failed read leaves the frame count and the time at
// zero and the size invalid, so comparisons in the tests fail instead of passing by accident.
struct Anim {
    QSize size;
    int frames = 0;
    int totalMs = 0;
};

// Decodes the WebP frame by frame and adds up the delays, because merged frames make the count
// alone a poor measure of how long the sticker plays. It stops at the first frame that cannot be
// decoded, so a damaged file yields fewer frames than it claims.
Anim animOf(const QByteArray &bytes)
{
    QBuffer in;
    // The data has to be set before the buffer is opened, since QBuffer refuses setData on an open
    // device.
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "webp");
    Anim a;
    a.size = reader.size();
    while (reader.canRead()) {
        if (reader.read().isNull())
            break;
        ++a.frames;
        // The delay is taken after the read, so it belongs to the frame just decoded. A negative
        // delay counts as zero and cannot shorten the total.
        a.totalMs += std::max(0, reader.nextImageDelay());
    }
    return a;
}

struct EditorWorld : stickertest::StickerWorld {
    explicit EditorWorld(const QString &name = QStringLiteral("eve")) : StickerWorld(name) {}
    QString packID = server.addStickerPack(me.userID, QStringLiteral("Mine"), 0, false);
    SocialApi social{me};
    // The answer to the next question for an emoji. Clearing it plays a user who dismisses the
    // picker, and a test can change it between two attempts on the same page.
    QString emojiAnswer = QStringLiteral("😀");
    int emojiAsked = 0;
    // Players in the order the page asked for them. Ownership goes to the page with the
    // VideoPlayerPtr, so these plain pointers may be used only while the page still holds its
    // player.
    QList<FakeVideoPlayer *> players;
    std::function<void(FakeVideoPlayer *)> onPlayer;

    // Builds the editor's inputs around this world. The lambdas capture this, so the world has to
    // outlive a page that uses them; a test can replace single entries, such as crop or upload,
    // before it builds the page.
    StickerEditorInputs inputs()
    {
        StickerEditorInputs in{shelf->api()};
        in.upload = [this](PickedFile f) -> QCoro::Task<QString> {
            co_return co_await social.uploadBytes(f.bytes, f.type, f.name, f.path, f.size, 180'000);
        };
        in.pickEmoji = [this](QWidget *) -> QCoro::Task<std::optional<QString>> {
            ++emojiAsked;
            if (emojiAnswer.isEmpty())
                co_return std::nullopt;
            co_return emojiAnswer;
        };
        in.makePlayer = [this](const QString &path) -> VideoPlayerPtr {
            auto *p = new FakeVideoPlayer(VideoSource::file(path));
            players.append(p);
            return VideoPlayerPtr(p);
        };
        return in;
    }
    // Only the id is filled in. Tests compare with the pack the service returns, not with this
    // one.
    StickerPack pack() const
    {
        StickerPack p;
        p.id = packID;
        return p;
    }
    // Opens the editor on the file; the page and the future of its result.
    std::pair<QPointer<StickerEditorPage>, std::shared_ptr<zt::Outcome<std::optional<StickerPack>>>>
    open(const PickedFile &file)
    {
        // The page is handed to the navigator by push, so the caller gets a QPointer, which turns
        // null once the page is deleted. That is why the waits in the tests check the pointer
        // before calling the page.
        auto *page = new StickerEditorPage(inputs(), pack(), file);
        // The navigator and the page are passed as parameters and not captured: a coroutine copies
        // its parameters into its frame, while captures would die with this temporary lambda at
        // the first suspension. The result has two layers: the outer value says the route ended
        // without an exception, the inner one holds a pack only if a sticker was made.
        auto out = zt::launch([](Navigator *n, StickerEditorPage *p) -> QCoro::Task<std::optional<StickerPack>> {
            co_return co_await n->push<StickerPack>(p, RouteOptions::page(QStringLiteral("/stickers/editor")));
        }(nav, page));
        return {QPointer<StickerEditorPage>(page), out};
    }
    // The "add" requests' parameters as the service got them.
    QList<QJsonObject> adds() const
    {
        QList<QJsonObject> out;
        for (const devserver::RecordedRequest &r : server.recordedRequests())
            if (r.path == QLatin1String("/svc/sticker/add"))
                out.append(QJsonDocument::fromJson(r.body).object());
        return out;
    }
    QString lastToast() const
    {
        const auto t = toastNotice().value();
        return t ? t->text : QString();
    }
};

// Describes a picked file either by its bytes or by its path. With bytes the size is their count;
// with only a path it is read from disk, and QFileInfo gives 0 for a path that does not exist, as
// in the test of the short video.
PickedFile picked(const QString &name, const QString &type, const QByteArray &bytes, const QString &path = {})
{
    PickedFile f;
    f.name = name;
    f.type = type;
    f.bytes = bytes;
    f.path = path;
    f.size = bytes.isEmpty() && !path.isEmpty() ? QFileInfo(path).size() : bytes.size();
    return f;
}

QByteArray photo(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return stickertest::pngBytes(image);
}

} // namespace editortest

using namespace editortest;

class TestStickerEditor : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorWorld> world;

private slots:
    // Qt Test calls this after each test function and each data row, also when a QVERIFY has left
    // the function early, so no window or server carries over to the next one.
    void cleanup() { world.reset(); }

    // The cut-out goes to the service shrunk and flattened; turning it off after a crop
    // brings back the picked picture, uncropped.
    void theCutOutIsUndoneToThePickedPicture()
    {
        world = std::make_unique<EditorWorld>();
        world->server.recordRequests(true);
        // White with a red square from (100, 50) to (199, 149). The pixel (5, 5) is therefore
        // background and (150, 100) lies in the middle of the subject; the checks below sample
        // these two.
        QImage picture(300, 200, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        {
            QPainter p(&picture);
            p.fillRect(QRect(100, 50, 100, 100), Qt::red);
        }
        int crops = 0;
        auto in = world->inputs();
        // Stands in for the crop dialog and ignores the picture it is given. Its 512 × 512 result
        // differs in size from the 300 × 200 source, so the size alone shows which picture the
        // page holds.
        in.crop = [&crops](QWidget *, QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
            ++crops;
            QImage square(512, 512, QImage::Format_ARGB32);
            square.fill(Qt::blue);
            co_return stickertest::pngBytes(square);
        };
        auto *page = new StickerEditorPage(in, world->pack(),
                                           picked(QStringLiteral("p.png"), QStringLiteral("image/png"),
                                                  stickertest::pngBytes(picture)));
        world->nav->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/editor")));
        QVERIFY(QTest::qWaitFor([&] { return page->ready(); }));
        startDetached(page->toggleCutout());
        // Holds without a wait because the coroutine runs straight on to its first suspension
        // inside startDetached, and the page must be marked busy by then.
        QVERIFY(page->busy());
        QVERIFY(!page->doneButton()->isEnabled() || !static_cast<MvPressable *>(page->doneButton())->isActive());
        QVERIFY(QTest::qWaitFor([&] { return page->cutout() && !page->busy(); }));
        // The cut-out makes the white background fully transparent. The subject below is compared
        // with margins, as JPEG does not keep exact colours.
        QCOMPARE(qAlpha(page->image().pixel(5, 5)), 0);
        const QColor middle = page->image().pixelColor(150, 100); // went through JPEG
        QVERIFY2(middle.alpha() == 255 && middle.red() > 240 && middle.green() < 16, qPrintable(middle.name()));
        QByteArray sent;
        // The body carries the picture as base64 in its data field. If there were several such
        // requests, the last one would be kept.
        for (const devserver::RecordedRequest &r : world->server.recordedRequests())
            if (r.path == QLatin1String("/svc/sticker/cutout"))
                sent = QByteArray::fromBase64(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("data")).toString().toLatin1());
        // FF D8 opens every JPEG file, so the PNG that was picked has been converted before
        // sending.
        QVERIFY(sent.startsWith("\xFF\xD8"));
        startDetached(page->crop());
        QVERIFY(QTest::qWaitFor([&] { return page->image().size() == QSize(512, 512); }));
        QCOMPARE(crops, 1);
        // Cropping leaves the cut-out switched on, so the next toggle is a switch back and not a
        // second request for a cut-out.
        QVERIFY(page->cutout());
        startDetached(page->toggleCutout());
        QVERIFY(QTest::qWaitFor([&] { return !page->cutout(); }));
        // The crop was made from the cut-out picture, so undoing the cut-out drops the crop as
        // well. The output box follows the restored picture: 512 wide, and 200 × 512 / 300 = 341.3
        // gives a height of 341.
        QCOMPARE(page->image().size(), QSize(300, 200));
        QCOMPARE(page->image().pixelColor(5, 5), QColor(Qt::white));
        QCOMPARE(page->outputBox(), QSize(512, 341));
    }

    // Every tool and button takes the keyboard and is named; Enter opens the text sheet,
    // Escape closes it, the arrows move the chosen layer and Escape lets it go.
    void theEditorWorksByKeyboard()
    {
        world = std::make_unique<EditorWorld>();
        // Key events and focus changes depend on an active window; without this wait the focus
        // checks would depend on the window system's timing.
        world->top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&world->top));
        auto [page, out] = world->open(picked(QStringLiteral("k.png"), QStringLiteral("image/png"),
                                              photo(400, 400, Qt::darkGreen)));
        QVERIFY(QTest::qWaitFor([&] { return page && page->ready(); }));
        QSet<QWidget *> reached;
        // Walks the Tab chain and notes the focused widget before each step. The set makes it
        // harmless if sixteen steps go round the chain more than once, and the page itself
        // receives the first Tab when nothing has the focus yet.
        for (int i = 0; i < 16; ++i) {
            if (QWidget *f = QApplication::focusWidget())
                reached.insert(f);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page.data(), Qt::Key_Tab);
        }
        for (const QString &name : {QStringLiteral("crop"), QStringLiteral("cutout"), QStringLiteral("text"),
                                    QStringLiteral("emoji")}) {
            QWidget *t = page->tool(name);
            QVERIFY2(t && reached.contains(t), qPrintable(name));
            QVERIFY(!t->accessibleName().isEmpty());
        }
        QVERIFY(reached.contains(page->doneButton()));
        QVERIFY(reached.contains(page->stage()));
        QWidget *text = page->tool(QStringLiteral("text"));
        text->setFocus(Qt::TabFocusReason);
        QTest::keyClick(text, Qt::Key_Return);
        TextSheet *sheet = nullptr;
        // The condition also fills in sheet, so once it holds the pointer is the open sheet.
        // Waiting for the focus matters, because the keys that follow go to the field.
        QVERIFY(QTest::qWaitFor([&] { return (sheet = world->top.findChild<TextSheet *>()) && sheet->field()->hasFocus(); }));
        QTest::keyClick(sheet->field(), Qt::Key_Escape);
        // A closed sheet may be deleted or only hidden for a while, so both states count as
        // closed.
        QVERIFY(QTest::qWaitFor([&] { return !world->top.findChild<TextSheet *>() || !world->top.findChild<TextSheet *>()->isVisible(); }));
        QVERIFY(page->texts().isEmpty());
        QTest::keyClick(text, Qt::Key_Space);
        // Visibility is checked in addition this time, since the search could still find the sheet
        // that was closed a moment ago.
        QVERIFY(QTest::qWaitFor([&] { return (sheet = world->top.findChild<TextSheet *>()) && sheet->isVisible() && sheet->field()->hasFocus(); }));
        QTest::keyClicks(sheet->field(), QStringLiteral("Yo"));
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return page->texts().size() == 1; }));
        QCOMPARE(page->selected(), 0);
        page->stage()->setFocus(Qt::TabFocusReason);
        const double x = page->texts().first().x;
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(page->stage(), Qt::Key_Right);
        QVERIFY(page->texts().first().x > x);
        // Positions are fractions of the stage box. The right arrow changes x alone, so y has to
        // be exactly the starting 0.82.
        QCOMPARE(page->texts().first().y, 0.82);
        QTest::keyClick(page->stage(), Qt::Key_Escape);
        // The first Escape only drops the choice of the layer. The check after it makes sure that
        // the same key has not also closed the editor.
        QCOMPARE(page->selected(), -1);
        QVERIFY(!out->done);
    }

    // A drag paints the stage again where the layer was and where it went (no trail is
    // left of a wide CJK caption), and not the whole stage for every move.
    void aDragRepaintsWhereTheLayerWasAndWent()
    {
        world = std::make_unique<EditorWorld>();
        auto [page, out] = world->open(picked(QStringLiteral("m.png"), QStringLiteral("image/png"),
                                              photo(600, 600, Qt::gray)));
        QVERIFY(QTest::qWaitFor([&] { return page && page->ready() && page->stage()->isVisible(); }));
        StickerText layer;
        layer.text = QStringLiteral("周末愉快");
        layer.size = 0.2;
        // An index of -1 adds a new layer, while an index from 0 up replaces the content of that
        // layer.
        page->tookText(-1, layer);
        QWidget *stage = page->stage();
        // Delivers the repaint caused by the new layer now, so that it is not counted as part of
        // the drag later.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QRectF box = page->stageBox();
        // The ink of the layer where it stands, on the stage.
        const auto inkOn = [&](const StickerText &l) {
            QImage image(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            paintStickerTexts(p, box.size(), {l});
            p.end();
            QRect ink;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 0)
                        ink |= QRect(x, y, 1, 1);
            return ink.translated(box.topLeft().toPoint());
        };
        const QRect before = inkOn(page->texts().first());
        // Collects the regions of the paint events that reach the stage. Returning false lets the
        // events go on to the stage, so it paints as usual while being watched.
        struct Painted : QObject {
            QRegion region;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    region += static_cast<QPaintEvent *>(e)->region();
                return false;
            }
        } painted;
        const QPoint at = stickerTextFrame(page->texts().first(), box.size()).translated(box.topLeft()).center().toPoint();
        QTest::mousePress(stage, Qt::LeftButton, {}, at);
        // The press chooses the layer and may itself ask for a repaint. Flushing that before the
        // filter goes in leaves only the move to be measured.
        QCoreApplication::sendPostedEvents();
        stage->installEventFilter(&painted);
        const QPoint to = at + QPoint(-40, -60);
        // In a move event no button is the cause, so the held left button is given in the list of
        // pressed buttons; that is what makes it a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), stage->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(stage, &move);
        // Delivers the pending update while the filter is still installed. Without it the paint
        // would come after the filter is gone and the region would stay empty.
        QCoreApplication::sendPostedEvents();
        stage->removeEventFilter(&painted);
        QTest::mouseRelease(stage, Qt::LeftButton, {}, to);
        const QRect after = inkOn(page->texts().first());
        QVERIFY(after != before);
        // The intersection equals the old rectangle only if the whole of it was painted again; a
        // single missed strip makes the comparison fail.
        QCOMPARE(painted.region & before, QRegion(before)); // no trail where it was
        QCOMPARE(painted.region & after, QRegion(after));
        QVERIFY(painted.region.boundingRect().height() < stage->height() / 2); // not the whole stage
    }

    // A drag on the stage moves the layer under it and stops 5 % from the edge; editing
    // keeps its place, deleting clears the choice, a tap beside the layers too.
    void layersAreMovedAndEditedInPlace()
    {
        world = std::make_unique<EditorWorld>();
        auto [page, out] = world->open(picked(QStringLiteral("m.png"), QStringLiteral("image/png"),
                                              photo(600, 600, Qt::gray)));
        QVERIFY(QTest::qWaitFor([&] { return page && page->ready(); }));
        StickerText layer;
        layer.text = QStringLiteral("drag");
        page->tookText(-1, layer);
        // Adding a layer also chooses it, so the choice is cleared first. Otherwise the check
        // after the press would hold even if the press chose nothing.
        page->select(-1);
        QWidget *stage = page->stage();
        const QRectF box = page->stageBox();
        const QPoint at = stickerTextFrame(page->texts().first(), box.size()).translated(box.topLeft()).center().toPoint();
        QTest::mousePress(stage, Qt::LeftButton, {}, at);
        QCOMPARE(page->selected(), 0);
        // Ten steps of 100 pixels to the right and 10 up, ending far beyond the right edge. The
        // horizontal position has to stop at 0.95 while the vertical one keeps following the
        // pointer.
        for (int i = 1; i <= 10; ++i) {
            QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(i * 100, -i * 10)),
                             stage->mapToGlobal(QPointF(at + QPoint(i * 100, -i * 10))), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(stage, &move);
        }
        QTest::mouseRelease(stage, Qt::LeftButton, {}, at + QPoint(1000, -100));
        QCOMPARE(page->texts().first().x, 0.95);
        const double y = page->texts().first().y;
        // The layer started at 0.82 and y grows downwards, so a drag upwards has to lower it.
        QVERIFY(y < 0.82 && y > 0.5);
        // The edited layer carries the default place, not the dragged one. The checks below show
        // that an edit takes over text, colour, size and outline and leaves x and y of the old
        // layer.
        StickerText edited;
        edited.text = QStringLiteral("new");
        edited.color = Qt::yellow;
        edited.size = 0.2;
        edited.outline = false;
        page->tookText(0, edited);
        const StickerText kept = page->texts().first();
        QCOMPARE(kept.text, QStringLiteral("new"));
        QCOMPARE(kept.color, QColor(Qt::yellow));
        QCOMPARE(kept.size, 0.2);
        QVERIFY(!kept.outline);
        QCOMPARE(kept.x, 0.95);
        QCOMPARE(kept.y, y);
        QTest::mouseClick(stage, Qt::LeftButton, {}, box.topLeft().toPoint() + QPoint(5, 5));
        QCOMPARE(page->selected(), -1);
        page->select(0);
        // A layer whose text comes back empty is removed, and the choice must go with it, since
        // index 0 no longer exists.
        page->tookText(0, StickerText{QString()});
        QVERIFY(page->texts().isEmpty());
        QCOMPARE(page->selected(), -1);
    }

    // Ready files too large to go inline come by address: a picture becomes a still
    // sticker of the output box, an animated WebP is kept as it is.
    void readyFilesComeByAddress()
    {
        world = std::make_unique<EditorWorld>();
        // An empty string stands for an upload that failed or did not finish in time; the caller
        // has to check it.
        const auto upload = [&](const QByteArray &bytes, const QString &type) -> QString {
            auto up = zt::launch(world->social.uploadBytes(bytes, type, QStringLiteral("big")));
            if (!QTest::qWaitFor([&] { return up->done; }) || !up->value)
                return {};
            return *up->value;
        };
        // Adds straight through the service's interface, without the editor. The long wait allows
        // for converting a clip, and a failure is logged because the caller only sees an empty
        // result.
        const auto add = [&](const QString &url, StickerAddParams params = {}) -> std::optional<StickerPack> {
            auto out = zt::launch(world->shelf->api().add(world->packID, url, QString(), QStringLiteral("🙂"), params, QString()));
            if (!QTest::qWaitFor([&] { return out->done; }, 30000) || !out->value) {
                qWarning("add failed: %s", qPrintable(errorText(out->error)));
                return std::nullopt;
            }
            return *out->value;
        };
        // Noise keeps the PNG above the inline limit.
        QImage noise(1400, 1000, QImage::Format_ARGB32);
        // A fixed seed gives the same noise on every run. The multiplication wraps in 32 bits, the
        // upper 24 bits become the colour and the alpha is set to opaque. Noise hardly compresses:
        // 1400 × 1000 pixels of three bytes are 4.2 million bytes, above the 3,145,728 checked
        // below.
        quint32 seed = 7;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                noise.setPixel(x, y, 0xFF000000u | (seed >> 8));
            }
        const QByteArray png = stickertest::pngBytes(noise);
        QVERIFY(png.size() > 3 * 1024 * 1024);
        const QString pictureUrl = upload(png, QStringLiteral("image/png"));
        QVERIFY(!pictureUrl.isEmpty());
        const std::optional<StickerPack> still = add(pictureUrl);
        QVERIFY(still);
        const Sticker a = still->stickers.last();
        QVERIFY(!a.anim);
        // The longer side becomes 512 and the other follows: 1000 × 512 / 1400 = 365.7, rounded to
        // 366.
        QCOMPARE(QSize(a.w, a.h), QSize(512, 366));
        // A moving sticker made here, sent back as a ready file.
        const QString clipUrl = upload(devserver::makeDemoVideo(64, 64, 30), QStringLiteral("video/mp4"));
        const std::optional<StickerPack> moving = add(clipUrl);
        QVERIFY(moving);
        const QByteArray webp = world->server.stickerFile(world->packID, moving->stickers.last().id);
        // Makes sure the file sent back next really moves; a single frame would not test the path
        // for animated files.
        QVERIFY(animOf(webp).frames > 1);
        const std::optional<StickerPack> kept = add(upload(webp, QStringLiteral("image/webp")));
        QVERIFY(kept);
        const Sticker b = kept->stickers.last();
        QVERIFY(b.anim);
        // Byte for byte the same, so the ready file was stored without being encoded again.
        QCOMPARE(world->server.stickerFile(world->packID, b.id), webp);
    }

    // A failed upload keeps the page with its edits and says so in the user's language.
    void aFailedUploadIsToldAndKeepsThePage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("toast");
        QTest::newRow("en") << int(MvLang::en) << "Something went wrong. Please try again later.";
        QTest::newRow("zh") << int(MvLang::zh) << "处理失败，请稍后再试";
    }
    void aFailedUploadIsToldAndKeepsThePage()
    {
        QFETCH(int, lang);
        QFETCH(QString, toast);
        world = std::make_unique<EditorWorld>();
        mvApplyLang(MvLang(lang));
        auto in = world->inputs();
        in.upload = [](PickedFile) -> QCoro::Task<QString> {
            // The co_return below is never reached, but it makes this lambda a coroutine. The
            // exception is therefore kept in the task and appears where the editor awaits the
            // upload, like a real failure, and not at the call.
            throw std::runtime_error("disk gone");
            co_return QString();
        };
        auto *page = new StickerEditorPage(in, world->pack(),
                                           picked(QStringLiteral("a.gif"), QString(),
                                                  stickertest::gifBytes(20, 20, {Qt::red, Qt::blue})));
        world->nav->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/editor")));
        QVERIFY(QTest::qWaitFor([&] { return page->ready(); }));
        StickerText layer;
        layer.text = QStringLiteral("x");
        page->tookText(-1, layer);
        // The emoji is answered before the upload is tried, so the failure comes after the choice.
        // That is why the emoji has to be there at the end, together with the layer.
        startDetached(page->done());
        QVERIFY(QTest::qWaitFor([&] { return world->lastToast() == toast; }));
        QVERIFY(QTest::qWaitFor([&] { return !page->busy(); }));
        QVERIFY(page->ready());
        QCOMPARE(page->emoji(), QStringLiteral("😀"));
        QCOMPARE(page->texts().size(), 1);
        QVERIFY(page->isVisible());
    }

    // The start can go up to the duration less the length, but not below 0: 10 − 3 = 7, and 0.3 −
    // 0.5 becomes 0. The length ends at the duration, at most 3 seconds; for the shortest clip it
    // ends at 0.5001, just above the least length of 0.5, so that the range is not empty.
    void trimRanges_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("startEnd");
        QTest::addColumn<double>("lengthEnd");
        QTest::newRow("ten seconds") << 10.0 << 3.0 << 7.0 << 3.0;
        QTest::newRow("two seconds") << 2.0 << 2.0 << 0.0 << 2.0;
        QTest::newRow("a third of a second") << 0.3 << 0.5 << 0.0 << 0.5001;
    }
    void trimRanges()
    {
        QFETCH(double, duration);
        QFETCH(double, length);
        QFETCH(double, startEnd);
        QFETCH(double, lengthEnd);
        // The length a clip begins with is its duration held between 0.5 and 3 seconds: 10 gives
        // 3, 2 stays 2 and 0.3 gives 0.5.
        QCOMPARE(std::clamp(duration, 0.5, 3.0), length);
        QVERIFY(qAbs(trimStartEnd(duration, length) - startEnd) < 1e-9);
        QVERIFY(qAbs(trimLengthEnd(duration) - lengthEnd) < 1e-9);
    }

    // The longer side is limited to 1280 and the ratio is kept: 2000 × 1280 / 3000 = 853.3, so
    // 853. A picture below the limit is not enlarged.
    void shrinkForCutout_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("sent");
        QTest::newRow("large photo") << QSize(3000, 2000) << QSize(1280, 853);
        QTest::newRow("small photo stays") << QSize(640, 480) << QSize(640, 480);
    }
    void shrinkForCutout()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, sent);
        QImage image(source, QImage::Format_ARGB32);
        image.fill(Qt::transparent); // transparent parts become white
        // The namespace has to be written out, because inside this class the plain name means the
        // test function itself.
        const QByteArray jpeg = stickers::shrinkForCutout(stickertest::pngBytes(image));
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QImage back;
        QVERIFY(back.loadFromData(jpeg));
        QCOMPARE(back.size(), sent);
        // JPEG has no transparency, so the middle shows what the transparent pixels were flattened
        // onto. The limit of 245 leaves room for the compression.
        QVERIFY(qGray(back.pixel(sent.width() / 2, sent.height() / 2)) > 245);
    }

    // A 2000 × 1000 photo gives a 512 × 256 sticker with the red caption where it was put.
    void aPhotoWithTextBecomesAStillSticker()
    {
        world = std::make_unique<EditorWorld>();
        auto [page, out] = world->open(picked(QStringLiteral("sky.png"), QStringLiteral("image/png"),
                                              photo(2000, 1000, QColor(0x20, 0x40, 0xC0))));
        QVERIFY(QTest::qWaitFor([&] { return page && !page->image().isNull(); }));
        QCOMPARE(page->outputBox(), QSize(512, 256));
        QVERIFY(page->ready());
        StickerText layer;
        // Full blocks cover their cells, so a sampled pixel at the layer's middle hits ink and not
        // a gap between strokes.
        layer.text = QStringLiteral("██");
        layer.color = QColor(0xFF, 0x4D, 0x4F);
        layer.outline = false;
        layer.size = 0.2;
        layer.x = 0.25;
        layer.y = 0.5;
        page->tookText(-1, layer);
        QCOMPARE(page->selected(), 0);
        startDetached(page->done());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        QVERIFY(out->value && *out->value);
        const StickerPack pack = **out->value;
        QCOMPARE(pack.count, 1);
        const Sticker s = pack.stickers.first();
        QCOMPARE(QSize(s.w, s.h), QSize(512, 256));
        QCOMPARE(s.emoji, QStringLiteral("😀"));
        QImage stored;
        QVERIFY(stored.loadFromData(world->server.stickerFile(world->packID, s.id)));
        QCOMPARE(stored.size(), QSize(512, 256));
        // The layer's place in pixels: 0.25 × 512 = 128 and 0.5 × 256 = 128. The second sample
        // lies far to the right and above, where only the photo's blue may show. Both are compared
        // with wide margins instead of exact colours.
        const QColor atText = stored.pixelColor(128, 128);
        const QColor away = stored.pixelColor(400, 40);
        QVERIFY2(atText.red() > 200 && atText.blue() < 140, qPrintable(atText.name()));
        QVERIFY2(away.blue() > 150 && away.red() < 80, qPrintable(away.name()));
    }

    // Finishing without an emoji asks for one; dismissing it changes nothing and sends
    // nothing. A refusal of the service keeps the layers and the emoji for another try.
    void theEmojiIsAskedAndARefusalKeepsTheEdits()
    {
        world = std::make_unique<EditorWorld>();
        world->server.recordRequests(true);
        auto [page, out] = world->open(picked(QStringLiteral("a.png"), QStringLiteral("image/png"),
                                              photo(300, 300, Qt::green)));
        QVERIFY(QTest::qWaitFor([&] { return page && page->ready(); }));
        StickerText layer;
        layer.text = QStringLiteral("keep");
        page->tookText(-1, layer);
        world->emojiAnswer.clear();
        startDetached(page->done());
        QVERIFY(QTest::qWaitFor([&] { return world->emojiAsked == 1; }));
        // The dismissed question ends the attempt before anything is sent, and the page must be
        // free for another try.
        QVERIFY(!page->busy());
        QVERIFY(page->emoji().isEmpty());
        QVERIFY(world->adds().isEmpty());
        // The pack is taken down now: the service refuses, the page stays with its edits.
        world->server.takeStickerPackDown(world->packID);
        world->emojiAnswer = QStringLiteral("🐱");
        startDetached(page->done());
        // Waits for the request as well, because not being busy is also the state of a page that
        // has not begun to send.
        QVERIFY(QTest::qWaitFor([&] { return world->adds().size() == 1 && !page->busy(); }));
        QVERIFY(!out->done);
        QVERIFY(!world->lastToast().isEmpty());
        QCOMPARE(page->emoji(), QStringLiteral("🐱"));
        QCOMPARE(page->texts().size(), 1);
        QCOMPARE(page->texts().first().text, QStringLiteral("keep"));
        QVERIFY(page->ready());
    }

    // The cut is given as left, top, width and height in fractions of the source. For 64 × 48 the
    // square is 48 wide, so 48 / 64 = 0.75 of the width, with (1 − 0.75) / 2 = 0.125 left of it.
    // Without the square the height is 48 × 512 / 64 = 384. For 50 × 49 the difference is one
    // pixel and no cut is sent.
    void aGifGoesWithItsCut_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("square");
        QTest::addColumn<QList<double>>("crop");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("wide, square") << QSize(64, 48) << true << QList<double>{0.125, 0, 0.75, 1} << QSize(512, 512);
        QTest::newRow("wide, own ratio") << QSize(64, 48) << false << QList<double>{} << QSize(512, 384);
        QTest::newRow("nearly square sends no cut") << QSize(50, 49) << true << QList<double>{} << QSize(512, 512);
    }
    void aGifGoesWithItsCut()
    {
        QFETCH(QSize, source);
        QFETCH(bool, square);
        QFETCH(QList<double>, crop);
        QFETCH(QSize, stored);
        world = std::make_unique<EditorWorld>();
        world->server.recordRequests(true);
        const QByteArray gif = stickertest::gifBytes(source.width(), source.height(),
                                                     {Qt::red, Qt::green, Qt::blue}, 10);
        // The type is left empty and the ending is in capitals, so the page has to recognise a GIF
        // without either being in its usual form.
        auto [page, out] = world->open(picked(QStringLiteral("hop.GIF"), QString(), gif));
        QVERIFY(QTest::qWaitFor([&] { return page && !page->image().isNull(); }));
        QVERIFY(page->animated() && page->gif());
        QCOMPARE(page->sourceSize(), source);
        QVERIFY(page->tool(QStringLiteral("square")));
        QVERIFY(!page->tool(QStringLiteral("crop")));
        // The square cut is on from the start, so the tool is pressed only in the row that wants
        // the GIF's own ratio.
        if (!square) {
            page->tool(QStringLiteral("square"))->setFocus(Qt::TabFocusReason);
            QTest::keyClick(page->tool(QStringLiteral("square")), Qt::Key_Space);
        }
        QCOMPARE(page->square(), square);
        StickerText layer;
        layer.text = QStringLiteral("██");
        layer.color = Qt::black;
        layer.outline = false;
        layer.size = 0.2;
        layer.x = 0.25;
        layer.y = 0.5;
        page->tookText(-1, layer);
        startDetached(page->done());
        QVERIFY2(QTest::qWaitFor([&] { return out->done; }, 30000), qPrintable(world->lastToast()));
        QVERIFY2(out->value && *out->value, qPrintable(world->lastToast()));
        const QJsonObject add = world->adds().first();
        const QJsonObject params = add.value(QStringLiteral("params")).toObject();
        // A GIF is taken whole; only a video has a window.
        QVERIFY(!params.contains(QStringLiteral("start")));
        QVERIFY(!params.contains(QStringLiteral("length")));
        // A missing crop reads as an empty array, so the rows without a cut compare equal to an
        // empty list.
        QList<double> sent;
        for (const QJsonValue v : params.value(QStringLiteral("crop")).toArray())
            sent.append(v.toDouble());
        QCOMPARE(sent, crop);
        QImage overlay;
        QVERIFY(overlay.loadFromData(QByteArray::fromBase64(add.value(QStringLiteral("overlay")).toString().toLatin1())));
        // The layers travel as one picture of the output box's size, so the service can lay it
        // over the frames without scaling.
        QCOMPARE(overlay.size(), stored);
        const Sticker s = (**out->value).stickers.first();
        QVERIFY(s.anim);
        QCOMPARE(QSize(s.w, s.h), stored);
        const Anim a = animOf(world->server.stickerFile(world->packID, s.id));
        QCOMPARE(a.size, stored);
        QCOMPARE(a.frames, 3);
        // The layer is painted in place on every frame, the GIF shows around it.
        QImage first;
        // Loading into a QImage decodes the first frame, which is the red one. The samples lie at
        // a quarter of the width and half the height, the layer's place, and well to the right of
        // it near the top.
        QVERIFY(first.loadFromData(world->server.stickerFile(world->packID, s.id)));
        const QColor atLayer = first.pixelColor(stored.width() / 4, stored.height() / 2);
        const QColor beside = first.pixelColor(stored.width() * 3 / 4, stored.height() / 5);
        QVERIFY2(qGray(atLayer.rgb()) < 50, qPrintable(atLayer.name()));
        QVERIFY2(beside.red() > 200 && beside.green() < 60, qPrintable(beside.name()));
    }

    // A ten-second clip starts with a three-second window; the sticker holds only the
    // chosen 1.5 seconds of it.
    void aVideoIsCutToItsWindow()
    {
        world = std::make_unique<EditorWorld>();
        world->server.recordRequests(true);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        {
            // The inner block closes the file, and so writes out its last bytes, before the editor
            // reads it by its path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(devserver::makeDemoVideo(96, 64, 150)); // 10 s at 15 frames a second
        }
        auto [page, out] = world->open(picked(QStringLiteral("clip.mp4"), QStringLiteral("video/mp4"), {}, path));
        QVERIFY(QTest::qWaitFor([&] { return !world->players.isEmpty(); }));
        FakeVideoPlayer *player = world->players.first();
        QVERIFY(!page->ready());
        // The fake player reports what it is told, so the size and the 10,000 ms repeat those of
        // the written clip. The page becomes ready only after this.
        player->finishOpening(QSize(96, 64), 10'000);
        QVERIFY(QTest::qWaitFor([&] { return page->ready(); }));
        QCOMPARE(page->duration(), 10.0);
        QCOMPARE(page->length(), 3.0);
        // The slider counts in milliseconds: 10 − 3 seconds leave 7000 for the start.
        QCOMPARE(page->startSlider()->maximum(), 7000);
        QVERIFY(page->startSlider()->isEnabled());
        // The window now runs from 2.0 to 3.5 seconds. Position 3600 lies behind its end and so
        // must send the player back to 2000.
        page->setLength(1.5);
        page->startSlider()->setValue(2000);
        QCOMPARE(page->start(), 2.0);
        // The loop brings the player back to the window's start.
        player->advanceTo(3600);
        QVERIFY(QTest::qWaitFor([&] { return player->value().positionMs == 2000; }));
        startDetached(page->done());
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 60000));
        QVERIFY2(out->value && *out->value, qPrintable(world->lastToast()));
        const QJsonObject params = world->adds().first().value(QStringLiteral("params")).toObject();
        QCOMPARE(params.value(QStringLiteral("start")).toDouble(), 2.0);
        QCOMPARE(params.value(QStringLiteral("length")).toDouble(), 1.5);
        const Sticker s = (**out->value).stickers.first();
        // The 96 × 64 clip becomes square, as the square cut is on for videos too unless it is
        // switched off.
        QCOMPARE(QSize(s.w, s.h), QSize(512, 512));
        const Anim a = animOf(world->server.stickerFile(world->packID, s.id));
        QCOMPARE(a.size, QSize(512, 512));
        // Frames that do not change are merged into their neighbours; the time is what counts.
        QVERIFY2(a.frames >= 2, qPrintable(QString::number(a.frames)));
        // The chosen 1500 ms with a tenth to either side, since the end of the window need not
        // fall on a frame boundary.
        QVERIFY2(a.totalMs >= 1350 && a.totalMs <= 1650, qPrintable(QString::number(a.totalMs)));
    }

    // A clip of 300 ms is shorter than the least length of 0.5 seconds. The start then has nowhere
    // to go and its slider is disabled, while the length slider ends at 500. The path leads to no
    // file; size and duration come from the fake player.
    void aShortVideoHasAFixedStart()
    {
        world = std::make_unique<EditorWorld>();
        auto [page, out] = world->open(picked(QStringLiteral("blip.mov"), QString(), {}, QStringLiteral("/nowhere/blip.mov")));
        QVERIFY(QTest::qWaitFor([&] { return !world->players.isEmpty(); }));
        world->players.first()->finishOpening(QSize(100, 100), 300);
        QVERIFY(QTest::qWaitFor([&] { return page->ready(); }));
        QCOMPARE(page->length(), 0.5);
        QVERIFY(!page->startSlider()->isEnabled());
        QCOMPARE(page->lengthSlider()->maximum(), 500);
    }

    // One row fails while the picture is decoded, the other when the player reports that it cannot
    // open the video. Only the second has a path and gets a player.
    void unreadableSourcesClose_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("failPlayer");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        QTest::newRow("broken picture") << "x.png" << QByteArray("not a picture") << false << "Can't read this image"
                                        << "读不出这张图片";
        QTest::newRow("video the player refuses") << "x.mp4" << QByteArray() << true << "Can't read this video"
                                                  << "读不出这个视频";
    }
    void unreadableSourcesClose()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, failPlayer);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        for (const MvLang lang : {MvLang::en, MvLang::zh}) {
            world = std::make_unique<EditorWorld>();
            mvApplyLang(lang);
            auto [page, out] = world->open(picked(name, QString(), bytes, failPlayer ? QStringLiteral("/x/x.mp4") : QString()));
            if (failPlayer) {
                QVERIFY(QTest::qWaitFor([&] { return !world->players.isEmpty(); }));
                world->players.first()->failOpening();
            }
            QVERIFY(QTest::qWaitFor([&] { return out->done; }));
            // The route ended in the normal way but without a pack: the page closes itself and
            // leaves the reason to the toast.
            QVERIFY(out->value && !*out->value);
            QCOMPARE(world->lastToast(), lang == MvLang::en ? en : zh);
            // Assigning a new world would build it before the old one is destroyed, so for a
            // moment two would exist. Resetting first keeps the languages apart.
            world.reset();
        }
    }

    // The service makes moving stickers only from the asker's own uploads of moving
    // pictures, and only with a window inside the clip.
    void theServiceChecksTheSource_data()
    {
        QTest::addColumn<bool>("ownUpload");
        QTest::addColumn<QString>("content");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("length");
        QTest::newRow("another user's upload") << false << "clip" << 0.0 << 1.0;
        QTest::newRow("window past the end") << true << "clip" << 9.0 << 2.0;
        QTest::newRow("window too long") << true << "clip" << 0.0 << 4.0;
        QTest::newRow("a concat script naming another file") << true << "concat" << 0.0 << 1.0;
    }
    void theServiceChecksTheSource()
    {
        QFETCH(bool, ownUpload);
        QFETCH(QString, content);
        QFETCH(double, start);
        QFETCH(double, length);
        world = std::make_unique<EditorWorld>();
        // Someone else's clip in the same storage, named as the storage names it.
        const QString hidden = QStringLiteral("someone/secret.mp4");
        world->server.putObject(hidden, QStringLiteral("video/mp4"), devserver::makeDemoVideo(64, 64, 30));
        const QByteArray stored = QCryptographicHash::hash("openim/" + hidden.toUtf8(), QCryptographicHash::Sha256).toHex();
        // An ffconcat script is a text that tells FFmpeg to read other files as its input. It
        // names a clip that does exist in the storage, so the refusal cannot be explained by a
        // missing file.
        const QByteArray bytes = content == QLatin1String("concat")
                                     ? "ffconcat version 1.0\nfile '" + stored + "'\n"
                                     : devserver::makeDemoVideo(64, 64, 150);
        // A copy, so that changing the uploader leaves the world's own user alone. The request to
        // add the sticker below always comes from that user's shelf.
        Session uploader = world->me;
        if (!ownUpload) {
            uploader.email = QStringLiteral("bob@zindle.test");
            uploader.userID = world->server.addUser(uploader.email, QStringLiteral("Passw0rd!"), QStringLiteral("bob"));
            uploader.token = world->server.issueToken(uploader.userID);
        }
        SocialApi social(uploader);
        auto up = zt::launch(social.uploadBytes(bytes, QStringLiteral("video/mp4"), QStringLiteral("c.mp4")));
        QVERIFY(QTest::qWaitFor([&] { return up->done; }));
        // The upload itself must succeed in each row, so that the refusal tested below is that of
        // adding the sticker.
        QVERIFY(up->value);
        StickerAddParams params;
        params.start = start;
        params.length = length;
        auto out = zt::launch(world->shelf->api().add(world->packID, *up->value, QString(), QStringLiteral("🙂"), params,
                                                      QString()));
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 30000));
        // The wait above has shown that the request ended, so an empty value means a refusal and
        // not a timeout. The pack is checked too, since a refused request must not leave a sticker
        // behind.
        QVERIFY(!out->value);
        QVERIFY(world->server.stickerIDs(world->packID).isEmpty());
    }
};

ZINDLE_TEST(TestStickerEditor)
#include "tst_sticker_editor.moc"
