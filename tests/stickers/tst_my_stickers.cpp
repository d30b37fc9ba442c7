// My stickers page against the local service: owned packs (only those not installed
// fetched, in one call), the installed list following the shelf, reordering by keyboard,
// removing after a question; and the order and owned-list rules as tables.

#include "test_main.h"

#include "run_task.h"

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "stickers/my_stickers_page.h"
#include "stickers/pack_lines.h"
#include "stickers/sticker_shelf.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"
#include "ui/toolkit/ui_env.h"

#include "dev_server.h"
#include "sticker_world.h"

#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;
using namespace mv::stickers;

namespace mystickerstest {

// The shared sticker world plus the two things these tests repeat: reading the shelf's order as
// plain ids and pushing the page. A test that needs the service makes its own, and cleanup() drops
// it; the two rule tests, moves() and ownedListRules(), run without one.
struct MineWorld : stickertest::StickerWorld {
    MineWorld() : StickerWorld(QStringLiteral("ivy")) {}
    // Keeps the shelf's own order, so comparing the result with a list checks the places of the
    // packs as well as which ones are there.
    QStringList shelfIds() const
    {
        QStringList ids;
        for (const StickerPack &p : shelf->packs())
            ids.append(p.id);
        return ids;
    }
    // Names the shelf as the one input; the rest, such as the onStore callback that looks() sets,
    // keep their defaults. The page goes to the navigator, and the returned pointer is for looking
    // at it: no test deletes it.
    MyStickersPage *open()
    {
        auto *page = new MyStickersPage({.shelf = shelf});
        nav->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/mine")));
        return page;
    }
};

// Sets just the id, which is enough for rules that match records by id. A test that must tell two
// records with the same id apart gives them titles.
StickerPack packOf(const QString &id)
{
    StickerPack p;
    p.id = id;
    return p;
}

} // namespace mystickerstest

using namespace mystickerstest;

class TestMyStickers : public QObject {
    Q_OBJECT
    std::unique_ptr<MineWorld> world;

private slots:
    // Qt Test calls this after each row, also when a failed check left the test early, so one
    // row's world is gone before the next row builds its own.
    void cleanup() { world.reset(); }

