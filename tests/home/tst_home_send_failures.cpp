// A message the service refuses, against the local service with the real gateway: what
// the send decides (mark, toast, block, friend request and one more try, history check)
// follows from the refusal's kind, the same in Chinese, English and Japanese. Where the
// send waits between a refusal and its decision (the friend request asked again after
// "not friends"), the language also changes in that wait: the refusal's text stays as
// it was made and the decision does not change.

#include "dialog_screen.h"
#include "home_fixture.h"
#include "run_task.h"
#include "test_main.h"

#include "core/friendly_error.h"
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
        QTest::addColumn<int>("failedIn");
        QTest::addColumn<int>("decidedIn");
        QTest::addColumn<QString>("toast"); // source text; "" for none
        for (const auto &[scenario, toast] : QList<std::pair<const char *, const char *>>{
                 {"blocked by the peer", "您已被加入黑名单，不能发送消息"},
                 {"friends only", "你们还不是好友"},
                 {"no friend requests", "对方只接收好友的消息"},
                 {"lost acknowledgement", ""},
             }) {
            for (const MvLang lang : {MvLang::zh, MvLang::en, MvLang::ja}) {
                QTest::addRow("%s, %s", scenario, qPrintable(mvLangName(lang)))
                    << QString::fromUtf8(scenario) << int(lang) << int(lang) << QString::fromUtf8(toast);
            }
        }
        // The second friend request is refused (the peer closed requests meanwhile): the
        // first refusal is what the send reports, in the language it was made in.
        const QList<std::pair<MvLang, MvLang>> langs{
            {MvLang::zh, MvLang::zh}, {MvLang::en, MvLang::en}, {MvLang::ja, MvLang::ja},
            {MvLang::zh, MvLang::en}, {MvLang::en, MvLang::ja}, {MvLang::ja, MvLang::zh},
        };
        for (const auto &[failedIn, decidedIn] : langs) {
            QTest::addRow("friends only, asked again and refused, %s then %s", qPrintable(mvLangName(failedIn)),
                          qPrintable(mvLangName(decidedIn)))
                << QStringLiteral("asked again and refused") << int(failedIn) << int(decidedIn)
                << QStringLiteral("你们还不是好友");
        }
    }
    void decidedOnTheKind()
    {
        QFETCH(QString, scenario);
        QFETCH(int, failedIn);
        QFETCH(int, decidedIn);
        QFETCH(QString, toast);
        const bool askedAgain = scenario == QLatin1String("asked again and refused");
        const QString addFriend = QStringLiteral("/api/friend/add_friend");
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        SocialApi bobs(bob.session);
        if (scenario == QLatin1String("blocked by the peer")) {
            world->befriend(ann, bob);
            zt::runToEnd(bobs.block(ann.userID));
        } else if (scenario == QLatin1String("friends only") || askedAgain) {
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
        // The text a toast shows is made once: a refusal's where it came, the send's own
        // where it decides.
        mvApplyLang(MvLang(askedAgain ? failedIn : decidedIn));
        const QString toastShown = toast.isEmpty() ? QString() : L(toast);
        mvApplyLang(MvLang(failedIn));
        toastNotice().set(std::nullopt);
        world->server.recordRequests(true);
        if (askedAgain)
            world->server.holdPath(addFriend);

        const ThreadPtr *known = home.threads().find(threadKeyOf(bob.userID, false));
        const ThreadPtr thread = known ? *known : std::make_shared<Thread>(bob.userID, false, bob.nickname);
        home.threads().insert(thread->key(), thread);
        const TextMessage message = TextMessage(QStringLiteral("m-kind-1"), ann.userID, bob.userID,
                                                QStringLiteral("hello bob"), nowMs(), QString())
                                        .copyWith({.localStatus = QStringLiteral("pending")});
        thread->messages.append(message);
        auto sent = zt::launch(home.sendQueue().dispatchText(thread, message));
        if (askedAgain) {
            // The first request goes through; the one asked again after the refusal waits
            // while the language changes and the peer closes requests.
            QVERIFY(world->waitUntil([&] { return world->server.requestCount(addFriend) == 1; }));
            world->server.releasePath(addFriend);
            world->server.holdPath(addFriend);
            QVERIFY(world->waitUntil([&] { return world->server.requestCount(addFriend) == 2; }));
            mvApplyLang(MvLang(decidedIn));
            ProfileChange closed;
            closed.addPolicy = QStringLiteral("closed");
            zt::runToEnd(bobs.updateProfile(QString(), QStringLiteral("bob"), closed));
            world->server.releasePath(addFriend);
        }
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
        // The toast keeps the words the failure was given; a Chinese text (a source text,
        // which may be a service's own words) is shown in the language now on screen.
        const bool madeInChinese = MvLang(failedIn) == MvLang::zh && MvLang(decidedIn) != MvLang::zh;
        QCOMPARE(shown->text, madeInChinese && !toast.isEmpty() ? L(toast) : toastShown);
        QCOMPARE(home.account().people().isBlockedBy(bob.userID), scenario == QLatin1String("blocked by the peer"));
        QCOMPARE(home.strangers().dmOpen(bob.userID).value_or(true), scenario != QLatin1String("no friend requests"));
        // A refusal for not being friends asks once more for the friendship from the chat
        // and tries again; nothing else does.
        const int asks = world->server.requestCount(addFriend);
        QCOMPARE(asks, scenario == QLatin1String("friends only") || askedAgain ? 2 : 0);
    }
};

ZINDLE_TEST(TestHomeSendFailures)
#include "tst_home_send_failures.moc"
