// A message the service refuses, against the local service with the real gateway: what
// the send decides (mark, toast, block, friend request and one more try, history check)
// follows from the refusal's kind, the same in Chinese, English and Japanese.

#include "dialog_screen.h"
#include "home_fixture.h"
#include "run_task.h"
#include "test_main.h"

#include "home/home_stranger_gate.h"
#include "services/dm_api.h"
#include "services/social_api.h"
#include "ui/kit/center_toast.h"

#include <QScopeGuard>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

std::optional<TextMessage> byID(const ThreadPtr &thread, const QString &clientMsgID)
{
    for (const TextMessage &m : thread->messages) {
        if (m.clientMsgID() == clientMsgID)
            return m;
    }
    return std::nullopt;
}

} // namespace

class TestHomeSendFailures : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        mvApplyLang(MvLang::zh);
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void decidedOnTheKind_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("toast"); // source text; "" for none
        for (const auto &[scenario, toast] : QList<std::pair<const char *, const char *>>{
                 {"blocked by the peer", "您已被加入黑名单，不能发送消息"},
                 {"friends only", "你们还不是好友"},
                 {"no friend requests", "对方只接收好友的消息"},
                 {"lost acknowledgement", ""},
             }) {
            for (const MvLang lang : {MvLang::zh, MvLang::en, MvLang::ja}) {
                QTest::addRow("%s, %s", scenario, qPrintable(mvLangName(lang)))
                    << QString::fromUtf8(scenario) << int(lang) << QString::fromUtf8(toast);
            }
        }
    }
    void decidedOnTheKind()
    {
        QFETCH(QString, scenario);
        QFETCH(int, lang);
        QFETCH(QString, toast);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        SocialApi bobs(bob.session);
        if (scenario == QLatin1String("blocked by the peer")) {
            world->befriend(ann, bob);
            zt::runToEnd(bobs.block(ann.userID));
        } else if (scenario == QLatin1String("friends only")) {
            zt::runToEnd(DmApi(bob.session).setAllow(DmAllow::friends));
        } else if (scenario == QLatin1String("no friend requests")) {
            ProfileChange closed;
            closed.addPolicy = QStringLiteral("closed");
            zt::runToEnd(bobs.updateProfile(QString(), QStringLiteral("bob"), closed));
        } else {
            world->befriend(ann, bob);
        }
        hometest::DialogScreen screen;
        auto owned = std::make_unique<HomePageState>();
        HomePageState &home = *owned;
        HomePageInputs in;
        in.session = ann.session;
        in.screen = screen.page;
        home.mount(in);
        home.initState();
        const auto end = qScopeGuard([&] {
            if (home.gateway() && !home.gateway()->isClosed()) {
                auto closing = zt::launch(home.gateway()->close());
                (void)world->waitUntil([&] { return closing->done; });
            }
            home.account().threads().saveNow();
            owned.reset();
        });
        QVERIFY(world->waitUntil([&] { return home.start().booted() && home.account().people().friendsLoaded(); }));
        if (scenario == QLatin1String("lost acknowledgement"))
            world->server.setAckMode(devserver::AckMode::Drop);
        mvApplyLang(MvLang(lang));
        toastNotice().set(std::nullopt);
        world->server.recordRequests(true);

        const ThreadPtr *known = home.threads().find(threadKeyOf(bob.userID, false));
        const ThreadPtr thread = known ? *known : std::make_shared<Thread>(bob.userID, false, bob.nickname);
        home.threads().insert(thread->key(), thread);
        const TextMessage message = TextMessage(QStringLiteral("m-kind-1"), ann.userID, bob.userID,
                                                QStringLiteral("hello bob"), nowMs(), QString())
                                        .copyWith({.localStatus = QStringLiteral("pending")});
        thread->messages.append(message);
        auto sent = zt::launch(home.sendQueue().dispatchText(thread, message));
        QVERIFY(world->waitUntil([&] { return sent->done; }, 120'000));
        const std::optional<TextMessage> after = byID(thread, message.clientMsgID());
        QVERIFY(after);
        world->pass(200);
        const std::optional<ToastNotice> shown = toastNotice().value();

        if (scenario == QLatin1String("lost acknowledgement")) {
            // The acknowledgement is what got lost: the history shows the message arrived.
            QCOMPARE(after->localStatus(), QString());
            QVERIFY(!shown);
            return;
        }
        QCOMPARE(after->localStatus(), QStringLiteral("failed"));
        QVERIFY(shown);
        QCOMPARE(shown->text, L(toast));
        QCOMPARE(home.account().people().isBlockedBy(bob.userID), scenario == QLatin1String("blocked by the peer"));
        QCOMPARE(home.strangers().dmOpen(bob.userID).value_or(true), scenario != QLatin1String("no friend requests"));
        // A refusal for not being friends asks once more for the friendship from the chat
        // and tries again; nothing else does.
        const int asks = world->server.requestCount(QStringLiteral("/api/friend/add_friend"));
        QCOMPARE(asks, scenario == QLatin1String("friends only") ? 2 : 0);
    }
};

ZINDLE_TEST(TestHomeSendFailures)
#include "tst_home_send_failures.moc"
