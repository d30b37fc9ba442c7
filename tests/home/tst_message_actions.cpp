// The message actions end to end: two or three accounts, the real gateway and the local
// service. Deleting for one or both sides, clearing and wiping chats, typed look-alikes
// of service messages, pins, reactions, forwarding albums, and member moderation.

#include "dialog_screen.h"
#include "home_fixture.h"
#include "run_task.h"
#include "test_main.h"

#include "core/chat_api_exception.h"
#include "core/im_gateway.h"
#include "home/home_rules.h"
#include "home/message_actions.h"
#include "home/message_actions_rules.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/channel_api.h"
#include "home/home_chat_menus.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "session/account_session.h"
#include "session/channel_book.h"
#include "services/report_api.h"
#include "services/social_api.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/message_stage.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

// The ID is worked out from a's side: the thread is named after the other person, b, and a is
// passed as the account that owns the view. The tests therefore call it with the arguments swapped
// when they look at the same chat as the other person.
QString directConv(const Account &a, const Account &b)
{
    return conversationOfThread(Thread(b.userID, false, QString()), a.userID);
}

// A group's conversation ID is the same for each member, so unlike directConv it takes no viewer:
// group "g1" gives "sg_g1".
QString groupConv(const QString &groupID) { return QStringLiteral("sg_") + groupID; }

// A second signed-in controller beside the world's own (the other person's client).
class Peer {
public:
    // Brings the controller up in the order mount, initState, then waiting until its start reports
    // booted. The world is kept by reference and is still used in the destructor, so a Peer has to
    // be declared after its world and goes away before it. A start that does not finish is
    // recorded as a failure of the running test.
    Peer(HomeWorld &world, const Account &who, QWidget *screen = nullptr) : m_world(world)
    {
        m_home = std::make_unique<HomePageState>();
        HomePageInputs in;
        in.session = who.session;
        in.seams = world.seams;
        // Null for a client whose windows do not matter. The menu tests pass the dialog screen's
        // page, because they read the open menu from that screen's navigator.
        in.screen = screen;
        m_home->mount(in);
        m_home->initState();
        if (!world.waitUntil([this] { return m_home->start().booted(); }))
            QTest::qFail("the peer's session did not finish its start", __FILE__, __LINE__);
    }
    ~Peer()
    {
        // The link is closed first, while the controller still exists. The local shared pointer
        // keeps the gateway alive until the close coroutine has ended, which needs the world to
        // keep running.
        if (const std::shared_ptr<ImGateway> gw = m_home->gateway()) {
            const auto closed = zt::launch(gw->close());
            m_world.waitUntil([&] { return closed->done; });
        }
        // The threads are saved before the reset, since the account that holds them is reached
        // through the controller. The world then runs a little longer with the controller gone.
        m_home->account().threads().saveNow();
        m_home.reset();
        m_world.pass(50);
    }
    HomePageState &home() { return *m_home; }
    // Null until a thread with this key exists. Callers that wait for a first message can poll it
    // through holds(), which takes null; code that dereferences the result has to be sure that the
    // thread is there.
    ThreadPtr thread(const QString &key) const
    {
        const ThreadPtr *t = m_home->threads().find(key);
        return t ? *t : nullptr;
    }

private:
    HomeWorld &m_world;
    std::unique_ptr<HomePageState> m_home;
};

// Looks at what the thread shows, not at its raw message list, so a message that is kept but not
// shown counts as absent. A null thread gives false, so a check for absence also succeeds when the
// chat has not arrived; the tests wait for the message to be present first where that difference
// matters.
bool holds(const ThreadPtr &thread, const QString &id)
{
    if (!thread)
        return false;
    for (const auto &m : thread->shown())
        if (m.clientMsgID() == id)
            return true;
    return false;
}

// Runs the coroutine to its end on the world's clock.
template <typename T> void run(HomeWorld &world, QCoro::Task<T> &&task)
{
    // The coroutine is launched and the world runs until it is done, so client and server can make
    // progress meanwhile. This suits actions that end by themselves; one that waits for keys, such
    // as an open menu, has to be launched directly and waited for after the keys are sent.
    const auto outcome = zt::launch(std::move(task));
    if (!world.waitUntil([&] { return outcome->done; }))
        QTest::qFail("the action did not end", __FILE__, __LINE__);
    if (outcome->error) {
        // The stored exception can be read only by throwing it again. Its text becomes the failure
        // message, so a refused action shows the reason in the test log.
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::exception &e) {
            QTest::qFail(e.what(), __FILE__, __LINE__);
        }
    }
}

// The ordinary messages the server's history holds for the account in the conversation
// (revoked and deleted ones left out), by client ID.
QStringList serverIDs(HomeWorld &world, const Account &who, const QString &conversationID)
{
    // Asks the service directly with the account's session, past the client's own copy. The pull
    // covers seq 1 to 200, so a test that fills a conversation further needs a wider range. The
    // function is also used inside waitUntil conditions, where each poll makes a fresh pull.
    SocialApi api(who.session);
    const auto outcome = zt::launch(api.pullSeqRange(conversationID, 1, 200));
    // A pull that does not end returns one marker entry instead of an empty list, so a check with
    // isEmpty() does not take silence for a cleared history.
    if (!world.waitUntil([&] { return outcome->done; }))
        return {QStringLiteral("<no answer>")};
    QStringList out;
    if (outcome->value)
        for (const auto &m : *outcome->value)
            if (!m.isService() && m.localStatus().isEmpty())
                out << m.clientMsgID();
    return out;
}

// A message staged in the controller's thread with its server seq.
TextMessage waitFor(HomeWorld &world, HomePageState &home, const QString &key, const QString &id)
{
    // Stays a default message when the time runs out, because the result of the wait is not
    // reported. A test that would pass with such a message has to check the seq or the client ID
    // itself.
    TextMessage found;
    // Reads the raw message list and asks for a seq above 0: a message that is still local is
    // passed over until the server's number is known. The actions under test need that number to
    // name the message to the server, so the tests hand them this copy and not the one the send
    // returned.
    world.waitUntil([&] {
        const ThreadPtr *t = home.threads().find(key);
        if (!t)
            return false;
        for (const auto &m : (*t)->messages)
            if (m.clientMsgID() == id && m.seq() > 0) {
                // A copy, so it keeps the state of this moment; later changes in the thread have
                // to be read from the thread again.
                found = m;
                return true;
            }
        return false;
    });
    return found;
}

// Alice, a friend of Bob and Carol, signed in, holding the chat of a group she shares
// with Bob: the sending side of the forwarding tests.
struct ForwardScene {
    // The accounts are made in the initializer list from the world member, which works because
    // members are initialized in the order of their declaration and the world comes first.
    explicit ForwardScene(const QString &groupName)
        : alice(world.account("alice")), bob(world.account("bob")), carol(world.account("carol"))
    {
        // Both friendships exist before Alice signs in. Carol is a friend but not in the group, so
        // the scene has one target who shares the source chat and one who does not.
        world.befriend(alice, bob);
        world.befriend(alice, carol);
        home = &world.signIn(alice);
        gid = world.group(groupName, {alice, bob});
        // The thread is made here directly, so the tests can put messages in it without sending
        // them through the server first.
        saved = home->account().threads().ensure(gid, true, groupName);
    }
    // The order of these fields matters twice: the world must come before the accounts built from
    // it, and the forwarding tests unpack the struct by position with a structured binding. A
    // field added or moved here has to be added or moved in those bindings too.
    HomeWorld world;
    Account alice;
    Account bob;
    Account carol;
    // Points at the controller that the world signed in; the scene does not own it.
    HomePageState *home = nullptr;
    QString gid;
    ThreadPtr saved;
};

