// The owner's channel posts against the local service: pictures, videos and files go
// through the common media queue into the channel's own storage and become posts under
// the pending row's ID that subscribers get; a failed medium goes again under its ID; a
// post cut off by the program's end comes back failed and goes out once on a resend; the
// owner's delete questions name what goes, in Chinese and English.

#include "home_fixture.h"
#include "home_screen.h"
#include "run_task.h"
#include "test_main.h"
#include "test_pictures.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "home/message_actions.h"
#include "home/send_queue.h"
#include "services/channel_api.h"
#include "session/account_session.h"
#include "session/channel_book.h"
#include "session/thread_book.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/toolkit/motion.h"

#include <QScopeGuard>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace channelposting {

// One constant for failing, holding and counting posts, so the three always mean the same request.
constexpr char kPostPath[] = "/svc/channel/post";

// Gives a default ChannelInfo when the service sends no value within ten seconds. OwnChannel then
// fails to open the channel and ends up with a null thread, which its tests check first.
ChannelInfo made(const Account &owner, bool isPublic)
{
    ChannelApi api(owner.session);
    auto out = zt::launch(api.create(QStringLiteral("Bob's notes"), QString(), isPublic));
    (void)QTest::qWaitFor([&] { return out->done; }, 10'000);
    return out->value.value_or(ChannelInfo());
}

// Runs a task to its end while the world keeps going. An empty result covers both an error and a
// timeout. T may itself be an optional, and then the outer one tells whether the task answered and
// the inner one what it answered.
template <typename T> std::optional<T> settle(HomeWorld &w, QCoro::Task<T> task)
{
    auto out = zt::launch(std::move(task));
    (void)w.waitUntil([&] { return out->done; });
    return out->value;
}

// Every post of the channel as the service holds it.
QList<ChannelPost> servicePosts(HomeWorld &w, const Account &who, const QString &channelID)
{
    // The object has to outlive the request, which it does because settle() returns after the
    // wait. A read without a result gives an empty list, the same as a channel with no posts.
    ChannelApi api(who.session);
    return settle(w, api.posts(channelID)).value_or(ChannelPage()).posts;
}

// Searches by the client's ID, which a row keeps from pending to sent, whereas its number changes.
// The result is a copy, so it stays usable when the list changes afterwards.
std::optional<TextMessage> byID(const ThreadPtr &thread, const QString &id)
{
    for (const TextMessage &m : thread->messages) {
        if (m.clientMsgID() == id)
            return m;
    }
    return std::nullopt;
}

// Null when nothing is on top or when the top widget is no JbDialog, so tests can wait on it. They
// ask again at each step, since one dialog may follow another.
JbDialog *dialogOn(const HomeScreen &screen) { return qobject_cast<JbDialog *>(screen.top()); }

QString shownToast() { return toastNotice().value() ? toastNotice().value()->text : QString(); }

// The owner's open channel on his screen.
ThreadPtr openOwn(HomeWorld &w, HomeScreen &screen, const ChannelInfo &channel)
{
    HomePageState &home = screen.home();
    // The book must know the channel before it is opened, so that it opens as the owner's own
    // channel and not as one the account has yet to learn of. A timeout at either wait gives null.
    if (!w.waitUntil([&] { return home.account().channels().channels().contains(channel.id); }))
        return nullptr;
    startDetached(home.areas().channels().openRef(channel.id));
    if (!w.waitUntil([&] { return home.screen().activeKey == threadKeyOf(channel.id, false); }))
        return nullptr;
    return home.active();
}

// Bob's new public channel, open on his wide screen.
struct OwnChannel {
    // The order of these members matters: they are initialised as declared, and each needs the
    // ones before it. The account creates the channel, the screen signs in once the channel
    // exists, and the thread is opened on that screen.
    Account bob;
    ChannelInfo channel;
    HomeScreen screen;
    // Null when the channel did not open in time. A constructor has no result to report, so each
    // test checks this before it goes on.
    ThreadPtr thread;
    explicit OwnChannel(HomeWorld &w)
        : bob(w.account(QStringLiteral("bob"))), channel(made(bob, true)), screen(w, bob, HomeScreen::wide),
          thread(openOwn(w, screen, channel))
    {
    }
};

} // namespace channelposting

