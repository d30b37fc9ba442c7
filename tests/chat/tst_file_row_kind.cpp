// A file message in the chat: its bubble holds the file row, which follows the
// process's downloads (and draws the file as never downloaded without them), and a tap
// on it opens the message.

#include "test_main.h"

#include "chat/row_kinds.h"
#include "core/lang.h"
#include "media/file_views.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

class TestFileRowKind : public QObject {
    Q_OBJECT

private slots:
    void init() { mvApplyLang(MvLang::zh); }

    void fileBubbleFollowsTheDownloads_data()
    {
        QTest::addColumn<bool>("withDownloads");
        QTest::newRow("with the downloads") << true;
        QTest::newRow("without") << false;
    }
    void fileBubbleFollowsTheDownloads()
    {
        QFETCH(bool, withDownloads);
        QTemporaryDir dir;
        std::function<void(int64_t, int64_t)> progress;
        DownloadCenter center(
            [&progress](QString, QString, FetchProgress p, std::function<void(bool, const QString &)>,
                        QString) -> QCoro::Task<void> {
                progress = std::move(p);
                co_return;
            },
            DownloadCenter::Folders{[&dir] { return dir.path(); }, [&dir] { return dir.path(); }});
        const QString url = QStringLiteral("https://s.example/openim/openim/u/report.pdf");
        TextMessageExtra x;
        x.mediaKind = QStringLiteral("file");
        x.mediaURL = url;
        x.mediaName = QStringLiteral("report.pdf");
        x.mediaSize = 2048;
        const TextMessage message(QStringLiteral("m1"), QStringLiteral("bob"), QStringLiteral("me"), QString(), 1000,
                                  QString(), x);
        QList<QString> opened;
        MessageListInputs inputs;
        inputs.downloads = withDownloads ? &center : nullptr;
        inputs.onOpenMedia = [&opened](const TextMessage &m) { opened << m.clientMsgID(); };
        RowContext context;
        context.message = &message;
        context.inputs = &inputs;
        context.time = QStringLiteral("10:30");
        std::unique_ptr<QWidget> bubble(buildRowContent(RowKind::Media, context));
        QVERIFY(bubble);
        auto *row = bubble->findChild<FileRow *>();
        QVERIFY(row);
        QCOMPARE(row->line().text, QStringLiteral("2.0 KB · PDF"));

        center.start(url, QStringLiteral("report.pdf"), 2048);
        progress(1024, 2048);
        QCOMPARE(row->line().text, withDownloads ? QStringLiteral("1.0 KB / 2.0 KB") : QStringLiteral("2.0 KB · PDF"));
        row->tap();
        QCOMPARE(opened, QList<QString>{QStringLiteral("m1")});
    }
};

ZINDLE_TEST(TestFileRowKind)
#include "tst_file_row_kind.moc"
