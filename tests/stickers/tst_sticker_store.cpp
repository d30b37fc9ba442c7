// The sticker store page against the local service: the official and recommended
// lists, a failed first load with its retry, a later failure that keeps the lists, the
// rows following the shelf and the busy set; and its small decisions (the subtitle, the
// preview strip).

#include "test_main.h"
#include "http_round_trip.h"

#include "run_task.h"

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "stickers/pack_lines.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_store_page.h"
#include "stickers/sticker_view.h"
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

namespace storetest {

// Drives a StickerStorePage on a navigator against the local service, with the shelf shared
// between the test and the page. Opening the page starts its first load, so tests that need the
// lists wait until official() has a value. A press goes from the page's button through the shelf
// to the service, and the row then follows the shelf, also when the shelf was changed without the
// page. The subtitle and preview strip tests call plain functions and need no world.
struct StoreWorld : stickertest::StickerWorld {
    StoreWorld() : StickerWorld(QStringLiteral("sue")) {}
    StickerStorePage *open()
    {
        // Returns before the lists have arrived. Only the shelf is given; the callbacks for
        // creating, importing and my stickers stay unset.
        auto *page = new StickerStorePage({.shelf = shelf});
        nav->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/store")));
        return page;
    }
    static MvPressable *button(StickerStorePage *page, const QString &id)
    {
        // Buttons are found by object name, "add-" and the pack id; the result is null when there
        // is no such row. Tests look the button up again after a change instead of keeping the old
        // pointer.
        return page->findChild<MvPressable *>(QStringLiteral("add-") + id);
    }
};

} // namespace storetest

using namespace storetest;

// A test that needs the service makes the world itself, so that the ones on plain functions run
// without a server.
class TestStickerStore : public QObject {
    Q_OBJECT
    std::unique_ptr<StoreWorld> world;

private slots:
    void cleanup()
    {
        world.reset();
        // Some tests switch to English, while others compare Chinese labels, so the language is
        // put back after each one.
        mvApplyLang(MvLang::zh);
    }

