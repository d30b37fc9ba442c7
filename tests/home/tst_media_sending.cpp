// Sending pictures, videos, voice clips and files against the local service with the
// real gateway and storage: a picked item shows at once from its own bytes and reaches
// the peer, an album arrives as one, uploads that fail or lose their acknowledgement end
// failed and their resend arrives once, refusals are decided on their kind, and the
// media queue lets two items travel at a time.

#include "run_task.h"
#include "send_probes.h"
#include "test_main.h"
#include "media/shot_looks.h"

#include "core/appearance.h"
#include "home/home_composer.h"
#include "home/home_stranger_gate.h"
#include "home/home_media_entry.h"
#include "home/send_queue.h"
#include "ui/kit/center_toast.h"
#include "dialog_screen.h"
#include "home_fixture.h"
#include "media/crop_pages.h"
#include "media/media_composer.h"
#include "ui/kit/jb_menu.h"
#include "services/dm_api.h"
#include "services/social_api.h"
#include "test_pictures.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <boost/json.hpp>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;
using hometest::Inbox;

namespace {

// The storage POST as the client addresses it on the local service.
constexpr char kStoragePost[] = "/openim/openim/openim";

// Finds a message by its client ID and returns a copy, or nullopt when the thread has none. The
// copy does not follow later changes, which is why the waits below call this again on each poll.
// The tests dereference the result directly, for IDs they have just read from or put into the same
// thread.
std::optional<TextMessage> byID(const ThreadPtr &thread, const QString &clientMsgID)
{
    for (const TextMessage &m : thread->messages) {
        if (m.clientMsgID() == clientMsgID)
            return m;
    }
    return std::nullopt;
}

// The media messages sent by the given user, in thread order. Texts and the peer's messages are
// left out, so a quoted message from Bob does not disturb the counts. The result is a snapshot,
// like that of byID.
QList<TextMessage> ownMedia(const ThreadPtr &thread, const QString &me)
{
    QList<TextMessage> out;
    for (const TextMessage &m : thread->messages) {
        if (m.sendID() == me && m.isMedia())
            out << m;
    }
    return out;
}

// A picked PNG held by its bytes alone. Path and size keep their defaults, so a test that needs a
// file on disk sets the path itself.
PickedFile picture(const QString &name, QSize size, QColor colour)
{
    PickedFile f;
    f.name = name;
    f.type = QStringLiteral("image/png");
    f.bytes = zt::pngBytes(size, colour);
    return f;
}

// Every toast the send queue asks for.
struct Toasts {
    QStringList shown;
    QMetaObject::Connection link;
    explicit Toasts(SendQueue &queue)
    {
        // The connection has no receiver object that would end it, and the lambda holds this, so
        // the handle is kept and the destructor disconnects. Without that, a toast emitted after
        // the test's locals are gone would write into a dead list.
        link = QObject::connect(&queue, &SendQueue::toast, [this](const QString &t) { shown << t; });
    }
    ~Toasts() { QObject::disconnect(link); }
};

} // namespace

