// The downloads page, its rows and the list header's button: the rows' texts, the
// settings line, the button's ring, and the two clean-ups (the cache folder emptied and
// measured again; finished and failed downloads deleted with their files).

#include "test_main.h"

#include "bridge/app_folders.h"
#include "core/lang.h"
#include "media/downloads_page.h"
#include "media/media_fixture.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_row.h"
#include "ui/ui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using namespace mv;

Q_DECLARE_METATYPE(mv::DownloadItem)

namespace {

DownloadItem rowItem(DownloadState state, int64_t received, int64_t total, const QString &path = {})
{
    DownloadItem i;
    i.id = QStringLiteral("d1");
    i.name = QStringLiteral("report.pdf");
    i.url = QStringLiteral("https://files.example/report.pdf");
    i.state = state;
    i.received = received;
    i.total = total;
    i.path = path;
    return i;
}

} // namespace

class TestDownloadsPage : public QObject {
    Q_OBJECT

    int m_asked = 0;
    bool m_answer = true;
    QStringList m_opened;

    DownloadsPage::Seams seams(const QString &cache)
    {
        DownloadsPage::Seams s;
        s.measure = [cache] { return bridgeDirSize(cache); };
        s.clearCache = [cache]() -> QCoro::Task<void> {
            bridgeClearDir(cache);
            co_return;
        };
        s.confirm = [this](QWidget *, QString, QString, QString) -> QCoro::Task<bool> {
            ++m_asked;
            co_return m_answer;
        };
        s.open = [this](QString path) -> QCoro::Task<std::optional<QString>> {
            m_opened << path;
            co_return std::nullopt;
        };
        return s;
    }

private slots:
    void init()
    {
        uitest::useSourceTexts();
        toastNotice().set(std::nullopt);
        m_asked = 0;
        m_answer = true;
        m_opened.clear();
    }
    void cleanupTestCase() { mvApplyLang(MvLang::zh); }

    void rowTexts_data()
    {
        QTest::addColumn<mv::DownloadItem>("item");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("percent");
        const int zh = int(MvLang::zh), en = int(MvLang::en);
        QTest::newRow("running, size unknown") << rowItem(DownloadState::running, 1024, 0) << zh << "正在下载 1.0 KB" << false << "0%";
        QTest::newRow("running, size unknown, English")
            << rowItem(DownloadState::running, 1024, 0) << en << "Downloading 1.0 KB" << false << "0%";
        QTest::newRow("running, size known") << rowItem(DownloadState::running, 512, 2048) << zh << "512 B / 2.0 KB" << false << "25%";
        QTest::newRow("done with its path") << rowItem(DownloadState::done, 2048, 2048, QStringLiteral("/d/report.pdf")) << zh
                                            << "2.0 KB · /d/report.pdf" << false << "100%";
        QTest::newRow("done without a size or path") << rowItem(DownloadState::done, 0, 0) << zh << "已下载" << false << "0%";
        QTest::newRow("failed") << rowItem(DownloadState::failed, 10, 100) << zh << "下载失败" << true << "10%";
        QTest::newRow("failed, English") << rowItem(DownloadState::failed, 10, 100) << en << "Download failed" << true << "10%";
    }
    void rowTexts()
    {
        QFETCH(mv::DownloadItem, item);
        QFETCH(int, lang);
        QFETCH(QString, line);
        QFETCH(bool, failed);
        QFETCH(QString, percent);
        mvApplyLang(MvLang(lang));
        QCOMPARE(downloadRowLine(item), (DownloadRowLine{line, failed}));
        QCOMPARE(downloadRowPercent(item), percent);
    }

    void settingsLine_data()
    {
        QTest::addColumn<QList<int>>("states"); // 0 running, 1 done, 2 failed
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("line");
        const int zh = int(MvLang::zh), en = int(MvLang::en);
        QTest::newRow("one running among five") << QList<int>{0, 1, 1, 2, 1} << zh << "1 个文件正在下载";
        QTest::newRow("none running, five listed") << QList<int>{1, 1, 1, 2, 1} << zh << "5 个文件";
        QTest::newRow("nothing listed") << QList<int>{} << zh << "还没有下载的文件";
        QTest::newRow("nothing listed, English") << QList<int>{} << en << "No downloaded files yet";
    }
    void settingsLine()
    {
        QFETCH(QList<int>, states);
        QFETCH(int, lang);
        QFETCH(QString, line);
        mvApplyLang(MvLang(lang));
        QList<DownloadItem> items;
        for (int s : states)
            items << rowItem(DownloadState(s), 1, 2);
        QCOMPARE(downloadsSettingsLine(items), line);
    }

