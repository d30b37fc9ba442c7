// The version page: the support mail, the terms agreement line, the build and service
// lines, the manual check with each of its outcomes (no connection, up to date, an
// offer, a double tap), the offer line that follows the update service, the links,
// and pictures of the page.

#include "test_main.h"
#include "tst_update_support.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/mv_pressable.h"
#include "update/version_page.h"

#include <QDateTime>

using namespace mv;
using ut::UpdateEnv;

namespace {

// Tests the version page's text helpers directly, then builds pages on an UpdateEnv, taps their
// rows and reads the result. A manual check runs from the tapped row to the manifest on the local
// server and ends in a toast, or in a dialog whose answer opens the download link. Tests run the
// event loop until checking() turns false before they judge the outcome. The toast notice is
// shared by the whole process, so a test that reads it clears it first. This path is the key under
// which the server counts manifest requests.
const QString kManifest = QStringLiteral("/mv-version.json");

// No notice gives an empty string, so a data row can use an empty text to say that no toast is
// expected.
QString lastToast()
{
    const auto &t = toastNotice().value();
    return t ? t->text : QString();
}

} // namespace

class TestVersionPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_font = ut::useScreenDefaults(); }
    void cleanupTestCase() { ut::restoreFont(m_font); }
    // Returns to light after each test, because the last pass of pictures() ends in dark.
    void cleanup() { appThemeMode().set(ThemeMode::light); }

    void supportMail_data()
    {
        QTest::addColumn<QString>("userID");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("mail");
        const QString to = QStringLiteral("mailto:support@zindle.example");
        // Both parts are trimmed first: " Ann Lee " and " u42 " become "Ann Lee (u42)", with the
        // spaces written as %20 and the parentheses left as they are.
        QTest::newRow("both") << " u42 " << " Ann Lee " << to + "?subject=Ann%20Lee%20(u42)";
        // A nickname of spaces alone trims to nothing, and the ID then stands without parentheses.
        QTest::newRow("no nickname: the ID alone") << "u42" << "  " << to + "?subject=u42";
        // The three escapes are the UTF-8 bytes of the one character.
        QTest::newRow("no ID: the nickname alone") << "" << "安" << to + "?subject=%E5%AE%89";
        // With nothing to say, the whole query is left out rather than sent as an empty subject.
        QTest::newRow("neither: no subject") << "" << "" << to;
        // Left unescaped, "&" would start another mail field and "#" would cut off the rest as a
        // fragment.
        QTest::newRow("characters a URI component escapes") << "" << "a&b=c?d#e/f" << to + "?subject=a%26b%3Dc%3Fd%23e%2Ff";
    }
    void supportMail()
    {
        QFETCH(QString, userID);
        QFETCH(QString, nickname);
        QFETCH(QString, mail);
        QCOMPARE(VersionPage::supportMail(userID, nickname), mail);
    }

    void termsAgreement()
    {
        UpdateEnv env;
        TermsGate &gate = env.terms();
        QCOMPARE(VersionPage::termsAgreement(gate), QStringLiteral("这台设备还没有确认过协议"));

        // A month below 10 keeps its leading zero; the date is the local one.
        const QDateTime at(QDate(2026, 3, 5), QTime(23, 30));
        // 23:30 local time is already the next day in UTC for zones behind it, so a date taken in
        // UTC would show 2026-03-06 there. The record is stored before start(), and the line is
        // read after it.
        storeTermsAccepted(QStringLiteral("2"), at.toMSecsSinceEpoch());
        ut::settle(gate.start());
        QCOMPARE(VersionPage::termsAgreement(gate), QStringLiteral("2026-03-05 已同意 2 版"));

        // A version without a time counts as never accepted.
        storeTermsAccepted(QStringLiteral("2"), 0);
        // A new gate is used because the first one has already taken in an acceptance; this one
        // knows just what the store holds.
        TermsGate next;
        ut::settle(next.start());
        QCOMPARE(VersionPage::termsAgreement(next), QStringLiteral("这台设备还没有确认过协议"));
    }

    void linesAndRows()
    {
        UpdateEnv env;
        // The environment has pointed the API root at its local server, and the line shows the
        // host without scheme or port.
        QCOMPARE(VersionPage::serviceLine(), QStringLiteral("测试服务 · 127.0.0.1"));
        Endpoints::setApiRootOverride(QStringLiteral("https://api.zindle.example/"));
        QCOMPARE(VersionPage::serviceLine(), QStringLiteral("测试服务 · api.zindle.example"));
        Endpoints::setApiRootOverride(QString());
        QCOMPARE(VersionPage::serviceLine(), QStringLiteral("测试服务 · ") + Endpoints::host());
        // Back to the local server: the gate reads its manifest from there further down.
        Endpoints::setApiRootOverride(env.server.baseUrl());

        VersionPage page(env.updates(), env.terms(), QStringLiteral("u7"), QStringLiteral("Bo"));
        QCOMPARE(page.websiteRow()->subtitle(), QStringLiteral("https://zindle.example/"));
        QCOMPARE(page.helpRow()->subtitle(), QStringLiteral("zindle.example/support"));
        QCOMPARE(page.termsRow()->subtitle(), QStringLiteral("zindle.example/terms"));
        QCOMPARE(page.privacyRow()->subtitle(), QStringLiteral("zindle.example/privacy"));
        QCOMPARE(page.supportRow()->subtitle(), QStringLiteral("support@zindle.example"));
        // Before the first manifest read the current terms version is a dash.
        QCOMPARE(page.termsVersionRow()->value(), QStringLiteral("—"));
        QCOMPARE(page.termsVersionRow()->subtitle(), QStringLiteral("这台设备还没有确认过协议"));

        // Taps and checks follow the same order: website, support, help, privacy. The terms row is
        // not tapped, hence four links.
        page.websiteRow()->tap();
        page.supportRow()->tap();
        page.helpRow()->tap();
        page.privacyRow()->tap();
        QCOMPARE(env.opened.size(), 4);
        QCOMPARE(env.opened.at(0).toString(), QStringLiteral("https://zindle.example/"));
        // The default toString() would show the escaped space decoded, so the fully encoded form
        // is compared to see the real escapes.
        QCOMPARE(env.opened.at(1).toString(QUrl::FullyEncoded),
                 QStringLiteral("mailto:support@zindle.example?subject=Bo%20(u7)"));
        QCOMPARE(env.opened.at(2).toString(), QStringLiteral("https://zindle.example/support"));
        // The opened address carries the language, which the row's subtitle leaves out.
        QCOMPARE(env.opened.at(3).toString(), QStringLiteral("https://zindle.example/privacy?lang=zh"));

        // The terms row follows the gate.
        env.setManifest(QString::fromUtf8(R"({"terms":{"version":"4"}})"));
        ut::settle(env.terms().start());
        QCOMPARE(page.termsVersionRow()->value(), QStringLiteral("4"));
        ut::settle(env.terms().accept());
        // accept() stamps the current time, so the date at the front changes from day to day and
        // just the ending can be compared.
        QVERIFY(page.termsVersionRow()->subtitle().endsWith(QStringLiteral("已同意 4 版")));
    }

    void offerPartFollowsTheService()
    {
        UpdateEnv env;
        VersionPage page{env.updates(), env.terms(), QString(), QString()};
        QCOMPARE(page.offerLine(), QString());
        // The service is written to directly, with no check run, and the page must show the new
        // line at once.
        env.updates().info().set(AppUpdateInfo{QStringLiteral("1.1.51"), false, QStringLiteral("https://zindle.example/get")});
        QCOMPARE(page.offerLine(), QStringLiteral("最新版本：1.1.51"));
        env.updates().info().set(std::nullopt);
        QCOMPARE(page.offerLine(), QString());
    }

    void checkOutcomes_data()
    {
        QTest::addColumn<QString>("manifest"); // empty: no service
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("no connection") << "" << "没连上，过一会再试" << "";
        QTest::newRow("up to date") << UpdateEnv::webManifest(QStringLiteral("1.1.50")) << "已经是最新版了" << "";
        QTest::newRow("an offer") << UpdateEnv::webManifest(QStringLiteral("1.1.51")) << ""
                                  << "最新版本是 1.1.51，现在去更新吗？";
        // The running 1.1.50 is below the minimum 1.2, so an offer is made although the manifest's
        // version is not newer. The dialog names that version, 1.1.50, and not the minimum.
        QTest::newRow("forced by the minimum, not newer")
            << UpdateEnv::webManifest(QStringLiteral("1.1.50"), QStringLiteral("1.2")) << ""
            << "最新版本是 1.1.50，现在去更新吗？";
    }
    void checkOutcomes()
    {
        QFETCH(QString, manifest);
        QFETCH(QString, toast);
        QFETCH(QString, dialog);
        UpdateEnv env;
        // Nothing is expected to listen on loopback port 1, so the connection is refused quickly
        // and the check ends well within the five seconds allowed below.
        if (manifest.isEmpty())
            Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:1"));
        else
            env.setManifest(manifest);
        // A toast left by an earlier row would make the rows that expect none fail.
        toastNotice().set(std::nullopt);

        auto *page = new VersionPage(env.updates(), env.terms(), QStringLiteral("u1"), QStringLiteral("Ann"));
        uitest::Stage stage(QSize(520, 900), page);
        DialogScript script;
        // The answer must be queued before the row is tapped, since the dialog opens while the
        // test is waiting. In rows without a dialog it stays unused.
        script.next().tap(L(QStringLiteral("去更新")));
        QVERIFY(!page->checkRow()->value().size());
        page->checkRow()->tap();
        // No event loop turn separates this from the tap: the page must enter the checking state
        // within the tap itself, or a quick second tap could start another check.
        QVERIFY(page->checking());
        QCOMPARE(page->checkRow()->title(), QStringLiteral("正在检查"));
        QVERIFY(!page->checkRow()->tappable());
        QVERIFY(QTest::qWaitFor([&] { return !page->checking(); }, 5000));
        QCOMPARE(page->checkRow()->title(), QStringLiteral("检查更新"));
        QVERIFY(page->checkRow()->tappable());
        QCOMPARE(lastToast(), toast);
        if (dialog.isEmpty()) {
            // Gives a late dialog time to appear before the script is asked whether it saw one.
            mv::settleFrames();
            QVERIFY(script.seen().empty());
            QVERIFY(env.opened.isEmpty());
        } else {
            // The link opens after the scripted tap on the dialog, so once it has arrived the
            // dialog's texts are on record too.
            QVERIFY(QTest::qWaitFor([&] { return !env.opened.isEmpty(); }, 5000));
            QCOMPARE(script.seen().size(), size_t(1));
            QCOMPARE(script.seen().at(0).title, QStringLiteral("有新版本"));
            QCOMPARE(script.seen().at(0).body, dialog);
            QCOMPARE(script.seen().at(0).labels, (QStringList{QStringLiteral("取消"), QStringLiteral("去更新")}));
            QCOMPARE(env.opened.first(), QUrl(QStringLiteral("https://zindle.example/get")));
        }
    }

    // Pushed over another page, the bar's back button is a keyboard control that closes
    // the page; as the first page there is nothing to go back to.
    void backButtonIsAKeyboardControl()
    {
        UpdateEnv env;
        auto *first = new VersionPage(env.updates(), env.terms(), QString(), QString());
        uitest::Stage stage(QSize(520, 900), first);
        // This page is the first route, so its back button stays hidden; the page pushed over it
        // shows one.
        QVERIFY(!first->backButton()->isVisible());
        auto *page = new VersionPage(env.updates(), env.terms(), QString(), QString());
        stage.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/version")));
        mv::settleFrames();
        MvPressable *back = page->backButton();
        QVERIFY(back->isVisible());
        QCOMPARE(back->accessibleName(), L(QStringLiteral("返回")));
        // Tests the Tab bit alone: Qt::StrongFocus passes too, Qt::ClickFocus does not.
        QVERIFY(back->focusPolicy() & Qt::TabFocus);
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Return);
        // The depth falls from 2 to 1 once the page is closed; the check retries because that may
        // take some event loop turns.
        QTRY_COMPARE(stage.nav->depth(), 1);
    }

    // A second tap while checking is ignored: one forced check.
    void doubleTapSendsOneCheck()
    {
        UpdateEnv env;
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.1.50")));
        // Recording is switched on before the first tap so that no request escapes the count.
        env.server.recordRequests(true);
        VersionPage page{env.updates(), env.terms(), QString(), QString()};
        page.checkRow()->tap();
        page.checkRow()->tap();
        // A third start, by direct call, while the first check is still running. It has to finish
        // without a request of its own.
        auto again = ut::settle(page.check());
        QVERIFY(again->done);
        // The ignored call may end before the real check does, so the count waits for the page to
        // be idle.
        QVERIFY(QTest::qWaitFor([&] { return !page.checking(); }, 5000));
        QCOMPARE(env.server.requestCount(kManifest), 1);
    }

    // A check that ends after the page was closed does nothing more.
    void closedPageStaysQuiet()
    {
        UpdateEnv env;
        env.setManifest(UpdateEnv::webManifest(QStringLiteral("1.1.50")));
        toastNotice().set(std::nullopt);
        auto *page = new VersionPage(env.updates(), env.terms(), QString(), QString());
        // The outcome is held outside the page, so it can still be read after the page is gone.
        auto out = zt::launch(page->check());
        // Deleted with no event loop turn since the launch, so the reply is handled after the page
        // has ceased to exist.
        delete page;
        QVERIFY(QTest::qWaitFor([&] { return out->done; }, 5000));
        // This manifest would bring the "up to date" toast on an open page. Here the check must
        // still run to its end, without a toast and without an error.
        QCOMPARE(lastToast(), QString());
        QVERIFY(!out->error);
    }

    void pictures()
    {
        UpdateEnv env;
        // The accepted version matches the manifest's 3. Both are in place before the gate starts,
        // so the pictures show an agreement to the current terms.
        storeTermsAccepted(QStringLiteral("3"), QDateTime(QDate(2026, 3, 5), QTime(10, 0)).toMSecsSinceEpoch());
        env.setManifest(QString::fromUtf8(R"({"terms":{"version":"3"}})"));
        ut::settle(env.terms().start());
        for (const bool dark : {false, true}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            env.updates().info().set(AppUpdateInfo{QStringLiteral("1.1.51"), false, QStringLiteral("https://zindle.example/get")});
            // Built anew for each theme, after the mode and the offer are set, so the page is
            // created in the state it is pictured in.
            auto *page = new VersionPage(env.updates(), env.terms(), QStringLiteral("u1"), QStringLiteral("Ann"));
            uitest::Stage stage(QSize(520, 1240), page);
            QVERIFY(ut::grabTo(&stage.top, QStringLiteral("version-page-") + theme));
            env.updates().info().set(std::nullopt);
        }
    }

private:
    QFont m_font;
};

ZINDLE_TEST(TestVersionPage)
#include "tst_version.moc"
