// chat_media_gallery: the demo chat of alice and bob with its pictures (a JPEG, a tall
// PNG, a WebP panorama, one without its size, an album of four with a caption), loaded
// from the local service's demo storage through the disk image cache as the program
// does; grabbed to PNG files once every picture is drawn.
//
//   chat_media_gallery --grab <folder>   writes chat-media-light.png, chat-media-dark.png,
//                                        chat-media-light-en.png, and in a shorter window
//                                        chat-media-{light,dark}-scrolled.png (scrolled to
//                                        the oldest message step by step) beside
//                                        chat-media-{light,dark}-opened-there.png
//   chat_media_gallery                   shows it in a window

#include "chat_media_samples.h"
#include "chat_probes.h"

#include "chat/message_list.h"
#include "core/appearance.h"
#include "core/disk_images.h"
#include "core/lang.h"
#include "media/album_mosaic.h"
#include "media/download_center.h"
#include "media/visual_bubble.h"
#include "ui/kit/chat_look.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cstdio>

using namespace mv;

namespace {

// The address of a demo object as the demo messages carry it.
QString demoObject(const QString &name) { return QStringLiteral("http://127.0.0.1:10005/openim/openim/demo/") + name; }

QList<TextMessage> demoChat()
{
    QList<TextMessage> out;
    int64_t t = 1'765'000'000'000;
    int seq = 0;
    const auto text = [&](const QString &from, const QString &body) {
        out << TextMessage(QStringLiteral("t%1").arg(++seq), from, from == QLatin1String("me") ? QStringLiteral("bob") : QStringLiteral("me"),
                           body, t += 60'000, QString(), {.seq = seq});
    };
    const auto picture = [&](const QString &from, const QString &name, int w, int h, QString albumID = {}, int index = 0,
                             QString caption = {}) {
        TextMessage::Extra x;
        x.seq = ++seq;
        x.mediaKind = QStringLiteral("image");
        x.mediaURL = demoObject(QStringLiteral("chat/") + name);
        x.mediaName = name;
        x.mediaWidth = w;
        x.mediaHeight = h;
        if (!albumID.isEmpty()) {
            x.mediaAlbumID = albumID;
            x.mediaAlbumIndex = index;
            x.mediaAlbumCount = 4;
        }
        out << TextMessage(QStringLiteral("p%1").arg(seq), from, from == QLatin1String("me") ? QStringLiteral("bob") : QStringLiteral("me"),
                           caption, albumID.isEmpty() ? (t += 60'000) : t, QString(), x);
    };
    text(QStringLiteral("bob"), QStringLiteral("你好 Alice，这是演示对话。"));
    picture(QStringLiteral("bob"), QStringLiteral("sunset.jpg"), 1600, 1200);
    picture(QStringLiteral("bob"), QStringLiteral("tower.png"), 600, 1400);
    picture(QStringLiteral("bob"), QStringLiteral("coast.webp"), 2400, 800);
    picture(QStringLiteral("bob"), QStringLiteral("lake.jpg"), 0, 0);
    text(QStringLiteral("me"), QStringLiteral("好美！"));
    t += 60'000;
    for (int i = 0; i < 4; ++i)
        picture(QStringLiteral("me"), QStringLiteral("hike-%1.jpg").arg(i + 1), i % 2 ? 900 : 1200, i % 2 ? 1200 : 900,
                QStringLiteral("demo-album-hike"), i, i == 0 ? QStringLiteral("周末去爬山了 ⛰️") : QString());
    return out;
}

bool allDrawn(QWidget *root)
{
    const auto bubbles = root->findChildren<VisualBubble *>();
    // A picture decoded is drawn once its smooth scaling to the box is there (bubbles on
    // screen).
    for (VisualBubble *b : bubbles)
        if (b->shows() != QLatin1String("picture") || (b->isVisible() && b->pictureBox()->pictureDraws() == 0))
            return false;
    for (MediaThumb *t : root->findChildren<MediaThumb *>())
        if (t->shows() != QLatin1String("picture"))
            return false;
    return !bubbles.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyUiFontFamilies();
    mvApplyLang(MvLang::zh);
    installChatLook();
    samples::ServiceThread service(true);
    QTemporaryDir dir;
    DiskImageCache pictures(dir.filePath(QStringLiteral("images")));
    installNetImages(&pictures);
    DownloadCenter downloads;

    MessageListInputs in = samples::inputsFor(samples::Chat{}, false);
    in.messages = demoChat();
    in.faces.insert(QStringLiteral("bob"), Face{QStringLiteral("Bob"), demoObject(QStringLiteral("faces/bob.png"))});
    in.downloads = &downloads;
    in.onOpenMedia = [](const TextMessage &) {};

    QString folder;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--grab")
            folder = QString::fromLocal8Bit(argv[i + 1]);
    const auto makeChat = [&](MessageListState *state) {
        auto *wall = new samples::ChatWall;
        auto *layout = new QVBoxLayout(wall);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *list = new MvMessageList(state);
        layout->addWidget(list);
        list->setInputs(in);
        return wall;
    };
    if (folder.isEmpty()) {
        MessageListState state;
        QWidget *w = makeChat(&state);
        w->resize(760, 1000);
        w->show();
        return app.exec();
    }
    setMotionEnabled(false);
    QDir().mkpath(folder);
    struct Look {
        bool dark;
        MvLang lang;
        const char *name;
    };
    for (const Look look : {Look{false, MvLang::zh, "light"}, Look{true, MvLang::zh, "dark"},
                            Look{false, MvLang::en, "light-en"}}) {
        mvApplyLang(look.lang);
        appThemeMode().set(look.dark ? ThemeMode::dark : ThemeMode::light);
        MessageListState state;
        OverlayHost host;
        QWidget *chat = makeChat(&state);
        host.navigator()->pushRoute(chat, RouteOptions::page(QStringLiteral("/chat")));
        host.resize(760, 2100);
        host.show();
        QElapsedTimer t;
        t.start();
        while (!allDrawn(chat) && t.elapsed() < 15'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            settleFrames(2);
        }
        settleFrames(20);
        const QString file = folder + QStringLiteral("/chat-media-%1.png").arg(QString::fromLatin1(look.name));
        host.grab().save(file);
        std::printf("%s%s\n", qPrintable(file), allDrawn(chat) ? "" : " (not every picture drawn)");
    }
    // In a shorter window, the chat scrolled to its oldest message step by step (rows
    // built and drawn ahead of the screen as the scrolling goes), and a chat opened there:
    // the two are drawn alike.
    for (const Look look : {Look{false, MvLang::zh, "light"}, Look{true, MvLang::zh, "dark"}}) {
        mvApplyLang(look.lang);
        appThemeMode().set(look.dark ? ThemeMode::dark : ThemeMode::light);
        QImage scrolledShot;
        for (const bool scrolled : {true, false}) {
            MessageListState state;
            OverlayHost host;
            QWidget *chat = makeChat(&state);
            host.navigator()->pushRoute(chat, RouteOptions::page(QStringLiteral("/chat")));
            host.resize(760, 700);
            host.show();
            settleFrames(20);
            LazyList *lazy = chat->findChild<MvMessageList *>()->list();
            if (scrolled) {
                while (lazy->offset() < lazy->maxOffset() - 0.5) {
                    lazy->scrollBy(90);
                    settleFrames(4);
                }
            } else {
                lazy->jumpTo(lazy->maxOffset());
            }
            QElapsedTimer t;
            t.start();
            const auto drawnInView = [&] {
                for (VisualBubble *b : chat->findChildren<VisualBubble *>())
                    if (b->isVisible() && !b->visibleRegion().isEmpty() && b->shows() != QLatin1String("picture"))
                        return false;
                return true;
            };
            while (!drawnInView() && t.elapsed() < 15'000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                settleFrames(2);
            }
            settleFrames(20);
            const QString file = folder + QStringLiteral("/chat-media-%1-%2.png")
                                              .arg(QString::fromLatin1(look.name),
                                                   scrolled ? QStringLiteral("scrolled") : QStringLiteral("opened-there"));
            const QImage shot = host.grab().toImage();
            shot.save(file);
            std::printf("%s\n", qPrintable(file));
            if (scrolled) {
                scrolledShot = shot;
                continue;
            }
            int differ = 0;
            for (int y = 0; y < std::min(shot.height(), scrolledShot.height()); ++y)
                for (int x = 0; x < std::min(shot.width(), scrolledShot.width()); ++x)
                    differ += shot.pixel(x, y) != scrolledShot.pixel(x, y);
            std::printf("  scrolled there and opened there (%s) differ in %d pixels\n", look.name, differ);
        }
    }
    setNetImageLoader({});
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