using namespace channelposting;

class TestChannelPosting : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> m_world;

    // Offers a picked file to the send queue. An empty optional means it was accepted, and a text
    // is the reason for a refusal.
    std::optional<QString> pick(HomePageState &home, const ThreadPtr &thread, const QString &kind, const PickedFile &file)
    {
        // settle() returns an optional inside an optional. A task that never answered leaves the
        // outer one empty and becomes "no answer", so it cannot pass for an accepted file.
        return settle(*m_world, home.sendQueue().sendPicked(thread, kind, file, {})).value_or(QStringLiteral("no answer"));
    }

private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_world = std::make_unique<HomeWorld>();
    }
    void cleanup()
    {
        // Copied first because the list belongs to the world, which is destroyed on the next line.
        const QStringList escaped = m_world->escaped;
        m_world.reset();
        mvApplyLang(MvLang::zh);
        // Comes last because a failed QVERIFY2 returns at once, and the world and the language
        // must be reset by then. Anything noted in the list fails the test even when its own
        // checks passed.
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    // The kind decides how the row is sent and shown, while the name and the type travel with the
    // file.
    void mediaBecomePostsUnderTheirID_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("picture") << "image" << "shot.png" << "image/png";
        QTest::newRow("video") << "video" << "clip.mp4" << "video/mp4";
        QTest::newRow("file") << "file" << "notes.pdf" << "application/pdf";
    }
    void mediaBecomePostsUnderTheirID()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, type);
        HomeWorld &w = *m_world;
        OwnChannel own(w);
        const ChannelInfo &channel = own.channel;
        HomeScreen &screen = own.screen;
        const ThreadPtr thread = own.thread;
        QVERIFY(thread);
        const Account ann = w.account(QStringLiteral("ann"));
        // Ann joins before the post is made, so the service's list is later read as a subscriber
        // sees it. The temporary ChannelApi lives until the whole statement ends, and with it the
        // wait.
        QVERIFY(settle(w, ChannelApi(ann.session).join(channel.id)));
        PickedFile file;
        file.name = name;
        file.type = type;
        // A picture gets real PNG data. For the video and the file 3000 equal bytes are enough, as
        // they are compared and not played or opened.
        file.bytes = kind == QLatin1String("image") ? zt::pngBytes(QSize(40, 30), Qt::red) : QByteArray(3000, 'x');
        // Says just that the queue took the file. The row is in the chat at this point, and the
        // post is waited for below.
        QCOMPARE(pick(screen.home(), thread, kind, file), std::nullopt);
        QCOMPARE(thread->messages.size(), 1);
        // Taken from the row as first shown, so that the sent post can be compared with it.
        const QString id = thread->messages[0].clientMsgID();
        // The size is part of the condition because the pending row has to turn into the post,
        // with no second row beside it.
        QVERIFY(w.waitUntil([&] { return thread->messages.size() == 1 && thread->messages[0].seq() > 0; }));
        const TextMessage sent = thread->messages[0];
        QCOMPARE(sent.clientMsgID(), id);
        QVERIFY(sent.localStatus().isEmpty());
        QCOMPARE(sent.mediaKind(), kind);
        QCOMPARE(sent.mediaName(), name);
        // The size in the message must be that of the bytes picked, 3000 for the video and the
        // file.
        QCOMPARE(sent.mediaSize(), file.bytes.size());
        QVERIFY(!sent.mediaURL().isEmpty());
        QCOMPARE(sent.localBytes().value_or(QByteArray()), file.bytes); // still shown from memory
        // The subscriber's next sync brings the post with its medium.
        const QList<ChannelPost> posts = servicePosts(w, ann, channel.id);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].id, id);
        QCOMPARE(posts[0].kind, kind);
        // The owner's row and the subscriber's post must point to the same stored medium.
        QCOMPARE(posts[0].url, sent.mediaURL());
    }

    void subscriberCannotPostMedia()
    {
        HomeWorld &w = *m_world;
        const Account bob = w.account(QStringLiteral("bob"));
        const Account ann = w.account(QStringLiteral("ann"));
        const ChannelInfo channel = made(bob, true);
        QVERIFY(settle(w, ChannelApi(ann.session).join(channel.id)));
        HomePageState &home = w.signIn(ann);
        QVERIFY(w.waitUntil([&] { return home.account().channels().channels().contains(channel.id); }));
        // Uses the entry from Ann's own channel book, which the wait above has made sure of.
        const ThreadPtr thread = home.account().channels().channelThread(home.account().channels().channels().value(channel.id));
        w.server.recordRequests(true);
        PickedFile file;
        file.name = QStringLiteral("shot.png");
        file.type = QStringLiteral("image/png");
        file.bytes = zt::pngBytes(QSize(10, 10), Qt::blue);
        // For media the refusal comes back as the result of sendPicked, whereas a refused text
        // shows a toast.
        QCOMPARE(pick(home, thread, QStringLiteral("image"), file), std::optional<QString>(L("只有博主可以发内容")));
        QVERIFY(thread->messages.isEmpty());
        // The upload is what is counted, since a medium is stored before it becomes a post. No
        // bytes may leave for a channel the account cannot post to.
        QCOMPARE(w.server.requestCount(QStringLiteral("/svc/channel/upload")), 0);
    }

    void failedMediumGoesAgainUnderItsID()
    {
        HomeWorld &w = *m_world;
        OwnChannel own(w);
        const Account &bob = own.bob;
        const ChannelInfo &channel = own.channel;
        HomeScreen &screen = own.screen;
        const ThreadPtr thread = own.thread;
        QVERIFY(thread);
        // Just the post is made to fail. The upload path is left alone, so the medium fails at the
        // last step.
        w.server.answerPath(QString::fromLatin1(kPostPath), 503);
        PickedFile file;
        file.name = QStringLiteral("shot.png");
        file.type = QStringLiteral("image/png");
        file.bytes = zt::pngBytes(QSize(20, 20), Qt::green);
        QCOMPARE(pick(screen.home(), thread, QStringLiteral("image"), file), std::nullopt);
        QVERIFY(w.waitUntil([&] { return thread->messages.size() == 1 && thread->messages[0].localStatus() == QLatin1String("failed"); }));
        // A copy of the failed row: it is what the resend gets, and its ID is compared after the
        // list has changed.
        const TextMessage failed = thread->messages[0];
        QVERIFY(servicePosts(w, bob, channel.id).isEmpty());
        w.server.clearAnswers();
        // Compared with a full optional so that a refusal, false, and a missing answer, empty,
        // both fail.
        QCOMPARE(settle(w, screen.home().sendQueue().resendMedia(thread, failed)), std::optional<bool>(true));
        // Still one row: the resend must reuse the failed one.
        QVERIFY(w.waitUntil([&] { return thread->messages.size() == 1 && thread->messages[0].seq() > 0; }));
        QCOMPARE(thread->messages[0].clientMsgID(), failed.clientMsgID());
        const QList<ChannelPost> posts = servicePosts(w, bob, channel.id);
        QCOMPARE(posts.size(), 1);
        // The service holds the medium once, under the ID the first attempt used.
        QCOMPARE(posts[0].id, failed.clientMsgID());
    }

    // The program ends while a post is on its way: either the service never got it, or
    // it kept it and the answer was lost. After the restart the post is failed; a resend
    // leaves exactly one post under its ID.
    void postCutOffByTheEndGoesOnceAfterRestart_data()
    {
        QTest::addColumn<bool>("serviceKeptIt");
        QTest::newRow("never arrived") << false;
        QTest::newRow("answer lost") << true;
    }
    void postCutOffByTheEndGoesOnceAfterRestart()
    {
        QFETCH(bool, serviceKeptIt);
        HomeWorld &w = *m_world;
        const Account bob = w.account(QStringLiteral("bob"));
        const ChannelInfo channel = made(bob, true);
        QString id;
        {
            // This block is the first run of the program. Leaving it destroys the screen while the
            // post is still unanswered.
            HomeScreen screen(w, bob, HomeScreen::wide);
            const ThreadPtr thread = openOwn(w, screen, channel);
            QVERIFY(thread);
            w.server.recordRequests(true);
            // The service gets the request but does not answer it, which keeps the row pending for
            // as long as the test needs.
            w.server.holdPath(QString::fromLatin1(kPostPath));
            startDetached(screen.home().areas().channels().sendText(thread, QStringLiteral("hello")));
            // Waiting for the request to arrive makes sure that the post really is on its way when
            // the program ends.
            QVERIFY(w.waitUntil([&] { return w.server.requestCount(QString::fromLatin1(kPostPath)) == 1; }));
            QCOMPARE(thread->messages.size(), 1);
            QCOMPARE(thread->messages[0].localStatus(), QStringLiteral("pending"));
            id = thread->messages[0].clientMsgID();
            // The pending row must have been saved before the screen goes, or the restart would
            // have nothing to bring back.
            QVERIFY(w.waitUntil([&] { return !screen.home().account().threads().saveWaiting(); }));
        } // the program ends here, the request unanswered
        // Lifts the hold before the second run, whose posts need an answer.
        w.server.clearAnswers();
        // The held request is not relied on for this case. The same post is made directly, under
        // the same ID, to put the service in the state where it kept the post and the answer was
        // lost.
        if (serviceKeptIt) {
            ChannelApi api(bob.session);
            QVERIFY(settle(w, api.post(channel.id, id, QStringLiteral("text"), QStringLiteral("hello"))));
        }
        HomeScreen screen(w, bob, HomeScreen::wide);
        const ThreadPtr thread = openOwn(w, screen, channel);
        QVERIFY(thread);
        // Looked up by ID, because that is what links the row from before the restart to the one
        // after it.
        const std::optional<TextMessage> restored = byID(thread, id);
        QVERIFY(restored);
        // The strict check is just for the post that never arrived. If the service kept it,
        // opening the channel may already have brought it back as sent, so either state is
        // accepted here.
        if (!serviceKeptIt) {
            QCOMPARE(restored->localStatus(), QStringLiteral("failed"));
            QCOMPARE(restored->seq(), 0);
        }
        if (restored->localStatus() == QLatin1String("failed")) {
            // The failed mark's resend: asked, then sent under the same ID.
            startDetached(screen.home().sendQueue().retrySend(thread, *restored));
            QVERIFY(w.waitUntil([&] { return dialogOn(screen) != nullptr; }));
            QVERIFY(dialogOn(screen)->scriptTap(L("发送")));
        }
        // Both cases meet here: whether it was sent again or found on the service, the row ends
        // with a number and no status.
        QVERIFY(w.waitUntil([&] {
            const std::optional<TextMessage> m = byID(thread, id);
            return m && m->seq() > 0 && m->localStatus().isEmpty();
        }));
        // One row in the chat and one post on the service show that sending again under the same
        // ID made no duplicate.
        QCOMPARE(thread->messages.size(), 1);
        const QList<ChannelPost> posts = servicePosts(w, bob, channel.id);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].id, id);
        QCOMPARE(posts[0].text, QStringLiteral("hello"));
    }

    // One and two chosen posts have different titles, and the two-post title carries the number.
    // The body is the same for both.
    void ownerDeleteQuestions_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("action");
        QTest::newRow("one zh") << int(MvLang::zh) << 1 << "删除这条内容？" << "删除后所有订阅者都看不到。" << "删除";
        QTest::newRow("two zh") << int(MvLang::zh) << 2 << "删除这 2 条内容？" << "删除后所有订阅者都看不到。" << "删除";
        QTest::newRow("one en") << int(MvLang::en) << 1 << "Delete this post?"
                                << "Once deleted, no subscriber will be able to see it." << "Delete";
        QTest::newRow("two en") << int(MvLang::en) << 2 << "Delete the selected posts (2)?"
                                << "Once deleted, no subscriber will be able to see it." << "Delete";
    }
    void ownerDeleteQuestions()
    {
        QFETCH(int, lang);
        QFETCH(int, count);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, action);
        HomeWorld &w = *m_world;
        OwnChannel own(w);
        const Account &bob = own.bob;
        const ChannelInfo &channel = own.channel;
        HomeScreen &screen = own.screen;
        const ThreadPtr thread = own.thread;
        QVERIFY(thread);
        // The second text is sent after the first has its number, so "one" is surely first in the
        // list.
        startDetached(screen.home().areas().channels().sendText(thread, QStringLiteral("one")));
        QVERIFY(w.waitUntil([&] { return thread->messages.size() == 1 && thread->messages[0].seq() > 0; }));
        startDetached(screen.home().areas().channels().sendText(thread, QStringLiteral("two")));
        QVERIFY(w.waitUntil([&] { return thread->messages.size() == 2 && thread->messages[1].seq() > 0; }));
        mvApplyLang(MvLang(lang));
        // Takes the first posts of the thread: a count of 1 leaves "two" behind, and a count of 2
        // leaves nothing.
        const QList<TextMessage> chosen = thread->messages.mid(0, count);
        startDetached(screen.home().messageActions().deleteMessages(chosen));
        QVERIFY(w.waitUntil([&] { return dialogOn(screen) != nullptr; }));
        QCOMPARE(dialogOn(screen)->title(), title);
        QCOMPARE(dialogOn(screen)->body(), body);
        // The label is looked for before it is tapped, so a wrong wording is told apart from a tap
        // that did nothing.
        QVERIFY(dialogOn(screen)->scriptLabels().contains(action));
        QVERIFY(dialogOn(screen)->scriptTap(action));
        // The chat is checked first and the service after it, each against 2 - count, so 1 or 0
        // posts are left. The last wait asks the service afresh on each round.
        QVERIFY(w.waitUntil([&] { return thread->messages.size() == 2 - count; }));
        QVERIFY(w.waitUntil([&] { return servicePosts(w, bob, channel.id).size() == 2 - count; }));
    }

    // The same action label appears in both dialogs, so the table has one column for it but
    // separate titles and bodies.
    void ownerDeletesTheChannelAfterTwoQuestions_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("againBody");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("toast");
        QTest::newRow("zh") << int(MvLang::zh) << "删除频道" << "删除后所有订阅者都看不到这个频道和里面的内容。"
                            << "再次确认" << "确定删除频道？此操作不能撤销。" << "删除" << "频道已删除";
        QTest::newRow("en") << int(MvLang::en) << "Delete channel"
                            << "Once deleted, no subscriber will be able to see this channel or its posts."
                            << "Confirm again" << "Delete channel? This can't be undone." << "Delete"
                            << "Channel deleted";
    }
    void ownerDeletesTheChannelAfterTwoQuestions()
    {
        QFETCH(int, lang);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, again);
        QFETCH(QString, againBody);
        QFETCH(QString, action);
        QFETCH(QString, toast);
        HomeWorld &w = *m_world;
        OwnChannel own(w);
        const ChannelInfo &channel = own.channel;
        HomeScreen &screen = own.screen;
        const ThreadPtr thread = own.thread;
        QVERIFY(thread);
        mvApplyLang(MvLang(lang));
        // Recording starts before the first question, so a deletion sent too early would be
        // counted.
        w.server.recordRequests(true);
        // For the owner, leaving means deleting the channel. The call is detached because it waits
        // for answers that the test gives below.
        startDetached(screen.home().areas().channels().leave(thread));
        QVERIFY(w.waitUntil([&] { return dialogOn(screen) && dialogOn(screen)->title() == title; }));
        QCOMPARE(dialogOn(screen)->body(), body);
        QVERIFY(dialogOn(screen)->scriptTap(action));
        // Waits for the new title and not just for a dialog, as the first one may still be on top
        // right after the tap.
        QVERIFY(w.waitUntil([&] { return dialogOn(screen) && dialogOn(screen)->title() == again; }));
        QCOMPARE(dialogOn(screen)->body(), againBody);
        QCOMPARE(w.server.requestCount(QStringLiteral("/svc/channel/dismiss")), 0); // not before the second yes
        QVERIFY(dialogOn(screen)->scriptTap(action));
        // The toast marks the end of the deletion, so the request count and the channel book are
        // read after it without a further wait.
        QVERIFY(w.waitUntil([&] { return shownToast() == toast; }));
        QCOMPARE(w.server.requestCount(QStringLiteral("/svc/channel/dismiss")), 1);
        QVERIFY(!screen.home().account().channels().channels().contains(channel.id));
    }

    // The owner's chat with a picture and a file posted, in both themes and languages
    // (ZINDLE_GRAB set), to look at.
    void pictures()
    {
        if (!qEnvironmentVariableIsSet("ZINDLE_GRAB"))
            QSKIP("pictures only with ZINDLE_GRAB");
        setMotionEnabled(false); // the rows show without their fade-in
        // Turns motion on again however the test ends, including a failed check that returns
        // early.
        const auto motion = qScopeGuard([] { setMotionEnabled(true); });
        HomeWorld &w = *m_world;
        OwnChannel own(w);
        HomeScreen &screen = own.screen;
        const ThreadPtr thread = own.thread;
        QVERIFY(thread);
        PickedFile shot;
        shot.name = QStringLiteral("harbour.png");
        shot.type = QStringLiteral("image/png");
        shot.bytes = zt::pngBytes(QSize(320, 200), QColor(70, 130, 180));
        PickedFile notes;
        notes.name = QStringLiteral("notes.pdf");
        notes.type = QStringLiteral("application/pdf");
        notes.bytes = QByteArray(48'000, 'x');
        // Each file is accepted before the next is offered, so the picture should stand above the
        // file.
        QCOMPARE(pick(screen.home(), thread, QStringLiteral("image"), shot), std::nullopt);
        QCOMPARE(pick(screen.home(), thread, QStringLiteral("file"), notes), std::nullopt);
        // Both posts must have their numbers before the grabs, so that no picture shows a row
        // still on its way.
        QVERIFY(w.waitUntil([&] {
            return thread->messages.size() == 2
                   && std::all_of(thread->messages.cbegin(), thread->messages.cend(),
                                  [](const TextMessage &m) { return m.seq() > 0; });
        }));
        for (const bool dark : {false, true}) {
            for (const bool english : {false, true}) {
                appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
                mvApplyLang(english ? MvLang::en : MvLang::zh);
                // The page is rebuilt for each of the four combinations of theme and language, and
                // time passes before the grab.
                screen.home().setState();
                w.pass(300);
                // The dark English picture, for example, becomes /tmp/channel_media_dark_en.png.
                screen.window.grab().save(QStringLiteral("/tmp/channel_media_%1_%2.png")
                                              .arg(dark ? "dark" : "light", english ? "en" : "zh"));
            }
        }
        // The last round leaves the dark theme on. cleanup() resets the language but not the
        // theme, so it is put back here.
        appThemeMode().set(ThemeMode::light);
    }
};

ZINDLE_TEST(TestChannelPosting)
#include "tst_channel_posting.moc"
