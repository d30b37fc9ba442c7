// Re-encodes asked of the program: the clip read back with its fall-backs, the sending
// limit tried quality by quality, and slimming that must pay, against a scripted
// stand-in of the program.

#include "test_main.h"
#include "run_task.h"

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "bridge/native_call.h"
#include "bridge/video_export.h"

#include "embed/local_messenger.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using embed::MethodReply;
using embed::Value;

namespace {
const QString kMedia = QStringLiteral("zindle/media");
} // namespace

class TestVideoExport : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        m_native = std::make_unique<FakeNative>(m_pair->host());
        NativeBridge::bind(m_pair->app());
        m_asked.clear();
        m_sources.clear();
    }
    void cleanup()
    {
        NativeBridge::unbind();
        m_native.reset();
        m_pair.reset();
    }

    void trimReadsTheClip();
    void trimErrorsReachTheCaller();
    void fitTriesQualitiesInOrder_data();
    void fitTriesQualitiesInOrder();
    void fitFromBytesUsesAPrivateFileAndRemovesIt();
    void slimOnlyWhenItPays_data();
    void slimOnlyWhenItPays();

private:
    // "trim" answers a file of the size given per quality (-1: an "export" error).
    void scriptTrim(QHash<QString, qint64> sizes)
    {
        m_native->replyWith(kMedia, QStringLiteral("trim"), [this, sizes](const Value &args) {
            const QString quality = args.find(QStringLiteral("quality"))->toString();
            m_asked << quality;
            m_sources << args.find(QStringLiteral("path"))->toString();
            m_sourceExisted << QFile::exists(m_sources.last());
            const qint64 size = sizes.value(quality, 1000);
            if (size < 0)
                return MethodReply::error(QStringLiteral("export"), QStringLiteral("这段视频处理失败"));
            const QString out = m_dir.filePath(QStringLiteral("clip-%1.mp4").arg(quality));
            QFile file(out);
            file.open(QIODevice::WriteOnly);
            file.resize(size); // sparse: large sizes cost no disk
            Value answer = Value::Map{};
            answer.insert(QStringLiteral("path"), out);
            answer.insert(QStringLiteral("seconds"), int32_t(12));
            return MethodReply::success(answer);
        });
    }
    QString sourceFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("source.mp4"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("source");
        return path;
    }
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    std::unique_ptr<FakeNative> m_native;
    QTemporaryDir m_dir;
    QStringList m_asked;
    QStringList m_sources;
    QList<bool> m_sourceExisted;
};

void TestVideoExport::trimReadsTheClip()
{
    const QString out = m_dir.filePath(QStringLiteral("c.mp4"));
    QFile file(out);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("clip bytes");
    file.close();
    Value answer = Value::Map{};
    answer.insert(QStringLiteral("path"), out);
    m_native->reply(kMedia, QStringLiteral("trim"), MethodReply::success(answer));
    const auto clip = zt::awaitToEnd(trimClip(QStringLiteral("/v.mp4"), 1500, 9400, QStringLiteral("low"), true));
    QVERIFY(clip);
    QCOMPARE(clip->bytes, QByteArray("clip bytes"));
    QCOMPARE(clip->seconds, int64_t(8)); // from the range when the program gave none
    QCOMPARE(clip->mime, QStringLiteral("video/mp4"));
    QCOMPARE(clip->name, QStringLiteral("clip.mp4"));
    QVERIFY(clip->mute);
    QCOMPARE(clip->quality, QStringLiteral("low"));

    answer.insert(QStringLiteral("path"), m_dir.filePath(QStringLiteral("gone.mp4")));
    m_native->reply(kMedia, QStringLiteral("trim"), MethodReply::success(answer));
    QVERIFY(!zt::awaitToEnd(trimClip(QStringLiteral("/v.mp4"), 0, 0, QStringLiteral("low"))));
}

void TestVideoExport::trimErrorsReachTheCaller()
{
    m_native->reply(kMedia, QStringLiteral("trim"), MethodReply::error(QStringLiteral("export"), QStringLiteral("这段视频处理失败")));
    try {
        zt::awaitToEnd(trimClip(QStringLiteral("/v.mp4"), 0, 0, QStringLiteral("high")));
        QFAIL("no exception");
    } catch (const NativeCallException &) {
    }
}

