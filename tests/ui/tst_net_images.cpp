// Picture views through the installed disk image cache: an avatar shows its network
// picture, a failed one keeps the plain circle and the next view asks again, a picture
// in memory arrives at once.

#include "test_main.h"
#include "test_pictures.h"

#include "core/disk_images.h"
#include "core/http_client.h"
#include "ui/kit/jb_avatar.h"
#include "ui/toolkit/net_image.h"

#include <QBuffer>
#include <QImage>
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
