// The settings a signed-in user reaches: every section of the settings list opens its
// page (in the detail pane of the split layout, pushed over the home screen in the
// single pane), the built pages lead on to theirs (the app lock from the account and
// security page, the chat background from the appearance page), the sections that are
// not built yet say so, and the own QR card and the scan page open from the home screen.

#include "home_screen.h"
#include "test_main.h"

#include "account/account_security_page.h"
#include "account/app_lock_settings.h"
#include "account/own_ids.h"
#include "account/qr_scan.h"
#include "account/qr_scan_page.h"
#include "account/qr_sheet.h"
#include "core/appearance.h"
#include "home/home_appearance_page.h"
#include "home/home_detail_host.h"
#include "home/home_settings_list.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/chat_look_page.h"
#include "ui/kit/jb_id_pill.h"
#include "ui/kit/jb_row.h"
#include "ui/toolkit/motion.h"
#include "update/version_page.h"

#include <QScopeGuard>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

// The page a settings row opened: the detail pane's page (split) or the page pushed
// over the home screen (single pane); none yet.
QWidget *openedPage(const HomeScreen &screen, bool split)
{
    if (split) {
        SettingsDetail *detail = screen.frame().detail();
        return detail ? detail->page() : nullptr;
    }
    return screen.top() != screen.page() ? screen.top() : nullptr;
}

// The navigator a page opened from the hosted page lands on.
Navigator *hostNavigator(const HomeScreen &screen, bool split)
{
    return split ? screen.frame().detail()->navigator() : const_cast<Navigator *>(&screen.nav);
}

QWidget *openSection(HomeWorld &world, HomeScreen &screen, const QString &row, bool split)
{
    screen.home().navigation().onTab(2);
    if (!world.waitUntil([&] { return screen.frame().settingsList()->isVisible(); }))
        return nullptr;
    screen.frame().settingsList()->onRow(row);
    QWidget *page = nullptr;
    (void)world.waitUntil([&] { return (page = openedPage(screen, split)) != nullptr; });
    return page;
}

} // namespace

class TestHomeSettingsPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    void sectionOpensItsPage_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("shown"); // the page's class, or "" for the not-yet page
        const QList<std::tuple<const char *, SettingsSection, const char *>> rows{
            {"security", SettingsSection::security, "mv::AccountSecurityPage"},
            {"appearance", SettingsSection::appearance, "mv::AppearancePage"},
            {"version", SettingsSection::version, "mv::VersionPage"},
            {"profile", SettingsSection::profile, "mv::EditProfilePage"},
            {"notifications", SettingsSection::notifications, "mv::NotificationsPage"},
            {"devices", SettingsSection::devices, "mv::DevicesPage"},
            {"privacy", SettingsSection::privacy, "mv::PrivacyPage"},
            {"blacklist", SettingsSection::blacklist, "mv::BlacklistPage"},
            {"language", SettingsSection::language, "mv::LanguagePage"},
            {"downloads", SettingsSection::downloads, "mv::DownloadsPage"},
            {"stickers", SettingsSection::stickers, "mv::stickers::MyStickersPage"},
        };
        for (const auto &[row, section, shown] : rows)
            QTest::newRow(row) << QString::fromLatin1(row) << int(section) << QString::fromLatin1(shown);
    }
    void sectionOpensItsPage()
    {
        QFETCH(QString, row);
        QFETCH(int, section);
        QFETCH(QString, shown);
        for (const bool split : {true, false}) {
            HomeWorld world;
            const Account alice = world.account(QStringLiteral("alice"));
            HomeScreen screen(world, alice, split ? HomeScreen::wide : HomeScreen::narrow);
            QWidget *page = openSection(world, screen, row, split);
            QVERIFY2(page, split ? "split" : "single pane");
            if (shown.isEmpty()) {
                QCOMPARE(page->objectName(), QStringLiteral("placeholderPage"));
                QCOMPARE(page->accessibleName(), sectionTitle(SettingsSection(section)));
                QCOMPARE(page->accessibleDescription(), L(QStringLiteral("这个功能还没有开放")));
            } else {
                QCOMPARE(QString::fromLatin1(page->metaObject()->className()), shown);
            }
            if (split) {
                QCOMPARE(screen.home().screen().settingsSection, std::optional<SettingsSection>(SettingsSection(section)));
                QCOMPARE(screen.top(), screen.page()); // in the pane, not over the window
            }
            // Its back button returns to the settings.
            static_cast<MvPage *>(page)->close();
            QVERIFY(world.waitUntil([&] {
                return split ? !screen.home().screen().settingsSection.has_value() : screen.top() == screen.page();
            }));
            QVERIFY(world.escaped.isEmpty());
        }
    }

    // The line of a section that is not built yet, in every language.
    void notYetPageSaysSo_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("line");
        QTest::newRow("zh") << int(MvLang::zh) << QStringLiteral("这个功能还没有开放");
        QTest::newRow("en") << int(MvLang::en) << QStringLiteral("This isn't available yet");
        QTest::newRow("ja") << int(MvLang::ja) << QStringLiteral("この機能はまだ利用できません");
        QTest::newRow("zhHant") << int(MvLang::zhHant) << QStringLiteral("這個功能還沒有開放");
    }
    void notYetPageSaysSo()
    {
        QFETCH(int, lang);
        QFETCH(QString, line);
        mvApplyLang(MvLang(lang));
        std::unique_ptr<QWidget> page(makePlaceholderPage(sectionTitle(SettingsSection::privacy)));
        QCOMPARE(page->accessibleDescription(), line);
        QCOMPARE(page->accessibleName(), sectionTitle(SettingsSection::privacy));
    }

    // The built pages open theirs inside the pane: the app lock from the account and
    // security page, the chat background from the appearance page, whose theme choice
    // applies at once.
    void builtPagesLeadOn_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("split") << true;
        QTest::newRow("single pane") << false;
    }
    void builtPagesLeadOn()
    {
        QFETCH(bool, split);
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        HomeScreen screen(world, alice, split ? HomeScreen::wide : HomeScreen::narrow);

        auto *security = qobject_cast<AccountSecurityPage *>(openSection(world, screen, QStringLiteral("security"), split));
        QVERIFY(security);
        QCOMPARE(security->session().email, alice.email);
        QCOMPARE(security->lockLine(), L(QStringLiteral("打开 Zindle 时需要输入密码")));
        QTest::mouseClick(security->lockRow(), Qt::LeftButton);
        Navigator *nav = hostNavigator(screen, split);
        QVERIFY(world.waitUntil([&] { return qobject_cast<AppLockIntroPage *>(nav->current()->page()); }));
        static_cast<MvPage *>(nav->current()->page())->close();
        QVERIFY(world.waitUntil([&] { return nav->current()->page() == security; }));
        security->close();
        QVERIFY(world.waitUntil([&] { return !openedPage(screen, split); }));

        auto *look = qobject_cast<AppearancePage *>(openSection(world, screen, QStringLiteral("appearance"), split));
        QVERIFY(look);
        QTest::mouseClick(look->chatSkin()->wallpaperRow(), Qt::LeftButton);
        nav = hostNavigator(screen, split);
        QVERIFY(world.waitUntil([&] { return qobject_cast<ChatWallpaperPage *>(nav->current()->page()); }));
        static_cast<MvPage *>(nav->current()->page())->close();
        QVERIFY(world.waitUntil([&] { return nav->current()->page() == look; }));

        const ThemeMode before = appThemeMode().value();
        const auto restore = qScopeGuard([before] { appThemeMode().set(before); });
        QCOMPARE(look->themeChoices().size(), 3);
        QVERIFY(look->themeChoices().contains(QStringLiteral("*") + themeModeLabel(before)));
        const ThemeMode other = before == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
        for (JbRow *row : look->findChildren<JbRow *>())
            if (row->options().title == themeModeLabel(other) && row->isVisible()) {
                QTest::mouseClick(row, Qt::LeftButton);
                break;
            }
        QCOMPARE(appThemeMode().value(), other);
        QCOMPARE(storedThemeMode(), other);
        QVERIFY(look->themeChoices().contains(QStringLiteral("*") + themeModeLabel(other)));
        // The chosen row's check mark sits whole inside its row, clear of the edge.
        for (JbRow *row : look->findChildren<JbRow *>()) {
            if (!row->property("chosen").toBool() || !row->options().trailing)
                continue;
            const QRect mark = row->options().trailing->geometry();
            QVERIFY2(!mark.isEmpty() && row->rect().contains(mark) && mark.right() < row->width() - 4,
                     qPrintable(row->options().title));
        }
        QCOMPARE(look->scaleChoices().size(), int(deskScales().size()));
        QVERIFY(world.escaped.isEmpty());
    }

    // The QR button of my ID shows my card; the scan page opens from the home screen and
    // an expired channel link it reads is told as expired.
    void ownQrCardAndScanPage()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        HomeScreen screen(world, alice, HomeScreen::wide);
        screen.home().navigation().onTab(2);
        QVERIFY(world.waitUntil([&] { return screen.frame().settingsList()->isVisible(); }));
        auto *pill = screen.frame().settingsList()->findChild<JbIdPill *>();
        QVERIFY(pill);
        QWidget *qr = pill->childAt(pill->qrRect().center().toPoint());
        QVERIFY(qr);
        QCOMPARE(qr->accessibleName(), L(QStringLiteral("二维码")));
        QTest::mouseClick(qr, Qt::LeftButton);
        QrSheet *sheet = nullptr;
        QVERIFY(world.waitUntil([&] { return (sheet = screen.nav.findChild<QrSheet *>()) && sheet->link(); }));
        QVERIFY(sheet->userCard());
        QCOMPARE(*sheet->link(), mvUserLink(alice.userID));
        screen.nav.pop();
        QVERIFY(world.waitUntil([&] { return screen.top() == screen.page(); }));

        startDetached(screen.home().pages().scanFriend());
        QrScanPage *scan = nullptr;
        QVERIFY(world.waitUntil([&] { return (scan = qobject_cast<QrScanPage *>(screen.top())); }));
        startDetached(scan->flow()->handle(QStringLiteral("zindle-test://open?channel=ch-0123456789ab")));
        QVERIFY(world.waitUntil([&] { return screen.top() == screen.page(); }));
        QVERIFY(world.waitUntil([&] {
            return toastNotice().value() && toastNotice().value()->text == L(QStringLiteral("该邀请已过期"));
        }));
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestHomeSettingsPages)
#include "tst_home_settings_pages.moc"
