// A sticker in a chat opens its pack: a tap (mouse, Enter or Space) on the bubble of a
// received sticker shows the sheet of the sticker's pack; while messages are being picked
// the bubble has no tap.

#include "test_main.h"

#include "home_fixture.h"
#include "home_window.h"

#include "chat/message_list_inputs.h"
#include "chat/row_kinds.h"
#include "home/home_areas.h"
#include "home/home_stickers.h"
#include "services/sticker.h"
#include "stickers/pack_sheet.h"
#include "stickers/sticker_bubble.h"
#include "stickers/sticker_shelf.h"
#include "threads/thread.h"

#include "run_task.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWindow;
using hometest::HomeWorld;

// Follows a sticker tap from both ends. The first test sends a sticker from one account through
// the local service, opens the chat in the other account's real window, activates the bubble and
// waits for the pack sheet. The second builds just the row content with hand-made inputs and
// checks what its tap handler passes on. Each test gets a new HomeWorld from init(), and cleanup()
// tears it down and fails the test if anything was collected in its escaped list.
class TestHomeStickerTap : public QObject {
    Q_OBJECT
    std::unique_ptr<HomeWorld> world;

    // A sticker of a new still pack that only the sender has.
    Sticker stickerOf(const Account &owner)
    {
        const QString pack = world->server.addStickerPack(owner.userID, QStringLiteral("Owl"), 2, false);
        world->server.installStickerPack(owner.userID, pack);
        // A separate shelf on the owner's session reads the pack back from the service, so the
        // test gets the sticker's real ID and key without opening a home for the sender.
        StickerShelf probe(owner.session);
        zt::runToEnd(probe.sync(true));
        // Guards the calls to first() below. An empty sticker is returned instead, and the caller
        // detects it by its empty pack.
        if (probe.packs().isEmpty() || probe.packs().first().stickers.isEmpty())
            return {};
        return probe.packs().first().stickers.first();
    }

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        // Copied before the world is destroyed and checked after, because a failing QVERIFY2
        // returns at once and would otherwise leave the world standing.
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void tappingAReceivedStickerOpensItsPack_data()
    {
        QTest::addColumn<int>("how"); // 0 mouse, 1 Enter, 2 Space
        QTest::newRow("click") << 0;
        QTest::newRow("Enter") << 1;
        QTest::newRow("Space") << 2;
    }
    void tappingAReceivedStickerOpensItsPack()
    {
        QFETCH(int, how);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        const Sticker sticker = stickerOf(ann);
        QVERIFY(!sticker.pack.isEmpty());
        // Bob's window is up before Ann sends, so the message reaches a running home.
        HomeWindow shown(*world, bob);
        HomePageState &home = shown.home();
        TextMessageExtra x;
        x.card = sticker.toCard();
        const TextMessage sent(QStringLiteral("m1s"), ann.userID, bob.userID, sticker.fallback(), world->clock.nowMs(),
                               QString(), x);
        ImGateway &anns = world->link(ann);
        zt::runToEnd(anns.sendText(sent));
        const QString key = threadKeyOf(ann.userID, false);
        QVERIFY(world->waitUntil([&] { return home.threads().contains(key) && !home.threads().value(key)->messages.isEmpty(); }));
        home.openThread(home.threads().value(key));
        // The bubble must be visible and have a height before the tap, since the click position is
        // worked out from its laid-out box.
        QVERIFY(world->waitUntil([&] {
            const auto bubbles = shown.page->findChildren<stickers::StickerBubble *>();
            return !bubbles.isEmpty() && bubbles.first()->isVisible() && bubbles.first()->height() > 0;
        }));
        stickers::StickerBubble *bubble = shown.page->findChildren<stickers::StickerBubble *>().first();
        if (how == 0) {
            // Aims at the middle of the sticker's own box, since the centre of the whole widget
            // need not lie on the sticker.
            QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->stickerBox().center().toPoint());
        } else {
            bubble->setFocus(Qt::TabFocusReason);
            QTest::keyClick(bubble, how == 1 ? Qt::Key_Return : Qt::Key_Space);
        }
        // The sheet can be open before its pack has loaded, so the wait also covers a missing pack
        // and then compares the ID.
        QVERIFY(world->waitUntil([&] {
            const stickers::PackSheet *sheet = stickers::openPackSheet(shown.page);
            return sheet && sheet->pack() && sheet->pack()->id == sticker.pack;
        }));
        // Bob has not added the pack: the sheet offers to add it.
        QVERIFY(!stickers::openPackSheet(shown.page)->installed());
    }

    // The row's tap goes to the opener with the pack's ID; none while picking messages.
    void theRowHandsThePackToTheOpener_data()
    {
        QTest::addColumn<bool>("selecting");
        QTest::newRow("reading") << false;
        QTest::newRow("picking messages") << true;
    }
    void theRowHandsThePackToTheOpener()
    {
        QFETCH(bool, selecting);
        // No home is built in this test, so the sticker row is registered here before
        // buildRowContent is asked for one.
        HomeStickers::registerRows();
        Sticker sticker;
        sticker.id = QStringLiteral("s1");
        sticker.pack = QStringLiteral("sp-00000000000a");
        sticker.key = QStringLiteral("openim/sticker/sp-00000000000a/1.webp");
        TextMessageExtra x;
        x.card = sticker.toCard();
        const TextMessage m(QStringLiteral("m2s"), QStringLiteral("u1"), QStringLiteral("u2"), sticker.fallback(), 1000,
                            QString(), x);
        // Makes sure the hand-made card can be read as a sticker; otherwise a missing bubble below
        // would say nothing about the tap.
        QVERIFY(Sticker::fromCard(m.card()));
        QStringList opened;
        MessageListInputs in;
        in.onOpenStickerPack = [&](const QString &pack) { opened.append(pack); };
        RowContext c;
        // The context keeps plain pointers to the message and the inputs. Both are declared before
        // the row, so they outlive it.
        c.message = &m;
        c.inputs = &in;
        c.selecting = selecting;
        std::unique_ptr<QWidget> row(buildRowContent(RowKind::Sticker, c));
        QVERIFY(row);
        // The builder may return the bubble itself or a widget that contains it, so both are
        // tried.
        auto *bubble = qobject_cast<stickers::StickerBubble *>(row.get());
        if (!bubble)
            bubble = row->findChild<stickers::StickerBubble *>();
        QVERIFY(bubble);
        // While messages are picked the handler is absent altogether, not merely idle, so the
        // bubble has nothing to react with.
        QCOMPARE(bool(bubble->info().onTap), !selecting);
        if (bubble->info().onTap)
            bubble->info().onTap();
        QCOMPARE(opened, selecting ? QStringList{} : QStringList{sticker.pack});
    }
};

ZINDLE_TEST(TestHomeStickerTap)
#include "tst_home_sticker_tap.moc"
