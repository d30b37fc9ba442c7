// The background watch of the saved accounts not on screen: the rules of what counts and
// which thread a message belongs to, and end to end against the local service: two
// accounts watched one sign-in after the other (the session value of the account on
// screen kept), counts and alerts of pushed messages, the 15 s recount that replaces
// them with the server's view, friend requests alerting only after the first recount,
// an account found deleted removed once, and stop/clear.

#include "test_main.h"

#include "accounts_fixture.h"

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "calls/call_session.h"
#include "calls/scripted_room.h"
#include "core/call_signal.h"
#include "core/im_gateway.h"
#include "core/text_message.h"
#include "embed/local_messenger.h"
#include "session/account_session.h"
#include "core/conversation_id.h"
#include "home/home_shadow_inbox.h"
#include "session/account_session.h"
#include "session/read_state.h"
#include "session/thread_book.h"
#include "services/friend_request.h"
#include "services/social_api.h"

#include <QSignalSpy>

using namespace mv;

namespace {

struct Alert {
    QString title, text, icon, key, face, replyAs;
};

TextMessage msg(const QString &from, const QString &to, const QString &group, const QString &text,
                const QString &kind = {})
{
    return TextMessage(QStringLiteral("m1"), from, to, text, 1, group, {.serviceKind = kind});
}

} // namespace

class TestShadowInbox : public QObject {
    Q_OBJECT

    struct Watched {
        std::unique_ptr<zt::AccountsWorld> world = std::make_unique<zt::AccountsWorld>();
        zt::TestAccount a, b, c, peer;
        std::unique_ptr<ShadowInbox> inbox = std::make_unique<ShadowInbox>();
        QObject owner;
        QList<Alert> alerts;
        QList<QString> gone;

        Watched()
        {
            peer = world->add(QStringLiteral("peer"), false);
            a = world->add(QStringLiteral("a"));
            b = world->add(QStringLiteral("b"));
            c = world->add(QStringLiteral("c"));
            world->activate(a);
            inbox->setHooks(
                &owner,
                [this](const QString &title, const QString &text, const QString &icon, const QString &key,
                       const QString &face, const QString &replyAs) {
                    alerts.append(Alert{title, text, icon, key, face, replyAs});
                },
                [this](const SavedAccount &account, const AccountStanding &) { gone.append(account.email); });
        }
        ~Watched()
        {
            world->settle(inbox->stop());
            inbox.reset();
        }
        bool online(const QString &email)
        {
            ImGateway *g = inbox->gatewayOf(email);
            return g && g->state().value() == LinkState::online;
        }
        bool startAll()
        {
            world->settle(inbox->start(a.email));
            const bool ok = world->pump([&] {
                return inbox->watched().size() == 2 && online(b.email) && online(c.email);
            });
            return ok;
        }
    };

private slots:
    void initTestCase() { mvApplyLang(MvLang::zh); }

