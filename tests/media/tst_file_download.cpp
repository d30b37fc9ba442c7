// A file downloaded from the local service through the file page, watched in the file
// row: progress while it comes, a failure that leaves nothing behind when the storage
// drops the connection, success on retry; an address naming a local file is never
// read, neither as a download nor as a thumbnail.

#include "test_main.h"

#include "test_pictures.h"
#include "ui/ui_fixture.h"

#include "bridge/file_exchange.h"
#include "core/disk_images.h"
#include "core/endpoints.h"
#include "dev_server.h"
#include "media/file_page.h"
#include "media/file_views.h"
#include "ui/toolkit/net_image.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

std::unique_ptr<DownloadCenter> realCenter(const QString &downloads, const QString &cache)
{
    return std::make_unique<DownloadCenter>(
        [](QString url, QString name, FetchProgress progress, std::function<void(bool, const QString &)> done,
           QString folder) { return runDownload(url, name, std::move(progress), std::move(done), folder); },
        DownloadCenter::Folders{[downloads] { return downloads; }, [cache] { return cache; }});
}

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

} // namespace

class TestFileDownload : public QObject {
    Q_OBJECT

    std::unique_ptr<devserver::DevServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bob;

    QString folder(const char *name) const { return m_dir->filePath(QLatin1String(name)); }

private slots:
    void init()
    {
        uitest::useSourceTexts();
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<devserver::DevServer>();
        QVERIFY(m_server->listen(0));
        Endpoints::setApiRootOverride(m_server->baseUrl());
        m_bob = m_server->addUser(QStringLiteral("bob@zindle.test"), QStringLiteral("Pass-1234"), QStringLiteral("bob"));
    }
    void cleanup()
    {
        setNetImageLoader({});
        Endpoints::setApiRootOverride(std::nullopt);
        m_server.reset();
        m_dir.reset();
    }

    void downloadFailsWhenDroppedAndSucceedsOnRetry()
    {
        QByteArray body(400'000, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(i * 7);
        const QString key =
            m_server->putObject(m_bob + QStringLiteral("/report.pdf"), QStringLiteral("application/pdf"), body);
        const QString objectPath = QStringLiteral("/openim/") + key;
        const QString url = m_server->baseUrl() + objectPath;
        const QString downloads = folder("downloads");
        auto center = realCenter(downloads, folder("cache"));

        uitest::Stage stage;
        auto *page = new FilePage(center.get(), {url, QStringLiteral("report.pdf"), body.size(), {}, {}, {}, {}});
        stage.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/file")));
        FileRow row(center.get(), url, QStringLiteral("report.pdf"), body.size(), {}, 240, [] {});
        const QString idle = QStringLiteral("391 KB · PDF");
        QCOMPARE(row.line().text, idle);

        // The storage drops the connection half-way: failed, nothing left on disk.
        QVERIFY(m_server->setStorageFault(objectPath, QStringLiteral("drop")));
        page->actionButton()->tap();
        QVERIFY(row.showsRing());
        QTRY_COMPARE_WITH_TIMEOUT(page->actionButton()->action().label, QStringLiteral("重新下载"), 20'000);
        QCOMPARE(center->items().first().state, DownloadState::failed);
        QCOMPARE(row.line().text, idle);
        QVERIFY(!row.showsRing());
        QCOMPARE(filesIn(downloads), QStringList());

        // Slowly this time: the row shows the progress, then the file is whole.
        QVERIFY(m_server->setStorageFault(objectPath, QStringLiteral("slow")));
        QStringList partway;
        QStringList buttonPartway;
        connect(center.get(), &DownloadCenter::changed, this, [&] {
            const DownloadItem &i = center->items().first();
            if (i.state == DownloadState::running && i.received > 0 && i.received < i.total) {
                partway << row.line().text;
                buttonPartway << page->actionButton()->action().label;
            }
        });
        page->actionButton()->tap();
        QTRY_COMPARE_WITH_TIMEOUT(center->items().first().state, DownloadState::done, 30'000);
        QVERIFY(!partway.isEmpty());
        QVERIFY2(partway.first().endsWith(QStringLiteral(" / 391 KB")), qPrintable(partway.first()));
        QVERIFY(buttonPartway.first().startsWith(QStringLiteral("下载中 ")));
        QCOMPARE(row.line().text, QStringLiteral("已下载 · 391 KB"));
        QCOMPARE(page->actionButton()->action().label, QStringLiteral("下载文件"));
        QCOMPARE(filesIn(downloads), QStringList{QStringLiteral("report.pdf")});
        QFile got(center->items().first().path);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), body);
    }

    // A sender can write any address into a message; a local file's is never read.
    void localFileAddressIsNeverRead_data()
    {
        QTest::addColumn<QString>("form"); // %1: the secret file's path
        QTest::newRow("file URL") << "file://%1";
        QTest::newRow("file URL with a host") << "file://localhost%1";
        QTest::newRow("upper-case scheme") << "FILE://%1";
    }
    void localFileAddressIsNeverRead()
    {
        QFETCH(QString, form);
        const QByteArray picture = zt::pngBytes(QSize(64, 64), Qt::red);
        const QString secret = m_dir->filePath(QStringLiteral("secret.png"));
        {
            QFile f(secret);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(picture);
        }
        const QString url = form.arg(secret);
        const QString downloads = folder("downloads");
        auto center = realCenter(downloads, folder("cache"));
        DiskImageCache pictures(folder("images"));
        installNetImages(&pictures);

        // As a thumbnail: the badge stays.
        FileRow row(center.get(), url, QStringLiteral("secret.png"), picture.size(), {}, 240, [] {});
        QSignalSpy settled(&row, &FileRow::thumbnailSettled);
        QTRY_VERIFY(settled.count() >= 1);
        QVERIFY(row.thumbnail().isNull());

        // As a download: it fails and no copy of the file appears anywhere.
        FilePage page(center.get(), {url, QStringLiteral("secret.png"), picture.size(), {}, {}, {}, {}});
        page.actionButton()->tap();
        QTRY_COMPARE(center->items().first().state, DownloadState::failed);
        QCOMPARE(filesIn(downloads), QStringList());
        QCOMPARE(filesIn(folder("images")), QStringList());
        QCOMPARE(filesIn(folder("cache")), QStringList());
    }
};

ZINDLE_TEST(TestFileDownload)
#include "tst_file_download.moc"
