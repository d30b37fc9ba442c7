// The import of an outside sticker set: the progress line as a table; the run against
// the local service on the virtual clock (finished at once, a total that shows late,
// failures with and without a text, skipped stickers, a refused link, one import at a
// time, leaving stops the polls); and the dialog (clipboard prefill, Enter, the buttons
// while busy, the red error, and the pack's sheet without sending after a success).

#include "test_main.h"

#include "run_task.h"

#include "services/sticker_api.h"
#include "stickers/import_dialog.h"
#include "stickers/pack_sheet.h"
#include "stickers/sticker_import.h"
#include "stickers/sticker_shelf.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/ui_env.h"

#include "dev_server.h"
#include "sticker_world.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

using namespace mv;
using namespace mv::stickers;

namespace importtest {

const QString kCats = QStringLiteral("https://t.me/addstickers/ZindleCats");
const QString kMixed = QStringLiteral("https://t.me/addstickers/ZindleMixed");

struct ImportWorld : stickertest::StickerWorld {
    ImportWorld() : StickerWorld(QStringLiteral("ida")) { server.recordRequests(true); }
    int polls() const { return server.requestCount(QStringLiteral("/svc/sticker/import/state")); }
    int starts() const { return server.requestCount(QStringLiteral("/svc/sticker/import")); }
    // Runs until the condition holds, moving the virtual clock a quarter second per turn
    // (replies arrive in real time between the turns).
    bool until(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor([&] {
            if (condition())
                return true;
            clock.advance(250);
            return condition();
        }, 20000);
    }
    QString lastToast() const
    {
        const auto t = toastNotice().value();
        return t ? t->text : QString();
    }
};

} // namespace importtest

using namespace importtest;

class TestStickerImport : public QObject {
    Q_OBJECT
    std::unique_ptr<ImportWorld> world;

private slots:
    void cleanup()
    {
        world.reset();
        mvApplyLang(MvLang::zh);
    }