    void counts_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<QString>("text"); // "" for "hi"
        QTest::newRow("a text from a peer") << "p" << "" << "" << true << QString();
        QTest::newRow("sent by the account itself") << "me" << "" << "" << false << QString();
        QTest::newRow("typing") << "p" << "" << "typing" << false << QString();
        QTest::newRow("presence") << "p" << "" << "presence" << false << QString();
        QTest::newRow("reaction") << "p" << "" << "react" << false << QString();
        QTest::newRow("edit") << "p" << "" << "edit" << false << QString();
        QTest::newRow("pin") << "p" << "" << "pin" << false << QString();
        QTest::newRow("hide") << "p" << "" << "hide" << false << QString();
        QTest::newRow("created") << "p" << "g1" << "created" << false << QString();
        QTest::newRow("from the announcements") << "zindle-official" << "" << "" << false << QString();
        QTest::newRow("a group text") << "p" << "g1" << "" << true << QString();
        const auto call = [](const char *action, const char *caller) {
            CallSignal c;
            c.action = QString::fromLatin1(action);
            c.callID = QStringLiteral("c1");
            c.from = QStringLiteral("p");
            c.to = QStringLiteral("me");
            c.caller = QString::fromLatin1(caller);
            return c.encode();
        };
        QTest::newRow("ringing") << "p" << "" << "call" << false << call("invite", "p");
        QTest::newRow("missed call from the peer") << "p" << "" << "call" << true << call("cancel", "p");
        QTest::newRow("the peer's record of my call") << "p" << "" << "call" << false << call("cancel", "me");
    }
    void counts()
    {
        QFETCH(QString, from);
        QFETCH(QString, group);
        QFETCH(QString, kind);
        QFETCH(bool, counted);
        QFETCH(QString, text);
        const TextMessage m = msg(from, group.isEmpty() ? QStringLiteral("me") : QString(), group,
                                  text.isEmpty() ? QStringLiteral("hi") : text, kind);
        QCOMPARE(ShadowInbox::counts(m, QStringLiteral("me")), counted);
    }

    void threadKeys_data()
    {
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<QString>("key");
        QTest::newRow("mine first, peer with _") << "si_me_x_y" << "u:x_y";
        QTest::newRow("mine second") << "si_a_me" << "u:a";
        QTest::newRow("group") << "sg_123" << "g:123";
        QTest::newRow("too few parts") << "si_me" << "";
        QTest::newRow("notification") << "n_me_a" << "";
    }
    void threadKeys()
    {
        QFETCH(QString, conversation);
        QFETCH(QString, key);
        QCOMPARE(ShadowInbox::threadOfConversation(conversation, QStringLiteral("me")), key);
        QCOMPARE(ShadowInbox::threadOf(msg(QStringLiteral("me"), QStringLiteral("p"), {}, QStringLiteral("x")),
                                       QStringLiteral("me")),
                 QStringLiteral("u:p"));
        QCOMPARE(ShadowInbox::threadOf(msg(QStringLiteral("p"), {}, QStringLiteral("g"), QStringLiteral("x")),
                                       QStringLiteral("me")),
                 QStringLiteral("g:g"));
    }

    void alertLines()
    {
        const QString longText(81, QLatin1Char('x'));
        QCOMPARE(ShadowInbox::alertLine(msg(QStringLiteral("p"), QStringLiteral("me"), {}, longText), QStringLiteral("me")),
                 QString(80, QLatin1Char('x')) + QStringLiteral("…"));
        QCOMPARE(ShadowInbox::alertLine(msg(QStringLiteral("p"), QStringLiteral("me"), {}, QStringLiteral("a\nb\r\nc")),
                                        QStringLiteral("me")),
                 QStringLiteral("a b c"));
    }

    void watchesTheOthersOneSignInAfterTheOther()
    {
        Watched w;
        QVERIFY(w.startAll());
        QCOMPARE(w.inbox->watched(), (QStringList{w.b.email, w.c.email}));
        QCOMPARE(w.inbox->sessionOf(w.b.email)->userID, w.b.userID);
        QCOMPARE(w.inbox->total(), 0);
    }

    void messagesCountAlertAndAreRecounted()
    {
        Watched w;
        QVERIFY(w.startAll());
        for (int i = 0; i < 3; ++i)
            QVERIFY(w.world->server->postText(w.peer.userID, w.b.userID, {}, QStringLiteral("hello %1").arg(i), {}) > 0);
        QVERIFY(w.world->pump([&] { return w.alerts.size() == 3; }, 5'000));
        QCOMPARE(w.inbox->unread().value().value(w.b.email), 3);
        QCOMPARE(w.inbox->total(), 3);
        QStringList texts;
        for (const Alert &alert : w.alerts)
            texts << alert.text;
        texts.sort();
        QCOMPARE(texts, (QStringList{"PEER：hello 0", "PEER：hello 1", "PEER：hello 2"}));
        const Alert &first = w.alerts.first();
        QCOMPARE(first.title, w.b.nickname);
        QCOMPARE(first.key, QStringLiteral("account:") + w.b.email + QStringLiteral("|u:") + w.peer.userID);
        QCOMPARE(first.replyAs, w.b.userID);
        // Stored for the account rows.
        const auto saved = w.world->saved();
        const auto bSaved = std::find_if(saved.cbegin(), saved.cend(), [&](const SavedAccount &s) { return s.email == w.b.email; });
        QVERIFY(bSaved != saved.cend());
        QCOMPARE(bSaved->unread, 3);
        // 15 s after the last one the server's view replaces the count: still 3, not 6.
        w.world->clock.advance(15'000);
        QVERIFY(w.world->pump([&] { return w.world->saved().size() == 3; }, 2'000));
        w.world->pump([] { return false; }, 1'000);
        QCOMPARE(w.inbox->unread().value().value(w.b.email), 3);
        QCOMPARE(w.inbox->unread().value().value(w.c.email), 0);
        QCOMPARE(w.alerts.size(), 3);
    }

    // Read on another device: the server tells the account's link, and the count of the
    // account in the background follows without waiting for its recheck.
    void aReadOnAnotherDeviceLowersTheCount()
    {
        Watched w;
        QVERIFY(w.startAll());
        for (int i = 0; i < 3; ++i)
            QVERIFY(w.world->server->postText(w.peer.userID, w.b.userID, {}, QStringLiteral("hello %1").arg(i), {}) > 0);
        QVERIFY(w.world->pump([&] { return w.inbox->unread().value().value(w.b.email) == 3; }, 5'000));
        const std::optional<Session> b = w.inbox->sessionOf(w.b.email);
        QVERIFY(b);
        auto elsewhere = std::make_shared<SocialApi>(*b);
        const QString conversation = directConversationID(w.b.userID, w.peer.userID);
        w.world->settle(elsewhere->markConversationRead(conversation, 2, {1, 2}));
        // The read notice comes, its short quiet passes, then the read positions are
        // fetched: well before the 15 s recheck would recount.
        const ReadState &reads = w.inbox->runningOf(w.b.email)->reads();
        QVERIFY(w.world->pump([&] { return reads.cursorsWaiting(); }, 5'000));
        w.world->clock.advance(1'000);
        QVERIFY(w.world->pump([&] { return w.inbox->unread().value().value(w.b.email) == 1; }, 5'000));
        const ThreadBook &book = w.inbox->runningOf(w.b.email)->threads();
        QCOMPARE(book.unreadTotal(), book.countUnreadTotal());
        QCOMPARE(w.alerts.size(), 3);
    }

    void friendRequestsAlertOnlyAfterTheFirstRecount()
    {
        Watched w;
        QVERIFY(w.startAll());
        // A request made before the watch began counts but never alerts.
        SocialApi peer(Session{w.peer.userID, w.world->server->issueToken(w.peer.userID), {}, w.peer.email});
        w.world->settle(peer.addFriend(w.c.userID, QStringLiteral("hi c")));
        QVERIFY(w.world->pump([&] { return w.inbox->unread().value().value(w.c.email) == 1; }, 10'000));
        QVERIFY(w.alerts.isEmpty());
        // The next one alerts 2 s after its notice, naming the asker.
        const zt::TestAccount other = w.world->add(QStringLiteral("other"), false);
        SocialApi asker(Session{other.userID, w.world->server->issueToken(other.userID), {}, other.email});
        w.world->settle(asker.addFriend(w.c.userID, QStringLiteral("hello")));
        QVERIFY(w.world->pump([&] { return w.alerts.size() == 1; }, 10'000));
        QCOMPARE(w.alerts.first().key, QStringLiteral("account:") + w.c.email + QStringLiteral("|applies"));
        QVERIFY(w.alerts.first().text.endsWith(QStringLiteral("：申请添加您为好友")));
        QCOMPARE(w.inbox->unread().value().value(w.c.email), 2);
    }

    void deletedAccountIsRemovedOnce()
    {
        Watched w;
        // b must sign in again (no cached sign-in) and is deleted meanwhile.
        w.world->settle(LocalStore::dropSession(w.b.email));
        w.world->server->setStanding(w.b.userID, QStringLiteral("deleted"));
        w.world->settle(w.inbox->start(w.a.email));
        QVERIFY(w.world->pump([&] { return !w.gone.isEmpty() && w.online(w.c.email); }));
        w.world->pump([] { return false; }, 500);
        QCOMPARE(w.gone, QList<QString>{w.b.email});
        QCOMPARE(w.inbox->watched(), QStringList{w.c.email});
        const auto saved = w.world->saved();
        QCOMPARE(saved.size(), 2);
        QVERIFY(std::none_of(saved.cbegin(), saved.cend(), [&](const SavedAccount &s) { return s.email == w.b.email; }));
    }

    // An invite to an account in the background rings there as on screen: its call shows
    // the incoming call and starts the ring tone, answers "ringing" to the caller, and
    // waits for the answer; the caller's hang-up ends it there without a trace.
    void anInviteToABackgroundAccountRings()
    {
        embed::LocalMessengerPair pair;
        FakeNative native(pair.host());
        NativeBridge::bind(pair.app());
        // Unbound however the test ends: a bridge left bound to the messengers gone with
        // this function would take the next test down.
        const auto unbind = qScopeGuard([] { NativeBridge::unbind(); });
        native.setDefaultReply(embed::MethodReply::success({}));
        Watched w;
        w.world->server->makeFriends(w.a.userID, w.b.userID);
        QVERIFY(w.startAll());
        // The caller: the account on screen, its own link and call.
        ImGateway gate(w.a.session);
        gate.setSenderName(w.a.nickname);
        auto up = w.world->settle(gate.connect());
        QVERIFY(up->done && !up->error);
        CallSession caller(&gate, w.a.session, std::make_shared<ScriptedDevices>(w.a.userID));
        QObject::connect(&gate, &ImGateway::messages, &caller,
                         [&](const TextMessage &m) { caller.handleMessage(m, {}, w.b.nickname); });
        w.world->settle(caller.invite(QStringLiteral("voice"), w.b.userID, w.b.nickname, {}));
        QCOMPARE(caller.phase(), CallPhase::outgoing);

        AccountSession *b = w.inbox->runningOf(w.b.email);
        QVERIFY(b);
        QVERIFY(w.world->pump([&] { return b->calls() && b->calls()->phase() == CallPhase::incoming; }, 5'000));
        CallSession *ringing = b->calls();
        QCOMPARE(ringing->peer(), w.a.userID);
        QCOMPARE(ringing->title(), w.a.nickname); // the friend's name from the account's own list
        // The program shows the incoming call (only the callee's side says "incoming").
        QVERIFY(w.world->pump([&] { return native.count("zindle/call", "incoming") == 1; }, 5'000));
        // The ring tone starts once the call is shown, as a separate step.
        QVERIFY(w.world->pump([&] {
            const auto rings = native.callsOf("zindle/call", "ringStart");
            return std::any_of(rings.cbegin(), rings.cend(), [](const FakeNative::Call &c) {
                const embed::Value *outgoing = c.arguments.find(QStringLiteral("outgoing"));
                return outgoing && outgoing->isBool() && !outgoing->toBool();
            });
        }, 5'000));
        QVERIFY(w.world->pump([&] { return caller.peerRinging(); }, 5'000));
        // A call signal never counts nor alerts.
        QCOMPARE(w.inbox->unread().value().value(w.b.email), 0);
        QVERIFY(w.alerts.isEmpty());

        w.world->settle(caller.hangup());
        QVERIFY(w.world->pump([&] { return ringing->phase() == CallPhase::idle; }, 5'000));
        w.world->settle(gate.close());
    }

    void stopForAnotherAccountAndClear()
    {
        Watched w;
        QVERIFY(w.startAll());
        w.world->settle(w.inbox->stopFor(w.b.email));
        QCOMPARE(w.inbox->watched().size(), 2);
        QVERIFY(w.world->server->postText(w.peer.userID, w.c.userID, {}, QStringLiteral("x"), {}) > 0);
        QVERIFY(w.world->pump([&] { return w.inbox->total() == 1; }, 5'000));
        w.world->settle(w.inbox->clear(w.c.email));
        QVERIFY(!w.inbox->unread().value().contains(w.c.email));
        QCOMPARE(w.inbox->total(), 0);
        w.world->settle(w.inbox->stopFor(w.a.email));
        QVERIFY(w.inbox->watched().isEmpty());
        QCOMPARE(w.world->server->linkCount(w.b.userID), 0);
    }
};

ZINDLE_TEST(TestShadowInbox)
#include "tst_shadow_inbox.moc"
