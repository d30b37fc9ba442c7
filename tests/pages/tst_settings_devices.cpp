// The devices page against the local service: the labels at their boundaries, ending
// another session (whose token the service then refuses), the actions withheld while
// this device is unknown, the quiet refresh that rebuilds nothing for an unchanged list
// and stops with the page, and device lists hidden from other users.

#include "test_main.h"
#include "page_world.h"

#include "core/chat_api_exception.h"
#include "pages/settings/device_labels.h"
#include "pages/settings/devices_page.h"
#include "ui/kit/jb_row.h"
#include "ui/toolkit/dialog_script.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTimeZone>

using namespace mv;
using namespace pagetest;

namespace {

// 2027-01-15 12:00 local time.
qint64 noonOf(int year, int month, int day, int hour = 12, int minute = 0)
{
    // With no time zone given, QDateTime reads the date and time as local, so the expected labels
    // hold in whatever zone the test runs.
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

LoginDevice device(const QString &id, const QString &name, int64_t at, int64_t platform = 5)
{
    LoginDevice d;
    d.id = id;
    d.name = name;
    d.at = at;
    d.platform = platform;
    d.os = QStringLiteral("Linux");
    // The last four characters in capitals: "devab12" gives "AB12", the code that lineAndDetail
    // expects.
    d.code = id.right(4).toUpper();
    return d;
}

// Writes the device list into the account's profile as its devices would.
void listDevices(PageWorld &world, const Account &a, const QList<LoginDevice> &devices)
{
    // The list is handed over whole, so a caller adding a device names the earlier ones again.
    // Awaiting the update makes sure the service has it before a page loads.
    ProfileChange change;
    change.devices = devices;
    world.await(world.social(a)->updateProfile(QString(), a.nickname, change));
}

// Null when no row has the ID. Look the row up again after a reload instead of keeping the
// pointer, as a changed list rebuilds the rows.
DeviceRow *rowOf(DevicesPage *page, const QString &id)
{
    for (DeviceRow *r : page->rows())
        if (r->device().id == id)
            return r;
    return nullptr;
}

} // namespace

// The label tests call plain functions with a fixed "now". The others build their own PageWorld,
// write a device list for Ann, push a DevicesPage and wait for its first load before they look at
// it, so no test depends on what another one left behind.
class TestSettingsDevices : public QObject {
    Q_OBJECT
private slots:
    void seenLabels_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("label");
        const qint64 now = noonOf(2027, 1, 15);
        // Zero and negative times both count as unknown and get the same words instead of a date
        // around 1970.
        QTest::newRow("unknown") << qint64(0) << now << "最近登录";
        QTest::newRow("negative") << qint64(-5) << now << "最近登录";
        QTest::newRow("today") << noonOf(2027, 1, 15, 9, 5) << now << "今天 09:05";
        // Yesterday has no word of its own: the day before already shows as a date, and the year
        // is added only when it differs from that of "now".
        QTest::newRow("yesterday") << noonOf(2027, 1, 14, 9, 5) << now << "1月14日 09:05";
        QTest::newRow("last year") << noonOf(2026, 12, 31, 23, 59) << now << "2026年12月31日 23:59";
    }
    void seenLabels()
    {
        QFETCH(qint64, at);
        QFETCH(qint64, now);
        QFETCH(QString, label);
        uitest::useSourceTexts();
        QCOMPARE(seenLabel(at, now), label);
    }

