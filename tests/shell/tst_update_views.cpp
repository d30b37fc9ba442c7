// The update bar and the forced-update page: the action's label in every state, a bar
// that takes no space without an offer, a page there is no way past, and pictures of
// both in light and dark.

#include "test_main.h"
#include "tst_update_support.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "ui/kit/form_column.h"
#include "shell/default_seams.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/motion.h"
#include "update/forced_update_page.h"
#include "update/update_bar.h"

#include <QPainter>
#include <QVBoxLayout>

using namespace mv;
using ut::UpdateEnv;

namespace {

// Drives the update bar and the forced-update page through the update service of an UpdateEnv. A
// test either writes the offer, progress and ready values straight into that service or serves a
// manifest and runs a check, then reads back labels, positions and the links collected in
// `opened`. Views are built on the same service object the test writes to, so a change there has
// to reach them without further calls. The font and theme mode outlive a single test, so the
// fixture puts them back. The download address built here is the one the tap tests expect to see
// opened.
AppUpdateInfo offer(const QString &version, bool must)
{
    return AppUpdateInfo{version, must, QStringLiteral("https://zindle.example/get")};
}

// A plain page background for pictures of the bar.
class Backdrop : public MvView {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Jb::page(this));
    }
};

} // namespace

class TestUpdateViews : public QObject {
    Q_OBJECT
private slots:
    // The font returned here is what cleanupTestCase() hands back, so the two calls belong
    // together.
    void initTestCase() { m_font = ut::useScreenDefaults(); }
    void cleanupTestCase() { ut::restoreFont(m_font); }
    // Qt Test runs this after each test function and data row, even when a check returned early.
    // Without it the dark pass that ends pictures() would leak into later tests.
    void cleanup() { appThemeMode().set(ThemeMode::light); }

    // The rows fix an order of precedence: a download beats a ready file, and a ready file beats
    // the forced wording. The page's label is the same for optional and forced offers; the bar's
    // differs, but just while there is neither a download nor a ready file.
    void actionLabels_data()
    {
        QTest::addColumn<bool>("must");
        QTest::addColumn<double>("progress"); // negative: no download
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("bar");
        QTest::newRow("optional") << false << -1.0 << false << "下载新版本" << "更新 Zindle";
        QTest::newRow("forced") << true << -1.0 << false << "下载新版本" << "版本过旧，请更新 Zindle";
        QTest::newRow("ready") << false << -1.0 << true << "安装新版本" << "新版本已下载，点击安装";
        QTest::newRow("forced and ready") << true << -1.0 << true << "安装新版本" << "新版本已下载，点击安装";
        // Zero is a running download, not the lack of one, so the label must show 0% rather than
        // fall back to the forced text.
        QTest::newRow("start of a download") << true << 0.0 << false << "正在下载新版本 0%" << "正在下载新版本 0%";
        // 0.125 is exact in binary, so 12.5 is a true tie: rounding half to even would give 12 and
        // fail here.
        QTest::newRow("half rounds away from zero") << false << 0.125 << false << "正在下载新版本 13%"
                                                    << "正在下载新版本 13%";
        // 42.4 must give 42, which rules out rounding up.
        QTest::newRow("below half rounds down") << false << 0.424 << false << "正在下载新版本 42%"
                                                << "正在下载新版本 42%";
        QTest::newRow("a download wins over ready") << false << 1.0 << true << "正在下载新版本 100%"
                                                    << "正在下载新版本 100%";
    }
    void actionLabels()
    {
        QFETCH(bool, must);
        QFETCH(double, progress);
        QFETCH(bool, ready);
        QFETCH(QString, page);
        QFETCH(QString, bar);
        UpdateEnv env;
        env.updates().info().set(offer(QStringLiteral("1.2"), must));
        // Progress is an optional value: a negative row leaves it unset, while 0.0 still has to be
        // written.
        if (progress >= 0)
            env.updates().progress().set(progress);
        // No file is written here; the label is expected from the stored path alone.
        if (ready)
            env.updates().ready().set(env.dir.filePath(QStringLiteral("s.exe")));
        QCOMPARE(updateActionLabel(env.updates(), UpdateLabelFor::Page), page);
        QCOMPARE(updateActionLabel(env.updates(), UpdateLabelFor::Bar), bar);

        // Both views follow at once.
        AppUpdateBar barView(env.updates(), QMarginsF(10, 6, 10, 6));
        // Both views are built after the state is set, so the first comparisons test what they
        // read at construction. The later change to 0.5 tests that they follow.
        ForceUpdatePage pageView(env.updates());
        QCOMPARE(barView.label(), bar);
        QCOMPARE(barView.forced(), must);
        QCOMPARE(pageView.button()->label(), page);
        // A running download outranks the other states, so one expected text fits every row, the
        // ready ones included. No event loop turn comes before the comparisons, so the new label
        // must be there at once.
        env.updates().progress().set(0.5);
        QCOMPARE(barView.label(), QStringLiteral("正在下载新版本 50%"));
        QCOMPARE(pageView.button()->label(), QStringLiteral("正在下载新版本 50%"));
    }