    void progressLines_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("no total yet") << 7 << 0 << 0 << "正在导入，表情多的话要一两分钟…（7 秒）"
                                      << "Importing… Large packs can take a minute or two (7 s)";
        QTest::newRow("counting") << 12 << 3 << 30 << "正在导入：3 / 30（12 秒）" << "Importing: 3 / 30 (12 s)";
    }
    void progressLines()
    {
        QFETCH(int, seconds);
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        mvApplyLang(MvLang::zh);
        QCOMPARE(importProgressText(seconds, done, total), zh);
        mvApplyLang(MvLang::en);
        QCOMPARE(importProgressText(seconds, done, total), en);
    }

    // The run's outcomes by how the service's job goes.
    void runs_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("error");    // scripted failure text
        QTest::addColumn<int>("skipped");      // scripted
        QTest::addColumn<bool>("pack");        // a pack came back
        QTest::addColumn<QString>("shown");    // the error shown ("" for none)
        QTest::addColumn<bool>("polled");
        QTest::newRow("held set") << kCats << false << false << false << "" << 0 << true << "" << true;
        QTest::newRow("finished at once") << kCats << true << true << false << "" << 0 << true << "" << false;
        QTest::newRow("failed with a text") << kCats << true << false << true << "Telegram 暂时不给导入，请稍后再试" << 0
                                            << false << "Telegram 暂时不给导入，请稍后再试" << true;
        QTest::newRow("failed without a text") << kCats << true << false << true << "" << 0 << false
                                               << "导入失败，请稍后再试" << true;
        QTest::newRow("unknown set") << "https://t.me/addstickers/NoSuchSet" << false << false << false << "" << 0
                                     << false << "Telegram 上没有这个表情包" << false;
        QTest::newRow("not a set link") << "hello" << false << false << false << "" << 0 << false
                                        << "Telegram 上没有这个表情包" << false;
    }
    void runs()
    {
        QFETCH(QString, link);
        QFETCH(bool, scripted);
        QFETCH(bool, atOnce);
        QFETCH(bool, fail);
        QFETCH(QString, error);
        QFETCH(int, skipped);
        QFETCH(bool, pack);
        QFETCH(QString, shown);
        QFETCH(bool, polled);
        world = std::make_unique<ImportWorld>();
        if (scripted) {
            devserver::StickerImportPlan plan;
            plan.atOnce = atOnce;
            plan.fail = fail;
            plan.error = error;
            plan.skipped = skipped;
            world->server.planStickerImport(plan);
        }
        int synced = 0;
        StickerImportRun run(world->shelf->api(), [&]() -> QCoro::Task<> {
            ++synced;
            co_return;
        });
        auto out = zt::launch(run.start(link));
        QVERIFY(world->until([&] { return out->done; }));
        const std::optional<StickerImport> got = out->value ? *out->value : std::nullopt;
        QCOMPARE(bool(got && got->pack), pack);
        QCOMPARE(run.error(), shown);
        QCOMPARE(world->polls() > 0, polled);
        QVERIFY(!run.busy());
        QCOMPARE(synced, pack ? 1 : 0);
        if (pack) {
            QCOMPARE(got->pack->source, QStringLiteral("tg"));
            QVERIFY(got->pack->count > 0);
            QVERIFY(got->pack->mine);
        }
    }

    // While the service reports no total the line counts seconds; then done and total.
    void aLateTotalSwitchesTheLine()
    {
        world = std::make_unique<ImportWorld>();
        devserver::StickerImportPlan plan;
        plan.zeroPolls = 2;
        world->server.planStickerImport(plan);
        StickerImportRun run(world->shelf->api(), {});
        QStringList lines;
        connect(&run, &StickerImportRun::changed, &run, [&] {
            if (run.busy() && (lines.isEmpty() || lines.last() != run.progressText()))
                lines.append(run.progressText());
        });
        auto out = zt::launch(run.start(kCats));
        QVERIFY(world->until([&] { return out->done; }));
        QVERIFY(out->value && *out->value && (*out->value)->pack);
        QVERIFY(lines.size() > 2);
        QVERIFY2(lines.first().startsWith(QStringLiteral("正在导入，表情多")), qPrintable(lines.first()));
        // Seconds counted before the count showed: at least the two silent polls.
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.contains(QStringLiteral("（4 秒）")); }));
        QVERIFY2(lines.last().startsWith(QStringLiteral("正在导入：")), qPrintable(lines.join(u'|')));
        QVERIFY(lines.last().contains(QStringLiteral(" / 6（")));
        // Once a total showed the line never goes back to seconds only.
        const qsizetype firstCount = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) {
                                         return l.startsWith(QStringLiteral("正在导入："));
                                     }) - lines.cbegin();
        for (qsizetype i = firstCount; i < lines.size(); ++i)
            QVERIFY(lines.at(i).startsWith(QStringLiteral("正在导入：")));
    }

    // A second start while one runs, and an empty link, send nothing.
    void oneImportAtATime()
    {
        world = std::make_unique<ImportWorld>();
        StickerImportRun run(world->shelf->api(), {});
        auto empty = zt::launch(run.start(QStringLiteral("   ")));
        QVERIFY(empty->done && empty->value && !*empty->value);
        auto first = zt::launch(run.start(kCats));
        auto second = zt::launch(run.start(kCats));
        QVERIFY(second->done && second->value && !*second->value);
        QVERIFY(world->until([&] { return first->done; }));
        QCOMPARE(world->starts(), 1);
    }

    // Leaving while the job runs: no further poll; the job still ends at the service.
    void closingStopsThePolls()
    {
        world = std::make_unique<ImportWorld>();
        StickerImportRun run(world->shelf->api(), {});
        auto out = zt::launch(run.start(kCats));
        QVERIFY(world->until([&] { return world->polls() >= 1; }));
        run.close();
        const int polls = world->polls();
        for (int i = 0; i < 20; ++i)
            world->clock.advance(500);
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        QCoreApplication::processEvents();
        QCOMPARE(world->polls(), polls);
        QVERIFY(out->value && !*out->value);
    }

    // The dialog: a set link on the clipboard fills the empty field; other text does not.
    void clipboardPrefill_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("field");
        QTest::newRow("set link") << "  " + kCats + " " << kCats;
        QTest::newRow("app link") << "tg://addstickers?set=ZindleCats" << "tg://addstickers?set=ZindleCats";
        QTest::newRow("other text") << "hello there" << "";
    }
    void clipboardPrefill()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, field);
        world = std::make_unique<ImportWorld>();
        QGuiApplication::clipboard()->setText(clipboard);
        auto out = zt::launch(importTelegramPack(world->base, world->shelf));
        QVERIFY(QTest::qWaitFor([&] { return openImportDialog(world->base) != nullptr; }));
        ImportDialog *dialog = openImportDialog(world->base);
        // The field takes the keys at once; the prefill follows on a later turn.
        QVERIFY(QTest::qWaitFor([&] { return dialog->field()->window()->focusWidget() == dialog->field(); }));
        QCoreApplication::processEvents();
        QTRY_COMPARE(dialog->field()->text(), field);
        dialog->finish();
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
    }

    // Enter twice starts one import; while it runs the buttons read "后台继续" and a
    // disabled "导入"; at the end the toast names the skipped stickers and the pack's
    // sheet opens without sending.
    void anImportFromTheDialogOpensThePack()
    {
        world = std::make_unique<ImportWorld>();
        QGuiApplication::clipboard()->clear();
        auto out = zt::launch(importTelegramPack(world->base, world->shelf));
        QVERIFY(QTest::qWaitFor([&] { return openImportDialog(world->base) != nullptr; }));
        ImportDialog *dialog = openImportDialog(world->base);
        dialog->field()->setText(kMixed);
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QVERIFY(dialog->run()->busy());
        QVERIFY(!dialog->field()->isEnabled());
        QCOMPARE(dialog->buttons().at(0)->label(), QStringLiteral("后台继续"));
        QVERIFY(!dialog->buttons().at(1)->isActive());
        QVERIFY(world->until([&] { return openPackSheet(world->base) != nullptr; }));
        QCOMPARE(world->starts(), 1);
        QCOMPARE(world->lastToast(), QStringLiteral("有 2 个表情没能导入"));
        PackSheet *sheet = openPackSheet(world->base);
        QVERIFY(sheet->pack());
        QCOMPARE(sheet->pack()->source, QStringLiteral("tg"));
        QCOMPARE(sheet->pack()->count, 6);
        QVERIFY(world->shelf->has(sheet->pack()->id));
        QVERIFY(!out->done);
    }

    // A failed import leaves the dialog open with the red text; pressing "导入" again
    // clears it and starts over.
    void aFailedImportShowsItsTextAndCanBeRetried()
    {
        world = std::make_unique<ImportWorld>();
        QGuiApplication::clipboard()->clear();
        mvApplyLang(MvLang::en);
        devserver::StickerImportPlan plan;
        plan.fail = true;
        world->server.planStickerImport(plan);
        auto out = zt::launch(importTelegramPack(world->base, world->shelf));
        QVERIFY(QTest::qWaitFor([&] { return openImportDialog(world->base) != nullptr; }));
        ImportDialog *dialog = openImportDialog(world->base);
        dialog->field()->setText(kCats);
        QVERIFY(dialog->scriptTap(QStringLiteral("Import")));
        QVERIFY(world->until([&] { return !dialog->run()->busy() && !dialog->run()->error().isEmpty(); }));
        const JbText *error = dialog->findChild<JbText *>(QStringLiteral("importError"));
        QCOMPARE(error->text(), QStringLiteral("Import failed. Please try again later."));
        QVERIFY(error->isVisible());
        QCOMPARE(dialog->buttons().at(0)->label(), QStringLiteral("Cancel"));
        QVERIFY(dialog->scriptTap(QStringLiteral("Import")));
        QVERIFY(dialog->run()->error().isEmpty());
        QVERIFY(world->until([&] { return openPackSheet(world->base) != nullptr; }));
        QCOMPARE(world->starts(), 2);
    }

    // "后台继续": the dialog closes, no sheet opens and no poll follows.
    void continuingInTheBackground()
    {
        world = std::make_unique<ImportWorld>();
        QGuiApplication::clipboard()->clear();
        auto out = zt::launch(importTelegramPack(world->base, world->shelf));
        QVERIFY(QTest::qWaitFor([&] { return openImportDialog(world->base) != nullptr; }));
        ImportDialog *dialog = openImportDialog(world->base);
        dialog->field()->setText(kCats);
        dialog->start();
        QVERIFY(world->until([&] { return world->polls() >= 1; }));
        QCOMPARE(dialog->buttons().at(0)->label(), QStringLiteral("后台继续"));
        dialog->buttons().at(0)->click();
        QVERIFY(world->until([&] { return out->done; }));
        const int polls = world->polls();
        for (int i = 0; i < 20; ++i)
            world->clock.advance(500);
        QCoreApplication::processEvents();
        QCOMPARE(world->polls(), polls);
        QVERIFY(!openPackSheet(world->base));
    }

    // The dialog's look, when ZINDLE_STICKER_GRABS names a folder.
    void looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::addColumn<bool>("busy");
        QTest::newRow("light-zh-idle") << false << int(MvLang::zh) << false;
        QTest::newRow("dark-en-busy") << true << int(MvLang::en) << true;
    }
    void looks()
    {
        const QString out = qEnvironmentVariable("ZINDLE_STICKER_GRABS");
        if (out.isEmpty())
            QSKIP("ZINDLE_STICKER_GRABS is not set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        QFETCH(bool, busy);
        world = std::make_unique<ImportWorld>();
        mvApplyLang(MvLang(lang));
        setThemeOverride(&world->top, dark);
        QGuiApplication::clipboard()->clear();
        auto done = zt::launch(importTelegramPack(world->base, world->shelf));
        QVERIFY(QTest::qWaitFor([&] { return openImportDialog(world->base) != nullptr; }));
        ImportDialog *dialog = openImportDialog(world->base);
        if (busy) {
            dialog->field()->setText(kCats);
            dialog->start();
            QVERIFY(world->until([&] { return dialog->run()->total() > 0; }));
        }
        world->settle();
        world->top.grab().save(out + QStringLiteral("/import-") + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
        dialog->finish();
    }
};

ZINDLE_TEST(TestStickerImport)
#include "tst_sticker_import.moc"