// Stands in for the dialogs, so that an action runs through without a person. The choice answers
// the delete question, and nullopt there stands for no choice; confirmed answers both kinds of
// confirmation. Tests that need to see what was asked replace askDelete afterwards.
MessageActions::Port answering(std::optional<DeleteMessagesChoice> choice, bool confirmed = true)
{
    MessageActions::Port p;
    // The answers are captured by value because this function has returned by the time they are
    // asked for. The captures live in the lambda held by the port, not in the coroutine's own
    // frame, so the port has to outlive a question that is under way.
    p.askDelete = [choice](QString, std::optional<QString>, std::optional<QString>)
        -> QCoro::Task<std::optional<DeleteMessagesChoice>> { co_return choice; };
    p.confirm = [confirmed](QString, QString, QString, bool) -> QCoro::Task<bool> { co_return confirmed; };
    p.confirmTwice = [confirmed](QString, QString, QString) -> QCoro::Task<bool> { co_return confirmed; };
    return p;
}

// The labels of the menu entries on top of the navigator, in order.
QStringList menuLabels(Navigator *nav)
{
    // Empty when no page is on top and also when the page on top has no menu entries. The menu
    // tests use this both ways: they wait for a non-empty list to know that a menu is open, and
    // check for an empty one after closing it. The order is that of the widget tree.
    QStringList out;
    if (!nav->current())
        return out;
    for (auto *a : nav->current()->page()->findChildren<JbMenuAction *>())
        out << a->label();
    return out;
}

} // namespace

