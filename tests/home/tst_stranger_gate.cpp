// The stranger gate over one account's session, without a screen: answering a
// stranger's request from the chat bar against the local service, with a stand-in port.

#include "home_fixture.h"
#include "run_task.h"
#include "test_main.h"

#include "home/home_stranger_gate.h"
#include "services/friend_request.h"
#include "services/person.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "session/social_book.h"

#include <QSignalSpy>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace strangergate {

// What the gate handed on after a refusal: "<user> block=<0|1> quiet=<0|1>".
struct GateRefusals {
    // Holds one entry for each call of the port's refused, in call order. The tests compare the
    // whole list, so a refusal handed on twice fails just as a missing one does.
    QStringList entries;
};

// A coroutine that never waits: the entry is in the log by the time the caller gets the task. The
// strings come by value, but log is a bare pointer, so the GateRefusals must outlive the call.
QCoro::Task<> noteRefusal(GateRefusals *log, QString userID, bool block, bool quiet)
{
    log->entries << QStringLiteral("%1 block=%2 quiet=%3").arg(userID).arg(block).arg(quiet);
    co_return;
}

// Answers at once and always with a filled optional, so the tests here cover both values of block
// but not an empty answer.
QCoro::Task<std::optional<RefuseChoice>> chooseBlock(bool block) { co_return RefuseChoice{block}; }

// Bob's session with a gate and a port that only notes what it was asked.
struct GateBench {
    // The order of these members matters. The gate is built from account and its port points at
    // api and refusals, so it is declared last: built after them and destroyed before them.
    AccountSession account;
    SocialApi api;
    GateRefusals refusals;
    StrangerGate gate;
    // The gate is built while the session has no account yet; attach in the body signs it in,
    // before a test can call the gate.
    GateBench(const Account &me, bool block)
        : api(me.session), gate(account, port(block))
    {
        account.attach(me.session);
    }
    // Runs in the initializer list before gate exists, which works because the lambdas only
    // capture this and read the members when called later. They hold the bench's address, so a
    // bench must stay where it was made.
    StrangerGate::Port port(bool block)
    {
        StrangerGate::Port p;
        p.social = [this] { return &api; };
        p.shown = [this] { return CoGuard(&account); };
        p.askRefuse = [block](QString) { return chooseBlock(block); };
        p.refused = [this](QString userID, bool b, bool quiet) { return noteRefusal(&refusals, userID, b, quiet); };
        p.broken = [](const QString &) { return false; };
        p.myName = [] { return QStringLiteral("Bob"); };
        return p;
    }
};

// Asks the service as the asker, so the result is what the service stored and not what the
// answering session believes. With no request to that user it returns 99, which matches neither 1
// (accepted) nor -1 (refused).
int64_t requestHandled(const Account &asker, const QString &to)
{
    for (const FriendRequest &r : zt::runToEnd(SocialApi(asker.session).outgoingRequests()))
        if (r.toUserID == to)
            return r.handleResult;
    return 99;
}

} // namespace strangergate

using namespace strangergate;

class TestStrangerGate : public QObject {
    Q_OBJECT
private slots:
    void answerFromTheBar_data();
    void answerFromTheBar();
    void aVanishedRequest_data();
    void aVanishedRequest();
    void writingToAStranger_data();
    void writingToAStranger();
    // Runs after each data row, even one that failed half way. The language is shared by the whole
    // program, so a row of writingToAStranger would otherwise leave its own to the next test.
    void cleanup() { mvApplyLang(MvLang::zh); }
};

void TestStrangerGate::answerFromTheBar_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("block");
    QTest::addColumn<int>("handleResult");
    // Entries lack the user ID here, since the accounts are made only when the row runs; the test
    // puts it in front.
    QTest::addColumn<QStringList>("refusals");
    QTest::newRow("accepted") << true << false << 1 << QStringList();
    QTest::newRow("refused") << false << false << -1 << QStringList{"block=0 quiet=0"};
    QTest::newRow("refused and blocked") << false << true << -1 << QStringList{"block=1 quiet=0"};
}

