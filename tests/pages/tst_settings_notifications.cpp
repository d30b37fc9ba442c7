// The notifications page: the switches show a toggle at once and report it, the warning
// row shows only while notifications are on and the system blocks them (read again on
// demand), and the sound chooser plays each tap, picks only a new sound, and stops the
// sound when it closes.

#include "test_main.h"
#include "ui/ui_fixture.h"

#include "bridge/sound_catalog.h"
#include "pages/settings/notifications_page.h"
#include "pages/settings/settings_rows.h"
#include "ui/kit/jb_row.h"

using namespace mv;
using namespace uitest;

namespace {

struct Calls {
    QList<bool> alerts;
    QList<bool> banners;
    QStringList sounds;
    QStringList rings;
    QStringList played;
    int opened = 0;
};

NotificationsInputs inputs(Calls &calls, std::shared_ptr<QString> status, bool banners = true)
{
    NotificationsInputs in;
    in.alerts = true;
    in.banners = banners;
    in.sound = QStringLiteral("msg_ceres");
    in.ring = QStringLiteral("ring_atria");
    in.onAlerts = [&calls](bool on) { calls.alerts << on; };
    in.onBanners = [&calls](bool on) { calls.banners << on; };
    in.onSound = [&calls](QString id) { calls.sounds << id; };
    in.onRing = [&calls](QString id) { calls.rings << id; };
    in.systemStatus = [status]() -> QCoro::Task<QString> { co_return *status; };
    in.openSystemSettings = [&calls] { ++calls.opened; };
    in.play = [&calls](QString id) { calls.played << id; };
    return in;
}

} // namespace

class TestSettingsNotifications : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useSourceTexts(); }

    // A toggle shows at once (the page is not built again with new inputs) and is
    // reported once per toggle.
    void switchesFollowToggles()
    {
        Calls calls;
        Stage stage;
        auto *page = new NotificationsPage(inputs(calls, std::make_shared<QString>(QStringLiteral("granted"))));
        stage.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/n")));
        settleFrames();
        QTest::mouseClick(page->alertsRow(), Qt::LeftButton);
        QVERIFY(!page->alertsRow()->isOn());
        page->alertsRow()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->alertsRow(), Qt::Key_Space);
        QVERIFY(page->alertsRow()->isOn());
        QTest::mouseClick(page->bannersRow(), Qt::LeftButton);
        QVERIFY(!page->bannersRow()->isOn());
        QCOMPARE(calls.alerts, (QList<bool>{false, true}));
        QCOMPARE(calls.banners, (QList<bool>{false}));
        settleFrames();
        QVERIFY(page->bannersRow()->isVisible());
    }

    void warning_data()
    {
        QTest::addColumn<bool>("banners");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("shown");
        QTest::newRow("on, denied") << true << "denied" << true;
        QTest::newRow("off, denied") << false << "denied" << false;
        QTest::newRow("on, granted") << true << "granted" << false;
        QTest::newRow("on, unsupported") << true << "unsupported" << false;
    }
    void warning()
    {
        QFETCH(bool, banners);
        QFETCH(QString, status);
        QFETCH(bool, shown);
        Calls calls;
        Stage stage;
        auto state = std::make_shared<QString>(status);
        auto *page = new NotificationsPage(inputs(calls, state, banners));
        stage.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/n")));
        QTRY_COMPARE(page->systemStatus(), status);
        QCOMPARE(page->warningShown(), shown);
        if (!shown)
            return;
        // Turning notifications off hides it; on again, it is back.
        QTest::mouseClick(page->bannersRow(), Qt::LeftButton);
        QVERIFY(!page->warningShown());
        QTest::mouseClick(page->bannersRow(), Qt::LeftButton);
        QVERIFY(page->warningShown());
        // Allowed in the system settings, then back in the program: read again, gone.
        *state = QStringLiteral("granted");
        auto check = run(page->checkSystem());
        QTRY_VERIFY(check->done);
        QVERIFY(!page->warningShown());
    }

    // The chooser: the ticked sound plays and picks nothing; two others play and are
    // picked; the chosen ring tone shows in its row at once; closing stops the sound.
    void chooser()
    {
        Calls calls;
        Stage stage;
        auto *page = new NotificationsPage(inputs(calls, std::make_shared<QString>(QStringLiteral("granted"))));
        stage.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/n")));
        settleFrames();
        QCOMPARE(page->ringRow()->options().value, QStringLiteral("Atria"));
        page->ringRow()->tap();
        settleFrames();
        auto *picker = qobject_cast<SoundPickerPage *>(stage.nav->current()->page());
        QVERIFY(picker);
        QCOMPARE(picker->rows().size(), mvRingSounds().size());
        QCOMPARE(picker->rows().first()->title(), QStringLiteral("Atria"));
        QVERIFY(picker->rows().first()->isSelected());
        QTest::mouseClick(picker->rows().first(), Qt::LeftButton);
        QCOMPARE(calls.played, QStringList{"ring_atria"});
        QVERIFY(calls.rings.isEmpty());
        picker->rows().at(2)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker->rows().at(2), Qt::Key_Return);
        QTest::keyClick(picker->rows().at(2), Qt::Key_Up);
        QVERIFY(picker->rows().at(1)->hasFocus());
        QTest::keyClick(picker->rows().at(1), Qt::Key_Return);
        QCOMPARE(calls.rings, (QStringList{mvRingSounds().at(2), mvRingSounds().at(1)}));
        QCOMPARE(calls.played.size(), 3);
        QVERIFY(picker->rows().at(1)->isSelected() && !picker->rows().at(2)->isSelected());
        QCOMPARE(page->ring(), mvRingSounds().at(1));
        picker->close();
        QTRY_COMPARE(calls.played.last(), QStringLiteral("none"));
        QCOMPARE(page->ringRow()->options().value, mvSoundName(mvRingSounds().at(1)));
        QVERIFY(calls.sounds.isEmpty());
    }
};

ZINDLE_TEST(TestSettingsNotifications)
#include "tst_settings_notifications.moc"
