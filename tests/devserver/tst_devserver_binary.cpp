// The service's own program, as `make run` starts it: a plain console process with no
// window system, which must come up with the demo accounts and listen.

#include "test_main.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestDevserverBinary : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheDemoWithoutAWindowSystem()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        QProcess service;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display of any kind: the service must not need one.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        service.setProcessEnvironment(env);
        service.start(QStringLiteral(ZINDLE_DEVSERVER_BIN),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data.path(),
                       QStringLiteral("--demo")});
        QVERIFY2(service.waitForStarted(), qPrintable(service.errorString()));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += service.readAllStandardOutput()).contains("listening on")
                                     || service.state() == QProcess::NotRunning,
                                 60000);
        const QByteArray err = service.readAllStandardError();
        QVERIFY2(out.contains("listening on"), err.constData());
        QCOMPARE(service.state(), QProcess::Running);
        service.terminate();
        QVERIFY(service.waitForFinished());
    }
};

ZINDLE_TEST(TestDevserverBinary)
#include "tst_devserver_binary.moc"
