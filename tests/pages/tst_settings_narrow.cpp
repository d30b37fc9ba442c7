// The settings pages at the narrowest room they get: the smallest window (420 wide, one
// pane) and the detail pane of the smallest split window (640 less the 300 of the list
// and the divider). Every control and text stays inside the page: nothing reaches past
// its right edge and no page scrolls sideways.

#include "test_main.h"
#include "http_round_trip.h"
#include "settled_screen.h"
#include "page_world.h"

#include "home/home_appearance_page.h"
#include "pages/settings/blacklist_page.h"
#include "pages/settings/devices_page.h"
#include "pages/settings/edit_profile_page.h"
#include "pages/settings/language_page.h"
#include "pages/settings/notifications_page.h"
#include "pages/settings/privacy_page.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

using namespace mv;
using namespace pagetest;

namespace {

// The visible widgets of the page that reach past its sides, by class and name.
QStringList pastTheSides(QWidget *page)
{
    // Gathers one text per offence instead of stopping at the first, so a failed row names
    // everything that sticks out; an empty list means the page fits.
    QStringList out;
    const QRect room(0, 0, page->width(), page->height());
    for (QWidget *w : page->findChildren<QWidget *>()) {
        // isVisibleTo() asks about visibility inside the page, so a part the page keeps hidden is
        // not measured, and neither is one without width.
        if (!w->isVisibleTo(page) || w->width() <= 0)
            continue;
        // Nested widgets have positions relative to their own parents, so each is mapped to page
        // coordinates before it is compared with the page's sides.
        const QRect at(w->mapTo(page, QPoint(0, 0)), w->size());
        // QRect::right() is left + width - 1: on a page 339 wide the limit is 338, so a child at 0
        // with width 339 passes and one with width 340 is reported. Top and bottom are not
        // compared.
        if (at.left() < room.left() || at.right() > room.right())
            out << QStringLiteral("%1 '%2' at %3..%4 of %5")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->accessibleName())
                       .arg(at.left())
                       .arg(at.right())
                       .arg(page->width());
    }
    // The scroll bar's maximum is above 0 when the content is wider than the viewport, which
    // catches an area that would scroll even if each widget looked at so far is inside.
    for (QAbstractScrollArea *area : page->findChildren<QAbstractScrollArea *>())
        if (area->isVisibleTo(page) && area->horizontalScrollBar()->maximum() > 0)
            out << QStringLiteral("%1 scrolls sideways").arg(QString::fromLatin1(area->metaObject()->className()));
    return out;
}

} // namespace

// Each data row builds one page in a fresh world of that width and language, waits for its loads,
// and measures it with pastTheSides().
class TestSettingsNarrow : public QObject {
    Q_OBJECT
private slots:
    // Seven pages, two widths and two languages make 28 rows. The width 339 is 640 - 300 - 1, the
    // last 1 being the divider.
    void pagesKeepInside_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lang");
        for (const char *page : {"profile", "devices", "privacy", "blacklist", "notifications", "language", "appearance"})
            for (const int width : {420, 339})
                for (const MvLang lang : {MvLang::zh, MvLang::en})
                    QTest::addRow("%s %d %s", page, width, qPrintable(mvLangName(lang)))
                        << QString::fromLatin1(page) << width << int(lang);
    }
    void pagesKeepInside()
    {
        QFETCH(QString, page);
        QFETCH(int, width);
        QFETCH(int, lang);
        PageWorld world;
        // The language and the width are set before the page is built, so its first layout already
        // has the row's texts and room.
        mvApplyLang(MvLang(lang));
        world.stage->top.resize(width, 700);
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        QWidget *shown = nullptr;
        if (page == QLatin1String("profile")) {
            shown = new EditProfilePage({world.social(ann), QStringLiteral("Ann"), QStringLiteral("徒步爱好者"), ann.userID,
                                         ann.email, QString(), {}, {}, {}});
        } else if (page == QLatin1String("devices")) {
            // The long name and system text press on the row's width; the second device is copied
            // from this one after they are set, so both rows carry them.
            LoginDevice here;
            here.id = QStringLiteral("dev-here");
            here.name = QStringLiteral("ThinkPad X1 Carbon Gen 11 (work laptop)");
            here.os = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
            here.at = world.clock.nowMs();
            here.ip = QStringLiteral("192.168.100.200");
            LoginDevice other = here;
            other.id = QStringLiteral("dev-other");
            other.platform = 2;
            other.at -= 3'600'000;
            ProfileChange devices;
            devices.devices = QList<LoginDevice>{here, other};
            // The devices are stored, and the write awaited, before the page that loads them
            // exists.
            world.await(world.social(ann)->updateProfile(QString(), QStringLiteral("Ann"), devices));
            shown = new DevicesPage(world.social(ann), QStringLiteral("dev-here"));
        } else if (page == QLatin1String("privacy")) {
            PrivacyInputs privacy;
            privacy.api = world.social(ann);
            privacy.nickname = QStringLiteral("Ann");
            privacy.policy = QStringLiteral("closed");
            shown = new PrivacyPage(privacy);
        } else if (page == QLatin1String("blacklist")) {
            // Somebody has to be blocked first, or the page would have no person's row to measure.
            world.await(world.social(ann)->block(bob.userID));
            shown = new BlacklistPage({world.social(ann), ann.userID, {}, {}});
        } else if (page == QLatin1String("notifications")) {
            NotificationsInputs notes;
            notes.sound = QStringLiteral("msg_argon");
            notes.ring = QStringLiteral("ring_luna");
            // Of the statuses tried in the notifications test, only "denied" can bring up the
            // warning row.
            notes.systemStatus = []() -> QCoro::Task<QString> { co_return QStringLiteral("denied"); };
            notes.play = [](QString) {};
            shown = new NotificationsPage(notes);
        } else if (page == QLatin1String("language")) {
            shown = new LanguagePage;
        } else {
            // Any name not matched above ends here, so a new name in the data needs its own branch
            // or the appearance page is measured in its place.
            shown = new AppearancePage;
        }
        world.push<std::monostate>(shown);
        // The pages' first loads answer over loopback (a few steps deep).
        for (int i = 0; i < 6; ++i) {
            // An answer to this request shows the server has had time for the page's earlier ones;
            // the pass then lets the page act on them and send the next.
            QVERIFY(zt::httpRoundTrip(QUrl(world.server.baseUrl())));
            world.pass(50);
        }
        QVERIFY(zt::settleScreen(&world.stage->top));
        // pastTheSides() measures against the page's own width, so a page that had grown wider
        // than the row asks would pass unnoticed without this check.
        QCOMPARE(shown->width(), width);
        const QStringList past = pastTheSides(shown);
        QVERIFY2(past.isEmpty(), qPrintable(past.join(QStringLiteral("; "))));
        QVERIFY(world.escaped.isEmpty());
        mvApplyLang(MvLang::zh);
    }
};

ZINDLE_TEST(TestSettingsNarrow)
#include "tst_settings_narrow.moc"
