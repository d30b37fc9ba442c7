// The demo data set read through the client services, so that it keeps serving what the
// screens show: friends, requests, blacklist, groups, roles, mutes, pins, link state,
// the waiting invitation and the DM rule.

#include <algorithm>
#include "test_main.h"

#include "social_fixture.h"

#include "services/dm_api.h"
#include "services/invite_api.h"

#include <QTest>

using namespace mv;
using namespace st;

class TestDemoGraph : public QObject {
    Q_OBJECT
private slots:
    void demoGraphReadsThroughTheServices()
    {
        devserver::Options options;
        options.demo = true;
        devserver::DevServer server(options);
        QVERIFY(server.listen(0));
        Endpoints::setApiRootOverride(server.baseUrl());
        const auto session = [&server](const char *name) {
            const QString id = server.userIdOf(QString::fromLatin1(name) + QStringLiteral("@zindle.example"));
            return Session{id, server.issueToken(id), QString(), QString()};
        };
        const Session alice = session("alice");
        const Session bob = session("bob");
        const Session carol = session("carol");
        const Session dave = session("dave");
        const Session erin = session("erin");
        SocialApi api(alice);

        const QList<Person> friends = valueOf(api.friends());
        QCOMPARE(friends.size(), 2);
        const auto bobEntry = std::find_if(friends.begin(), friends.end(), [&](const Person &p) { return p.userID == bob.userID; });
        QVERIFY(bobEntry != friends.end());
        QVERIFY(!bobEntry->remark.isEmpty());
        const QList<FriendRequest> incoming = valueOf(api.incomingRequests());
        QCOMPARE(incoming.size(), 1);
        QCOMPARE(incoming.first().fromUserID, dave.userID);
        const QList<FriendRequest> outgoing = valueOf(api.outgoingRequests());
        QCOMPARE(outgoing.size(), 1);
        QCOMPARE(outgoing.first().toUserID, erin.userID);
        const QList<Person> blocked = valueOf(SocialApi(bob).blacklist());
        QCOMPARE(blocked.size(), 1);
        QCOMPARE(blocked.first().userID, dave.userID);
        QCOMPARE(valueOf(DmApi(alice).look({erin.userID})).open.value(erin.userID, true), false);

        // The demo group: an admin, a muted member, a notice, two pins on real messages;
        // beside it the plain group alice and bob share.
        const QList<GroupRoom> groups = valueOf(api.groups());
        QCOMPARE(groups.size(), 2);
        const auto withNotice = std::find_if(groups.cbegin(), groups.cend(), [](const GroupRoom &g) { return g.hasNotice(); });
        QVERIFY(withNotice != groups.cend());
        QCOMPARE(std::count_if(groups.cbegin(), groups.cend(), [](const GroupRoom &g) { return g.hasNotice(); }), 1);
        const GroupRoom demo = *withNotice;
        QCOMPARE(demo.ownerUserID, alice.userID);
        QVERIFY(demo.hasNotice());
        QCOMPARE(demo.settings.kickPolicy, QStringLiteral("admin"));
        QCOMPARE(demo.settings.memberPrivacy, QStringLiteral("hideIdStaff"));
        QCOMPARE(demo.settings.pins.size(), 2);
        for (const GroupPin &pin : demo.settings.pins)
            QVERIFY(pin.seq > 0 && !pin.id.isEmpty());
        bool sawAdmin = false;
        bool sawMuted = false;
        for (const GroupMember &m : valueOf(api.allMembers(demo.groupID))) {
            sawAdmin = sawAdmin || (m.userID == bob.userID && m.roleLevel == 60);
            sawMuted = sawMuted || (m.userID == dave.userID && m.isMuted());
        }
        QVERIFY(sawAdmin);
        QVERIFY(sawMuted);

        // The public group: a join link, history off.
        const QList<GroupRoom> bobGroups = valueOf(SocialApi(bob).groups());
        QString publicID;
        for (const GroupRoom &g : bobGroups) {
            const GroupLinkState link = valueOf(InviteApi(carol).groupLink(g.groupID));
            if (link.isPublic) {
                QVERIFY(!link.history);
                QVERIFY(!link.code.isEmpty());
                publicID = g.groupID;
            }
        }
        QVERIFY(!publicID.isEmpty());

        // The private group's invitation waits for Alice: the card is in her chat with Carol
        // and the offer lets her in.
        const QList<TextMessage> chat = valueOf(api.pullSeqRange(single(alice.userID, carol.userID), 1, 50));
        const auto card = std::find_if(chat.begin(), chat.end(), [](const TextMessage &m) {
            return m.serviceKind() == QLatin1String("group_invite");
        });
        QVERIFY(card != chat.end());
        QVERIFY(succeeds(api.acceptGroupInvite(jsonText(*parseJsonObject(card->text().toUtf8()), "groupID"), carol.userID)));
        QCOMPARE(valueOf(api.groups()).size(), groups.size() + 1);
        Endpoints::setApiRootOverride(std::nullopt);
    }
};

ZINDLE_TEST(TestDemoGraph)
#include "tst_demo_graph.moc"
