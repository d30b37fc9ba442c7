// The input filters of the account forms at their bounds, typed and pasted into real
// fields: digits only and six of them for codes, 20 characters for nicknames, 32 for
// passwords, and for e-mails a cut at 64 before the blanks are dropped; and the password
// length rule in both languages.

#include "test_main.h"
#include "ui/ui_fixture.h"

#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "ui/toolkit/text_tools.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

using namespace mv;

class TestSettingsInputLimits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { uitest::useSourceTexts(); }
    // passwordRule switches to English partway through, so the language is set back after each
    // row.
    void cleanup() { mvApplyLang(MvLang::zh); }

    void filters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("kept");
        // One visible character made of five code points, or eight UTF-16 units. It shows whether
        // a limit counts what the user sees.
        const QString family = QString::fromUtf8("👨‍👩‍👧");
        // The letter goes before the cut. Cutting to six first would leave "12a345" and then only
        // five digits.
        QTest::newRow("code, nine digits and a letter, pasted") << "code" << "12a3456789" << true << "123456";
        QTest::newRow("code, typed past six") << "code" << "98765432" << false << "987654";
        QTest::newRow("code, letters only") << "code" << "abc" << true << "";
        QTest::newRow("nickname, 21 typed") << "nickname" << QString(21, QChar(u'n')) << false << QString(20, QChar(u'n'));
        // 22 families are cut to 20, which is still 160 UTF-16 units. A limit on units would cut
        // far earlier and could split a family.
        QTest::newRow("nickname, 20 emoji pasted whole") << "nickname" << family.repeated(22) << true
                                                         << family.repeated(20);
        QTest::newRow("password, 32 kept") << "password" << QString(32, QChar(u'p')) << true << QString(32, QChar(u'p'));
        QTest::newRow("password, 33 typed") << "password" << QString(33, QChar(u'q')) << false << QString(32, QChar(u'q'));
        QTest::newRow("email, blanks dropped") << "email" << " ann @ zindle.test " << true << "ann@zindle.test";
        QTest::newRow("email, typed with a space") << "email" << "ann @x.io" << false << "ann@x.io";
        // 60 letters, 8 blanks, then 10 more letters: cut at 64 (60 letters and 4
        // blanks), then the blanks go: 60 letters.
        QTest::newRow("email, cut before the blanks go")
            << "email" << QString(60, QChar(u'e')) + QString(8, QChar(u' ')) + QString(10, QChar(u'f')) << true
            << QString(60, QChar(u'e'));
        // Nothing is lost at the limit itself; only what lies beyond 64 is cut.
        QTest::newRow("email, 64 exactly") << "email" << QString(64, QChar(u'm')) << true << QString(64, QChar(u'm'));
    }
    void filters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(bool, paste);
        QFETCH(QString, kept);
        AuthField field(JbIcon::None, QStringLiteral("hint"));
        QLineEdit *edit = field.edit();
        // Each helper attaches its filter to the field's line edit, so this has to come before the
        // text is entered. Any kind not named here is taken as an e-mail.
        if (kind == QLatin1String("code"))
            mvCodeInput(edit);
        else if (kind == QLatin1String("nickname"))
            mvNicknameInput(edit);
        else if (kind == QLatin1String("password"))
            mvPasswordInput(edit);
        else
            mvEmailInput(edit);
        field.resize(360, 52);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        edit->setFocus();
        // A paste reaches the filter as one change, while keyClicks sends a character at a time
        // and so runs it on every step. The two ways can fail separately.
        if (paste) {
            QGuiApplication::clipboard()->setText(input);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(edit, input);
        }
        QCOMPARE(edit->text(), kept);
        // Counts graphemes and not length(), which would be 160 for the 20 emoji. The bound is
        // checked apart from the exact text, so a wrong expected value in the table is caught too.
        QVERIFY(graphemeCount(edit->text()) <= (kind == QLatin1String("email")      ? 64
                                                : kind == QLatin1String("code")     ? 6
                                                : kind == QLatin1String("nickname") ? 20
                                                                                    : 32));
    }

    void passwordRule_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("problem");
        // Both ends of the range are allowed: 6 and 32 pass, 5 and 33 do not.
        QTest::newRow("5") << 5 << true;
        QTest::newRow("6") << 6 << false;
        QTest::newRow("32") << 32 << false;
        QTest::newRow("33") << 33 << true;
        QTest::newRow("empty") << 0 << true;
    }
    void passwordRule()
    {
        QFETCH(int, length);
        QFETCH(bool, problem);
        const QString password(length, QChar(u'x'));
        QCOMPARE(passwordProblem(password).has_value(), problem);
        // An accepted password has no message, and reading the empty optional below would be
        // undefined.
        if (!problem)
            return;
        QCOMPARE(*passwordProblem(password), QStringLiteral("密码需要 6 到 32 位"));
        // The same password is asked about again, which shows that the message is made in the
        // language current at the call.
        mvApplyLang(MvLang::en);
        QCOMPARE(*passwordProblem(password), QStringLiteral("Password must be 6 to 32 characters"));
    }
};

ZINDLE_TEST(TestSettingsInputLimits)
#include "tst_settings_input_limits.moc"
