// The device list in the own profile extras: reading it, the merge of this device's
// entry, the limit of five devices, rename and removal.

#include "test_main.h"

#include "social_fixture.h"

#include "core/clock.h"
#include "core/lang.h"

#include <QTest>

using namespace mv;
using namespace st;

namespace {

// Builds an entry with a name derived from its ID. A first of 0 means that the first sign-in is
// not known; code, alias and the other fields stay at their defaults, so the tests can see what
// the services fill in.
LoginDevice device(const QString &id, int64_t at, int64_t first = 0)
{
    LoginDevice d;
    d.id = id;
    d.name = QStringLiteral("Name ") + id;
    d.platform = 5;
    d.at = at;
    d.first = first;
    return d;
}

// Keeps the list order, because several tests check the order of the devices as well as which ones
// remain.
QStringList idsOf(const QList<LoginDevice> &list)
{
    QStringList out;
    for (const LoginDevice &d : list)
        out << d.id;
    return out;
}

} // namespace

// Each test gets its own service with the account ann. Most tests seed a device list through
// updateProfile(), run one device call, and check the list it returns; many also read the profile
// back with myself() to see that the same list was stored.
class TestDevices : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_service = std::make_unique<Service>();
        m_ann = m_service->account(QStringLiteral("ann"));
        // Needs the session of the account, so the service and the account have to exist first.
        m_api = std::make_unique<SocialApi>(m_ann.session);
    }
    void cleanup()
    {
        // Takes out the clock that mergeKeepsStoredValues() installs; it is a local of that test.
        Clock::install(nullptr);
        // The client goes before the service it talks to.
        m_api.reset();
        m_service.reset();
    }

    // The code is the last four ASCII letters or digits of the ID, in upper case and padded with
    // zeros on the left. "x1y2z3" gives Y2Z3, "a-b" has just two usable characters and gives 00AB,
    // and from "设备-é9" only the 9 counts, giving 0009.
    void deviceCodes_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("code");
        QTest::newRow("time and random number") << "1700000000000000-52341234" << "1234";
        QTest::newRow("short") << "a-b" << "00AB";
        QTest::newRow("no letters or digits") << "--" << "0000";
        QTest::newRow("mixed") << "x1y2z3" << "Y2Z3";
        QTest::newRow("not ascii letters") << "设备-é9" << "0009";
    }
    void deviceCodes()
    {
        QFETCH(QString, id);
        QFETCH(QString, code);
        QCOMPARE(deviceCodeOf(id), code);
    }

    void readList_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("not a list") << R"({"id":"a"})" << QStringList();
        QTest::newRow("repeated ID: the first wins; no ID skipped")
            << R"([{"id":" a ","name":"first"},{"id":"a","name":"second"},{"name":"none"},7,{"id":""},{"id":"b"}])"
            << QStringList{"a", "b"};
    }
    void readList()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, ids);
        const QList<LoginDevice> list = readDevices(*parseJson(json));
        QCOMPARE(idsOf(list), ids);
        // The one row with a result has two entries, so index 1 is valid here. Its second entry
        // has neither name nor code: it gets the general word for a device, and the code 000B from
        // its ID.
        if (!list.isEmpty()) {
            QCOMPARE(list[0].name, QStringLiteral("first"));
            QCOMPARE(list[1].name, L(QStringLiteral("设备")));
            QCOMPARE(list[1].code, QStringLiteral("000B"));
        }
    }

    // The title is the first of these that is not blank after trimming: the alias, the name, the
    // general word. The short code likewise prefers the stored code and otherwise derives one from
    // the ID, here x1 to 00X1.
    void titles()
    {
        LoginDevice d = device(QStringLiteral("x1"), 1);
        d.alias = QStringLiteral(" Mine ");
        QCOMPARE(d.title(), QStringLiteral("Mine"));
        d.alias = QStringLiteral(" ");
        QCOMPARE(d.title(), QStringLiteral("Name x1"));
        d.name.clear();
        QCOMPARE(d.title(), L(QStringLiteral("设备")));
        QCOMPARE(d.shortCode(), QStringLiteral("00X1"));
        d.code = QStringLiteral(" C0DE ");
        QCOMPARE(d.shortCode(), QStringLiteral("C0DE"));
    }

    // Empty values of the given device keep the stored ones; at 0 is now; first stays.
    void mergeKeepsStoredValues()
    {
        // A fixed start makes "now" an exact value that the written activity time can be compared
        // with.
        VirtualClock clock(1'800'000'000'000);
        Clock::install(&clock);
        LoginDevice stored = device(QStringLiteral("dev-1"), 5'000, 1'000);
        stored.ip = QStringLiteral("1.2.3.4");
        stored.country = QStringLiteral("Japan");
        stored.os = QStringLiteral("Windows 11");
        stored.ver = QStringLiteral("Z1.1.49");
        stored.code = QStringLiteral("AB12");
        stored.alias = QStringLiteral("Office");
        ProfileChange seed;
        seed.devices = QList<LoginDevice>{stored};
        QVERIFY(succeeds(m_api->updateProfile(QString(), QStringLiteral("ann"), seed)));

        LoginDevice given;
        given.id = QStringLiteral("dev-1");
        // A name of spaces counts as empty, so the stored name has to win.
        given.name = QStringLiteral("  ");
        given.platform = 5;
        given.ver = QStringLiteral("Z1.1.50");
        given.first = 77; // never taken from the given device
        // The flag says whether the device has just joined. False is enough here because dev-1 is
        // already in the list and is merged in place.
        const QList<LoginDevice> written = valueOf(m_api->noteDevice(given, false));
        QCOMPARE(written.size(), 1);
        const LoginDevice &d = written[0];
        QCOMPARE(d.at, clock.nowMs());
        QCOMPARE(d.name, stored.name);
        QVERIFY(d.ip.isEmpty()); // a stored public address is dropped, the country kept
        QCOMPARE(d.country, stored.country);
        QCOMPARE(d.os, stored.os);
        // A value that is given replaces the stored one, in contrast to the fields left empty
        // above.
        QCOMPARE(d.ver, QStringLiteral("Z1.1.50"));
        QCOMPARE(d.code, QStringLiteral("AB12"));
        QCOMPARE(d.first, 1'000);
        QCOMPARE(d.alias, QStringLiteral("Office"));
        // The returned list must be what the service now holds, not merely a local merge.
        QCOMPARE(valueOf(m_api->myself()).devices, written);
    }

    void newDeviceFirstSignIn()
    {
        LoginDevice given = device(QStringLiteral("dev-9"), 9'000);
        given.name = QString();
        const QList<LoginDevice> written = valueOf(m_api->noteDevice(given, true));
        QCOMPARE(written.size(), 1);
        // With no first sign-in given, a device that has just joined takes its activity time,
        // 9,000, as the first one.
        QCOMPARE(written[0].first, 9'000);
        QCOMPARE(written[0].name, L(QStringLiteral("设备")));
        QCOMPARE(written[0].code, deviceCodeOf(QStringLiteral("dev-9")));
    }

    // A device missing from the list is not added back unless it has just joined.
    void missingDeviceIsNotAddedBack()
    {
        ProfileChange seed;
        seed.devices = QList<LoginDevice>{device(QStringLiteral("other"), 10)};
        QVERIFY(succeeds(m_api->updateProfile(QString(), QStringLiteral("ann"), seed)));
        // Recording starts after the seed, so the seed's own update is not counted below.
        m_service->server.recordRequests(true);
        const QList<LoginDevice> found = valueOf(m_api->noteDevice(device(QStringLiteral("me"), 20), false));
        QCOMPARE(idsOf(found), QStringList{QStringLiteral("other")});
        // Since nothing is added, the profile is not written at all; the list found is simply
        // returned.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/user/update_user_info")).size(), 0);
    }

    // Five stored devices and a new one: the new one first, then the four latest sign-ins
    // in their stored order. A device without first counts its last activity.
    void fiveDeviceLimit_data()
    {
        // firsts[i] and ats[i] belong to the device "d" followed by i, so both lists of a row need
        // the same length.
        QTest::addColumn<QList<qint64>>("firsts");
        QTest::addColumn<QList<qint64>>("ats");
        QTest::addColumn<QStringList>("kept");
        // The first sign-ins 500, 400, 300 and 200 are the four latest, so d1 with 100 goes
        // although all were active at the same time.
        QTest::newRow("earliest first sign-in goes")
            << QList<qint64>{300, 100, 500, 400, 200} << QList<qint64>{900, 900, 900, 900, 900}
            << QStringList{"new", "d0", "d2", "d3", "d4"};
        // d4 has no first sign-in and is ranked by its activity, 50. That is earlier than the 100
        // of d1, so d4 goes and d1 stays.
        QTest::newRow("no first: the last activity counts")
            << QList<qint64>{300, 100, 500, 400, 0} << QList<qint64>{900, 900, 900, 900, 50}
            << QStringList{"new", "d0", "d1", "d2", "d3"};
        // A stored list may already be over the limit. Next to the new device there is room for
        // 600, 500, 400 and 300, so d1 and d4 both go.
        QTest::newRow("six stored: two go")
            << QList<qint64>{600, 100, 500, 400, 200, 300} << QList<qint64>{1, 1, 1, 1, 1, 1}
            << QStringList{"new", "d0", "d2", "d3", "d5"};
        // Four and the new one make exactly five, which is still allowed.
        QTest::newRow("four stored: all stay")
            << QList<qint64>{4, 3, 2, 1} << QList<qint64>{1, 1, 1, 1} << QStringList{"new", "d0", "d1", "d2", "d3"};
    }
    void fiveDeviceLimit()
    {
        QFETCH(QList<qint64>, firsts);
        QFETCH(QList<qint64>, ats);
        QFETCH(QStringList, kept);
        QList<LoginDevice> stored;
        for (qsizetype i = 0; i < firsts.size(); ++i)
            stored << device(QStringLiteral("d%1").arg(i), ats[i], firsts[i]);
        ProfileChange seed;
        seed.devices = stored;
        QVERIFY(succeeds(m_api->updateProfile(QString(), QStringLiteral("ann"), seed)));
        // The flag is true because a device that is not listed is added only when it has just
        // joined.
        const QList<LoginDevice> written = valueOf(m_api->noteDevice(device(QStringLiteral("new"), 1'000), true));
        QCOMPARE(idsOf(written), kept);
        QCOMPARE(idsOf(valueOf(m_api->myself()).devices), kept);
    }

    void rename()
    {
        ProfileChange seed;
        seed.devices = QList<LoginDevice>{device(QStringLiteral("a"), 1), device(QStringLiteral("b"), 2)};
        QVERIFY(succeeds(m_api->updateProfile(QString(), QStringLiteral("ann"), seed)));
        // The alias comes first and the ID second. Both are strings, so swapping them would
        // compile and look for a device called "  Laptop ".
        QList<LoginDevice> list = valueOf(m_api->renameDevice(QStringLiteral("  Laptop "), QStringLiteral("b")));
        QCOMPARE(list[1].alias, QStringLiteral("Laptop"));
        QCOMPARE(list[1].title(), QStringLiteral("Laptop"));
        // The device that was not named keeps its empty alias.
        QCOMPARE(list[0].alias, QString());
        list = valueOf(m_api->myself()).devices;
        QCOMPARE(list[1].title(), QStringLiteral("Laptop"));
        // An empty alias clears it: the name shows again.
        list = valueOf(m_api->renameDevice(QString(), QStringLiteral("b")));
        // With the alias gone, title() falls back to the name that rename left untouched.
        QCOMPARE(list[1].title(), QStringLiteral("Name b"));
        QCOMPARE(valueOf(m_api->myself()).devices[1].alias, QString());
        // No such device: written unchanged.
        m_service->server.recordRequests(true);
        // An unknown ID is not an error: the call returns the list as it was and still sends one
        // update, counted next.
        QCOMPARE(idsOf(valueOf(m_api->renameDevice(QStringLiteral("x"), QStringLiteral("zz")))),
                 (QStringList{"a", "b"}));
        QCOMPARE(m_service->requestsTo(QStringLiteral("/user/update_user_info")).size(), 1);
    }

    void removal_data()
    {
        QTest::addColumn<int>("op"); // 0 dropDevices keep, 1 dropDevices onlyID, 2 dropStaleDevices
        QTest::addColumn<QString>("keepID");
        QTest::addColumn<QString>("onlyID");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("sign out the others") << 0 << "b" << "" << QStringList{"b"};
        // "_gone" matches none of the devices, so nothing is protected by it. With onlyID set, the
        // call removes that one device instead of all but keepID.
        QTest::newRow("sign out one") << 1 << "_gone" << "b" << QStringList{"a", "c", "d"};
        QTest::newRow("sign out one not listed: unchanged") << 1 << "_gone" << "zz" << QStringList{"a", "b", "c", "d"};
        // The limit passed below is 1,000. b was last active at 200 and goes; a with 100 is spared
        // as this device, c because 0 means no known activity, and d because 5,000 is recent.
        QTest::newRow("stale: keeps recent, no activity and this device") << 2 << "a" << "" << QStringList{"a", "c", "d"};
    }
    void removal()
    {
        QFETCH(int, op);
        QFETCH(QString, keepID);
        QFETCH(QString, onlyID);
        QFETCH(QStringList, kept);
        // a: old (this device), b: old, c: no activity known, d: recent.
        ProfileChange seed;
        seed.devices = QList<LoginDevice>{device(QStringLiteral("a"), 100), device(QStringLiteral("b"), 200),
                                          device(QStringLiteral("c"), 0), device(QStringLiteral("d"), 5'000)};
        QVERIFY(succeeds(m_api->updateProfile(QString(), QStringLiteral("ann"), seed)));
        m_service->server.recordRequests(true);
        QList<LoginDevice> written;
        if (op == 0)
            written = valueOf(m_api->dropDevices(keepID));
        else if (op == 1)
            written = valueOf(m_api->dropDevices(keepID, onlyID));
        else
            written = valueOf(m_api->dropStaleDevices(keepID, 1'000));
        QCOMPARE(idsOf(written), kept);
        QCOMPARE(idsOf(valueOf(m_api->myself()).devices), kept);
        // Exactly one update is expected in each row, including the one where no device matches
        // and the list stays the same.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/user/update_user_info")).size(), 1);
    }

    // Last seen never goes back, even when the device that raised it is removed.
    void lastSeenOutlivesTheDevice()
    {
        // Last seen follows the latest activity in the list, here the 5,000 of b. Once b is
        // removed only the 100 of a remains, yet the profile must still say 5,000.
        ProfileChange seed;
        seed.devices = QList<LoginDevice>{device(QStringLiteral("a"), 100), device(QStringLiteral("b"), 5'000)};
        QVERIFY(succeeds(m_api->updateProfile(QString(), QStringLiteral("ann"), seed)));
        QCOMPARE(valueOf(m_api->dropDevices(QStringLiteral("_gone"), QStringLiteral("b"))).size(), 1);
        const Person me = valueOf(m_api->myself());
        QCOMPARE(me.lastSeen, 5'000);
        // A successful write through this client leaves a non-zero write time on it.
        QVERIFY(m_api->profileWrittenAt() > 0);
    }

private:
    std::unique_ptr<Service> m_service;
    Account m_ann;
    // Declared after the service, so on destruction too it goes first.
    std::unique_ptr<SocialApi> m_api;
};

ZINDLE_TEST(TestDevices)
#include "tst_devices.moc"
