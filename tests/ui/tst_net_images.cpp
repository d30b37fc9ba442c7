// Picture views through the installed disk image cache: an avatar shows its network
// picture, a failed one keeps the plain circle and the next view asks again, a picture
// in memory arrives at once.

#include "test_main.h"
#include "test_pictures.h"

#include "core/disk_images.h"
#include "core/disk_images_decodes.h"
#include "core/http_client.h"
#include "ui/kit/jb_avatar.h"
#include "ui/toolkit/net_image.h"

#include <QBuffer>
#include <QImage>
#include <QScopeGuard>
#include <QSemaphore>
#include <QWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace mv;

namespace {

// Answers every request with the status and body set; counts the requests.
class ScriptedHttp : public HttpClient {
public:
    int status = 200;
    QByteArray body;
    int requests = 0;
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        ++requests;
        HttpResponse response;
        response.status = status;
        response.body = body;
        response.url = request.url;
        co_return response;
    }
};

QByteArray facePng() { return zt::pngBytes(QSize(64, 64), Qt::darkCyan); }

} // namespace

class TestNetImages : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        setNetImageLoader({});
        QThreadPool::globalInstance()->waitForDone();
    }

    void avatarsLoadThroughTheCache()
    {
        QTemporaryDir dir;
        ScriptedHttp http;
        http.status = 404;
        http.body = facePng();
        DiskImageCache cache(dir.filePath(QStringLiteral("images")), nullptr, &http);
        installNetImages(&cache);
        const QString url = QStringLiteral("https://cdn.example/faces/bob.png");

        {
            JbAvatar failed(QStringLiteral("Bob"), 20, url);
            QTRY_COMPARE(http.requests, 1); // the answer settles the load at once
            QCOMPARE(failed.shows(), QStringLiteral("pending"));
        }
        http.status = 200;
        JbAvatar next(QStringLiteral("Bob"), 20, url);
        QTRY_COMPARE(next.shows(), QStringLiteral("picture"));
        QCOMPARE(http.requests, 2);

        // The same picture at the same size is in memory: it is there at once.
        JbAvatar again(QStringLiteral("Bob"), 20, url);
        QCOMPARE(again.shows(), QStringLiteral("picture"));
        QCOMPARE(http.requests, 2);
    }

    // Two views ask for pictures on disk while every decoding thread is busy: the one
    // asked first is on screen, the newer one is not. A freed thread decodes the one on
    // screen first, though the newest goes first otherwise.
    void picturesOnScreenDecodeFirst_data()
    {
        QTest::addColumn<bool>("scrolledOut");
        QTest::newRow("out of its parent's area") << true;
        QTest::newRow("hidden") << false;
    }
    void picturesOnScreenDecodeFirst()
    {
        QFETCH(bool, scrolledOut);
        QTemporaryDir dir;
        ScriptedHttp http;
        http.body = facePng();
        DiskImageCache cache(dir.filePath(QStringLiteral("images")), nullptr, &http);
        installNetImages(&cache);
        const QString shownUrl = QStringLiteral("https://cdn.example/p/shown.png");
        const QString unseenUrl = QStringLiteral("https://cdn.example/p/unseen.png");
        for (const QString &url : {shownUrl, unseenUrl}) {
            bool done = false;
            QVERIFY(loadNetImage(url, 0, &cache, [&done](const QImage &) { done = true; }));
            QTRY_VERIFY(done);
        }
        QTRY_COMPARE(cache.savedFiles(), 2);
        cache.setLimits(0, 0); // on disk, not in memory
        cache.setLimits(500, 200LL * 1024 * 1024);

        QWidget window;
        window.resize(200, 200);
        auto *shown = new QWidget(&window);
        shown->setGeometry(0, 0, 50, 50);
        auto *unseen = new QWidget(&window);
        unseen->setGeometry(0, scrolledOut ? 400 : 0, 50, 50);
        if (!scrolledOut)
            unseen->hide();
        window.show();

        PictureDecodes &decodes = cache.decodes();
        QSemaphore latch, holding;
        // A failing check still frees the held threads, so the decodes can end.
        const auto unblock = qScopeGuard([&latch] { latch.release(64); });
        for (int i = 0; i < decodes.threads(); ++i)
            (void)decodes.run([&] {
                holding.release();
                latch.acquire();
                return QImage();
            });
        holding.acquire(decodes.threads());
        QStringList arrived;
        QVERIFY(loadNetImage(shownUrl, 0, shown, [&arrived](const QImage &) { arrived << QStringLiteral("shown"); }));
        QVERIFY(loadNetImage(unseenUrl, 0, unseen, [&arrived](const QImage &) { arrived << QStringLiteral("unseen"); }));
        QTRY_COMPARE(decodes.waiting(), 2);
        latch.release(); // one thread: the two decodes run one after the other
        QTRY_COMPARE(arrived.size(), 2);
        QCOMPARE(arrived, (QStringList{QStringLiteral("shown"), QStringLiteral("unseen")}));
        latch.release(decodes.threads() - 1);
        QCOMPARE(http.requests, 2); // both from disk
    }

    void nothingArrivesOnceTheCacheIsGone()
    {
        QTemporaryDir dir;
        ScriptedHttp http;
        http.body = facePng();
        auto cache = std::make_unique<DiskImageCache>(dir.filePath(QStringLiteral("images")), nullptr, &http);
        installNetImages(cache.get());
        cache.reset();
        JbAvatar avatar(QStringLiteral("Ann"), 20, QStringLiteral("https://cdn.example/faces/ann.png"));
        QCOMPARE(http.requests, 0);
        QCOMPARE(avatar.shows(), QStringLiteral("pending"));
    }
};

ZINDLE_TEST(TestNetImages)
#include "tst_net_images.moc"
