// Channels on the home screen against the local service: a public channel opened by its
// code is a preview that no list shows and that goes once another chat opens; the owner
// posts a long text one part after another; a subscriber is refused before anything is
// sent; a post failed on the service stays failed and goes again under its own ID.

#include "home_fixture.h"
#include "home_screen.h"
#include "run_task.h"
#include "test_main.h"
#include "settled_screen.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "chat/conversation_state.h"
#include "chat/conversation_view.h"
#include "home/channel_flow.h"
#include "home/home_frame.h"
#include "home/home_areas.h"
#include "services/channel_api.h"
#include "session/account_session.h"
#include "session/channel_book.h"
#include "ui/kit/center_toast.h"

#include <QTest>

using namespace mv;
using hometest::HomeWorld;

namespace channelhome {

// An empty string stands for no toast at all, so a wait that compares it with a message keeps
// waiting until a toast is up.
QString shownToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

// Creates the channel through the service as the owner, with no screen involved. When no value
// comes, through an error or ten seconds without an answer, the caller gets a default ChannelInfo,
// so a failure here shows up in the test's later checks.
ChannelInfo made(const hometest::Account &owner, bool isPublic)
{
    // The request runs on this local object, which is why the function waits for the call to end
    // before it returns.
    ChannelApi api(owner.session);
    auto out = zt::launch(api.create(QStringLiteral("Bob's notes"), QString(), isPublic));
    (void)QTest::qWaitFor([&] { return out->done; }, 10'000);
    return out->value.value_or(ChannelInfo());
}

// The account joins the channel straight through the service.
bool join(HomeWorld &w, const hometest::Account &who, const QString &channelID)
{
    ChannelApi api(who.session);
    auto joined = zt::launch(api.join(channelID));
    // A timeout ends the expression at the first half, so the error is read only from a call that
    // has finished.
    return w.waitUntil([&] { return joined->done; }) && !joined->error;
}

// Searches the sorted list rather than the map of threads. The preview test relies on the
// difference: an open preview is the active chat and still must not be found here.
bool listed(HomePageState &home, const QString &key)
{
    for (const ThreadPtr &t : home.sortedThreads()) {
        if (t->key() == key)
            return true;
    }
    return false;
}

} // namespace channelhome

using namespace channelhome;

class TestChannelHome : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before each test and each data row. The rows that switch to English would
    // otherwise leave their language to the next test, whose expected texts are Chinese.
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_world = std::make_unique<HomeWorld>();
    }
    // Runs after a failed check as well. The screens are locals of the tests, so they are already
    // destroyed when the world they were built on goes.
    void cleanup() { m_world.reset(); }

    void previewByCodeIsNeverListedAndGoesWithTheNextChat()
    {
        HomeWorld &w = *m_world;
        const auto bob = w.account(QStringLiteral("bob"));
        const auto ann = w.account(QStringLiteral("ann"));
        const ChannelInfo channel = made(bob, true);
        // An empty invite would mean that creating the channel failed, and opening by code below
        // would then test nothing.
        QVERIFY(!channel.invite.isEmpty());
        HomePageState &home = w.signIn(ann);
        // The ID is left empty on purpose: the channel has to be found by its code alone.
        // Elsewhere openRef gets the ID and no code.
        startDetached(home.areas().channels().openRef(QString(), channel.invite));
        const QString key = threadKeyOf(channel.id, false);
        QVERIFY(w.waitUntil([&] { return home.screen().activeKey == key; }));
        QVERIFY(home.account().channels().previews().contains(channel.id));
        // The book has to recognise the open chat itself as a preview, not just hold the channel's
        // ID among its previews.
        QVERIFY(home.account().channels().isPreview(*home.active()));
        QVERIFY(!listed(home, key));
        // Another chat opens: the preview is gone with its thread.
        home.openThread(home.ensureSaved());
        // There is no wait here: by the time openThread returns, the preview must have left both
        // the channel book and the map of threads.
        QVERIFY(!home.account().channels().previews().contains(channel.id));
        QVERIFY(!home.threads().contains(key));
    }

    // Joined from the open preview's bottom action, the same chat then offers muting,
    // and the action mutes rather than joining again.
    void previewJoinedInPlaceOffersMute()
    {
        HomeWorld &w = *m_world;
        const auto bob = w.account(QStringLiteral("bob"));
        const auto ann = w.account(QStringLiteral("ann"));
        const ChannelInfo channel = made(bob, true);
        hometest::HomeScreen screen(w, ann, hometest::HomeScreen::wide);
        HomePageState &home = screen.home();
        startDetached(home.areas().channels().openRef(QString(), channel.invite));
        QVERIFY(w.waitUntil([&] { return home.screen().activeKey == threadKeyOf(channel.id, false); }));
        // Filled in from inside the wait, because the view may not exist yet when the chat becomes
        // active. The same pointer serves to the end of the test, so the join has to update this
        // view and not put another in its place.
        ConversationView *view = nullptr;
        QVERIFY(w.waitUntil([&] {
            view = screen.frame().findChild<ConversationView *>();
            return view && view->actionText() == L("加入频道");
        }));
        // The inputs are read afresh at each step, since the callbacks change with the channel's
        // state: this one is set for a preview and must be empty once the account has joined.
        QVERIFY(view->state()->inputs().onJoinChannel);
        view->state()->inputs().onJoinChannel();
        // The channel book and the button's text are waited for separately, as the text may follow
        // the book a little later.
        QVERIFY(w.waitUntil([&] { return home.account().channels().channels().contains(channel.id); }));
        QVERIFY(w.waitUntil([&] { return view->actionText() == L("免打扰"); }));
        // Checked before the mute, so that a join callback left over from the preview is noticed.
        QVERIFY(!view->state()->inputs().onJoinChannel);
        view->state()->inputs().onToggleMute();
        // Reads the flag from the book's entry for the channel. The button's next text, which
        // offers to turn notifications on, is checked after it.
        QVERIFY(w.waitUntil([&] { return home.account().channels().channels().value(channel.id).muted; }));
        QVERIFY(w.waitUntil([&] { return view->actionText() == L("打开通知"); }));
    }

    // A joined channel without posts stays in the chat list after a restart, for its
    // owner and for a subscriber.
    void emptyChannelsListedAfterRestart()
    {
        HomeWorld &w = *m_world;
        const auto bob = w.account(QStringLiteral("bob"));
        const auto ann = w.account(QStringLiteral("ann"));
        const ChannelInfo channel = made(bob, true);
        // Ann joins before she has ever signed in on a screen, so her first sign-in has to learn
        // of the channel from the service.
        QVERIFY(join(w, ann, channel.id));
        const QString key = threadKeyOf(channel.id, false);
        // Ann is the subscriber and Bob the owner. Each signs in twice: the first time brings the
        // channel in, and the second stands for the restart.
        for (const auto *who : {&ann, &bob}) {
            HomePageState &first = w.signIn(*who);
            QVERIFY(w.waitUntil([&] { return first.account().channels().channels().contains(channel.id); }));
            QVERIFY(w.waitUntil([&] { return listed(first, key); }));
            w.signOut();
            HomePageState &again = w.signIn(*who);
            QVERIFY(w.waitUntil([&] { return again.account().channels().channels().contains(channel.id); }));
            // Time passes after the channel is known again, so that a later update dropping the
            // empty channel from the list would happen before the check.
            w.pass(2000);
            // The user ID is printed on failure, because the same line runs for both accounts.
            QVERIFY2(listed(again, key), qPrintable(who->session.userID));
            w.signOut();
        }
    }

    // The language travels as an int and is cast back in the test, so the enum needs no meta-type
    // of its own for the data table.
    void privateChannelIsRefused_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << int(MvLang::zh) << "这是私有频道，需要博主的邀请才能查看";
        QTest::newRow("en") << int(MvLang::en) << "This is a private channel. You need an invite from the owner to view it.";
    }
    void privateChannelIsRefused()
    {
        QFETCH(int, lang);
        QFETCH(QString, text);
        HomeWorld &w = *m_world;
        const auto bob = w.account(QStringLiteral("bob"));
        const auto ann = w.account(QStringLiteral("ann"));
        const ChannelInfo channel = made(bob, false);
        hometest::HomeScreen screen(w, ann, hometest::HomeScreen::narrow);
        HomePageState &home = screen.home();
        // Switched after the screen is built, so the refusal has to be worded in the language in
        // force when it is shown.
        mvApplyLang(MvLang(lang));
        // Ann has not joined and passes no invite code, just the ID, which is not enough for a
        // private channel.
        startDetached(home.areas().channels().openRef(channel.id));
        QVERIFY(w.waitUntil([&] { return shownToast() == text; }));
        // The refusal must not leave an empty chat behind.
        QVERIFY(!home.threads().contains(threadKeyOf(channel.id, false)));
    }

    void ownerPostsLongTextPartByPart()
    {
        HomeWorld &w = *m_world;
        const auto bob = w.account(QStringLiteral("bob"));
        const ChannelInfo channel = made(bob, true);
        HomePageState &home = w.signIn(bob);
        QVERIFY(w.waitUntil([&] { return home.account().channels().channels().contains(channel.id); }));
        startDetached(home.areas().channels().openRef(channel.id));
        QVERIFY(w.waitUntil([&] { return home.screen().activeKey == threadKeyOf(channel.id, false); }));
        const ThreadPtr thread = home.active();
        // 8000 characters, which the test expects to need at least two posts. With the a's before
        // the b's, swapping the first and last part would change the joined text.
        const QString text = QString(5000, QLatin1Char('a')) + QString(3000, QLatin1Char('b'));
        startDetached(home.areas().channels().sendText(thread, text));
        // The size is asked first because all_of is true for an empty list. A number above 0 means
        // that the service has taken the post.
        QVERIFY(w.waitUntil([&] {
            return thread->messages.size() >= 2
                   && std::all_of(thread->messages.cbegin(), thread->messages.cend(),
                                  [](const TextMessage &m) { return m.seq() > 0; });
        }));
        QString joined;
        // Starting from 0 makes the loop demand a real number from the first post too.
        int64_t seq = 0;
        for (const TextMessage &m : thread->messages) {
            QVERIFY(m.seq() > seq); // in order, each after the one before
            seq = m.seq();
            QCOMPARE(m.sendID(), bob.userID);
            // An empty status means the row is neither pending nor failed any more.
            QVERIFY(m.localStatus().isEmpty());
            joined += m.text();
        }
        // Comparing the whole text shows that nothing was lost or repeated where it was cut.
        QCOMPARE(joined, text);
    }

    void subscriberCannotPost_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << int(MvLang::zh) << "只有博主可以发内容";
        QTest::newRow("en") << int(MvLang::en) << "Only the owner can post";
    }
    // Ann has joined, so the refusal comes from her being a subscriber and not from the channel
    // being unknown to her.
    void subscriberCannotPost()
    {
        QFETCH(int, lang);
        QFETCH(QString, text);
        HomeWorld &w = *m_world;
        const auto bob = w.account(QStringLiteral("bob"));
        const auto ann = w.account(QStringLiteral("ann"));
        const ChannelInfo channel = made(bob, true);
        QVERIFY(join(w, ann, channel.id));
        hometest::HomeScreen screen(w, ann, hometest::HomeScreen::narrow);
        HomePageState &home = screen.home();
        QVERIFY(w.waitUntil([&] { return home.account().channels().channels().contains(channel.id); }));
        // Not waited for: once the book has the channel, the list must show it.
        QVERIFY(listed(home, threadKeyOf(channel.id, false)));
        // Turned on before the send, since the count of post requests below relies on it.
        w.server.recordRequests(true);
        mvApplyLang(MvLang(lang));
        const ThreadPtr thread = home.account().channels().channelThread(channel);
        startDetached(home.areas().channels().sendText(thread, QStringLiteral("hello")));
        QVERIFY(w.waitUntil([&] { return shownToast() == text; }));
        QCOMPARE(w.server.requestCount(QStringLiteral("/svc/channel/post")), 0);
        // Nothing may stay in the chat either, not even a failed row that could be sent again.
        QVERIFY(thread->messages.isEmpty());
    }

    void failedPostResendsUnderItsID()
    {
        HomeWorld &w = *m_world;
        const auto bob = w.account(QStringLiteral("bob"));
        const ChannelInfo channel = made(bob, true);
        HomePageState &home = w.signIn(bob);
        QVERIFY(w.waitUntil([&] { return home.account().channels().channels().contains(channel.id); }));
        // The thread comes from the book and the chat is never opened, so sending has to work for
        // a chat that is not on the screen.
        const ThreadPtr thread = home.account().channels().channelThread(home.account().channels().channels().value(channel.id));
        // The service answers each post with 503 until clearAnswers() is called.
        w.server.answerPath(QStringLiteral("/svc/channel/post"), 503);
        startDetached(home.areas().channels().sendText(thread, QStringLiteral("hello")));
        QVERIFY(w.waitUntil([&] {
            return thread->messages.size() == 1 && thread->messages[0].localStatus() == QLatin1String("failed");
        }));
        // Copied out before the resend, which may replace the message in the list.
        const QString id = thread->messages[0].clientMsgID();
        w.server.clearAnswers();
        // dispatchText takes the existing row where sendText takes bare text, so the row can go
        // out again under the ID it already has.
        startDetached(home.areas().channels().dispatchText(thread, thread->messages[0]));
        // One row means the failed one was replaced and not joined by a second. Number 1 shows
        // that the refused attempt used up no number on the service.
        QVERIFY(w.waitUntil([&] { return thread->messages.size() == 1 && thread->messages[0].seq() == 1; }));
        QCOMPARE(thread->messages[0].clientMsgID(), id);
    }

    // Pictures of a channel chat as its owner and as a subscriber, in both themes and
    // languages (ZINDLE_GRAB set), to look at.
    void pictures()
    {
        // The pictures are for the eye: nothing compares them, so an ordinary run skips the work.
        if (!qEnvironmentVariableIsSet("ZINDLE_GRAB"))
            QSKIP("pictures only with ZINDLE_GRAB");
        HomeWorld &w = *m_world;
        const auto bob = w.account(QStringLiteral("bob"));
        const auto ann = w.account(QStringLiteral("ann"));
        const ChannelInfo channel = made(bob, true);
        ChannelApi owner(bob.session);
        ChannelApi reader(ann.session);
        {
            auto joined = zt::launch(reader.join(channel.id));
            QVERIFY(QTest::qWaitFor([&] { return joined->done; }, 10'000));
        }
        // Each post is waited for before the next goes out, so "Post 1" to "Post 6" get the
        // numbers 1 to 6. The reaction to 5, the pin on 6 and the views of 4 to 6 below count on
        // that.
        for (int i = 1; i <= 6; ++i) {
            auto p = zt::launch(owner.post(channel.id, QStringLiteral("c%1").arg(i), QStringLiteral("text"),
                                           QStringLiteral("Post %1: a walk by the river this morning.").arg(i)));
            QVERIFY(QTest::qWaitFor([&] { return p->done; }, 10'000));
        }
        for (const char *what : {"react", "pin", "views"}) {
            // Each call is wrapped in a coroutine that drops its result, because all branches of
            // the conditional must have one type.
            auto step = QLatin1String(what) == QLatin1String("react") ? zt::launch([&]() -> QCoro::Task<> {
                (void)co_await reader.react(channel.id, 5, QStringLiteral("👍"));
            }())
                        : QLatin1String(what) == QLatin1String("pin") ? zt::launch([&]() -> QCoro::Task<> {
                              (void)co_await owner.pin(channel.id, 6);
                          }())
                                                                       : zt::launch([&]() -> QCoro::Task<> {
                                                                             // A named local of the coroutine, so the list lives
                                                                             // until the call has ended.
                                                                             const QList<int64_t> seen{4, 5, 6};
                                                                             (void)co_await reader.views(channel.id, seen);
                                                                         }());
            QVERIFY(QTest::qWaitFor([&] { return step->done; }, 10'000));
        }
        for (const hometest::Account *who : {&bob, &ann}) {
            hometest::HomeScreen screen(w, *who, hometest::HomeScreen::wide);
            HomePageState &home = screen.home();
            QVERIFY(w.waitUntil([&] { return home.account().channels().channels().contains(channel.id); }));
            startDetached(home.areas().channels().openRef(channel.id));
            QVERIFY(w.waitUntil([&] { return home.screen().activeKey == threadKeyOf(channel.id, false); }));
            w.pass(3000);
            QVERIFY(zt::settleScreen(&screen.window)); // the rows' fade-in runs to its end
            // Two themes by two languages make four pictures for each account, eight in all.
            for (const bool dark : {false, true}) {
                for (const bool english : {false, true}) {
                    appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
                    mvApplyLang(english ? MvLang::en : MvLang::zh);
                    // Rebuilds the page so that it takes up the new theme and language, and then
                    // time passes before the grab.
                    home.setState();
                    w.pass(200);
                    // For example, the owner's dark English picture becomes
                    // /tmp/channel_owner_dark_en.png.
                    screen.window.grab().save(QStringLiteral("/tmp/channel_%1_%2_%3.png")
                                                  .arg(who == &bob ? "owner" : "subscriber", dark ? "dark" : "light",
                                                       english ? "en" : "zh"));
                }
            }
            // The theme is shared by the whole program and init() resets just the language, so the
            // dark theme of the last round has to be undone here.
            appThemeMode().set(ThemeMode::light);
        }
    }

private:
    std::unique_ptr<HomeWorld> m_world;
};

ZINDLE_TEST(TestChannelHome)
#include "tst_channel_home.moc"