    void ring_data()
    {
        QTest::addColumn<QList<mv::DownloadItem>>("items");
        QTest::addColumn<std::optional<double>>("ring");
        QTest::newRow("known and unknown totals")
            << QList<DownloadItem>{rowItem(DownloadState::running, 4'000'000, 10'000'000), rowItem(DownloadState::running, 1'000'000, 0)}
            << std::optional<double>(0.5);
        QTest::newRow("only unknown totals spin") << QList<DownloadItem>{rowItem(DownloadState::running, 5, 0)}
                                                  << std::optional<double>();
        QTest::newRow("finished ones do not count")
            << QList<DownloadItem>{rowItem(DownloadState::running, 1, 4), rowItem(DownloadState::done, 100, 100)}
            << std::optional<double>(0.25);
    }
    void ring()
    {
        QFETCH(QList<mv::DownloadItem>, items);
        QFETCH(std::optional<double>, ring);
        QCOMPARE(downloadsRing(items), ring);
    }

    // Clearing the cache empties its folder and the page shows the new size.
    void clearingTheCacheMeasuresAgain()
    {
        QTemporaryDir cache;
        QDir(cache.path()).mkpath(QStringLiteral("sub"));
        QFile f(QDir(cache.path()).filePath(QStringLiteral("sub/a.jpg")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3072, 'x'));
        f.close();
        mt::HandCenter h;
        uitest::Stage stage;
        auto *page = new DownloadsPage(h.center.get(), seams(cache.path()));
        stage.nav->pushRoute(page);
        QCOMPARE(page->cacheBytes(), int64_t(3072));
        QCOMPARE(page->texts().at(1), QStringLiteral("图片和视频缓存 3.0 KB"));
        QVERIFY(page->cacheRow()->isActive());
        m_answer = false;
        page->cacheRow()->tap();
        QCoreApplication::processEvents();
        QCOMPARE(m_asked, 1);
        QCOMPARE(page->cacheBytes(), int64_t(3072));
        m_answer = true;
        page->cacheRow()->tap();
        QTRY_COMPARE(page->cacheBytes(), int64_t(0));
        QCOMPARE(QDir(cache.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(page->texts().at(1), QStringLiteral("没有可清理的缓存"));
        QVERIFY(!page->cacheRow()->isActive());
        QCOMPARE(toastNotice().value()->text, QStringLiteral("缓存已清理"));
    }

    // With nothing downloaded, the list's heading sits inside the page's side margin, in
    // line with the storage card rather than the page's edge, below the card with a gap,
    // and the empty line stands apart below it.
    void emptyListHeadingKeepsTheMargins()
    {
        QTemporaryDir cache;
        mt::HandCenter h;
        uitest::Stage stage;
        auto *page = new DownloadsPage(h.center.get(), seams(cache.path()));
        stage.nav->pushRoute(page);
        settleFrames();
        const auto *group = page->findChild<JbGroup *>();
        QVERIFY(group);
        const JbText *heading = nullptr;
        const JbText *none = nullptr;
        for (const JbText *t : page->findChildren<JbText *>()) {
            if (t->text() == QStringLiteral("下载列表"))
                heading = t;
            else if (t->text() == QStringLiteral("还没有下载的文件"))
                none = t;
        }
        QVERIFY(heading && none);
        const QRectF card = group->cardRect().translated(group->mapTo(page, QPoint(0, 0)));
        // Where each text is drawn: the first and last rows and the leftmost column
        // of its widget's band that differ from the page's background.
        const QImage shot = page->grab().toImage();
        const auto drawnAt = [&](const JbText *t) {
            const QRect band(t->mapTo(page, QPoint(0, 0)), t->size());
            const QRgb ground = shot.pixel(1, band.top());
            QRect ink;
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.pixel(x, y) != ground)
                        ink |= QRect(x, y, 1, 1);
            return ink;
        };
        const QRect headingAt = drawnAt(heading);
        const QRect noneAt = drawnAt(none);
        QVERIFY(!headingAt.isEmpty() && !noneAt.isEmpty());
        QVERIFY2(headingAt.left() > card.left() + 4, qPrintable(QStringLiteral("heading at %1, card at %2")
                                                                 .arg(headingAt.left()).arg(card.left())));
        QVERIFY(headingAt.top() > card.bottom() + 4);
        QVERIFY(noneAt.top() >= headingAt.bottom() + 16);
    }

    // Finished and failed downloads go with their files; running ones stay.
    void clearingFinishedDownloads()
    {
        mt::HandCenter h;
        uitest::Stage stage;
        h.center->start(QStringLiteral("https://f.example/a.pdf"), QStringLiteral("a.pdf"), 10);
        h.center->start(QStringLiteral("https://f.example/b.pdf"), QStringLiteral("b.pdf"), 10);
        h.center->start(QStringLiteral("https://f.example/c.pdf"), QStringLiteral("c.pdf"), 10);
        auto *page = new DownloadsPage(h.center.get(), seams(QString()));
        stage.nav->pushRoute(page);
        QCOMPARE(page->rows().size(), 3);
        // Only running ones: nothing to clear.
        QVERIFY(!page->finishedRow()->isActive());
        QCOMPARE(page->texts().at(3), QStringLiteral("还没有已完成的下载"));
        const QString path = h.file(QStringLiteral("a.pdf"), "pdf");
        h.runs->at(0).done(true, path);
        h.runs->at(1).done(false, QString());
        QVERIFY(page->finishedRow()->isActive());
        QCOMPARE(page->texts().at(3), QStringLiteral("从手机删掉曾经下载的文件"));
        page->finishedRow()->tap();
        QTRY_COMPARE(page->rows().size(), 1);
        QCOMPARE(page->rows().first()->item().name, QStringLiteral("c.pdf"));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(toastNotice().value()->text, QStringLiteral("已清理下载的文件"));
    }

    // A finished row opens its file; the remove button deletes it; a failed row retries.
    // A long path takes the two lines the second line may have, both whole: nothing of
    // the text reaches the row's bottom edge, for a finished row and a running one.
    void longPathIsNotCut_data()
    {
        QTest::addColumn<mv::DownloadItem>("item");
        const QString path = QStringLiteral("/home/someone/.local/share/Zindle Test/ZindleDownloads/第三季度各部门预算执行"
                                            "情况汇总与下一年度计划草案会议纪要.txt");
        QTest::newRow("done") << rowItem(DownloadState::done, 113, 113, path);
        DownloadItem running = rowItem(DownloadState::running, 50, 113);
        running.name = path;
        QTest::newRow("running") << running;
    }
    void longPathIsNotCut()
    {
        QFETCH(mv::DownloadItem, item);
        mt::HandCenter h;
        DownloadRow row(h.center.get(), item);
        // Under the title (and a running row's bar), two whole lines of the 13 px text
        // with the fonts at hand (a Chinese fallback font makes the lines taller).
        const double lines = 2 * QFontMetricsF(uiFont(13)).lineSpacing();
        QVERIFY2(row.sizeHint().height() >= dp(34) + dp(6) + lines, qPrintable(QString::number(row.sizeHint().height())));
        row.resize(QSize(dpi(420), row.sizeHint().height()));
        QImage shot(row.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        row.render(&shot);
        int ink = 0;
        for (int y = shot.height() - dpi(4); y < shot.height(); ++y)
            for (int x = dpi(70); x < shot.width() - dpi(60); ++x)
                ink += qAlpha(shot.pixel(x, y)) > 0 ? 1 : 0;
        QCOMPARE(ink, 0);
    }

    void rowActions()
    {
        mt::HandCenter h;
        uitest::Stage stage;
        h.center->start(QStringLiteral("https://f.example/a.pdf"), QStringLiteral("a.pdf"), 10);
        h.center->start(QStringLiteral("https://f.example/b.pdf"), QStringLiteral("b.pdf"), 10);
        const QString path = h.file(QStringLiteral("a.pdf"), "pdf");
        h.runs->at(0).done(true, path);
        h.runs->at(1).done(false, QString());
        auto *page = new DownloadsPage(h.center.get(), seams(QString()));
        stage.nav->pushRoute(page);
        DownloadRow *done = nullptr;
        DownloadRow *failed = nullptr;
        for (DownloadRow *r : page->rows())
            (r->item().state == DownloadState::done ? done : failed) = r;
        QVERIFY(done && failed);
        QVERIFY(!failed->isActive()); // a failed row does nothing on tap
        QVERIFY(failed->retryButton()->isVisibleTo(failed));
        QVERIFY(!failed->removeButton()->isVisibleTo(failed));
        QVERIFY2(done->isActive(), qPrintable(done->item().path));
        done->setFocus();
        QTest::keyClick(done, Qt::Key_Return);
        QTRY_COMPARE(m_opened, QStringList{path});
        failed->retryButton()->tap();
        QCOMPARE(h.runs->size(), 3);
        done = nullptr;
        for (DownloadRow *r : page->rows())
            if (r->item().state == DownloadState::done)
                done = r;
        QVERIFY(done);
        done->removeButton()->tap();
        QVERIFY(!QFile::exists(path));
        QTRY_COMPARE(page->rows().size(), 1);
    }

    // The page remakes its rows when a download ends; a keyboard user on that row stays on
    // it (the new row of the same download) instead of losing the keys with the old one.
    void keysStayOnTheRowWhenItsDownloadEnds()
    {
        mt::HandCenter h;
        uitest::Stage stage;
        h.center->start(QStringLiteral("https://f.example/a.pdf"), QStringLiteral("a.pdf"), 10);
        auto *page = new DownloadsPage(h.center.get(), seams(QString()));
        stage.nav->pushRoute(page);
        QCOMPARE(page->rows().size(), 1);
        DownloadRow *running = page->rows().first();
        running->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), running);
        h.runs->at(0).done(true, h.file(QStringLiteral("a.pdf"), "pdf"));
        QTRY_VERIFY(!page->rows().isEmpty() && page->rows().first() != running);
        QTRY_COMPARE(QApplication::focusWidget(), page->rows().first());
    }