// Each test builds its own world, so accounts, chats and server state do not pass from one to the
// next. The usual path is to send through the world, take the received copy with waitFor, open its
// thread, set the port's answers and run the action. The acting side is mostly checked at once,
// because its state must be right when the action ends, while the other client and the server are
// polled.
class TestMessageActions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and data row, also when a check has ended the
    // test early. The language is shared by the whole process, and the tests below compare labels
    // with Chinese text.
    void cleanup() { mvApplyLang(MvLang::zh); }

    // "同时删除对方的消息": my message is revoked, the peer's deleted for me and hidden on
    // the peer's side; neither is left in either side's server history.
    void directDeleteForBoth()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        world.befriend(alice, bob);
        HomePageState &a = world.signIn(alice);
        Peer b(world, bob);
        const TextMessage mine = world.send(alice, bob, "from alice");
        const TextMessage theirs = world.send(bob, alice, "from bob");
        const QString key = threadKeyOf(bob.userID, false);
        const TextMessage m1 = waitFor(world, a, key, mine.clientMsgID());
        const TextMessage m2 = waitFor(world, a, key, theirs.clientMsgID());
        // waitFor gives a default message with no seq on a timeout, so this stops the test before
        // the delete runs on messages that did not arrive.
        QVERIFY(m1.seq() > 0 && m2.seq() > 0);
        // Bob's client must have shown the message once. Otherwise its absence later would prove
        // nothing, as holds() is also false for a chat that has not loaded.
        QVERIFY(world.waitUntil([&] { return holds(b.thread(threadKeyOf(alice.userID, false)), mine.clientMsgID()); }));
        // deleteMessages is given messages but no thread, so the chat they belong to is opened
        // beforehand.
        a.openThread(world.direct(bob));
        a.messageActions().setPort(answering(DeleteMessagesChoice{true, false}));
        run(world, a.messageActions().deleteMessages({m1, m2}));

        // No waiting here: Alice's own view has to be right by the time the action has ended.
        // Bob's view depends on delivery and is polled below.
        QVERIFY(!holds(world.direct(bob), m1.clientMsgID()));
        QVERIFY(!holds(world.direct(bob), m2.clientMsgID()));
        const ThreadPtr onBob = b.thread(threadKeyOf(alice.userID, false));
        QVERIFY(world.waitUntil([&] { return !holds(onBob, m1.clientMsgID()) && !holds(onBob, m2.clientMsgID()); }));
        // Both histories are pulled anew at each poll and have to be empty in the same pass.
        // Alice's and Bob's are asked for separately because a deletion for one account leaves the
        // other's history as it was.
        QVERIFY(world.waitUntil([&] {
            return serverIDs(world, alice, directConv(alice, bob)).isEmpty() &&
                   serverIDs(world, bob, directConv(bob, alice)).isEmpty();
        }));
    }

    // A failed message that never reached the server goes without a server call; one
    // still being sent stays; a second delete of a message already being deleted is
    // skipped.
    void unsentMessages()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        world.befriend(alice, bob);
        HomePageState &a = world.signIn(alice);
        const ThreadPtr t = a.account().threads().ensure(bob.userID, false, QStringLiteral("bob"));
        // Neither message has a seq, and both are put straight into the thread, so the server
        // knows nothing of them. They differ in the local status, which is what the delete has to
        // go by.
        const TextMessage failed(QStringLiteral("f-1"), alice.userID, bob.userID, QStringLiteral("lost"), 10, QString(),
                                 {.localStatus = QStringLiteral("failed")});
        const TextMessage pending(QStringLiteral("p-1"), alice.userID, bob.userID, QStringLiteral("on its way"), 11,
                                  QString(), {.localStatus = QStringLiteral("pending")});
        t->messages << failed << pending;
        a.openThread(t);
        int asked = 0;
        MessageActions::Port port;
        port.askDelete = [&asked](QString, std::optional<QString>, std::optional<QString>)
            -> QCoro::Task<std::optional<DeleteMessagesChoice>> {
            ++asked;
            // The answer asks for deletion on both sides, which for a sent message would mean
            // calls to the server. That makes the zero counts below meaningful.
            co_return DeleteMessagesChoice{true, false};
        };
        a.messageActions().setPort(port);
        // Recording starts right before the action, so the counts below are about the delete and
        // not about signing in.
        world.server.recordRequests(true);
        run(world, a.messageActions().deleteMessages({failed, pending}));
        // One question covers the whole choice of messages, not one question for each.
        QCOMPARE(asked, 1);
        QVERIFY(!holds(t, failed.clientMsgID()));
        QVERIFY(holds(t, pending.clientMsgID()));
        // Revoking and deleting are separate server calls, so both are counted: the failed message
        // must cause neither.
        QCOMPARE(world.server.requestCount(QStringLiteral("/api/msg/revoke_msg")), 0);
        QCOMPARE(world.server.requestCount(QStringLiteral("/api/msg/delete_msgs")), 0);
        // The IDs under deletion have to be released when the action ends. One left behind would
        // make a later delete of that message be skipped.
        QVERIFY(a.messageActions().deleting().isEmpty());
    }

    // A plain group member deletes only their own messages (revoked for everyone); a
    // choice of only others' messages is refused with its toast.
    void plainMemberDeletesOwnOnly()
    {
        HomeWorld world;
        const Account carol = world.account("carol");
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        // Carol is listed first and so owns the group, as the first member is its maker. That
        // leaves Alice and Bob as plain members.
        const QString gid = world.group("g", {carol, alice, bob});
        HomePageState &a = world.signIn(alice);
        const TextMessage mine = world.sendToGroup(alice, gid, "alice here");
        const TextMessage theirs = world.sendToGroup(bob, gid, "bob here");
        const QString key = threadKeyOf(gid, true);
        const TextMessage m1 = waitFor(world, a, key, mine.clientMsgID());
        const TextMessage m2 = waitFor(world, a, key, theirs.clientMsgID());
        a.openThread(world.groupThread(gid));
        // Each question adds two entries, the label for deleting for everyone and the label for
        // the sender's other messages, with nullopt where the option is not offered. The size of
        // the list thus also tells how often the question was asked.
        QList<std::optional<QString>> offered;
        MessageActions::Port port = answering(DeleteMessagesChoice{});
        port.askDelete = [&offered](QString, std::optional<QString> both, std::optional<QString> senders)
            -> QCoro::Task<std::optional<DeleteMessagesChoice>> {
            offered << both << senders;
            co_return DeleteMessagesChoice{};
        };
        a.messageActions().setPort(port);
        run(world, a.messageActions().deleteMessages({m2}));
        QVERIFY(offered.isEmpty()); // refused before any question
        // A mixed choice is not refused: the question comes up for the part that Alice may delete,
        // and Bob's message is left alone.
        run(world, a.messageActions().deleteMessages({m1, m2}));
        // Exactly two empty entries mean one question with neither option.
        QCOMPARE(offered, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
        QVERIFY(!holds(world.groupThread(gid), m1.clientMsgID()));
        QVERIFY(holds(world.groupThread(gid), m2.clientMsgID()));
        QVERIFY(world.waitUntil([&] {
            // The history is read as Bob, so the disappearance of Alice's message shows that it
            // went for others too and not just from her own view.
            const QStringList onServer = serverIDs(world, bob, groupConv(gid));
            return !onServer.contains(m1.clientMsgID()) && onServer.contains(m2.clientMsgID());
        }));
    }

    // The group delete question by role and by whose message: whoever may clear the
    // group (the owner; an admin when the clear policy lets admins) is offered "为所有人删除"
    // and the option for the sender's other messages, on their own message too; anyone
    // else deletes only their own messages without options, and another's is refused
    // before any question.
    void groupDeleteOptions_data()
    {
        QTest::addColumn<QString>("role");        // owner, admin or member
        QTest::addColumn<QString>("clearPolicy"); // the group's
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("options");
        // The outcome has three forms: refused without a question (asked false), a question
        // without options, and a question with both. For "admin, own" with the policy "owner" the
        // list must be two nullopts; with the policy "admin" the same person and message give the
        // two labels.
        QTest::newRow("owner, own") << "owner" << "owner" << true << true << true;
        QTest::newRow("owner, other's") << "owner" << "owner" << false << true << true;
        QTest::newRow("admin, own") << "admin" << "owner" << true << true << false;
        QTest::newRow("admin, other's") << "admin" << "owner" << false << false << false;
        QTest::newRow("admin who may clear, own") << "admin" << "admin" << true << true << true;
        QTest::newRow("admin who may clear, other's") << "admin" << "admin" << false << true << true;
        // The policy lets admins clear here, to show that it gives a plain member nothing.
        QTest::newRow("member, own") << "member" << "admin" << true << true << false;
        QTest::newRow("member, other's") << "member" << "admin" << false << false << false;
    }
    void groupDeleteOptions()
    {
        QFETCH(QString, role);
        QFETCH(QString, clearPolicy);
        QFETCH(bool, own);
        QFETCH(bool, asked);
        QFETCH(bool, options);
        HomeWorld world;
        const Account olga = world.account("olga");
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        const QString gid = world.group("g", {olga, alice, bob});
        SocialApi owner(olga.session);
        // The policy and the role are both set by Olga before the tested account signs in, so that
        // client starts with the final state and does not have to catch a change.
        GroupChange change;
        change.clearPolicy = clearPolicy;
        zt::runToEnd(owner.changeGroup(gid, change));
        const Account me = role == QLatin1String("owner") ? olga : alice;
        if (role == QLatin1String("admin"))
            zt::runToEnd(owner.setMemberRole(gid, alice.userID, true));
        HomePageState &a = world.signIn(me);
        // Bob is the sender in all the "other's" rows; he is a plain member, so these rows do not
        // touch messages of the owner.
        const TextMessage sent = world.sendToGroup(own ? me : bob, gid, "a line");
        const TextMessage m = waitFor(world, a, threadKeyOf(gid, true), sent.clientMsgID());
        a.openThread(world.groupThread(gid));
        // The offer depends on my role and on the group's clear policy. Both have to be loaded
        // before the delete, or the question would be formed without them.
        zt::runToEnd(a.loadPinRole(gid, true));
        QVERIFY(world.waitUntil([&] { return a.account().people().groupOf(gid) != nullptr; }));
        QList<std::optional<QString>> offered;
        MessageActions::Port port = answering(std::nullopt);
        port.askDelete = [&offered](QString, std::optional<QString> both, std::optional<QString> senders)
            -> QCoro::Task<std::optional<DeleteMessagesChoice>> {
            offered << both << senders;
            // No choice is made, so nothing is deleted; the test is about what is offered.
            co_return std::nullopt;
        };
        a.messageActions().setPort(port);
        run(world, a.messageActions().deleteMessages({m}));
        if (!asked) {
            QVERIFY(offered.isEmpty());
            return;
        }
        // The comparison covers the labels, their order and the number of questions: a second
        // question would make four entries and fail.
        const QList<std::optional<QString>> expected =
            options ? QList<std::optional<QString>>{QStringLiteral("为所有人删除"), QStringLiteral("同时删除此人在本群的全部消息")}
                    : QList<std::optional<QString>>{std::nullopt, std::nullopt};
        QCOMPARE(offered, expected);
    }

    // "删除对话": both sides' history is gone, the chat leaves my list and stays off it
    // after a restart.
    void wipeDirectChatStaysGone()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        world.befriend(alice, bob);
        HomePageState &a = world.signIn(alice);
        const TextMessage sent = world.send(bob, alice, "old words");
        // The message has to be in Alice's chat before the wipe, so that there is something to
        // remove on her side.
        waitFor(world, a, threadKeyOf(bob.userID, false), sent.clientMsgID());
        run(world, a.messageActions().wipeDirectChat(world.direct(bob)));
        // The thread object is still there after the wipe, as the dereference relies on; what must
        // change is whether it is listed.
        QVERIFY(!a.listsInChats(*world.direct(bob)));
        QVERIFY(world.waitUntil([&] { return serverIDs(world, alice, directConv(alice, bob)).isEmpty(); }));

        world.signOut();
        HomePageState &again = world.signIn(alice);
        // Something that must not come back cannot be waited for, so the new session gets a fixed
        // time in which a sync could bring the chat back.
        world.pass(2000);
        const ThreadPtr t = world.direct(bob);
        // Two results are right after the restart: no thread at all, or one that is kept but not
        // listed.
        QVERIFY(!t || !again.listsInChats(*t));
        QVERIFY(!holds(t, sent.clientMsgID()));

        // Bob's own client, started later, clears its side from the "wipe" line.
        world.signOut();
        HomePageState &onBob = world.signIn(bob);
        QVERIFY(world.waitUntil([&] { return !holds(world.direct(alice), sent.clientMsgID()); }));
        Q_UNUSED(onBob);
    }

    // "全部清理" by the owner clears the group for every member, server and client.
    void clearGroupForEveryone()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        const QString gid = world.group("g", {alice, bob});
        HomePageState &a = world.signIn(alice);
        Peer b(world, bob);
        // The message is Bob's while Alice clears, so the test covers the owner removing what
        // others wrote.
        const TextMessage m = world.sendToGroup(bob, gid, "before the clear");
        const QString key = threadKeyOf(gid, true);
        waitFor(world, a, key, m.clientMsgID());
        // Seen on Bob's side first, so that its absence after the clear is a real change.
        QVERIFY(world.waitUntil([&] { return holds(b.thread(key), m.clientMsgID()); }));
        a.openThread(world.groupThread(gid));
        // The delete question plays no part in a clear, hence nullopt; what counts is that the
        // confirmations are answered with yes.
        a.messageActions().setPort(answering(std::nullopt));
        run(world, a.messageActions().historyChoices(world.groupThread(gid)));
        QVERIFY(!holds(world.groupThread(gid), m.clientMsgID()));
        QVERIFY(world.waitUntil([&] { return !holds(b.thread(key), m.clientMsgID()); }));
        // serverIDs leaves service messages out, so the notice line that a clear adds to the group
        // does not keep this list from being empty.
        QVERIFY(world.waitUntil([&] { return serverIDs(world, bob, groupConv(gid)).isEmpty(); }));
        // The notice line tells the group, by name.
        QVERIFY(world.waitUntil([&] {
            // The raw list is searched, since the test asks whether the line arrived with its
            // service kind, not how it is shown.
            for (const auto &x : b.thread(key)->messages)
                if (x.serviceKind() == QLatin1String("notice") && x.text().contains(QStringLiteral("清空了聊天记录")))
                    return true;
            return false;
        }));
    }

    // The group's pins go with a clear for everyone: the pinned messages are gone for
    // every member, on the clearer's side and on the others'.
    void clearGroupForEveryoneTakesItsPins()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        const QString gid = world.group("g", {alice, bob});
        HomePageState &a = world.signIn(alice);
        Peer b(world, bob);
        const TextMessage m = world.sendToGroup(bob, gid, "pinned, then cleared");
        const QString key = threadKeyOf(gid, true);
        const TextMessage held = waitFor(world, a, key, m.clientMsgID());
        a.openThread(world.groupThread(gid));
        run(world, a.loadPinRole(gid, true));
        run(world, a.messageActions().pinMessage(held));
        // Gives -1 while the group is not known to that client, so 0 means a loaded group without
        // pins and a wait for 0 cannot succeed just because the group is missing.
        const auto pinsOf = [&](HomePageState &home) {
            const auto room = home.account().people().groupOf(gid);
            return room ? room->settings.pins.size() : -1;
        };
        // Bob's client learns of the pin from the group's settings and gets a longer limit than
        // the default wait. The pin has to be seen there once, so that the 0 at the end is a
        // change.
        QVERIFY(world.waitUntil([&] { return pinsOf(b.home()) == 1; }, 30'000));
        QCOMPARE(pinsOf(a), 1);

        a.messageActions().setPort(answering(std::nullopt));
        run(world, a.messageActions().historyChoices(world.groupThread(gid)));
        QVERIFY(!holds(world.groupThread(gid), m.clientMsgID()));
        // Checked without waiting: Alice's own copy of the group has to be updated by the time the
        // clear ends, not at some later reload.
        QCOMPARE(pinsOf(a), 0);
        QVERIFY(!a.messageActions().isPinned(*world.groupThread(gid), m.clientMsgID()));
        QVERIFY(world.waitUntil([&] { return pinsOf(b.home()) == 0; }, 30'000));
    }

    // A plain member may not clear the group for everyone: the service refuses.
    void plainMemberClearForEveryoneRefused()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        const QString gid = world.group("g", {alice, bob});
        world.sendToGroup(alice, gid, "kept");
        // Bob's request goes straight to the service, past whatever his client would allow, so it
        // is the service's own rule that is tested.
        SocialApi api(bob.session);
        const auto outcome = zt::launch(api.clearConversation(groupConv(gid), true));
        QVERIFY(world.waitUntil([&] { return outcome->done; }));
        // A refused call ends without a value. The count below then shows that the refusal left
        // Alice's message in the history.
        QVERIFY(!outcome->value);
        QCOMPARE(serverIDs(world, alice, groupConv(gid)).size(), 1);
    }

    // Look-alikes of "hide" from a plain member remove nothing of others: typed as text,
    // or with the kind but naming someone else's message.
    void hideLookAlikesRemoveNothing_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed text") << true;
        QTest::newRow("service kind, someone else's message") << false;
    }
    void hideLookAlikesRemoveNothing()
    {
        QFETCH(bool, typed);
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        const Account carol = world.account("carol");
        const QString gid = world.group("g", {alice, bob, carol});
        HomePageState &a = world.signIn(alice);
        const TextMessage target = world.sendToGroup(bob, gid, "keep me");
        const QString key = threadKeyOf(gid, true);
        const TextMessage held = waitFor(world, a, key, target.clientMsgID());
        // This is the body that a real hide of Bob's message would have, with its client ID and
        // seq. The two rows send the same text and differ in the service kind alone.
        const QString body = hideBody({held.clientMsgID()}, {held.seq()});
        // Carol needs just a link to send with, not a whole client, because the effect is looked
        // for on Alice's side.
        ImGateway &gw = world.link(carol);
        const TextMessage note(gw.newMessageID(), carol.userID, QString(), body, nowMs(), gid,
                               {.serviceKind = typed ? QString() : QStringLiteral("hide")});
        const auto sent = zt::launch(gw.sendText(note));
        QVERIFY(world.waitUntil([&] { return sent->done; }));
        // Typed text is an ordinary message and must be delivered. Waiting until Alice has it
        // makes sure that her client has received the look-alike before the target is checked.
        if (typed) {
            QVERIFY(sent->value);
            waitFor(world, a, key, note.clientMsgID());
        } else {
            // The service refuses a member's hide of others' messages outright.
            QVERIFY(!sent->value);
        }
        // Time for a wrong removal to show, since the checks below are for something that must not
        // happen.
        world.pass(500);
        QVERIFY(holds(world.groupThread(gid), held.clientMsgID()));
        QVERIFY(serverIDs(world, alice, groupConv(gid)).contains(held.clientMsgID()));
    }

    // A notice line from a member without rights shows as that member's message.
    void noticeFromPlainMemberIsNoLine()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        const QString gid = world.group("g", {alice, bob});
        HomePageState &a = world.signIn(alice);
        hometest::SendOptions o;
        o.serviceKind = QStringLiteral("notice");
        // The text is worded like a real clear notice, so it is the sender's missing rights that
        // have to make the difference.
        const TextMessage fake = world.sendToGroup(bob, gid, "群主 清空了聊天记录", o);
        const TextMessage held = waitFor(world, a, threadKeyOf(gid, true), fake.clientMsgID());
        // Needed before the next check: the default message that waitFor returns on a timeout has
        // no "notice" kind either and would pass it.
        QVERIFY(!held.clientMsgID().isEmpty());
        QVERIFY(held.serviceKind() != QLatin1String("notice"));
    }

    // Pins: a direct pin reaches both sides; a group pin lives in the group's preferences.
    void pinsOnBothSides()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        world.befriend(alice, bob);
        const QString gid = world.group("g", {alice, bob});
        HomePageState &a = world.signIn(alice);
        Peer b(world, bob);
        const TextMessage d = world.send(bob, alice, "pin this");
        const TextMessage heldD = waitFor(world, a, threadKeyOf(bob.userID, false), d.clientMsgID());
        a.openThread(world.direct(bob));
        run(world, a.messageActions().pinMessage(heldD));
        QVERIFY(a.messageActions().isPinned(*world.direct(bob), d.clientMsgID()));
        // False while Bob has no such thread. The wait for true therefore has to come before the
        // wait for false after the unpin, as it does below.
        const auto pinnedOnBob = [&] {
            const ThreadPtr t = b.thread(threadKeyOf(alice.userID, false));
            return t && b.home().messageActions().isPinned(*t, d.clientMsgID());
        };
        QVERIFY(world.waitUntil(pinnedOnBob));
        // Only the client ID is filled in; the unpin has to find the pin by that, without its
        // text, name or time.
        GroupPin pin{d.clientMsgID(), QString(), QString(), 0};
        run(world, a.messageActions().unpin(pin));
        QVERIFY(!a.messageActions().isPinned(*world.direct(bob), d.clientMsgID()));
        QVERIFY(world.waitUntil([&] { return !pinnedOnBob(); }));

        const TextMessage g = world.sendToGroup(bob, gid, "group pin");
        const TextMessage heldG = waitFor(world, a, threadKeyOf(gid, true), g.clientMsgID());
        // Opening the group moves the actions from the direct chat to the group, so the next pin
        // goes to the group's settings.
        a.openThread(world.groupThread(gid));
        run(world, a.loadPinRole(gid, true));
        run(world, a.messageActions().pinMessage(heldG));
        // The group may be missing or without pins when first polled, so both are ruled out before
        // first() is called.
        QVERIFY(world.waitUntil([&] {
            const auto room = b.home().account().people().groupOf(gid);
            return room && !room->settings.pins.isEmpty() && room->settings.pins.first().id == g.clientMsgID();
        }, 30'000));
    }

    // A reaction added, switched and removed shows the same on both sides.
    void reactionOnBothSides()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        world.befriend(alice, bob);
        HomePageState &a = world.signIn(alice);
        Peer b(world, bob);
        const TextMessage m = world.send(bob, alice, "react to me");
        const TextMessage held = waitFor(world, a, threadKeyOf(bob.userID, false), m.clientMsgID());
        a.openThread(world.direct(bob));
        const QString up = reactionPalette().at(0);
        const QString heart = reactionPalette().at(1);
        // Reads Bob's copy of the chat for Alice's reaction, so the two sides are compared on the
        // same person and message.
        const auto onBob = [&] {
            const ThreadPtr t = b.thread(threadKeyOf(alice.userID, false));
            return t ? reactionOf(t->messages, alice.userID, m.clientMsgID()) : QString();
        };
        // The three steps are add, switch and remove: the first emoji is set, the second replaces
        // it, and the second given again takes it away.
        for (const QString &emoji : {up, heart, heart}) {
            run(world, a.messageActions().toggleReaction(held, emoji));
            // Read after the toggle. For a heart step that leaves Alice's side without a reaction,
            // the expected value is empty; otherwise it is the emoji just used. Bob's side is then
            // polled until it agrees.
            const QString expected = emoji == heart && reactionOf(world.direct(bob)->messages, alice.userID,
                                                                  m.clientMsgID()).isEmpty()
                                         ? QString()
                                         : emoji;
            QCOMPARE(reactionOf(world.direct(bob)->messages, alice.userID, m.clientMsgID()), expected);
            QVERIFY(world.waitUntil([&] { return onBob() == expected; }));
        }
        QVERIFY(onBob().isEmpty());
    }

    // An album forwarded to two chats arrives as one album in each, with its own ID.
    void albumForwardedToTwoChats()
    {
        ForwardScene scene(QStringLiteral("photos"));
        // The names refer to the scene's fields by position, so their order has to match the
        // struct's.
        auto &[world, alice, bob, carol, home, gid, saved] = scene;
        HomePageState &a = *home;
        // Three pictures of one album, with seq 1 to 3 and album index 0 to 2, all under the album
        // ID "src". They are put into the thread directly; the server has no such messages.
        QList<TextMessage> album;
        for (int i = 0; i < 3; ++i)
            album << TextMessage(QStringLiteral("pic-%1").arg(i), alice.userID, QString(), QString(), 1000 + i, gid,
                                 {.seq = 1 + i, .mediaKind = QStringLiteral("image"),
                                  .mediaURL = QStringLiteral("https://x/p%1.jpg").arg(i), .mediaWidth = 10,
                                  .mediaHeight = 10, .mediaAlbumID = QStringLiteral("src"), .mediaAlbumIndex = i,
                                  .mediaAlbumCount = 3});
        saved->messages << album;
        a.openThread(saved);
        QList<ForwardTarget> picked;
        int allowed = 0;
        MessageActions::Port port;
        port.pickTargets = [&](QString, QString, QString, int max, QList<ForwardTarget> targets,
                               QString) -> QCoro::Task<QList<ForwardTarget>> {
            allowed = max;
            // The list offered can hold other chats as well, so the two friends are picked out by
            // ID.
            for (const auto &t : targets)
                if (t.id == bob.userID || t.id == carol.userID)
                    picked << t;
            const QList<ForwardTarget> chosen = picked; // a copy: co_return would move from the capture
            co_return chosen;
        };
        a.messageActions().setPort(port);
        QVERIFY(a.messageActions().forwardTargets().size() >= 2);
        // One picture from the middle is passed with the flag set, and the whole album has to
        // follow: three copies in each chat, not one.
        run(world, a.messageActions().forward(album.at(1), true));
        QCOMPARE(picked.size(), 2);
        QCOMPARE(allowed, 100);
        QSet<QString> albumIDs;
        for (const Account &to : {bob, carol}) {
            const ThreadPtr t = world.direct(to);
            QVERIFY(t);
            QList<TextMessage> copies;
            for (const auto &m : t->messages)
                if (m.mediaKind() == QLatin1String("image"))
                    copies << m;
            QCOMPARE(copies.size(), 3);
            // The copies are taken in thread order, so comparing the index with i also checks that
            // the pictures kept their order.
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(copies.at(i).mediaAlbumCount(), 3);
                QCOMPARE(copies.at(i).mediaAlbumIndex(), i);
                QCOMPARE(copies.at(i).mediaAlbumID(), copies.first().mediaAlbumID());
                QVERIFY(copies.at(i).quoteName().startsWith(QStringLiteral("转发自 ")));
            }
            albumIDs.insert(copies.first().mediaAlbumID());
        }
        // Two different IDs for two chats mean that the new album ID is made for each target and
        // not once for the run; the check after this one rules out that the source's ID was
        // reused.
        QCOMPARE(albumIDs.size(), 2);
        QVERIFY(!albumIDs.contains(QStringLiteral("src")));
    }

    // Every copy of one forward run, text or media, carries the run's forward ID on the
    // wire, and the service keeps it with the stored message; the next run has its own.
    void forwardIDPerRun()
    {
        ForwardScene scene(QStringLiteral("notes"));
        auto &[world, alice, bob, carol, home, gid, saved] = scene;
        HomePageState &a = *home;
        const TextMessage text(QStringLiteral("txt-1"), alice.userID, QString(), QStringLiteral("plain words"), 1000,
                               gid, {.seq = 1});
        const TextMessage picture(QStringLiteral("pic-1"), alice.userID, QString(), QString(), 1001, gid,
                                  {.seq = 2, .mediaKind = QStringLiteral("image"),
                                   .mediaURL = QStringLiteral("https://x/p.jpg"), .mediaWidth = 10, .mediaHeight = 10});
        saved->messages << text << picture;
        a.openThread(saved);
        MessageActions::Port port;
        port.pickTargets = [&](QString, QString, QString, int, QList<ForwardTarget> targets,
                               QString) -> QCoro::Task<QList<ForwardTarget>> {
            QList<ForwardTarget> chosen;
            for (const auto &t : targets)
                if (t.id == bob.userID || t.id == carol.userID)
                    chosen << t;
            // The list is local to the coroutine, so moving it out on return is harmless, unlike a
            // captured one.
            co_return chosen;
        };
        a.messageActions().setPort(port);
        // The forward IDs the service stored for the copies in alice's chats with the two.
        const auto storedIDs = [&](const QString &kind) {
            // Alice's threads supply the client IDs, and the content is then read from the
            // server's store, so the result is what was sent and kept rather than what her client
            // remembers. There is one entry for each matching message, Bob's chat first and then
            // Carol's.
            QStringList ids;
            for (const Account &to : {bob, carol}) {
                const ThreadPtr t = world.direct(to);
                if (!t)
                    continue;
                for (const auto &m : t->messages) {
                    // Only "image" is told apart: with any other kind, such as "text", everything
                    // that is not a picture is taken.
                    if ((kind == QLatin1String("image")) != (m.mediaKind() == QLatin1String("image")))
                        continue;
                    const QByteArray content = world.server.storedContent(directConv(alice, to), m.clientMsgID());
                    const auto body = QJsonDocument::fromJson(content).object();
                    // A body without the field gives an empty string, which the check on the first
                    // ID below would catch.
                    ids << body.value(QStringLiteral("fwd")).toString();
                }
            }
            return ids;
        };
        run(world, a.messageActions().forwardMany({text, picture}));
        const QStringList texts = storedIDs(QStringLiteral("text"));
        const QStringList pictures = storedIDs(QStringLiteral("image"));
        // Two texts and two pictures: one copy of each message in each of the two chats.
        QCOMPARE(texts.size(), 2);
        QCOMPARE(pictures.size(), 2);
        QVERIFY2(texts.first().startsWith(QLatin1Char('f')) && texts.first().size() > 1, qPrintable(texts.first()));
        // All four copies are compared with one ID, so it has to be shared across chats and across
        // kinds.
        for (const QString &id : texts + pictures)
            QCOMPARE(id, texts.first());
        // A second run: a new ID for its copies.
        run(world, a.messageActions().forwardMany({text}));
        // The list now holds both runs, two texts from each. Four entries with two distinct IDs
        // show that the second run made its own and left the stored ones alone.
        const QStringList again = storedIDs(QStringLiteral("text"));
        QCOMPARE(again.size(), 4);
        QCOMPARE(QSet<QString>(again.cbegin(), again.cend()).size(), 2);
    }

    // Mute, kick and report work for the owner; a plain member calling the mute service
    // directly is refused.
    void moderation()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        const Account carol = world.account("carol");
        const QString gid = world.group("g", {alice, bob, carol});
        HomePageState &a = world.signIn(alice);
        const TextMessage m = world.sendToGroup(bob, gid, "report me");
        const TextMessage held = waitFor(world, a, threadKeyOf(gid, true), m.clientMsgID());
        run(world, a.loadPinRole(gid, true));
        const auto room = a.account().people().groupOf(gid);
        QVERIFY(room);
        // Looks the member up anew at each call, so the checks see the mute end time as it is
        // after the action. Someone who is not in the group gives a default member.
        const auto memberOf = [&](const Account &who) {
            const auto p = a.account().people().memberOf(gid, who.userID);
            return p ? *p : GroupMember{};
        };
        run(world, a.messageActions().muteMember(*room, memberOf(bob), true, 600));
        // Being muted is a matter of time: the member's mute end is compared with the present
        // moment, not read from a flag.
        QVERIFY(mutedAt(memberOf(bob).muteEndTime, nowMs()));
        run(world, a.messageActions().muteMember(*room, memberOf(bob), false));
        QVERIFY(!mutedAt(memberOf(bob).muteEndTime, nowMs()));

        // A plain member calling the service directly.
        SocialApi asCarol(carol.session);
        const auto refused = zt::launch(asCarol.muteMember(gid, bob.userID, 600));
        QVERIFY(world.waitUntil([&] { return refused->done; }));
        QVERIFY(!refused->value);

        MessageActions::Port port = answering(std::nullopt);
        port.reportReason = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("  spam "); };
        a.messageActions().setPort(port);
        world.server.recordRequests(true);
        run(world, a.messageActions().reportMessage(gid, held));
        QCOMPARE(world.server.requestCount(QStringLiteral("/svc/report")), 1);
        // A report by a non-member, or of a message not in the group, is refused.
        const Account dan = world.account("dan");
        const auto outsider = zt::launch(ReportApi::groupMessage(dan.session, gid, held, QStringLiteral("x")));
        QVERIFY(world.waitUntil([&] { return outsider->done; }));
        // The error has to be a ChatApiException, so a call that failed in some other way does not
        // pass for a refusal.
        QVERIFY(outsider->errorAs<ChatApiException>().has_value());
        const TextMessage forged = held.copyWith({.text = QStringLiteral("other")});
        // The seq is that of Bob's real message but the client ID is unknown, so the service must
        // not accept a report on the seq alone. Alice, a member, sends it, which leaves the
        // message as the sole reason to refuse.
        const TextMessage elsewhere(QStringLiteral("no-such"), bob.userID, QString(), QStringLiteral("x"), 1, gid,
                                    {.seq = held.seq()});
        const auto wrong = zt::launch(ReportApi::groupMessage(alice.session, gid, elsewhere, QStringLiteral("x")));
        QVERIFY(world.waitUntil([&] { return wrong->done; }));
        QVERIFY(wrong->errorAs<ChatApiException>().has_value());
        Q_UNUSED(forged);

        // Kicking comes last because the mute and report steps above need Bob in the group.
        run(world, a.messageActions().kickMember(*room, memberOf(bob)));
        QVERIFY(world.waitUntil([&] { return !a.account().people().memberOf(gid, bob.userID); }));
    }

    // What the local service refuses, the caller taken from the token.
    void serviceRefusals_data()
    {
        // The value picks the branch in the test below; a new row needs a branch of its own there,
        // or it checks nothing beyond the setup.
        QTest::addColumn<QString>("ask");
        QTest::newRow("plain member revokes another's message") << "revokeOther";
        QTest::newRow("second revoke") << "revokeTwice";
        QTest::newRow("delete outside one's conversations") << "deleteOutside";
        QTest::newRow("clear outside one's conversations") << "clearOutside";
        QTest::newRow("pin from a plain member") << "pinByMember";
        QTest::newRow("21st pin") << "pinPastLimit";
        QTest::newRow("kick of the owner") << "kickOwner";
        QTest::newRow("kick by a plain member") << "kickByMember";
        QTest::newRow("send from a muted member") << "mutedSend";
    }
    void serviceRefusals()
    {
        QFETCH(QString, ask);
        HomeWorld world;
        const Account alice = world.account("alice"); // owner
        const Account bob = world.account("bob");
        const Account carol = world.account("carol");
        const Account dan = world.account("dan"); // outside
        const QString gid = world.group("g", {alice, bob, carol});
        const QString conv = groupConv(gid);
        // Bob's message is posted straight to the server, and the returned seq, above 0 when
        // accepted, is what the revoke and delete rows refer to.
        const qint64 bobSeq = world.post(bob, QString(), gid, QStringLiteral("bob's"), QStringLiteral("b-1"));
        QVERIFY(bobSeq > 0);
        // True only when the call ended with the service's own exception; success gives false. The
        // word template is needed because the type of outcome depends on the lambda's auto
        // parameter.
        const auto refused = [&](auto task) {
            const auto outcome = zt::launch(std::move(task));
            if (!world.waitUntil([&] { return outcome->done; }))
                return false;
            return outcome->template errorAs<ChatApiException>().has_value();
        };
        if (ask == QLatin1String("revokeOther")) {
            // Carol is neither the sender nor the owner, so she has no ground to revoke Bob's
            // message.
            QVERIFY(!world.server.revoke(carol.userID, conv, bobSeq));
        } else if (ask == QLatin1String("revokeTwice")) {
            // The first revoke must succeed, which shows that the second fails because the message
            // is already gone and not for want of rights.
            QVERIFY(world.server.revoke(bob.userID, conv, bobSeq));
            QVERIFY(!world.server.revoke(bob.userID, conv, bobSeq));
        } else if (ask == QLatin1String("deleteOutside")) {
            SocialApi api(dan.session);
            QVERIFY(refused(api.deleteForMe(conv, QList<int64_t>{bobSeq})));
        } else if (ask == QLatin1String("clearOutside")) {
            SocialApi api(dan.session);
            QVERIFY(refused(api.clearConversation(conv)));
        } else if (ask == QLatin1String("pinByMember") || ask == QLatin1String("pinPastLimit")) {
            const bool member = ask == QLatin1String("pinByMember");
            SocialApi api(member ? carol.session : alice.session);
            // The group is fetched and then edited in a copy, so base and edited differ in nothing
            // but the pins and the refusal can be about nothing else.
            const auto listed = zt::launch(api.groups());
            QVERIFY(world.waitUntil([&] { return listed->done; }));
            QVERIFY(listed->value && !listed->value->isEmpty());
            const GroupRoom base = listed->value->first();
            GroupRoom edited = base;
            // Each case breaks one rule: Carol adds a single pin, well within the limit, but lacks
            // the role, while Alice as the owner has the role but adds 21, from "p0" to "p20".
            const int pins = member ? 1 : 21;
            for (int i = 0; i < pins; ++i)
                edited.settings.pins << GroupPin{QStringLiteral("p%1").arg(i), QStringLiteral("t"), QStringLiteral("n"), i + 1};
            QVERIFY(refused(api.saveGroupPrefs(base, edited)));
        } else if (ask == QLatin1String("kickOwner")) {
            SocialApi api(bob.session);
            QVERIFY(refused(api.kickMember(gid, alice.userID)));
        } else if (ask == QLatin1String("kickByMember")) {
            SocialApi api(carol.session);
            QVERIFY(refused(api.kickMember(gid, bob.userID)));
        } else if (ask == QLatin1String("mutedSend")) {
            SocialApi api(alice.session);
            QVERIFY(!refused(api.muteMember(gid, carol.userID, 600)));
            ImGateway &gw = world.link(carol);
            // A reaction instead of a text: a mute has to stop service messages from the member
            // too, not just what they type.
            const TextMessage hush(gw.newMessageID(), carol.userID, QString(), QStringLiteral("still here"), nowMs(), gid,
                                   {.serviceKind = QStringLiteral("react")});
            const auto sent = zt::launch(gw.sendText(hush));
            QVERIFY(world.waitUntil([&] { return sent->done; }));
            QVERIFY(!sent->value);
        }
    }

    // The menu of a message opens over the screen with its entries in order and the
    // reaction row; arrows move, Enter runs the entry, Escape closes without one.
    void menuByKeyboard_data()
    {
        QTest::addColumn<bool>("staged"); // long press: the stage; right click: the popup
        QTest::newRow("right click") << false;
        QTest::newRow("long press") << true;
    }
    void menuByKeyboard()
    {
        QFETCH(bool, staged);
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        world.befriend(alice, bob);
        // Declared before the client that draws on it, so it outlives that client.
        hometest::DialogScreen screen;
        Peer a(world, alice, screen.page);
        const TextMessage sent = world.send(bob, alice, "menu me");
        const TextMessage held = waitFor(world, a.home(), threadKeyOf(bob.userID, false), sent.clientMsgID());
        a.home().openThread(a.thread(threadKeyOf(bob.userID, false)));
        QStringList copied;
        MessageActions::Port port;
        port.copyText = [&copied](QString text) { copied << text; };
        a.home().messageActions().setPort(port);
        MessagePeek peek;
        // Where the bubble lies on the screen, which the menu is placed by; a fixed place is
        // enough, as no bubble is drawn here.
        peek.bubbleRect = QRectF(100, 200, 180, 40);
        peek.staged = staged;
        // The coroutine lasts as long as the menu is open, so it is launched and left running
        // while the keys are sent. Waiting for its end here would block, since nobody would close
        // the menu.
        const auto opened = zt::launch(a.home().messageActions().openMenu(held, peek));
        QVERIFY(world.waitUntil([&] { return !menuLabels(screen.nav).isEmpty(); }));
        QCOMPARE(menuLabels(screen.nav), (QStringList{"回复", "转发", "复制", "置顶", "选择", "删除"}));
        QWidget *page = screen.nav->current()->page();
        QCOMPARE(page->findChildren<QWidget *>(QStringLiteral("reactionRow")).size(), 1);
        // A picture for looking at the menu by eye, taken only when the variable is set; the
        // checks do not depend on it.
        if (qEnvironmentVariableIsSet("ZINDLE_GRAB")) {
            world.pass(600);
            screen.top.grab().save(QStringLiteral("/tmp/message_menu_%1.png").arg(staged ? "stage" : "popup"));
        }
        // Home to the first entry, Down twice to "复制", Enter.
        QWidget *card = page->findChild<JbMenuCard *>();
        QVERIFY(card);
        // The key goes to whatever has the focus, or to the menu card when nothing has it yet.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : card, Qt::Key_Home);
        // From "回复" at index 0, two steps down pass "转发" and reach "复制" at index 2. An entry added
        // before it in the menu changes this count.
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : card, Qt::Key_Down);
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(qobject_cast<JbMenuAction *>(QApplication::focusWidget())->label(), QStringLiteral("复制"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(world.waitUntil([&] { return opened->done; }));
        // The port catches the text in place of the clipboard, and the single entry shows that
        // Enter ran the entry once.
        QCOMPARE(copied, QStringList{QStringLiteral("menu me")});

        // Escape closes without running anything.
        const auto again = zt::launch(a.home().messageActions().openMenu(held, peek));
        QVERIFY(world.waitUntil([&] { return !menuLabels(screen.nav).isEmpty(); }));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen.nav->current()->page(),
                        Qt::Key_Escape);
        QVERIFY(world.waitUntil([&] { return again->done; }));
        // The size is still that of the first menu, so Escape did not copy a second time.
        QCOMPARE(copied.size(), 1);
    }

    // A channel's post menu and its header menu by keyboard, as the owner and as a
    // subscriber: the entries of each role in order, every one reached with the arrows
    // and named; the reaction palette's cells take the focus and are named; Escape
    // closes each menu without running an entry.
    void channelMenusByKeyboard_data()
    {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QStringList>("postEntries");
        QTest::addColumn<QStringList>("headerEntries");
        // The owner may edit, pin, select and delete posts, a subscriber may report them instead.
        // In the header the owner deletes the channel where a subscriber can mute or leave it.
        QTest::newRow("owner") << true << QStringList{"转发", "复制", "修改", "置顶", "选择", "删除"}
                               << QStringList{"搜索", "频道资料", "分享频道", "删除频道"};
        QTest::newRow("subscriber") << false << QStringList{"转发", "复制", "举报"}
                                    << QStringList{"搜索", "频道资料", "分享频道", "免打扰", "退订频道"};
    }
    void channelMenusByKeyboard()
    {
        QFETCH(bool, owner);
        QFETCH(QStringList, postEntries);
        QFETCH(QStringList, headerEntries);
        HomeWorld world;
        const Account bob = world.account("bob");
        const Account ann = world.account("ann");
        ChannelApi bobs(bob.session);
        // The channel and its post are made through the service before the tested client starts,
        // so that client has to learn of both from the server.
        const auto made = zt::launch(bobs.create(QStringLiteral("Bob's notes"), QString(), true));
        QVERIFY(world.waitUntil([&] { return made->done; }));
        QVERIFY(made->value);
        const ChannelInfo channel = *made->value;
        const auto posted = zt::launch(
            bobs.post(channel.id, QStringLiteral("post-1"), QStringLiteral("text"), QStringLiteral("first post")));
        QVERIFY(world.waitUntil([&] { return posted->done; }));
        QVERIFY(posted->value);
        // Ann has to join before her client starts, or the channel would not be among hers. The
        // join is checked by the absence of an error.
        if (!owner) {
            ChannelApi anns(ann.session);
            const auto joined = zt::launch(anns.join(channel.id));
            QVERIFY(world.waitUntil([&] { return joined->done; }));
            QVERIFY(!joined->error);
        }
        hometest::DialogScreen screen;
        Peer me(world, owner ? bob : ann, screen.page);
        // A channel's thread is keyed like a direct one, with false for the group flag.
        const QString key = threadKeyOf(channel.id, false);
        // Sets the channel flow going at once; the post is then polled for.
        me.home().areas().channels().tick();
        TextMessage post;
        QVERIFY(world.waitUntil([&] {
            const ThreadPtr t = me.thread(key);
            if (!t)
                return false;
            // Keeps the last message that has a seq, which the menu needs; anything without one is
            // passed over.
            for (const TextMessage &m : t->messages)
                if (m.seq() > 0)
                    post = m;
            return post.seq() > 0;
        }));
        me.home().openThread(me.thread(key));
        MessagePeek peek;
        peek.bubbleRect = QRectF(100, 200, 180, 40);
        // Walks the menu on top with Home and Down: the entry under the focus at each step,
        // with its spoken name.
        const auto walk = [&](const QStringList &entries) {
            // A failed check in here leaves the lambda and not the test: the failure is recorded,
            // and the test goes on after the call.
            QWidget *page = screen.nav->current()->page();
            QWidget *card = page->findChild<JbMenuCard *>();
            QVERIFY(card);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : card, Qt::Key_Home);
            for (int i = 0; i < entries.size(); ++i) {
                // Home has already put the focus on the first entry, so the arrow is pressed one
                // time fewer than there are entries.
                if (i > 0)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
                auto *focused = qobject_cast<JbMenuAction *>(QApplication::focusWidget());
                QVERIFY2(focused, qPrintable(entries[i]));
                QCOMPARE(focused->label(), entries[i]);
                QVERIFY(!focused->accessibleName().isEmpty());
            }
        };

        const auto menu = zt::launch(me.home().messageActions().openMenu(post, peek));
        QVERIFY(world.waitUntil([&] { return !menuLabels(screen.nav).isEmpty(); }));
        QCOMPARE(menuLabels(screen.nav), postEntries);
        walk(postEntries);
        QWidget *palette = screen.nav->current()->page()->findChild<QWidget *>(QStringLiteral("reactionRow"));
        QVERIFY(palette);
        QVERIFY(!palette->accessibleName().isEmpty());
        int cells = 0;
        // Each cell must be reachable by Tab and have a spoken name. The count is compared with
        // the palette, so a missing or extra cell fails as well.
        for (QWidget *cell : palette->findChildren<JbFocusPressable *>()) {
            QVERIFY(cell->focusPolicy() & Qt::TabFocus);
            QVERIFY(!cell->accessibleName().isEmpty());
            ++cells;
        }
        QCOMPARE(cells, reactionPalette().size());
        // The walk has left the focus on the last entry, "删除" or "举报", so this also shows that
        // Escape does not run the entry in focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(world.waitUntil([&] { return menu->done; }));
        QVERIFY(menuLabels(screen.nav).isEmpty());

        // The header menu takes the thread and the place of its button. Like the post menu it
        // stays pending until it is closed, so it is launched and waited for after Escape.
        const auto header = zt::launch(me.home().menus().channelMenu(me.thread(key), QRectF(600, 40, 30, 30)));
        QVERIFY(world.waitUntil([&] { return !menuLabels(screen.nav).isEmpty(); }));
        QCOMPARE(menuLabels(screen.nav), headerEntries);
        walk(headerEntries);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(world.waitUntil([&] { return header->done; }));
        QVERIFY(menuLabels(screen.nav).isEmpty());
        // The walk ended on "删除频道" or "退订频道". The channel still being in the account's list shows
        // that neither was carried out.
        QVERIFY(me.home().account().channels().channels().contains(channel.id));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below it for the slots to be found.
ZINDLE_TEST(TestMessageActions)
#include "tst_message_actions.moc"
