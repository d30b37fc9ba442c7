// The pack sheet and the small decisions of the sticker pages: the line under a title,
// the big button and the menu by ownership and shelf, the grid's columns, the user text
// of failures in both languages, which credit addresses open; then the sheet against
// the local service: known packs shown at once, loads by ID and by link name, failures,
// adding and removing through the shelf, and reports.

#include "test_main.h"

#include "run_task.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "services/sticker_api.h"
#include "stickers/pack_lines.h"
#include "stickers/pack_sheet.h"
#include "stickers/sticker_preview.h"
#include "stickers/sticker_shelf.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/ui_env.h"

#include "dev_server.h"
#include "sticker_world.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;
using namespace mv::stickers;

namespace packsheettest {

// Builds a pack without the service. The count and the sticker list agree here: a count of 3 gives
// three stickers whose keys end in 0.webp, 1.webp and 2.webp, and a count of 0 gives an empty
// list. The installed flag is left as StickerPack sets it, so a test that cares about it assigns
// it afterwards. The ID is fixed too, and tests that load from the service must replace it with
// one the service knows.
StickerPack packWith(int count, bool official, const QString &source, bool mine)
{
    StickerPack p;
    p.id = QStringLiteral("sp-00000000000a");
    p.name = QStringLiteral("cats");
    p.title = QStringLiteral("Cats");
    p.count = count;
    p.official = official;
    p.source = source;
    p.mine = mine;
    for (int i = 0; i < count; ++i) {
        Sticker s;
        s.pack = p.id;
        s.key = QStringLiteral("openim/sticker/%1/%2.webp").arg(p.id).arg(i);
        p.stickers.append(s);
    }
    return p;
}

// The local service, a signed-in user with a shelf, and a window with a navigator and
// an overlay for the sheet and its toasts.
struct SheetWorld : stickertest::StickerWorld {
    SheetWorld() : StickerWorld(QStringLiteral("sam")) {}
    // Starts the sheet's task and returns its outcome without waiting for the end. One round of
    // events follows the launch, so a test can ask for sheet() on its next line. The outcome turns
    // done when the sheet's task ends, which is what tests wait for after close().
    std::shared_ptr<zt::Outcome<void>> open(PackSheetArgs args)
    {
        auto out = zt::launch(showStickerPack(base, shelf, std::move(args)));
        QCoreApplication::processEvents();
        return out;
    }
    PackSheet *sheet() const { return openPackSheet(base); }
    // True once there is something to show, be it a pack or an error, so a test still has to check
    // which of the two it got. A known pack that comes with stickers makes this true at once,
    // before any reply, and it can't be used there to wait for the service.
    bool loaded() const { return sheet() && (sheet()->pack() || !sheet()->error().isEmpty()); }
    // The text of the current toast notice, or an empty string when there is none, so a comparison
    // with QString() means that no toast is up.
    QString lastToast() const
    {
        const auto t = toastNotice().value();
        return t ? t->text : QString();
    }
    // Counts requests on the path that loads a pack. Recording is switched on with
    // recordRequests(true) before the sheet opens in the test that reads this.
    int packCalls() const { return server.requestCount(QStringLiteral("/svc/sticker/pack")); }
};

} // namespace packsheettest

using namespace packsheettest;

// The data tables below use these types as columns, and Qt Test carries column values through
// QMetaType. The macro has to stand at global scope, which is why it comes after the namespace is
// closed.
Q_DECLARE_METATYPE(mv::StickerPack)
Q_DECLARE_METATYPE(mv::stickers::PackAction)

class TestPackSheet : public QObject {
    Q_OBJECT
    std::unique_ptr<SheetWorld> world;

private slots:
    // Qt Test runs this after each test function and each data row. The world goes first, then the
    // language returns to Chinese, because the language outlives a test: packLines ends in
    // English, and actionButton compares Chinese labels without choosing a language itself.
    void cleanup()
    {
        world.reset();
        mvApplyLang(MvLang::zh);
    }