    // "to" is the place the item has afterwards, not a gap to insert before: 1 to 2 turns 1,2,3,4
    // into 1,3,2,4. A target outside the list, 4 or -1 here, leaves the order as it was.
    void moves_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        // Taking "1" out leaves 2,3,4; putting it back at index 3 makes it the last.
        QTest::newRow("first onto last") << 0 << 3 << QStringList{"2", "3", "4", "1"};
        QTest::newRow("last onto first") << 3 << 0 << QStringList{"4", "1", "2", "3"};
        QTest::newRow("one down") << 1 << 2 << QStringList{"1", "3", "2", "4"};
        QTest::newRow("onto its own place") << 2 << 2 << QStringList{"1", "2", "3", "4"};
        QTest::newRow("past the end") << 3 << 4 << QStringList{"1", "2", "3", "4"};
        QTest::newRow("before the start") << 0 << -1 << QStringList{"1", "2", "3", "4"};
    }
    void moves()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        QCOMPARE(movedIds({"1", "2", "3", "4"}, from, to), expected);
    }

    void ownedListRules()
    {
        const QStringList owned{"a", "b", "c"};
        StickerPack installedB = packOf("b");
        installedB.title = QStringLiteral("installed");
        // "b" has an installed record, so it is not asked for; the others keep their order.
        QCOMPARE(ownedToFetch(owned, {installedB}), (QStringList{"a", "c"}));
        StickerPack fetchedA = packOf("a");
        // "c" was not returned: left out; "b" comes from the installed list.
        const QList<StickerPack> list = ownedPacks(owned, {installedB}, {fetchedA});
        // Two of the three owned ids have a record: "a" among the fetched, "b" among the
        // installed.
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).id, QStringLiteral("a"));
        QCOMPARE(list.at(1).title, QStringLiteral("installed"));
        // A fetched record replaces an installed one.
        StickerPack fetchedB = packOf("b");
        // The id is the same in both records, so the title alone shows which one was taken.
        fetchedB.title = QStringLiteral("fetched");
        // first() is "b" although "a" stands before it in the owned list: "a" has no record in
        // either list here and is left out.
        QCOMPARE(ownedPacks(owned, {installedB}, {fetchedB}).first().title, QStringLiteral("fetched"));
    }

    void ownedPacksAreFetchedOnceAndInstalledOnesAreNot()
    {
        world = std::make_unique<MineWorld>();
        // Both packs belong to the user but just the first is installed, so the page needs both
        // sources to fill its owned list.
        const QString installedOwn = world->server.addStickerPack(world->me.userID, QStringLiteral("A"), 2, false);
        const QString otherOwn = world->server.addStickerPack(world->me.userID, QStringLiteral("B"), 2, false);
        world->server.installStickerPack(world->me.userID, installedOwn);
        // On before the page opens, as its fetch at the start is among the calls counted below.
        world->server.recordRequests(true);
        MyStickersPage *page = world->open();
        // The second pack arrives with the answer to a request, so the list is waited for before
        // its order is checked.
        QVERIFY(QTest::qWaitFor([&] { return page->owned().size() == 2; }));
        QCOMPARE(page->owned().at(0).id, installedOwn);
        QCOMPARE(page->owned().at(1).id, otherOwn);
        const QList<devserver::RecordedRequest> asked = world->server.recordedRequests();
        // The page's own fetches (the shelf fetches the installed packs for itself).
        int ownCalls = 0;
        // A call counts when its body names the pack that is not installed. The shelf's request
        // for the installed pack uses the same path but does not name that one.
        for (const auto &r : asked) {
            const QString body = QString::fromUtf8(r.body);
            if (r.path == QLatin1String("/svc/sticker/packs") && body.contains(otherOwn)) {
                ++ownCalls;
                QVERIFY(!body.contains(installedOwn)); // no fetch for the installed one
            }
        }
        // The lower bound matters too: with no matching call, the check inside the loop would not
        // have run at all.
        QVERIFY(ownCalls >= 1);
        QVERIFY(ownCalls <= 2); // at start and after the forced sync, one call each
        // The pack that is not installed has its row under "own-" and its id, the installed one
        // under "installed-" and its id.
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("own-") + otherOwn));
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("installed-") + installedOwn));
    }

    // The last installed pack's wash stays inside the group's rounded card.
    void theLastRowsWashKeepsTheCardsCorners()
    {
        world = std::make_unique<MineWorld>();
        // Two packs, so that the last row is not also the first one.
        QStringList ids;
        for (int i = 0; i < 2; ++i) {
            ids.append(world->server.addStickerPack({}, QStringLiteral("P%1").arg(i), 2, false));
            world->server.installStickerPack(world->me.userID, ids.last());
        }
        MyStickersPage *page = world->open();
        QWidget *row = nullptr;
        // The assignment inside the condition is meant: the wait ends once the row exists, and
        // "row" then points at it.
        QVERIFY(QTest::qWaitFor([&] { return (row = page->findChild<QWidget *>(QStringLiteral("installed-") + ids.last())); }));
        world->settle();
        // The helper answers with a reason, empty when the corners are fine, and that text becomes
        // the failure message.
        const QString why = stickertest::washSpoilsTheCard(row);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void keyboardReorderAndRemoveAfterAQuestion()
    {
        world = std::make_unique<MineWorld>();
        QStringList ids;
        for (int i = 0; i < 3; ++i) {
            ids.append(world->server.addStickerPack({}, QStringLiteral("P%1").arg(i), 2, false));
            world->server.installStickerPack(world->me.userID, ids.last());
        }
        MyStickersPage *page = world->open();
        // The shelf has to list the packs in the order of installing first, as the expectations
        // below are written as indexes into ids.
        QVERIFY(QTest::qWaitFor([&] { return world->shelfIds() == ids; }));
        auto *first = page->findChild<QWidget *>(QStringLiteral("installed-") + ids.at(0));
        QVERIFY(first);
        first->setFocus();
        // Ctrl+Down moves the row one place, from 0,1,2 to 1,0,2. The shelf is compared right
        // after the key with no wait, so the new order must be there at once.
        QTest::keyClick(first, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(world->shelfIds(), (QStringList{ids.at(1), ids.at(0), ids.at(2)}));
        // The first row's handle let go over the last row: it goes last.
        QWidget *tile = page->findChild<QWidget *>(QStringLiteral("installed-") + ids.at(1));
        // The key press swapped the first two rows, so ids.at(1) now names the first row and
        // ids.at(2) still the last.
        QWidget *last = page->findChild<QWidget *>(QStringLiteral("installed-") + ids.at(2));
        QVERIFY(tile && last);
        QWidget *handle = nullptr;
        // The handle is recognised by its open hand cursor, so changing that cursor breaks this
        // search.
        for (QWidget *w : tile->findChildren<QWidget *>())
            if (w->cursor().shape() == Qt::OpenHandCursor)
                handle = w;
        QVERIFY(handle);
        // mouseRelease takes a point in the handle's own coordinates, so the centre of the other
        // row is carried over by way of global ones.
        const QPoint over = handle->mapFromGlobal(last->mapToGlobal(last->rect().center()));
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
        // The release goes to the handle that was pressed, though the point lies over another row.
        // No move is sent in between, so the drop has to work from the release point.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, over);
        // From 1,0,2 the first goes to the end: 0,2,1.
        QCOMPARE(world->shelfIds(), (QStringList{ids.at(0), ids.at(2), ids.at(1)}));
        {
            // The script has to be in place before remove() runs, because runToEnd() does not
            // return until the question is answered. Each scope has a script of its own.
            DialogScript script;
            script.next().tap(L(QStringLiteral("取消")));
            zt::runToEnd(page->remove(world->shelf->packs().first()));
            QCOMPARE(script.problems(), QStringList());
        }
        QCOMPARE(world->shelf->packs().size(), 3);
        {
            DialogScript script;
            script.next().tap(L(QStringLiteral("移除")));
            zt::runToEnd(page->remove(world->shelf->packs().first()));
            QCOMPARE(script.problems(), QStringList());
        }
        QVERIFY(QTest::qWaitFor([&] { return world->shelf->packs().size() == 2; }));
        // The first pack was ids.at(0), so 0,2,1 becomes 2,1.
        QCOMPARE(world->shelfIds(), (QStringList{ids.at(2), ids.at(1)}));
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("installed-") + ids.at(0)));
    }

    // Grabs of the page when ZINDLE_STICKER_GRABS names a folder.
    void looks_data()
    {
        // The language travels through the table as an int and is cast back in looks().
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-en") << true << int(MvLang::en);
    }
    void looks()
    {
        const QString out = qEnvironmentVariable("ZINDLE_STICKER_GRABS");
        if (out.isEmpty())
            QSKIP("ZINDLE_STICKER_GRABS is not set");
        QFETCH(bool, dark);
        QFETCH(int, lang);
        world = std::make_unique<MineWorld>();
        // Language and theme are set before the page is built, so it is made with both in place.
        mvApplyLang(MvLang(lang));
        setThemeOverride(&world->top, dark);
        world->server.addStickerPack(world->me.userID, QStringLiteral("我的猫"), 3, false);
        // These two are installed but not added as the user's own; the pack above is owned but not
        // installed. Hence one owned and two on the shelf in the wait below.
        for (const QString &t : {QStringLiteral("星星"), QStringLiteral("跳跳脸")})
            world->server.installStickerPack(world->me.userID, world->server.addStickerPack({}, t, 4, false));
        // Unlike open(), this fills in the three callbacks, with functions that do nothing.
        MyStickersInputs in;
        in.shelf = world->shelf;
        in.onStore = [] {};
        in.onImport = [] {};
        in.onCredits = [] {};
        auto *page = new MyStickersPage(in);
        world->nav->pushRoute(page, RouteOptions::page(QStringLiteral("/stickers/mine")));
        QVERIFY(QTest::qWaitFor([&] { return page->owned().size() == 1 && world->shelf->packs().size() == 2; }));
        world->settle();
        // The row's tag is part of the name, as in mine-light-zh.png, so the rows do not overwrite
        // each other.
        world->top.grab().save(out + QStringLiteral("/mine-") + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included at the
// end here.
ZINDLE_TEST(TestMyStickers)
#include "tst_my_stickers.moc"
