// The sign-in and update screens' own controls are pressables like the kit's: Tab
// reaches them, Space and Enter tap them, screen readers read their names.

#include "test_main.h"
#include "ui/ui_fixture.h"

#include "account/auth_field.h"
#include "account/auth_widgets.h"
#include "account/lang_button.h"
#include "account/verify_code_row.h"
#include "core/local_store.h"
#include "shell/link_chip.h"
#include "ui/kit/page_bar.h"
#include "update/terms_screen.h"
#include "update/version_page.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace mv;

namespace {
// Makes the control under `parent`; answers the widget the keyboard should reach.
using MakeControl = std::function<QWidget *(QWidget *parent, std::function<void()> onTap)>;
} // namespace

Q_DECLARE_METATYPE(MakeControl)
Q_DECLARE_METATYPE(mv::LinkState)

class TestShellControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        uitest::useSourceTexts();
        // The code row reads the device's send log from the settings store.
        QVERIFY(m_dir.isValid());
        LocalStore::openAt(m_dir.filePath(QStringLiteral("settings.sqlite")));
    }
    void cleanupTestCase() { LocalStore::close(); }

    void reachedAndTappedByKeyboard_data()
    {
        QTest::addColumn<MakeControl>("make");
        QTest::addColumn<QString>("name");
        QTest::newRow("page bar back") << MakeControl([](QWidget *parent, auto tap) -> QWidget * {
            auto *bar = new PageBar(QStringLiteral("账号与安全"), {}, tap, parent);
            bar->setGeometry(0, 40, 300, 56);
            return bar->findChild<MvPressable *>();
        }) << QStringLiteral("返回");
        QTest::newRow("agreement row") << MakeControl([](QWidget *parent, auto tap) -> QWidget * {
            auto *row = new AgreeRow([tap](bool) { tap(); }, {}, parent);
            row->setGeometry(0, 40, 300, 44);
            return row;
        }) << QStringLiteral("我已阅读并同意用户协议和隐私政策");
        QTest::newRow("terms agreement row") << MakeControl([](QWidget *parent, auto tap) -> QWidget * {
            auto *row = new TermsAgreeRow([tap](bool) { tap(); }, parent);
            row->setGeometry(0, 40, 300, 44);
            return row;
        }) << QStringLiteral("我已阅读并同意更新后的用户协议和隐私政策");
        QTest::newRow("link row") << MakeControl([](QWidget *parent, auto tap) -> QWidget * {
            auto *row = new LinkRow(QStringLiteral("用户协议"), tap, parent);
            row->setGeometry(0, 40, 300, 48);
            return row;
        }) << QStringLiteral("用户协议");
        QTest::newRow("send code button") << MakeControl([](QWidget *parent, auto tap) -> QWidget * {
            // A send that the page refused: the button stays ready for the next try.
            auto *row = new VerifyCodeRow(QStringLiteral("邮箱验证码"), [tap]() -> QCoro::Task<bool> {
                tap();
                co_return false;
            }, parent);
            row->setGeometry(0, 40, 320, row->heightForWidth(320));
            return row->sendButton();
        }) << QStringLiteral("发送验证码");
        QTest::newRow("failed link chip") << MakeControl([](QWidget *parent, auto tap) -> QWidget * {
            auto *chip = new LinkChip(tap, parent);
            chip->setState(LinkState::failed);
            chip->setGeometry(QRect(QPoint(0, 40), chip->sizeHint()));
            return chip;
        }) << QStringLiteral("网络异常，点一下重新连接");
        QTest::newRow("version row") << MakeControl([](QWidget *parent, auto tap) -> QWidget * {
            auto *row = new VersionInfoRow(parent);
            row->setTitle(QStringLiteral("检查更新"));
            row->setOnTap(tap);
            row->setGeometry(0, 40, 300, 56);
            return row;
        }) << QStringLiteral("检查更新");
    }
    void reachedAndTappedByKeyboard()
    {
        QFETCH(MakeControl, make);
        QFETCH(QString, name);
        QWidget top;
        auto *before = new QWidget(&top);
        before->setFocusPolicy(Qt::StrongFocus);
        int taps = 0;
        QWidget *control = make(&top, [&taps] { ++taps; });
        QVERIFY(control);
        top.resize(320, 140);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        QCOMPARE(control->accessibleName(), name);
        before->setFocus();
        for (int i = 0; i < 3 && !control->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(control->hasFocus());
        QTest::keyClick(control, Qt::Key_Space);
        QTRY_COMPARE(taps, 1);
        QTest::keyClick(control, Qt::Key_Return);
        QTRY_COMPARE(taps, 2);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
    }

    void thePasswordEyeIsAKeyboardControlThatNamesWhatItWillDo()
    {
        QWidget top;
        auto *field = new AuthField(JbIcon::None, QStringLiteral("密码"), &top);
        field->setPasswordField(true);
        field->setGeometry(0, 0, 300, 52);
        top.resize(320, 60);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        auto *eye = field->findChild<MvPressable *>();
        QVERIFY(eye);
        QCOMPARE(eye->accessibleName(), QStringLiteral("显示密码"));
        field->edit()->setFocus();
        QTest::keyClick(field->edit(), Qt::Key_Tab);
        QVERIFY(eye->hasFocus());
        QTest::keyClick(eye, Qt::Key_Space);
        QCOMPARE(field->edit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->accessibleName(), QStringLiteral("隐藏密码"));
        AuthField plain(JbIcon::None, QStringLiteral("邮箱"));
        QVERIFY(!plain.findChild<MvPressable *>());
    }

    void theLanguageButtonIsReachable()
    {
        LangButton button({});
        QVERIFY(button.focusPolicy() & Qt::TabFocus);
        QCOMPARE(button.accessibleName(), QStringLiteral("语言"));
    }

    // A chip that shows a working link is no control: no focus, no action.
    void theLinkChipIsAControlOnlyWhileTheLinkFailed_data()
    {
        QTest::addColumn<LinkState>("state");
        QTest::addColumn<bool>("control");
        QTest::newRow("connecting") << LinkState::connecting << false;
        QTest::newRow("online") << LinkState::online << false;
        QTest::newRow("failed") << LinkState::failed << true;
    }
    void theLinkChipIsAControlOnlyWhileTheLinkFailed()
    {
        QFETCH(LinkState, state);
        QFETCH(bool, control);
        int retries = 0;
        LinkChip chip([&] { ++retries; });
        chip.setState(state);
        chip.resize(chip.sizeHint());
        chip.show();
        QCOMPARE(bool(chip.focusPolicy() & Qt::TabFocus), control);
        QTest::keyClick(&chip, Qt::Key_Space);
        QTest::mouseClick(&chip, Qt::LeftButton);
        QCOMPARE(retries, control ? 2 : 0);
        QCOMPARE(chip.accessibleName(), control ? QStringLiteral("网络异常，点一下重新连接") : linkStateLabel(state));
    }

    // On the agreement row of a form, Space flips the tick and Enter submits the form.
    void enterOnTheAgreementRowSubmits()
    {
        QWidget top;
        int changes = 0, submits = 0;
        auto *row = new AgreeRow([&](bool) { ++changes; }, {}, &top);
        row->setOnSubmit([&] { ++submits; });
        row->setGeometry(0, 0, 300, 44);
        top.resize(320, 60);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Space);
        QCOMPARE(changes, 1);
        QVERIFY(row->agreed());
        QCOMPARE(submits, 0);
        QTest::keyClick(row, Qt::Key_Return);
        QTest::keyClick(row, Qt::Key_Enter);
        QCOMPARE(submits, 2);
        QCOMPARE(changes, 1);
        QVERIFY(row->agreed());
        row->setActive(false);
        QTest::keyClick(row, Qt::Key_Return);
        QCOMPARE(submits, 2);
    }

    // The language menu: the keyboard starts on the language in use, Tab moves to the
    // next one and Enter picks it.
    void theLanguageMenuIsChosenFromTheKeyboard()
    {
        mvApplyLang(MvLang::zh);
        auto *page = new QWidget;
        auto *button = new LangButton({}, page);
        button->setGeometry(10, 10, button->sizeHint().width(), button->sizeHint().height());
        uitest::Stage stage(QSize(480, 400), page);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        settleFrames();
        auto *menu = stage.nav->current() ? qobject_cast<LangMenu *>(stage.nav->current()->page()) : nullptr;
        QVERIFY(menu);
        QCOMPARE(menu->rows().size(), 4);
        for (MvPressable *row : menu->rows())
            QVERIFY(!row->accessibleName().isEmpty());
        // English, 简体中文, 繁體中文, 日本語: the keyboard is on 简体中文.
        QTRY_VERIFY(menu->rows().at(1)->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(menu->rows().at(2)->hasFocus());
        QCOMPARE(menu->rows().at(2)->accessibleName(), QStringLiteral("繁體中文"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(mvLang(), MvLang::zhHant);
        QTRY_COMPARE(stage.nav->depth(), 1);
        uitest::useSourceTexts();
    }

    void anInactiveAgreementRowIgnoresTheKeyboard()
    {
        int changes = 0;
        AgreeRow row([&](bool) { ++changes; }, {});
        row.setActive(false);
        row.resize(300, 44);
        row.show();
        QTest::keyClick(&row, Qt::Key_Space);
        QCOMPARE(changes, 0);
        QVERIFY(!row.agreed());
    }

private:
    QTemporaryDir m_dir;
};

ZINDLE_TEST(TestShellControls)
#include "tst_shell_controls.moc"
