// Device sessions: several devices of one account stay signed in side by side, a new
// sign-in replaces only its own device's session, and a device taken off the profile's
// device list by another device loses its session at once (token refused, gateway link
// kicked and closed). Also the test control that makes demo chats.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QTest>

using namespace dstest;

class TestDevServerDevices : public ServiceTest {
    Q_OBJECT

    json::array deviceList(const QStringList &ids)
    {
        json::array list;
        for (const QString &id : ids)
            list.emplace_back(json::object{{"id", jstr(id)}, {"name", "PC"}, {"platform", 5}, {"at", 1}});
        return list;
    }
    Reply writeDevices(const QString &token, const QStringList &ids)
    {
        const QString ex = QString::fromUtf8(devserver::toBytes(json::object{{"devices", deviceList(ids)}}));
        return h->call(QStringLiteral("/api/user/update_user_info"),
                       {{"userInfo", json::object{{"userID", jstr(alice.userID)}, {"ex", jstr(ex)}}}}, token);
    }
    qint64 tokenCheck(const QString &token)
    {
        return h->call(QStringLiteral("/api/user/get_users_info"), {{"userIDs", json::array{jstr(alice.userID)}}},
                       token)
            .errCode();
    }
    QString dial(const QString &token) const
    {
        Account a = alice;
        a.token = token;
        return h->dialUrl(a);
    }

private slots:
    void init() { QVERIFY(fresh(1)); }
    void cleanup() { h.reset(); }

    void devicesStaySignedInSideBySide()
    {
        const QString one = h->server.issueDeviceToken(alice.userID, QStringLiteral("dev-1"));
        const QString two = h->server.issueDeviceToken(alice.userID, QStringLiteral("dev-2"));
        QCOMPARE(tokenCheck(one), 0);
        QCOMPARE(tokenCheck(two), 0);
        // A new sign-in on dev-1 ends only dev-1's earlier session.
        const QString again = h->server.issueDeviceToken(alice.userID, QStringLiteral("dev-1"));
        QCOMPARE(tokenCheck(one), 1506);
        QCOMPARE(tokenCheck(two), 0);
        QCOMPARE(tokenCheck(again), 0);
    }

    void droppedDeviceIsSignedOutAtOnce_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("oneRevoked");
        QTest::newRow("dev-1 removed by dev-2") << QStringList{"dev-1", "dev-2"} << QStringList{"dev-2"} << true;
        QTest::newRow("list rewritten, dev-1 kept") << QStringList{"dev-1", "dev-2"} << QStringList{"dev-2", "dev-1"}
                                                    << false;
        QTest::newRow("dev-1 never listed") << QStringList{"dev-2"} << QStringList{"dev-2", "dev-3"} << false;
        QTest::newRow("everything removed") << QStringList{"dev-1", "dev-2"} << QStringList{} << true;
    }
    void droppedDeviceIsSignedOutAtOnce()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, oneRevoked);
        const QString one = h->server.issueDeviceToken(alice.userID, QStringLiteral("dev-1"));
        const QString two = h->server.issueDeviceToken(alice.userID, QStringLiteral("dev-2"));
        QCOMPARE(writeDevices(two, before).errCode(), 0);
        Link link;
        QVERIFY(link.open(dial(one)));
        QTRY_COMPARE(h->server.linkCount(alice.userID), 1);

        QCOMPARE(writeDevices(two, after).errCode(), 0);
        if (oneRevoked) {
            QVERIFY(link.waitReq(2002)); // the kick comes first, then the link closes
            QTRY_VERIFY(link.closed);
            QCOMPARE(tokenCheck(one), 1506);
            QCOMPARE(h->server.linkCount(alice.userID), 0);
        } else {
            QVERIFY(!link.waitReq(2002, 200));
            QVERIFY(!link.closed);
            QCOMPARE(tokenCheck(one), 0);
        }
        // The device that wrote the list keeps its session unless it removed itself.
        const bool twoDropped = before.contains(QStringLiteral("dev-2")) && !after.contains(QStringLiteral("dev-2"));
        QCOMPARE(tokenCheck(two), twoDropped ? 1506 : 0);
    }

    void demoChatsControl()
    {
        const Reply made = h->call(QStringLiteral("/_test/demo-chats"),
                                   {{"userID", jstr(alice.userID)}, {"count", 12}, {"messages", 2}});
        QCOMPARE(made.errCode(), 0);
        QCOMPARE(num(made.data().at("made")), 12);
        const Reply groups = h->call(QStringLiteral("/api/group/get_joined_group_list"),
                                     {{"fromUserID", jstr(alice.userID)},
                                      {"pagination", json::object{{"pageNumber", 1}, {"showNumber", 100}}}},
                                     alice.token);
        QCOMPARE(groups.errCode(), 0);
        QCOMPARE(groups.data().at("groups").as_array().size(), std::size_t(12));
        const Reply bad = h->call(QStringLiteral("/_test/demo-chats"), {{"userID", jstr(alice.userID)}, {"count", 0}});
        QCOMPARE(bad.errCode(), 1001);
    }

};

ZINDLE_TEST(TestDevServerDevices)
#include "tst_devserver_devices.moc"
