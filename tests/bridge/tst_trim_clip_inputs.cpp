// A re-encode keeps what it was asked with: the trim page and the sending card start it
// through a small function whose own copies of the path and quality are gone long
// before the program answers, so the clip must still say the quality, sound and range
// it was made with.

#include "test_main.h"
#include "run_task.h"

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "bridge/video_export.h"

#include "embed/local_messenger.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace mv;
using embed::MethodReply;
using embed::Value;

namespace {

// Starts a re-encode the way the app's seams do: a function object whose own copies of
// the strings end when it returns.
using ClipMaker = std::function<QCoro::Task<std::optional<TrimmedClip>>(QString, int64_t, int64_t, QString, bool)>;
const ClipMaker startWithCopies = [](QString path, int64_t startMs, int64_t endMs, QString quality, bool mute) {
    return trimClip(path, startMs, endMs, quality, mute);
};

// Writes over the stack the starting call used.
Q_NEVER_INLINE void scribble()
{
    volatile unsigned char area[8192];
    for (unsigned char &c : const_cast<unsigned char(&)[8192]>(area))
        c = 0xA5;
}

} // namespace

class TestTrimClipInputs : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        m_native = std::make_unique<FakeNative>(m_pair->host());
        NativeBridge::bind(m_pair->app());
    }
    void cleanup()
    {
        NativeBridge::unbind();
        m_native.reset();
        m_pair.reset();
    }

    void clipSaysWhatItWasAskedWith_data()
    {
        QTest::addColumn<QString>("quality");
        QTest::addColumn<bool>("mute");
        QTest::addColumn<qint64>("endMs");
        QTest::addColumn<qint64>("seconds"); // from the range: the program gives none
        QTest::newRow("low, muted") << QStringLiteral("low") << true << qint64(4600) << qint64(4);
        QTest::newRow("high, with sound") << QStringLiteral("high") << false << qint64(9400) << qint64(9);
        QTest::newRow("original, muted") << QStringLiteral("original") << true << qint64(1600) << qint64(1);
    }
    void clipSaysWhatItWasAskedWith()
    {
        QFETCH(QString, quality);
        QFETCH(bool, mute);
        QFETCH(qint64, endMs);
        QFETCH(qint64, seconds);
        const QString out = m_dir.filePath(QStringLiteral("out.mp4"));
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("clip bytes");
        file.close();
        QString askedPath;
        QString askedQuality;
        m_native->replyWith(QStringLiteral("zindle/media"), QStringLiteral("trim"), [&, out](const Value &args) {
            askedPath = args.find(QStringLiteral("path"))->toString();
            askedQuality = args.find(QStringLiteral("quality"))->toString();
            Value answer = Value::Map{};
            answer.insert(QStringLiteral("path"), out);
            return MethodReply::success(answer);
        });
        // Strings made at run time, as the page's are (not literals that outlive everything).
        const QString source = m_dir.filePath(QStringLiteral("picked-%1.mp4").arg(quality));
        QCoro::Task<std::optional<TrimmedClip>> running =
            startWithCopies(source, 600, endMs, quality, mute);
        scribble();
        const std::optional<TrimmedClip> clip = zt::awaitToEnd(std::move(running));
        QVERIFY(clip);
        QCOMPARE(askedPath, source);
        QCOMPARE(askedQuality, quality);
        QCOMPARE(clip->quality, quality);
        QCOMPARE(clip->mute, mute);
        QCOMPARE(clip->seconds, int64_t(seconds));
        QCOMPARE(clip->path, out);
        QCOMPARE(clip->bytes, QByteArray("clip bytes"));
    }

private:
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    std::unique_ptr<FakeNative> m_native;
    QTemporaryDir m_dir;
};

ZINDLE_TEST(TestTrimClipInputs)
#include "tst_trim_clip_inputs.moc"
