// One running program per user: the claim, the hand-over frame, a second start's
// command line reaching the first (in-process over the local socket, and between two
// real processes of the program), and the private folder both live in.

#include "test_main.h"

#include "platform/instance_channel.h"

#include "embed/standard_codec.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>
#include <thread>

namespace pf = mv::platform;

namespace {
QByteArray frameOf(const QByteArray &payload, const char *tag = "ZNDL")
{
    QByteArray frame(tag, 4);
    char size[4];
    qToLittleEndian<quint32>(quint32(payload.size()), size);
    return frame + QByteArray(size, 4) + payload;
}

QByteArray listPayload(embed::Value::List items) { return embed::encodeValue(embed::Value(std::move(items))); }
} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void handOverFrames_data();
    void handOverFrames();
    void onlyTheFirstClaimWins();
    void secondStartReachesTheFirst();
    void malformedHandOverHasNoEffect_data();
    void malformedHandOverHasNoEffect();
    void privateFolder();
    void realSecondStartQuitsTheFirst();
    void quitWithoutARunningInstance();
};

void TestSingleInstance::handOverFrames_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("state"); // 0 incomplete, 1 complete, 2 malformed
    QTest::addColumn<QStringList>("commandLine");
    const QStringList line{QStringLiteral("/opt/zindle"), QStringLiteral("--quit"), QStringLiteral("zindle-test:测试")};
    const QByteArray whole = pf::EncodeHandOver(line);
    QTest::newRow("whole frame") << whole << 1 << line;
    QTest::newRow("tag only so far") << whole.left(3) << 0 << QStringList();
    QTest::newRow("half the payload") << whole.left(whole.size() / 2) << 0 << QStringList();
    QTest::newRow("another tag") << frameOf(listPayload({embed::Value("a")}), "ZNDX") << 2 << QStringList();
    QTest::newRow("bytes after the frame") << whole + "x" << 2 << QStringList();
    QTest::newRow("payload over the limit")
        << frameOf(QByteArray(pf::kHandOverMaxPayload + 1, 'a')).left(8) << 2 << QStringList();
    QTest::newRow("zero length") << frameOf(QByteArray()) << 2 << QStringList();
    QTest::newRow("not a list") << frameOf(embed::encodeValue(embed::Value("zindle"))) << 2 << QStringList();
    QTest::newRow("a number in the list") << frameOf(listPayload({embed::Value("p"), embed::Value(int32_t(3))})) << 2
                                          << QStringList();
    QTest::newRow("empty list") << frameOf(listPayload({})) << 2 << QStringList();
    QTest::newRow("undecodable payload") << frameOf(QByteArray("\x07\xff\xff", 3)) << 2 << QStringList();
    QString withZero = QStringLiteral("--autostart");
    withZero.append(QChar(0)).append(QStringLiteral("--quit"));
    QTest::newRow("text after a zero does not count")
        << frameOf(listPayload({embed::Value("p"), embed::Value(withZero), embed::Value("--quit")})) << 1
        << QStringList{QStringLiteral("p"), QStringLiteral("--autostart")};
}

void TestSingleInstance::handOverFrames()
{
    QFETCH(QByteArray, received);
    QFETCH(int, state);
    QStringList commandLine;
    QCOMPARE(int(pf::DecodeHandOver(received, &commandLine)), state);
    if (state == 1)
        QTEST(commandLine, "commandLine");
}

void TestSingleInstance::onlyTheFirstClaimWins()
{
    QTemporaryDir dir;
    auto first = std::make_unique<pf::InstanceLock>(dir.path());
    QVERIFY(first->claim());
    pf::InstanceLock second(dir.path());
    QVERIFY(!second.claim());
    first.reset(); // the first instance ended
    pf::InstanceLock third(dir.path());
    QVERIFY(third.claim());
}

void TestSingleInstance::secondStartReachesTheFirst()
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("main"));
    pf::InstanceServer server;
    QVERIFY(server.listen(socket));
    QFileInfo info(socket);
    QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QSignalSpy received(&server, &pf::InstanceServer::commandLineReceived);
    const QStringList line{QStringLiteral("/usr/bin/zindle"), QStringLiteral("--autostart"), QStringLiteral("ZINDLE-TEST:x")};
    std::atomic<int> delivered{-1};
    std::thread second([&] { delivered = pf::ForwardCommandLine(socket, line, 5, 50, 3000) ? 1 : 0; });
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received[0][0].toStringList(), line);
    QTRY_COMPARE(delivered.load(), 1);
    second.join();

    // A start that finds nobody gives up after its attempts.
    server.close();
    QVERIFY(!pf::ForwardCommandLine(socket, line, 2, 20, 200));
}

void TestSingleInstance::malformedHandOverHasNoEffect_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\n\r\n");
    QTest::newRow("oversized announcement") << frameOf(QByteArray(16, 'a')).left(4) + QByteArray("\xff\xff\xff\x7f", 4);
    QTest::newRow("numbers instead of texts") << frameOf(listPayload({embed::Value(int32_t(1))}));
}

void TestSingleInstance::malformedHandOverHasNoEffect()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("main"));
    pf::InstanceServer server;
    QVERIFY(server.listen(path));
    QSignalSpy received(&server, &pf::InstanceServer::commandLineReceived);
    QLocalSocket socket;
    socket.connectToServer(path);
    QVERIFY(socket.waitForConnected(1000));
    socket.write(bytes);
    socket.flush();
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState); // dropped by the server
    QCOMPARE(received.size(), 0);
    QVERIFY(server.isListening());
}

void TestSingleInstance::privateFolder()
{
    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkdir(open));
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QVERIFY(pf::MakePrivateFolder(open));
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(open).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);

    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    QVERIFY(pf::MakePrivateFolder(fresh));
    QCOMPARE(stat(QFile::encodeName(fresh).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);

    // A link placed where the folder should be is never used.
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(open, link));
    QVERIFY(!pf::MakePrivateFolder(link));
    // Nor is a file.
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!pf::MakePrivateFolder(file.fileName()));
}

namespace {
QProcessEnvironment programEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}
} // namespace

void TestSingleInstance::realSecondStartQuitsTheFirst()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkdir(home.filePath(QStringLiteral("run"))));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = home.filePath(QStringLiteral("run/Zindle.Desktop.Test/Zindle.Desktop.Test.Main"));

    QProcess first;
    first.setProcessEnvironment(programEnvironment(home));
    first.start(QStringLiteral(ZINDLE_PROGRAM), {QStringLiteral("--autostart")});
    QVERIFY(first.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 10000);
    // The program registered its URL scheme for this user.
    QTRY_VERIFY(QFileInfo::exists(home.filePath(QStringLiteral("data/applications/zindle-test.desktop"))));

    QProcess second;
    second.setProcessEnvironment(programEnvironment(home));
    second.start(QStringLiteral(ZINDLE_PROGRAM), {QStringLiteral("--QUIT")});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QVERIFY2(first.waitForFinished(10000), "the first instance did not quit");
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(socket));
}

void TestSingleInstance::quitWithoutARunningInstance()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkdir(home.filePath(QStringLiteral("run"))));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess quit;
    quit.setProcessEnvironment(programEnvironment(home));
    quit.start(QStringLiteral(ZINDLE_PROGRAM), {QStringLiteral("--quit")});
    QVERIFY(quit.waitForFinished(10000));
    QCOMPARE(quit.exitCode(), 0);
    // It showed nothing and registered nothing.
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("data/applications/zindle-test.desktop"))));
}

ZINDLE_TEST(TestSingleInstance)
#include "tst_single_instance.moc"