void TestStrangerGate::answerFromTheBar()
{
    QFETCH(bool, accept);
    QFETCH(bool, block);
    QFETCH(int, handleResult);
    QFETCH(QStringList, refusals);
    HomeWorld world;
    const Account ann = world.account("ann");
    const Account bob = world.account("bob");
    // This puts a real request on the service for the gate to answer, the step aVanishedRequest
    // leaves out.
    zt::runToEnd(SocialApi(ann.session).addFriend(bob.userID, QStringLiteral("hi bob")));

    GateBench bench(bob, block);
    QSignalSpy toasts(&bench.gate, &StrangerGate::toast);
    QSignalSpy accepted(&bench.gate, &StrangerGate::accepted);
    bench.gate.welcome(ann.userID, false);
    // Checked first so that the later check for no greeting proves the answer removed it.
    QVERIFY(bench.gate.greeted(ann.userID));
    if (accept)
        zt::runToEnd(bench.gate.accept(ann.userID));
    else
        zt::runToEnd(bench.gate.refuse(ann.userID, QStringLiteral("Ann")));

    // The service has the answer; the book and the gate forgot the request.
    QCOMPARE(requestHandled(ann, bob.userID), int64_t(handleResult));
    QVERIFY(!bench.account.people().askedBy(ann.userID));
    QVERIFY(!bench.gate.greeted(ann.userID));
    QVERIFY(!bench.gate.busy(ann.userID));
    // What follows goes to the screen: the accepted request, or the refusal's steps.
    QCOMPARE(accepted.size(), accept ? 1 : 0);
    if (accept)
        QCOMPARE(accepted.first().first().value<std::shared_ptr<const FriendRequest>>()->fromUserID, ann.userID);
    // Completes the expected entries: "block=1 quiet=0" becomes Ann's user ID, a space and
    // "block=1 quiet=0", the form noteRefusal writes.
    for (QString &entry : refusals)
        entry.prepend(ann.userID + QLatin1Char(' '));
    QCOMPARE(bench.refusals.entries, refusals);
    QCOMPARE(toasts.size(), accept ? 1 : 0);
}

void TestStrangerGate::aVanishedRequest_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted: said so") << true;
    QTest::newRow("refused: the chat is cleared all the same") << false;
}

void TestStrangerGate::aVanishedRequest()
{
    QFETCH(bool, accept);
    HomeWorld world;
    const Account ann = world.account("ann");
    const Account bob = world.account("bob");
    // Block is chosen so that the refusing row can show the choice still reaches the port, as
    // block=1, with no request to refuse.
    GateBench bench(bob, true);
    QSignalSpy toasts(&bench.gate, &StrangerGate::toast);
    bench.gate.welcome(ann.userID, false); // a greeting whose request never came
    if (accept)
        zt::runToEnd(bench.gate.accept(ann.userID));
    else
        zt::runToEnd(bench.gate.refuse(ann.userID, QStringLiteral("Ann")));
    QCOMPARE(toasts.size(), accept ? 1 : 0);
    // An accepted request that exists also gives one toast, so the count alone would not tell the
    // two outcomes apart; the text does.
    if (accept)
        QCOMPARE(toasts.first().first().toString(), L("对方的好友申请已失效"));
    QCOMPARE(bench.refusals.entries,
             accept ? QStringList() : QStringList{ann.userID + QStringLiteral(" block=1 quiet=0")});
    // Both ways of answering must clear the greeting and the busy mark even though there was no
    // request to act on.
    QVERIFY(!bench.gate.greeted(ann.userID));
    QVERIFY(!bench.gate.busy(ann.userID));
}

