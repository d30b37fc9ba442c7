// Sending and editing text against the local service with the real gateway: Enter in
// the composer sends and the other account receives it, a lost acknowledgement shows
// failed and the resend under the same client ID arrives once, a long text goes out as
// chunks that keep every character whole, and the 5-minute edit window on both sides.

#include "send_probes.h"
#include "test_main.h"

#include "chat/conversation_state.h"
#include "home_fixture.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace mv;
using hometest::Account;
using hometest::EveryEvent;
using hometest::HomeWorld;
using hometest::Inbox;

namespace {

std::optional<TextMessage> lastOwn(const ThreadPtr &thread, const QString &me)
{
    if (!thread)
        return std::nullopt;
    for (qsizetype i = thread->messages.size() - 1; i >= 0; --i) {
        if (thread->messages[i].sendID() == me && thread->messages[i].serviceKind().isEmpty())
            return thread->messages[i];
    }
    return std::nullopt;
}

} // namespace

class TestHomeSend : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;

    // Opens the chat with the peer on Ann's controller.
    ThreadPtr open(HomePageState &home, const Account &peer)
    {
        home.threads().insert(threadKeyOf(peer.userID, false),
                              world->direct(peer) ? world->direct(peer)
                                                  : std::make_shared<Thread>(peer.userID, false, peer.nickname));
        home.changeScreen([&](HomeScreenModel &s) { s.activeKey = threadKeyOf(peer.userID, false); });
        return world->direct(peer);
    }

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void enterSendsAndPeerReceives()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);

        // The composer's key handler: Shift+Enter is the field's (a line break), Enter sends.
        ConversationState view(ConversationSurface{});
        Conversation in;
        in.threadKey = thread->key();
        home.composer().draft();
        in.composer = home.composer().holder();
        in.onSend = [&] { startDetached(home.composer().send()); };
        view.initState(in);
        home.composer().draft().setText(QStringLiteral("  hello bob \n"));
        QVERIFY(!view.onComposerKey({Qt::Key_Return, Qt::ShiftModifier}));
        QVERIFY(view.onComposerKey({Qt::Key_Return, {}}));
        QVERIFY(home.composer().draft().text().isEmpty()); // cleared before the dispatch

        QVERIFY(world->waitUntil([&] { return bobs.texts().size() == 1; }));
        QCOMPARE(bobs.texts().first().text(), QStringLiteral("hello bob"));
        QVERIFY(world->waitUntil([&] {
            const auto m = lastOwn(thread, ann.userID);
            return m && m->localStatus().isEmpty() && m->seq() > 0;
        }));
        QCOMPARE(lastOwn(thread, ann.userID)->clientMsgID(), bobs.texts().first().clientMsgID());
        // A held Enter never sends twice; blank text sends nothing.
        home.composer().draft().setText(QStringLiteral(" \n "));
        QVERIFY(view.onComposerKey({Qt::Key_Return, {}}));
        world->pass(500);
        QCOMPARE(bobs.texts().size(), 1);
        view.dispose();
    }

    void droppedAckShowsFailedAndResendArrivesOnce()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);

        world->server.setAckMode(devserver::AckMode::Drop);
        world->server.answerPath(QStringLiteral("/api/msg/newest_seq"), 500);
        home.composer().draft().setText(QStringLiteral("lost ack"));
        startDetached(home.composer().send());
        QVERIFY(world->waitUntil([&] {
            const auto m = lastOwn(thread, ann.userID);
            return m && m->localStatus() == QLatin1String("failed");
        }));
        const TextMessage failed = *lastOwn(thread, ann.userID);
        // The service stored it (only the acknowledgement was lost): Bob has it once.
        QVERIFY(world->waitUntil([&] { return bobs.count(failed.clientMsgID()) == 1; }));

        world->server.setAckMode(devserver::AckMode::Normal);
        world->server.clearAnswers();
        // The resend: the same message under the same client ID.
        startDetached(home.sendQueue().dispatchText(thread, failed.copyWith({.localStatus = QStringLiteral("pending")})));
        QVERIFY(world->waitUntil([&] {
            const auto m = lastOwn(thread, ann.userID);
            return m && m->localStatus().isEmpty();
        }));
        QCOMPARE(lastOwn(thread, ann.userID)->clientMsgID(), failed.clientMsgID());
        world->pass(1000);
        QCOMPARE(bobs.count(failed.clientMsgID()), 1);
        int mine = 0;
        for (const TextMessage &m : thread->messages)
            mine += m.clientMsgID() == failed.clientMsgID() ? 1 : 0;
        QCOMPARE(mine, 1);
    }

    void longTextGoesOutInChunks()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        Inbox bobs(world->link(bob));
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);

        // 10,000 units without spaces, an emoji's surrogate pair across the first cut.
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
        QString text = QString(4095, 'a') + smile + QString(10000 - 4097, 'b');
        QCOMPARE(text.size(), 10000);
        home.composer().draft().setText(text);
        world->server.setAckMode(devserver::AckMode::Delay, 100); // each chunk stays pending a while
        // Watch each chunk while it is pending, between any two events: its ID and send time.
        QHash<QString, int64_t> pendingAt;
        const auto watch = [&] {
            for (const TextMessage &m : home.threads().value(thread->key())->messages) {
                if (m.localStatus() == QLatin1String("pending"))
                    pendingAt.insert(m.clientMsgID(), m.sendTime());
            }
        };
        EveryEvent watching(watch);
        startDetached(home.composer().send());
        watch();
        QVERIFY(world->waitUntil([&] { return bobs.texts().size() == 3; }));
        const QList<TextMessage> got = bobs.texts();
        QStringList joined;
        static const QRegularExpression idForm(QStringLiteral("^m(\\d+)(\\d)$"));
        for (int i = 0; i < 3; ++i) {
            const TextMessage &m = got.at(i);
            const auto match = idForm.match(m.clientMsgID());
            QVERIFY2(match.hasMatch(), qPrintable(m.clientMsgID()));
            QCOMPARE(match.captured(2).toInt(), i);
            QVERIFY2(pendingAt.contains(m.clientMsgID()),
                     qPrintable(m.clientMsgID() + QStringLiteral(" not among ") + pendingAt.keys().join(u' ')));
            QCOMPARE(pendingAt.value(m.clientMsgID()), match.captured(1).toLongLong() / 1000 + i);
            QCOMPARE(QString::fromUtf8(m.text().toUtf8()), m.text()); // valid UTF-8 (the service checks it too)
            QVERIFY(m.text().size() <= 4096);
            joined << m.text();
        }
        QCOMPARE(got.at(0).text().size(), 4095); // the pair went with the second chunk
        QCOMPARE(joined.join(QString()), text);
        QVERIFY(world->waitUntil([&] {
            int done = 0;
            for (const TextMessage &m : home.threads().value(thread->key())->messages)
                done += m.sendID() == ann.userID && m.localStatus().isEmpty() ? 1 : 0;
            return done == 3;
        }));
    }

    // A send and an edit of it each go to the service once: the peer's link gets the
    // text and one edit naming it, and Ann's chat holds the text once, edited.
    void sendAndEditReachTheServiceOnceEach()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        HomePageState &home = world->signIn(ann);
        Inbox bobs(world->link(bob));
        const ThreadPtr thread = open(home, bob);

        home.composer().draft().setText(QStringLiteral("frist"));
        startDetached(home.composer().send());
        QVERIFY(world->waitUntil([&] {
            const auto m = lastOwn(thread, ann.userID);
            return m && m->localStatus().isEmpty();
        }));
        const TextMessage sent = *lastOwn(thread, ann.userID);
        QVERIFY(world->waitUntil([&] { return bobs.count(sent.clientMsgID()) == 1; }));

        QVERIFY(home.composer().editLast());
        home.composer().draft().setText(QStringLiteral("first"));
        startDetached(home.composer().send());
        QVERIFY(world->waitUntil([&] { return !home.screen().editing && !home.sendQueue().busy(); }));
        const auto edits = [&] {
            QList<TextMessage> out;
            for (const TextMessage &m : std::as_const(bobs.got)) {
                if (m.serviceKind() == QLatin1String("edit"))
                    out << m;
            }
            return out;
        };
        QVERIFY(world->waitUntil([&] { return !edits().isEmpty(); }));
        world->pass(1000);
        QCOMPARE(edits().size(), 1);
        QVERIFY(edits().first().text().contains(sent.clientMsgID()));
        QVERIFY(edits().first().clientMsgID() != sent.clientMsgID());
        QCOMPARE(bobs.count(sent.clientMsgID()), 1);
        QCOMPARE(bobs.texts().size(), 1);
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(thread).contains(QStringLiteral("first")); }));
        QCOMPARE(HomeWorld::textsOf(thread).count(QStringLiteral("first")), 1);
        QVERIFY(!HomeWorld::textsOf(thread).contains(QStringLiteral("frist")));
        int own = 0;
        for (const TextMessage &m : std::as_const(thread->messages))
            own += m.clientMsgID() == sent.clientMsgID() ? 1 : 0;
        QCOMPARE(own, 1);
        const QString editID = edits().first().clientMsgID();
        int ownEdits = 0;
        for (const TextMessage &m : std::as_const(thread->messages))
            ownEdits += m.clientMsgID() == editID ? 1 : 0;
        QCOMPARE(ownEdits, 1);
    }

    void editWithinFiveMinutesOnBothSides()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        HomePageState &home = world->signIn(ann);
        const ThreadPtr thread = open(home, bob);

        // Bob's own signed-in controller on the same service.
        HomePageState bobHome;
        HomePageInputs in;
        in.session = bob.session;
        bobHome.mount(in);
        bobHome.initState();
        QVERIFY(world->waitUntil([&] { return bobHome.start().booted(); }));

        home.composer().draft().setText(QStringLiteral("frist"));
        startDetached(home.composer().send());
        QVERIFY(world->waitUntil([&] {
            const auto m = lastOwn(thread, ann.userID);
            return m && m->localStatus().isEmpty();
        }));
        const auto bobSees = [&](const QString &text) {
            const ThreadPtr *t = bobHome.threads().find(threadKeyOf(ann.userID, false));
            return t && HomeWorld::textsOf(*t).contains(text);
        };
        QVERIFY(world->waitUntil([&] { return bobSees(QStringLiteral("frist")); }));

        QVERIFY(home.composer().editLast());
        QCOMPARE(home.composer().draft().text(), QStringLiteral("frist"));
        home.composer().draft().setText(QStringLiteral("first"));
        startDetached(home.composer().send()); // Enter while editing commits the edit
        QVERIFY(world->waitUntil([&] { return !home.screen().editing && !home.sendQueue().busy(); }));
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(thread).contains(QStringLiteral("first")); }));
        QVERIFY(world->waitUntil([&] { return bobSees(QStringLiteral("first")); }));
        QVERIFY(!HomeWorld::textsOf(thread).contains(QStringLiteral("frist")));

        // The window is 300,000 ms from the send time (the service's, which an edit keeps):
        // its last millisecond still counts.
        const TextMessage now = *lastOwn(thread, ann.userID);
        const int64_t toLastMs = now.sendTime() + 300'000 - world->clock.nowMs();
        QVERIFY2(toLastMs > 0 && toLastMs <= 300'000, qPrintable(QString::number(toLastMs)));
        world->clock.advance(toLastMs);
        QVERIFY(home.composer().canCorrect(now));
        world->clock.advance(1);
        QVERIFY(!home.composer().canCorrect(now));
        QVERIFY(!home.composer().editLast());
        home.composer().beginEdit(now);
        QVERIFY(!home.screen().editing);

        // An edit opened in time but committed after the window closed is refused.
        home.changeScreen([&](HomeScreenModel &s) { s.editing = now; });
        home.composer().draft().setText(QStringLiteral("too late"));
        startDetached(home.composer().send());
        QVERIFY(world->waitUntil([&] { return !home.screen().editing; }));
        world->pass(500);
        QVERIFY(!bobSees(QStringLiteral("too late")));
        QVERIFY(HomeWorld::textsOf(thread).contains(QStringLiteral("first")));

        auto closed = std::make_shared<bool>(false);
        startDetached([](ImGateway *g, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await g->close();
            *flag = true;
        }(bobHome.gateway().get(), closed));
        QVERIFY(world->waitUntil([&] { return *closed; }, 5'000));
        bobHome.account().threads().saveNow();
    }
};

ZINDLE_TEST(TestHomeSend)
#include "tst_home_send.moc"
