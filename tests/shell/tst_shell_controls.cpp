// The sign-in and update screens' own controls are pressables like the kit's: Tab
// reaches them, Space and Enter tap them, screen readers read their names.

#include "test_main.h"
#include "ui/ui_fixture.h"

#include "account/auth_field.h"
#include "account/auth_widgets.h"
#include "account/lang_button.h"
#include "shell/page_bar.h"
#include "update/terms_screen.h"
#include "update/version_page.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

#include <functional>

using namespace mv;

namespace {
// Makes the control under `parent`; answers the widget the keyboard should reach.
using MakeControl = std::function<QWidget *(QWidget *parent, std::function<void()> onTap)>;
} // namespace

Q_DECLARE_METATYPE(MakeControl)

class TestShellControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { uitest::useSourceTexts(); }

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
};

ZINDLE_TEST(TestShellControls)
#include "tst_shell_controls.moc"
