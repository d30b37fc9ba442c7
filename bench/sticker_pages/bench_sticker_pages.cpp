// The sticker pages as a user feels them, against the local service in this process
// with the sticker files served from memory (a warm disk cache): the store with 40
// packs opening to its first painted frame with the lists, a scroll through it and back
// (frame gaps), the edit page of a full pack (120 stickers) opening to its first frame,
// composing a still sticker with a caption from a 2000 × 1500 photo in the editor, a
// text layer dragged over a playing GIF on the editor's stage (frame gaps), and the
// memory after each.
//
//   xvfb-run -n <display> ./build/bench/bench_sticker_pages

#include "program_window.h"

#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/session.h"
#include "services/sticker_api.h"
#include "stickers/pack_edit_page.h"
#include "stickers/sticker_add_flow.h"
#include "stickers/sticker_editor_page.h"
#include "stickers/sticker_texts.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_store_page.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/ui_env.h"

#include "dev_server.h"
#include "sticker_state.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QTest>
#include <cmath>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace mv;
using namespace mv::stickers;

using bench::PaintWatch;
using bench::printGaps;

namespace {

QByteArray photo()
{
    QImage image(2000, 1500, QImage::Format_RGB32);
    QPainter p(&image);
    for (int i = 0; i < 20; ++i)
        p.fillRect(QRect(i * 100, 0, 100, 1500), QColor::fromHsv(i * 18, 160, 220));
    p.end();
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG", 88);
    return bytes;
}

// An animated GIF, one frame per colour (at most 256), 80 ms each, written with a clear
// code before every 254 pixels so that every code stays nine bits wide.
QByteArray gifOf(int w, int h, const QList<QColor> &colours)
{
    QByteArray out("GIF89a");
    const auto le16 = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    le16(w);
    le16(h);
    out.append(char(0xF7)); // a global table of 256 colours
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 256; ++i) {
        const QColor c = i < colours.size() ? colours.at(i) : QColor(Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int f = 0; f < colours.size() && f < 256; ++f) {
        out.append("\x21\xF9\x04\x00", 4);
        le16(8);
        out.append("\x00\x00", 2);
        out.append(char(0x2C));
        le16(0);
        le16(0);
        le16(w);
        le16(h);
        out.append(char(0));
        out.append(char(8));
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        const auto put = [&](int code) {
            bits |= quint32(code) << count;
            count += 9;
            while (count >= 8) {
                data.append(char(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int i = 0; i < w * h; ++i) {
            if (i % 254 == 0)
                put(256);
            // A stripe of the next colour moves down the frames.
            const int y = i / w;
            put((y / 24 + f) % 2 == 0 ? f : (f + 1) % int(colours.size()));
        }
        put(257);
        if (count > 0)
            data.append(char(bits & 0xFF));
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

// Notes the first paint of the page or any part of it at which `loaded` holds, and the
// last paint before it (its opaque parts paint without the page under them).
struct ListsPainted : QObject {
    QWidget *page = nullptr;
    std::function<bool()> loaded;
    int64_t at = -1;
    int64_t loadedAt = -1;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || at > 0 || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (w != page && !page->isAncestorOf(w))
            return false;
        if (loaded())
            at = bench::nowNs();
        else
            loadedAt = bench::nowNs();
        return false;
    }
};

// The UI thread's own processor time, in milliseconds: a frame whose wall time is far
// above it was waiting for a core, not working.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir profile;
    bench::useProfileIn(profile.path());
    QApplication app(argc, argv);
    LocalStore::openAt(profile.filePath(QStringLiteral("settings.sqlite")));
    QHash<QString, QByteArray> files;
    setNetBytesLoader([&files](const QString &url, std::function<void(std::optional<QByteArray>)> done) {
        auto it = files.find(url);
        if (it == files.end()) {
            const int i = int(qHash(url) % 1000);
            it = files.insert(url, url.endsWith(QLatin1String(".tgs")) ? devserver::stickerLottie(i)
                                                                        : devserver::stickerPicture(i, 256));
        }
        done(*it);
    });
    devserver::DevServer server;
    server.listen(0);
    Endpoints::setApiRootOverride(server.baseUrl());
    Session me;
    me.email = QStringLiteral("bench@zindle.test");
    me.userID = server.addUser(me.email, QStringLiteral("Passw0rd!"), QStringLiteral("bench"));
    me.token = server.issueToken(me.userID);
    for (int p = 0; p < 40; ++p)
        server.addStickerPack({}, QStringLiteral("Pack %1").arg(p), 8, p % 2 == 0);
    const QString full = server.addStickerPack(me.userID, QStringLiteral("Full"), 120, false);
    auto shelf = std::make_shared<StickerShelf>(me);

    QWidget window;
    auto *l = new QVBoxLayout(&window);
    l->setContentsMargins(0, 0, 0, 0);
    auto *host = new OverlayHost;
    l->addWidget(host);
    Navigator *nav = host->navigator();
    nav->pushRoute(new QWidget, RouteOptions::page(QStringLiteral("/")));
    window.resize(420, 760);
    window.show();
    // The user comes from the chat panel, whose grid has synced the shelf: the service
    // has been reached before the store opens.
    {
        bool synced = false;
        [](std::shared_ptr<StickerShelf> shelf, bool *done) -> QCoro::Task<> {
            co_await shelf->sync(true);
            *done = true;
        }(shelf, &synced);
        bench::waitUntil([&] { return synced; }, 10000);
    }
    // The program has run a while: its texts and fonts are loaded.
    {
        QFontMetricsF(uiFont(16, 600)).boundingRect(QRectF(0, 0, 300, 100), Qt::TextWordWrap, L(QStringLiteral("表情包")));
        QFontMetricsF(uiFont(12)).height();
    }
    bench::settle(500, 30, 5000);
    std::printf("memory at start: %.1f MiB\n", bench::residentMiB());

    // 1. The store with 40 packs: to the first frame that shows the lists.
    {
        const int64_t start = bench::nowNs();
        auto *store = new StickerStorePage({.shelf = shelf});
        // The first paint of the page once the lists are there.
        ListsPainted watch;
        watch.page = store;
        watch.loaded = [store] { return store->official().has_value(); };
        app.installEventFilter(&watch);
        nav->pushRoute(store, RouteOptions::page(QStringLiteral("/stickers/store")));
        bench::waitUntil([&] { return watch.at > 0; }, 10000);
        const int64_t loaded = watch.loadedAt;
        const int64_t shown = watch.at > 0 ? watch.at : -1;
        app.removeEventFilter(&watch);
        bench::printFigure("store of 40 packs open to its lists", shown < 0 ? -1 : (shown - start) / 1e6, "ms",
                           QStringLiteral("≤ 100 ms"));
        std::printf("  of which: the page up to its last paint without the lists %.1f ms\n",
                    loaded < 0 ? -1.0 : (loaded - start) / 1e6);
        bench::grabIfAsked(&window, QStringLiteral("store"));
        QScrollArea *body = nullptr;
        for (QScrollArea *a : store->findChildren<QScrollArea *>())
            if (!body || a->verticalScrollBar()->maximum() > body->verticalScrollBar()->maximum())
                body = a;
        if (body) {
            // Each step scrolls and paints at once (the frame's work, timed), then lets 8 ms
            // of other events run; the gaps between paints include that pause.
            PaintWatch frames;
            body->viewport()->installEventFilter(&frames);
            body->widget()->installEventFilter(&frames); // an opaque body paints without its viewport
            QScrollBar *bar = body->verticalScrollBar();
            const int step = std::max(1, bar->maximum() / 120);
            QList<double> work;
            QList<double> cpu;
            const auto frame = [&](int v) {
                const int64_t t0 = bench::nowNs();
                const double c0 = threadCpuMs();
                bar->setValue(v);
                QCoreApplication::sendPostedEvents(); // the scroll's repaint, now
                work.append((bench::nowNs() - t0) / 1e6);
                cpu.append(threadCpuMs() - c0);
                bench::runFor(8);
            };
            for (int v = 0; v <= bar->maximum(); v += step)
                frame(v);
            for (int v = bar->maximum(); v >= 0; v -= step)
                frame(v);
            body->viewport()->removeEventFilter(&frames);
            body->widget()->removeEventFilter(&frames);
            printGaps("store scroll down and back", frames.at);
            bench::printTimes("store scroll: work of one frame (scroll and paint)", work);
            bench::printTimes("store scroll: UI thread's processor time of one frame", cpu);
        }
        std::printf("memory after the store: %.1f MiB\n", bench::residentMiB());
        store->route()->dismiss();
        bench::runFor(500);
    }

    // 2. The edit page of a full pack.
    {
        const StickerApi api = shelf->api();
        StickerPack pack;
        bool got = false;
        [](StickerApi api, QString id, StickerPack *out, bool *done) -> QCoro::Task<> {
            *out = co_await api.pack(id);
            *done = true;
        }(api, full, &pack, &got);
        bench::waitUntil([&] { return got; }, 10000);
        const int64_t start = bench::nowNs();
        auto *page = new StickerPackEditPage(shelf, pack, false, {});
        PaintWatch watch;
        page->installEventFilter(&watch);
        nav->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/edit")));
        bench::waitUntil([&] { return !watch.at.isEmpty(); }, 5000);
        bench::printFigure("edit page of 120 stickers open to its first frame",
                           watch.at.isEmpty() ? -1 : (watch.at.first() - start) / 1e6, "ms", QStringLiteral("≤ 100 ms"));
        bench::runFor(1000);
        bench::grabIfAsked(&window, QStringLiteral("edit"));
        std::printf("memory after the edit page: %.1f MiB\n", bench::residentMiB());
    }

    // 3. Composing a still sticker from a photo in the editor, with a caption.
    StickerText caption;
    caption.text = QStringLiteral("Good morning");
    {
        PickedFile file;
        file.name = QStringLiteral("photo.jpg");
        file.type = QStringLiteral("image/jpeg");
        file.bytes = photo();
        StickerPack pack;
        pack.id = full;
        auto *editor = new StickerEditorPage(StickerEditorInputs{shelf->api()}, pack, file);
        nav->pushRoute(editor, RouteOptions::page(QStringLiteral("/stickers/editor")));
        bench::waitUntil([&] { return !editor->image().isNull(); }, 10000);
        editor->tookText(-1, caption);
        bench::runFor(300);
        bench::grabIfAsked(&window, QStringLiteral("editor-still"));
        QList<double> times;
        for (int i = 0; i < 5; ++i) {
            const int64_t start = bench::nowNs();
            const QByteArray png = editor->composeStill();
            times.append((bench::nowNs() - start) / 1e6);
            if (png.isEmpty())
                std::printf("composing failed\n");
        }
        std::sort(times.begin(), times.end());
        bench::printFigure("compose a still sticker with a caption from a 2000 × 1500 photo (median of 5)", times.at(2),
                           "ms", QStringLiteral("≤ 200 ms"));
        editor->route()->dismiss();
        bench::runFor(500);
    }

    // 4. Dragging a text layer over a playing GIF on the editor's stage.
    {
        QList<QColor> colours;
        for (int i = 0; i < 12; ++i)
            colours.append(QColor::fromHsv(i * 30, 200, 230));
        PickedFile file;
        file.name = QStringLiteral("loop.gif");
        file.type = QStringLiteral("image/gif");
        file.bytes = gifOf(480, 360, colours);
        StickerPack pack;
        pack.id = full;
        auto *editor = new StickerEditorPage(StickerEditorInputs{shelf->api()}, pack, file);
        nav->pushRoute(editor, RouteOptions::page(QStringLiteral("/stickers/editor")));
        bench::waitUntil([&] { return !editor->image().isNull(); }, 10000);
        editor->tookText(-1, caption);
        bench::runFor(500);
        bench::grabIfAsked(&window, QStringLiteral("editor-gif"));
        QWidget *stage = editor->stage();
        const QRectF box = editor->stageBox();
        const QRectF frame = stickerTextFrame(editor->texts().first(), box.size()).translated(box.topLeft());
        PaintWatch frames;
        stage->installEventFilter(&frames);
        QPointF at = frame.center();
        QTest::mousePress(stage, Qt::LeftButton, {}, at.toPoint());
        // Each move is handled and its repaint made at once (the frame's own work, timed),
        // then 8 ms of other events run, the GIF's frames among them.
        QList<double> work;
        QList<double> cpu;
        for (int i = 0; i < 180; ++i) {
            const double t = i / 180.0 * 6.283;
            const QPointF next(box.center().x() + std::cos(t) * box.width() * 0.3,
                               box.center().y() + std::sin(t) * box.height() * 0.3);
            QMouseEvent move(QEvent::MouseMove, next, stage->mapToGlobal(next), Qt::NoButton, Qt::LeftButton, {});
            const int64_t t0 = bench::nowNs();
            const double c0 = threadCpuMs();
            QApplication::sendEvent(stage, &move);
            QCoreApplication::sendPostedEvents(); // the move's repaint, now
            work.append((bench::nowNs() - t0) / 1e6);
            cpu.append(threadCpuMs() - c0);
            at = next;
            bench::runFor(8);
        }
        QTest::mouseRelease(stage, Qt::LeftButton, {}, at.toPoint());
        stage->removeEventFilter(&frames);
        printGaps("text layer dragged over a playing GIF (480 × 360)", frames.at);
        bench::printTimes("drag: work of one frame (move and paint)", work);
        bench::printTimes("drag: UI thread's processor time of one frame", cpu);
        std::printf("memory after the editor: %.1f MiB\n", bench::residentMiB());
        std::printf("load: %s", qPrintable(bench::loadAverage()));
    }
    Endpoints::setApiRootOverride(std::nullopt);
    return 0;
}
