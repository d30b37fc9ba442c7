// The texts and rules of file messages: the extension, the viewer kind, the size label,
// the badge colour, the name shortened in the middle, the row's second line and the
// file page's action, in both languages.

#include "test_main.h"

#include "core/lang.h"
#include "media/file_labels.h"
#include "media/file_page.h"
#include "media/file_views.h"

#include <QTest>

using namespace mv;

namespace {

// Every character one unit wide: the fits of the middle ellipsis are easy to read.
double oneEach(const QString &s) { return double(s.size()); }

DownloadItem itemOf(DownloadState state, int64_t received, int64_t total, bool listed = true)
{
    DownloadItem i;
    i.id = QStringLiteral("dl1");
    i.url = QStringLiteral("https://files.example/a");
    i.state = state;
    i.received = received;
    i.total = total;
    i.listed = listed;
    return i;
}

} // namespace

class TestFileLabels : public QObject {
    Q_OBJECT

private slots:
    void init() { mvApplyLang(MvLang::zh); }
    void cleanupTestCase() { mvApplyLang(MvLang::zh); }

    void extension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("viewable");
        QTest::newRow("last dot, lower-cased") << "report.final.PDF" << "pdf" << "";
        QTest::newRow("only the last part") << "archive.tar.gz" << "gz" << "";
        QTest::newRow("no dot") << "notes" << "" << "";
        QTest::newRow("ends with a dot") << "notes." << "" << "";
        QTest::newRow("five characters") << "video.mpeg4" << "mpeg4" << "";
        QTest::newRow("six characters are too many") << "data.backup" << "" << "";
        QTest::newRow("Chinese name") << "报告.PDF" << "pdf" << "";
        QTest::newRow("README") << "README" << "" << "";
        QTest::newRow("a picture") << "IMG_0001.JPG" << "jpg" << "image";
        QTest::newRow("heic") << "photo.heic" << "heic" << "image";
        QTest::newRow("bmp") << "scan.bmp" << "bmp" << "image";
        QTest::newRow("a video") << "clip.MOV" << "mov" << "video";
        QTest::newRow("webm") << "talk.webm" << "webm" << "video";
        QTest::newRow("mkv is a file here") << "film.mkv" << "mkv" << "";
        QTest::newRow("jpg as a stem") << "jpg" << "" << "";
    }
    void extension()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, viewable);
        QCOMPARE(fileExtension(name), extension);
        QCOMPARE(viewableKind(name), viewable);
    }

    void sizeLabel_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing") << qint64(0) << "";
        QTest::newRow("negative") << qint64(-5) << "";
        QTest::newRow("one byte") << qint64(1) << "1 B";
        QTest::newRow("512") << qint64(512) << "512 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("99.999 KB keeps a decimal") << qint64(102'399) << "100.0 KB";
        QTest::newRow("100 KB") << qint64(102'400) << "100 KB";
        QTest::newRow("2.3 MB") << qint64(2'457'600) << "2.3 MB";
        QTest::newRow("just below 1 MB") << qint64(1024 * 1024 - 1) << "1024 KB";
        QTest::newRow("1 MB") << qint64(1024 * 1024) << "1.0 MB";
        QTest::newRow("1 GB") << qint64(1) * 1024 * 1024 * 1024 << "1.0 GB";
        QTest::newRow("5 TB stays in GB") << qint64(5) * (qint64(1) << 40) << "5120 GB";
    }
    void sizeLabel()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(fileSizeLabel(bytes), label);
    }

    void badgeColour_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("pdf") << "pdf" << QColor(0xE53935);
        for (const char *e : {"doc", "docx", "pages"})
            QTest::addRow("%s", e) << QString::fromLatin1(e) << QColor(0x3D7BE5);
        for (const char *e : {"xls", "xlsx", "csv", "numbers"})
            QTest::addRow("%s", e) << QString::fromLatin1(e) << QColor(0x2E9E5B);
        for (const char *e : {"ppt", "pptx", "key"})
            QTest::addRow("%s", e) << QString::fromLatin1(e) << QColor(0xEF7B2C);
        for (const char *e : {"zip", "rar", "7z"})
            QTest::addRow("%s", e) << QString::fromLatin1(e) << QColor(0x8D6E63);
        QTest::newRow("txt") << "txt" << QColor(0x1A7FFB);
        QTest::newRow("no extension") << "" << QColor(0x1A7FFB);
        QTest::newRow("upper case is not an extension fileExtension gives") << "PDF" << QColor(0x1A7FFB);
        // "numbers" has 7 letters, so a name ending in it has no extension at all.
        QTest::newRow("a name ending in .numbers") << fileExtension(QStringLiteral("q3.numbers")) << QColor(0x1A7FFB);
        QTest::newRow("a name ending in .PDF") << fileExtension(QStringLiteral("a.PDF")) << QColor(0xE53935);
    }
    void badgeColour()
    {
        QFETCH(QString, extension);
        QFETCH(QColor, colour);
        QCOMPARE(fileBadgeColour(extension), colour);
    }

    void middleEllipsisFits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits whole") << "report.pdf" << 10.0 << "report.pdf";
        // 20 characters of stem and ".xlsx": 12 units leave 6 of the stem around "…".
        QTest::newRow("keeps .xlsx, start and end of the stem")
            << "quarterly-numbers-v2.xlsx" << 12.0 << "qua…-v2.xlsx";
        QTest::newRow("one more unit, one more character") << "quarterly-numbers-v2.xlsx" << 13.0 << "quar…-v2.xlsx";
        QTest::newRow("extension longer than 8 with its dot is not kept")
            << "backup.snapshot1" << 10.0 << "backu…hot1";
        QTest::newRow("eight with its dot is kept") << "a-long-name.1234567" << 12.0 << "a-…e.1234567";
        QTest::newRow("a leading dot is no extension") << ".bash_history_long" << 9.0 << ".bas…long";
        QTest::newRow("nothing of the stem fits: the fallback") << "name.pdf" << 4.0 << "….pdf";
        QTest::newRow("at least one character of the head") << "name.pdf" << 6.0 << "n….pdf";
        QTest::newRow("no dot at all") << "abcdefghijkl" << 7.0 << "abc…jkl";
    }
    void middleEllipsisFits()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        QFETCH(QString, shown);
        const QString got = middleEllipsis(text, width, oneEach);
        QCOMPARE(got, shown);
        QVERIFY(got == text || got.size() <= width || got.startsWith(QStringLiteral("…")));
    }

    // A character outside the basic plane is never cut in half.
    void middleEllipsisKeepsWholeCharacters()
    {
        const QString text = QStringLiteral("😀😀😀😀😀😀😀😀.txt");
        for (double width = 5; width < 20; ++width) {
            const QString got = middleEllipsis(text, width, oneEach);
            for (qsizetype i = 0; i < got.size(); ++i) {
                if (got.at(i).isHighSurrogate())
                    QVERIFY2(i + 1 < got.size() && got.at(i + 1).isLowSurrogate(), qPrintable(got));
                if (got.at(i).isLowSurrogate())
                    QVERIFY2(i > 0 && got.at(i - 1).isHighSurrogate(), qPrintable(got));
            }
        }
    }

    void rowLine_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("state"); // -1: no item
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("running");
        const int zh = int(MvLang::zh), en = int(MvLang::en);
        const int running = int(DownloadState::running), done = int(DownloadState::done),
                  failed = int(DownloadState::failed);
        QTest::newRow("never downloaded") << zh << -1 << qint64(0) << qint64(0) << true << false << "a.pdf"
                                          << qint64(1536) << "1.5 KB · PDF" << false;
        QTest::newRow("no size, no extension") << zh << -1 << qint64(0) << qint64(0) << true << false << "README"
                                               << qint64(0) << "" << false;
        QTest::newRow("unknown total") << zh << running << qint64(2048) << qint64(0) << true << false << "a.pdf"
                                       << qint64(0) << "正在下载 2.0 KB" << true;
        QTest::newRow("unknown total, English") << en << running << qint64(2048) << qint64(0) << true << false
                                                << "a.pdf" << qint64(0) << "Downloading 2.0 KB" << true;
        QTest::newRow("nothing received yet") << zh << running << qint64(0) << qint64(0) << true << false << "a.pdf"
                                              << qint64(0) << "正在下载 0 B" << true;
        QTest::newRow("known total") << zh << running << qint64(512) << qint64(1536) << true << false << "a.pdf"
                                     << qint64(1536) << "512 B / 1.5 KB" << true;
        QTest::newRow("a background fetch shows its progress too")
            << zh << running << qint64(512) << qint64(1536) << false << false << "a.pdf" << qint64(1536)
            << "512 B / 1.5 KB" << true;
        QTest::newRow("downloaded") << zh << done << qint64(1536) << qint64(1536) << true << true << "a.pdf"
                                    << qint64(1536) << "已下载 · 1.5 KB" << false;
        QTest::newRow("downloaded, English") << en << done << qint64(1536) << qint64(1536) << true << true << "a.pdf"
                                             << qint64(1536) << "Downloaded · 1.5 KB" << false;
        QTest::newRow("downloaded, no size") << zh << done << qint64(10) << qint64(10) << true << true << "a.pdf"
                                             << qint64(0) << "已下载" << false;
        QTest::newRow("downloaded, file gone since") << zh << done << qint64(10) << qint64(10) << true << false
                                                     << "a.pdf" << qint64(1536) << "1.5 KB · PDF" << false;
        QTest::newRow("in the automatic cache only") << zh << done << qint64(10) << qint64(10) << false << true
                                                     << "a.pdf" << qint64(1536) << "1.5 KB · PDF" << false;
        QTest::newRow("failed shows size and type again") << zh << failed << qint64(10) << qint64(1536) << true
                                                          << false << "a.zip" << qint64(1536) << "1.5 KB · ZIP"
                                                          << false;
    }
    void rowLine()
    {
        QFETCH(int, lang);
        QFETCH(int, state);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(bool, listed);
        QFETCH(bool, kept);
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QFETCH(bool, running);
        mvApplyLang(MvLang(lang));
        std::optional<DownloadItem> item;
        if (state >= 0)
            item = itemOf(DownloadState(state), received, total, listed);
        QCOMPARE(fileRowLine(item, kept, name, size), (FileRowLine{text, running}));
    }

    void pageAction_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("state"); // -1: no item
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tap");
        QTest::addColumn<double>("fill"); // -1: none
        const int zh = int(MvLang::zh), en = int(MvLang::en);
        const int running = int(DownloadState::running), done = int(DownloadState::done),
                  failed = int(DownloadState::failed);
        const int none = int(FilePageAction::Tap::none), retry = int(FilePageAction::Tap::retry),
                  download = int(FilePageAction::Tap::download);
        QTest::newRow("not downloaded") << zh << -1 << qint64(0) << qint64(0) << "下载文件" << download << -1.0;
        QTest::newRow("not downloaded, English")
            << en << -1 << qint64(0) << qint64(0) << "Download file" << download << -1.0;
        QTest::newRow("running, unknown total") << zh << running << qint64(5) << qint64(0) << "下载中" << none << 0.35;
        QTest::newRow("running, unknown total, English")
            << en << running << qint64(5) << qint64(0) << "Downloading" << none << 0.35;
        QTest::newRow("running, rounded percent")
            << zh << running << qint64(1) << qint64(3) << "下载中 33%" << none << 1.0 / 3;
        QTest::newRow("running, rounded up") << zh << running << qint64(2) << qint64(3) << "下载中 67%" << none
                                             << 2.0 / 3;
        QTest::newRow("running, English") << en << running << qint64(1) << qint64(2) << "Downloading 50%" << none
                                          << 0.5;
        QTest::newRow("failed") << zh << failed << qint64(1) << qint64(2) << "重新下载" << retry << -1.0;
        QTest::newRow("failed, English") << en << failed << qint64(1) << qint64(2) << "Download again" << retry
                                         << -1.0;
        QTest::newRow("done") << zh << done << qint64(2) << qint64(2) << "下载文件" << download << -1.0;
    }
    void pageAction()
    {
        QFETCH(int, lang);
        QFETCH(int, state);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, label);
        QFETCH(int, tap);
        QFETCH(double, fill);
        mvApplyLang(MvLang(lang));
        std::optional<DownloadItem> item;
        if (state >= 0)
            item = itemOf(DownloadState(state), received, total);
        const FilePageAction action = filePageAction(item);
        QCOMPARE(action.label, label);
        QCOMPARE(int(action.tap), tap);
        QCOMPARE(action.fill.has_value(), fill >= 0);
        if (fill >= 0)
            QVERIFY(qFuzzyCompare(*action.fill, fill));
    }
};

ZINDLE_TEST(TestFileLabels)
#include "tst_file_labels.moc"
