// The language page and the mail-language reports: a choice redraws the page (and every
// screen) in the new language at once with the choices in their own scripts, it is
// stored, and each saved account's report carries its own token; the service takes a
// tokened report only for the token's own address, and a report without a token sets
// only the language of the next code mail, never an account's stored one.

#include "test_main.h"
#include "page_world.h"

#include "core/chat_api.h"
#include "core/mail_lang.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "pages/settings/language_page.h"
#include "pages/settings/settings_rows.h"
#include "ui/kit/page_bar.h"

#include <QScopeGuard>

using namespace mv;
using namespace pagetest;

namespace {

void saveOnDevice(PageWorld &world, const QList<Account> &accounts)
{
    for (const Account &a : accounts) {
        SavedAccount saved;
        saved.email = a.email;
        saved.userID = a.userID;
        saved.nickname = a.nickname;
        saved.password = QStringLiteral("Pass-1234");
        const std::optional<QString> refused = world.await(LocalStore::saveAccount(saved));
        QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
        world.await(LocalStore::saveSession(a.email, QString(), a.session.token, QString(), a.userID));
    }
}

} // namespace

class TestSettingsLanguage : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { mvApplyLang(MvLang::zh); }

    // Choosing Japanese: the page redraws in it at once, the choices keep their own
    // scripts, the choice is stored, and one report per saved account goes out, in
    // order, each with that account's token.
    void chooseJapanese()
    {
        PageWorld world;
        MemorySecretStore secrets;
        installSecretStore(&secrets);
        const auto uninstall = qScopeGuard([] { installSecretStore(nullptr); });
        resetAccountMemory();
        const Account ann = world.account(QStringLiteral("ann"));
        const Account bob = world.account(QStringLiteral("bob"));
        saveOnDevice(world, {ann, bob});
        QCOMPARE(world.await(LocalStore::readAccounts()).size(), 2);
        auto *page = new LanguagePage;
        world.push<std::monostate>(page);
        QCOMPARE(page->pageBar()->title(), QStringLiteral("语言"));
        world.server.recordRequests(true);
        const QStringList own{"English", "简体中文", "繁體中文", "日本語"};
        QStringList shown;
        for (SettingsChoiceRow *r : page->rows())
            shown << r->title();
        QCOMPARE(shown, own);
        QVERIFY(page->rows().at(1)->isSelected());
        // Down three times from 简体中文 and Enter: 日本語.
        page->rows().at(1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->rows().at(1), Qt::Key_Down);
        QTest::keyClick(page->rows().at(2), Qt::Key_Down);
        QVERIFY(page->rows().at(3)->hasFocus());
        QTest::keyClick(page->rows().at(3), Qt::Key_Return);
        QCOMPARE(mvLang(), MvLang::ja);
        QCOMPARE(page->pageBar()->title(), tableL(MvLang::ja, QStringLiteral("语言")));
        shown.clear();
        for (SettingsChoiceRow *r : page->rows())
            shown << r->title();
        QCOMPARE(shown, own);
        QVERIFY(page->rows().at(3)->isSelected());
        QCOMPARE(storedLang(), std::optional<MvLang>(MvLang::ja));
        QVERIFY(world.waitUntil([&] { return world.server.requestCount(QStringLiteral("/svc/user-lang")) == 2; }));
        QCOMPARE(world.server.mailLanguage(ann.email), QStringLiteral("ja"));
        QCOMPARE(world.server.mailLanguage(bob.email), QStringLiteral("ja"));
        QStringList order;
        for (const devserver::RecordedRequest &r : world.server.recordedRequests())
            if (r.path == QLatin1String("/svc/user-lang"))
                order << (r.body.contains(ann.email.toUtf8()) ? QStringLiteral("ann") : QStringLiteral("bob"));
        QCOMPARE(order, (QStringList{"ann", "bob"}));
    }

    // What the service does with a report, by whose token it carries.
    void reportRules_data()
    {
        QTest::addColumn<QString>("token"); // "own", "other" or "none"
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("nextMail");
        QTest::addColumn<QString>("afterThatMail");
        QTest::newRow("own token") << "own" << true << "en" << "en";
        QTest::newRow("another account's token") << "other" << false << "ja" << "ja";
        QTest::newRow("no token") << "none" << true << "en" << "ja";
    }
    void reportRules()
    {
        QFETCH(QString, token);
        QFETCH(bool, accepted);
        QFETCH(QString, nextMail);
        QFETCH(QString, afterThatMail);
        PageWorld world;
        const Account ann = world.account(QStringLiteral("ann"));
        const Account eve = world.account(QStringLiteral("eve"));
        // Ann's stored mail language is Japanese.
        mvApplyLang(MvLang::ja);
        QVERIFY(world.await(syncMailLang(ann.email, ann.session.token)));
        QCOMPARE(world.server.mailLanguage(ann.email), QStringLiteral("ja"));
        mvApplyLang(MvLang::en);
        const QString carried = token == QLatin1String("own")     ? ann.session.token
                                : token == QLatin1String("other") ? eve.session.token
                                                                  : QString();
        QCOMPARE(world.await(syncMailLang(ann.email, carried)), accepted);
        QCOMPARE(world.server.mailLanguage(ann.email), nextMail);
        // A code mail goes out; the one after it is in the stored language.
        world.await(ChatApi::sendVerifyCode(ann.email, CodePurpose::verify));
        QVERIFY(!world.server.lastMailedCode(ann.email).isEmpty());
        QCOMPARE(world.server.mailLanguage(ann.email), afterThatMail);
    }
};

ZINDLE_TEST(TestSettingsLanguage)
#include "tst_settings_language.moc"