    void staleBoundary_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("stale");
        // 30 days × 86,400,000 ms = 2,592,000,000 ms. The limit itself is still fresh; one
        // millisecond more makes the device stale.
        QTest::newRow("exactly 30 days") << qint64(2'592'000'000) << false;
        QTest::newRow("one ms more") << qint64(2'592'000'001) << true;
        QTest::newRow("a minute") << qint64(60'000) << false;
    }
    void staleBoundary()
    {
        QFETCH(qint64, age);
        QFETCH(bool, stale);
        const int64_t now = noonOf(2027, 1, 15);
        QCOMPARE(isStale(device(QStringLiteral("d1"), QStringLiteral("PC"), now - age), now), stale);
        // An unknown time is never stale.
        QVERIFY(!isStale(device(QStringLiteral("d1"), QStringLiteral("PC"), 0), now));
    }

    void lineAndDetail_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("detail");
        QTest::newRow("this device") << true << "" << qint64(60'000) << "这台 · Linux · 编号 AB12 · 1.2.3.4"
                                     << "当前这台设备\nLinux\n编号 AB12\n应用 Z1.1.50\n1.2.3.4\n当前会话";
        // An age of 0 stands for an unknown time here. With an alias set, the detail adds the
        // model, since the title no longer shows the device's own name.
        QTest::newRow("other, renamed") << false << "家里" << qint64(0) << "最近登录 · Linux · 编号 AB12 · 1.2.3.4"
                                        << "型号 Desk\nLinux\n编号 AB12\n应用 Z1.1.50\n1.2.3.4\n最近登录";
        // 30 days before 2027-01-15 12:00 is 2026-12-16 12:00, and the extra millisecond takes it
        // to 11:59:59.999, shown as 11:59. The line calls the device stale while the detail still
        // gives the time.
        QTest::newRow("other, stale") << false << "" << qint64(2'592'000'001)
                                      << "可能已失效 · Linux · 编号 AB12 · 1.2.3.4"
                                      << "Linux\n编号 AB12\n应用 Z1.1.50\n1.2.3.4\n2026年12月16日 11:59";
    }
    void lineAndDetail()
    {
        QFETCH(bool, mine);
        QFETCH(QString, alias);
        QFETCH(qint64, age);
        QFETCH(QString, line);
        QFETCH(QString, detail);
        uitest::useSourceTexts();
        const int64_t now = noonOf(2027, 1, 15);
        // Age 0 becomes time 0, the unknown time, and not "seen just now".
        LoginDevice d = device(QStringLiteral("devab12"), QStringLiteral("Desk"), age ? now - age : 0);
        d.alias = alias;
        d.ip = QStringLiteral("1.2.3.4");
        d.ver = QStringLiteral("Z1.1.50");
        QCOMPARE(deviceLine(d, mine, now), line);
        QCOMPARE(deviceDetail(d, mine, now), detail);
    }

    // Ending another device's session: the list drops it and its token is refused.
    void endOneSession()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const int64_t now = world.clock.nowMs();
        listDevices(world, ann, {device(QStringLiteral("dev-here"), QStringLiteral("Laptop"), now),
                                 device(QStringLiteral("dev-away"), QStringLiteral("Phone"), now - 60'000, 2)});
        // The other device signed in with its own token.
        Account away = ann;
        // The token is tied to the device ID in the list above, which is how ending that entry's
        // session can make this very token invalid.
        away.session.token = world.server.issueDeviceToken(ann.userID, QStringLiteral("dev-away"));
        auto awayApi = std::make_shared<SocialApi>(away.session);
        // Shows that the token works beforehand, so the refusal at the end can only come from the
        // ended session.
        QVERIFY(world.await(awayApi->myself()).userID == ann.userID);

        auto *page = new DevicesPage(world.social(ann), QStringLiteral("dev-here"));
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return !page->loading(); }));
        QCOMPARE(page->mine().size(), 1);
        QCOMPARE(page->others().size(), 1);
        DeviceRow *other = rowOf(page, QStringLiteral("dev-away"));
        // Another device's row has an active drop button, while this device's row has none at all.
        // That differs from unknownDeviceEndsNothing, where the buttons exist but are inactive.
        QVERIFY(other && other->dropButton());
        QVERIFY(other->dropButton()->isActive());
        QVERIFY(!rowOf(page, QStringLiteral("dev-here"))->dropButton());
        // Two answers are queued, one for each dialog in turn, and they must be in place before
        // the click that opens the first.
        DialogScript script;
        script.next().tap(L("删除"));
        script.next().tap(L("删除"));
        QTest::mouseClick(other->dropButton(), Qt::LeftButton);
        // The click only starts the work; the entry goes once the dialogs are answered and the
        // service has replied.
        QVERIFY(world.waitUntil([&] { return page->others().isEmpty(); }));
        QCOMPARE(script.seen().at(0).title, QStringLiteral("结束会话"));
        QCOMPARE(script.seen().at(0).body, QStringLiteral("「Phone」会退出这个账号，需要重新登录。"));
        QCOMPARE(page->mine().size(), 1);
        // Only the service's own refusal counts. An exception of another type is not caught here
        // and fails the test.
        bool refused = false;
        try {
            world.await(awayApi->myself());
        } catch (const ChatApiException &) {
            refused = true;
        }
        QVERIFY(refused);
    }

    // Without this device's ID nothing is this device: every entry is another one, and
    // nothing that ends a session is offered, since it would end this one as well.
    void unknownDeviceEndsNothing()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const int64_t now = world.clock.nowMs();
        listDevices(world, ann, {device(QStringLiteral("dev-here"), QStringLiteral("Laptop"), now),
                                 device(QStringLiteral("dev-away"), QStringLiteral("Phone"), now - 60'000)});
        // The empty ID stands for a device that could not be told, so no entry can match it.
        auto *page = new DevicesPage(world.social(ann), QString());
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return !page->loading(); }));
        QVERIFY(page->mine().isEmpty());
        QCOMPARE(page->others().size(), 2);
        QVERIFY(!page->canEnd());
        for (DeviceRow *r : page->rows()) {
            QVERIFY(r->dropButton());
            QVERIFY(!r->dropButton()->isActive());
        }
        // The row for dropping the others stays in view but disabled, in line with canEnd().
        QVERIFY(page->dropOthersRow());
        QVERIFY(!page->dropOthersRow()->isEnabled());
        // The device menu offers the rename only.
        DialogScript script;
        // The step only closes the menu again. What matters is the labels the script noted when
        // the menu opened.
        script.next().dismiss();
        // Started without awaiting, since the task goes on until the menu is answered.
        startDetached(page->openDevice(page->others().first()));
        QVERIFY(world.waitUntil([&] { return script.seen().size() == 1; }));
        QCOMPARE(script.seen().at(0).labels.contains(QStringLiteral("结束这个会话")), false);
        QVERIFY(script.seen().at(0).labels.contains(QStringLiteral("改个名字")));
        // Asked directly, the drops do nothing.
        world.server.recordRequests(true);
        // Recording was switched on just before, after the list had been written, so the profile
        // update made by listDevices is not counted and any request found here would come from the
        // drops.
        startDetached(page->dropOthers());
        startDetached(page->dropOne(page->others().first()));
        // There is no event to wait for when nothing should happen, so the detached tasks get some
        // time to send a request if they were going to.
        world.pass(100);
        QCOMPARE(world.server.requestCount(QStringLiteral("/api/user/update_user_info")), 0);
        QCOMPARE(page->others().size(), 2);
    }

    // The quiet refresh: an unchanged list rebuilds nothing, a new device appears by
    // itself, and a closed page asks no more.
    void quietRefresh()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const int64_t now = world.clock.nowMs();
        const LoginDevice here = device(QStringLiteral("dev-here"), QStringLiteral("Laptop"), now);
        listDevices(world, ann, {here});
        auto *page = new DevicesPage(world.social(ann), QStringLiteral("dev-here"));
        auto out = world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return !page->loading(); }));
        // Taken after the first load, whose own build must not be mistaken for one made by a
        // refresh.
        const int builds = page->builds();
        world.server.recordRequests(true);
        // Two requests prove that the refresh really ran. Without this wait the build count would
        // match simply because nothing had been asked yet.
        QVERIFY(world.waitUntil([&] { return world.server.requestCount(QStringLiteral("/api/user/get_users_info")) >= 2; },
                                10'000));
        QCOMPARE(page->builds(), builds);
        listDevices(world, ann, {here, device(QStringLiteral("dev-new"), QStringLiteral("Tablet"), now)});
        // Nothing in the test tells the page about the new device, so it can only come in through
        // a later refresh.
        QVERIFY(world.waitUntil([&] { return page->others().size() == 1; }, 10'000));
        QVERIFY(rowOf(page, QStringLiteral("dev-new")));
        page->close();
        QVERIFY(world.waitUntil([&] { return out->done; }));
        // Lets a request already under way at closing be counted before the number is taken as the
        // baseline.
        world.pass(200);
        const int asked = world.server.requestCount(QStringLiteral("/api/user/get_users_info"));
        // Longer than the 10,000 ms within which the open page had to refresh above, so a timer
        // that outlived the page would show up as an extra request.
        world.pass(12'000);
        QCOMPARE(world.server.requestCount(QStringLiteral("/api/user/get_users_info")), asked);
    }

    // Stale devices: offered only when one is stale; clearing keeps this device and the
    // ones of unknown time.
    void clearStale()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const int64_t now = world.clock.nowMs();
        // With the limit at 30 days, both dev-here (40 days) and dev-old (31 days) are past it.
        // Only dev-old may go: this device is spared whatever its age, and dev-nil has no time to
        // judge by.
        listDevices(world, ann, {device(QStringLiteral("dev-here"), QStringLiteral("Laptop"), now - 40LL * 86'400'000),
                                 device(QStringLiteral("dev-old"), QStringLiteral("Old"), now - 31LL * 86'400'000),
                                 device(QStringLiteral("dev-nil"), QStringLiteral("Nil"), 0)});
        auto *page = new DevicesPage(world.social(ann), QStringLiteral("dev-here"));
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return !page->loading(); }));
        QVERIFY(page->dropStaleRow());
        // As in endOneSession, both answers are queued before the tap.
        DialogScript script;
        script.next().tap(L("删除"));
        script.next().tap(L("删除"));
        page->dropStaleRow()->tap();
        // Three entries less dev-old leave two.
        QVERIFY(world.waitUntil([&] { return page->devices().size() == 2; }));
        QCOMPARE(page->mine().size(), 1);
        QCOMPARE(page->others().first().id, QStringLiteral("dev-nil"));
        // The row is made again after the clearing, and neither this device nor the one of unknown
        // time brings it back.
        QVERIFY(!page->dropStaleRow());
    }

    // Renaming from the device menu: the dialog takes Enter, the name is stored trimmed
    // and shows as the row's title; Escape leaves the name as it was.
    void rename()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        listDevices(world, ann, {device(QStringLiteral("dev-here"), QStringLiteral("Laptop"), world.clock.nowMs())});
        auto *page = new DevicesPage(world.social(ann), QStringLiteral("dev-here"));
        world.push<std::monostate>(page);
        QVERIFY(world.waitUntil([&] { return !page->loading(); }));
        // Reports failure through its result, because QVERIFY returns without a value and cannot
        // stand in a lambda that gives a bool. The caller's QVERIFY then stops the test.
        const auto typeInDialog = [&](const QString &text, Qt::Key key) {
            startDetached(page->rename(page->mine().first()));
            QLineEdit *edit = nullptr;
            // The dialog may not be on top yet in the first rounds; until then the current page
            // gives no line edit and the search is repeated.
            if (!world.waitUntil([&] {
                    edit = world.stage->nav->current()->page()->findChild<QLineEdit *>();
                    return edit != nullptr;
                }))
                return false;
            edit->setFocus();
            if (edit->text().isEmpty()) // filled with the current name
                return false;
            // Typing then replaces the current name instead of adding to it.
            edit->selectAll();
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, key);
            return true;
        };
        // The two blanks on either side must be gone from the stored name: "  Home  " becomes
        // "Home".
        QVERIFY(typeInDialog(QStringLiteral("  Home  "), Qt::Key_Return));
        QVERIFY(world.waitUntil([&] { return page->mine().first().alias == QStringLiteral("Home"); }));
        QCOMPARE(page->mine().first().title(), QStringLiteral("Home"));
        QVERIFY(typeInDialog(QStringLiteral("Office"), Qt::Key_Escape));
        // A wrongly sent rename would need a moment to come back, so time passes before the old
        // name is confirmed.
        world.pass(200);
        QCOMPARE(page->mine().first().alias, QStringLiteral("Home"));
    }

    // Other users never see the device list.
    void devicesHiddenFromOthers()
    {
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        listDevices(world, ann, {device(QStringLiteral("dev-here"), QStringLiteral("Laptop"), world.clock.nowMs())});
        // Ann sees her own device, so the empty list Bob gets means it was withheld, not that it
        // was never stored.
        QCOMPARE(world.await(world.social(ann)->myself()).devices.size(), 1);
        const std::optional<Person> seen = world.await(world.social(bob)->userByID(ann.userID));
        QVERIFY(seen);
        QVERIFY(seen->devices.isEmpty());
    }
};

ZINDLE_TEST(TestSettingsDevices)
#include "tst_settings_devices.moc"