// Writing to someone who is no friend: the gate asks for the friendship, or says why
// the message cannot go, decided on the refusal's kind and told in the language shown.
void TestStrangerGate::writingToAStranger_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("lang");
    QTest::addColumn<int>("kind");     // -1: no refusal
    QTest::addColumn<QString>("text"); // source text of the refusal
    const QList<std::tuple<const char *, int, const char *>> scenarios{
        {"asks for the friendship", -1, ""},
        {"takes no friend requests", int(ErrorKind::DmOff), "对方只接收好友的消息"},
        {"blocked by the peer", int(ErrorKind::BlockedByPeer), "你已经被对方拉黑"},
        {"blocked by me", int(ErrorKind::PeerBlocked), "对方在您的黑名单中，不能发送消息"},
        {"friends already", -1, ""},
    };
    // Five scenarios in three languages give 15 rows. Kind and language travel as int, the type of
    // their columns, and are compared or cast back in the test.
    for (const auto &[scenario, kind, text] : scenarios) {
        for (const MvLang lang : {MvLang::zh, MvLang::en, MvLang::ja}) {
            QTest::addRow("%s, %s", scenario, qPrintable(mvLangName(lang)))
                << QString::fromUtf8(scenario) << int(lang) << kind << QString::fromUtf8(text);
        }
    }
}

void TestStrangerGate::writingToAStranger()
{
    QFETCH(QString, scenario);
    QFETCH(int, lang);
    QFETCH(int, kind);
    QFETCH(QString, text);
    HomeWorld world;
    const Account ann = world.account("ann");
    const Account bob = world.account("bob");
    SocialApi anns(ann.session);
    GateBench bench(bob, false);
    // The branches match the row names letter by letter. A name that matches none sets nothing up
    // and runs like "asks for the friendship", which has no branch on purpose.
    if (scenario == QLatin1String("takes no friend requests")) {
        ProfileChange closed;
        closed.addPolicy = QStringLiteral("closed");
        zt::runToEnd(anns.updateProfile(QString(), QStringLiteral("ann"), closed));
    } else if (scenario == QLatin1String("blocked by the peer")) {
        zt::runToEnd(anns.block(bob.userID));
    } else if (scenario == QLatin1String("blocked by me")) {
        // Sent through Bob's own api, so the block lies on the writer's side, the reverse of the
        // branch before.
        zt::runToEnd(bench.api.block(ann.userID));
    } else if (scenario == QLatin1String("friends already")) {
        world.befriend(ann, bob);
    }
    // Set before the gate is asked, and still in force when L(text) is worked out below, so both
    // sides of that comparison are in the same language.
    mvApplyLang(MvLang(lang));
    QSignalSpy friendsAgain(&bench.gate, &StrangerGate::friendsAgain);
    const TextMessage message(QStringLiteral("m-stranger-1"), bob.userID, ann.userID, QStringLiteral("hello ann"),
                              nowMs(), QString());
    const std::optional<Refusal> refused = zt::runToEnd(bench.gate.readyToWrite(ann.userID, message, true));

    // A kind of -1 means the gate must return no refusal, so "friends already" and "asks for the
    // friendship" both expect an empty optional.
    QCOMPARE(refused.has_value(), kind >= 0);
    if (refused) {
        QCOMPARE(int(refused->kind), kind);
        QCOMPARE(refused->text, L(text));
    }
    // Only a refused request leaves no request of mine on record.
    const auto mine = bench.account.people().latestAsk(ann.userID);
    // Of the five scenarios one leaves a request on record, and it carries the text of the message
    // Bob tried to send.
    QCOMPARE(bool(mine), scenario == QLatin1String("asks for the friendship"));
    if (mine)
        QCOMPARE(mine->message, QStringLiteral("hello ann"));
    // Three states: false once the peer is found to take no requests, empty while nothing is
    // known. Neither kind of block sets it.
    QCOMPARE(bench.gate.dmOpen(ann.userID), scenario == QLatin1String("takes no friend requests")
                                                ? std::optional<bool>(false)
                                                : std::nullopt);
    QCOMPARE(friendsAgain.size(), scenario == QLatin1String("friends already") ? 1 : 0);
}

ZINDLE_TEST(TestStrangerGate)

#include "tst_stranger_gate.moc"
