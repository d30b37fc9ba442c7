// The download center: finding an item by address or object, starting (a running or
// cached item is reused), pruning the automatic cache, the stored list and its restore,
// keeping the sender's copy while a download of it runs, and real downloads against the
// local service (progress, a dropped connection, retry, the list after a restart).

#include "test_main.h"

#include "social_fixture.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/local_store.h"
#include "media/download_center.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace mv;

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// A download the test finishes by hand.
struct FakeRun {
    QString url;
    QString name;
    QString folder;
    FetchProgress progress;
    std::function<void(bool, const QString &)> done;
};

QString writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

QStringList urlsOf(const QList<DownloadItem> &items)
{
    QStringList out;
    for (const DownloadItem &i : items)
        out << i.url;
    return out;
}

} // namespace

class TestDownloadCenter : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<FakeRun> m_runs;
    std::unique_ptr<DownloadCenter> m_center;

    QString file(const QString &name, const QByteArray &bytes = "x") { return writeFile(m_dir->filePath(name), bytes); }
    std::unique_ptr<DownloadCenter> fakeCenter()
    {
        return std::make_unique<DownloadCenter>(
            [this](QString url, QString name, FetchProgress progress, std::function<void(bool, const QString &)> done,
                   QString folder) -> QCoro::Task<void> {
                m_runs.append(FakeRun{url, name, folder, std::move(progress), std::move(done)});
                co_return;
            },
            DownloadCenter::Folders{[this] { return m_dir->filePath(QStringLiteral("downloads")); },
                                    [this] { return m_dir->filePath(QStringLiteral("cache")); }});
    }
    static json::array stored()
    {
        const auto v = parseJson(LocalStore::getString(QString::fromLatin1(keys::downloads)).value_or(QString()));
        return v && v->is_array() ? v->get_array() : json::array{};
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        LocalStore::openAt(m_dir->filePath(QStringLiteral("settings.sqlite")));
        qputenv("LOCALAPPDATA", m_dir->filePath(QStringLiteral("local")).toUtf8());
        m_runs.clear();
        m_center = fakeCenter();
    }
    void cleanup()
    {
        m_center.reset();
        Clock::install(nullptr);
        LocalStore::close();
        qunsetenv("LOCALAPPDATA");
        m_dir.reset();
    }

    void progress_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("progress");
        QTest::newRow("unknown total") << qint64(50) << qint64(0) << 0.0;
        QTest::newRow("half") << qint64(50) << qint64(100) << 0.5;
        QTest::newRow("more than announced") << qint64(150) << qint64(100) << 1.0;
    }
    void progress()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(double, progress);
        DownloadItem item;
        item.received = received;
        item.total = total;
        QCOMPARE(item.progress(), progress);
    }

    void find_data()
    {
        QTest::addColumn<QStringList>("listed"); // the items in list order
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("found"); // the item's address, empty for none
        const QString a = QStringLiteral("https://s.example/openim/u/a.png");
        QTest::newRow("exact") << QStringList{a} << a << a;
        QTest::newRow("another host, port and query")
            << QStringList{a} << QStringLiteral("http://127.0.0.1:10005/openim/u/a.png?x=1") << a;
        QTest::newRow("the exact address before an earlier item of the object")
            << QStringList{QStringLiteral("https://s.example/openim/u/a.png?t=2"), a} << a << a;
        QTest::newRow("by object, the first in list order")
            << QStringList{a + QStringLiteral("?t=2"), a + QStringLiteral("?t=3")} << a + QStringLiteral("?t=9")
            << a + QStringLiteral("?t=2");
        QTest::newRow("another object") << QStringList{a} << QStringLiteral("https://s.example/openim/u/b.png")
                                        << QString();
        QTest::newRow("empty address") << QStringList{a} << QString() << QString();
    }
    void find()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, wanted);
        QFETCH(QString, found);
        json::array list;
        for (int i = 0; i < listed.size(); ++i)
            list.push_back(json::object{{"url", jstr(listed[i])}, {"path", jstr(file(QStringLiteral("f%1").arg(i)))}});
        LocalStore::setString(QString::fromLatin1(keys::downloads), toJsonText(list));
        m_center->restore();
        QCOMPARE(m_center->items().size(), listed.size());
        const std::optional<DownloadItem> item = m_center->find(wanted);
        QCOMPARE(item ? item->url : QString(), found);
    }

    void startReusesRunningAndFinishedItems()
    {
        const QString url = QStringLiteral("https://s.example/openim/u/doc.pdf");
        m_center->warmCache(url, QStringLiteral("doc.pdf"));
        QCOMPARE(m_runs.size(), 1);
        QCOMPARE(m_runs[0].folder, m_dir->filePath(QStringLiteral("cache")));
        const DownloadItem again = m_center->start(url, QStringLiteral("doc.pdf"), 0, true);
        QCOMPARE(m_runs.size(), 1); // no second download while the first runs
        QCOMPARE(again.id, m_center->items().first().id);

        m_runs[0].progress(40, 100);
        QCOMPARE(m_center->items().first().progress(), 0.4);
        m_runs[0].done(true, file(QStringLiteral("doc.pdf")));
        QCOMPARE(m_center->items().first().state, DownloadState::done);
        QCOMPARE(m_center->items().first().total, int64_t(100));
        QCOMPARE(m_center->rememberedMediaFile(QStringLiteral("https://other.example/openim/u/doc.pdf")).value_or(QString()),
                 m_dir->filePath(QStringLiteral("doc.pdf")));

        // Asked as a user download, the cached copy is given as it is, not listed.
        const DownloadItem cached = m_center->start(url, QStringLiteral("doc.pdf"), 0, true);
        QCOMPARE(m_runs.size(), 1);
        QVERIFY(!cached.listed);
        QCOMPARE(cached.state, DownloadState::done);

        // Its file gone: a new download replaces it.
        QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("doc.pdf"))));
        const DownloadItem fresh = m_center->start(url, QStringLiteral("doc.pdf"), 0, true);
        QCOMPARE(m_runs.size(), 2);
        QVERIFY(fresh.id != cached.id);
        QCOMPARE(m_center->items().size(), 1);
        QCOMPARE(m_runs[1].folder, m_dir->filePath(QStringLiteral("downloads")));

        // A failed one too; a running one is never removed.
        m_center->remove(fresh.id);
        QCOMPARE(m_center->items().size(), 1);
        m_runs[1].done(false, QString());
        QCOMPARE(m_center->items().first().state, DownloadState::failed);
        m_center->start(url, QStringLiteral("doc.pdf"), 0, true);
        QCOMPARE(m_runs.size(), 3);
        QCOMPARE(m_center->items().size(), 1);
    }

    void retryKeepsTheItem()
    {
        const DownloadItem item = m_center->start(QStringLiteral("https://s.example/openim/u/r.bin"),
                                                  QStringLiteral("r.bin"), 10, true);
        m_runs[0].progress(5, 10);
        m_runs[0].done(false, QString());
        m_center->retry(item.id);
        QCOMPARE(m_runs.size(), 2);
        QCOMPARE(m_center->items().first().id, item.id);
        QCOMPARE(m_center->items().first().received, int64_t(0));
        QCOMPARE(m_center->items().first().state, DownloadState::running);
        // A completion of the earlier run changes nothing now.
        m_runs[0].done(true, file(QStringLiteral("stale.bin")));
        QCOMPARE(m_center->items().first().state, DownloadState::running);
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("stale.bin"))));
    }

    void pruning_data()
    {
        QTest::addColumn<QList<qint64>>("sizesMiB"); // unlisted files finished one after another
        QTest::addColumn<qint64>("keptMiB");          // the file finished last
        QTest::addColumn<int>("evicted");             // how many of the oldest are gone at the end
        QTest::newRow("20 present and one more: the oldest goes") << QList<qint64>(20, 1) << qint64(1) << 1;
        QTest::newRow("19 present and one more: none goes") << QList<qint64>(19, 1) << qint64(1) << 0;
        QTest::newRow("above 400 MiB the oldest go, also with fewer than 19")
            << QList<qint64>{300, 300} << qint64(1) << 1;
        QTest::newRow("pruned on the way, then exactly 400 MiB stay")
            << QList<qint64>{150, 150, 150, 100} << qint64(1) << 1;
        QTest::newRow("the kept file is never counted, however large")
            << QList<qint64>{100} << qint64(5000) << 0;
    }
    void pruning()
    {
        QFETCH(QList<qint64>, sizesMiB);
        QFETCH(qint64, keptMiB);
        QFETCH(int, evicted);
        VirtualClock clock;
        Clock::install(&clock);
        const auto finish = [&](const QString &name, int64_t size, bool listed) {
            clock.advance(1);
            m_center->start(QStringLiteral("https://s.example/openim/u/") + name, name, size, listed);
            m_runs.last().done(true, file(name));
            return m_dir->filePath(name);
        };
        // A listed download, the oldest and large, that pruning never touches.
        const QString listed = finish(QStringLiteral("listed"), 900 * kMiB, true);
        QStringList paths;
        for (int i = 0; i < sizesMiB.size(); ++i)
            paths << finish(QStringLiteral("c%1").arg(i), sizesMiB[i] * kMiB, false);
        const QString kept = finish(QStringLiteral("new"), keptMiB * kMiB, false);
        for (int i = 0; i < sizesMiB.size(); ++i)
            QCOMPARE(QFile::exists(paths[i]), i >= evicted);
        QVERIFY(QFile::exists(listed));
        QVERIFY(QFile::exists(kept));
        QCOMPARE(m_center->items().size(), sizesMiB.size() + 2 - evicted);
        QCOMPARE(qsizetype(stored().size()), m_center->items().size());
    }

    void restore_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("missing file dropped, others kept in order")
            << R"([{"url":"u1","path":"$/a"},{"url":"u2","path":"$/gone"},{"url":"u3","path":"$/b"}])"
            << QStringList{"u1", "u3"};
        QTest::newRow("elements that are not objects, without address or path")
            << R"([1,"x",null,{"path":"$/a"},{"url":"u1"},{"url":"u2","path":"$/a"}])" << QStringList{"u2"};
        QTest::newRow("a path that is a folder") << R"([{"url":"u1","path":"$"}])" << QStringList{};
        QTest::newRow("not a list") << R"({"url":"u1","path":"$/a"})" << QStringList{};
        QTest::newRow("not JSON") << "[{" << QStringList{};
    }
    void restore()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, urls);
        file(QStringLiteral("a"));
        file(QStringLiteral("b"));
        LocalStore::setString(QString::fromLatin1(keys::downloads), stored.replace(QLatin1Char('$'), m_dir->path()));
        m_center->restore();
        QCOMPARE(urlsOf(m_center->items()), urls);
    }

    void restoredEntryDefaultsAndOncePerProcess()
    {
        const QString path = file(QStringLiteral("only"));
        LocalStore::setString(QString::fromLatin1(keys::downloads),
                              QStringLiteral(R"([{"url":"https://s.example/o/only","path":"%1","listed":"no",)"
                                             R"("total":"12","seen":1.5}])")
                                  .arg(path));
        QSignalSpy changed(m_center.get(), &DownloadCenter::changed);
        m_center->restore();
        QCOMPARE(m_center->items().size(), 1);
        const DownloadItem item = m_center->items().first();
        QCOMPARE(item.id, QStringLiteral("dlhttps://s.example/o/only"));
        QCOMPARE(item.name, QStringLiteral("file"));
        QVERIFY(item.listed);
        QCOMPARE(item.total, int64_t(0));
        QCOMPARE(item.received, int64_t(0));
        QCOMPARE(item.seen, int64_t(0));
        QCOMPARE(item.state, DownloadState::done);
        QCOMPARE(m_center->rememberedMediaFile(QStringLiteral("https://s.example/o/only")).value_or(QString()), path);
        QCOMPARE(changed.count(), 1);

        m_center->restore();
        QCOMPARE(m_center->items().size(), 1);
        QCOMPARE(changed.count(), 1);

        // The stored form: finished items only, keys in their order.
        m_center->start(QStringLiteral("https://s.example/o/running"), QStringLiteral("r"), 0);
        m_center->remember();
        QCOMPARE(LocalStore::getString(QString::fromLatin1(keys::downloads)).value_or(QString()),
                 QStringLiteral(R"([{"id":"dlhttps://s.example/o/only","name":"file","url":"https://s.example/o/only",)"
                                R"("path":"%1","total":0,"received":0,"listed":true,"seen":0}])")
                     .arg(path));
    }

    void keepLocalDropsTheRunItAdopts()
    {
        const QString url = QStringLiteral("https://s.example/openim/u/sent.jpg");
        m_center->warmCache(url, QStringLiteral("sent.jpg"), 0);
        QCOMPARE(m_runs.size(), 1);
        QVERIFY(zt::runToEnd(
            [](DownloadCenter *c, QString url) -> QCoro::Task<bool> {
                co_await c->keepLocal(url, QByteArray("jpeg bytes"), QStringLiteral("sent.jpg"), QString(), 10);
                co_return true;
            }(m_center.get(), url)));
        const DownloadItem kept = m_center->items().first();
        QCOMPARE(kept.state, DownloadState::done);
        QVERIFY(QFile::exists(kept.path));
        QCOMPARE(kept.total, int64_t(10));

        // The adopted run ends later: its file is deleted and the kept one stays.
        const QString runFile = file(QStringLiteral("sent-run.jpg"));
        m_runs[0].done(true, runFile);
        QVERIFY(!QFile::exists(runFile));
        QCOMPARE(m_center->items().size(), 1);
        QCOMPARE(m_center->items().first().path, kept.path);
        QCOMPARE(m_center->cachedPath(url).value_or(QString()), kept.path);
    }

    void keepLocalWithNothingToKeep()
    {
        QVERIFY(zt::runToEnd(
            [](DownloadCenter *c) -> QCoro::Task<bool> {
                co_await c->keepLocal(QStringLiteral("https://s.example/o/x"), {}, QString(), QStringLiteral("/no/such"),
                                      3);
                co_return true;
            }(m_center.get())));
        QVERIFY(m_center->items().isEmpty());
    }

    void fetchMediaBytesReadsOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address"); // "$" stands for the stored object's address
        QTest::addColumn<bool>("read");
        QTest::newRow("the object") << "$" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a local file") << "file://%1" << false;
        QTest::newRow("a bare path") << "%1" << false;
        QTest::newRow("missing object") << "$-gone" << false;
    }
    void fetchMediaBytesReadsOnlyWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, read);
        st::Service service;
        const QString key = service.server.putObject(QStringLiteral("u/b.bin"), QStringLiteral("application/pdf"),
                                                     QByteArray("object bytes"));
        const QString secret = file(QStringLiteral("secret.txt"), "local secret");
        address.replace(QLatin1Char('$'), service.server.baseUrl() + QStringLiteral("/openim/") + key);
        if (address.contains(QLatin1String("%1")))
            address = address.arg(secret);
        service.server.recordRequests(true);
        const std::optional<QByteArray> got = zt::runToEnd(fetchMediaBytes(address));
        QCOMPARE(got.has_value(), read);
        if (read)
            QCOMPARE(*got, QByteArray("object bytes"));
        if (!address.startsWith(QLatin1String("http")))
            QCOMPARE(service.server.recordedRequests().size(), 0);
    }

    // Real downloads through the bridge against the local service.
    void downloadFromTheStorage()
    {
        st::Service service;
        const st::Account bob = service.account(QStringLiteral("bob"));
        QByteArray body(400'000, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(i * 13);
        const QString key = service.server.putObject(bob.userID + QStringLiteral("/report.pdf"),
                                                     QStringLiteral("application/pdf"), body);
        const QString url = service.server.baseUrl() + QStringLiteral("/openim/") + key;
        const QString objectPath = QStringLiteral("/openim/") + key;
        const QString folder = m_dir->filePath(QStringLiteral("real-downloads"));
        auto center = std::make_unique<DownloadCenter>(
            [](QString url, QString name, FetchProgress progress, std::function<void(bool, const QString &)> done,
               QString folder) { return runDownload(url, name, std::move(progress), std::move(done), folder); },
            DownloadCenter::Folders{[folder] { return folder; }, [folder] { return folder; }});

        // Dropped half-way: failed, and nothing is left in the folder.
        QVERIFY(service.server.setStorageFault(objectPath, QStringLiteral("drop")));
        const DownloadItem item = center->start(url, QStringLiteral("report.pdf"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(center->items().first().state, DownloadState::failed, 20'000);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(stored().empty());

        // Slow: progress shows before the end; the retry succeeds.
        QVERIFY(service.server.setStorageFault(objectPath, QStringLiteral("slow")));
        bool partway = false;
        QStringList whileRunning;
        connect(center.get(), &DownloadCenter::changed, this, [&] {
            const DownloadItem &i = center->items().first();
            if (i.state == DownloadState::running && i.received > 0 && i.received < i.total && !partway) {
                partway = true;
                whileRunning = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            }
        });
        center->retry(item.id);
        QTRY_COMPARE_WITH_TIMEOUT(center->items().first().state, DownloadState::done, 30'000);
        QVERIFY(partway);
        // Until it is whole, the body is only in a partial file, never under its name.
        QCOMPARE(whileRunning.size(), 1);
        QVERIFY(whileRunning.first().startsWith(QStringLiteral("report.pdf.")));
        QVERIFY(whileRunning.first().endsWith(QStringLiteral(".part")));
        const DownloadItem done = center->items().first();
        QCOMPARE(done.id, item.id);
        QCOMPARE(done.total, int64_t(body.size()));
        QFile got(done.path);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), body);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.pdf")});

        // A second download next to it; after a restart the list comes back without the
        // one whose file went meanwhile.
        QVERIFY(service.server.setStorageFault(objectPath, QStringLiteral("none")));
        const QString otherKey = service.server.putObject(bob.userID + QStringLiteral("/notes.txt"),
                                                          QStringLiteral("text/plain"), QByteArray("notes"));
        center->start(service.server.baseUrl() + QStringLiteral("/openim/") + otherKey, QStringLiteral("notes.txt"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(center->items().first().state, DownloadState::done, 20'000);
        QVERIFY(QFile::remove(center->items().first().path));
        center.reset();
        DownloadCenter restarted(nullptr);
        restarted.restore();
        QCOMPARE(urlsOf(restarted.items()), QStringList{url});
        QCOMPARE(restarted.cachedPath(url).value_or(QString()), done.path);
    }
};

ZINDLE_TEST(TestDownloadCenter)
#include "tst_download_center.moc"
