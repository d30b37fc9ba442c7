// With ZINDLE_GRAB_DIR set: PNGs of the settings pages, the refuse dialog and the
// stranger bar, light and dark, in Chinese and English (the language page also in
// Japanese and Traditional Chinese), to look at; each at a roomy width and at the
// narrowest window (420 wide, a single pane), whose names end in "_narrow".

#include "test_main.h"
#include "http_round_trip.h"
#include "settled_screen.h"
#include "page_world.h"

#include "chat/stranger_bar.h"
#include "home/home_appearance_page.h"
#include "pages/people/refuse_dialog.h"
#include "pages/settings/blacklist_page.h"
#include "pages/settings/devices_page.h"
#include "pages/settings/edit_profile_page.h"
#include "pages/settings/language_page.h"
#include "pages/settings/notifications_page.h"
#include "pages/settings/privacy_page.h"
#include "ui/toolkit/ui_env.h"

using namespace mv;
using namespace pagetest;

// Each mix of width, language and theme gets a world of its own. Chinese and English give ten
// pictures per mix (eight pages, the dialog, the stranger bars), the other two languages one: 8 x
// 10 + 8 x 1 = 88 files for a full run.
class TestSettingsPictures : public QObject {
    Q_OBJECT
private slots:
    void grabs()
    {
        // An unset and an empty variable both skip the test, so an ordinary run writes no files.
        const QString out = qEnvironmentVariable("ZINDLE_GRAB_DIR");
        if (out.isEmpty())
            QSKIP("ZINDLE_GRAB_DIR not set");
        for (const bool narrow : {false, true}) {
            for (const MvLang lang : {MvLang::zh, MvLang::en, MvLang::ja, MvLang::zhHant}) {
                for (const bool dark : {false, true}) {
                    PageWorld world;
                    // Only the narrow round changes the window; the roomy one keeps the size the
                    // stage comes with.
                    if (narrow)
                        world.stage->top.resize(420, 760);
                    // Language and theme are set before any page of this round is built, so no
                    // picture mixes two looks.
                    mvApplyLang(lang);
                    appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
                    // The shared end of each file name: theme, language name, then "_narrow" or
                    // nothing. The picture's own name goes in front, so the mixes never overwrite
                    // each other.
                    const QString look = QStringLiteral("%1_%2%3.png")
                                             .arg(dark ? "dark" : "light", mvLangName(lang), narrow ? "_narrow" : "");
                    // Pushes a page, waits for its loads, saves the whole window and pops the page
                    // again, so each call starts from the same stack.
                    const auto shot = [&](const QString &name, QWidget *page) {
                        world.push<std::monostate>(page);
                        // The pages' first loads answer over loopback (a few steps deep).
                        for (int i = 0; i < 6; ++i) {
                            QVERIFY(zt::httpRoundTrip(QUrl(world.server.baseUrl())));
                            world.pass(50);
                        }
                        // The grab waits for a settled screen, or it could catch the page halfway
                        // through a change.
                        QVERIFY(zt::settleScreen(&world.stage->top));
                        // QPixmap::save() creates no folders and returns false when it cannot
                        // write, so the folder named by ZINDLE_GRAB_DIR must already exist.
                        QVERIFY(world.stage->top.grab().save(out + QLatin1Char('/') + name + QLatin1Char('_') + look));
                        world.stage->nav->pop();
                        world.pass(50);
                    };
                    shot(QStringLiteral("language"), new LanguagePage);
                    // Japanese and Traditional Chinese stop after the language page, so this has
                    // to stay below that shot and above the account setup the other pages need.
                    if (lang == MvLang::ja || lang == MvLang::zhHant)
                        continue;
                    const Account ann = world.account(QStringLiteral("ann"));
                    const Account bob = world.account(QStringLiteral("bob"));
                    // Done before the blacklist shot, so that page has a person to show.
                    world.await(world.social(ann)->block(bob.userID));
                    const int64_t now = world.clock.nowMs();
                    LoginDevice here;
                    here.id = QStringLiteral("dev-here");
                    here.name = QStringLiteral("ThinkPad X1");
                    here.os = QStringLiteral("Linux 6.1");
                    here.at = now;
                    here.ip = QStringLiteral("10.0.0.8");
                    // Each further device starts as a copy of the one before, so a field not set
                    // again carries over; all three share one ip.
                    LoginDevice phone = here;
                    phone.id = QStringLiteral("dev-phone");
                    phone.name = QStringLiteral("Pixel 8");
                    phone.platform = 2;
                    phone.os = QStringLiteral("Android 14");
                    // One hour before the first device, in milliseconds.
                    phone.at = now - 3'600'000;
                    LoginDevice old = phone;
                    old.id = QStringLiteral("dev-old");
                    old.name = QStringLiteral("iPad");
                    old.platform = 9;
                    // 40 days are 3'456'000'000 ms, more than a 32-bit int holds (2'147'483'647);
                    // the LL makes the product 64-bit.
                    old.at = now - 40LL * 86'400'000;
                    ProfileChange devices;
                    devices.devices = QList<LoginDevice>{here, phone, old};
                    world.await(world.social(ann)->updateProfile(QStringLiteral("徒步爱好者"), QStringLiteral("Ann"), devices));
                    EditProfileInputs profile{world.social(ann), QStringLiteral("Ann"), QStringLiteral("徒步爱好者"), ann.userID,
                                              ann.email, QString(), {}, {}, {}};
                    shot(QStringLiteral("profile"), new EditProfilePage(profile));
                    shot(QStringLiteral("devices"), new DevicesPage(world.social(ann), QStringLiteral("dev-here")));
                    // None of the stored devices has an empty id, so here the page cannot tell
                    // which one it runs on; the shot before passes the first device's id.
                    shot(QStringLiteral("devices_unknown"), new DevicesPage(world.social(ann), QString()));
                    PrivacyInputs privacy;
                    privacy.api = world.social(ann);
                    privacy.nickname = QStringLiteral("Ann");
                    privacy.policy = QStringLiteral("closed");
                    shot(QStringLiteral("privacy"), new PrivacyPage(privacy));
                    shot(QStringLiteral("blacklist"), new BlacklistPage({world.social(ann), ann.userID, {}, {}}));
                    NotificationsInputs notes;
                    notes.sound = QStringLiteral("msg_argon");
                    notes.ring = QStringLiteral("ring_luna");
                    notes.systemStatus = []() -> QCoro::Task<QString> { co_return QStringLiteral("denied"); };
                    // The page gets a player that does nothing, so taking pictures makes no sound.
                    notes.play = [](QString) {};
                    shot(QStringLiteral("notifications"), new NotificationsPage(notes));
                    shot(QStringLiteral("appearance"), new AppearancePage);
                    // The refuse dialog, ticked.
                    auto refused = zt::launch(showRefuseDialog(world.stage->root, QStringLiteral("Carl")));
                    world.pass(100);
                    // The cast gives null if some other page is on top; then nothing is ticked and
                    // the picture is taken as it stands.
                    if (auto *d = qobject_cast<RefuseDialog *>(world.stage->nav->current()->page()))
                        d->tickRow()->toggle();
                    world.pass(100);
                    QVERIFY(world.stage->top.grab().save(out + QStringLiteral("/refuse_") + look));
                    // The dialog was launched, not awaited, because it has to stay open for the
                    // picture; this pop takes it away again.
                    world.stage->nav->pop();
                    world.pass(50);
                    // The stranger bar in its four states.
                    QWidget strip;
                    const int stripWidth = narrow ? 420 : 520;
                    // The strip is 280 high and the three gaps between bars take 18, so all four
                    // fit while their heights add up to at most 262.
                    strip.resize(stripWidth, 4 * 70);
                    int y = 0;
                    for (const StrangerState state :
                         {StrangerState::asked, StrangerState::waiting, StrangerState::refused, StrangerState::fresh}) {
                        auto bar = std::make_shared<StrangerBar>();
                        bar->state = state;
                        bar->name = QStringLiteral("Carl");
                        bar->busy = false;
                        auto *view = new StrangerBarView(&strip);
                        // The bar is set before the size is asked for, so the height belongs to
                        // the state being drawn.
                        view->setBar(bar);
                        // The strip has no layout; each view is placed by hand, and y moves down
                        // by its height and a gap of 6.
                        view->setGeometry(0, y, stripWidth, view->sizeHint().height());
                        y += view->sizeHint().height() + 6;
                    }
                    // Shown only after the views are added, because a child made under an already
                    // visible parent stays hidden until shown itself.
                    strip.show();
                    world.pass(50);
                    QVERIFY(strip.grab().save(out + QStringLiteral("/stranger_bar_") + look));
                }
            }
        }
        // The last round leaves the dark theme and Traditional Chinese set, and both outlive its
        // world, so they are put back here.
        appThemeMode().set(ThemeMode::light);
        mvApplyLang(MvLang::zh);
    }
};

ZINDLE_TEST(TestSettingsPictures)
#include "tst_settings_pictures.moc"
