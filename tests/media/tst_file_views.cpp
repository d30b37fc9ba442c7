// The file row and the file page on screen (offscreen): the row's line and progress
// ring following the download center, the picture thumbnail and its fall-back to the
// badge, the page's action through a download's life (progress, failure, retry,
// already here), its texts, and reaching and using every control by keyboard.

#include "test_main.h"

#include "media_fixture.h"
#include "test_pictures.h"
#include "ui/ui_fixture.h"

#include "media/file_page.h"
#include "media/file_views.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_style.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace mv;

namespace {

const QString kUrl = QStringLiteral("https://files.example/openim/u1/report.pdf");

bool whitish(QRgb c) { return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235; }

} // namespace

class TestFileViews : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        uitest::useSourceTexts();
        toastNotice().set(std::nullopt);
    }
    void cleanupTestCase() { mvApplyLang(MvLang::zh); }

    // The row's line and ring follow one download from start to its end.
    void rowFollowsTheDownload()
    {
        mt::HandCenter h;
        FileRow row(h.center.get(), kUrl, QStringLiteral("report.pdf"), 1536, {}, 240, [] {});
        row.resize(row.sizeHint());
        QCOMPARE(row.line(), (FileRowLine{QStringLiteral("1.5 KB · PDF"), false}));
        QCOMPARE(row.accessibleDescription(), QStringLiteral("1.5 KB · PDF"));
        QCOMPARE(row.height(), 46);

        const DownloadItem item = h.center->start(kUrl, QStringLiteral("report.pdf"), 1536);
        QCOMPARE(h.runs->size(), 1);
        QCOMPARE(row.line(), (FileRowLine{QStringLiteral("0 B / 1.5 KB"), true}));
        // Half way the ring covers the right half of the leading square in white.
        h.runs->at(0).progress(768, 1536);
        QCOMPARE(row.line().text, QStringLiteral("768 B / 1.5 KB"));
        QVERIFY(row.showsRing());
        const QImage half = row.grab().toImage();
        QVERIFY(whitish(half.pixel(44, 23)));
        QVERIFY(!whitish(half.pixel(2, 23)));

        // A failure shows the size and type again, without a ring.
        h.runs->at(0).done(false, QString());
        QCOMPARE(row.line(), (FileRowLine{QStringLiteral("1.5 KB · PDF"), false}));
        QVERIFY(!whitish(row.grab().toImage().pixel(44, 23)));

        h.center->retry(item.id);
        QVERIFY(row.showsRing());
        const QString path = h.file(QStringLiteral("report.pdf"), QByteArray(1536, 'r'));
        h.runs->at(1).done(true, path);
        QCOMPARE(row.line(), (FileRowLine{QStringLiteral("已下载 · 1.5 KB"), false}));
        mvApplyLang(MvLang::en);
        h.center->touch(kUrl);
        emit h.center->changed();
        QCOMPARE(row.line().text, QStringLiteral("Downloaded · 1.5 KB"));

        // The file deleted outside the app: the row no longer says it is here.
        QVERIFY(QFile::remove(path));
        emit h.center->changed();
        QCOMPARE(row.line().text, QStringLiteral("1.5 KB · PDF"));
    }

    // A row keeps the size it was laid out with (the chat caches it), so it is made wide
    // enough at the start for every line a download brings: the finished line is never cut.
    void rowWideEnoughForEveryLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("english");
        QTest::newRow("short name, English") << "a.pdf" << qint64(1536) << true;
        QTest::newRow("short name, Chinese") << "a.pdf" << qint64(1536) << false;
        QTest::newRow("large file, English") << "b.zip" << qint64(734003200) << true;
        QTest::newRow("size unknown, English") << "c.txt" << qint64(0) << true;
    }
    void rowWideEnoughForEveryLine()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, english);
        mvApplyLang(english ? MvLang::en : MvLang::zh);
        mt::HandCenter h;
        FileRow row(h.center.get(), kUrl, name, size, {}, 240, [] {});
        const QSize laidOut = row.sizeHint();
        row.resize(laidOut);
        h.center->start(kUrl, name, size);
        h.runs->at(0).progress(size > 0 ? size - 1 : 700 * 1024 * 1024, size);
        QVERIFY(row.line().running);
        QCOMPARE(row.lineShown(), row.line().text);
        h.runs->at(0).done(true, h.file(name, QByteArray(16, 'f')));
        QVERIFY(row.line().text.startsWith(english ? QStringLiteral("Downloaded") : QStringLiteral("已下载")));
        QCOMPARE(row.lineShown(), row.line().text);
        QCOMPARE(row.sizeHint(), laidOut);
    }

    // The second line stays readable on what is behind the row: the other side's bubble, or
    // the own bubble's blue (contrast ratio of the line's colour, composed on the fill).
    void lineReadableOnItsBubble_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("dark");
        for (bool own : {false, true})
            for (bool running : {false, true})
                for (bool dark : {false, true})
                    QTest::addRow("%s %s %s", own ? "own" : "theirs", running ? "running" : "idle",
                                  dark ? "dark" : "light")
                        << own << running << dark;
    }
    void lineReadableOnItsBubble()
    {
        QFETCH(bool, own);
        QFETCH(bool, running);
        QFETCH(bool, dark);
        mt::HandCenter h;
        FileRow row(h.center.get(), kUrl, QStringLiteral("report.pdf"), 1536, {}, 240, [] {});
        row.setOnOwnBubble(own);
        if (running)
            h.center->start(kUrl, QStringLiteral("report.pdf"), 1536);
        QCOMPARE(row.showsRing(), running);
        const QColor fill = own ? Jb::mine(dark) : Jb::theirs(dark);
        const QColor line = row.lineColour(dark);
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double a = line.alphaF();
        const QColor seen = QColor::fromRgbF(line.redF() * a + fill.redF() * (1 - a), line.greenF() * a + fill.greenF() * (1 - a),
                                             line.blueF() * a + fill.blueF() * (1 - a));
        const double l1 = luminance(seen), l2 = luminance(fill);
        const double ratio = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("contrast %1").arg(ratio)));
    }

    // While the total is unknown the line counts what came and the ring has no share.
    void rowWithoutTotal()
    {
        mt::HandCenter h;
        FileRow row(h.center.get(), kUrl, QString(), 0, {}, 240, {});
        QCOMPARE(row.nameShown(), QStringLiteral("文件"));
        QCOMPARE(row.accessibleName(), QStringLiteral("文件"));
        h.center->start(kUrl, QStringLiteral("file"), 0);
        h.runs->at(0).progress(3 * 1024, 0);
        QCOMPARE(row.line(), (FileRowLine{QStringLiteral("正在下载 3.0 KB"), true}));
    }

    void longNameKeepsItsExtension()
    {
        FileRow row(nullptr, kUrl, QStringLiteral("第三季度各部门预算执行情况汇总与下一年度计划草案.xlsx"), 2048, {}, 160, {});
        row.resize(row.sizeHint());
        QVERIFY(row.width() <= 46 + 10 + 160);
        const QString shown = row.nameShown();
        QVERIFY2(shown.endsWith(QStringLiteral(".xlsx")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("…")));
        QVERIFY(shown.startsWith(QStringLiteral("第")));
    }

    // A picture file shows its picture: the sent bytes, else the remembered or finished
    // file; a file that is no picture keeps the badge.
    void thumbnails_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("picture");
        QTest::newRow("sent bytes") << "bytes" << true;
        QTest::newRow("remembered file") << "remembered" << true;
        QTest::newRow("finished download") << "finished" << true;
        QTest::newRow("remembered file that is no picture") << "broken" << false;
        QTest::newRow("nothing local, no network loader") << "none" << false;
    }
    void thumbnails()
    {
        QFETCH(QString, source);
        QFETCH(bool, picture);
        mt::HandCenter h;
        const QByteArray png = zt::pngBytes(QSize(400, 200), QColor(0x22AA44));
        QByteArray bytes;
        if (source == QLatin1String("bytes"))
            bytes = png;
        else if (source == QLatin1String("remembered"))
            h.center->rememberMediaFile(kUrl, h.file(QStringLiteral("p.png"), png));
        else if (source == QLatin1String("broken"))
            h.center->rememberMediaFile(kUrl, h.file(QStringLiteral("p.png"), "not a picture"));
        else if (source == QLatin1String("finished")) {
            h.center->start(kUrl, QStringLiteral("p.png"), 0);
            h.runs->at(0).done(true, h.file(QStringLiteral("p.png"), png));
            h.center->clearVisualCaches(); // only the finished item knows the file now
        }
        FileRow row(h.center.get(), kUrl, QStringLiteral("p.png"), 100, bytes, 240, {});
        QSignalSpy settled(&row, &FileRow::thumbnailSettled);
        row.resize(row.sizeHint());
        QTRY_VERIFY(settled.count() >= 1);
        QCOMPARE(!row.thumbnail().isNull(), picture);
        const QImage shot = row.grab().toImage();
        if (picture) {
            QCOMPARE(row.thumbnail().width(), 92);
            QCOMPARE(QColor(shot.pixel(23, 23)), QColor(0x22AA44));
        } else {
            QCOMPARE(QColor(shot.pixel(8, 23)), QColor(0x1A7FFB)); // the badge of .png
        }
    }

    void pageTexts_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("everything") << int(MvLang::zh) << "Bob" << "  季度报告，请看  "
                                    << QStringList{"report.pdf", "1.5 KB · PDF", "来自 Bob · 10:30", "季度报告，请看"};
        QTest::newRow("everything, English")
            << int(MvLang::en) << "Bob" << "see this"
            << QStringList{"report.pdf", "1.5 KB · PDF", "From Bob · 10:30", "see this"};
        QTest::newRow("no sender, blank text") << int(MvLang::zh) << "" << "   "
                                               << QStringList{"report.pdf", "1.5 KB · PDF", "10:30"};
    }
    void pageTexts()
    {
        QFETCH(int, lang);
        QFETCH(QString, sender);
        QFETCH(QString, text);
        QFETCH(QStringList, texts);
        mvApplyLang(MvLang(lang));
        mt::HandCenter h;
        FilePage page(h.center.get(), {kUrl, QStringLiteral("report.pdf"), 1536, sender, QStringLiteral("10:30"), text, {}});
        QCOMPARE(page.texts(), texts);
        QCOMPARE(page.bar()->title(), lang == int(MvLang::en) ? QStringLiteral("Files") : QStringLiteral("文件"));
    }

    // The page's button through a download's life, in both languages.
    void pageActionStates_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("labels"); // download, 0 %, 50 %, failed, cached toast
        QTest::newRow("Chinese") << int(MvLang::zh)
                                 << QStringList{"下载文件", "下载中 0%", "下载中 50%", "重新下载", "已缓存在手机"};
        QTest::newRow("English") << int(MvLang::en)
                                 << QStringList{"Download file", "Downloading 0%", "Downloading 50%", "Download again",
                                                "Saved on this phone"};
    }
    void pageActionStates()
    {
        QFETCH(int, lang);
        QFETCH(QStringList, labels);
        mvApplyLang(MvLang(lang));
        mt::HandCenter h;
        uitest::Stage stage;
        auto *page = new FilePage(h.center.get(), {kUrl, QStringLiteral("report.pdf"), 1536, {}, {}, {}, {}});
        stage.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/file")));
        settleFrames();
        FileActionButton *button = page->actionButton();
        QCOMPARE(button->action().label, labels[0]);
        QCOMPARE(button->accessibleName(), labels[0]);
        QVERIFY(button->isActive());

        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(h.runs->size(), 1);
        QCOMPARE(h.runs->at(0).name, QStringLiteral("report.pdf"));
        QCOMPARE(h.runs->at(0).folder, h.dir.path() + QStringLiteral("/downloads")); // a listed download
        QCOMPARE(button->action().label, labels[1]);
        QVERIFY(!button->isActive());
        button->tap(); // a running download takes no tap
        QCOMPARE(h.runs->size(), 1);
        h.runs->at(0).progress(768, 1536);
        QCOMPARE(button->action().label, labels[2]);
        QCOMPARE(*button->action().fill, 0.5);

        h.runs->at(0).done(false, QString());
        QCOMPARE(button->action().label, labels[3]);
        QVERIFY(button->isActive());
        const QString id = h.center->items().first().id;
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(h.runs->size(), 2);
        QCOMPARE(h.center->items().size(), 1);
        QCOMPARE(h.center->items().first().id, id); // the same entry, retried

        h.runs->at(1).done(true, h.file(QStringLiteral("report.pdf"), QByteArray(1536, 'r')));
        QCOMPARE(button->action().label, labels[0]);
        button->tap();
        QCOMPARE(h.runs->size(), 2); // nothing new started
        QVERIFY(toastNotice().value().has_value());
        QCOMPARE(toastNotice().value()->text, labels[4]);
    }

    // Leaving the page does not stop its download.
    void leavingThePageKeepsTheDownload()
    {
        mt::HandCenter h;
        uitest::Stage stage;
        auto *page = new FilePage(h.center.get(), {kUrl, QStringLiteral("report.pdf"), 1536, {}, {}, {}, {}});
        stage.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/file")));
        settleFrames();
        page->actionButton()->tap();
        page->bar()->tapBack();
        settleFrames();
        QTRY_VERIFY(stage.nav->current()->widget() == stage.root);
        QCOMPARE(h.center->items().first().state, DownloadState::running);
        h.runs->at(0).done(true, h.file(QStringLiteral("report.pdf")));
        QCOMPARE(h.center->items().first().state, DownloadState::done);
    }

    // Tab reaches the back button, the action and the download-list link, each named;
    // Enter and Space use them.
    void pageByKeyboard()
    {
        mt::HandCenter h;
        uitest::Stage stage;
        int opened = 0;
        auto *page = new FilePage(h.center.get(),
                                  {kUrl, QStringLiteral("report.pdf"), 1536, {}, {}, {}, [&opened] { ++opened; }});
        stage.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/file")));
        settleFrames();
        QWidget *button = page->actionButton();
        QWidget *link = page->downloadsLink();
        button->setFocus(Qt::TabFocusReason);
        QSet<QWidget *> reached;
        QStringList names;
        for (int i = 0; i < 8; ++i) {
            QWidget *now = QApplication::focusWidget();
            QVERIFY(now);
            if (page->isAncestorOf(now) && !reached.contains(now)) {
                reached.insert(now);
                names << now->accessibleName();
            }
            QTest::keyClick(now, Qt::Key_Tab);
        }
        QVERIFY(reached.contains(button));
        QVERIFY(reached.contains(link));
        QVERIFY2(reached.size() >= 3, qPrintable(names.join(QLatin1Char('|')))); // and the back button
        for (const QString &name : names)
            QVERIFY2(!name.isEmpty(), qPrintable(names.join(QLatin1Char('|'))));
        QCOMPARE(link->accessibleName(), QStringLiteral("查看下载列表"));
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, Qt::Key_Return);
        QTest::keyClick(link, Qt::Key_Space);
        QCOMPARE(opened, 2);
    }

    void rowByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void rowByKeyboard()
    {
        QFETCH(int, key);
        QWidget top;
        int opened = 0;
        auto *before = new QPushButton(QStringLiteral("before"), &top);
        auto *row = new FileRow(nullptr, kUrl, QStringLiteral("report.pdf"), 1536, {}, 240, [&opened] { ++opened; }, &top);
        row->move(0, 40);
        top.show();
        top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&top));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), row);
        QCOMPARE(row->accessibleName(), QStringLiteral("report.pdf"));
        QTest::keyClick(row, Qt::Key(key));
        QCOMPARE(opened, 1);
    }
};

ZINDLE_TEST(TestFileViews)
#include "tst_file_views.moc"