    // The header button shows while something is listed, and hides for finished
    // downloads whose files were deleted outside the app.
    void headerButtonFollowsTheList()
    {
        mt::HandCenter h;
        int opened = 0;
        QWidget header;
        DownloadsButton &button = *new DownloadsButton(h.center.get(), [&] { ++opened; }, &header);
        QVERIFY(!button.showing());
        h.center->start(QStringLiteral("https://f.example/a.pdf"), QStringLiteral("a.pdf"), 10);
        QVERIFY(button.showing());
        QVERIFY(!button.isHidden());
        const QString path = h.file(QStringLiteral("a.pdf"), "pdf");
        h.runs->at(0).done(true, path);
        QVERIFY(button.showing());
        button.tap();
        QCOMPARE(opened, 1);
        QFile::remove(path);
        emit h.center->changed();
        QVERIFY(!button.showing());
        QVERIFY(button.isHidden());
        QCOMPARE(button.accessibleName(), QStringLiteral("下载管理"));
    }

    // Made while something is listed (the list came back before the home page) and then
    // placed in the header, the button shows there, not as a window of its own.
    void headerButtonMadeBeforeItIsPlaced()
    {
        mt::HandCenter h;
        h.center->start(QStringLiteral("https://f.example/b.pdf"), QStringLiteral("b.pdf"), 10);
        QWidget header;
        auto *button = new DownloadsButton(h.center.get(), [] {});
        QVERIFY(button->showing());
        QVERIFY(!button->isWindow() || button->isHidden());
        button->setParent(&header);
        header.show();
        QVERIFY(!button->isHidden());
        QVERIFY(button->isVisible());
    }
};

ZINDLE_TEST(TestDownloadsPage)
#include "tst_downloads_page.moc"
