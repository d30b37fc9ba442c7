// The main window's frame reports: the first painted frame of its content, and the
// first frame that shows the start screen (the sign-in page after the splash). Each
// comes once, the first frame before the start screen's, and both from the one frame
// when the start screen is there from the start. The start-up benchmark reads them.

#include "test_main.h"

#include "shell.h"
#include "view_host_window.h"

#include "platform/registry_store.h"
#include "platform/url_scheme.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace reg = mv::platform;

namespace {

// Content that counts the times it was painted.
class CountingContent : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class TestViewHostFrames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QVERIFY(m_dir.isValid());
        reg::RegistryStore::setFileForTests(m_dir.filePath(QStringLiteral("values.conf")));
        // The first frame lets the shell register the URL scheme: no desktop tool runs here.
        reg::SetDefaultHandlerStarterForTests([](const QString &) {});
    }
    void cleanup()
    {
        QFile::remove(reg::DesktopEntryPath());
        mv::ResetShellForTests();
        reg::SetDefaultHandlerStarterForTests(nullptr);
        reg::RegistryStore::setFileForTests(QString());
    }

    void eachFrameIsReportedOnce_data()
    {
        QTest::addColumn<bool>("startScreenFirst");
        QTest::newRow("splash, then the start screen") << false;
        QTest::newRow("the start screen in the first frame") << true;
    }
    void eachFrameIsReportedOnce()
    {
        QFETCH(bool, startScreenFirst);
        mv::ViewHostWindow window;
        QStringList reports;
        window.onFirstFrame([&reports] { reports << QStringLiteral("first"); });
        window.onStartScreenFrame([&reports] { reports << QStringLiteral("start screen"); });
        auto *content = new CountingContent;
        window.setContent(content);
        window.resize(400, 300);
        if (startScreenFirst)
            window.startScreenShown();
        window.show();
        QVERIFY(QTest::qWaitFor([&] { return !reports.isEmpty(); }));
        if (startScreenFirst) {
            QCOMPARE(reports, (QStringList{QStringLiteral("first"), QStringLiteral("start screen")}));
        } else {
            QCOMPARE(reports, QStringList{QStringLiteral("first")});
            // Frames of the splash are not the start screen's.
            const int painted = content->paints;
            content->update();
            QVERIFY(QTest::qWaitFor([&] { return content->paints > painted; }));
            QCOMPARE(reports, QStringList{QStringLiteral("first")});
            window.startScreenShown();
            QVERIFY(QTest::qWaitFor([&] { return reports.size() == 2; }));
            QCOMPARE(reports, (QStringList{QStringLiteral("first"), QStringLiteral("start screen")}));
        }
        // Later frames report nothing more.
        const int painted = content->paints;
        content->update();
        QVERIFY(QTest::qWaitFor([&] { return content->paints > painted; }));
        QCOMPARE(reports.size(), 2);
    }

private:
    QTemporaryDir m_dir;
};

ZINDLE_TEST(TestViewHostFrames)
#include "tst_view_host_frames.moc"
