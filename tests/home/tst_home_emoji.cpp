// The composer's emoji panel in the open chat: its button (by mouse and by keyboard)
// opens it above the composer row, a picked emoji goes in at the caret (in place of a
// selection) while the caret stays in the composer, the recent tab keeps the account's
// own picks first, each account keeps its own list, and the list goes with the
// account's data when that is wiped. In sticker mode the keys reach the chips, the
// pack tabs and the cells, send, preview and close.

#include "home_screen.h"
#include "test_main.h"

#include "chat/conversation_view.h"
#include "chat/mention.h"
#include "chat/smile_slot.h"
#include "core/local_store.h"
#include "home/home_areas.h"
#include "home/home_stickers.h"
#include "stickers/chat_smile_panel.h"
#include "stickers/sticker_preview.h"
#include "stickers/sticker_shelf.h"
#include "threads/thread.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/emoji_recent.h"
#include "ui/toolkit/motion.h"

#include <QScopeGuard>
#include <QSet>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

// Alice's home with Bob's chat open.
struct OpenChat {
    HomeWorld &world;
    HomeScreen screen;
    ConversationView *view = nullptr;

    OpenChat(HomeWorld &w, const Account &me, const Account &peer) : world(w), screen(w, me, HomeScreen::wide)
    {
        if (!world.waitUntil([&] { return screen.home().threads().value(threadKeyOf(peer.userID, false)) != nullptr; }))
            QTest::qFail("the chat did not come", __FILE__, __LINE__);
        screen.home().openThread(screen.home().threads().value(threadKeyOf(peer.userID, false)));
        if (!world.waitUntil([&] { return (view = screen.frame().conversation()) != nullptr; }))
            QTest::qFail("the chat did not open", __FILE__, __LINE__);
        // The chat opens with the caret in its composer.
        if (view && !world.waitUntil([&] { return view->composer()->hasFocus(); }))
            QTest::qFail("the composer did not take the focus", __FILE__, __LINE__);
    }
    EmojiPanel *panel() const { return view->smileSlot()->panel(); }
    bool shown() const { return panel() && panel()->isVisible() && view->smileSlot()->height() > 0; }
    // The cell of an emoji: on the recent tab when it shows it, else on its category's tab.
    EmojiCell *cell(const QString &emoji) const
    {
        int tab = 0;
        if (!panel()->recentShown().contains(emoji)) {
            const QList<EmojiCategory> &table = emojiCategories();
            for (int i = 0; i < table.size(); ++i)
                if (table[i].emoji.contains(emoji))
                    tab = i + 1;
        }
        panel()->setCurrentTab(tab);
        for (EmojiCell *c : panel()->findChildren<EmojiCell *>())
            if (c->emoji() == emoji && c->isVisibleTo(panel()))
                return c;
        return nullptr;
    }
    void openByMouse()
    {
        QTest::mouseClick(view->emojiButton(), Qt::LeftButton);
        if (!world.waitUntil([&] { return shown(); }))
            QTest::qFail("the panel did not open", __FILE__, __LINE__);
    }
    void pick(const QString &emoji)
    {
        EmojiCell *c = cell(emoji);
        QVERIFY(c);
        QTest::mouseClick(c, Qt::LeftButton);
    }
    void close()
    {
        QTest::mouseClick(view->emojiButton(), Qt::LeftButton);
        if (!world.waitUntil([&] { return !view->smileSlot()->panel(); }))
            QTest::qFail("the panel did not close", __FILE__, __LINE__);
    }
};

QStringList storedRecent(const Account &who)
{
    return RecentEmoji(recentEmojiKey(who.userID)).readStored();
}

} // namespace

