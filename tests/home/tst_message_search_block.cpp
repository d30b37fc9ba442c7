// The message search's result block under the chat list, on a real home screen: the
// user-ID row, the band with its spinner, the marked hits, the empty line and "load
// more", the keys that walk the block, a hit opened from it and a hit beyond the fetched
// range. SEARCH_GRABS=<folder> also saves pictures of the block (light and dark, English
// and Chinese) for looking at.

#include "test_main.h"

#include "home_screen.h"
#include "message_search_world.h"

#include "chat/conversation.h"
#include "chat/conversation_state.h"
#include "core/lang.h"
#include "home/home_chat_list.h"
#include "home/message_search_flow.h"
#include "home/search_block.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/lazy_list.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

using namespace hometest;
using namespace mv;

// Drives the message search through a home screen built on a simulated world with its own server
// and clock. init() makes a fresh world with its people, start() posts two messages and only then
// builds the screen for ann, and cleanup() takes the screen down before the world. Tests type into
// the list's field or open a hit directly, then wait for a condition with waitUntil, because
// results, focus and toasts arrive later. They read the outcome from two sides: the rows and tiles
// in the chat list, and the state of the search flow behind them.
class TestMessageSearchBlock : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;
    // Declared after the world it is built on, so that member destruction also takes the screen
    // down first, in the same order as cleanup().
    std::unique_ptr<HomeScreen> screen;
    Account ann, bob, cat;
    QString group;

    ChatList &chats() { return *screen->frame().chatList(); }
    MessageSearchFlow &search() { return screen->home().messageSearch(); }
    // Gives the block's rows in list order, each key cut at its first line break. Rows that differ
    // only after the break read alike, which is why two hits for one query both show as
    // "search:hit:apple".
    QStringList blockKeys()
    {
        QStringList out;
        LazyList *list = chats().list();
        for (int i = 0; i < list->count(); ++i)
            if (list->keyAt(i).startsWith(QLatin1String("search:")))
                out << list->keyAt(i).section(QLatin1Char('\n'), 0, 0);
        return out;
    }
    // Looked up anew on each call, so the screen must exist by then. The second argument of the
    // key says that the ID is a group's.
    ThreadPtr groupChat() { return screen->home().threads().value(threadKeyOf(group, true)); }
    // Finds the tiles that exist as widgets at this moment, in child order and not row order.
    // Counts of all results are therefore taken from search().hits().
    QList<MessageHitTile *> tiles() { return chats().list()->findChildren<MessageHitTile *>(); }
    // Types into the list's search field as the user does.
    void type(const QString &text)
    {
        // Selecting everything first makes the new text replace the old one. An empty text has no
        // keys to click, so Backspace deletes the selection instead.
        QLineEdit *edit = chats().search()->edit();
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
    // Both halves are needed: right after typing the flow may still be idle with the previous
    // query, and "not busy" alone would then pass too early. Typing goes key by key, so the whole
    // text is compared.
    bool settled(const QString &query)
    {
        return world->waitUntil([&] { return search().query() == query && !search().busy(); });
    }
    // Posts before the screen is built, so ann's chats already hold both messages. The direct
    // message comes a minute after the group's and is thus the newer hit, and the line break in it
    // is there for the test of the displayed line.
    void start()
    {
        world->post(bob, QString(), group, QStringLiteral("the first Apple of the season"), QStringLiteral("a-group"));
        world->clock.advance(60'000);
        world->post(bob, ann.userID, QString(), QStringLiteral("apple pie\nat six?"), QStringLiteral("a-direct"));
        world->clock.advance(60'000);
        screen = std::make_unique<HomeScreen>(*world, ann, HomeScreen::wide);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no messages or clock time
    // carry over from one to the next.
    void init()
    {
        SearchPeople people;
        world = std::move(people.world);
        ann = people.ann;
        bob = people.bob;
        cat = people.cat;
        group = people.group;
    }
    // The screen goes first because it was built on the world. The world's escaped list is read
    // between the two resets, when the screen's own teardown can still have added to it.
    void cleanup()
    {
        screen.reset();
        QVERIFY2(world->escaped.isEmpty(), qPrintable(world->escaped.join(QLatin1Char('\n'))));
        world.reset();
        // The language is set through a free function and outlives the screen, so a test that
        // ended in English would otherwise hand it on to the next one.
        mvApplyLang(MvLang::zh);
    }

    void blockFollowsTheSearch()
    {
        start();
        QVERIFY(blockKeys().isEmpty());
        // Held before the typing, so the search cannot finish and its busy state can be looked at
        // for as long as needed.
        world->server.holdPath(QStringLiteral("/svc/msg/search"));
        type(QStringLiteral("apple"));
        QVERIFY(world->waitUntil([&] { return search().busy(); }));
        // The service has not answered yet, so these two tiles can only come from messages the
        // chats already hold.
        QVERIFY(world->waitUntil([&] { return tiles().size() == 2; }));
        // The ID row, the band with its spinner turning, the held hits, no empty line and
        // no "load more" while the search runs.
        QCOMPARE(blockKeys(), (QStringList{"search:id:apple", "search:band", "search:hit:apple", "search:hit:apple",
                                           "search:end"}));
        // The same pointer is asked again after the release, so the spinner must stay in place and
        // only be hidden when the search ends.
        auto *spinner = chats().list()->findChild<SearchSpinner *>();
        QVERIFY(spinner && spinner->isVisible());
        world->server.releasePath(QStringLiteral("/svc/msg/search"));
        QVERIFY(settled(QStringLiteral("apple")));
        QVERIFY(world->waitUntil([&] { return !spinner->isVisible(); }));
        // Newest first: the direct chat's line, its break shown as a space, the match marked
        // in its own case; the group's hit names its sender.
        QVERIFY(world->waitUntil([&] { return tiles().size() == 2; }));
        QStringList names;
        for (const MessageHitTile *t : tiles())
            names << t->accessibleName();
        // Tiles come in child order, so the names are sorted to get fixed places: "bob, …" sorts
        // before "trip, …".
        names.sort();
        QVERIFY2(names.at(0).startsWith(QStringLiteral("bob, apple pie at six?")), qPrintable(names.join('|')));
        QVERIFY2(names.at(1).startsWith(QStringLiteral("trip, bob：the first Apple")), qPrintable(names.join('|')));
        for (const MessageHitTile *t : tiles()) {
            // At least one marked run must equal the query apart from case: "apple" in the direct
            // message, "Apple" in the group's.
            const QList<MarkedRun> runs = t->markedLine()->runs();
            QVERIFY(std::any_of(runs.cbegin(), runs.cend(), [](const MarkedRun &r) {
                return r.marked && r.text.compare(QLatin1String("apple"), Qt::CaseInsensitive) == 0;
            }));
        }
        // Nothing found: the empty line, and no ID row for a text with a space.
        type(QStringLiteral("no such thing"));
        QVERIFY(settled(QStringLiteral("no such thing")));
        QVERIFY(world->waitUntil([&] { return blockKeys().contains(QStringLiteral("search:empty")); }));
        QCOMPARE(blockKeys(), (QStringList{"search:band", "search:empty", "search:end"}));
        // An empty text takes the whole block away.
        type(QString());
        QVERIFY(world->waitUntil([&] { return blockKeys().isEmpty(); }));
    }

    // Covers paging and the keyboard together: 30 matches give a first page of 20 and a "load
    // more" row, which then brings the last 10. The focus is followed through
    // QApplication::focusWidget(), since each key moves it to another row.
    void loadMoreAndKeys()
    {
        for (int i = 0; i < 30; ++i) {
            world->post(cat, QString(), group, QStringLiteral("kiwi %1").arg(i), QStringLiteral("kiwi-%1").arg(i));
            // Gives each message its own time, so newest first is a definite order and kiwi-29 is
            // the first hit.
            world->clock.advance(1);
        }
        start();
        // Only the service finds these: the chat holds none of them.
        screen->home().setState([&] { groupChat()->messages.clear(); });
        type(QStringLiteral("kiwi"));
        QVERIFY(settled(QStringLiteral("kiwi")));
        QVERIFY(world->waitUntil([&] { return blockKeys().contains(QStringLiteral("search:more")); }));
        QCOMPARE(search().hits().size(), 20);
        // Down from the field walks into the block: the ID row first, then each hit.
        QLineEdit *edit = chats().search()->edit();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Down);
        auto *idRow = qobject_cast<SearchActionRow *>(QApplication::focusWidget());
        QVERIFY(idRow);
        QCOMPARE(idRow->accessibleName(), L(QStringLiteral("按 ID 查找用户「%s」"), QStringLiteral("kiwi")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(qobject_cast<MessageHitTile *>(QApplication::focusWidget()));
        // The focus is on the first of 20 hits. 19 presses reach the last hit and the 20th steps
        // on to "load more".
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        auto *more = qobject_cast<SearchActionRow *>(QApplication::focusWidget());
        QVERIFY(more);
        QCOMPARE(more->accessibleName(), L(QStringLiteral("加载更多")));
        QTest::keyClick(more, Qt::Key_Return);
        // 20 hits plus the remaining 10 make 30. Waiting for the idle state as well lets the next
        // check see the row list after the load.
        QVERIFY(world->waitUntil([&] { return search().hits().size() == 30 && !search().busy(); }));
        QVERIFY(world->waitUntil([&] { return !blockKeys().contains(QStringLiteral("search:more")); }));
        // Up walks back; Enter on a hit opens its chat and jumps to the message.
        QVERIFY(world->waitUntil([&] { return tiles().size() > 0; }));
        QVERIFY(!screen->home().active());
        // From the field, three Downs pass the ID row and the first hit and land on the second
        // hit. The Up then returns to the first, kiwi-29.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QVERIFY(qobject_cast<MessageHitTile *>(QApplication::focusWidget()));
        // Taken before Enter, so the check below proves exactly one new jump and not one left from
        // earlier.
        const int64_t tick = search().jumpTick();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(world->waitUntil([&] { return search().jumpTick() == tick + 1; }));
        QCOMPARE(search().jumpTarget(), QStringLiteral("kiwi-29"));
        QVERIFY(screen->home().active() == groupChat());
    }

    // Escape in the field empties it, which takes the block and the results away; a second
    // Escape gives the focus up.
    void escapeInTheField()
    {
        start();
        type(QStringLiteral("apple"));
        QVERIFY(settled(QStringLiteral("apple")));
        QVERIFY(world->waitUntil([&] { return tiles().size() == 2; }));
        QLineEdit *edit = chats().search()->edit();
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(world->waitUntil([&] { return blockKeys().isEmpty(); }));
        // The field's text state, the hits and the query are checked apart from the rows: clearing
        // must reach the flow's state and not just hide the block.
        QCOMPARE(screen->home().listSearchText().text(), QString());
        QVERIFY(search().hits().isEmpty());
        QCOMPARE(search().query(), QString());
        QVERIFY(!search().busy());
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(world->waitUntil([&] { return !edit->hasFocus(); }));
    }

    void hitBeyondTheRangeToasts_data()
    {
        // The language travels as an int and is cast back in the test, so the column needs no
        // registered meta type.
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("toast");
        QTest::newRow("zh") << int(MvLang::zh) << QStringLiteral("这条内容不在当前记录里");
        QTest::newRow("en") << int(MvLang::en) << QStringLiteral("This message isn't in the current history");
    }
    void hitBeyondTheRangeToasts()
    {
        QFETCH(int, lang);
        QFETCH(QString, toast);
        start();
        mvApplyLang(MvLang(lang));
        MessageHit ghost;
        // The conversation is the real group, so the chat can be found and opened. Only the
        // message ID matches nothing that was posted.
        ghost.conversationID = QStringLiteral("sg_") + group;
        ghost.clientMsgID = QStringLiteral("not-there");
        ghost.seq = 1;
        ghost.sendTime = world->clock.nowMs();
        // The notice is shared state outside the screen. Emptying it first means that the wait
        // below ends only on a toast from this hit.
        toastNotice().set(std::nullopt);
        const int64_t tick = search().jumpTick();
        // openHit runs on by itself after this call, so its result is awaited through the toast.
        startDetached(search().openHit(ghost));
        QVERIFY(world->waitUntil([&] { return toastNotice().value().has_value(); }));
        QCOMPARE(toastNotice().value()->text, toast);
        QVERIFY(screen->home().active() == groupChat()); // the chat stays open
        // An unchanged tick shows that no jump was made for the missing message.
        QCOMPARE(search().jumpTick(), tick);
    }

    void chatSearchFindsAMessageNeverLoaded()
    {
        // Posted first and followed by 150 newer messages, so that it lies beyond what the chat
        // loads at the start.
        world->post(cat, QString(), group, QStringLiteral("the Needle in the hay"), QStringLiteral("needle"));
        world->clock.advance(5);
        for (int i = 0; i < 150; ++i) {
            world->post(bob, QString(), group, QStringLiteral("hay %1").arg(i), QStringLiteral("hay-%1").arg(i));
            world->clock.advance(1);
        }
        screen = std::make_unique<HomeScreen>(*world, ann, HomeScreen::wide);
        const ThreadPtr chat = groupChat();
        QVERIFY(chat);
        // Checks the ground the test stands on: if the chat already held the needle, finding it
        // would prove nothing about loading.
        QVERIFY(std::none_of(chat->messages.cbegin(), chat->messages.cend(),
                             [](const TextMessage &m) { return m.clientMsgID() == QLatin1String("needle"); }));
        screen->home().openThread(chat);
        // The chat's hooks and state are not taken as ready when openThread returns, and the
        // pointer below is read only once both are there.
        QVERIFY(world->waitUntil([&] { return screen->home().chatHooks() && screen->home().chatHooks()->state; }));
        ConversationState *state = screen->home().chatHooks()->state;
        toastNotice().set(std::nullopt);
        state->openSearch();
        state->setSearchText(QStringLiteral("needle"));
        // The server's hit counts, and the first hit is loaded into the chat and shown.
        QVERIFY(world->waitUntil([&] { return state->searchStatus() == QLatin1String("1/1"); }));
        QVERIFY(world->waitUntil([&] {
            return std::any_of(chat->messages.cbegin(), chat->messages.cend(),
                               [](const TextMessage &m) { return m.clientMsgID() == QLatin1String("needle"); });
        }));
        // Jumped to, not reported missing.
        QVERIFY(world->waitUntil([&] { return search().jumpTarget() == QLatin1String("needle"); }));
        // Gives a late "not in the history" toast time to appear before its absence is checked.
        world->pass(300);
        QVERIFY2(!toastNotice().value(), qPrintable(toastNotice().value() ? toastNotice().value()->text : QString()));
        const QString folder = qEnvironmentVariable("SEARCH_GRABS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            for (const MvLang lang : {MvLang::zh, MvLang::en}) {
                for (const bool darkLook : {false, true}) {
                    mvApplyLang(lang);
                    UiEnv::instance().setSystemDark(darkLook);
                    world->pass(200);
                    screen->window.grab().save(folder + QStringLiteral("/in-chat-%1-%2.png")
                                                            .arg(lang == MvLang::zh ? "zh" : "en", darkLook ? "dark" : "light"));
                }
            }
            // UiEnv is a single shared instance, and cleanup() restores only the language, so the
            // look is put back here.
            UiEnv::instance().setSystemDark(false);
        }
    }

    void grabs()
    {
        const QString folder = qEnvironmentVariable("SEARCH_GRABS");
        if (folder.isEmpty())
            QSKIP("SEARCH_GRABS names no folder");
        // 25 matches are more than the page of 20, so the "load more" row exists for its picture.
        for (int i = 0; i < 25; ++i) {
            world->post(cat, QString(), group, QStringLiteral("Kiwi season %1 — İstanbul kiwi 😀 kiwi").arg(i),
                        QStringLiteral("k-%1").arg(i));
            world->clock.advance(1);
        }
        start();
        QDir().mkpath(folder);
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            for (const bool darkLook : {false, true}) {
                mvApplyLang(lang);
                UiEnv::instance().setSystemDark(darkLook);
                const QString tag = QStringLiteral("%1-%2").arg(lang == MvLang::zh ? "zh" : "en", darkLook ? "dark" : "light");
                // Held anew in each round, since the release further down ends the hold and the
                // next busy picture needs it again.
                world->server.holdPath(QStringLiteral("/svc/msg/search"));
                type(QStringLiteral("kiwi"));
                QVERIFY(world->waitUntil([&] { return search().busy() && search().query() == QLatin1String("kiwi"); }));
                world->pass(200);
                chats().grab().save(folder + QStringLiteral("/busy-%1.png").arg(tag));
                world->server.releasePath(QStringLiteral("/svc/msg/search"));
                QVERIFY(settled(QStringLiteral("kiwi")));
                world->pass(200);
                // "Load more" comes after the hits, so the list is scrolled to its end before the
                // picture.
                chats().list()->jumpTo(chats().list()->maxOffset());
                world->pass(100);
                chats().grab().save(folder + QStringLiteral("/more-%1.png").arg(tag));
                type(QStringLiteral("zzz"));
                QVERIFY(settled(QStringLiteral("zzz")));
                world->pass(200);
                chats().grab().save(folder + QStringLiteral("/empty-%1.png").arg(tag));
                // Empties the field so that the next round starts from no block and no query.
                type(QString());
                world->pass(100);
            }
        }
        UiEnv::instance().setSystemDark(false);
    }
};

ZINDLE_TEST(TestMessageSearchBlock)
#include "tst_message_search_block.moc"
