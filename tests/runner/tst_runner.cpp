// The program's start: window placement, command line, the UI task queue and helpers.

#include "test_main.h"

#include "command_line.h"
#include "ui_task_queue.h"
#include "window_origin.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {
// Receives the wake-up events the way the main window does.
class Drainer : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() == mv::UiWakeEventType()) {
            mv::DrainUiQueue();
            return true;
        }
        return QObject::event(e);
    }
};
} // namespace

class TestRunner : public QObject {
    Q_OBJECT
private slots:
    void centeredOrigin_data();
    void centeredOrigin();
    void commandLine();
    void tasksBeforeWindowRunOnceItExists();
    void tasksFromThreadsRunInOrderOnUiThread();
    void taskPostingTaskRunsInSameDrain();
    void narrowAndWiden();
    void writeWholeFile();
    void directoryOfFile_data();
    void directoryOfFile();
};

void TestRunner::centeredOrigin_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QPoint>("origin");
    QTest::newRow("1280x720 at 96: top clamps to 0") << QRect(0, 0, 1280, 720) << 96 << QPoint(90, 0);
    QTest::newRow("2560x1400 at 144") << QRect(0, 0, 2560, 1400) << 144 << QPoint(303, 86);
    QTest::newRow("dpi 0 reads as 96") << QRect(0, 0, 1920, 1040) << 0 << QPoint(410, 140);
    QTest::newRow("offset work area") << QRect(100, 40, 1920, 1040) << 96 << QPoint(510, 180);
    QTest::newRow("smaller than the window") << QRect(0, 0, 800, 600) << 96 << QPoint(0, 0);
}

void TestRunner::centeredOrigin()
{
    QFETCH(QRect, workArea);
    QFETCH(int, dpi);
    QFETCH(QPoint, origin);
    QCOMPARE(mv::CenteredOrigin(workArea, dpi, 1100, 760), origin);
}

void TestRunner::commandLine()
{
    const QByteArray invalid("\xed\xa0\x80"); // an encoded lone surrogate is not UTF-8
    const QByteArray longArg(40000, 'a');
    const char *argv[] = {"zindle", "--autostart", invalid.constData(), "", "zindle-test://x/你好", longArg.constData()};
    const auto args = mv::CommandLineArguments(6, argv);
    QCOMPARE(args.size(), 5);
    QCOMPARE(args[0], QByteArray("--autostart"));
    QCOMPARE(args[1], QByteArray()); // kept in its place, empty
    QCOMPARE(args[2], QByteArray());
    QCOMPARE(QString::fromUtf8(args[3]), QStringLiteral("zindle-test://x/你好"));
    QCOMPARE(args[4].size(), 32767);
}

void TestRunner::tasksBeforeWindowRunOnceItExists()
{
    QStringList ran;
    mv::PostToUi([&] { ran << QStringLiteral("early"); });
    QCoreApplication::processEvents();
    QVERIFY(ran.isEmpty());
    Drainer drainer;
    mv::SetUiWindow(&drainer);
    mv::PostToUi([&] { ran << QStringLiteral("late"); });
    QTRY_COMPARE(ran, (QStringList{QStringLiteral("early"), QStringLiteral("late")}));
    mv::SetUiWindow(nullptr);
}

void TestRunner::tasksFromThreadsRunInOrderOnUiThread()
{
    Drainer drainer;
    mv::SetUiWindow(&drainer);
    QList<int> ran;
    std::atomic_bool offThread{false};
    QThread *ui = QThread::currentThread();
    for (int i = 0; i < 3; ++i) {
        std::thread worker([&, i] {
            mv::PostToUi([&, i] {
                if (QThread::currentThread() != ui)
                    offThread = true;
                ran << i;
            });
        });
        worker.join(); // posts happen in a known order
    }
    QTRY_COMPARE(ran, (QList<int>{0, 1, 2}));
    QCoreApplication::processEvents();
    QCOMPARE(ran.size(), 3); // each exactly once
    QVERIFY(!offThread);
    mv::SetUiWindow(nullptr);
}

void TestRunner::taskPostingTaskRunsInSameDrain()
{
    QStringList ran;
    mv::PostToUi([&] {
        ran << QStringLiteral("first");
        mv::PostToUi([&] { ran << QStringLiteral("second"); });
        ran << QStringLiteral("first done");
    });
    mv::DrainUiQueue();
    QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("first done"), QStringLiteral("second")}));
}

void TestRunner::narrowAndWiden()
{
    QString lone;
    lone.append(QLatin1Char('a')).append(QChar(0xD800)).append(QLatin1Char('b'));
    QCOMPARE(mv::Narrow(lone), QByteArray("a\xEF\xBF\xBD" "b"));
    QCOMPARE(mv::Narrow(QString()), QByteArray());
    QCOMPARE(mv::Widen(QByteArray("x\xC3(")), QStringLiteral("x\uFFFD("));
    QCOMPARE(mv::Widen(mv::Narrow(QStringLiteral("群组😀"))), QStringLiteral("群组😀"));
    QString zeros(3, QChar(0));
    QCOMPARE(mv::Narrow(zeros).size(), 3);
}

void TestRunner::writeWholeFile()
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    QVERIFY(mv::WriteWholeFile(empty, "", 0));
    QVERIFY(QFile::exists(empty));
    QCOMPARE(QFile(empty).size(), 0);

    const QString some = dir.filePath(QStringLiteral("some.bin"));
    QVERIFY(mv::WriteWholeFile(some, "abcdef", 6));
    QVERIFY(mv::WriteWholeFile(some, "xy", 2)); // truncates
    QFile f(some);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("xy"));

    QVERIFY(!mv::WriteWholeFile(dir.filePath(QStringLiteral("missing/dir/file")), "a", 1));
}

void TestRunner::directoryOfFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::newRow("backslash") << "C:\\Apps\\zindle.exe" << "C:\\Apps";
    QTest::newRow("slash") << "/opt/zindle/zindle" << "/opt/zindle";
    QTest::newRow("no separator") << "zindle" << "zindle";
}

void TestRunner::directoryOfFile()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QCOMPARE(mv::DirectoryOfFile(path), dir);
}

ZINDLE_TEST(TestRunner)
#include "tst_runner.moc"