// Every test gets its own HomeWorld with a local service. The usual path is friends, an Inbox for
// Bob, sign-in, open, then pick, after which the test waits on the message's localStatus:
// "pending" while it travels, empty once sent, "failed" when given up. Tests that need the card or
// the menu sign in with signInShown instead, and close through closeShown.
class TestMediaSending : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;

    // Ann and Bob, friends.
    std::pair<Account, Account> friends()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        return {ann, bob};
    }

    // Makes the chat with the peer the active one. A thread the page already knows is reused, so
    // messages that arrived during sign-in stay in it; otherwise an empty one is made. Setting
    // activeKey matters for the composer, whose calls name no thread, as with the voice draft.
    ThreadPtr open(HomePageState &home, const Account &peer)
    {
        const QString key = threadKeyOf(peer.userID, false);
        const ThreadPtr *known = home.threads().find(key);
        const ThreadPtr thread = known ? *known : std::make_shared<Thread>(peer.userID, false, peer.nickname);
        home.threads().insert(key, thread);
        home.changeScreen([&](HomeScreenModel &s) { s.activeKey = key; });
        return thread;
    }

    // Runs sendPicked to its answer.
    std::optional<QString> pick(HomePageState &home, const ThreadPtr &thread, const QString &kind, const PickedFile &file,
                                SendQueue::MediaItem item = {})
    {
        // The outer optional says whether sendPicked has answered at all; the inner one is the
        // answer, a refusal text or nullopt for accepted. Both levels are needed because
        // "accepted" is itself an empty value.
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        // The lambda captures nothing and takes everything as parameters. Parameters are copied
        // into the coroutine frame, while captures would live in the temporary lambda, which is
        // gone after this statement although the task may still be running.
        startDetached([](SendQueue *q, ThreadPtr t, QString k, PickedFile f, SendQueue::MediaItem i,
                         std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<> {
            *out = co_await q->sendPicked(t, k, f, i);
        }(&home.sendQueue(), thread, kind, file, item, answer));
        // On a timeout the failure is recorded here, because the nullopt returned next looks the
        // same as an accepted item. An answer means that the item was accepted or refused, not
        // that its upload has ended.
        if (!world->waitUntil([&] { return answer->has_value(); }))
            QTest::qFail("sendPicked did not answer", __FILE__, __LINE__);
        return answer->value_or(std::nullopt);
    }

    // Signs Ann in on a screen with a navigator, so that the card can open over it.
    HomePageState &signInShown(hometest::DialogScreen &screen, const Account &me)
    {
        // The world's own session is signed out first, then a page state with a screen is built
        // beside it. The order is mount, initState, then waiting for booted, so the caller gets a
        // page whose start has finished.
        world->signOut();
        auto *home = new HomePageState();
        owned.reset(home);
        HomePageInputs in;
        in.session = me.session;
        in.screen = screen.page;
        home->mount(in);
        home->initState();
        if (!world->waitUntil([&] { return home->start().booted(); }))
            QTest::qFail("the session did not finish its start", __FILE__, __LINE__);
        return *home;
    }
    // Ends the session made by signInShown: the gateway is closed while its page state still
    // exists, the threads are saved, and then the state is destroyed. With nothing owned it
    // returns at once. The result of the wait is dropped on purpose, so that saving and destroying
    // follow even when closing takes too long.
    void closeShown()
    {
        if (!owned)
            return;
        if (owned->gateway() && !owned->gateway()->isClosed()) {
            auto closing = zt::launch(owned->gateway()->close());
            (void)world->waitUntil([&] { return closing->done; });
        }
        owned->account().threads().saveNow();
        owned.reset();
    }
    // The page state of signInShown, kept apart from the one HomeWorld manages. It refers to a
    // page of the test's local DialogScreen, so closeShown has to run before that screen goes out
    // of scope.
    std::unique_ptr<HomePageState> owned;

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        // The list belongs to the world, so it is copied before the reset. The check comes last
        // because a failing QVERIFY2 returns from the function, and would otherwise skip the
        // teardown and leave the language changed for the next test.
        const QStringList escaped = world->escaped;
        world.reset();
        mvApplyLang(MvLang::zh);
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void pictureShowsAtOnceAndReachesPeer()
    {
        const auto [ann, bob] = friends();
        // Bob's link is opened before Ann sends anything, so that the inbox sees the message
        // arrive live and can count how often it does.
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);

        const PickedFile shot = picture(QStringLiteral("shot.png"), QSize(40, 30), Qt::red);
        // pick returns on acceptance, and no further wait stands between it and the checks below,
        // so they see the message while it is still pending.
        QCOMPARE(pick(home, thread, QStringLiteral("image"), shot), std::nullopt);
        // Shown at once from its own bytes, before any upload ended.
        const QList<TextMessage> added = ownMedia(thread, ann.userID);
        QCOMPARE(added.size(), 1);
        const TextMessage pending = added.first();
        QCOMPARE(pending.localStatus(), QStringLiteral("pending"));
        QCOMPARE(pending.localBytes().value_or(QByteArray()), shot.bytes);
        QCOMPARE(pending.mediaWidth(), 40);
        QCOMPARE(pending.mediaHeight(), 30);
        QCOMPARE(pending.mediaName(), QStringLiteral("shot.png"));
        // An item sent directly through sendPicked has album count 0. One sent alone from the card
        // has count 1, as the attach menu test shows.
        QCOMPARE(pending.mediaAlbumCount(), 0);
        QVERIFY(pending.mediaURL().isEmpty());

        QVERIFY(world->waitUntil([&] { return bobs.count(pending.clientMsgID()) == 1; }));
        const TextMessage got = bobs.got.last();
        QCOMPARE(got.mediaKind(), QStringLiteral("image"));
        QCOMPARE(got.mediaSize(), shot.bytes.size());
        QCOMPARE(got.mediaWidth(), 40);
        QVERIFY(!got.mediaURL().isEmpty());
        // Bob having the message does not mean that Ann's side has taken in the acknowledgement,
        // so her status gets a wait of its own.
        QVERIFY(world->waitUntil([&] { return byID(thread, pending.clientMsgID())->localStatus().isEmpty(); }));
        const TextMessage sent = *byID(thread, pending.clientMsgID());
        QCOMPARE(sent.mediaURL(), got.mediaURL());
        // The sender keeps showing the bytes it had.
        QCOMPARE(sent.localBytes().value_or(QByteArray()), shot.bytes);
        // One stored object shows that the picture was uploaded once and that nothing else was
        // stored beside it.
        QCOMPARE(world->server.objectCount(), 1);
    }

    void albumArrivesAsOne()
    {
        const auto [ann, bob] = friends();
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        const TextMessage quoted = world->send(bob, ann, QStringLiteral("show me"));
        // Both are set so that the send has something to clear: accepting the album must use up
        // the reply and close the emoji panel, which is checked right after the answer.
        home.changeScreen([&](HomeScreenModel &s) {
            s.replyTo = quoted;
            s.emojiOpen = true;
        });

        PickedFile clip;
        clip.name = QStringLiteral("movie.MOV");
        clip.type = QStringLiteral("video/quicktime");
        // Filler bytes, not a real movie. The length of 3 seconds is given with the item, and the
        // same 3 must reach Bob.
        clip.bytes = QByteArray(5000, 'v');
        clip.seconds = 3;
        const QList<PickedFile> files{picture(QStringLiteral("a.png"), QSize(8, 8), Qt::green),
                                      picture(QStringLiteral("b.png"), QSize(9, 9), Qt::blue), clip};
        auto answered = std::make_shared<std::optional<std::optional<QString>>>();
        startDetached([](SendQueue *q, ThreadPtr t, QList<PickedFile> f,
                         std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<> {
            *out = co_await q->sendAlbum(t, f, QStringLiteral("holiday"));
        }(&home.sendQueue(), thread, files, answered));
        QVERIFY(world->waitUntil([&] { return answered->has_value(); }));
        QCOMPARE(**answered, std::nullopt);
        // All three are in the chat at once; the video goes under an ".mp4" name.
        const QList<TextMessage> pending = ownMedia(thread, ann.userID);
        QCOMPARE(pending.size(), 3);
        QCOMPARE(pending.last().mediaName(), QStringLiteral("movie.mp4"));
        QVERIFY(!home.screen().replyTo);
        QVERIFY(!home.screen().emojiOpen);

        // At least four messages are awaited for an album of three, because Bob's link also brings
        // the "show me" he sent himself. The isMedia filter leaves the three that matter.
        QVERIFY(world->waitUntil([&] { return bobs.got.size() >= 4; }));
        QList<TextMessage> album;
        for (const TextMessage &m : bobs.got) {
            if (m.isMedia())
                album << m;
        }
        QCOMPARE(album.size(), 3);
        // Uploads travel two at a time, so the items may arrive in another order than they were
        // picked. Sorting by album index restores the picked order before the items are checked.
        std::sort(album.begin(), album.end(),
                  [](const TextMessage &a, const TextMessage &b) { return a.mediaAlbumIndex() < b.mediaAlbumIndex(); });
        const QString albumID = album.first().mediaAlbumID();
        QVERIFY(albumID.startsWith(u'a'));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(album[i].mediaAlbumID(), albumID);
            QCOMPARE(album[i].mediaAlbumIndex(), i);
            QCOMPARE(album[i].mediaAlbumCount(), 3);
            // Caption and quote are each carried by one item. With three items the caption
            // "holiday" sits on index 2, the last, and the quote on index 0, the first; the
            // remaining items must have neither.
            QCOMPARE(album[i].text(), i == 2 ? QStringLiteral("holiday") : QString());
            QCOMPARE(album[i].quoteMsgID(), i == 0 ? quoted.clientMsgID() : QString());
        }
        QCOMPARE(album[2].mediaKind(), QStringLiteral("video"));
        QCOMPARE(album[2].mediaSeconds(), 3);
    }

    void failedUploadThenResendArrivesOnce_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addRow("zh") << int(MvLang::zh);
        QTest::addRow("en") << int(MvLang::en);
    }
    void failedUploadThenResendArrivesOnce()
    {
        QFETCH(int, lang);
        const auto [ann, bob] = friends();
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        Toasts toasts(home.sendQueue());
        // Applied after the sign-in and before the send, so that the toast comes out in the row's
        // language and L() in the check below translates to the same one.
        mvApplyLang(MvLang(lang));
        world->server.recordRequests(true);

        // Exactly as many failures as the send makes tries. The three storage requests counted
        // below use them all up, so the later resend meets a working storage without any reset. If
        // the number of tries changes, this 3 and the expected count have to change with it.
        world->server.failUploads(3);
        const PickedFile shot = picture(QStringLiteral("down.png"), QSize(12, 12), Qt::black);
        QCOMPARE(pick(home, thread, QStringLiteral("image"), shot), std::nullopt);
        const QString id = ownMedia(thread, ann.userID).first().clientMsgID();
        QVERIFY(world->waitUntil([&] { return byID(thread, id)->localStatus() == QLatin1String("failed"); }));
        QCOMPARE(toasts.shown, QStringList{L("发送失败，点红色感叹号重试")});
        QCOMPARE(world->server.requestCount(QString::fromLatin1(kStoragePost)), 3);
        QCOMPARE(bobs.count(id), 0);

        // The storage is back: the resend goes out under the same client ID, once.
        const TextMessage failed = *byID(thread, id);
        // The resend gets a snapshot of the failed message. Its client ID is what ties the resend
        // to the row already in the chat, which is why there is still one own message at the end.
        auto resent = zt::launch(home.sendQueue().resendMedia(thread, failed));
        QVERIFY(world->waitUntil([&] { return resent->done; }));
        QVERIFY(world->waitUntil([&] { return byID(thread, id)->localStatus().isEmpty(); }));
        QVERIFY(world->waitUntil([&] { return bobs.count(id) == 1; }));
        // The wait before ended at the first arrival, so a second copy could still be under way.
        // Time is let pass and the count taken again to catch it.
        world->pass(1000);
        QCOMPARE(bobs.count(id), 1);
        QCOMPARE(ownMedia(thread, ann.userID).size(), 1);
        QCOMPARE(world->server.objectCount(), 1);
    }

    // Uploads whose connection is lost half-way through the body: one lost upload is
    // tried again under the same client ID and arrives once; when every try is cut the
    // message fails with the toast, keeps its bytes, and its resend arrives once.
    void uploadCutMidBody_data()
    {
        // The number of uploads the server cuts. 1 leaves the next try to succeed; 1000 is simply
        // far more than the tries made, so each of them is cut.
        QTest::addColumn<int>("drops");
        QTest::addColumn<int>("lang");
        QTest::addRow("one cut") << 1 << int(MvLang::zh);
        QTest::addRow("every try cut") << 1000 << int(MvLang::zh);
        QTest::addRow("every try cut, en") << 1000 << int(MvLang::en);
    }
    void uploadCutMidBody()
    {
        QFETCH(int, drops);
        QFETCH(int, lang);
        const auto [ann, bob] = friends();
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        Toasts toasts(home.sendQueue());
        mvApplyLang(MvLang(lang));
        world->server.recordRequests(true);

        world->server.dropUploads(drops);
        const PickedFile shot = picture(QStringLiteral("cut.png"), QSize(64, 64), Qt::darkCyan);
        QCOMPARE(pick(home, thread, QStringLiteral("image"), shot), std::nullopt);
        const QString id = ownMedia(thread, ann.userID).first().clientMsgID();
        if (drops < 1000) {
            // A cleared status alone is not enough here: the message must also carry a sequence
            // number, which a message that was just added does not have yet.
            QVERIFY(world->waitUntil([&] { return byID(thread, id)->localStatus().isEmpty() && byID(thread, id)->seq() > 0; }));
            // Shows that the cut really took place. Without this check the row would also pass if
            // the upload had gone through undisturbed.
            QCOMPARE(world->server.uploadDropsLeft(), 0);
        } else {
            QVERIFY(world->waitUntil([&] { return byID(thread, id)->localStatus() == QLatin1String("failed"); }));
            QCOMPARE(toasts.shown, QStringList{L("发送失败，点红色感叹号重试")});
            QCOMPARE(bobs.count(id), 0);
            QCOMPARE(world->server.objectCount(), 0);
            // Some cuts must have been used, or the message failed for another reason. Most of the
            // 1000 are still left, unlike the failures in the test before, so they are set to 0
            // first; otherwise the resend would be cut as well.
            QVERIFY(world->server.uploadDropsLeft() < drops);
            // The storage's link is whole again: the resend keeps the client ID.
            world->server.dropUploads(0);
            auto resent = zt::launch(home.sendQueue().resendMedia(thread, *byID(thread, id)));
            QVERIFY(world->waitUntil([&] { return resent->done; }));
            QCOMPARE(resent->value, true);
            QVERIFY(world->waitUntil([&] { return byID(thread, id)->localStatus().isEmpty(); }));
        }
        QVERIFY(world->waitUntil([&] { return bobs.count(id) == 1; }));
        world->pass(1000);
        QCOMPARE(bobs.count(id), 1);
        QCOMPARE(ownMedia(thread, ann.userID).size(), 1);
        QCOMPARE(world->server.objectCount(), 1);
    }

    void storedButUnacknowledgedResendArrivesOnce()
    {
        const auto [ann, bob] = friends();
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        world->server.recordRequests(true);

        // The service still stores and delivers the message but withholds the acknowledgement, so
        // Ann's side cannot tell this from a lost send. It is switched on after the sign-in, which
        // therefore runs with normal answers.
        world->server.setAckMode(devserver::AckMode::Drop);
        PickedFile doc;
        doc.name = QStringLiteral("notes.pdf");
        doc.type = QStringLiteral("application/pdf");
        doc.bytes = QByteArray("%PDF-1.4 tiny");
        QCOMPARE(pick(home, thread, QStringLiteral("file"), doc), std::nullopt);
        const QString id = ownMedia(thread, ann.userID).first().clientMsgID();
        // This wait has a longer limit than the others, because the message fails only after its
        // tries have gone unanswered.
        QVERIFY(world->waitUntil([&] { return byID(thread, id)->localStatus() == QLatin1String("failed"); }, 180'000));
        // Stored at the first try: Bob has it once, and the upload ran once (a later
        // try only sends again).
        QCOMPARE(bobs.count(id), 1);
        QCOMPARE(world->server.requestCount(QString::fromLatin1(kStoragePost)), 1);

        world->server.setAckMode(devserver::AckMode::Normal);
        // Bob already has the message, so the resend must not bring a second one. His count stays
        // at 1 because the client ID is the same, while Ann's side now gets its acknowledgement
        // and a sequence number.
        auto resent = zt::launch(home.sendQueue().resendMedia(thread, *byID(thread, id)));
        QVERIFY(world->waitUntil([&] { return resent->done; }));
        QVERIFY(world->waitUntil([&] { return byID(thread, id)->localStatus().isEmpty(); }));
        world->pass(1000);
        QCOMPARE(bobs.count(id), 1);
        QCOMPARE(ownMedia(thread, ann.userID).size(), 1);
        QVERIFY(byID(thread, id)->seq() > 0);
    }

    void resendWithoutBytesOrPathSaysSo()
    {
        const auto [ann, bob] = friends();
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        Toasts toasts(home.sendQueue());
        // As restored from the store: no bytes, no recorded path.
        const TextMessage restored(QStringLiteral("m-old-1"), ann.userID, bob.userID, QString(), nowMs(), QString(),
                                   {.mediaKind = QStringLiteral("image"), .mediaName = QStringLiteral("x.jpg"),
                                    .localStatus = QStringLiteral("failed")});
        thread->messages.append(restored);
        // With neither bytes nor a path there is nothing to upload. The resend answers false and
        // says so in a toast; the row stays "failed" instead of going back to "pending", and the
        // storage is not touched.
        auto resent = zt::launch(home.sendQueue().resendMedia(thread, restored));
        QVERIFY(world->waitUntil([&] { return resent->done; }));
        QCOMPARE(resent->value, false);
        QCOMPARE(toasts.shown, QStringList{L("文件已经不在这台设备上，不能重发")});
        QCOMPARE(byID(thread, restored.clientMsgID())->localStatus(), QStringLiteral("failed"));
        QCOMPARE(world->server.objectCount(), 0);
    }

    void refusalsDecidedOnKind_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("asks"); // friend requests made from the chat
        for (const auto &[scenario, toast, asks] : QList<std::tuple<const char *, const char *, int>>{
                 {"blocked by the peer", "你已经被对方拉黑", 0},
                 {"friends only", "你们还不是好友", 2},
                 {"no friend requests", "对方只接收好友的消息", 0},
             }) {
            // Three scenarios in two languages make six rows. The toast is kept as source text and
            // translated in the test, after the row's language has been applied.
            for (const MvLang lang : {MvLang::zh, MvLang::en}) {
                QTest::addRow("%s, %s", scenario, qPrintable(mvLangName(lang)))
                    << QString::fromUtf8(scenario) << int(lang) << QString::fromUtf8(toast) << asks;
            }
        }
    }
    void refusalsDecidedOnKind()
    {
        QFETCH(QString, scenario);
        QFETCH(int, lang);
        QFETCH(QString, toast);
        QFETCH(int, asks);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        // Speaks to the service as Bob, since the refusals come from settings on his side. They
        // are in place before Ann signs in.
        SocialApi bobs(bob.session);
        // Ann and Bob are friends in the blocked scenario alone. In the other two they stay
        // strangers: in one Bob accepts chats from friends only, in the last he also takes no
        // friend requests.
        if (scenario == QLatin1String("blocked by the peer")) {
            world->befriend(ann, bob);
            zt::runToEnd(bobs.block(ann.userID));
        } else if (scenario == QLatin1String("friends only")) {
            zt::runToEnd(DmApi(bob.session).setAllow(DmAllow::friends));
        } else {
            ProfileChange closed;
            closed.addPolicy = QStringLiteral("closed");
            zt::runToEnd(bobs.updateProfile(QString(), QStringLiteral("bob"), closed));
        }
        HomePageState &home = world->signIn(ann);
        // Whether the peer is a friend affects how a refusal is handled, so the friends list must
        // have been loaded before anything is sent.
        QVERIFY(world->waitUntil([&] { return home.account().people().friendsLoaded(); }));
        const ThreadPtr thread = open(home, bob);
        QVERIFY(thread);
        Toasts toasts(home.sendQueue());
        mvApplyLang(MvLang(lang));
        world->server.recordRequests(true);

        const QByteArray bytes = zt::pngBytes(QSize(6, 6), Qt::yellow);
        // The pending row is built by hand and given straight to dispatchMedia, so preparation and
        // the two-at-a-time queue play no part. The row has to be in the thread first, because the
        // outcome is written to the message with this client ID.
        const TextMessage pending(QStringLiteral("m-refused-1"), ann.userID, bob.userID, QString(), nowMs(), QString(),
                                  {.mediaKind = QStringLiteral("image"), .mediaName = QStringLiteral("p.png"),
                                   .mediaSize = bytes.size(), .localStatus = QStringLiteral("pending"),
                                   .localBytes = bytes});
        thread->messages.append(pending);
        auto sent = zt::launch(home.sendQueue().dispatchMedia(thread, pending, bytes, QStringLiteral("image"),
                                                              QStringLiteral("p.png"), bytes.size(),
                                                              QStringLiteral("image/png")));
        QVERIFY(world->waitUntil([&] { return sent->done; }, 120'000));
        QCOMPARE(byID(thread, pending.clientMsgID())->localStatus(), QStringLiteral("failed"));
        QCOMPARE(toasts.shown, QStringList{L(toast)});
        QCOMPARE(world->server.requestCount(QStringLiteral("/api/friend/add_friend")), asks);
        // dmOpen has no value while nothing is known about the peer, and that counts as open here.
        // So "no friend requests" must have recorded false for Bob, while the other two scenarios
        // may have recorded true or nothing.
        QCOMPARE(home.strangers().dmOpen(bob.userID).value_or(true), scenario != QLatin1String("no friend requests"));
        // Refusals end the tries: the picture was stored once and never sent again.
        QVERIFY(world->server.requestCount(QString::fromLatin1(kStoragePost)) <= 1);
    }

    void voiceDraftStaysUntilAccepted_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        // A voice clip falls under the same cap as a picture, so one byte over kPictureCap is
        // enough for a refusal; 4000 bytes are well below it.
        QTest::addRow("over the cap keeps the draft") << int(SendQueue::kPictureCap + 1) << false;
        QTest::addRow("accepted drops the draft") << 4000 << true;
    }
    void voiceDraftStaysUntilAccepted()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        const auto [ann, bob] = friends();
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        auto clip = std::make_shared<PickedFile>();
        clip->name = QStringLiteral("voice.m4a");
        clip->type = QStringLiteral("audio/mp4");
        clip->bytes = QByteArray(size, 'a');
        clip->seconds = 4;
        home.composer().setVoiceClip(clip);
        // sendVoiceDraft takes no thread. The draft was stored on the active thread, the one
        // open() selected, and is sent from there.
        auto sent = zt::launch(home.composer().sendVoiceDraft());
        QVERIFY(world->waitUntil([&] { return sent->done; }));
        if (accepted) {
            QVERIFY(!thread->voiceDraft);
            const QList<TextMessage> added = ownMedia(thread, ann.userID);
            QCOMPARE(added.size(), 1);
            QCOMPARE(added.first().mediaKind(), QStringLiteral("voice"));
            QCOMPARE(added.first().mediaAlbumCount(), 0);
            QCOMPARE(added.first().mediaSeconds(), 4);
        } else {
            // Compares the pointers: the refused draft must be the very clip that was recorded,
            // still there for the user to keep or send.
            QCOMPARE(thread->voiceDraft, clip);
            QVERIFY(ownMedia(thread, ann.userID).isEmpty());
        }
    }

    void overCapAddsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("answer");
        QTest::addRow("file") << "file" << qint64(SendQueue::kFileCap + 1) << QStringLiteral("文件不能超过 100 MB");
        QTest::addRow("voice") << "voice" << qint64(SendQueue::kPictureCap + 1)
                               << QStringLiteral("文件太大，先压小一点");
        // The cap is inclusive: exactly kFileCap bytes are accepted, while kFileCap + 1 in the
        // first row is refused.
        QTest::addRow("file at the cap") << "file" << qint64(SendQueue::kFileCap) << QString();
    }
    void overCapAddsNothing()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(QString, answer);
        const auto [ann, bob] = friends();
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        // Held by path only: nothing is read here; the upload is held so nothing leaves.
        world->server.holdPath(QString::fromLatin1(kStoragePost));
        PickedFile big;
        big.name = QStringLiteral("big.bin");
        // The file does not exist, which is fine because the cap is checked against the stated
        // size. That way 100 MB need not be allocated or written.
        big.path = QStringLiteral("/nonexistent/big.bin");
        big.size = size;
        const std::optional<QString> got = pick(home, thread, kind, big);
        if (answer.isEmpty()) {
            QCOMPARE(got, std::nullopt);
            QCOMPARE(ownMedia(thread, ann.userID).size(), 1);
            // An accepted item held by path has its path recorded under its client ID. This is the
            // record a later resend depends on when the message has no bytes.
            QCOMPARE(home.account().threads().mediaPaths().value(ownMedia(thread, ann.userID).first().clientMsgID()),
                     big.path);
        } else {
            QCOMPARE(got, std::optional<QString>(L(answer)));
            QVERIFY(ownMedia(thread, ann.userID).isEmpty());
        }
        world->server.clearAnswers();
    }

    // Preparation with the program's stand-ins: what a picked item is added as (name,
    // size, bytes), the type its upload asks the storage for, and what is refused.
    void preparation_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("size");       // a path-only item when above 0
        QTest::addColumn<QString>("shrinkTo");  // "jpeg", "png", "same", "none", "throw"
        QTest::addColumn<bool>("fits");         // the video fitter gives a clip
        QTest::addColumn<QString>("answer");    // refusal source text; "" when added
        QTest::addColumn<QString>("sentName");
        QTest::addColumn<QString>("sentType");
        QTest::addRow("heic compressed to jpeg") << "image" << "IMG_1.HEIC" << "image/heic" << qint64(0) << "jpeg"
                                                 << false << "" << "IMG_1.jpg" << "image/jpeg";
        QTest::addRow("other format, length changed") << "image" << "IMG_1.HEIC" << "image/heic" << qint64(0) << "png"
                                                      << false << "" << "IMG_1.png" << "image/png";
        // The shrinker hands back the picked bytes, which are PNG data in every row. The expected
        // type is still image/webp: an unchanged picture keeps its picked name and type, and the
        // bytes are not used to correct them.
        QTest::addRow("nothing changed") << "image" << "a.webp" << "image/webp" << qint64(0) << "same" << false << ""
                                         << "a.webp" << "image/webp";
        QTest::addRow("no dot, jpeg") << "image" << "shot" << "" << qint64(0) << "jpeg" << false << ""
                                      << "photo.jpg" << "image/jpeg";
        // The shrinker would throw in this row, so success shows that a GIF is not passed through
        // it at all. The name keeps its capital letters as well.
        QTest::addRow("gif as picked") << "image" << "fun.GIF" << "image/gif" << qint64(0) << "throw" << false << ""
                                       << "fun.GIF" << "image/gif";
        // A shrinker that returns nothing and one that throws must look the same to the user: the
        // same refusal text, and no message added.
        QTest::addRow("shrinker gives nothing") << "image" << "a.png" << "image/png" << qint64(0) << "none" << false
                                                << "图片打不开" << "" << "";
        QTest::addRow("shrinker fails") << "image" << "a.png" << "image/png" << qint64(0) << "throw" << false
                                        << "图片打不开" << "" << "";
        // 50,000,000 bytes are under the cap, so the video is sent as it is and just its name and
        // type become mp4. At 150,000,000 the fitter is asked, and its answer decides between
        // "clip.mp4" and a refusal.
        QTest::addRow("movie.MOV, 50 MB by path") << "video" << "movie.MOV" << "video/quicktime" << qint64(50000000)
                                                 << "" << false << "" << "movie.mp4" << "video/mp4";
        QTest::addRow("video over 100 MB fitted") << "video" << "long.mov" << "video/quicktime"
                                                  << qint64(150000000) << "" << true << "" << "clip.mp4"
                                                  << "video/mp4";
        QTest::addRow("video that does not fit") << "video" << "long.mov" << "video/quicktime" << qint64(150000000)
                                                 << "" << false << "视频太大，压缩后还超过 100 MB，请剪短后再发" << ""
                                                 << "";
        // Neither name nor type is given, so both take their defaults: "file" and
        // application/octet-stream.
        QTest::addRow("file without a type") << "file" << "" << "" << qint64(0) << "" << false << "" << "file"
                                             << "application/octet-stream";
    }
    void preparation()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(qint64, size);
        QFETCH(QString, shrinkTo);
        QFETCH(bool, fits);
        QFETCH(QString, answer);
        QFETCH(QString, sentName);
        QFETCH(QString, sentType);
        const auto [ann, bob] = friends();
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);

        const QByteArray picked = zt::pngBytes(QSize(20, 10), Qt::cyan);
        // The JPEG signature followed by 40 filler bytes, not a picture that can be decoded. The
        // shrinker returns bytes without a type, so the signature is all the queue has to tell
        // that the result is a JPEG.
        const QByteArray jpeg = QByteArray("\xFF\xD8\xFF", 3) + QByteArray(40, 'j');
        QStringList toasts;
        SendQueue::Port port;
        port.shown = [&home] { return home.mountedGuard(); };
        port.myName = [] { return QStringLiteral("ann"); };
        port.shrink = [&](QByteArray, QString) -> QCoro::Task<QByteArray> {
            // The lambda is a coroutine, so the exception is not thrown at the call. It is kept in
            // the task and comes out where the queue awaits it, as with a real decoder failure.
            if (shrinkTo == QLatin1String("throw"))
                throw std::runtime_error("cannot decode");
            if (shrinkTo == QLatin1String("none"))
                co_return QByteArray();
            if (shrinkTo == QLatin1String("jpeg"))
                co_return jpeg;
            if (shrinkTo == QLatin1String("png"))
                co_return zt::pngBytes(QSize(10, 5), Qt::cyan);
            co_return picked;
        };
        port.fitVideo = [&](QByteArray, QString, double) -> QCoro::Task<std::optional<TrimmedClip>> {
            if (!fits)
                co_return std::nullopt;
            TrimmedClip clip;
            clip.bytes = QByteArray(3000, 'c');
            // Differs from the 70 seconds of the picked file, just as 3000 bytes differ from its
            // size, so the checks can tell whether the message describes the fitted clip or the
            // original.
            clip.seconds = 61;
            clip.path = QStringLiteral("/tmp/fitted.mp4");
            co_return clip;
        };
        SendQueue queue(home.account(), port);
        QObject::connect(&queue, &SendQueue::toast, [&](const QString &t) { toasts << t; });

        PickedFile file;
        file.name = name;
        file.type = type;
        file.seconds = 70;
        // A row with a size describes a file held by path, which this test never creates. The
        // other rows carry the PNG bytes and leave path and size unset.
        if (size > 0) {
            file.path = QStringLiteral("/tmp/picked-") + name;
            file.size = size;
        } else {
            file.bytes = picked;
        }
        world->server.recordRequests(true);
        auto out = zt::launch(queue.sendPicked(thread, kind, file, {}));
        QVERIFY(world->waitUntil([&] { return out->done; }));
        QVERIFY(out->value);
        // A refused item ends the test here: the answer is the translated text and the chat stays
        // empty, so there is no stored name, size or upload to check.
        if (!answer.isEmpty()) {
            QCOMPARE(*out->value, std::optional<QString>(L(answer)));
            QVERIFY(ownMedia(thread, ann.userID).isEmpty());
            return;
        }
        QCOMPARE(*out->value, std::nullopt);
        const QList<TextMessage> added = ownMedia(thread, ann.userID);
        QCOMPARE(added.size(), 1);
        const TextMessage m = added.first();
        QCOMPARE(m.mediaName(), sentName);
        QCOMPARE(m.mediaKind(), kind);
        QCOMPARE(m.mediaAlbumID(), QString());
        QCOMPARE(m.mediaAlbumIndex(), 0);
        if (kind == QLatin1String("video") && fits) {
            QCOMPARE(m.mediaSize(), 3000);
            QCOMPARE(m.mediaSeconds(), 61);
            // Fitting can take a while, so the user is told first. value(0) gives an empty string
            // when there was no toast, which then fails the comparison.
            QCOMPARE(toasts.value(0), L("视频超过 100 MB，正在压缩…"));
            // The recorded path must be that of the fitted clip. With the path of the picked file,
            // a resend would start again from the video that was too large.
            QCOMPARE(home.account().threads().mediaPaths().value(m.clientMsgID()), QStringLiteral("/tmp/fitted.mp4"));
        } else if (size > 0) {
            // Held by its path only: never read here, its size as picked.
            QCOMPARE(m.mediaSize(), size);
            QVERIFY(!m.localBytes());
            QCOMPARE(home.account().threads().mediaPaths().value(m.clientMsgID()), file.path);
        } else {
            QVERIFY(m.localBytes());
            QCOMPARE(m.mediaSize(), m.localBytes()->size());
            if (shrinkTo == QLatin1String("jpeg"))
                QCOMPARE(*m.localBytes(), jpeg);
        }
        // The storage is asked for an object of the prepared type.
        QVERIFY(world->waitUntil([&] { return !ownMedia(thread, ann.userID).first().localStatus().startsWith(u'p'); }));
        // The wait above accepts a failed message as well as a sent one, because what counts is
        // the type the storage was asked for. That type stands in the JSON body of the initiate
        // request. The first such request is compared, as further tries may add more.
        QStringList types;
        for (const devserver::RecordedRequest &r : world->server.recordedRequests()) {
            if (r.path == QLatin1String("/api/object/initiate_form_data"))
                types << QString::fromStdString(std::string(
                    boost::json::parse(r.body.toStdString()).as_object().at("contentType").as_string()));
        }
        QVERIFY(!types.isEmpty());
        QCOMPARE(types.first(), sentType);
    }

    void droppedFilesOpenTheCardAndItsSendIsOneAlbum()
    {
        const auto [ann, bob] = friends();
        Inbox bobs(world->link(bob));
        hometest::DialogScreen screen;
        HomePageState &home = signInShown(screen, ann);
        // Declared after the screen, so it runs before the screen is destroyed. As a guard it also
        // runs when a failing check returns from the test early.
        const auto end = qScopeGuard([&] { closeShown(); });
        const ThreadPtr thread = open(home, bob);
        const TextMessage quoted = world->send(bob, ann, QStringLiteral("send them"));
        home.changeScreen([&](HomeScreenModel &s) { s.replyTo = quoted; });

        QList<PickedFile> twelve;
        for (int i = 0; i < 12; ++i)
            twelve << picture(QStringLiteral("p%1.png").arg(i), QSize(6 + i, 6), Qt::darkGreen);
        // The toast notice is shared by the whole program. It is emptied first, so that a toast
        // left by an earlier test cannot pass for the one expected here.
        toastNotice().set(std::nullopt);
        home.composer().composePicked(twelve);
        QVERIFY(toastNotice().value());
        // Of the twelve pictures nine are kept. The user is told about the limit and the card
        // opens with those nine, instead of the whole drop being refused.
        QCOMPARE(toastNotice().value()->text, L("一次最多 %s 个", 9));
        MediaComposer *card = nullptr;
        // The card opens some time after the call, and until then the navigator may have no
        // current route or show another page. The cast gives null for any other page, so the wait
        // ends when the card itself is on top.
        QVERIFY(world->waitUntil([&] {
            card = screen.nav->current() ? qobject_cast<MediaComposer *>(screen.nav->current()->page()) : nullptr;
            return card != nullptr;
        }));
        QCOMPARE(card->state().items().size(), 9);
        QCOMPARE(card->state().title(), L("%s 张图片", 9));
        card->captionField()->setFocus();
        QTest::keyClicks(card->captionField(), QStringLiteral("nine"));
        // Return in the caption field sends the album, so the test covers the keyboard path and
        // not just the send call.
        QTest::keyClick(card->captionField(), Qt::Key_Return);
        // The card closes once the album was accepted.
        QVERIFY(world->waitUntil([&] { return !screen.nav->current() || screen.nav->current()->page() != card; }));

        // Media are counted on their own, because the "send them" that Bob wrote reaches his inbox
        // too.
        QVERIFY(world->waitUntil([&] {
            int media = 0;
            for (const TextMessage &m : bobs.got)
                media += m.isMedia() ? 1 : 0;
            return media == 9;
        }));
        QList<TextMessage> album;
        for (const TextMessage &m : bobs.got) {
            if (m.isMedia())
                album << m;
        }
        std::sort(album.begin(), album.end(),
                  [](const TextMessage &a, const TextMessage &b) { return a.mediaAlbumIndex() < b.mediaAlbumIndex(); });
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(album[i].mediaAlbumIndex(), i);
            QCOMPARE(album[i].mediaAlbumCount(), 9);
            QCOMPARE(album[i].mediaAlbumID(), album[0].mediaAlbumID());
            // With nine items the caption belongs to index 8 and the quote to index 0, by the same
            // rule as for the album of three.
            QCOMPARE(album[i].text(), i == 8 ? QStringLiteral("nine") : QString());
            QCOMPARE(album[i].quoteMsgID(), i == 0 ? quoted.clientMsgID() : QString());
        }
        QVERIFY(!album[0].mediaAlbumID().isEmpty());
        QCOMPARE(ownMedia(thread, ann.userID).size(), 9);
    }

    void croppedPictureShowsItsEditAndReachesPeer()
    {
        const auto [ann, bob] = friends();
        Inbox bobs(world->link(bob));
        hometest::DialogScreen screen;
        HomePageState &home = signInShown(screen, ann);
        const auto end = qScopeGuard([&] { closeShown(); });
        const ThreadPtr thread = open(home, bob);
        // Picked from a file: its bytes and its path.
        QTemporaryDir dir;
        PickedFile shot = picture(QStringLiteral("IMG_2.png"), QSize(80, 60), Qt::darkRed);
        // The file is really written below, so the original could be read from disk. That makes
        // the test meaningful: after the crop, nothing may still lead back to this file.
        shot.path = dir.filePath(QStringLiteral("IMG_2.png"));
        QFile file(shot.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(shot.bytes);
        file.close();
        // Started detached, so the test goes on while the card is open and can work on it.
        startDetached(home.mediaEntry().openComposer({shot}));
        MediaComposer *card = nullptr;
        QVERIFY(world->waitUntil([&] {
            card = screen.nav->current() ? qobject_cast<MediaComposer *>(screen.nav->current()->page()) : nullptr;
            return card != nullptr;
        }));
        // What the crop page hands back.
        QImage part = QImage::fromData(shot.bytes).copy(10, 10, 40, 30);
        const QByteArray cropped = encodePng(part);
        // Stands in for the crop page: the edited PNG replaces the picture of the card's item
        // before it is sent.
        card->state().applyPicture(cropped);
        startDetached(card->state().send());
        QVERIFY(world->waitUntil([&] { return ownMedia(thread, ann.userID).size() == 1; }));
        const TextMessage pending = ownMedia(thread, ann.userID).first();
        // The sender's copy is the edit, from its bytes, with no file to prefer over them.
        QCOMPARE(pending.localBytes().value_or(QByteArray()), cropped);
        // The crop took 40 by 30 out of an 80 by 60 picture, so these sizes can only come from the
        // edit. With the original still in use they would be 80 and 60.
        QCOMPARE(pending.mediaWidth(), 40);
        QCOMPARE(pending.mediaHeight(), 30);
        // A recorded path would lead to the uncropped file, so a resend or a redraw could bring
        // the original back.
        QVERIFY(!home.account().threads().mediaPaths().contains(pending.clientMsgID()));
        QVERIFY(world->waitUntil([&] { return bobs.count(pending.clientMsgID()) == 1; }));
        QCOMPARE(bobs.got.last().mediaKind(), QStringLiteral("image"));
        QCOMPARE(bobs.got.last().mediaWidth(), 40);
        // The size is that of the edited bytes, so the picture Bob receives is the crop and not
        // the file that was picked.
        QCOMPARE(bobs.got.last().mediaSize(), cropped.size());
    }

    void attachMenuFileRowSendsOneItem()
    {
        const auto [ann, bob] = friends();
        Inbox bobs(world->link(bob));
        hometest::DialogScreen screen;
        HomePageState &home = signInShown(screen, ann);
        const auto end = qScopeGuard([&] { closeShown(); });
        const ThreadPtr thread = open(home, bob);
        int picks = 0;
        home.mediaEntry().pickFile = [&](QString kind) -> QCoro::Task<std::optional<PickedFile>> {
            ++picks;
            PickedFile doc;
            doc.name = QStringLiteral("report.pdf");
            doc.type = QStringLiteral("application/pdf");
            doc.bytes = QByteArray("%PDF-1.4 report");
            co_return kind == QLatin1String("*/*") ? std::optional<PickedFile>(doc) : std::nullopt;
        };

        // The zero rectangle opens nothing.
        startDetached(home.mediaEntry().attachSheet([] { return QRectF(); }));
        // That nothing opens cannot be waited for, so a short time is let pass before checking
        // that the page is still on top.
        world->pass(200);
        QCOMPARE(screen.nav->current()->page(), screen.page);

        startDetached(home.mediaEntry().attachSheet([] { return QRectF(20, 500, 32, 32); }));
        JbMenuAction *fileRow = nullptr;
        // The rows are looked up again on each poll, since the menu is built after the call.
        // Asking for exactly two also shows that the menu is complete before the keyboard is used.
        QVERIFY(world->waitUntil([&] {
            const QList<JbMenuAction *> rows = screen.top.findChildren<JbMenuAction *>();
            for (JbMenuAction *r : rows) {
                if (r->label() == L("文件"))
                    fileRow = r;
            }
            return fileRow != nullptr && rows.size() == 2;
        }));
        // Worked from the keyboard: the rows are named, the first takes the focus, Down
        // moves to the file row and Enter picks it.
        for (JbMenuAction *r : screen.top.findChildren<JbMenuAction *>()) {
            QVERIFY(!r->accessibleName().isEmpty());
            QVERIFY(r->focusPolicy() & Qt::TabFocus);
        }
        // The focus arrives some time after the rows exist. A key pressed earlier would go to
        // whatever widget had the focus before.
        QVERIFY(world->waitUntil([&] {
            auto *focused = qobject_cast<JbMenuAction *>(QApplication::focusWidget());
            return focused && focused->label() == L("图片和视频");
        }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), fileRow);
        QTest::keyClick(fileRow, Qt::Key_Return);
        MediaComposer *card = nullptr;
        QVERIFY(world->waitUntil([&] {
            card = screen.nav->current() ? qobject_cast<MediaComposer *>(screen.nav->current()->page()) : nullptr;
            return card != nullptr;
        }));
        QCOMPARE(picks, 1);
        QCOMPARE(card->state().items().size(), 1);
        startDetached(card->state().send());
        // No message is quoted in this test, so Bob's inbox holds the document and nothing else.
        QVERIFY(world->waitUntil([&] { return bobs.got.size() == 1; }));
        const TextMessage got = bobs.got.first();
        QCOMPARE(got.mediaKind(), QStringLiteral("file"));
        QCOMPARE(got.mediaName(), QStringLiteral("report.pdf"));
        // One item sent from the card is no album: it carries no album ID, although its album
        // count is 1.
        QCOMPARE(got.mediaAlbumID(), QString());
        QCOMPARE(ownMedia(thread, ann.userID).first().mediaAlbumCount(), 1);
    }

    // Renders the attach menu for a look (ZINDLE_SHOTS=folder), both languages.
    void shots()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_SHOTS");
        // Without the variable the test is skipped before any account is made, so a normal run
        // writes no pictures.
        if (folder.isEmpty())
            QSKIP("set ZINDLE_SHOTS to a folder to render the attach menu");
        // The theme is a program-wide setting, so the guard puts it back on each way out. The
        // language needs no guard, as cleanup resets it.
        const ThemeMode theme = appThemeMode().value();
        const auto restore = qScopeGuard([theme] { appThemeMode().set(theme); });
        const auto [ann, bob] = friends();
        hometest::DialogScreen screen;
        HomePageState &home = signInShown(screen, ann);
        const auto end = qScopeGuard([&] { closeShown(); });
        open(home, bob);
        for (const auto &[lang, dark] : mediatest::shotLooks()) {
            // Language and theme are set before the menu is opened, so each picture shows a menu
            // built for that look.
            mvApplyLang(lang);
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            startDetached(home.mediaEntry().attachSheet([] { return QRectF(20, 500, 32, 32); }));
            QVERIFY(world->waitUntil([&] { return screen.top.findChildren<JbMenuAction *>().size() == 2; }));
            // The rows exist before the menu has finished appearing, so some time is let pass
            // before the picture is taken.
            world->pass(400);
            screen.top.grab().save(folder + QStringLiteral("/attach-%1.png").arg(mediatest::shotTag(lang, dark)));
            // The menu is closed and its rows must be gone before the next round. Otherwise the
            // wait for two rows would be met by the old menu.
            screen.nav->current()->close();
            QVERIFY(world->waitUntil([&] { return screen.top.findChildren<JbMenuAction *>().isEmpty(); }));
        }
    }

    void twoTravelAtATime()
    {
        const auto [ann, bob] = friends();
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);
        // With the storage request held, no upload can finish, so the items pile up and the limit
        // becomes visible.
        world->server.holdPath(QString::fromLatin1(kStoragePost));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(pick(home, thread, QStringLiteral("image"),
                          picture(QStringLiteral("q%1.png").arg(i), QSize(5 + i, 5), Qt::gray)),
                     std::nullopt);
        QCOMPARE(ownMedia(thread, ann.userID).size(), 3);
        QVERIFY(world->waitUntil([&] { return home.sendQueue().mediaRunning() == 2; }));
        // Reaching two is not enough, since the third item might start a moment later. After this
        // pause there must still be two running and one waiting.
        world->pass(500);
        QCOMPARE(home.sendQueue().mediaRunning(), 2);
        QCOMPARE(home.sendQueue().mediaWaiting(), 1);
        world->server.releasePath(QString::fromLatin1(kStoragePost));
        // The third item can be sent only if a finished one gives up its place, so three sent
        // messages show that the queue moves on by itself.
        QVERIFY(world->waitUntil([&] {
            int sent = 0;
            for (const TextMessage &m : ownMedia(thread, ann.userID))
                sent += m.localStatus().isEmpty() ? 1 : 0;
            return sent == 3;
        }));
        // Both counters have to return to zero. A place that was not given back would leave fewer
        // uploads running at once for the rest of the session.
        QCOMPARE(home.sendQueue().mediaRunning(), 0);
        QCOMPARE(home.sendQueue().mediaWaiting(), 0);
        QVERIFY(world->waitUntil([&] { return bobs.got.size() == 3; }));
    }
};

ZINDLE_TEST(TestMediaSending)
#include "tst_media_sending.moc"