    void barTakesNoSpaceWithoutAnOffer()
    {
        UpdateEnv env;
        // Declared after `env`, so the host and the bar inside it are destroyed while the update
        // service still exists.
        QWidget host;
        auto *l = new QVBoxLayout(&host);
        l->setContentsMargins(0, 0, 0, 0);
        // With no margins or spacing, the y of `below` is 40 plus whatever height the bar takes.
        l->setSpacing(0);
        auto *above = new QWidget;
        above->setFixedHeight(40);
        auto *bar = new AppUpdateBar(env.updates(), QMarginsF(16, 8, 16, 12));
        auto *below = new QWidget;
        below->setFixedHeight(40);
        l->addWidget(above);
        l->addWidget(bar);
        l->addWidget(below);
        l->addStretch(1);
        host.resize(400, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // isHidden() tells that the bar itself was hidden; isVisible() would also be false for a
        // hidden parent.
        QVERIFY(bar->isHidden());
        QCOMPARE(below->y(), 40);

        env.updates().info().set(offer(QStringLiteral("1.1.51"), false));
        QTRY_VERIFY(!bar->isHidden());
        // The bar takes its top margin, its 44 body and its bottom margin, 64 in all, so at a
        // scale of 1 `below` moves from 40 to 104. Qt lays out again on a posted event, hence the
        // retrying check.
        QTRY_COMPARE(below->y(), 40 + dpi(8 + 44 + 12));
        QCOMPARE(bar->barRect().height(), dp(44));

        // A later check that finds nothing newer hides it again.
        env.updates().info().set(std::nullopt);
        QTRY_VERIFY(bar->isHidden());
        QTRY_COMPARE(below->y(), 40);

        // A screen that shows every child it places cannot show it either.
        bar->show();
        // Checked with no event loop turn in between, so the bar has to be hidden again by the
        // time show() returns.
        QVERIFY(bar->isHidden());
        FormColumn column(400);
        column.setMargins(0, 0, 0);
        auto *second = new AppUpdateBar(env.updates(), QMarginsF(16, 8, 16, 12));
        column.add(second);
        QVERIFY(second->isHidden());
        // The column's own margins are zero, so any height left here would come from the hidden
        // bar.
        QCOMPARE(column.heightForWidth(400), 0);
    }

    void barTapOpensTheOffer()
    {
        UpdateEnv env;
        env.updates().info().set(offer(QStringLiteral("1.2"), true));
        AppUpdateBar bar(env.updates(), QMarginsF(16, 8, 16, 12));
        // No layout sizes this bar, so it gets its preferred height by hand before barRect() is
        // used to aim the click.
        bar.resize(360, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.barRect().center().toPoint());
        QVERIFY(QTest::qWaitFor([&] { return !env.opened.isEmpty(); }, 2000));
        QCOMPARE(env.opened.first(), QUrl(QStringLiteral("https://zindle.example/get")));
    }

    // A forced manifest at start leads to the forced-update page, and there is no way
    // past it: neither the back action nor Escape closes it.
    void forcedPageBlocksTheApp()
    {
        UpdateEnv env;
        const std::shared_ptr<ShellSeams> seams = makeShellSeams();
        // The check and the page both come from these seams, bound to this environment's services,
        // so the page shows the offer that the check found.
        installUpdateAndTermsSeams(*seams, env.updates(), env.terms());
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.2")));
        auto must = ut::settle(seams->forcedUpdateCheck());
        // `done` is tested first because the next line dereferences the value.
        QVERIFY(must->done);
        QVERIFY(*must->value);

        uitest::Stage stage(QSize(420, 720));
        QWidget *page = seams->forceUpdatePage();
        // The predicate rejects every route, so all earlier ones are removed and the page is left
        // alone at depth 1, with nothing below to go back to.
        stage.nav->pushAndRemoveUntil(page, [](Route *) { return false; });
        mv::settleFrames();
        QCOMPARE(stage.nav->depth(), 1);
        QVERIFY(!stage.nav->handleBack());
        QTest::keyClick(stage.nav, Qt::Key_Escape);
        mv::settleFrames();
        QCOMPARE(stage.nav->current()->page(), page);

        // The seam returns a plain QWidget. The unchecked cast relies on the installed seam
        // building a ForceUpdatePage.
        auto *forced = static_cast<ForceUpdatePage *>(page);
        QCOMPARE(forced->currentVersion(), QStringLiteral("1.1.50"));
        QCOMPARE(forced->offeredVersion(), QStringLiteral("1.2"));
        forced->button()->tap();
        QVERIFY(QTest::qWaitFor([&] { return !env.opened.isEmpty(); }, 2000));
        QCOMPARE(env.opened.first(), QUrl(QStringLiteral("https://zindle.example/get")));
        // Opening the download link does not release the user from the page.
        QCOMPARE(stage.nav->current()->page(), page);

        // An optional offer does not force the page.
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.1.51")));
        // Against the running 1.1.50, the manifest's 1.2 forced the update, while 1.1.51 is a mere
        // offer and the check answers false.
        QVERIFY(!*ut::settle(seams->forcedUpdateCheck())->value);
    }

    // A forced offer that comes from the minimum alone names the manifest's version.
    void forcedByMinimumShowsTheManifestVersion()
    {
        UpdateEnv env;
        // The offered version equals the running 1.1.50, so the offer exists just because the
        // minimum, 1.1.60, is higher. The page must name 1.1.50 and not that minimum.
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.1.50"), QStringLiteral("1.1.60")));
        ut::settle(env.updates().check(true));
        ForceUpdatePage page(env.updates());
        QCOMPARE(page.offeredVersion(), QStringLiteral("1.1.50"));
        env.updates().info().set(std::nullopt);
        QCOMPARE(page.offeredVersion(), QStringLiteral("—"));
    }

    void pictures()
    {
        UpdateEnv env;
        for (const bool dark : {false, true}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");

            // Both themes share one environment, and the last look of the light pass leaves a
            // ready file set. All three values are therefore reset before the dark page is
            // painted.
            env.updates().info().set(offer(QStringLiteral("1.2.0"), true));
            env.updates().progress().set(std::nullopt);
            env.updates().ready().set(std::nullopt);
            {
                uitest::Stage stage(QSize(480, 760), new ForceUpdatePage(env.updates()));
                QVERIFY(ut::grabTo(&stage.top, QStringLiteral("update-forced-page-") + theme));
                env.updates().progress().set(0.42);
                QVERIFY(ut::grabTo(&stage.top, QStringLiteral("update-forced-page-downloading-") + theme));
                env.updates().progress().set(std::nullopt);
            }

            // The bar in its four looks, as the sign-in page places it.
            auto *back = new Backdrop;
            auto *l = new QVBoxLayout(back);
            l->setContentsMargins(0, dpi(12), 0, dpi(12));
            l->setSpacing(0);
            struct Look {
                bool must;
                std::optional<double> progress;
                bool ready;
            };
            QList<AppUpdateBar *> bars;
            // All four bars show the same state at any moment, so step i sets look i and grabs bar
            // i alone.
            for (int i = 0; i < 4; ++i) {
                bars.append(new AppUpdateBar(env.updates(), QMarginsF(16, 8, 16, 12)));
                l->addWidget(bars.last());
            }
            l->addStretch(1);
            // Each bar follows the same service; paint them one state at a time into
            // one strip picture.
            uitest::Stage stage(QSize(420, 4 * dpi(64) + dpi(24)), back);
            // The image is sized in device pixels and then given the ratio, so painting stays in
            // logical coordinates. At a ratio of 2, a width of 420 takes 840 pixels.
            QImage strip(stage.top.size() * stage.top.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
            strip.setDevicePixelRatio(stage.top.devicePixelRatio());
            strip.fill(Jb::page(dark));
            const Look looks[4] = {{false, std::nullopt, false}, {true, std::nullopt, false}, {false, 0.42, false},
                                   {true, std::nullopt, true}};
            QPainter p(&strip);
            // Pictures show the settled bar: its fill changes colour at once.
            const bool motion = mv::motionEnabled();
            mv::setMotionEnabled(false);
            for (int i = 0; i < 4; ++i) {
                env.updates().info().set(offer(QStringLiteral("1.2.0"), looks[i].must));
                env.updates().progress().set(looks[i].progress);
                env.updates().ready().set(looks[i].ready ? std::optional<QString>(QStringLiteral("/x.exe")) : std::nullopt);
                mv::settleFrames();
                // Read after the frames settle, when the layout has placed the bar; each grab then
                // lands in the strip where the bar sits on the backdrop.
                const QRect r = bars[i]->geometry();
                p.drawPixmap(r.topLeft(), bars[i]->grab());
            }
            mv::setMotionEnabled(motion);
            // Painting has to be finished before the image is saved.
            p.end();
            QVERIFY(strip.save(QDir(ut::screensDir()).filePath(QStringLiteral("update-bar-") + theme + ".png")));
        }
    }

private:
    QFont m_font;
};

ZINDLE_TEST(TestUpdateViews)
#include "tst_update_views.moc"
