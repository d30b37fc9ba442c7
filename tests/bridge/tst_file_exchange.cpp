// Media between the services, the disk and the clipboard: the suggested names, the
// streamed download with its progress and its failures, downloads that never overwrite,
// copying through the private copy folder, saving through the program's save dialog
// (and the browser when the program has none), and the open-with refusal texts.

#include "test_main.h"
#include "run_task.h"
#include "http_stub.h"

#include "bridge/app_folders.h"
#include "bridge/bridge.h"
#include "bridge/fake_native.h"
#include "bridge/file_exchange.h"
#include "bridge/native_bridge.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"

#include "embed/local_messenger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using bridgetest::HttpStub;
using bridgetest::StubAnswer;
using embed::MethodReply;
using embed::Value;

namespace {
const QString kMedia = QStringLiteral("zindle/media");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

Q_DECLARE_METATYPE(embed::MethodReply)
Q_DECLARE_METATYPE(bridgetest::StubAnswer)

class TestFileExchange : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_clock = std::make_unique<VirtualClock>(1'700'000'000'000);
        Clock::install(m_clock.get());
        m_stub = std::make_unique<HttpStub>();
        Endpoints::setApiRootOverride(m_stub->base());
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        m_native = std::make_unique<FakeNative>(m_pair->host());
        NativeBridge::bind(m_pair->app());
        m_opened.clear();
        setUrlOpenerForTests([this](const QUrl &u) {
            m_opened << u.toString();
            return true;
        });
        QVERIFY(m_dir.isValid());
        qputenv("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("run")).toUtf8());
        QDir().mkpath(m_dir.filePath(QStringLiteral("run")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        mvApplyLang(MvLang::zh);
    }
    void cleanup()
    {
        mvApplyLang(MvLang::zh);
        setUrlOpenerForTests(nullptr);
        NativeBridge::unbind();
        m_native.reset();
        m_pair.reset();
        Endpoints::setApiRootOverride(std::nullopt);
        m_stub.reset();
        Clock::install(nullptr);
        m_clock.reset();
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void suggestedNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QString ms = QStringLiteral("1700000000000");
        QTest::newRow("given name kept") << "https://x.example/a/b.png" << "image" << " report.pdf " << "report.pdf";
        QTest::newRow("extension lower-cased") << "https://x.example/a/b.JPEG" << "image" << "" << "Zindle_" + ms + ".jpeg";
        QTest::newRow("no dot, video") << "https://x.example/a/blob" << "video" << "" << "Zindle_" + ms + ".mp4";
        QTest::newRow("six letters, picture") << "https://x.example/x.abcdef" << "image" << "" << "Zindle_" + ms + ".jpg";
        QTest::newRow("six letters, video") << "https://x.example/x.abcdef" << "video" << "name" << "Zindle_" + ms + ".mp4";
        QTest::newRow("not an address") << "::" << "file" << "" << "Zindle_" + ms + ".jpg";
    }
    void suggestedNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(mediaFileName(url, kind, name), expected);
    }

    // First chunk and end reported; without a length the total is 0 until the end.
    void fetchReportsProgress_data()
    {
        QTest::addColumn<bool>("length");
        QTest::newRow("with length") << true;
        QTest::newRow("without length") << false;
    }
    void fetchReportsProgress()
    {
        QFETCH(bool, length);
        const QByteArray body(300'000, 'z');
        m_stub->answer(QStringLiteral("/f"), StubAnswer{200, body, length});
        QList<std::pair<int64_t, int64_t>> reports;
        const QString target = m_dir.filePath(QStringLiteral("f.bin"));
        QVERIFY(zt::awaitToEnd(fetchTo(QUrl(m_stub->url(QStringLiteral("/f"))), target,
                                       [&](int64_t r, int64_t t) { reports.append({r, t}); })));
        QCOMPARE(readAll(target), body);
        QVERIFY(reports.size() >= 2);
        QCOMPARE(reports.front().second, length ? int64_t(body.size()) : int64_t(0));
        QCOMPARE(reports.back(), (std::pair<int64_t, int64_t>{body.size(), body.size()}));
    }

    void fetchFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<bool>("fileKept"); // the earlier file is left as it was
        QTest::newRow("not found") << 404 << qint64(-1) << true;
        QTest::newRow("server error") << 500 << qint64(-1) << true;
        QTest::newRow("cut short") << 200 << qint64(5000) << false;
    }
    void fetchFailures()
    {
        QFETCH(int, status);
        QFETCH(qint64, announced);
        QFETCH(bool, fileKept);
        m_stub->answer(QStringLiteral("/f"), StubAnswer{status, QByteArray(100, 'b'), true, announced});
        const QString target = m_dir.filePath(QStringLiteral("old.bin"));
        writeFile(target, "earlier");
        QVERIFY(!zt::awaitToEnd(fetchTo(QUrl(m_stub->url(QStringLiteral("/f"))), target)));
        QCOMPARE(QFile::exists(target), fileKept);
        if (fileKept)
            QCOMPARE(readAll(target), QByteArray("earlier"));
    }

    // Plain http only to this machine: another host is never asked.
    void fetchRefusesPlainHttpElsewhere()
    {
        const QString target = m_dir.filePath(QStringLiteral("x.bin"));
        QVERIFY(!zt::awaitToEnd(fetchTo(QUrl(QStringLiteral("http://example.com/x")), target)));
        QVERIFY(!zt::awaitToEnd(fetchTo(QUrl(QStringLiteral("file:///etc/passwd")), target)));
        QVERIFY(!QFile::exists(target));
    }

    void downloadsNeverOverwrite()
    {
        m_stub->answer(QStringLiteral("/a.pdf"), StubAnswer{200, "pdf-bytes"});
        const QString folder = m_dir.filePath(QStringLiteral("dl"));
        QStringList paths;
        for (int i = 0; i < 2; ++i) {
            bool ok = false;
            zt::awaitToEnd(runDownload(m_stub->url(QStringLiteral("/a.pdf")), QStringLiteral("a.pdf"), {},
                                       [&](bool good, const QString &path) {
                                           ok = good;
                                           paths << path;
                                       },
                                       folder));
            QVERIFY(ok);
        }
        QCOMPARE(paths, (QStringList{QDir(folder).filePath(QStringLiteral("a.pdf")),
                                     QDir(folder).filePath(QStringLiteral("a (1).pdf"))}));
        bool ok = true;
        QString path = QStringLiteral("unset");
        zt::awaitToEnd(runDownload(m_stub->url(QStringLiteral("/gone")), QStringLiteral("b.pdf"), {},
                                   [&](bool good, const QString &p) {
                                       ok = good;
                                       path = p;
                                   },
                                   folder));
        QVERIFY(!ok);
        QCOMPARE(path, QString());
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("b.pdf"))));
    }

    // A download that fails leaves nothing in the folder, not even its partial file;
    // one that succeeds leaves only its file.
    void downloadsLeaveNoPartialFile_data()
    {
        QTest::addColumn<StubAnswer>("answer");
        QTest::addColumn<bool>("ok");
        QTest::newRow("whole") << StubAnswer{200, "doc-bytes"} << true;
        QTest::newRow("cut short") << StubAnswer{200, "doc", true, 100} << false;
        QTest::newRow("refused") << StubAnswer{404, "missing"} << false;
    }
    void downloadsLeaveNoPartialFile()
    {
        QFETCH(StubAnswer, answer);
        QFETCH(bool, ok);
        m_stub->answer(QStringLiteral("/c.pdf"), answer);
        const QString folder = m_dir.filePath(QStringLiteral("parts-") + QString::fromLatin1(QTest::currentDataTag()));
        bool good = !ok;
        zt::awaitToEnd(runDownload(m_stub->url(QStringLiteral("/c.pdf")), QStringLiteral("c.pdf"), {},
                                   [&](bool g, const QString &) { good = g; }, folder));
        QCOMPARE(good, ok);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 ok ? QStringList{QStringLiteral("c.pdf")} : QStringList());
    }

    // The copy lands in the private copy folder; a second copy replaces the first.
    void copyGoesThroughThePrivateFolder()
    {
        m_stub->answer(QStringLiteral("/p1.png"), StubAnswer{200, "one"});
        m_stub->answer(QStringLiteral("/p2.png"), StubAnswer{200, "two"});
        m_native->reply(kMedia, QStringLiteral("copyFile"), MethodReply::success({}));
        QCOMPARE(zt::awaitToEnd(copyMedia(m_stub->url(QStringLiteral("/p1.png")), QStringLiteral("image"),
                                          QStringLiteral("a.png"))),
                 std::nullopt);
        const QString first = m_native->callsOf(kMedia, QStringLiteral("copyFile")).last().arguments.find(QStringLiteral("path"))->toString();
        QCOMPARE(readAll(first), QByteArray("one"));
        QVERIFY(first.startsWith(privateTempDir() + QStringLiteral("/zindle-copy/")));
        QCOMPARE(QFileInfo(privateTempDir()).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(zt::awaitToEnd(copyMedia(m_stub->url(QStringLiteral("/p2.png")), QStringLiteral("image"),
                                          QStringLiteral("b.png"))),
                 std::nullopt);
        QVERIFY(!QFile::exists(first));
    }

    void copyTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("programCopies");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("a file") << "file" << "/p.png" << true << "这台设备还不能复制图片和视频"
                                << "This device can't copy images or videos yet";
        QTest::newRow("not downloaded") << "image" << "/none.png" << true << "下载失败" << "Download failed";
        QTest::newRow("program failed") << "video" << "/p.png" << false << "复制失败" << "Couldn't copy";
    }
    void copyTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(bool, programCopies);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        m_stub->answer(QStringLiteral("/p.png"), StubAnswer{200, "pic"});
        m_native->reply(kMedia, QStringLiteral("copyFile"),
                        programCopies ? MethodReply::success({}) : MethodReply::error(QStringLiteral("copy"), QString()));
        QCOMPARE(zt::awaitToEnd(copyMedia(m_stub->url(path), kind, QStringLiteral("x.png"))), std::optional<QString>(zh));
        mvApplyLang(MvLang::en);
        QCOMPARE(zt::awaitToEnd(copyMedia(m_stub->url(path), kind, QStringLiteral("x.png"))), std::optional<QString>(en));
    }

    void saveOutcomes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<MethodReply>("reply");
        QTest::addColumn<QString>("expected"); // "none", "" or the text
        QTest::addColumn<int>("opened");
        QTest::newRow("saved") << "/v.mp4" << MethodReply::success({}) << "none" << 0;
        QTest::newRow("cancelled") << "/v.mp4" << MethodReply::error(QStringLiteral("cancelled"), QStringLiteral("cancelled")) << "" << 0;
        QTest::newRow("failed quietly") << "/v.mp4" << MethodReply::error(QStringLiteral("save"), QString()) << "保存失败" << 0;
        QTest::newRow("no save dialog") << "/v.mp4" << MethodReply::notImplemented() << "none" << 1;
        QTest::newRow("not downloaded") << "/none.mp4" << MethodReply::success({}) << "下载失败" << 0;
        QTest::newRow("empty body") << "/empty.mp4" << MethodReply::success({}) << "下载失败" << 0;
    }
    void saveOutcomes()
    {
        QFETCH(QString, path);
        QFETCH(MethodReply, reply);
        QFETCH(QString, expected);
        QFETCH(int, opened);
        m_stub->answer(QStringLiteral("/v.mp4"), StubAnswer{200, "video"});
        m_stub->answer(QStringLiteral("/empty.mp4"), StubAnswer{200, ""});
        m_native->reply(kMedia, QStringLiteral("saveMedia"), reply);
        const std::optional<QString> got = zt::awaitToEnd(saveMedia(m_stub->url(path), QStringLiteral("video"), QString()));
        QCOMPARE(got.value_or(QStringLiteral("none")), expected);
        QCOMPARE(m_opened.size(), opened);
        if (path == QLatin1String("/v.mp4")) {
            const auto call = m_native->callsOf(kMedia, QStringLiteral("saveMedia")).last();
            QCOMPARE(call.arguments.find(QStringLiteral("bytes"))->toBytes(), QByteArray("video"));
            QCOMPARE(call.arguments.find(QStringLiteral("name"))->toString(), QStringLiteral("Zindle_1700000000000.mp4"));
        }
    }

    // The program's refusals of "openWith" reach the user in the user's language.
    void openWithRefusals_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("en");
        QTest::newRow("runnable file") << "这个文件可能不安全，不能直接打开"
                                       << "This file may be unsafe and can't be opened directly";
        QTest::newRow("not downloaded") << "文件没有下载好" << "The file hasn't finished downloading";
        QTest::newRow("no application") << "" << "No app can open this file";
    }
    void openWithRefusals()
    {
        QFETCH(QString, message);
        QFETCH(QString, en);
        m_native->reply(kMedia, QStringLiteral("openWith"), MethodReply::error(QStringLiteral("open"), message));
        const QString zh = message.isEmpty() ? QStringLiteral("没有可以打开这个文件的应用") : message;
        QCOMPARE(zt::awaitToEnd(bridgeOpenPath(QStringLiteral("/tmp/x"))), std::optional<QString>(zh));
        mvApplyLang(MvLang::en);
        QCOMPARE(zt::awaitToEnd(bridgeOpenPath(QStringLiteral("/tmp/x"))), std::optional<QString>(en));
    }

    // Addresses and texts alike: only the web, mail and the application's own links
    // reach the system's handler.
    void opensOnlySafeAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://zindle.example/x" << true;
        QTest::newRow("http with a port") << "http://127.0.0.1:8080/x" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://zindle.example/" << true;
        QTest::newRow("mailto") << "mailto:a@b.example" << true;
        QTest::newRow("own scheme") << "zindle-test://join/abc" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("smb") << "smb://host/share" << false;
        QTest::newRow("web without a host") << "https://" << false;
        QTest::newRow("no scheme") << "zindle.example/x" << false;
    }
    void opensOnlySafeAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        QCOMPARE(bridgeOpenUrl(QUrl(url)), opened);
        QCOMPARE(bridgeOpenUrl(QStringLiteral("  ") + url + QStringLiteral("\n")), opened);
        QCOMPARE(m_opened.size(), opened ? 2 : 0);
    }

    // A text is read strictly: one that does not parse opens nothing; and what the
    // handler answers comes back (no browser: false).
    void textsThatDoNotParseAndMissingBrowsers()
    {
        QVERIFY(!bridgeOpenUrl(QStringLiteral("https://zindle.example/a b")));
        QVERIFY(!bridgeOpenUrl(QString()));
        QVERIFY(m_opened.isEmpty());
        setUrlOpenerForTests([](const QUrl &) { return false; });
        QVERIFY(!bridgeOpenUrl(QStringLiteral("https://zindle.example/")));
    }

private:
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<HttpStub> m_stub;
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    std::unique_ptr<FakeNative> m_native;
    QStringList m_opened;
    QTemporaryDir m_dir;
};

ZINDLE_TEST(TestFileExchange)
#include "tst_file_exchange.moc"
