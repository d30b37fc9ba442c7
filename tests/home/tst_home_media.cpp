// Opening a media message from the chat: a file opens the file page over the home
// screen; a message without content, or a file still uploading, answers with a toast;
// pictures and videos (also sent as files) are left to the media viewer.

#include "test_main.h"

#include "home_screen.h"

#include "core/lang.h"
#include "media/file_page.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/motion.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

class TestHomeMedia : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }
    void cleanupTestCase() { mvApplyLang(MvLang::zh); }

    void openMedia_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("bytes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("outcome"); // "page", "nothing", or the toast
        const int zh = int(MvLang::zh), en = int(MvLang::en);
        const QString url = QStringLiteral("https://s.example/openim/u/report.pdf");
        QTest::newRow("a file opens its page") << zh << "file" << "report.pdf" << url << false << "" << "page";
        QTest::newRow("a file with its bytes too") << zh << "file" << "report.pdf" << url << true << "" << "page";
        QTest::newRow("a file still uploading, bytes here")
            << zh << "file" << "report.pdf" << "" << true << "pending" << "文件还在上传";
        QTest::newRow("a file still uploading, English")
            << en << "file" << "report.pdf" << "" << true << "pending" << "The file is still uploading";
        QTest::newRow("uploading, nothing here") << zh << "file" << "report.pdf" << "" << false << "pending" << "还在上传";
        QTest::newRow("uploading, nothing here, English")
            << en << "file" << "report.pdf" << "" << false << "pending" << "Still uploading";
        QTest::newRow("failed without content") << zh << "file" << "report.pdf" << "" << false << "failed"
                                                << "打不开这个文件";
        QTest::newRow("failed without content, English")
            << en << "image" << "" << "" << false << "failed" << "Can't open this file";
        QTest::newRow("a video sent as a file is the viewer's") << zh << "file" << "clip.mov" << url << false << ""
                                                                << "nothing";
        QTest::newRow("a picture is the viewer's") << zh << "image" << "" << url << false << "" << "nothing";
    }
    void openMedia()
    {
        QFETCH(int, lang);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(bool, bytes);
        QFETCH(QString, status);
        QFETCH(QString, outcome);
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        HomeScreen screen(world, alice, HomeScreen::wide);
        mvApplyLang(MvLang(lang)); // after the start, which takes the stored language
        toastNotice().set(std::nullopt);
        TextMessageExtra x;
        x.mediaKind = kind;
        x.mediaName = name;
        x.mediaURL = url;
        x.mediaSize = 1536;
        x.localStatus = status;
        if (bytes)
            x.localBytes = QByteArray("pdf bytes");
        const TextMessage message(QStringLiteral("m1"), bob.userID, alice.userID, QStringLiteral("季度报告"), nowMs(),
                                  QString(), x);
        QWidget *before = screen.top();
        startDetached(screen.home().openMedia(message));
        world.pass(50);
        if (outcome == QLatin1String("page")) {
            auto *page = qobject_cast<FilePage *>(screen.top());
            QVERIFY(page);
            QCOMPARE(page->texts().first(), name);
            QCOMPARE(page->texts().last(), QStringLiteral("季度报告"));
            QVERIFY(!toastNotice().value());
        } else {
            QCOMPARE(screen.top(), before);
            if (outcome == QLatin1String("nothing"))
                QVERIFY(!toastNotice().value());
            else
                QCOMPARE(toastNotice().value() ? toastNotice().value()->text : QString(), outcome);
        }
    }
};

ZINDLE_TEST(TestHomeMedia)
#include "tst_home_media.moc"