    void previewStrip_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("cells");
        // The count has a floor and a cap: 100 gives the same 5 as 300, and 800 gives only 8
        // although 448 already gives 7.
        QTest::newRow("300") << 300.0 << 5;
        QTest::newRow("448") << 448.0 << 7;
        QTest::newRow("800") << 800.0 << 8;
        QTest::newRow("narrow") << 100.0 << 5;
    }
    void previewStrip()
    {
        QFETCH(double, width);
        QFETCH(int, cells);
        QCOMPARE(previewCells(width), cells);
    }

    void previewTakesThePreviewListFirst()
    {
        StickerPack p;
        for (int i = 0; i < 9; ++i) {
            Sticker s;
            s.key = QStringLiteral("k%1").arg(i);
            p.stickers.append(s);
        }
        // Without a preview list the strip takes the pack's own stickers from the start: of k0 to
        // k8 the first five, k0 to k4.
        QCOMPARE(previewStickers(p, 5).size(), 5);
        QCOMPARE(previewStickers(p, 5).first().key, QStringLiteral("k0"));
        Sticker only;
        only.key = QStringLiteral("preview");
        // A preview list replaces the stickers entirely: with one entry and room for five, the
        // result is that one and is not filled up from the pack.
        p.preview = {only};
        QCOMPARE(previewStickers(p, 5), QList<Sticker>{only});
    }

    void subtitles()
    {
        StickerPack p;
        p.count = 6;
        p.official = true;
        QCOMPARE(storeSubtitle(p), QStringLiteral("6 个表情 · 官方"));
        // The pack is still official, but a credit name takes the place of the official label.
        p.credit.name = QStringLiteral("Fluent Emoji");
        QCOMPARE(storeSubtitle(p), QStringLiteral("6 个表情 · Fluent Emoji")); // the name as it is
        // The text is made anew on each call, so the same pack reads in English right after the
        // switch, with the name unchanged.
        mvApplyLang(MvLang::en);
        QCOMPARE(storeSubtitle(p), QStringLiteral("Stickers: 6 · Fluent Emoji"));
    }

    void listsFromTheServiceAndRowsFollowTheShelf()
    {
        world = std::make_unique<StoreWorld>();
        const QString official = world->server.addStickerPack({}, QStringLiteral("Stars"), 6, false);
        const QString other = world->server.addStickerPack(QStringLiteral("someone"), QStringLiteral("Mine"), 2, false);
        StickerStorePage *page = world->open();
        QVERIFY(QTest::qWaitFor([&] { return page->official().has_value(); }));
        QCOMPARE(page->official()->size(), 1);
        QCOMPARE(page->official()->first().id, official);
        QVERIFY(page->featured().isEmpty()); // packs of users are not recommended unless marked
        Q_UNUSED(other);
        // The button exists as soon as the lists do, so no further wait is needed.
        MvPressable *add = StoreWorld::button(page, official);
        QVERIFY(add);
        QCOMPARE(add->accessibleName(), QStringLiteral("添加"));
        add->tap();
        // Checked with no event loop in between: the tap itself has to mark the pack busy, or a
        // second press could slip in before the request starts.
        QVERIFY(page->isBusy(official));
        QVERIFY(QTest::qWaitFor([&] { return !page->isBusy(official); }));
        QVERIFY(world->shelf->has(official));
        QCOMPARE(StoreWorld::button(page, official)->accessibleName(), QStringLiteral("已添加"));
        // A change made elsewhere shows at once.
        zt::runToEnd(world->shelf->uninstall(official));
        QCOMPARE(StoreWorld::button(page, official)->accessibleName(), QStringLiteral("添加"));
    }

    // The rows in and near the view show their preview stickers at once; a row far
    // below gets them once a scroll brings it near, and a scroll back finds them still.
    void previewsComeWithTheRowsInView()
    {
        world = std::make_unique<StoreWorld>();
        QStringList ids;
        for (int i = 0; i < 30; ++i)
            ids.append(world->server.addStickerPack({}, QStringLiteral("Pack %1").arg(i), 6, false));
        StickerStorePage *page = world->open();
        QVERIFY(QTest::qWaitFor([&] { return page->official().has_value(); }));
        const auto previews = [page](const QString &id) {
            // A missing row gives -1 and a row without previews 0, so comparing with 0 also proves
            // that the row is there.
            QWidget *row = page->findChild<QWidget *>(QStringLiteral("row-") + id);
            return row ? int(row->findChildren<StickerView *>().size()) : -1;
        };
        // The number depends on the width of the window, so it is measured on the first row and
        // not written down. Each pack has 6 stickers, so it cannot be more than 6.
        const int cells = previews(ids.first()); // as many as the width takes
        QVERIFY(cells >= 5);
        QCOMPARE(previews(ids.last()), 0);
        auto *scroll = page->findChild<QScrollArea *>();
        QVERIFY(scroll);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // Compared straight after the scroll bar moved, with no wait: the row has to be filled
        // while the scroll is being handled.
        QCOMPARE(previews(ids.last()), cells);
        scroll->verticalScrollBar()->setValue(0);
        QCOMPARE(previews(ids.first()), cells);
        // isVisible() stays true for a widget that is merely scrolled out of view. It fails only
        // if the previews or a parent were hidden, which is what scrolling back must not do.
        for (StickerView *v : page->findChildren<QWidget *>(QStringLiteral("row-") + ids.last()).first()->findChildren<StickerView *>())
            QVERIFY(v->isVisible());
    }

    void aFailedFirstLoadOffersRetryAndALaterFailureKeepsTheLists()
    {
        world = std::make_unique<StoreWorld>();
        world->server.addStickerPack({}, QStringLiteral("Stars"), 3, false);
        // The failure is set before the page opens, because opening it already sends the first
        // request.
        world->server.answerPath(QStringLiteral("/svc/sticker/store"), 500);
        StickerStorePage *page = world->open();
        QVERIFY(QTest::qWaitFor([&] { return !page->error().isEmpty(); }));
        // No value means never loaded, which differs from an empty list the service did answer
        // with.
        QVERIFY(!page->official());
        MvPressable *retry = nullptr;
        for (MvPressable *b : page->findChildren<MvPressable *>()) {
            if (b->accessibleName() == QStringLiteral("重试"))
                retry = b;
        }
        QVERIFY(retry);
        // The failing answer is removed before the tap, so the retry meets a working service.
        world->server.clearAnswers();
        retry->tap();
        QVERIFY(QTest::qWaitFor([&] { return page->official().has_value(); }));
        QCOMPARE(page->official()->size(), 1);
        world->server.answerPath(QStringLiteral("/svc/sticker/store"), 500);
        // The lists are already there when this load fails, and they have to stay as they were:
        // still one pack.
        zt::runToEnd(page->load());
        QVERIFY(page->official().has_value());
        QCOMPARE(page->official()->size(), 1);
    }

    void aSecondPressWhileBusyDoesNothing()
    {
        world = std::make_unique<StoreWorld>();
        const QString id = world->server.addStickerPack({}, QStringLiteral("Stars"), 3, false);
        StickerStorePage *page = world->open();
        QVERIFY(QTest::qWaitFor([&] { return page->official().has_value(); }));
        world->server.recordRequests(true);
        world->server.holdPath(QStringLiteral("/svc/sticker/install"));
        // A copy of the pack, so that it stays valid for both calls even if the page replaces its
        // list.
        const StickerPack pack = page->official()->first();
        const auto first = zt::launch(page->toggle(pack));
        // This call runs to its end while the first one's request is still held, so it cannot be
        // waiting for that request: it sees the busy pack and returns.
        zt::runToEnd(page->toggle(pack));
        QVERIFY(QTest::qWaitFor([&] { return world->server.requestCount(QStringLiteral("/svc/sticker/install")) == 1; }));
        QVERIFY(zt::httpRoundTrip(QUrl(world->server.baseUrl()))); // a second request would have come before
        QCOMPARE(world->server.requestCount(QStringLiteral("/svc/sticker/install")), 1); // the second press asked nothing
        QVERIFY(page->isBusy(id));
        // Only now does the first press get its answer. The pack leaves the busy set and the shelf
        // has it.
        world->server.releasePath(QStringLiteral("/svc/sticker/install"));
        QVERIFY(QTest::qWaitFor([&] { return first->done; }, 15'000));
        QVERIFY(!page->isBusy(id));
        QVERIFY(world->shelf->has(id));
    }

    // A row's wash (hover, press, keyboard focus) stays inside the group's rounded card:
    // the last row's corners show the page behind, as when nothing is washed.
    void theLastRowsWashKeepsTheCardsCorners_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void theLastRowsWashKeepsTheCardsCorners()
    {
        QFETCH(bool, dark);
        world = std::make_unique<StoreWorld>();
        // The theme is set on the top widget before the page is made, so the page is built in the
        // colours under test.
        setThemeOverride(&world->top, dark);
        world->server.addStickerPack({}, QStringLiteral("Stars"), 4, false);
        // With two packs the last row is not also the first, so its lower corners are those of the
        // card.
        const QString last = world->server.addStickerPack({}, QStringLiteral("Faces"), 4, false);
        StickerStorePage *page = world->open();
        QVERIFY(QTest::qWaitFor([&] { return page->official().has_value(); }));
        auto *row = page->findChild<MvPressable *>(QStringLiteral("row-") + last);
        QVERIFY(row);
        // The helper returns a text saying what is wrong, empty when the corners are kept, and
        // QVERIFY2 prints it on failure.
        const QString why = stickertest::washSpoilsTheCard(row);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // Grabs of the store when ZINDLE_STICKER_GRABS names a folder.
    void looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-en") << true << int(MvLang::en);
    }
    void looks()
    {
        const QString out = qEnvironmentVariable("ZINDLE_STICKER_GRABS");
        // The skip comes before the world is made, so a normal run starts no server for this test.
        if (out.isEmpty())
            QSKIP("ZINDLE_STICKER_GRABS is not set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        world = std::make_unique<StoreWorld>();
        // Language and theme are set before the page exists, so its texts and colours come out
        // right from the start.
        mvApplyLang(MvLang(lang));
        setThemeOverride(&world->top, dark);
        world->server.addStickerPack({}, QStringLiteral("星星"), 8, false);
        world->server.addStickerPack({}, QStringLiteral("跳跳脸"), 4, true);
        StickerStoreInputs in;
        in.shelf = world->shelf;
        // Empty callbacks, so that the page is grabbed with all its inputs given, unlike the page
        // open() makes.
        in.onCreate = [] {};
        in.onImport = [] {};
        in.onMyStickers = [] {};
        auto *page = new StickerStorePage(in);
        world->nav->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/store")));
        QVERIFY(QTest::qWaitFor([&] { return page->official().has_value(); }));
        // The lists are there, but the layout and pictures may still be changing, so the world
        // settles before the grab.
        world->settle();
        // The data tag names the picture, as in store-light-zh.png, so the two rows do not
        // overwrite each other.
        world->top.grab().save(out + QStringLiteral("/store-") + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
    }
};

ZINDLE_TEST(TestStickerStore)
#include "tst_sticker_store.moc"
