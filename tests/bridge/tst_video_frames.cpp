// First frames asked of the program: only an http or https address, or bytes, or a
// file of the app's own reaches it; a local path or another scheme from a message is
// refused without asking, and a failing program gives no frame.

#include "test_main.h"
#include "run_task.h"

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "bridge/video_export.h"

#include "embed/local_messenger.h"

#include <QTest>

using namespace mv;
using embed::MethodReply;
using embed::Value;

class TestVideoFrames : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        m_native = std::make_unique<FakeNative>(m_pair->host());
        NativeBridge::bind(m_pair->app());
        Value frame = Value::Map{};
        frame.insert(QStringLiteral("bytes"), QByteArray("jpeg"));
        frame.insert(QStringLiteral("width"), int32_t(720));
        frame.insert(QStringLiteral("height"), int32_t(405));
        m_native->reply(kMedia, QStringLiteral("videoFrame"), MethodReply::success(frame));
    }
    void cleanup()
    {
        NativeBridge::unbind();
        m_native.reset();
        m_pair.reset();
    }

    void onlyWebAddressesOrBytes_data();
    void onlyWebAddressesOrBytes();
    void ownFileIsAsked();
    void failingProgramGivesNoFrame();

private:
    const QString kMedia = QStringLiteral("zindle/media");
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    std::unique_ptr<FakeNative> m_native;
};

void TestVideoFrames::onlyWebAddressesOrBytes_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("urlSent");
    QTest::newRow("https address") << "https://media.example/v.mp4" << QByteArray() << true << "https://media.example/v.mp4";
    QTest::newRow("http address") << "http://127.0.0.1:10005/openim/v.mp4" << QByteArray() << true
                                  << "http://127.0.0.1:10005/openim/v.mp4";
    QTest::newRow("file address") << "file:///home/alice/private.mp4" << QByteArray() << false << "";
    QTest::newRow("bare local path") << "/home/alice/private.mp4" << QByteArray() << false << "";
    QTest::newRow("decoder protocol") << "concat:/a.mp4|/b.mp4" << QByteArray() << false << "";
    QTest::newRow("nothing") << "" << QByteArray() << false << "";
    QTest::newRow("bytes: the address is not sent") << "file:///etc/x.mp4" << QByteArray("mp4 bytes") << true << "";
}

void TestVideoFrames::onlyWebAddressesOrBytes()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, asked);
    QFETCH(QString, urlSent);
    const std::optional<VideoFrame> frame = zt::awaitToEnd(grabVideoFrame(url, bytes));
    const QList<FakeNative::Call> calls = m_native->callsOf(kMedia, QStringLiteral("videoFrame"));
    QCOMPARE(calls.size(), asked ? 1 : 0);
    QCOMPARE(bool(frame), asked);
    if (!asked)
        return;
    QCOMPARE(frame->width, int64_t(720));
    QCOMPARE(calls[0].arguments.find(QStringLiteral("url"))->toString(), urlSent);
    const Value *sentBytes = calls[0].arguments.find(QStringLiteral("bytes"));
    QCOMPARE(sentBytes != nullptr, !bytes.isEmpty());
}

void TestVideoFrames::ownFileIsAsked()
{
    const auto frame = zt::awaitToEnd(grabVideoFrameOfFile(QStringLiteral("/tmp/picked/clip.mp4")));
    QVERIFY(frame);
    QCOMPARE(m_native->callsOf(kMedia, QStringLiteral("videoFrame"))[0].arguments.find(QStringLiteral("url"))->toString(),
             QStringLiteral("/tmp/picked/clip.mp4"));
    QVERIFY(!zt::awaitToEnd(grabVideoFrameOfFile(QString())));
    QCOMPARE(m_native->count(kMedia, QStringLiteral("videoFrame")), 1);
}

void TestVideoFrames::failingProgramGivesNoFrame()
{
    m_native->reply(kMedia, QStringLiteral("videoFrame"), MethodReply::error(QStringLiteral("boom"), QStringLiteral("x")));
    QVERIFY(!zt::awaitToEnd(grabVideoFrame(QStringLiteral("https://media.example/v.mp4"))));
    NativeBridge::unbind(); // no program at all
    QVERIFY(!zt::awaitToEnd(grabVideoFrame(QStringLiteral("https://media.example/v.mp4"))));
}

ZINDLE_TEST(TestVideoFrames)
#include "tst_video_frames.moc"