void TestVideoExport::fitTriesQualitiesInOrder_data()
{
    QTest::addColumn<qint64>("high");
    QTest::addColumn<qint64>("medium");
    QTest::addColumn<qint64>("low");
    QTest::addColumn<double>("estimateSeconds"); // 0: no estimate given
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("result"); // the quality kept, or ""
    QTest::newRow("high fits") << 5000LL << 0LL << 0LL << 0.0 << QStringList{"high"} << "high";
    QTest::newRow("high at 120 MB: medium") << 120000000LL << 4000LL << 0LL << 0.0 << QStringList{"high", "medium"} << "medium";
    QTest::newRow("errors try the next") << -1LL << -1LL << 3000LL << 0.0 << QStringList{"high", "medium", "low"} << "low";
    QTest::newRow("nothing comes back") << -1LL << -1LL << -1LL << 0.0 << QStringList{"high", "medium", "low"} << "";
    QTest::newRow("a long video: only low is asked") << 1000LL << 1000LL << 1000LL << 600.0 << QStringList{"low"} << "low";
}

void TestVideoExport::fitTriesQualitiesInOrder()
{
    QFETCH(qint64, high);
    QFETCH(qint64, medium);
    QFETCH(qint64, low);
    QFETCH(double, estimateSeconds);
    QFETCH(QStringList, asked);
    QFETCH(QString, result);
    scriptTrim({{QStringLiteral("high"), high}, {QStringLiteral("medium"), medium}, {QStringLiteral("low"), low}});
    VideoSizeEstimate estimate;
    if (estimateSeconds > 0)
        estimate = [](int64_t, const QString &quality, double) { return quality == QLatin1String("low") ? 1 : kVideoSendLimit + 1; };
    const auto clip = zt::awaitToEnd(fitVideo({}, sourceFile(), estimateSeconds, estimate));
    QCOMPARE(m_asked, asked);
    QCOMPARE(clip ? clip->quality : QString(), result);
    if (clip)
        QVERIFY(clip->bytes.size() <= kVideoSendLimit);
}

void TestVideoExport::fitFromBytesUsesAPrivateFileAndRemovesIt()
{
    scriptTrim({});
    QVERIFY(!zt::awaitToEnd(fitVideo({}, {}, 10)));
    QVERIFY(m_asked.isEmpty()); // nothing to fit: the program is not asked

    const auto clip = zt::awaitToEnd(fitVideo("video bytes", m_dir.filePath(QStringLiteral("missing.mp4")), 10));
    QVERIFY(clip);
    QCOMPARE(m_sources.size(), 1);
    QVERIFY(m_sourceExisted.first());
    QVERIFY(!m_sources.first().startsWith(QStringLiteral("/tmp/mv-fit-")));
    QVERIFY(QFileInfo(m_sources.first()).fileName().startsWith(QStringLiteral("mv-fit-")));
    QVERIFY(!QFile::exists(m_sources.first())); // removed before returning
}

void TestVideoExport::slimOnlyWhenItPays_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<qint64>("clip");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("kept");
    QTest::newRow("4 Mbit/s: left alone") << 20000000LL << 40.0 << 1000LL << false << false;
    QTest::newRow("16 Mbit/s, not under 0.8") << 20000000LL << 10.0 << 17000000LL << true << false;
    QTest::newRow("16 Mbit/s, under 0.8") << 20000000LL << 10.0 << 15000000LL << true << true;
    QTest::newRow("unknown length") << 20000000LL << 0.0 << 1000LL << false << false;
}

void TestVideoExport::slimOnlyWhenItPays()
{
    QFETCH(qint64, size);
    QFETCH(double, seconds);
    QFETCH(qint64, clip);
    QFETCH(bool, asked);
    QFETCH(bool, kept);
    scriptTrim({{QStringLiteral("high"), clip}});
    const auto slim = zt::awaitToEnd(slimVideo({}, size, sourceFile(), seconds));
    QCOMPARE(!m_asked.isEmpty(), asked);
    QCOMPARE(bool(slim), kept);
}

ZINDLE_TEST(TestVideoExport)
#include "tst_video_export.moc"
