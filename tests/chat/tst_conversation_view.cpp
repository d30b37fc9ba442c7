// The conversation view on screen: the composer's keys driven with real key events
// (Enter, Shift+Enter, Up, Escape in order, Ctrl+V, an input method's composition),
// the modes of the layout, a tap on the pin bar, the delivery ticks, and pictures of
// the open chat in light and dark (written to $ZINDLE_GRAB_DIR when it is set).

#include "test_main.h"

#include "chat/conversation_view.h"
#include "chat/message_row.h"
#include "core/clock.h"
#include "core/lang.h"
#include "services/group_room.h"
#include "threads/seen.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/call_bubble.h"
#include "ui/kit/jb_bubble.h"
#include "ui/kit/jb_wallpaper.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/ui_env.h"
#include "ui/ui_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QInputMethodEvent>
#include <QTest>

using namespace mv;

namespace {

// Counts of the calls the view makes through the callbacks that groupChat() installs. A test reads
// them after driving the view; init() sets them back to zero before every data row.
struct Calls {
    int sends = 0, escapes = 0, editLast = 0, composed = 0;
    // What onEscape hands back to the view. It stays true throughout these tests.
    bool escapeAnswer = true;
};

// Builds a message of the group "g1", the same id that the thread key "g:g1" of groupChat()
// carries. The recipient is left empty. Tests that need a sequence number or a service kind call
// the TextMessage constructor themselves.
TextMessage said(const QString &id, const QString &from, const QString &text, int64_t time)
{
    return TextMessage(id, from, {}, text, time, QStringLiteral("g1"));
}

CRef<GroupPin> pin(const QString &id, const QString &text, const QString &name)
{
    return std::make_shared<const GroupPin>(GroupPin{id, text, name, 1});
}

// A group chat with people, pins and a notice, as the home screen would fill it.
Conversation groupChat(const std::shared_ptr<MentionDraft> &draft, Calls &calls)
{
    // The common starting point: a test takes this conversation, changes the few fields it is
    // about and passes the whole of it to setInputs(). Changing a value here therefore shifts what
    // several tests expect.
    Conversation c;
    c.title = QStringLiteral("周末徒步小队");
    c.subtitle = L("%s 位成员%s", 12, QString());
    c.threadKey = QStringLiteral("g:g1");
    c.isGroup = true;
    c.myUserID = QStringLiteral("me");
    c.colorIndex = 3;
    c.autoDeleteDays = 7;
    c.onBack = [] {};
    c.otherUnread = 120;
    // The view and the test share this one draft. Tests set the text through it and read back
    // through it what the keys did to the editor.
    c.composer = draft;
    c.chatHooks = std::make_shared<ChatHooks>();
    // Listed in a different order from the one pickerKeys() expects, where Anna comes before Alice
    // and both before 阿兰. That way the test proves the picker's ranking and not just the order of
    // this list.
    c.mentionPeople = {Mention{QLatin1String(kMentionAll), L("所有人"), L("所有人"), {}, {}},
                       Mention{QStringLiteral("u1"), QStringLiteral("Alice"), QStringLiteral("Alice"), {}, L("群主")},
                       Mention{QStringLiteral("u2"), QStringLiteral("阿兰"), QStringLiteral("Alan Wu"), {}, L("管理员")},
                       Mention{QStringLiteral("u3"), QStringLiteral("Anna"), QStringLiteral("Anna"), {}, {}}};
    // Anna speaks 100 seconds after Alice and 阿兰 not at all. The order of the picker's rows in
    // pickerKeys() hangs on these times.
    c.messages = {said(QStringLiteral("a"), QStringLiteral("u1"), QStringLiteral("周六七点集合"), 1'760'000'100'000),
                  said(QStringLiteral("b"), QStringLiteral("u3"), QStringLiteral("带上水"), 1'760'000'200'000)};
    c.faces.insert(QStringLiteral("u1"), Face{QStringLiteral("Alice"), {}});
    c.faces.insert(QStringLiteral("u2"), Face{QStringLiteral("阿兰"), {}});
    c.faces.insert(QStringLiteral("u3"), Face{QStringLiteral("Anna"), {}});
    // Knows only u1 by id; every other sender comes out as Anna, which fits the two people who
    // talk in this chat.
    c.senderLabel = [](const QString &id) {
        return id == QLatin1String("u1") ? QStringLiteral("Alice") : QStringLiteral("Anna");
    };
    // The number of pins shows up in layoutModes(), which expects the title to count "3/3".
    c.pins = {pin(QStringLiteral("a"), QStringLiteral("周六七点北门集合，别迟到"), QStringLiteral("Alice")),
              pin(QStringLiteral("b"), QStringLiteral("带够水和午饭"), QStringLiteral("Anna")),
              pin(QStringLiteral("c"), QStringLiteral("路线图见群文件"), QStringLiteral("阿兰"))};
    c.canManagePins = true;
    c.onUnpin = [](CRef<GroupPin>) {};
    c.onOpenPinned = [](CRef<GroupPin>) {};
    // The line break matters: layoutModes() expects the notice bar to fold these two lines into
    // one, with a space between them.
    c.notice = QStringLiteral("本群只聊徒步相关的事。\n活动前一天晚上确认人数。");
    c.onOpenNotice = [] {};
    c.typingNames = {};
    // The callbacks keep a reference to the caller's Calls, so that object must outlive the view.
    // The fixture passes its own member, which init() assigns to in place, and cleanup() drops the
    // view first. The draft is not cleared here, so the text is still there after a send.
    c.onSend = [&calls] { ++calls.sends; };
    c.onEscape = [&calls] {
        ++calls.escapes;
        return calls.escapeAnswer;
    };
    c.onEditLast = [&calls] {
        ++calls.editLast;
        return true;
    };
    // Adds the number of files, not the number of calls: one paste of two files would count as 2.
    c.onComposeFiles = [&calls](QList<PickedFile> files) { calls.composed += int(files.size()); };
    return c;
}

} // namespace

