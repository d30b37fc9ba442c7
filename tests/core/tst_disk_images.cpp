// The disk cache of network pictures: file names, the trim of the folder, and loads
// against the local service (from disk with the storage gone, a damaged copy fetched
// again, a failure retried by the next view, one read for reads running together, a
// picture whose views are gone decoded after the wanted ones, addresses that are not
// http never read, decoding at the asked width, the bounds of the decoded pictures, the
// one trim of a run).

#include "test_main.h"

#include "core/tst_http_support.h"
#include "held_pool.h"
#include "test_pictures.h"

#include "core/clock.h"
#include "core/disk_images.h"
#include "core/disk_images_decodes.h"
#include "core/endpoints.h"
#include "core/http_client.h"

#include "dev_server.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>

using namespace mv;

namespace {

constexpr int64_t kMiB = 1024 * 1024;

QByteArray pngOf(int width, int height, QColor colour = Qt::red) { return zt::pngBytes(QSize(width, height), colour); }

// A file of that size (sparse) last modified at the time.
void makeFile(const QString &path, int64_t size, int64_t modifiedMs)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(modifiedMs), QFileDevice::FileModificationTime));
}

template <typename T> std::shared_ptr<zt::Outcome<T>> settle(QCoro::Task<T> &&task)
{
    auto out = zt::launch(std::move(task));
    if (!out->done)
        (void)QTest::qWaitFor([&] { return out->done; }, 10'000);
    return out;
}

// The load's picture, noting its name once it came.
QCoro::Task<QImage> noted(QCoro::Task<QImage> load, QString name, QStringList *arrived)
{
    QImage picture = co_await std::move(load);
    arrived->append(name);
    co_return picture;
}

// One row of the trim: a file's name, size in MiB and age in minutes.
struct TrimFile {
    QString name;
    int64_t mib;
    int64_t ageMinutes;
};

} // namespace

Q_DECLARE_METATYPE(QList<TrimFile>)

class TestDiskImages : public QObject {
    Q_OBJECT

    std::unique_ptr<devserver::DevServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DiskImageCache> m_cache;

