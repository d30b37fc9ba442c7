// Every control of the kit is one pressable: reachable by the keyboard (Tab), tapped
// with Space and Enter, shown to screen readers as a button with a name; a control
// without an action takes no focus and does nothing.

#include "test_main.h"
#include "ui_fixture.h"

#include "ui/kit/jb_action_row.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_hero_card.h"
#include "ui/kit/jb_id_pill.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/sender_line.h"

#include <QAccessible>
#include <QTest>

#include <functional>
#include <memory>

using namespace mv;

namespace {
using MakeControl = std::function<QWidget *(std::function<void()> onTap)>;
} // namespace

Q_DECLARE_METATYPE(MakeControl)

class TestPressable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { uitest::useSourceTexts(); }

    void controlsAreReachedAndTappedByKeyboard_data()
    {
        QTest::addColumn<MakeControl>("make");
        QTest::addColumn<QString>("name");
        const auto row = [](const char *name, MakeControl make, const QString &label) {
            QTest::newRow(name) << make << label;
        };
        row("settings row", [](auto tap) { return new JbRow(JbRowOptions{.title = QStringLiteral("通知"), .onTap = tap}); },
            QStringLiteral("通知"));
        row("dialog button", [](auto tap) { return new JbDialogButton(QStringLiteral("确认"), tap, false); },
            QStringLiteral("确认"));
        row("choice row", [](auto tap) { return new JbChoiceRow(QStringLiteral("删除"), true, tap); },
            QStringLiteral("删除"));
        row("action button",
            [](auto tap) { return new ActionButton(JbAction{{}, QStringLiteral("消息"), tap}, ActionButton::Look::Plain); },
            QStringLiteral("消息"));
        row("hero card",
            [](auto tap) { return new JbHeroCard({new JbText(QStringLiteral("陈安"), JbTextStyle{})}, tap); },
            QStringLiteral("陈安"));
        row("sender name", [](auto tap) { return new SenderLine(QStringLiteral("陈安"), Qt::blue, QString(), tap); },
            QStringLiteral("陈安"));
        row("ID pill", [](auto tap) { return new JbIdPill(QStringLiteral("ava"), tap); },
            QStringLiteral("复制 ID ava"));
    }
    void controlsAreReachedAndTappedByKeyboard()
    {
        QFETCH(MakeControl, make);
        QFETCH(QString, name);
        QWidget top;
        auto *before = new QWidget(&top);
        before->setFocusPolicy(Qt::StrongFocus);
        int taps = 0;
        QWidget *control = make([&taps] { ++taps; });
        control->setParent(&top);
        control->setGeometry(0, 40, 300, 60);
        top.resize(320, 120);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(control->hasFocus());
        QTest::keyClick(control, Qt::Key_Space);
        QTest::keyClick(control, Qt::Key_Return);
        QCOMPARE(taps, 2);

        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), name);
        QVERIFY(a->actionInterface());
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 3);
    }

    void aControlWithoutActionTakesNoFocus()
    {
        JbRow row(JbRowOptions{.title = QStringLiteral("版本")});
        QCOMPARE(row.focusPolicy(), Qt::NoFocus);
        QCOMPARE(row.accessibleName(), QStringLiteral("版本"));
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&row);
        QVERIFY(a->state().disabled);
    }

    void theCheckRowTogglesFromTheKeyboard()
    {
        JbCheckRow check(QStringLiteral("同时删除对方的"), false);
        check.show();
        QVERIFY(check.focusPolicy() & Qt::TabFocus);
        QTest::keyClick(&check, Qt::Key_Space);
        QVERIFY(check.isChecked());
        QCOMPARE(check.accessibleName(), QStringLiteral("同时删除对方的"));
    }

    void theQrButtonIsAControlOfItsOwn()
    {
        int copies = 0, codes = 0;
        JbIdPill pill(QStringLiteral("ava"), [&] { ++copies; }, [&] { ++codes; });
        pill.resize(pill.sizeHint());
        pill.show();
        auto *qr = pill.findChild<MvPressable *>();
        QVERIFY(qr);
        QCOMPARE(qr->accessibleName(), QStringLiteral("二维码"));
        QTest::keyClick(qr, Qt::Key_Space);
        QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(10, pill.height() / 2));
        QCOMPARE(codes, 1);
        QCOMPARE(copies, 1);
    }
};

ZINDLE_TEST(TestPressable)
#include "tst_pressable.moc"
