// The open chat's widget-free state: mention picker (token, folding, ranking, moving,
// picking), pin bar position and flash, in-chat search (local and server hits, stale
// answers), desktop typing and Escape, and the one registered view across chat
// switches.

#include "test_main.h"

#include "chat/conversation_state.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/lang.h"
#include "run_task.h"
#include "services/group_room.h"
#include "services/message_search.h"

#include <QTest>

using namespace mv;

namespace {

// The third argument stays empty and the sixth is g1, which makes a group message. The time
// matters to the tests: it decides who spoke last in the mention ranking and the order of search
// hits.
TextMessage said(const QString &id, const QString &from, const QString &text, int64_t time,
                 TextMessage::Extra x = {})
{
    return TextMessage(id, from, {}, text, time, QStringLiteral("g1"), std::move(x));
}

// Label and name are separate because the picker matches both: "@an" can find u3 only through the
// name Xena Kane, as the label Xena holds no "an".
Mention person(const QString &id, const QString &label, const QString &name)
{
    return Mention{id, label, name, {}, {}};
}

// Each call makes a new object, so two lists built from the same IDs share no pointers. The pins
// test relies on this to show that position follows the IDs.
CRef<GroupPin> pin(const QString &id)
{
    return std::make_shared<const GroupPin>(GroupPin{id, QStringLiteral("text ") + id, QStringLiteral("Ann"), 1});
}

// The callbacks built here capture this, so a test must declare its Fixture before the
// ConversationState; locals are destroyed in reverse order and the state then goes first.
struct Fixture {
    // Shared with the state through inputs(): the tests type by changing this draft, and the
    // state's answers follow without a further call.
    std::shared_ptr<MentionDraft> draft = std::make_shared<MentionDraft>();
    std::shared_ptr<ChatHooks> hooks = std::make_shared<ChatHooks>();
    bool focused = true;
    int sends = 0;
    int escapes = 0;
    QStringList revealed;
    // Work handed to afterFrame is collected here and not run, so whatever the tests check has to
    // hold without it.
    QList<std::function<void()>> frames;

    ConversationSurface surface()
    {
        ConversationSurface s;
        s.composerOnScreen = [] { return true; };
        s.composerFocused = [this] { return focused; };
        s.focusComposer = [this] { focused = true; };
        s.afterFrame = [this](std::function<void()> f) { frames << f; };
        s.revealMessage = [this](const QString &id) { revealed << id; };
        return s;
    }
    // Each call returns new values around the same draft and hooks. Passing the result to update()
    // with the same key is therefore a refresh of the open chat, and with another key a switch to
    // another chat.
    Conversation inputs(const QString &key = QStringLiteral("g:g1"))
    {
        Conversation c;
        c.threadKey = key;
        c.isGroup = true;
        c.composer = draft;
        c.chatHooks = hooks;
        c.mentionPeople = {person(QLatin1String(kMentionAll), QStringLiteral("所有人"), QStringLiteral("所有人")),
                           person(QStringLiteral("u1"), QStringLiteral("Andy"), QStringLiteral("Andy")),
                           person(QStringLiteral("u2"), QStringLiteral("Brian"), QStringLiteral("Brian")),
                           person(QStringLiteral("u3"), QStringLiteral("Xena"), QStringLiteral("Xena Kane")),
                           person(QStringLiteral("u4"), QStringLiteral("Dana"), QStringLiteral("Dana"))};
        // Brian (u2) speaks at 100 and Dana (u4) at 200, so Dana ranks as the later speaker. The
        // two texts differ in case, which lets the search test check that case is ignored.
        c.messages = {said(QStringLiteral("a"), QStringLiteral("u2"), QStringLiteral("hello"), 100),
                      said(QStringLiteral("b"), QStringLiteral("u4"), QStringLiteral("Hello World"), 200)};
        // "Sky" appears in this face alone, not in Dana's mention entry or in a message, so a
        // search hit for it must come from the sender's shown name.
        c.faces.insert(QStringLiteral("u4"), Face{QStringLiteral("Dana Sky"), {}});
        c.onSend = [this] { ++sends; };
        // True reports the key as handled. The counter shows whether Escape got past the picker
        // and the search to the controller.
        c.onEscape = [this] {
            ++escapes;
            return true;
        };
        return c;
    }
};

QStringList ids(const QList<Mention> &list)
{
    QStringList out;
    for (const Mention &m : list)
        out << m.userID;
    return out;
}

} // namespace