    QString folder() const { return m_dir->filePath(QStringLiteral("images")); }
    // The address of a stored object as a message would carry it.
    QString put(const QString &name, const QByteArray &bytes, const QString &type = QStringLiteral("image/png"))
    {
        const QString key = m_server->putObject(name, type, bytes);
        return m_server->baseUrl() + QStringLiteral("/openim/") + key;
    }
    static QString pathOnServer(const QString &url) { return QUrl(url).path(); }
    QString cachedFile(const QString &url) const
    {
        return QDir(folder()).filePath(diskImageName(Endpoints::media(url)));
    }

private slots:
    void init()
    {
        m_server = std::make_unique<devserver::DevServer>();
        m_server->listen(0);
        Endpoints::setApiRootOverride(m_server->baseUrl());
        m_dir = std::make_unique<QTemporaryDir>();
        m_cache = std::make_unique<DiskImageCache>(folder());
        m_server->recordRequests(true);
    }
    void cleanup()
    {
        m_cache.reset(); // its file threads end with it: no save still writes into the folder
        QThreadPool::globalInstance()->waitForDone();
        Clock::install(nullptr);
        Endpoints::setApiRootOverride(std::nullopt);
        m_server.reset();
        m_dir.reset();
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("hash with the top bit set") << "a" << "n509c23b379fe1374-a";
        QTest::newRow("another with the top bit set") << "foobar" << "n7a6bbe8e08c69818-foobar";
        QTest::newRow("path and query, units above one byte hashed whole")
            << QStringLiteral("https://cdn.example/p/中文.png") << "4e840bc66caee1f2-_p__E4_B8_AD_E6_96_87.png";
        const QString query120 = QStringLiteral("/") + QString(113, QLatin1Char('x')) + QStringLiteral("?a=b&c");
        const QString query121 = QStringLiteral("/") + QString(114, QLatin1Char('x')) + QStringLiteral("?a=b&c");
        QTest::newRow("120 characters stay whole")
            << QStringLiteral("https://h.example") + query120
            << QString(QString(113, QLatin1Char('x')).prepend(QLatin1Char('_')) + QStringLiteral("_a_b_c"));
        QTest::newRow("121 characters keep their last 100")
            << QStringLiteral("https://h.example") + query121
            << QString(QString(94, QLatin1Char('x')) + QStringLiteral("_a_b_c"));
    }
    void fileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        const QString got = diskImageName(url);
        if (name.contains(QLatin1Char('-')))
            QCOMPARE(got, name);
        else
            QCOMPARE(got.mid(got.indexOf(QLatin1Char('-')) + 1), name);
    }

    void trim_data()
    {
        QTest::addColumn<QList<TrimFile>>("files");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("410 MiB: oldest first down to 320 MiB")
            << QList<TrimFile>{{"a", 100, 50}, {"b", 100, 40}, {"c", 100, 30}, {"d", 100, 20}, {"e", 10, 10}}
            << QStringList{"b", "c", "d", "e"};
        QTest::newRow("stops at the first point at or under 320 MiB")
            << QList<TrimFile>{{"old", 90, 60}, {"mid", 100, 50}, {"new", 220, 5}} << QStringList{"new", "mid"};
        QTest::newRow("exactly 400 MiB is left alone")
            << QList<TrimFile>{{"a", 200, 50}, {"b", 200, 40}} << QStringList{"a", "b"};
        QTest::newRow("a partial file of two hours goes, one of ten minutes stays")
            << QList<TrimFile>{{"x.1.part", 1, 120}, {"y.2.part", 1, 10}, {"z", 1, 500}}
            << QStringList{"y.2.part", "z"};
        QTest::newRow("a young partial file counts towards the total")
            << QList<TrimFile>{{"old", 100, 50}, {"w.3.part", 310, 5}} << QStringList{"w.3.part"};
    }
    void trim()
    {
        QFETCH(QList<TrimFile>, files);
        QFETCH(QStringList, left);
        const int64_t now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(QDir().mkpath(folder()));
        for (const TrimFile &f : files)
            makeFile(QDir(folder()).filePath(f.name), f.mib * kMiB, now - f.ageMinutes * 60'000);
        QVERIFY(QDir(folder()).mkdir(QStringLiteral("sub"))); // folders are not entered
        makeFile(QDir(folder()).filePath(QStringLiteral("sub/big")), 500 * kMiB, now - 999 * 60'000);
        trimDiskImagesNow(folder(), now);
        QStringList got = QDir(folder()).entryList(QDir::Files);
        got.sort();
        left.sort();
        QCOMPARE(got, left);
        QVERIFY(QFile::exists(QDir(folder()).filePath(QStringLiteral("sub/big"))));
    }

    void fetchedOnceThenReadFromDiskWithTheStorageGone()
    {
        const QString url = put(QStringLiteral("bob/face.png"), pngOf(40, 30));
        const auto first = settle(m_cache->load(netImageOf(url)));
        QVERIFY(first->done && first->value);
        QCOMPARE(first->value->size(), QSize(40, 30));
        QTRY_VERIFY(QFileInfo(cachedFile(url)).size() > 0);
        QCOMPARE(QDir(folder()).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());

        // A new run (nothing decoded in memory) with the storage down.
        m_server.reset();
        m_cache = std::make_unique<DiskImageCache>(folder());
        const auto second = settle(m_cache->load(netImageOf(url)));
        QVERIFY(second->done && second->value);
        QCOMPARE(second->value->pixelColor(3, 3), QColor(Qt::red));
    }

    // The folder's files are read and saved on threads of the cache's own: the raster
    // painter splits large fills over Qt's global pool and waits for every share, so file
    // work there (a save's fsync) would hold up frames, and painting that holds every
    // thread of that pool must not hold up the pictures.
    void fileWorkDoesNotWaitForTheGlobalPool()
    {
        const QString url = put(QStringLiteral("bob/pool.png"), pngOf(40, 30));
        const zt::HeldGlobalPool held;
        QVERIFY(settle(m_cache->load(netImageOf(url)))->value);
        QTRY_COMPARE(m_cache->savedFiles(), 1);
        QVERIFY(QFileInfo(cachedFile(url)).size() > 0);
        // A new run reads the saved file.
        m_server.reset();
        m_cache = std::make_unique<DiskImageCache>(folder());
        const auto again = settle(m_cache->load(netImageOf(url)));
        QVERIFY(again->done && again->value);
        QCOMPARE(again->value->size(), QSize(40, 30));
    }

    // A read notes the use of its file at most once a day (what orders the trim).
    void readingMarksTheFileUsedOnceADay_data()
    {
        QTest::addColumn<int64_t>("ageMs");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("two days") << int64_t(2 * 86'400'000) << true;
        QTest::newRow("just over a day") << int64_t(86'400'000 + 60'000) << true;
        QTest::newRow("an hour") << int64_t(3'600'000) << false;
    }
    void readingMarksTheFileUsedOnceADay()
    {
        QFETCH(int64_t, ageMs);
        QFETCH(bool, refreshed);
        VirtualClock clock(QDateTime::currentMSecsSinceEpoch());
        Clock::install(&clock);
        const QString url = QStringLiteral("https://cdn.example/p/used.png");
        QVERIFY(QDir().mkpath(folder()));
        const QString path = cachedFile(url);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngOf(4, 4));
        file.close();
        const int64_t before = clock.nowMs() - ageMs;
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(before), QFileDevice::FileModificationTime));
        file.close();
        const auto bytes = settle(m_cache->netBytesOf(url));
        QVERIFY(bytes->done && bytes->value);
        m_cache->waitForFiles(); // the mark is written in the background
        const int64_t after = QFileInfo(path).lastModified().toMSecsSinceEpoch();
        QCOMPARE(after == clock.nowMs(), refreshed);
        QCOMPARE(after == before, !refreshed);
    }

    void damagedCopyIsFetchedAgain_data()
    {
        QTest::addColumn<QByteArray>("copy");
        QTest::newRow("not a picture") << QByteArray("<html>not a picture</html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << pngOf(40, 30).left(40);
    }
    void damagedCopyIsFetchedAgain()
    {
        QFETCH(QByteArray, copy);
        const QByteArray good = pngOf(40, 30, Qt::blue);
        const QString url = put(QStringLiteral("bob/pic.png"), good);
        QVERIFY(QDir().mkpath(folder()));
        QFile file(cachedFile(url));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(copy);
        file.close();
        const auto out = settle(m_cache->load(netImageSized(url, 20)));
        QVERIFY(out->done && out->value);
        QCOMPARE(out->value->pixelColor(1, 1), QColor(Qt::blue));
        QCOMPARE(m_server->requestCount(pathOnServer(url)), 1);
        QTRY_COMPARE(QFileInfo(cachedFile(url)).size(), good.size());
    }

    void failureIsNotKeptTheNextViewRetries_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void failureIsNotKeptTheNextViewRetries()
    {
        QFETCH(int, status);
        const QString url = put(QStringLiteral("bob/later.png"), pngOf(10, 10));
        m_server->answerPath(pathOnServer(url), status);
        const auto failed = settle(m_cache->load(netImageOf(url)));
        QVERIFY(failed->done);
        const auto error = failed->errorAs<NetImageError>();
        QVERIFY(error);
        QCOMPARE(error->status(), status);
        QVERIFY(!QFile::exists(cachedFile(url)));

        m_server->clearAnswers();
        const auto again = settle(m_cache->load(netImageOf(url)));
        QVERIFY(again->done && again->value);
        QCOMPARE(again->value->size(), QSize(10, 10));
    }

    void bytesThatAreNotAPictureAreNotKept()
    {
        const QString url = put(QStringLiteral("bob/fake.png"), QByteArray("GIF89a but not really"));
        const auto out = settle(m_cache->load(netImageOf(url)));
        QVERIFY(out->done);
        QVERIFY(out->errorAs<NetImageDecodeError>());
        // The bytes read of the same address still come, and are then kept.
        const auto bytes = settle(m_cache->netBytesOf(url));
        QVERIFY(bytes->done && bytes->value);
        QCOMPARE(*bytes->value, QByteArray("GIF89a but not really"));
    }

    void readsRunningTogetherShareOneRead()
    {
        const QByteArray body(300'000, 'z');
        const QString url = put(QStringLiteral("bob/sticker.bin"), body, QStringLiteral("application/octet-stream"));
        const auto a = zt::launch(m_cache->netBytesOf(url));
        const auto b = zt::launch(m_cache->netBytesOf(url));
        const auto c = zt::launch(m_cache->netBytesOf(url));
        QTRY_VERIFY(a->done && b->done && c->done);
        QVERIFY(a->value && b->value && c->value);
        QCOMPARE(*c->value, body);
        QCOMPARE(m_server->requestCount(pathOnServer(url)), 1);
        QTRY_VERIFY(QFile::exists(cachedFile(url)));

        const auto d = settle(m_cache->netBytesOf(url));
        QVERIFY(d->done && d->value);
        QCOMPARE(*d->value, body);
        QCOMPARE(m_server->requestCount(pathOnServer(url)), 1); // from disk
    }

    void picturesLoadingTogetherShareOneLoad()
    {
        const QString url = put(QStringLiteral("bob/shared.png"), pngOf(64, 64));
        const auto a = zt::launch(m_cache->load(netImageSized(url, 32)));
        const auto b = zt::launch(m_cache->load(netImageSized(url, 32)));
        QTRY_VERIFY(a->done && b->done);
        QVERIFY(a->value && b->value);
        QCOMPARE(m_server->requestCount(pathOnServer(url)), 1);
        QCOMPARE(m_cache->decoded(netImageSized(url, 32)).size(), QSize(32, 32));
    }

    // The decoding threads are held busy while a view asks for one picture and then views
    // ask for another (newer, so it would go first); then some of the latter's views go.
    // A picture whose views are all gone is fetched and decoded all the same, but only
    // after the wanted one, so it is in memory when the list comes back to it.
    void aPictureWhoseViewsAreGoneIsDecodedAfterTheWantedOnes_data()
    {
        QTest::addColumn<int>("views");
        QTest::addColumn<int>("gone");
        QTest::newRow("its one view gone") << 1 << 1;
        QTest::newRow("one of two views gone") << 2 << 1;
        QTest::newRow("both views gone") << 2 << 2;
        QTest::newRow("views there") << 2 << 0;
    }
    void aPictureWhoseViewsAreGoneIsDecodedAfterTheWantedOnes()
    {
        QFETCH(int, views);
        QFETCH(int, gone);
        const QString aheadUrl = put(QStringLiteral("bob/ahead.png"), pngOf(30, 30));
        const QString passedUrl = put(QStringLiteral("bob/passed.png"), pngOf(20, 20));
        PictureDecodes &decodes = m_cache->decodes();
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
        QObject aheadView;
        std::vector<std::shared_ptr<zt::Outcome<QImage>>> loads;
        loads.push_back(zt::launch(noted(m_cache->load(netImageOf(aheadUrl), &aheadView), QStringLiteral("ahead"), &arrived)));
        QTRY_COMPARE(decodes.waiting(), 1);
        std::vector<std::unique_ptr<QObject>> owners;
        for (int i = 0; i < views; ++i) {
            owners.push_back(std::make_unique<QObject>());
            loads.push_back(zt::launch(
                noted(m_cache->load(netImageOf(passedUrl), owners.back().get()), QStringLiteral("passed"), &arrived)));
        }
        QTRY_COMPARE(decodes.waiting(), 2); // the reads of their files wait for a thread
        owners.erase(owners.begin(), owners.begin() + gone);
        latch.release(decodes.threads());
        QTRY_VERIFY(std::all_of(loads.cbegin(), loads.cend(), [](const auto &l) { return l->done; }));
        for (const auto &load : loads)
            QVERIFY(load->value);
        QCOMPARE(arrived.count(QStringLiteral("passed")), views);
        if (gone == views)
            QCOMPARE(arrived.first(), QStringLiteral("ahead"));
        QCOMPARE(m_cache->decodedCount(), 2);
        QCOMPARE(m_server->requestCount(pathOnServer(aheadUrl)), 1);
        QCOMPARE(m_server->requestCount(pathOnServer(passedUrl)), 1);

        // The next view has it from memory.
        QCOMPARE(m_cache->decoded(netImageOf(passedUrl)).size(), QSize(20, 20));
        QObject next;
        const auto again = settle(m_cache->load(netImageOf(passedUrl), &next));
        QVERIFY(again->done && again->value);
        QCOMPARE(m_server->requestCount(pathOnServer(passedUrl)), 1);
    }

    // A wanted picture's reply is held back while a picture whose one view went is loaded.
    // The latter is fetched only once the wanted one is in, though another wanted picture
    // comes and goes meanwhile; a view asking for it again lets it go at once.
    void aPictureNoViewWaitsForIsFetchedAfterTheWantedOnes_data()
    {
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("no view asks again") << false;
        QTest::newRow("a view asks again") << true;
    }
    void aPictureNoViewWaitsForIsFetchedAfterTheWantedOnes()
    {
        QFETCH(bool, askedAgain);
        const QString aheadUrl = put(QStringLiteral("bob/ahead.png"), pngOf(30, 30));
        const QString passedUrl = put(QStringLiteral("bob/passed.png"), pngOf(20, 20));
        const QString otherUrl = put(QStringLiteral("bob/other.png"), pngOf(10, 10));
        m_server->holdPath(pathOnServer(aheadUrl));
        const auto release = qScopeGuard([&] { m_server->releasePath(pathOnServer(aheadUrl)); });
        PictureDecodes &decodes = m_cache->decodes();

        QStringList arrived;
        QObject aheadView;
        std::vector<std::shared_ptr<zt::Outcome<QImage>>> loads;
        loads.push_back(zt::launch(noted(m_cache->load(netImageOf(aheadUrl), &aheadView), QStringLiteral("ahead"), &arrived)));
        QTRY_COMPARE(m_server->requestCount(pathOnServer(aheadUrl)), 1);
        {
            QObject passedView;
            loads.push_back(
                zt::launch(noted(m_cache->load(netImageOf(passedUrl), &passedView), QStringLiteral("passed"), &arrived)));
        }
        QTRY_VERIFY(decodes.waiting() == 0 && decodes.running() == 0); // its file read is over
        const auto other = settle(m_cache->load(netImageOf(otherUrl)));
        QVERIFY(other->done && other->value);
        QCOMPARE(m_server->requestCount(pathOnServer(passedUrl)), 0);

        QObject nextView;
        if (askedAgain) {
            const auto again = settle(m_cache->load(netImageOf(passedUrl), &nextView));
            QVERIFY(again->done && again->value);
            QCOMPARE(arrived, QStringList{QStringLiteral("passed")});
        }
        m_server->releasePath(pathOnServer(aheadUrl));
        QTRY_VERIFY(std::all_of(loads.cbegin(), loads.cend(), [](const auto &l) { return l->done; }));
        for (const auto &load : loads)
            QVERIFY(load->value);
        QCOMPARE(arrived, askedAgain ? QStringList({QStringLiteral("passed"), QStringLiteral("ahead")})
                                     : QStringList({QStringLiteral("ahead"), QStringLiteral("passed")}));
        QCOMPARE(m_server->requestCount(pathOnServer(passedUrl)), 1);
        QCOMPARE(m_cache->decoded(netImageOf(passedUrl)).size(), QSize(20, 20));
    }

    // The cache goes while a picture no view waits for waits behind a wanted one: both
    // loads end as failed, and nothing is fetched for the waiting one.
    void aLoadWaitingBehindOthersEndsWithTheCache()
    {
        const QString aheadUrl = put(QStringLiteral("bob/ahead.png"), pngOf(30, 30));
        const QString passedUrl = put(QStringLiteral("bob/passed.png"), pngOf(20, 20));
        m_server->holdPath(pathOnServer(aheadUrl));
        const auto release = qScopeGuard([&] { m_server->releasePath(pathOnServer(aheadUrl)); });
        QObject aheadView;
        const auto ahead = zt::launch(m_cache->load(netImageOf(aheadUrl), &aheadView));
        QTRY_COMPARE(m_server->requestCount(pathOnServer(aheadUrl)), 1);
        std::shared_ptr<zt::Outcome<QImage>> passed;
        {
            QObject passedView;
            passed = zt::launch(m_cache->load(netImageOf(passedUrl), &passedView));
        }
        PictureDecodes &decodes = m_cache->decodes();
        QTRY_VERIFY(decodes.waiting() == 0 && decodes.running() == 0);
        QVERIFY(!passed->done);

        m_cache.reset();
        QVERIFY(passed->done && !passed->value);
        QVERIFY(passed->errorAs<NetImageError>());
        m_server->releasePath(pathOnServer(aheadUrl));
        QTRY_VERIFY(ahead->done);
        QVERIFY(!ahead->value);
        QCOMPARE(m_server->requestCount(pathOnServer(passedUrl)), 0);
    }

    void onlyWebAddressesAreRead_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file://%1";
        QTest::newRow("bare path") << "%1";
        QTest::newRow("ftp") << "ftp://files.example/x.png";
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=";
        QTest::newRow("qrc") << "qrc:/x.png";
        QTest::newRow("plain http to another host") << "http://example.com/x.png";
    }
    void onlyWebAddressesAreRead()
    {
        QFETCH(QString, address);
        const QString secret = m_dir->filePath(QStringLiteral("secret.png"));
        QFile file(secret);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngOf(5, 5));
        file.close();
        const QString url = address.contains(QLatin1String("%1")) ? address.arg(secret) : address;
        const auto picture = settle(m_cache->load(netImageOf(url)));
        QVERIFY(picture->done);
        QVERIFY(!picture->value);
        const auto error = picture->errorAs<NetImageError>();
        QVERIFY(error);
        QCOMPARE(error->status(), 0);
        const auto bytes = settle(m_cache->netBytesOf(url));
        QVERIFY(bytes->done);
        QVERIFY(!bytes->value);
        QVERIFY(!QDir(folder()).exists());
    }

    void decodedAtTheAskedWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("size");
        QTest::newRow("own size") << 0 << QSize(400, 200);
        QTest::newRow("narrower") << 100 << QSize(100, 50);
        QTest::newRow("wider than the picture") << 800 << QSize(400, 200);
    }
    void decodedAtTheAskedWidth()
    {
        QFETCH(int, width);
        QFETCH(QSize, size);
        const QString url = put(QStringLiteral("bob/wide.png"), pngOf(400, 200));
        const auto out = settle(m_cache->load(netImageSized(url, width)));
        QVERIFY(out->done && out->value);
        QCOMPARE(out->value->size(), size);
    }

    void uprightByOrientationAtTheAskedWidth()
    {
        // A 60x20 picture stored on its side with the orientation "turned 90° clockwise".
        QImage stored(20, 60, QImage::Format_RGB32);
        stored.fill(Qt::green);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        if (!writer.write(stored))
            QSKIP("no JPEG writer here");
        const QImage upright = decodePicture(bytes, 30);
        QCOMPARE(upright.size(), QSize(30, 10));
    }

    void translucentPicturesArriveReadyToDraw()
    {
        QImage straight(8, 8, QImage::Format_ARGB32);
        straight.fill(QColor(200, 100, 50, 128));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(straight.save(&buffer, "PNG"));
        const QImage decoded = decodePicture(bytes, 0);
        QCOMPARE(decoded.format(), QImage::Format_ARGB32_Premultiplied);
        const QColor c = decoded.pixelColor(3, 3);
        QCOMPARE(c.alpha(), 128);
        QVERIFY(std::abs(c.red() - 200) <= 2 && std::abs(c.green() - 100) <= 2 && std::abs(c.blue() - 50) <= 2);
    }

    void decodedPicturesStayWithinTheirBounds()
    {
        m_cache->setLimits(2, 1 * kMiB);
        QStringList urls;
        for (int i = 0; i < 3; ++i)
            urls << put(QStringLiteral("bob/n%1.png").arg(i), pngOf(50, 50));
        for (const QString &url : urls)
            QVERIFY(settle(m_cache->load(netImageOf(url)))->value);
        QCOMPARE(m_cache->decodedCount(), 2);
        QVERIFY(m_cache->decoded(netImageOf(urls[0])).isNull()); // least recently used went first
        QVERIFY(!m_cache->decoded(netImageOf(urls[2])).isNull());

        // With the count bound out of the way the bytes decide: 300x300 RGB32 pictures
        // take 351 KiB each, so only two of them fit in 1 MiB.
        m_cache->setLimits(500, 1 * kMiB);
        for (int i = 0; i < 4; ++i)
            QVERIFY(settle(m_cache->load(netImageOf(put(QStringLiteral("bob/big%1.png").arg(i), pngOf(300, 300)))))
                        ->value);
        QVERIFY(m_cache->decodedBytes() <= 1 * kMiB);
        QVERIFY(m_cache->decodedCount() >= 2);
    }

    void aRunTrimsOnceTwentySecondsAfterItsFirstSave()
    {
        VirtualClock clock;
        Clock::install(&clock);
        QVERIFY(QDir().mkpath(folder()));
        const QString stale = QDir(folder()).filePath(QStringLiteral("left.7.part"));
        makeFile(stale, 10, clock.nowMs() - 2 * 3'600'000);

        QVERIFY(settle(m_cache->load(netImageOf(put(QStringLiteral("bob/one.png"), pngOf(8, 8)))))->value);
        QTRY_COMPARE(m_cache->savedFiles(), 1);
        QVERIFY(m_cache->trimScheduled());
        QVERIFY(settle(m_cache->load(netImageOf(put(QStringLiteral("bob/two.png"), pngOf(8, 8)))))->value);
        QTRY_COMPARE(m_cache->savedFiles(), 2);
        QCOMPARE(clock.pending(), 1); // the second save schedules nothing more
        clock.advance(19'999);
        QVERIFY(QFile::exists(stale));
        clock.advance(1);
        QTRY_VERIFY(!QFile::exists(stale));
    }
};

ZINDLE_TEST(TestDiskImages)
#include "tst_disk_images.moc"