// The fixture. Qt Test runs init() before and cleanup() after every data row, so each row starts
// with zero counts, an empty draft and no view. Most tests then build a conversation, hand it to
// show(), act on the view and compare. pinBarJumps() makes its own view on a stage instead.
class TestConversationView : public QObject {
    Q_OBJECT

    std::unique_ptr<ConversationView> view;
    std::shared_ptr<MentionDraft> draft;
    Calls calls;

    // Replaces the view with a new one that gets its inputs before it is shown, so its first
    // appearance already has the conversation. The conversation is taken by value: the caller's
    // copy stays usable for later changes and another setInputs().
    void show(Conversation c)
    {
        view = std::make_unique<ConversationView>();
        view->resize(760, 640);
        view->setInputs(std::move(c));
        view->show();
        // Visibility and focus mean little until the window is on screen, so wait for that before
        // activating it and focusing the composer.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        view->composer()->setFocus();
        QCoreApplication::processEvents();
    }

private slots:
    // The expected texts below are Chinese, and so are the L() labels that the data functions look
    // up, so the language has to be set before any of them runs.
    void initTestCase() { mvApplyLang(MvLang::zh); }
    void init()
    {
        calls = {};
        draft = std::make_shared<MentionDraft>();
    }
    // The view goes before init() swaps the draft and clears the counts for the next row, so no
    // old view is left listening to either.
    void cleanup() { view.reset(); }