class TestConversationState : public QObject {
    Q_OBJECT
    VirtualClock *m_clock = nullptr;
private slots:
    // The pin titles are compared with Chinese texts, so the language is fixed before the first
    // test.
    void initTestCase() { mvApplyLang(MvLang::zh); }
    // Qt Test runs this before every test function and every data row, so no elapsed time carries
    // over. Timers move only when a test calls advance(), which counts in milliseconds.
    void init()
    {
        m_clock = new VirtualClock(1'700'000'000'000'000);
        Clock::install(m_clock);
    }
    // The clock is uninstalled before it is deleted, so that Clock is not left with a dangling
    // pointer. By now the test's local states are already gone.
    void cleanup()
    {
        Clock::install(nullptr);
        delete m_clock;
    }

    // Lower ranks are better: 0 for a prefix, 1 for the query in one piece further in, 2 for its
    // letters in order but apart, and -1 for no match.
    void foldAndRank_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rank");
        // An empty query counts as a prefix of any text. After a bare "@" all people thus tie, and
        // other keys decide the order.
        QTest::newRow("empty") << "" << "Andy" << 0;
        QTest::newRow("prefix") << "an" << "Andy" << 0;
        QTest::newRow("contains") << "an" << "Brian" << 1;
        // Despite the row's name the rank is 1, not 2: "Kane" holds "an" in one piece. The same
        // goes for the end of "Adrian" below.
        QTest::newRow("scattered") << "an" << "Xena Kane" << 1;
        QTest::newRow("subsequence") << "an" << "Adrian" << 1;
        // The d and n of "Dana" have an a between them, so they match only as separate letters in
        // order.
        QTest::newRow("letters apart") << "dn" << "Dana" << 2;
        QTest::newRow("none") << "zq" << "Dana" << -1;
        // The query is folded by the caller, while the text is passed raw. fuzzyRank has to fold
        // the text itself, as the row with the dots shows: "a·.b" must become "ab" for a prefix
        // match.
        QTest::newRow("folded dash") << ConversationState::fold("a-n") << "Andy" << 0;
        QTest::newRow("folded space and case") << ConversationState::fold("A N") << "andy" << 0;
        QTest::newRow("dots and middle dot") << "ab" << "a·.b" << 0;
    }
    void foldAndRank()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        QFETCH(int, rank);
        QCOMPARE(ConversationState::fuzzyRank(query, text), rank);
    }

    void ranking_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("order");
        // Alone: everyone first, then who spoke last (Dana at 200, Brian at 100), then labels.
        QTest::newRow("bare at") << "@" << QStringList{kMentionAll, "u4", "u2", "u1", "u3"};
        // Andy is a prefix match and comes first. Dana, Brian and Xena Kane all contain "an" and
        // tie at rank 1, so the last speaker decides: Dana at 200, Brian at 100, then Xena, who
        // has not spoken.
        QTest::newRow("an: prefix, contains, scattered")
            << "@an" << QStringList{"u1", "u4", "u2", "u3"};
        QTest::newRow("a-n folds like an") << "@a-n" << QStringList{"u1", "u4", "u2", "u3"};
        // The label and name of this row are both 所有人, so these three words must find it by
        // something other than its shown text.
        QTest::newRow("all") << "@all" << QStringList{kMentionAll};
        QTest::newRow("everyone") << "@everyone" << QStringList{kMentionAll};
        QTest::newRow("全員") << "@全員" << QStringList{kMentionAll};
        // Neither Xena nor Xena Kane contains "u3", so the user ID is searched too.
        QTest::newRow("by id") << "@u3" << QStringList{"u3"};
    }
    void ranking()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, order);
        Fixture f;
        ConversationState s(f.surface());
        s.initState(f.inputs());
        // The text is set after initState, so the list has to come from the draft's current
        // content and not from a copy taken at the start.
        f.draft->setText(typed);
        QCOMPARE(ids(s.visibleMentions()), order);
    }

    void tokenRules()
    {
        Fixture f;
        ConversationState s(f.surface());
        Conversation direct = f.inputs(QStringLiteral("u:p"));
        direct.isGroup = false;
        s.initState(direct);
        f.draft->setText(QStringLiteral("@"));
        QVERIFY(s.visibleMentions().isEmpty()); // direct chat
        Conversation group = f.inputs();
        s.update(group);
        // The longest token has 24 characters after the "@"; with 25 it is no longer taken for a
        // mention.
        f.draft->setText(QStringLiteral("@") + QString(24, 'a'));
        QVERIFY(s.mentionToken().has_value());
        f.draft->setText(QStringLiteral("@") + QString(25, 'a'));
        QVERIFY(!s.mentionToken().has_value());
        f.draft->setText(QStringLiteral("@an x"));
        QVERIFY(!s.mentionToken().has_value()); // white space ends the token
        group.mentionPeople.clear();
        s.update(group);
        f.draft->setText(QStringLiteral("@"));
        QVERIFY(s.visibleMentions().isEmpty()); // people not loaded
        // The draft still holds "@" and the people are back, so recording alone must be what hides
        // the picker.
        group = f.inputs();
        group.recording = true;
        s.update(group);
        QVERIFY(s.visibleMentions().isEmpty());
    }

    void keysDrivePicker()
    {
        Fixture f;
        ConversationState s(f.surface());
        s.initState(f.inputs());
        f.draft->setText(QStringLiteral("hi @"));
        const int rows = int(s.visibleMentions().size());
        QCOMPARE(rows, 5);
        QVERIFY(s.onComposerKey({Qt::Key_Up, {}}));
        QCOMPARE(s.mentionIndex(), 4); // wraps to the last
        QVERIFY(s.onComposerKey({Qt::Key_Down, {}}));
        QCOMPARE(s.mentionIndex(), 0); // and back to the first
        // Down moves from row 0 to row 1. After a bare "@" the order is everyone, Dana, Brian,
        // Andy, Xena, so Dana is the one picked below.
        QVERIFY(s.onComposerKey({Qt::Key_Down, {}}));
        // Enter picks the highlighted row and does not send.
        QVERIFY(s.onComposerKey({Qt::Key_Return, {}}));
        QCOMPARE(f.sends, 0);
        // Only the "@" token is replaced: the "hi " before it stays, and a space after the label
        // ends the mention.
        QCOMPARE(f.draft->text(), QStringLiteral("hi @Dana "));
        QCOMPARE(f.draft->caret(), int(f.draft->text().size()));
        // The line break an input method sends right after is dropped and does not send.
        QCOMPARE(s.formatEditUpdate(QStringLiteral("hi @Dana "), QStringLiteral("hi @Dana \n"), {}),
                 QStringLiteral("hi @Dana "));
        // A send may be put off to the event loop, so the queue is emptied before the counter is
        // read; otherwise a wrong send could go unseen.
        QCoreApplication::processEvents();
        QCOMPARE(f.sends, 0);
        // By 301 ms after the pick the guard is over. A line break is again a plain Enter: it is
        // taken out of the text and sends once.
        m_clock->advance(301);
        QCOMPARE(s.formatEditUpdate(QStringLiteral("x"), QStringLiteral("x\n"), {}), QStringLiteral("x"));
        QCoreApplication::processEvents();
        QCOMPARE(f.sends, 1);
        // With Shift held the line break is kept in the text.
        QCOMPARE(s.formatEditUpdate(QStringLiteral("x"), QStringLiteral("x\n"), Qt::ShiftModifier),
                 QStringLiteral("x\n"));
    }

    void escapeClosesPickerThenReachesController()
    {
        Fixture f;
        ConversationState s(f.surface());
        s.initState(f.inputs());
        f.draft->setText(QStringLiteral("@a"));
        QVERIFY(!s.visibleMentions().isEmpty());
        // The picker takes the first Escape, so the key counts as handled and the controller's
        // count stays at 0.
        QVERIFY(s.onComposerKey({Qt::Key_Escape, {}}));
        QVERIFY(s.visibleMentions().isEmpty());
        QCOMPARE(f.escapes, 0);
        f.draft->setText(QStringLiteral("@an")); // same "@": stays closed
        QVERIFY(s.visibleMentions().isEmpty());
        // A closed picker is remembered for its "@" and not for the text after it. The new "@" is
        // at position 4, the dismissed one at 0, so this is another token.
        f.draft->setText(QStringLiteral("@an @")); // another "@" opens again
        QVERIFY(!s.visibleMentions().isEmpty());
        // Plain text leaves no token, so the next Escape can only go to the search, and the one
        // after that to the controller.
        f.draft->setText(QStringLiteral("x"));
        s.openSearch();
        QVERIFY(s.onComposerKey({Qt::Key_Escape, {}}));
        QVERIFY(!s.searchOpen());
        QCOMPARE(f.escapes, 0);
        QVERIFY(s.onComposerKey({Qt::Key_Escape, {}}));
        QCOMPARE(f.escapes, 1);
    }

    void sameTokenKeepsHighlight()
    {
        Fixture f;
        int loads = 0;
        ConversationState s(f.surface());
        Conversation in = f.inputs();
        // Counts the requests for the people to mention: one when a token starts, and none when
        // the draft reports the same token again.
        in.onLoadMentionPool = [&] { ++loads; };
        s.initState(in);
        f.draft->setText(QStringLiteral("@"));
        QCOMPARE(loads, 1);
        // One step down in a list of five rows, from 0 to 1. A needless rebuild of the token would
        // put the highlight back to 0.
        s.moveMention(1, 5);
        f.draft->setSelection(1, 1); // same token, same caret
        QCOMPARE(loads, 1);
        QCOMPARE(s.mentionIndex(), 1);
    }

    void pins()
    {
        Fixture f;
        ConversationState s(f.surface());
        Conversation in = f.inputs();
        int opened = 0;
        in.onOpenPinned = [&](CRef<GroupPin>) { ++opened; };
        in.pins = {pin("p1"), pin("p2"), pin("p3")};
        s.initState(in);
        // The newest pin, last in the list, is shown first. Titles count from 1 and shownPin()
        // from 0, so 3/3 is index 2.
        QCOMPARE(s.pinTitle(false), QStringLiteral("置顶消息 3/3"));
        // A tap opens the shown pin and then steps to the one before it, wrapping at the start:
        // 3/3, 2/3, 1/3 and back to 3/3 after three taps.
        s.tapPin();
        QCOMPARE(s.pinTitle(false), QStringLiteral("置顶消息 2/3"));
        s.tapPin();
        s.tapPin();
        QCOMPARE(s.pinTitle(false), QStringLiteral("置顶消息 3/3"));
        QCOMPARE(opened, 3);
        // The fourth tap moves off the starting position to index 1. Without it, a kept position
        // would look the same as a reset one.
        s.tapPin();
        // Same IDs in a new list keep the position; a new pin resets it.
        Conversation same = in;
        same.pins = {pin("p1"), pin("p2"), pin("p3")};
        s.update(same);
        QCOMPARE(s.shownPin(), 1);
        Conversation more = same;
        more.pins << pin("p4");
        s.update(more);
        QCOMPARE(s.shownPin(), 3);
        // An edit of a pin shows it and flashes the bar for 1,600 ms; a second edit restarts it.
        Conversation note = more;
        // The part before the bar is the pin's ID. The part after it changes with each edit, so
        // that a second edit of the same pin counts as a new note.
        note.pinEditNote = QStringLiteral("p2|1");
        s.update(note);
        QCOMPARE(s.shownPin(), 1);
        QVERIFY(s.pinFlash());
        m_clock->advance(1000);
        note.pinEditNote = QStringLiteral("p2|2");
        s.update(note);
        // This is 2,000 ms after the first edit but only 1,000 ms after the second, so the flash
        // is still on. Another 600 ms completes the second edit's 1,600 ms.
        m_clock->advance(1000);
        QVERIFY(s.pinFlash());
        m_clock->advance(600);
        QVERIFY(!s.pinFlash());
        // A note about a pin that is not there changes nothing.
        note.pinEditNote = QStringLiteral("zz|3");
        s.update(note);
        QVERIFY(!s.pinFlash());
        QCOMPARE(s.shownPin(), 1);
        // With a single pin the title has no count and a tap stays on it. No onOpenPinned is set
        // here, so tapPin must also work without one.
        Conversation one = f.inputs();
        one.pins = {pin("solo")};
        s.update(one);
        s.tapPin();
        QCOMPARE(s.pinTitle(true), QStringLiteral("置顶消息 · 已编辑"));
    }

    void searchLocalAndFar()
    {
        Fixture f;
        ConversationState s(f.surface());
        Conversation in = f.inputs();
        QList<QString> asked;
        // The answer holds one message the chat has not loaded and one, "a", that it has, to check
        // that server hits are merged without doubling.
        in.onSearchFar = [&](QString q) -> QCoro::Task<QList<CRef<MessageHit>>> {
            asked << q;
            MessageHit far;
            far.clientMsgID = QStringLiteral("old");
            far.text = q;
            MessageHit loaded;
            loaded.clientMsgID = QStringLiteral("a");
            co_return QList<CRef<MessageHit>>{std::make_shared<const MessageHit>(far),
                                              std::make_shared<const MessageHit>(loaded)};
        };
        s.initState(in);
        s.openSearch();
        s.setSearchText(QStringLiteral("  HELLO "));
        // Local hits are there at once, newest first: b at 200, then a at 100. The query is
        // trimmed and its case ignored.
        QCOMPARE(s.hits(), (QStringList{"b", "a"}));
        QCOMPARE(s.searchStatus(), QStringLiteral("1/2"));
        QVERIFY(!s.canStepNewer());
        QVERIFY(s.canStepOlder());
        // The server is asked only after 400 ms without a change to the text, so at 399 ms nothing
        // has been sent. It gets the trimmed, lower-case query.
        m_clock->advance(399);
        QVERIFY(asked.isEmpty());
        m_clock->advance(1);
        QCOMPARE(asked, QList<QString>{"hello"});
        QCoreApplication::processEvents();
        QCOMPARE(s.hits(), (QStringList{"b", "a", "old"})); // a loaded message is judged locally
        // A positive step goes towards older messages, from b to a.
        s.stepHit(1);
        QCOMPARE(s.hitHighlight(), std::optional<QString>("a"));
        // A new matching message keeps the current hit.
        Conversation more = in;
        // The hits are now c, b, a and old. The current hit is kept by its ID and not by its
        // index, so a moves from second to third place.
        more.messages << said(QStringLiteral("c"), QStringLiteral("u1"), QStringLiteral("hello again"), 300);
        s.update(more);
        QCOMPARE(s.searchStatus(), QStringLiteral("3/4"));
        QCOMPARE(s.hitHighlight(), std::optional<QString>("a"));
        // The sender's name matches every message of theirs.
        s.setSearchText(QStringLiteral("sky"));
        QCOMPARE(s.hits(), QStringList{"b"});
        s.setSearchText(QStringLiteral("   "));
        QCOMPARE(s.searchStatus(), QString());
        QVERIFY(s.hits().isEmpty());
    }

    void staleFarAnswerDropped()
    {
        Fixture f;
        ConversationState s(f.surface());
        Conversation in = f.inputs();
        // Holds the server's answer back until settle() is called, so the test can change the
        // query while a request is under way.
        auto gate = std::make_shared<SharedResult<int>>();
        gate->begin();
        // The query is taken by value because the coroutine reads it after the wait, when the
        // caller's string may be gone.
        in.onSearchFar = [gate](QString q) -> QCoro::Task<QList<CRef<MessageHit>>> {
            co_await gate->wait();
            MessageHit h;
            h.clientMsgID = QStringLiteral("far-") + q;
            co_return QList<CRef<MessageHit>>{std::make_shared<const MessageHit>(h)};
        };
        s.initState(in);
        s.openSearch();
        s.setSearchText(QStringLiteral("zz"));
        m_clock->advance(400);
        // The clock does not move again, so "zzz" is never sent. The answer released below belongs
        // to "zz", and far-zz must not show up as a hit.
        s.setSearchText(QStringLiteral("zzz")); // typed on while the answer was on its way
        gate->settle(1);
        QCoreApplication::processEvents();
        QVERIFY(s.hits().isEmpty());
    }

    void deskTypingAndHooksAcrossChats()
    {
        Fixture f;
        ConversationState a(f.surface());
        a.initState(f.inputs());
        QCOMPARE(f.hooks->state, &a);
        // The composer has lost the keyboard, which is when typing has to be passed on through
        // deskType. It must also bring the focus back.
        f.focused = false;
        f.draft->setText(QStringLiteral("ab"));
        // The b of "ab" is selected, so the typed x replaces it and gives "ax", as in a focused
        // field.
        f.draft->setSelection(1, 2);
        QVERIFY(a.deskType(QStringLiteral("x")));
        QCOMPARE(f.draft->text(), QStringLiteral("ax"));
        QVERIFY(f.focused);
        a.openSearch();
        QVERIFY(!a.deskType(QStringLiteral("y")));
        // The first Escape closes the search and reports it; the second finds nothing open and
        // returns false.
        QVERIFY(a.deskEscape());
        QVERIFY(!a.deskEscape());
        Conversation rec = f.inputs();
        rec.recording = true;
        a.update(rec);
        QVERIFY(!a.deskType(QStringLiteral("y")));

        // A second view (the next chat) registers; the old one's dispose leaves it alone.
        ConversationState b(f.surface());
        b.initState(f.inputs(QStringLiteral("g:g2")));
        QCOMPARE(f.hooks->state, &b);
        // Views can overlap during a switch, so dispose clears the hook only if it still points to
        // the view being disposed. Otherwise a late dispose would unregister the new chat.
        a.dispose();
        QCOMPARE(f.hooks->state, &b);
        b.dispose();
        QCOMPARE(f.hooks->state, nullptr);
    }

    void chatSwitchClosesSearch()
    {
        Fixture f;
        ConversationState s(f.surface());
        s.initState(f.inputs());
        s.openSearch();
        s.setSearchText(QStringLiteral("hello"));
        QVERIFY(!s.hits().isEmpty());
        // The new chat has the same messages, so "hello" would still match there. The empty
        // results come from the changed key alone.
        s.update(f.inputs(QStringLiteral("g:other")));
        QVERIFY(!s.searchOpen());
        QVERIFY(s.hits().isEmpty());
        QVERIFY(s.searchText().isEmpty());
    }

    void stickerHintKey()
    {
        Fixture f;
        ConversationState s(f.surface());
        Conversation in = f.inputs();
        static int shelfStandIn = 0; // the shelf is only tested for presence here
        // This shared_ptr constructor takes an empty owner and a raw pointer: the result is not
        // null but owns nothing, so the static int is never deleted. The pointer must not be
        // dereferenced.
        in.stickerShelf = std::shared_ptr<StickerShelf>(std::shared_ptr<void>(),
                                                        reinterpret_cast<StickerShelf *>(&shelfStandIn));
        in.onSendSticker = [](CRef<Sticker>) {};
        s.initState(in);
        // One such character gives a key even with a space after it; the same character twice, or
        // a plain letter, gives none.
        f.draft->setText(QString::fromUtf8("\xF0\x9F\x98\x80 "));
        QVERIFY(s.stickerHintKey().has_value());
        f.draft->setText(QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"));
        QVERIFY(!s.stickerHintKey().has_value());
        f.draft->setText(QStringLiteral("a"));
        QVERIFY(!s.stickerHintKey().has_value());
    }
};

ZINDLE_TEST(TestConversationState)
#include "tst_conversation_state.moc"
