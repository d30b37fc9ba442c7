// The real program's start in a fresh profile, up to the first frame of its sign-in
// screen. The video and voice codecs, the audio (Qt Multimedia) and the QR code engine
// are libraries of their own, loaded on first use; the sign-in screen needs none of
// them, so none may be loaded by then. The dynamic
// linker reports every library it loads (LD_DEBUG=files) on the standard error stream,
// in order with the program's own first-frame report. The URL scheme's registration
// waits for the first frame as well.

#include "test_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestProgramStart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void librariesLoadedOnUse_data();
    void librariesLoadedOnUse();
    void urlSchemeAfterTheFirstFrame();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_before;     // what the dynamic linker reported up to the sign-in screen's frame
    qint64 m_frameMs = 0; // when the first frame was on screen
};

void TestProgramStart::initTestCase()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkdir(m_home->filePath(QStringLiteral("run"))));
    QFile::setPermissions(m_home->filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home->filePath(QStringLiteral("cache")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Report the first frame and the sign-in screen's, and leave.
    env.insert(QStringLiteral("ZINDLE_BENCH_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZINDLE_PROGRAM), {});
    QVERIFY(program.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    const auto frame = QRegularExpression(QStringLiteral("first-frame-epoch-ms=(\\d+)")).match(err);
    QVERIFY2(frame.hasMatch(), qPrintable(err.right(4000)));
    // The sign-in screen is painted after the first frame, or in it.
    const auto signIn = QRegularExpression(QStringLiteral("start-screen-epoch-ms=(\\d+)")).match(err);
    QVERIFY2(signIn.hasMatch(), qPrintable(err.right(4000)));
    QVERIFY(signIn.capturedStart() > frame.capturedStart());
    QVERIFY(signIn.captured(1).toLongLong() >= frame.captured(1).toLongLong());
    m_before = err.left(signIn.capturedStart());
    m_frameMs = frame.captured(1).toLongLong();
}

void TestProgramStart::librariesLoadedOnUse_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("loaded");
    // The application library itself shows that the report is read at all.
    QTest::newRow("the application library") << "data/libapp.so" << true;
    QTest::newRow("the QR code engine") << "libzindle_qr.so" << false;
    QTest::newRow("the QR code library") << "libZXing.so" << false;
    QTest::newRow("the audio library") << "libzindle_audio.so" << false;
    QTest::newRow("Qt Multimedia") << "libQt6Multimedia.so" << false;
    QTest::newRow("the sound server's client") << "libpulse.so" << false;
    QTest::newRow("the codecs") << "libzindle_codecs.so" << false;
    QTest::newRow("FFmpeg") << "libavcodec.so" << false;
}

void TestProgramStart::librariesLoadedOnUse()
{
    QFETCH(QString, library);
    QTEST(m_before.contains(QStringLiteral("file=") + library) || m_before.contains(QLatin1Char('/') + library),
          "loaded");
}

void TestProgramStart::urlSchemeAfterTheFirstFrame()
{
    // The program leaves right after its first frame, so the entry may not be there at
    // all; when it is, it was written after the frame.
    const QFileInfo entry(m_home->filePath(QStringLiteral("data/applications/zindle-test.desktop")));
    if (entry.exists())
        QVERIFY2(entry.lastModified().toMSecsSinceEpoch() >= m_frameMs,
                 qPrintable(QStringLiteral("written %1 ms before the first frame")
                                .arg(m_frameMs - entry.lastModified().toMSecsSinceEpoch())));
}

ZINDLE_TEST(TestProgramStart)
#include "tst_program_start.moc"