    // The rows fix which remark wins when several apply. Official beats both the import source and
    // ownership, and the import source beats ownership. A pack with none of them gets the bare
    // count, and a count of 0 is still written out.
    void packLines_data()
    {
        QTest::addColumn<StickerPack>("pack");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("plain") << packWith(3, false, QStringLiteral("user"), false) << "3 个表情" << "Stickers: 3";
        QTest::newRow("official before everything") << packWith(8, true, QStringLiteral("tg"), true)
                                                    << "8 个表情 · 官方" << "Stickers: 8 · Official";
        QTest::newRow("imported before mine") << packWith(2, false, QStringLiteral("tg"), true)
                                              << "2 个表情 · 来自 Telegram" << "Stickers: 2 · From Telegram";
        QTest::newRow("mine") << packWith(0, false, QStringLiteral("user"), true) << "0 个表情 · 我创建的"
                              << "Stickers: 0 · Created by me";
    }
    void packLines()
    {
        QFETCH(StickerPack, pack);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // The same pack is read in both languages one after the other, so the line has to be built
        // from the language in force at the call and not kept from an earlier one.
        mvApplyLang(MvLang::zh);
        QCOMPARE(packLine(pack), zh);
        mvApplyLang(MvLang::en);
        QCOMPARE(packLine(pack), en);
    }