class TestHomeEmoji : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }

    void pickGoesInAtTheCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("caretAfter");
        QTest::newRow("empty") << "" << 0 << 0 << "😂" << 2;
        QTest::newRow("between two letters") << "ab" << 1 << 1 << "a😂b" << 3;
        QTest::newRow("at the end") << "ab" << 2 << 2 << "ab😂" << 4;
        QTest::newRow("in place of a selection") << "hello" << 1 << 4 << "h😂o" << 3;
        QTest::newRow("behind an emoji") << "👍x" << 2 << 2 << "👍😂x" << 4;
    }
    void pickGoesInAtTheCaret()
    {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        QFETCH(QString, expected);
        QFETCH(int, caretAfter);
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(alice, bob);
        world.send(bob, alice, QStringLiteral("hi"));
        OpenChat chat(world, alice, bob);
        QVERIFY(chat.view);
        ComposerField *field = chat.view->composer();
        field->setFocus(Qt::MouseFocusReason);
        field->insertPlainText(text);
        QTextCursor c = field->textCursor();
        c.setPosition(anchor);
        c.setPosition(caret, QTextCursor::KeepAnchor);
        field->setTextCursor(c);

        chat.openByMouse();
        QVERIFY(chat.screen.home().screen().emojiOpen);
        QVERIFY(field->hasFocus()); // the button leaves the caret where it was
        QCOMPARE(chat.panel()->currentTab(), 0);
        chat.pick(QStringLiteral("😂"));
        QCOMPARE(field->toPlainText(), expected);
        QCOMPARE(field->textCursor().position(), caretAfter);
        QVERIFY(!field->textCursor().hasSelection());
        QVERIFY2(field->hasFocus(), qPrintable(QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) + QApplication::focusWidget()->accessibleName() : QStringLiteral("none")));
        QVERIFY(chat.shown()); // open for the next one
        // The chat's draft holds it too (what Enter would send).
        QCOMPARE(chat.screen.home().composer().draft().text(), expected);
        QVERIFY(world.escaped.isEmpty());
    }

    // Keyboard: Tab to the button and Enter open the panel with the focus on its first
    // emoji; Enter picks it; Escape closes the panel and gives the composer back.
    void keyboardOpensPicksAndCloses()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(alice, bob);
        world.send(bob, alice, QStringLiteral("hi"));
        OpenChat chat(world, alice, bob);
        QVERIFY(chat.view);
        ComposerField *field = chat.view->composer();
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(field, QStringLiteral("ok"));

        chat.view->emojiButton()->setFocus(Qt::TabFocusReason);
        QCOMPARE(chat.view->emojiButton()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QTest::keyClick(chat.view->emojiButton(), Qt::Key_Return);
        QVERIFY(world.waitUntil([&] { return chat.shown(); }));
        auto *first = qobject_cast<EmojiCell *>(QApplication::focusWidget());
        QVERIFY(first);
        QVERIFY(chat.panel()->isAncestorOf(first));
        QCOMPARE(first->emoji(), defaultRecentEmoji().first());
        QTest::keyClick(first, Qt::Key_Return);
        QCOMPARE(field->toPlainText(), QStringLiteral("ok") + defaultRecentEmoji().first());
        QVERIFY(chat.shown()); // the focus moving into the panel does not close it

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(world.waitUntil([&] { return !chat.view->smileSlot()->panel(); }));
        QVERIFY(!chat.screen.home().screen().emojiOpen);
        QVERIFY(field->hasFocus());

        // The focus leaving for elsewhere closes it too.
        chat.openByMouse();
        chat.view->messageList()->setFocus(Qt::MouseFocusReason);
        QVERIFY(world.waitUntil([&] { return !chat.screen.home().screen().emojiOpen; }));
        QVERIFY(world.escaped.isEmpty());
    }

    // Sticker mode by keyboard: Tab reaches the mode chips, the pack tabs and the cells,
    // each named (a cell by its emoji); Enter on a cell sends that sticker, the menu key
    // previews it, Escape closes the preview and leaves the panel open, a second Escape
    // closes the panel and gives the composer back.
    void stickerGridByKeyboard()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(alice, bob);
        world.send(bob, alice, QStringLiteral("hi"));
        const QString packID = world.server.addStickerPack({}, QStringLiteral("Cats"), 3, false);
        world.server.installStickerPack(alice.userID, packID);
        stickers::rememberStickerMode(true);
        const auto restoreMode = qScopeGuard([] { stickers::rememberStickerMode(false); });
        OpenChat chat(world, alice, bob);
        QVERIFY(chat.view);
        const std::shared_ptr<StickerShelf> shelf = chat.screen.home().areas().stickers().shelf();
        QVERIFY(shelf);
        startDetached(shelf->sync(true));
        QVERIFY(world.waitUntil([&] { return !shelf->packs().isEmpty(); }));

        chat.view->emojiButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chat.view->emojiButton(), Qt::Key_Return);
        stickers::ChatSmilePanel *panel = nullptr;
        QVERIFY(world.waitUntil([&] {
            panel = chat.view->smileSlot()->stickerPanel();
            return panel && panel->isVisible() && chat.view->smileSlot()->height() > 0;
        }));
        QVERIFY(panel->showsStickers());
        QVERIFY(world.waitUntil([&] { return !panel->grid()->cells().isEmpty(); }));
        QVERIFY(panel->isAncestorOf(QApplication::focusWidget()));

        // Walk the panel both ways with Tab and Shift+Tab; every stop is named.
        QSet<QWidget *> reached;
        QWidget *const start = QApplication::focusWidget();
        for (const bool back : {false, true}) {
            start->setFocus(Qt::TabFocusReason);
            for (int step = 0; step < 40; ++step) {
                QWidget *at = QApplication::focusWidget();
                if (!at || !panel->isAncestorOf(at) || (step > 0 && at == start))
                    break;
                QVERIFY2(!at->accessibleName().isEmpty(), at->metaObject()->className());
                reached.insert(at);
                // Stop before the focus would leave the panel (that closes it).
                QWidget *next = at;
                do
                    next = back ? next->previousInFocusChain() : next->nextInFocusChain();
                while (next != at && !(next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)));
                if (!panel->isAncestorOf(next))
                    break;
                QTest::keyClick(at, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            }
        }
        QVERIFY(chat.view->smileSlot()->isOpen() && panel->isVisible());
        for (MvPressable *chip : panel->chips())
            QVERIFY2(reached.contains(chip), qPrintable(chip->accessibleName()));
        QVERIFY(!panel->grid()->tabs().isEmpty());
        for (MvPressable *tab : panel->grid()->tabs())
            QVERIFY2(reached.contains(tab), qPrintable(tab->accessibleName()));
        QCOMPARE(panel->grid()->tabs().first()->accessibleName(), QStringLiteral("Cats"));
        stickers::StickerCell *cell = nullptr;
        for (stickers::StickerCell *c : panel->grid()->cells()) {
            if (reached.contains(c)) {
                QCOMPARE(c->accessibleName(), c->sticker().emoji);
                cell = cell ? cell : c;
            }
        }
        QVERIFY(cell);
        QVERIFY(!cell->sticker().emoji.isEmpty());
        const Sticker chosen = cell->sticker();

        // Enter sends the focused cell's sticker.
        cell->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cell, Qt::Key_Return);
        const ThreadPtr thread = chat.screen.home().threads().value(threadKeyOf(bob.userID, false));
        QVERIFY(world.waitUntil([&] {
            return thread && !thread->messages.isEmpty() && thread->messages.last().sendID() == alice.userID;
        }));
        const std::optional<Sticker> sent = Sticker::fromCard(thread->messages.last().card());
        QVERIFY(sent);
        QCOMPARE(sent->key, chosen.key);
        QVERIFY(chat.view->smileSlot()->isOpen() && panel->isVisible());

        // The menu key previews the focused cell; Escape closes the preview, not the panel.
        QWidget *win = chat.view->window();
        QVERIFY(!stickers::openStickerPreview(win));
        QVERIFY(world.waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
        QWidget *focused = QApplication::focusWidget();
        auto *onCell = qobject_cast<stickers::StickerCell *>(focused);
        QVERIFY2(onCell, focused->metaObject()->className());
        QTest::keyClick(onCell, Qt::Key_Menu);
        QVERIFY(world.waitUntil([&] { return stickers::openStickerPreview(win) != nullptr; }));
        QVERIFY(world.waitUntil([&] {
            QWidget *f = QApplication::focusWidget();
            return f && stickers::openStickerPreview(win)->isAncestorOf(f);
        }));
        QVERIFY(chat.screen.home().screen().emojiOpen); // the focus in the preview keeps the panel
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(world.waitUntil([&] { return !stickers::openStickerPreview(win); }));
        QVERIFY(chat.screen.home().screen().emojiOpen);
        QVERIFY(chat.view->smileSlot()->isOpen());
        QCOMPARE(QApplication::focusWidget(), onCell); // back on the cell that opened it

        // The second Escape closes the panel; the caret goes back to the composer.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(world.waitUntil([&] { return !chat.view->smileSlot()->stickerPanel(); }));
        QVERIFY(!chat.screen.home().screen().emojiOpen);
        QVERIFY2(chat.view->composer()->hasFocus(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        QVERIFY(world.escaped.isEmpty());
    }

    // Recent picks come first, newest first and once each, in the account's own list;
    // another account keeps its own; wiping the data forgets them.
    void recentPerAccountAndWiped()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(alice, bob);
        world.send(bob, alice, QStringLiteral("hi"));
        world.send(alice, bob, QStringLiteral("hey"));
        const QString thumbs = QStringLiteral("👍"), party = QStringLiteral("🎉"), cat = QStringLiteral("🐱");
        {
            OpenChat chat(world, alice, bob);
            QVERIFY(chat.view);
            chat.openByMouse();
            QCOMPARE(chat.panel()->recentShown(), defaultRecentEmoji());
            chat.pick(cat);
            chat.pick(party);
            chat.pick(cat);
            // The open panel keeps showing what it opened with; the next one shows the picks.
            chat.panel()->setCurrentTab(0);
            QCOMPARE(chat.panel()->recentShown(), defaultRecentEmoji());
            chat.close();
            chat.openByMouse();
            QStringList expected{cat, party};
            for (const QString &e : defaultRecentEmoji())
                if (!expected.contains(e))
                    expected << e;
            QCOMPARE(chat.panel()->recentShown(), expected);
            QCOMPARE(storedRecent(alice), expected);
            chat.pick(thumbs); // already in the list: moves to the front, once
            expected.removeAll(thumbs);
            expected.prepend(thumbs);
            QCOMPARE(storedRecent(alice), expected);
        }
        {
            // Bob on this device has his own list.
            OpenChat chat(world, bob, alice);
            QVERIFY(chat.view);
            chat.openByMouse();
            QCOMPARE(chat.panel()->recentShown(), defaultRecentEmoji());
            chat.pick(cat);
            QCOMPARE(storedRecent(bob).first(), cat);
            QCOMPARE(storedRecent(alice).first(), thumbs);
        }
        // Everything of the accounts on this device is wiped: their lists go with it.
        LocalStore::forgetEverything();
        QVERIFY(storedRecent(alice).isEmpty());
        QVERIFY(storedRecent(bob).isEmpty());
        {
            OpenChat chat(world, alice, bob);
            QVERIFY(chat.view);
            chat.openByMouse();
            QCOMPARE(chat.panel()->recentShown(), defaultRecentEmoji());
        }
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestHomeEmoji)
#include "tst_home_emoji.moc"