    // Each row gives the text in the field, one key with its modifiers, the expected number of
    // sends and edits of the last message, and the text left afterwards.
    void keys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("editLast");
        QTest::addColumn<QString>("after");
        // The text stays "hi" because onSend only counts; the view does not empty the draft by
        // itself.
        QTest::newRow("Enter sends") << "hi" << int(Qt::Key_Return) << 0 << 1 << 0 << "hi";
        // The numpad key arrives as Key_Enter with KeypadModifier set. That flag says where the
        // key sits and must not keep the message from being sent, as Ctrl and Shift do.
        QTest::newRow("numpad Enter sends") << "hi" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1 << 0 << "hi";
        QTest::newRow("Alt+Enter sends") << "hi" << int(Qt::Key_Return) << int(Qt::AltModifier) << 1 << 0 << "hi";
        // The break comes after "hi", so this row also relies on the caret standing at the end
        // once the text is set.
        QTest::newRow("Shift+Enter breaks the line") << "hi" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 0 << 0
                                                     << "hi\n";
        QTest::newRow("Ctrl+Enter does nothing of ours") << "hi" << int(Qt::Key_Return) << int(Qt::ControlModifier)
                                                         << 0 << 0 << "hi";
        // Together with the next row this shows that the empty field decides: the same key in "hi"
        // leaves the last message alone.
        QTest::newRow("Up in an empty field edits the last") << "" << int(Qt::Key_Up) << 0 << 0 << 1 << "";
        QTest::newRow("Up in text moves the caret") << "hi" << int(Qt::Key_Up) << 0 << 0 << 0 << "hi";
    }
    void keys()
    {
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, sends);
        QFETCH(int, editLast);
        QFETCH(QString, after);
        Conversation c = groupChat(draft, calls);
        // With nobody to mention the picker has no rows to offer, so it cannot take Enter or Up
        // before the composer sees them.
        c.mentionPeople.clear();
        show(c);
        draft->setText(text);
        QTest::keyClick(view->composer(), Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCoreApplication::processEvents();
        QCOMPARE(calls.sends, sends);
        QCOMPARE(calls.editLast, editLast);
        // An empty expected text is not a null one, so the row with the empty field is compared
        // too. Only a null value would skip the check.
        if (!after.isNull())
            QCOMPARE(draft->text(), after);
    }

    void heldEnterSendsOnce()
    {
        show(groupChat(draft, calls));
        draft->setText(QStringLiteral("x"));
        // A press without a release: the key is held down from here on.
        QTest::keyPress(view->composer(), Qt::Key_Return);
        // The last argument marks the event as an auto-repeat, as the system sends for a held key.
        // The two repeats must add nothing to the first press, so the count stays at 1.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(view->composer(), &repeat);
        QApplication::sendEvent(view->composer(), &repeat);
        QCOMPARE(calls.sends, 1);
    }

    void escapeOrder()
    {
        show(groupChat(draft, calls));
        // Typed as real keys, so the picker opens from the text before the caret as it would for a
        // user.
        QTest::keyClicks(view->composer(), QStringLiteral("@a"));
        QCoreApplication::processEvents();
        QVERIFY(view->mentionPanel()->isVisible());
        QTest::keyClick(view->composer(), Qt::Key_Escape); // the picker first
        QCoreApplication::processEvents();
        QVERIFY(!view->mentionPanel()->isVisible());
        // Still zero: the picker used up the key, and the controller was not asked as well.
        QCOMPARE(calls.escapes, 0);
        view->state()->openSearch();
        QCoreApplication::processEvents();
        QVERIFY(view->searchBar()->isVisible());
        // The key goes to the composer and not to the search field, so the composer itself has to
        // pass Escape on to the open search.
        QTest::keyClick(view->composer(), Qt::Key_Escape); // then the search
        QCoreApplication::processEvents();
        QVERIFY(!view->searchBar()->isVisible());
        QCOMPARE(calls.escapes, 0);
        QTest::keyClick(view->composer(), Qt::Key_Escape); // then the controller
        QCOMPARE(calls.escapes, 1);
    }

    void pickerKeys()
    {
        show(groupChat(draft, calls));
        QTest::keyClicks(view->composer(), QStringLiteral("hi @a"));
        QCoreApplication::processEvents();
        QStringList labels;
        for (const Mention &m : view->mentionPanel()->rows())
            labels << m.label;
        // "a": all prefix matches; everyone first, then who spoke last (Anna, then Alice), then
        // one who never spoke (阿兰, by the name "Alan Wu").
        QCOMPARE(labels, (QStringList{L("所有人"), "Anna", "Alice", "阿兰"}));
        // The picker starts on its first row, 所有人. One step down is Anna, whom Return then picks.
        QTest::keyClick(view->composer(), Qt::Key_Down);
        QTest::keyClick(view->composer(), Qt::Key_Return);
        QCoreApplication::processEvents();
        // While the picker is open Return belongs to it, so choosing a person must not send the
        // half-written message.
        QCOMPARE(calls.sends, 0);
        // The typed "@a" is replaced as a whole, and a space follows the name so that typing can
        // go on.
        QCOMPARE(draft->text(), QStringLiteral("hi @Anna "));
        // The caret lands behind the inserted space: 3 for "hi ", 5 for "@Anna" and 1 for the
        // space make 9.
        QCOMPARE(view->composer()->textCursor().position(), 9);
    }

    void imeCompositionIsNoKey()
    {
        show(groupChat(draft, calls));
        draft->setText(QStringLiteral("ni"));
        // A preedit text with nothing committed, which is how an input method reports a word still
        // being chosen.
        QInputMethodEvent compose(QStringLiteral("你"), {});
        QApplication::sendEvent(view->composer(), &compose);
        QVERIFY(draft->composing());
        QTest::keyClick(view->composer(), Qt::Key_Return); // chooses the candidate, never sends
        QCOMPARE(calls.sends, 0);
        // A commit with no preedit text ends the composition. Only after it may the same Return
        // key send, so the count goes from 0 to 1.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("你"));
        QApplication::sendEvent(view->composer(), &commit);
        QVERIFY(!draft->composing());
        QTest::keyClick(view->composer(), Qt::Key_Return);
        QCOMPARE(calls.sends, 1);
    }

    void ctrlVPastesFilesOrText()
    {
        show(groupChat(draft, calls));
        QList<PickedFile> files{PickedFile{QStringLiteral("a.png"), QStringLiteral("image/png"), {}, 0,
                                           QStringLiteral("/tmp/a.png"), 10}};
        // Stands in for reading files from the clipboard. The list is captured by reference and
        // read at each paste, so clearing it further down turns the second Ctrl+V into a text
        // paste.
        view->clipboardFiles = [&files]() -> QCoro::Task<QList<PickedFile>> { co_return files; };
        draft->setText(QStringLiteral("keep"));
        QTest::keyClick(view->composer(), Qt::Key_V, Qt::ControlModifier);
        // The files come out of a coroutine, so the result may arrive after the key click has
        // returned; the check retries while events run.
        QTRY_COMPARE(calls.composed, 1);
        QCOMPARE(draft->text(), QStringLiteral("keep")); // the text is left alone
        files.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        // Selects all four characters of "keep". The paste has to replace the selection, which
        // gives "pasted" and not "keeppasted".
        draft->setValue(QStringLiteral("keep"), 0, 4);
        QTest::keyClick(view->composer(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(draft->text(), QStringLiteral("pasted"));
    }

    void layoutModes()
    {
        Conversation c = groupChat(draft, calls);
        show(c);
        QVERIFY(view->header()->isVisible());
        QVERIFY(view->pinBar()->isVisible());
        QVERIFY(view->noticeBar()->isVisible());
        // The line break of the notice has become one space, since the bar has a single line.
        QCOMPARE(view->noticeBar()->line(), QStringLiteral("本群只聊徒步相关的事。 活动前一天晚上确认人数。"));
        // With three pins the bar begins at the last one of the list.
        QCOMPARE(view->pinBar()->title(), QStringLiteral("置顶消息 3/3"));
        QVERIFY(view->composerArea()->isVisible());
        // Selection with the search open: the search bar and nothing at the bottom.
        c.selection = {QStringLiteral("a")};
        // setInputs() takes the whole conversation again, so changing one field of the copy and
        // passing it in once more is how the home screen's updates are played here.
        view->setInputs(c);
        view->state()->openSearch();
        QCoreApplication::processEvents();
        QVERIFY(view->searchBar()->isVisible());
        QVERIFY(!view->composerArea()->isVisible() && !view->selectionBar()->isVisible());
        // With the search closed, the selection set above comes into force and its bar appears.
        view->state()->closeSearch();
        QCoreApplication::processEvents();
        QVERIFY(view->selectionBar()->isVisible());
        // A read-only feed keeps its one action even in selection mode.
        c.readOnly = true;
        // The chat is muted, so the one action offered is to turn the notifications back on.
        c.muted = true;
        view->setInputs(c);
        QCoreApplication::processEvents();
        QVERIFY(view->actionBar()->isVisible());
        QCOMPARE(view->actionText(), QStringLiteral("打开通知"));
        // Joining wins over the mute switch when both could be offered. The text is read without
        // running events first, so setInputs() must update it right away.
        c.onJoinChannel = [] {};
        view->setInputs(c);
        QCOMPARE(view->actionText(), QStringLiteral("加入频道"));
        // No notice text or pictures: no notice bar.
        c = groupChat(draft, calls);
        // Spaces alone count as no notice. The conversation was built afresh just above, so
        // selection and read-only mode from the earlier steps play no part.
        c.notice = QStringLiteral("  ");
        view->setInputs(c);
        QCoreApplication::processEvents();
        QVERIFY(!view->noticeBar()->isVisible());
    }

    // The message list fills the area between the bars: when a read-only preview puts
    // its join bar where the composer was, the list grows into the room the composer
    // left (a band of the page showed there until the window was resized).
    void listFillsTheRoomTheComposerLeaves()
    {
        Conversation c = groupChat(draft, calls);
        show(c);
        QWidget *wall = view->findChild<JbWallpaper *>();
        QVERIFY(wall);
        QWidget *area = wall->parentWidget();
        // The wallpaper has to cover its parent exactly, so its geometry serves as the measure of
        // whether the area's children follow a change of size.
        QCOMPARE(wall->geometry(), area->rect());
        const int before = area->height();
        c.readOnly = true;
        c.onJoinChannel = [] {};
        view->setInputs(c);
        // The new layout may need a few turns of the event loop, so the height is polled. Once the
        // area has grown, the wallpaper must already fill it.
        QTRY_VERIFY(area->height() > before);
        QCOMPARE(wall->geometry(), area->rect());
    }

    // The pin bar's line puts the sender before the text with the language's colon.
    void pinLineSeparator_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("line");
        QTest::newRow("Chinese") << int(MvLang::zh) << QStringLiteral("Alice：周六七点北门集合");
        QTest::newRow("English") << int(MvLang::en) << QStringLiteral("Alice: 周六七点北门集合");
    }
    void pinLineSeparator()
    {
        QFETCH(int, lang);
        QFETCH(QString, line);
        // The language has to be in force before show(), since the bar puts its line together
        // there.
        mvApplyLang(MvLang(lang));
        Conversation c = groupChat(draft, calls);
        c.pins = {pin(QStringLiteral("a"), QStringLiteral("周六七点北门集合"), QStringLiteral("Alice"))};
        show(c);
        // Set back before the compare, because a failing QCOMPARE leaves the function and would
        // leave English on for the tests after it. The line already made keeps its separator.
        mvApplyLang(MvLang::zh);
        QCOMPARE(view->pinBar()->line(), line);
    }

    // A tap on the pin bar shows the pinned message: scrolled into view and highlighted
    // for a moment when the chat holds it. One it does not hold is the home screen's to
    // fetch; with nobody to ask, the jump says it is not in the record.
    void pinBarJumps_data()
    {
        // The pin is either "m3", which is among the 80 messages, or "old", which is not. The
        // other columns say whether onOpenPinned is set, whether the row is revealed, how often
        // the callback runs and whether a toast appears.
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<bool>("homeFetches");
        QTest::addColumn<bool>("revealed");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("toast");
        // The callback is set but must stay unused: a message the chat holds is never asked for.
        QTest::newRow("held, far up the chat") << "m3" << true << true << 0 << false;
        QTest::newRow("held, nobody to ask") << "m3" << false << true << 0 << false;
        QTest::newRow("not held, the home screen fetches it") << "old" << true << false << 1 << false;
        QTest::newRow("not held, nobody to ask") << "old" << false << false << 0 << true;
    }
    void pinBarJumps()
    {
        QFETCH(QString, pinned);
        QFETCH(bool, homeFetches);
        QFETCH(bool, revealed);
        QFETCH(int, asked);
        QFETCH(bool, toast);
        // The scroll to the row placed at once, without its animation.
        const bool motion = motionEnabled();
        setMotionEnabled(false);
        // The highlight is timed by this clock, so the test can move time on by hand instead of
        // sleeping.
        VirtualClock clock;
        Clock::install(&clock);
        // Runs however the function is left, also when a check fails. It is declared after the
        // clock and before the stage, so the stage is destroyed first, then the clock is
        // uninstalled, and only then does the clock object end.
        const auto uninstall = qScopeGuard([motion] {
            Clock::install(nullptr);
            setMotionEnabled(motion);
        });
        Conversation c = groupChat(draft, calls);
        c.messages.clear();
        // One message a minute, enough of them that m3 lies far outside a view 640 pixels high.
        // Odd numbers come from Alice, which fits the name on the pin.
        for (int i = 1; i <= 80; ++i)
            c.messages << said(QStringLiteral("m%1").arg(i), i % 2 ? QStringLiteral("u1") : QStringLiteral("u3"),
                               QStringLiteral("第 %1 条消息").arg(i), 1'760'000'000'000 + i * 60'000);
        c.pins = {pin(pinned, QStringLiteral("第 3 条消息"), QStringLiteral("Alice"))};
        int fetches = 0;
        // Empty unless the row wants the home screen to fetch, because groupChat() fills it in.
        c.onOpenPinned = nullptr;
        if (homeFetches)
            c.onOpenPinned = [&](CRef<GroupPin> p) {
                ++fetches;
                QCOMPARE(p->id, pinned);
            };
        auto *chat = new ConversationView;
        chat->setInputs(c);
        uitest::Stage stage(QSize(760, 640), chat);
        settleFrames();
        MvMessageList *list = chat->messageList();
        // The chat opens at its end. Both checks are needed before the tap: without them a row
        // that was in view all along would pass as revealed.
        QVERIFY(list->list()->visibleKeys().contains(QStringLiteral("m80")));
        QVERIFY(!list->list()->visibleKeys().contains(pinned));
        // An earlier row may have left a toast behind, so its serial is remembered and only a
        // different one counts as new. Zero stands for no toast yet.
        const int toasts = toastNotice().value() ? toastNotice().value()->serial : 0;
        QTest::mouseClick(chat->pinBar(), Qt::LeftButton);
        settleFrames();
        QCOMPARE(fetches, asked);
        QCOMPARE(list->list()->visibleKeys().contains(pinned), revealed);
        // Null when the list has no such row. The next compare takes that as not highlighted,
        // which is what the rows with "old" expect.
        auto *row = qobject_cast<MessageRow *>(list->rowWidget(pinned));
        QCOMPARE(row && row->highlighted(), revealed);
        const auto shown = toastNotice().value();
        QCOMPARE(shown && shown->serial != toasts, toast);
        if (toast)
            QCOMPARE(shown->text, QStringLiteral("这条内容不在当前记录里"));
        if (revealed) {
            // The highlight goes a moment later.
            clock.advance(1500);
            // The clock has moved on by 1500 ms; the frames must run for the row to notice it and
            // drop the highlight.
            settleFrames();
            QVERIFY(!row->highlighted());
        }
    }

    // The view's delivery ticks: in a direct chat a later answer of the peer reads as
    // read; in a group only the members' read marks do.
    void deliveryTicks_data()
    {
        // The ticks are 0 on a message from someone else, 1 on my own that is not known to be
        // read, and 2 on one that is read.
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("from");  // sender of message "m5" (seq 5)
        QTest::addColumn<QString>("after"); // "" / "answer" (peer's text, seq 6) / "notice" (peer's line, seq 6)
        QTest::addColumn<int>("readerSeq"); // highest seq a group member read
        QTest::addColumn<int>("ticks");
        QTest::newRow("direct, answered later") << false << "me" << "answer" << 0 << 2;
        QTest::newRow("direct, not answered") << false << "me" << "" << 0 << 1;
        // A service line also has a higher seq and the peer as its sender, but it is no answer, so
        // the message stays at 1.
        QTest::newRow("direct, only a notice after it") << false << "me" << "notice" << 0 << 1;
        QTest::newRow("direct, from the peer") << false << "u1" << "answer" << 0 << 0;
        // A mark at the message's own seq is enough: 5 covers message 5.
        QTest::newRow("group, read by a member") << true << "me" << "" << 5 << 2;
        // The mark stops at 4, below 5, so the message stays at 1. The answer with seq 6 would
        // have made it 2 in a direct chat and is ignored here.
        QTest::newRow("group, read up to an older message") << true << "me" << "answer" << 4 << 1;
        QTest::newRow("group, from a member") << true << "u1" << "" << 5 << 0;
    }
    void deliveryTicks()
    {
        QFETCH(bool, group);
        QFETCH(QString, from);
        QFETCH(QString, after);
        QFETCH(int, readerSeq);
        QFETCH(int, ticks);
        Conversation c = groupChat(draft, calls);
        c.isGroup = group;
        // The key's prefix has to go with isGroup: "g:" for a group, "u:" for a direct chat.
        c.threadKey = group ? QStringLiteral("g:g1") : QStringLiteral("u:u1");
        const auto at = [](int seq, TextMessage::Extra x = {}) {
            x.seq = seq;
            return x;
        };
        // The peer has spoken before m5 in every row. That earlier message must not count as an
        // answer, or "direct, not answered" would give 2.
        c.messages = {TextMessage(QStringLiteral("m4"), QStringLiteral("u1"), QString(), QStringLiteral("在吗"),
                                  1'760'000'100'000, QString(), at(4)),
                      TextMessage(QStringLiteral("m5"), from, QString(), QStringLiteral("明天见"), 1'760'000'200'000,
                                  QString(), at(5))};
        if (after == QLatin1String("answer")) {
            c.messages << TextMessage(QStringLiteral("m6"), QStringLiteral("u1"), QString(), QStringLiteral("好"),
                                      1'760'000'300'000, QString(), at(6));
        } else if (after == QLatin1String("notice")) {
            TextMessage::Extra x = at(6);
            x.serviceKind = QStringLiteral("notice");
            c.messages << TextMessage(QStringLiteral("m6"), QStringLiteral("u1"), QString(), QStringLiteral("对方已上线"),
                                      1'760'000'300'000, QString(), x);
        }
        // Read marks are given only to the group rows, so in the direct ones the ticks can come
        // from the answer alone.
        if (group)
            c.readers = {std::make_shared<const Seen>(Seen{QStringLiteral("u1"), QStringLiteral("Alice"), {}, readerSeq})};
        show(c);
        settleFrames();
        auto *row = qobject_cast<MessageRow *>(view->messageList()->rowWidget(QStringLiteral("m5")));
        QVERIFY(row);
        auto *bubble = qobject_cast<JbBubble *>(row->content());
        QVERIFY(bubble);
        QCOMPARE(bubble->info().ticks, ticks);
    }

    // Closing call signals show as call records (never as their JSON), on the side of
    // whoever placed the call, whichever side sent the signal; other signals show nothing.
    void callRecords_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("mine");
        QTest::newRow("peer cancels my call") << "u1" << "me" << "me" << "cancel" << 0 << true << true;
        QTest::newRow("I cancel my call") << "me" << "u1" << "me" << "cancel" << 0 << true << true;
        QTest::newRow("I hang up the peer's call") << "me" << "u1" << "u1" << "hangup" << 65 << true << false;
        QTest::newRow("peer declined by me") << "me" << "u1" << "u1" << "reject" << 0 << true << false;
        QTest::newRow("an invite: no row") << "u1" << "me" << "u1" << "invite" << 0 << false << false;
    }
    void callRecords()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, caller);
        QFETCH(QString, action);
        QFETCH(int, seconds);
        QFETCH(bool, record);
        QFETCH(bool, mine);
        Conversation c = groupChat(draft, calls);
        c.isGroup = false;
        c.threadKey = QStringLiteral("u:u1");
        TextMessage::Extra x;
        x.seq = 5;
        x.serviceKind = QStringLiteral("call");
        // The body of a call signal as it travels in a message's text. The form of arg() with
        // several strings fills all four places in one pass, so a value can't be mistaken for a
        // place marker. The closing brace is added last, after the optional seconds.
        QString text = QStringLiteral("{\"v\":1,\"action\":\"%1\",\"callID\":\"c1\",\"kind\":\"voice\",\"from\":\"%2\","
                                      "\"to\":\"%3\",\"caller\":\"%4\"")
                           .arg(action, from, to, caller);
        // Left out for calls that never connected. Those rows still expect 0 from the bubble, so a
        // missing field has to read as zero.
        if (seconds > 0)
            text += QStringLiteral(",\"seconds\":%1").arg(seconds);
        text += QLatin1Char('}');
        c.messages = {TextMessage(QStringLiteral("m4"), QStringLiteral("u1"), QString(), QStringLiteral("在吗"),
                                  1'760'000'100'000, QString()),
                      TextMessage(QStringLiteral("m5"), from, to, text, 1'760'000'200'000, QString(), x)};
        show(c);
        settleFrames();
        // An ordinary message has its row, so the list is filled. Without this, a missing row for
        // the invite could just mean that nothing had been built yet.
        QVERIFY(view->messageList()->rowWidget(QStringLiteral("m4")));
        auto *row = qobject_cast<MessageRow *>(view->messageList()->rowWidget(QStringLiteral("m5")));
        QCOMPARE(bool(row), record);
        // An invite has no row, so there is no bubble to look into.
        if (!record)
            return;
        auto *bubble = qobject_cast<CallBubble *>(row->content());
        QVERIFY(bubble);
        QCOMPARE(bubble->call().action, action);
        QCOMPARE(bubble->call().seconds, int64_t(seconds));
        QCOMPARE(bubble->mine(), mine);
    }

    void sendButtonFollowsText()
    {
        Conversation c = groupChat(draft, calls);
        show(c);
        QVERIFY(!view->sendShown());
        draft->setText(QStringLiteral("x"));
        // A change of the draft reaches the button on the next turn of the event loop, while the
        // setInputs() calls below take effect at once.
        QCoreApplication::processEvents();
        QVERIFY(view->sendShown());
        c.recording = true;
        view->setInputs(c);
        QVERIFY(!view->sendShown()); // never while recording
        c.recording = false;
        c.editing = true;
        // Emptied first, so that editing alone can be the reason for the button to show.
        draft->clear();
        view->setInputs(c);
        QVERIFY(view->sendShown()); // always while editing
    }

    // A redraw the state asks for in the turn that also brings new inputs is shown by
    // the refresh the inputs make: the view is brought up to date once. One asked after
    // that refresh still comes on the next turn.
    void oneRefreshForInputsAndARedrawOfTheSameTurn()
    {
        Conversation c = groupChat(draft, calls);
        show(c);
        // Taken after show(), so the refreshes of the first display are not counted.
        const int before = view->refreshes();
        view->state()->setDropHover(true); // asks for a redraw
        c.title = QStringLiteral("改名了");
        view->setInputs(c);
        QCoreApplication::processEvents();
        // The redraw asked for and the new inputs together cost one refresh. Two would mean that
        // the pending redraw still ran after setInputs() had already brought the view up to date.
        QCOMPARE(view->refreshes(), before + 1);
        QVERIFY(view->dropVeil()->isVisibleTo(view.get()));
        // No inputs follow this time, so the redraw has to come by itself and adds the second
        // refresh.
        view->state()->setDropHover(false);
        QCoreApplication::processEvents();
        QCOMPARE(view->refreshes(), before + 2);
        QVERIFY(!view->dropVeil()->isVisibleTo(view.get()));
    }

    // An action the home screen left unset offers no control: the control is hidden or
    // inert, and pressing it anyway calls nothing (an empty callback is never called).
    // A set action shows its control, and a click on it reaches the action once.
    void unsetActionShowsNoControl_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("set");
        // Each action is paired with the accessible name of its control, by which the test finds
        // it among the view's children. Two rows per action make twelve.
        const QList<std::pair<const char *, QString>> actions{
            {"attach", L("附件")},     {"add friend", L("添加好友")}, {"chat info", L("聊天信息")},
            {"unpin", L("取消置顶")}, {"group notice", L("群公告")},  {"mute", L("免打扰")},
        };
        for (const auto &[action, control] : actions) {
            QTest::addRow("%s unset", action) << QString::fromLatin1(action) << control << false;
            QTest::addRow("%s set", action) << QString::fromLatin1(action) << control << true;
        }
    }
    void unsetActionShowsNoControl()
    {
        QFETCH(QString, action);
        QFETCH(QString, control);
        QFETCH(bool, set);
        int called = 0;
        Conversation c = groupChat(draft, calls);
        // groupChat() sets these two callbacks. They are cleared so that every action under test
        // starts out unset and only the branch of this row can set it.
        c.onUnpin = nullptr;
        c.onOpenNotice = nullptr;
        const auto count = [&called] { ++called; };
        if (action == QLatin1String("attach")) {
            if (set)
                c.onAttach = [count](std::function<QRectF()>) { count(); };
        } else if (action == QLatin1String("add friend")) {
            // Needed in both rows: it is what makes the chat offer to add the friend, so that only
            // the callback differs between them.
            c.needsFriend = true;
            if (set)
                c.onAddFriend = count;
        } else if (action == QLatin1String("chat info")) {
            if (set)
                c.onOpenInfo = count;
        } else if (action == QLatin1String("unpin")) {
            if (set)
                c.onUnpin = [count](CRef<GroupPin>) { count(); };
        } else if (action == QLatin1String("group notice")) {
            if (set)
                c.onOpenNotice = count;
        } else {
            c.readOnly = true; // a feed's one action
            if (set)
                c.onToggleMute = count;
        }
        show(c);
        MvPressable *pressable = nullptr;
        // Looks through hidden controls as well. The control must exist even when its action is
        // unset, because it is then pressed all the same.
        for (MvPressable *p : view->findChildren<MvPressable *>())
            if (p->accessibleName() == control)
                pressable = p;
        QVERIFY(pressable);
        // Hidden and inert both count as not offered; an offered control is visible and active.
        const bool offered = pressable->isVisibleTo(view.get()) && pressable->isActive();
        QCOMPARE(offered, set);
        // A hidden widget can't be clicked with the mouse, so its tap() is called directly. Either
        // way an unset action must come through without a call.
        if (pressable->isVisible())
            QTest::mouseClick(pressable, Qt::LeftButton);
        else
            pressable->tap();
        QCoreApplication::processEvents();
        QCOMPARE(called, set ? 1 : 0);
    }

    void pictures()
    {
        // Without the variable the views are still built and the main picture must not be empty;
        // only the saving is left out.
        const QString dir = qEnvironmentVariable("ZINDLE_GRAB_DIR");
        for (const bool dark : {false, true}) {
            Conversation c = groupChat(draft, calls);
            c.pinEditNote = QString();
            // A member's group invitation below the talk.
            TextMessage::Extra invite;
            // An invitation travels as JSON in the message text, and the service kind tells the
            // view to treat it as more than plain text.
            invite.serviceKind = QStringLiteral("group_invite");
            c.messages << TextMessage(
                QStringLiteral("inv1"), QStringLiteral("u1"), {},
                QStringLiteral("{\"groupID\":\"g7\",\"name\":\"Zindle 私密群\",\"members\":2,\"public\":false}"),
                1'760'000'300'000, QStringLiteral("g1"), invite);
            UiEnv::instance().setSystemDark(dark); // the whole process, as the system switch does
            show(c);
            setThemeOverride(view.get(), dark);
            // Ends in "@a" so that the mention picker is open in the first picture.
            draft->setText(QStringLiteral("周六见 @a"));
            QCoreApplication::processEvents();
            QVERIFY(view->mentionPanel()->isVisible());
            const QImage shot = view->grab().toImage();
            QVERIFY(!shot.isNull());
            if (!dir.isEmpty())
                QVERIFY(shot.save(QDir(dir).filePath(dark ? "conversation-dark.png" : "conversation-light.png")));
            // Typing, a reply strip, recording and the voice draft bar.
            c.typingNames = {QStringLiteral("Alice"), QStringLiteral("阿兰")};
            c.replyName = QStringLiteral("Anna");
            c.replyLabel = QStringLiteral("带上水");
            view->setInputs(c);
            // No "@" in the new text, so the reply picture is of plain typing.
            draft->setText(QStringLiteral("好的，我带两瓶"));
            QCoreApplication::processEvents();
            if (!dir.isEmpty())
                QVERIFY(view->grab().toImage().save(
                    QDir(dir).filePath(dark ? "conversation-reply-dark.png" : "conversation-reply-light.png")));
            c.recording = true;
            // The recording picture should not show the reply typed above. Clearing also leaves
            // the shared draft empty for the view of the next theme.
            draft->clear();
            view->setInputs(c);
            QCoreApplication::processEvents();
            if (!dir.isEmpty())
                QVERIFY(view->grab().toImage().save(
                    QDir(dir).filePath(dark ? "conversation-recording-dark.png" : "conversation-recording-light.png")));
            // Switched off again, so that the last picture shows a finished voice draft and not a
            // running recording.
            c.recording = false;
            c.hasVoiceDraft = true;
            c.voiceDraftSeconds = 75;
            view->setInputs(c);
            QCoreApplication::processEvents();
            if (!dir.isEmpty())
                QVERIFY(view->grab().toImage().save(
                    QDir(dir).filePath(dark ? "conversation-voice-dark.png" : "conversation-voice-light.png")));
            // The view goes before the next pass switches the theme, so each theme is drawn by a
            // view of its own.
            view.reset();
        }
        // The switch holds for the whole process, so later tests would run in the dark without
        // this.
        UiEnv::instance().setSystemDark(false);
    }
};

// The class is declared in a .cpp file, so the moc code for its Q_OBJECT has to be included below
// for the test slots to be found.
ZINDLE_TEST(TestConversationView)
#include "tst_conversation_view.moc"
