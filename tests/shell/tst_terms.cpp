// The terms gate: when the terms-update screen is demanded, what a failed or empty
// manifest does to the known version, the refresh throttle, acceptance (also before the
// version is known), the layer that covers the application until the user agrees or
// quits, the legal page addresses, and pictures of the screen.

#include "test_main.h"
#include "tst_update_support.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "update/forced_update_page.h"
#include "update/terms_gate.h"
#include "update/terms_screen.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace mv;
using ut::UpdateEnv;

namespace {

const QString kManifest = QStringLiteral("/mv-version.json");

// The argument goes in as raw JSON, so the caller decides its type: "2" with its quotes gives a
// text, a bare 2 gives a number.
QString termsManifest(const QString &terms)
{
    return QString::fromUtf8(R"({"windows":{"version":"1.1.50"},"terms":{"version":%1}})").arg(terms);
}

} // namespace

using StoreStep = std::function<void()>;
// QTest can only carry a type in a data column once it is known to the meta-type system;
// storedAcceptance_data() has a column of these steps.
Q_DECLARE_METATYPE(StoreStep)

class TestTermsGate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_font = ut::useScreenDefaults(); }
    void cleanupTestCase() { ut::restoreFont(m_font); }
    // Runs after each test, also after one that failed half way, so the theme set by pictures()
    // and the language set by legalLinksFollowTheLanguage() do not reach the next test.
    void cleanup()
    {
        appThemeMode().set(ThemeMode::light);
        mvApplyLang(MvLang::zh);
    }

    void needed_data()
    {
        // An empty accepted column means that nothing is stored, and latest is the version the
        // gate must have read from the manifest. A demand needs three things together: an account,
        // a known version, and an acceptance that differs from it.
        QTest::addColumn<bool>("account");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("needed");
        const QString two = termsManifest(QString::fromUtf8(R"("2")"));
        QTest::newRow("no account: nothing covers the sign-in page") << false << "" << two << "2" << false;
        QTest::newRow("accepted the current version") << true << "2" << two << "2" << false;
        QTest::newRow("accepted an older version") << true << "1" << two << "2" << true;
        QTest::newRow("never accepted") << true << "" << two << "2" << true;
        // The version may be a JSON number: 2 is read as the text "2" and matches the stored
        // acceptance, so nothing is demanded.
        QTest::newRow("a number, trimmed") << true << "2" << termsManifest(QStringLiteral("2")) << "2" << false;
        QTest::newRow("padded text") << true << "1" << termsManifest(QString::fromUtf8(R"("  3 ")")) << "3" << true;
        // Without a version there is nothing to agree to, so even an account that accepted only
        // version 1 is left alone.
        QTest::newRow("no terms in the manifest") << true << "1" << QString::fromUtf8(R"({"windows":{}})") << "" << false;
        QTest::newRow("terms without a version") << true << "1" << QString::fromUtf8(R"({"terms":{}})") << "" << false;
    }
    void needed()
    {
        QFETCH(bool, account);
        QFETCH(QString, accepted);
        QFETCH(QString, manifest);
        QFETCH(QString, latest);
        QFETCH(bool, needed);
        UpdateEnv env;
        if (account)
            env.signIn();
        if (!accepted.isEmpty())
            storeTermsAccepted(accepted, 1'600'000'000'000);
        env.setManifest(manifest);
        TermsGate &gate = env.terms();
        int told = 0;
        QObject context;
        // Connected before start(), so the count covers the whole first round. The signal must
        // come once in each row, including those where nothing is demanded.
        connect(&gate, &TermsGate::changed, &context, [&] { ++told; });
        QVERIFY(ut::settle(gate.start())->done);
        QCOMPARE(gate.latest(), latest);
        QCOMPARE(gate.signedIn(), account);
        QCOMPARE(gate.needed(), needed);
        QCOMPARE(told, 1);
    }

    void failedManifestKeepsTheKnownVersion()
    {
        UpdateEnv env;
        env.signIn();
        storeTermsAccepted(QStringLiteral("1"), 1'600'000'000'000);
        env.setManifest(termsManifest(QString::fromUtf8(R"("2")")));
        TermsGate &gate = env.terms();
        ut::settle(gate.start());
        QVERIFY(gate.needed());

        // Nothing is expected to answer at this address, so the request itself fails. The forced
        // refresh skips the throttle; without it no request would go out and the test would prove
        // nothing.
        Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:1"));
        ut::settle(gate.refresh(true));
        QCOMPARE(gate.latest(), QStringLiteral("2"));
        QVERIFY(gate.needed());

        // A manifest that names no terms version ends the demand.
        Endpoints::setApiRootOverride(env.server.baseUrl());
        env.setManifest(QString::fromUtf8(R"({"windows":{"version":"1.1.50"}})"));
        ut::settle(gate.refresh(true));
        QCOMPARE(gate.latest(), QString());
        QVERIFY(!gate.needed());
    }

    void refreshesAreThrottled()
    {
        // The throttle counts from the last request, not from the last call. The refresh at 60,000
        // ms is turned away and must not restart the wait: 60,000 + 239,999 = 299,999 ms is still
        // too early, and one more millisecond makes the full 300,000 and the second request.
        UpdateEnv env;
        env.setManifest(termsManifest(QString::fromUtf8(R"("2")")));
        env.server.recordRequests(true);
        TermsGate &gate = env.terms();
        ut::settle(gate.start());
        QCOMPARE(env.server.requestCount(kManifest), 1);
        env.clock.advance(60'000);
        ut::settle(gate.refresh());
        env.clock.advance(239'999);
        ut::settle(gate.refresh());
        QCOMPARE(env.server.requestCount(kManifest), 1);
        env.clock.advance(1);
        ut::settle(gate.refresh());
        QCOMPARE(env.server.requestCount(kManifest), 2);
    }

    // The account is re-read at each refresh: removing it ends the demand.
    void noAccountEndsTheDemand()
    {
        UpdateEnv env;
        env.signIn();
        env.setManifest(termsManifest(QString::fromUtf8(R"("2")")));
        TermsGate &gate = env.terms();
        ut::settle(gate.start());
        QVERIFY(gate.needed());
        ut::settle(LocalStore::removeAccount(QStringLiteral("ann@zindle.test")));
        // The clock has not moved since start(), so this refresh falls inside the throttle and
        // sends no request. The account must be read again all the same, otherwise the demand
        // would outlast the account.
        ut::settle(gate.refresh());
        QVERIFY(!gate.needed());
    }

    void acceptStoresTheVersionAndTime()
    {
        UpdateEnv env;
        env.signIn();
        env.setManifest(termsManifest(QString::fromUtf8(R"("2")")));
        TermsGate &gate = env.terms();
        ut::settle(gate.start());
        QVERIFY(gate.needed());
        QVERIFY(ut::settle(gate.accept())->done);
        QVERIFY(!gate.needed());
        const TermsAccepted stored = storedTermsAccepted();
        QCOMPARE(stored.version, QStringLiteral("2"));
        // An exact comparison works because the test clock stands still between accept() and this
        // line.
        QCOMPARE(stored.at, env.clock.nowMs());
        QCOMPARE(gate.acceptedAt(), env.clock.nowMs());
    }

    void acceptCurrentLearnsTheVersionFirst()
    {
        UpdateEnv env;
        env.setManifest(termsManifest(QString::fromUtf8(R"("5")")));
        env.server.recordRequests(true);
        TermsGate &gate = env.terms();
        // Neither start() nor refresh() ran before, so the gate knows no version yet. It has to
        // fetch the manifest by itself before it can store "5".
        ut::settle(gate.acceptCurrent());
        QCOMPARE(storedTermsAccepted().version, QStringLiteral("5"));
        QCOMPARE(gate.lastFetch(), 0); // this request does not touch the throttle
        QCOMPARE(env.server.requestCount(kManifest), 1);

        // Known already: no request.
        ut::settle(gate.acceptCurrent());
        QCOMPARE(env.server.requestCount(kManifest), 1);
    }

    void acceptCurrentWithoutAVersionStoresNothing()
    {
        UpdateEnv env;
        Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:1"));
        TermsGate &gate = env.terms();
        ut::settle(gate.acceptCurrent());
        // The key itself must be absent: a record with an empty version would also read back as no
        // acceptance, but would leave something in the store.
        QVERIFY(!LocalStore::contains(QString::fromLatin1(keys::termsAccepted)));
        QCOMPARE(gate.acceptedVersion(), QString());
    }

    // The screen covers everything until the user ticks the box and agrees.
    void layerCoversUntilAgreed()
    {
        UpdateEnv env;
        env.signIn();
        storeTermsAccepted(QStringLiteral("1"), 1'600'000'000'000);
        env.setManifest(termsManifest(QString::fromUtf8(R"("2")")));

        auto *app = new QWidget;
        auto *field = new QLineEdit(app);
        // The layer is built before start(), while no version is known, so it has no screen yet.
        // The screen must appear later, when the gate learns that version 2 differs from the
        // accepted 1.
        auto *layer = new TermsLayer(env.terms(), app);
        QWidget window;
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(layer);
        window.resize(480, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The field gets the focus first, so that the later check shows the covered application
        // losing it. Otherwise typing would still reach a field behind the screen.
        field->setFocus();
        QVERIFY(!layer->screen());

        ut::settle(env.terms().start());
        TermsUpdateScreen *screen = layer->screen();
        QVERIFY(screen);
        QVERIFY(screen->isVisible());
        QCOMPARE(screen->geometry(), layer->rect());
        QVERIFY(!app->isEnabled());
        QVERIFY(!field->hasFocus());
        QVERIFY(screen->bodyText().contains(QStringLiteral("2 版")));

        // Agree stays off until ticked.
        QVERIFY(!screen->agreeButton()->isActive());
        // A tap on the resting button must have no effect, so the demand is still there
        // afterwards.
        screen->agreeButton()->tap();
        QVERIFY(env.terms().needed());
        // The row is switched three times: a click ticks it, a second click clears it again, and
        // the tap below ticks it for good. The agree button has to follow each change.
        QTest::mouseClick(screen->agreeRow(), Qt::LeftButton, {}, screen->agreeRow()->rect().center());
        QVERIFY(screen->ticked());
        QVERIFY(screen->agreeButton()->isActive());
        QTest::mouseClick(screen->agreeRow(), Qt::LeftButton, {}, screen->agreeRow()->rect().center());
        QVERIFY(!screen->agreeButton()->isActive());
        screen->agreeRow()->tap();

        // The screen is deleted some time after the acceptance, so the raw pointer must not be
        // used past the click. The guarded pointer turns null at the deletion and gives the wait
        // its end.
        QPointer<TermsUpdateScreen> watched(screen);
        QTest::mouseClick(screen->agreeButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !watched; }, 2000));
        QVERIFY(!layer->screen());
        QVERIFY(app->isEnabled());
        QCOMPARE(storedTermsAccepted().version, QStringLiteral("2"));
    }

    // While the acceptance is stored the row, the agree and the decline buttons rest.
    void busyWhileAccepting()
    {
        UpdateEnv env;
        env.signIn();
        env.setManifest(termsManifest(QString::fromUtf8(R"("2")")));
        ut::settle(env.terms().start());
        // The screen stands alone here, without a layer, so it survives the acceptance and its
        // state can still be read afterwards.
        TermsUpdateScreen screen(env.terms());
        screen.agreeRow()->tap();
        QVERIFY(screen.agreeButton()->isActive());
        // The acceptance re-reads the saved account from the keyring: hold that read.
        env.secrets.slow = true;
        // Drops the account held in memory. Without this the acceptance would find it there, never
        // touch the slow keyring, and be over before the busy state could be seen.
        resetAccountMemory();
        screen.agreeButton()->tap();
        QVERIFY(screen.busy());
        QVERIFY(!screen.agreeButton()->isActive());
        QVERIFY(!screen.declineButton()->isActive());
        QVERIFY(!screen.agreeRow()->isActive());
        // The row is ticked at this point, so a tap that got through would clear it; the ticked()
        // check below would then fail. In the same way the decline tap would show up as a quitApp
        // call.
        screen.agreeRow()->tap(); // ignored while busy
        screen.declineButton()->tap();
        QVERIFY(screen.ticked());
        QCOMPARE(env.native->count(QStringLiteral("zindle/media"), QStringLiteral("quitApp")), 0);
        // The held read waits on the test clock, so moving the clock on lets the acceptance
        // finish.
        env.clock.advance(1000);
        QVERIFY(QTest::qWaitFor([&] { return !screen.busy(); }, 2000));
        QVERIFY(screen.agreeRow()->isActive());
        QVERIFY(!env.terms().needed());
    }

    void declineQuitsTheProgram()
    {
        UpdateEnv env;
        // The answer to quitApp is laid ready before the tap that leads to the call.
        env.native->reply(QStringLiteral("zindle/media"), QStringLiteral("quitApp"), embed::MethodReply::success({}));
        TermsUpdateScreen screen(env.terms());
        screen.declineButton()->tap();
        QVERIFY(QTest::qWaitFor(
            [&] { return env.native->count(QStringLiteral("zindle/media"), QStringLiteral("quitApp")) == 1; }, 2000));
    }

    // The stored acceptance: none, one written, a value of another kind, and odd JSON.
    void storedAcceptance_data()
    {
        QTest::addColumn<StoreStep>("store");
        QTest::addColumn<QString>("read");
        // The key is written out in full, so a renamed key breaks these rows. Acceptances already
        // stored under the old name would no longer be found.
        const QString key = QStringLiteral("zindle.terms.accepted");
        auto text = [key](const char *json) {
            // Returns a step instead of writing at once: the rows are built before the test body
            // creates its UpdateEnv, and the value belongs in that environment's store. The
            // captured pointer stays valid because each caller passes a string literal.
            return StoreStep([key, json] { LocalStore::setString(key, QString::fromUtf8(json)); });
        };
        QTest::newRow("none") << StoreStep([] {}) << "@0";
        QTest::newRow("written") << StoreStep([] {
            storeTermsAccepted(QStringLiteral("2024-05"), 1'700'000'000'001);
        }) << "2024-05@1700000000001";
        QTest::newRow("as stored") << text(R"({"version":"2024-05","at":1700000000001})") << "2024-05@1700000000001";
        QTest::newRow("another kind") << StoreStep([key] { LocalStore::setInt(key, 1); }) << "@0";
        // The two fields are read independently: a time that is no whole number, such as "123" or
        // 12.0, becomes 0 while the version is kept. A version given as a number is turned into
        // text, so 4 reads as "4".
        QTest::newRow("at as a text") << text(R"({"version":"v3","at":"123"})") << "v3@0";
        QTest::newRow("at as a double") << text(R"({"version":"v3","at":12.0})") << "v3@0";
        QTest::newRow("version as a number") << text(R"({"version":4,"at":9})") << "4@9";
        QTest::newRow("a list") << text("[1]") << "@0";
        QTest::newRow("not JSON") << text("v3") << "@0";
    }
    void storedAcceptance()
    {
        QFETCH(StoreStep, store);
        QFETCH(QString, read);
        UpdateEnv env;
        store();
        const TermsAccepted t = storedTermsAccepted();
        // Version and time are joined with @, so a missing or unusable record, with an empty
        // version and time 0, reads "@0".
        QCOMPARE(QStringLiteral("%1@%2").arg(t.version).arg(t.at), read);
        // This row also fixes the stored text itself: version before at, no blanks, and the time
        // as a plain number.
        if (QTest::currentDataTag() == QLatin1String("written"))
            QCOMPARE(LocalStore::getString(QStringLiteral("zindle.terms.accepted")),
                     std::optional<QString>(QStringLiteral(R"({"version":"2024-05","at":1700000000001})")));
    }

    void legalLinksFollowTheLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << int(MvLang::en) << "en";
        QTest::newRow("zh") << int(MvLang::zh) << "zh";
        QTest::newRow("zh-Hant") << int(MvLang::zhHant) << "zh-Hant";
        QTest::newRow("ja") << int(MvLang::ja) << "ja";
    }
    void legalLinksFollowTheLanguage()
    {
        QFETCH(int, lang);
        QFETCH(QString, code);
        UpdateEnv env;
        // Built before the language changes, so an address put together in the constructor would
        // carry the earlier language's code.
        TermsUpdateScreen screen(env.terms());
        mvApplyLang(MvLang(lang)); // the language at the moment of the tap counts
        screen.privacyLink()->tap();
        screen.termsLink()->tap();
        // One address per tap, in the order of the taps: privacy first, then terms.
        QCOMPARE(env.opened.size(), 2);
        QCOMPARE(env.opened.at(0).toString(), QStringLiteral("https://zindle.example/privacy?lang=") + code);
        QCOMPARE(env.opened.at(1).toString(), QStringLiteral("https://zindle.example/terms?lang=") + code);
        QCOMPARE(legalPageUrl(QStringLiteral("terms")), QStringLiteral("https://zindle.example/terms?lang=") + code);
    }

    void pictures()
    {
        UpdateEnv env;
        env.signIn();
        env.setManifest(termsManifest(QString::fromUtf8(R"("2026.03")")));
        // No acceptance is stored, so the signed-in account must agree and the demand lasts
        // through both rounds of the loop; ticking the row does not end it.
        ut::settle(env.terms().start());
        for (const bool dark : {false, true}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            // Here the gate already demands agreement when the layer is built, so the screen must
            // exist at once. In layerCoversUntilAgreed() it comes through a later change. A new
            // layer for each theme also starts with the box not ticked.
            auto *layer = new TermsLayer(env.terms(), new QWidget);
            uitest::Stage stage(QSize(480, 760), layer);
            QVERIFY(layer->screen());
            QVERIFY(ut::grabTo(&stage.top, QStringLiteral("terms-screen-") + theme));
            layer->screen()->agreeRow()->tap();
            QVERIFY(ut::grabTo(&stage.top, QStringLiteral("terms-screen-ticked-") + theme));
        }
    }

private:
    QFont m_font;
};

ZINDLE_TEST(TestTermsGate)
#include "tst_terms.moc"
