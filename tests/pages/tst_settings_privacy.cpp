// The privacy page against the local service: each write carries the page's nickname
// and bio with the current choices, a pick during a profile write changes nothing, an
// unchanged pick sends nothing, the direct-message note follows both choices, the
// last-seen group stays hidden when its service cannot be reached, a user without a
// nickname keeps none, and "not findable" makes another account's request fail.

#include "test_main.h"
#include "http_round_trip.h"
#include "page_world.h"

#include "core/chat_api_exception.h"
#include "pages/settings/privacy_page.h"
#include "pages/settings/settings_rows.h"
#include "services/dm_api.h"
#include "services/seen_api.h"

using namespace mv;
using namespace pagetest;

namespace {

PrivacyInputs inputsFor(PageWorld &world, const Account &a, const QString &nickname)
{
    PrivacyInputs in;
    in.api = world.social(a);
    in.nickname = nickname;
    in.bio = QStringLiteral("hello");
    return in;
}

SettingsChoiceRow *row(PrivacyPage *page, const QString &group, const QString &title)
{
    for (SettingsChoiceRow *r : page->rowsOf(group))
        if (r->title() == title)
            return r;
    return nullptr;
}

} // namespace

class TestSettingsPrivacy : public QObject {
    Q_OBJECT
private slots:
    // Turning "findable" off writes it with the current policies, the nickname and the
    // bio; another account's friend request is then refused.
    void findableOff()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        PrivacyInputs in = inputsFor(world, ann, QStringLiteral("Ann"));
        in.policy = QStringLiteral("open");
        in.groupInvite = QStringLiteral("ask");
        auto *page = new PrivacyPage(in);
        world.push<std::monostate>(page);
        QTest::mouseClick(page->findableRow(), Qt::LeftButton);
        QVERIFY(page->saving());
        QVERIFY(page->findableRow()->locked());
        QVERIFY(page->findableRow()->isOn()); // shown only once the service took it
        QVERIFY(world.waitUntil([&] { return !page->saving(); }));
        QVERIFY(!page->findable());
        QVERIFY(!page->findableRow()->isOn());
        const Person stored = world.await(world.social(ann)->myself());
        QCOMPARE(stored.findable, false);
        QCOMPARE(stored.addPolicy, QStringLiteral("open"));
        QCOMPARE(stored.groupInvite, QStringLiteral("ask"));
        QCOMPARE(stored.nickname, QStringLiteral("Ann"));
        QCOMPARE(stored.bio, QStringLiteral("hello"));
        QString refusal;
        try {
            world.await(world.social(bob)->addFriend(ann.userID, QStringLiteral("hi")));
        } catch (const ChatApiException &e) {
            refusal = e.message;
        }
        QCOMPARE(refusal, QStringLiteral("没有这个用户 ID"));
    }

    // The three guards: a policy pick during a profile write changes nothing; an
    // already chosen direct-message or last-seen value sends nothing; the three kinds of
    // write run side by side.
    void guards()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        auto *page = new PrivacyPage(inputsFor(world, ann, QStringLiteral("Ann")));
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return page->dm() && page->seen(); }));
        world.server.recordRequests(true);
        world.server.holdPath(QStringLiteral("/api/user/update_user_info"));
        QTest::mouseClick(row(page, QStringLiteral("invite"), QStringLiteral("要我点邀请才进群")), Qt::LeftButton);
        QVERIFY(page->saving());
        // The write reached the service and hangs there.
        QVERIFY(world.waitUntil(
            [&] { return world.server.requestCount(QStringLiteral("/api/user/update_user_info")) == 1; }));
        // Picked during the write: ignored, the old choice stays ticked.
        QTest::mouseClick(row(page, QStringLiteral("policy"), QStringLiteral("拒绝所有申请")), Qt::LeftButton);
        QVERIFY(row(page, QStringLiteral("policy"), QStringLiteral("需要我同意"))->isSelected());
        QVERIFY(!row(page, QStringLiteral("policy"), QStringLiteral("拒绝所有申请"))->isSelected());
        // The direct-message and last-seen writes do not wait for it.
        QTest::mouseClick(row(page, QStringLiteral("dm"), QStringLiteral("只有好友")), Qt::LeftButton);
        QTest::mouseClick(row(page, QStringLiteral("seen"), QStringLiteral("不允许任何人")), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] {
            return page->dm() == DmAllow::friends && page->seen() == SeenPrivacy::none;
        }));
        QVERIFY(page->saving());
        world.server.releasePath(QStringLiteral("/api/user/update_user_info"));
        QVERIFY(world.waitUntil([&] { return !page->saving(); }));
        QCOMPARE(page->groupInvite(), QStringLiteral("ask"));
        QCOMPARE(page->policy(), QStringLiteral("verify"));
        QCOMPARE(world.server.requestCount(QStringLiteral("/api/user/update_user_info")), 1);
        // The chosen values again: nothing is sent.
        const int dmWrites = world.server.requestCount(QStringLiteral("/svc/dm/setting"));
        const int seenWrites = world.server.requestCount(QStringLiteral("/svc/seen/setting"));
        QCOMPARE(dmWrites, 1);
        QCOMPARE(seenWrites, 1);
        QTest::mouseClick(row(page, QStringLiteral("dm"), QStringLiteral("只有好友")), Qt::LeftButton);
        QTest::mouseClick(row(page, QStringLiteral("seen"), QStringLiteral("不允许任何人")), Qt::LeftButton);
        QVERIFY(zt::httpRoundTrip(QUrl(world.server.baseUrl()))); // a write would have come before
        QCOMPARE(world.server.requestCount(QStringLiteral("/svc/dm/setting")), dmWrites);
        QCOMPARE(world.server.requestCount(QStringLiteral("/svc/seen/setting")), seenWrites);
    }

    // The note under the direct-message group shows while requests are refused and
    // strangers may still write.
    void dmNote_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QString>("dm");
        QTest::addColumn<bool>("shown");
        QTest::newRow("closed, all") << "拒绝所有申请" << "所有人" << true;
        QTest::newRow("closed, friends") << "拒绝所有申请" << "只有好友" << false;
        QTest::newRow("verify, all") << "需要我同意" << "所有人" << false;
    }
    void dmNote()
    {
        QFETCH(QString, policy);
        QFETCH(QString, dm);
        QFETCH(bool, shown);
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        auto *page = new PrivacyPage(inputsFor(world, ann, QStringLiteral("Ann")));
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return page->dm().has_value(); }));
        QTest::mouseClick(row(page, QStringLiteral("policy"), policy), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return !page->saving(); }));
        QTest::mouseClick(row(page, QStringLiteral("dm"), dm), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return !page->savingDm(); }));
        QCOMPARE(page->dmNoteShown(), shown);
    }

    // A refused write shows the service's message and keeps the old choice.
    void refusedWriteKeepsChoice()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        auto *page = new PrivacyPage(inputsFor(world, ann, QStringLiteral("Ann")));
        world.push<std::monostate>(page);
        world.server.answerPath(QStringLiteral("/api/user/update_user_info"), 200, QStringLiteral("ArgsError"));
        QTest::mouseClick(row(page, QStringLiteral("policy"), QStringLiteral("拒绝所有申请")), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return !page->saving(); }));
        QCOMPARE(page->policy(), QStringLiteral("verify"));
        QVERIFY(row(page, QStringLiteral("policy"), QStringLiteral("需要我同意"))->isSelected());
    }

    // Without the last-seen service the group stays hidden; the page still works.
    void seenUnreachable()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        world.server.answerPath(QStringLiteral("/svc/seen"), 503);
        auto *page = new PrivacyPage(inputsFor(world, ann, QStringLiteral("Ann")));
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return page->dm().has_value(); }));
        world.pass(200);
        QVERIFY(!page->seen());
        QVERIFY(page->rowsOf(QStringLiteral("seen")).isEmpty());
        QVERIFY(!page->momentsRow()); // no moments yet: no row
    }

    // A user without a nickname keeps none: the page writes back what it was given.
    void noNicknameStaysNone()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        // The nickname is cleared on the service side as a user without one would have.
        ProfileChange clear;
        world.await(world.social(ann)->updateProfile(QString(), QString(), clear));
        auto *page = new PrivacyPage(inputsFor(world, ann, QString()));
        world.push<std::monostate>(page);
        world.server.recordRequests(true);
        QTest::mouseClick(page->findableRow(), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return !page->saving(); }));
        bool checked = false;
        const QByteArray idAsNickname = "\"nickname\":\"" + ann.userID.toUtf8() + '"';
        for (const devserver::RecordedRequest &r : world.server.recordedRequests()) {
            if (r.path != QLatin1String("/api/user/update_user_info"))
                continue;
            checked = true;
            QVERIFY2(!r.body.contains(idAsNickname), r.body.constData());
        }
        QVERIFY(checked);
        QVERIFY(world.await(world.social(ann)->myself()).nickname != ann.userID);
    }
};

ZINDLE_TEST(TestSettingsPrivacy)
#include "tst_settings_privacy.moc"