    // Two sources say whether a pack is installed: the shelf and the flag in the pack's own
    // record, which may also be unset. The rows cover their disagreements as well as ownership, a
    // running request and an empty pack.
    void actionButton_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("onShelf");
        QTest::addColumn<std::optional<bool>>("flag");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<PackAction>("action");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        const std::optional<bool> none;
        // Editing doesn't depend on the add or remove request, so the button stays enabled
        // although busy is true.
        QTest::newRow("own, installed: edit even while busy")
            << true << 3 << true << none << true << PackAction::edit << "编辑表情包" << true;
        // Ownership alone doesn't lead to the edit button. A creator whose pack is not installed
        // is offered the add button first, with the number of stickers in its label.
        QTest::newRow("own, not installed: add") << true << 3 << false << std::optional<bool>(false) << false
                                                 << PackAction::add << "添加 3 个表情" << true;
        // Either source is enough to count as installed. Here the shelf's yes outweighs the
        // record's no, and in the next row the record's yes outweighs the shelf's no.
        QTest::newRow("shelf holds it, record says no: remove")
            << false << 3 << true << std::optional<bool>(false) << false << PackAction::remove << "移除表情包" << true;
        QTest::newRow("record says installed") << false << 3 << false << std::optional<bool>(true) << false
                                               << PackAction::remove << "移除表情包" << true;
        QTest::newRow("remove while busy") << false << 3 << true << none << true << PackAction::remove << "移除表情包"
                                           << false;
        QTest::newRow("add while busy") << false << 3 << false << none << true << PackAction::add << "添加 3 个表情"
                                        << false;
        // The button is disabled by the count alone here, as nothing is busy. The label still
        // shows the 0.
        QTest::newRow("empty pack cannot be added") << false << 0 << false << none << false << PackAction::add
                                                    << "添加 0 个表情" << false;
    }
    void actionButton()
    {
        QFETCH(bool, mine);
        QFETCH(int, count);
        QFETCH(bool, onShelf);
        QFETCH(std::optional<bool>, flag);
        QFETCH(bool, busy);
        QFETCH(PackAction, action);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        StickerPack p = packWith(count, false, QStringLiteral("user"), mine);
        p.installed = flag;
        // Follows the two steps that lead to the button: packInstalled merges the shelf's answer
        // with the record's flag, and packButtonOf picks action, label and enabled state from that
        // result.
        const PackButton b = packButtonOf(p, packInstalled(p, onShelf), busy);
        QCOMPARE(b.action, action);
        QCOMPARE(b.label, label);
        QCOMPARE(b.enabled, enabled);
    }

    // Compares whole lists, so the order of the entries counts as well as their text. Both menus
    // start with the link entry, and ownership decides the second: edit for the creator, report
    // for anyone else. The last field is true for the report entry alone. That the second pack is
    // official changes nothing.
    void menuByOwnership()
    {
        const QList<PackMenuEntry> own = packMenuOf(packWith(1, false, QStringLiteral("user"), true));
        QCOMPARE(own, (QList<PackMenuEntry>{{QStringLiteral("link"), QStringLiteral("复制链接"), false},
                                            {QStringLiteral("edit"), QStringLiteral("编辑表情包"), false}}));
        const QList<PackMenuEntry> other = packMenuOf(packWith(1, true, QStringLiteral("user"), false));
        QCOMPARE(other, (QList<PackMenuEntry>{{QStringLiteral("link"), QStringLiteral("复制链接"), false},
                                              {QStringLiteral("report"), QStringLiteral("举报"), true}}));
    }

    // In each row the cell is the width less 16, divided by the columns: (400 - 16) / 5 = 76.8 and
    // (359 - 16) / 4 = 85.75. At 200 the count stays at four and the cells shrink to 46 instead.
    void gridColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cell");
        QTest::newRow("a 400 px window") << 400.0 << 5 << 76.8;
        QTest::newRow("the widest sheet") << 640.0 << 8 << 78.0;
        QTest::newRow("narrow keeps four") << 200.0 << 4 << 46.0;
        QTest::newRow("just under five") << 359.0 << 4 << 85.75;
    }
    void gridColumns()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, cell);
        const PackGrid g = packGridOf(width);
        QCOMPARE(g.columns, columns);
        // QCOMPARE compares doubles with a small relative tolerance, so a result such as 76.8 need
        // not match to the last bit.
        QCOMPARE(g.cell, cell);
    }

    // A ChatApiException carries text meant for the user, which is passed on as it is in either
    // language. Other exceptions give the general network text, and their own message, "boom"
    // here, is not shown.
    void errorTexts()
    {
        mvApplyLang(MvLang::zh);
        QCOMPARE(errorText(ChatApiException(QStringLiteral("没有这个表情包"))), QStringLiteral("没有这个表情包"));
        QCOMPARE(errorText(std::runtime_error("boom")), QStringLiteral("网络异常，请检查"));
        // A null pointer holds no exception that could be rethrown and inspected, so it needs an
        // answer of its own and gets the network text.
        QCOMPARE(errorText(std::exception_ptr()), QStringLiteral("网络异常，请检查"));
        mvApplyLang(MvLang::en);
        QCOMPARE(errorText(std::runtime_error("boom")), QStringLiteral("Network error. Please check your connection."));
        QCOMPARE(errorText(std::make_exception_ptr(ChatApiException(QStringLiteral("Gone")))), QStringLiteral("Gone"));
    }

    // An address opens when its scheme is http or https, in any letter case, and it names a host.
    // The row without a host has an allowed scheme and still fails, so checking the scheme alone
    // would not be enough.
    void creditAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://art.example/cats" << true;
        QTest::newRow("http, upper-case scheme") << "HTTP://art.example" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("own scheme") << "zindle-test://x/?u=a" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("plain text") << "ask the artist" << false;
    }
    void creditAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QCOMPARE(isOpenableCreditUrl(url), opens);
    }

    void aKnownPackShowsAtOnceAndTheReplyReplacesIt()
    {
        world = std::make_unique<SheetWorld>();
        world->server.recordRequests(true);
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), 4, false);
        StickerPack known = packWith(2, false, QStringLiteral("user"), false);
        // The ID must be the service's own, or the reload would find nothing to replace the old
        // title with. Title and sticker count differ from the service's pack, so the test can tell
        // the two apart.
        known.id = id;
        known.title = QStringLiteral("Old title");
        world->open({.known = known});
        QVERIFY(world->sheet());
        QVERIFY(world->sheet()->pack());
        QCOMPARE(world->sheet()->pack()->title, QStringLiteral("Old title")); // no spinner first
        // The condition reads through pack() on each poll, so the known pack has to stay in place
        // until the reply takes over. Clearing it during the reload would crash here.
        QVERIFY(QTest::qWaitFor([&] { return world->sheet()->pack()->title == QLatin1String("Stars"); }));
        QCOMPARE(world->sheet()->pack()->stickers.size(), 4);
        QVERIFY(world->sheet()->error().isEmpty());
    }

    void aFailedLoadKeepsAKnownPackAndShowsNoError()
    {
        world = std::make_unique<SheetWorld>();
        world->server.recordRequests(true);
        StickerPack known = packWith(3, false, QStringLiteral("user"), false);
        // Makes the load fail whatever the pack's ID is, which is why the made-up ID from packWith
        // will do. It is set before the sheet opens, because opening starts the load.
        world->server.answerPath(QStringLiteral("/svc/sticker/pack"), 500);
        world->open({.known = known});
        QVERIFY(QTest::qWaitFor([&] { return world->packCalls() == 1; }));
        // loaded() would be no help here, since the known pack makes it true from the start. The
        // error being set marks the end of the failed load, and only then does it mean something
        // that the three stickers are still there.
        QVERIFY(QTest::qWaitFor([&] { return !world->sheet()->error().isEmpty(); }));
        QVERIFY(world->sheet()->pack());
        QCOMPARE(world->sheet()->pack()->stickers.size(), 3);
    }

    void aKnownPackWithoutStickersWaitsForTheService()
    {
        world = std::make_unique<SheetWorld>();
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), 5, false);
        // Made with no stickers and then given a count of 5, so the count and the list disagree.
        // The sheet has to go by the empty list: trusting the count would show a pack with an
        // empty grid.
        StickerPack known = packWith(0, false, QStringLiteral("user"), false);
        known.id = id;
        known.count = 5; // a store row: previews only
        world->open({.known = known});
        QVERIFY(!world->sheet()->pack()); // the spinner
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        QCOMPARE(world->sheet()->pack()->stickers.size(), 5);
    }

    void byLinkNameOrIdOrNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("found");
        QTest::newRow("by name") << "name" << true;
        QTest::newRow("by name in another case") << "upper" << true;
        QTest::newRow("by id") << "id" << true;
        QTest::newRow("unknown name") << "unknown" << false;
        QTest::newRow("a pack taken down") << "down" << false;
    }
    // The word in the how column decides which argument is filled: the link name, the same name in
    // capitals, the ID, or a name that no pack has. Both outcomes make loaded() true, so the pack
    // and the error are checked after it.
    void byLinkNameOrIdOrNothing()
    {
        QFETCH(QString, how);
        QFETCH(bool, found);
        world = std::make_unique<SheetWorld>();
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), 2, false);
        const QString name = world->server.stickerPackName(id);
        PackSheetArgs args;
        if (how == QLatin1String("name") || how == QLatin1String("down"))
            args.name = name;
        else if (how == QLatin1String("upper"))
            args.name = name.toUpper();
        else if (how == QLatin1String("id"))
            args.packID = id;
        else
            args.name = QStringLiteral("nobody_has_this");
        // The pack is taken down after its name was read and before the sheet opens, so the name
        // is a real one that has stopped working, unlike the unknown name.
        if (how == QLatin1String("down"))
            world->server.takeStickerPackDown(id);
        world->open(args);
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        QCOMPARE(bool(world->sheet()->pack()), found);
        if (found)
            QCOMPARE(world->sheet()->pack()->id, id);
        else
            QVERIFY(!world->sheet()->error().isEmpty());
    }

    void theGridScrollsOnlyWhenTheSheetIsFull_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("narrow, one row") << 420 << 3 << false;
        QTest::newRow("narrow, two rows") << 420 << 8 << false;
        QTest::newRow("wide, one row") << 1100 << 8 << false;
        QTest::newRow("wide, two rows") << 1100 << 12 << false;
        // With 120 stickers the grid can't fit: even at eight columns there are 15 rows, and at 78
        // px a cell that is 1170 px in a window 760 px high.
        QTest::newRow("narrow, full pack") << 420 << 120 << true;
        QTest::newRow("wide, full pack") << 1100 << 120 << true;
    }
    void theGridScrollsOnlyWhenTheSheetIsFull()
    {
        // A sheet below its height limit is as tall as its content: the grid shows whole
        // across the sheet's width, with no scroll bar. A pack too tall for the limit
        // scrolls, its grid beside the bar, never under it.
        QFETCH(int, windowWidth);
        QFETCH(int, count);
        QFETCH(bool, scrolls);
        world = std::make_unique<SheetWorld>();
        // The window gets its size before the sheet opens, so the sheet is laid out for this width
        // from the start.
        world->top.resize(windowWidth, 760);
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), count, false);
        world->open({.packID = id});
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        // Sizes are read after the sheet has come to rest, as measuring during its slide or before
        // the last layout could give passing values.
        world->settle();
        PackSheet *sheet = world->sheet();
        QVERIFY(sheet->pack());
        auto *scroll = sheet->findChild<QScrollArea *>();
        QVERIFY(scroll && scroll->widget());
        const QString sizes = QStringLiteral("grid %1×%2 in a viewport of %3×%4")
                                  .arg(scroll->widget()->width())
                                  .arg(scroll->widget()->height())
                                  .arg(scroll->viewport()->width())
                                  .arg(scroll->viewport()->height());
        // Equal widths rule out both mistakes at once: a grid wider than the viewport would run
        // under the scroll bar, and a narrower one would leave part of the sheet's width empty.
        QVERIFY2(scroll->widget()->width() == scroll->viewport()->width(), qPrintable(sizes));
        QCOMPARE(scroll->verticalScrollBar()->isVisible(), scrolls);
        if (scrolls) {
            QVERIFY2(scroll->widget()->height() > scroll->viewport()->height(), qPrintable(sizes));
            QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        } else {
            QVERIFY2(scroll->widget()->height() <= scroll->viewport()->height(), qPrintable(sizes));
            // In a window 760 px high the bound is int(623.2) = 623. A sheet that doesn't scroll
            // has to stay below it, which shows that it took its height from the content and not
            // from the limit.
            QVERIFY(sheet->height() < int(0.82 * world->top.height()));
        }
    }

    void addThenRemoveGoesThroughTheShelf()
    {
        world = std::make_unique<SheetWorld>();
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), 3, false);
        world->open({.packID = id});
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        PackSheet *sheet = world->sheet();
        QVERIFY(!sheet->installed());
        const auto adding = zt::launch(sheet->toggle());
        // Read right after the launch, so toggle() has to mark the sheet busy before it first
        // waits for the service. Otherwise a quick second press could slip in.
        QVERIFY(sheet->busy());
        // This call runs to its end while the first is still pending. If it were not ignored, it
        // could send a second request or undo the first, and the checks below expect exactly one
        // change.
        zt::runToEnd(sheet->toggle()); // a second press while one runs does nothing
        QVERIFY(QTest::qWaitFor([&] { return adding->done; }));
        QVERIFY(!sheet->busy());
        QVERIFY(world->shelf->has(id));
        QVERIFY(sheet->installed());
        QCOMPARE(world->lastToast(), QStringLiteral("已添加表情包"));
        zt::runToEnd(sheet->toggle());
        QVERIFY(!world->shelf->has(id));
        QVERIFY(!sheet->installed());
        // After a removal the record's flag is a definite false and not unset. As either source
        // counts as installed, a flag left at true would keep the remove button although the shelf
        // has let the pack go.
        QCOMPARE(sheet->pack()->installed, std::optional<bool>(false));
        QCOMPARE(world->lastToast(), QStringLiteral("已移除表情包"));
    }

    void aFailedAddKeepsThePackAndSaysWhy()
    {
        world = std::make_unique<SheetWorld>();
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), 3, false);
        world->open({.packID = id});
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        // Taken down only after the sheet has loaded, so the pack is on screen and the add request
        // is what fails. The exact wording is left open below: some toast must show, and it must
        // not be the one for success.
        world->server.takeStickerPackDown(id);
        zt::runToEnd(world->sheet()->toggle());
        QVERIFY(!world->sheet()->busy());
        QVERIFY(!world->sheet()->installed());
        QVERIFY(!world->lastToast().isEmpty());
        QVERIFY(world->lastToast() != QStringLiteral("已添加表情包"));
    }

    void closingBeforeTheReplyShowsNothing()
    {
        world = std::make_unique<SheetWorld>();
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), 3, false);
        // Installed on the service directly and then fetched by a forced sync, so the shelf
        // already holds the pack and the toggle below is a removal.
        world->server.installStickerPack(world->me.userID, id);
        zt::runToEnd(world->shelf->sync(true));
        const auto shown = world->open({.packID = id});
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        QVERIFY(world->sheet()->installed());
        // Clears the notice, so the empty text at the end speaks for this removal alone and not
        // for an earlier toast.
        toastNotice().set(std::nullopt);
        world->server.recordRequests(true);
        // The hold must be in place before toggle() starts, or the reply could arrive before the
        // sheet is closed.
        world->server.holdPath(QStringLiteral("/svc/sticker/uninstall"));
        const auto removing = zt::launch(world->sheet()->toggle());
        // Closed while the service holds the request.
        QVERIFY(QTest::qWaitFor([&] { return world->server.requestCount(QStringLiteral("/svc/sticker/uninstall")) == 1; }));
        world->sheet()->close();
        QVERIFY(QTest::qWaitFor([&] { return shown->done; }));
        world->server.releasePath(QStringLiteral("/svc/sticker/uninstall"));
        // The toast is checked after the removal has really finished. Checked earlier, it would be
        // empty simply because the reply hadn't come. The limit is 15 seconds, longer than the
        // default wait of 5.
        QVERIFY(QTest::qWaitFor([&] { return removing->done; }, 15'000));
        QCOMPARE(world->lastToast(), QString());
    }

    void sendingFromThePreviewIsOfferedOnlyWithASendCallback()
    {
        world = std::make_unique<SheetWorld>();
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), 2, false);
        QList<Sticker> sent;
        // The callback stores into a local list by reference, so the list is declared before the
        // sheet opens and has to outlive it.
        const auto shown = world->open({.packID = id, .onSend = [&](Sticker s) { sent.append(s); }});
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        // A copy, because the sheet and its pack are gone by the time the sent sticker is
        // compared.
        const Sticker first = world->sheet()->pack()->stickers.first();
        world->sheet()->preview(first);
        QVERIFY(QTest::qWaitFor([&] { return openStickerPreview(world->base) != nullptr; }));
        // The button is found by its accessible name in the current language, so the test doesn't
        // depend on where the preview places it.
        const QString sendLabel = L(QStringLiteral("发送"));
        QList<MvPressable *> buttons = openStickerPreview(world->base)->findChildren<MvPressable *>();
        MvPressable *send = nullptr;
        for (MvPressable *b : buttons)
            if (b->accessibleName() == sendLabel)
                send = b;
        QVERIFY(send);
        send->tap();
        QVERIFY(QTest::qWaitFor([&] { return shown->done; })); // both closed
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first(), first);
    }

    // Grabs of the sheet in each state when ZINDLE_STICKER_GRABS names a folder.
    void looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-en") << true << int(MvLang::en);
        QTest::newRow("dark-zh") << true << int(MvLang::zh);
        QTest::newRow("light-en") << false << int(MvLang::en);
    }
    void looks()
    {
        const QString out = qEnvironmentVariable("ZINDLE_STICKER_GRABS");
        if (out.isEmpty())
            QSKIP("ZINDLE_STICKER_GRABS is not set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        world = std::make_unique<SheetWorld>();
        mvApplyLang(MvLang(lang));
        setThemeOverride(&world->top, dark);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Lets the animations finish, then saves the whole window. The file name joins the state
        // and the data row, for example sheet-add-dark-en.png, so the four rows don't overwrite
        // each other.
        const auto grab = [&](const QString &name) {
            world->settle(); // the sheet before has slid out, this one in
            world->top.grab().save(out + QLatin1Char('/') + name + QLatin1Char('-') + tag + QStringLiteral(".png"));
        };
        const QString id = world->server.addStickerPack({}, QStringLiteral("星星"), 11, false);
        // With the reply held back the sheet stays in its loading state for as long as the grab
        // takes. clearAnswers() lifts the hold further down, before the next sheet needs a reply.
        world->server.holdPath(QStringLiteral("/svc/sticker/pack"));
        auto shown = world->open({.packID = id});
        grab(QStringLiteral("sheet-loading"));
        world->sheet()->close();
        // Each sheet's task has to end before the next sheet opens, since sheet() looks up the
        // open one by the window's base and must not find the one that is leaving.
        QVERIFY(QTest::qWaitFor([&] { return shown->done; }));
        world->server.clearAnswers();
        shown = world->open({.name = QStringLiteral("no_such_pack")});
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        grab(QStringLiteral("sheet-failed"));
        world->sheet()->close();
        QVERIFY(QTest::qWaitFor([&] { return shown->done; }));
        shown = world->open({.packID = id});
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        grab(QStringLiteral("sheet-add"));
        // Adds the pack through the sheet itself, so the next grab shows the same sheet with the
        // remove button.
        zt::runToEnd(world->sheet()->toggle());
        grab(QStringLiteral("sheet-remove"));
        world->sheet()->close();
        QVERIFY(QTest::qWaitFor([&] { return shown->done; }));
        // The edit button needs both ownership and an installed pack, hence the install on the
        // service and the forced sync before this sheet opens.
        const QString own = world->server.addStickerPack(world->me.userID, QStringLiteral("My cats"), 3, true);
        world->server.installStickerPack(world->me.userID, own);
        zt::runToEnd(world->shelf->sync(true));
        shown = world->open({.packID = own});
        QVERIFY(QTest::qWaitFor([&] { return world->loaded(); }));
        grab(QStringLiteral("sheet-edit"));
        world->sheet()->close();
        QVERIFY(QTest::qWaitFor([&] { return shown->done; }));
    }

    void reportsNeedAReasonAndComeOncePerPause()
    {
        world = std::make_unique<SheetWorld>();
        world->server.recordRequests(true);
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), 2, false);
        StickerPack pack = packWith(2, false, QStringLiteral("user"), false);
        pack.id = id;
        {
            DialogScript script;
            // The answer is queued before the report starts, because the dialog appears while
            // runToEnd is still waiting and nothing else would close it.
            script.next().dismiss(); // the dialog closed without a reason
            zt::runToEnd(reportStickerPack(world->base, world->shelf->api(), pack));
            QCOMPARE(script.problems(), QStringList());
            QCOMPARE(script.seen().size(), size_t(1));
            QCOMPARE(script.seen().front().title, QStringLiteral("举报表情包"));
        }
        // A dismissed dialog must not reach the service at all. The request count proves that,
        // where the report count alone would also be 0 after a refused request.
        QCOMPARE(world->server.requestCount(QStringLiteral("/svc/sticker/report")), 0);
        const StickerApi api = world->shelf->api();
        zt::runToEnd(api.report(id, QStringLiteral("垃圾广告")));
        QCOMPARE(world->server.stickerReportCount(id), 1);
        // The same user reports the same pack again with another reason, and is refused all the
        // same. awaitToEnd lets the failure out as an exception, so its text can be compared, and
        // the count must stay at 1.
        try {
            zt::awaitToEnd(api.report(id, QStringLiteral("诈骗")));
            QFAIL("a second report within 10 minutes was taken");
        } catch (const ChatApiException &e) {
            QCOMPARE(e.message, QStringLiteral("操作频繁，请 10 分钟后再试"));
        }
        QCOMPARE(world->server.stickerReportCount(id), 1);
        // Moves the test's clock forward by 600,000 ms instead of waiting. The pause is over after
        // these ten minutes, and the next report raises the count to 2.
        world->clock.advance(10 * 60 * 1000);
        zt::runToEnd(api.report(id, QStringLiteral("诈骗")));
        QCOMPARE(world->server.stickerReportCount(id), 2);
    }
};

ZINDLE_TEST(TestPackSheet)
#include "tst_pack_sheet.moc"
