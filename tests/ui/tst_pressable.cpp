// Every control of the kit is one pressable: reachable by the keyboard (Tab), tapped
// with Space and Enter, shown to screen readers as a button with a name; a control
// without an action takes no focus and does nothing.

#include "test_main.h"
#include "ui_fixture.h"

#include "ui/kit/bubble_box.h"
#include "ui/kit/jb_action_row.h"
#include "ui/kit/jb_bubble.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_hero_card.h"
#include "ui/kit/jb_id_pill.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_tab_bar.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/sender_line.h"
#include "ui/kit/service_line.h"
#include "ui/kit/voice_bubble.h"

#include <QAccessible>
#include <QTest>

#include <functional>
#include <memory>

using namespace mv;

namespace {
using MakeControl = std::function<QWidget *(std::function<void()> onTap)>;
// Builds a kit widget under `parent` (at the given size) that holds the control;
// answers that control.
using MakeInner = std::function<QWidget *(QWidget *parent, std::function<void()> onTap)>;

// A stamp in the state that calls for a retry: own message, status "failed". The bubble rows below
// pass it as it is; aSentMessageHasNoRetryControl copies it and clears the status to get a sent
// one.
StampInfo failedStamp()
{
    StampInfo s;
    s.time = QStringLiteral("12:30");
    s.status = QStringLiteral("failed");
    s.mine = true;
    return s;
}
} // namespace

// QTest keeps column values by their metatype, so both factory types have to be declared before
// addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(MakeControl)
Q_DECLARE_METATYPE(MakeInner)

class TestPressable : public QObject {
    Q_OBJECT
private slots:
    // The names expected in the tables are the Chinese source strings, so this has to run before
    // the first row; QTest calls it once, ahead of the tests.
    void initTestCase() { uitest::useSourceTexts(); }

    void controlsAreReachedAndTappedByKeyboard_data()
    {
        QTest::addColumn<MakeControl>("make");
        QTest::addColumn<QString>("name");
        // Taking the factory as MakeControl turns each generic lambda into the column's exact
        // type. Streamed directly into newRow, a lambda would keep its own type and not match the
        // column.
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
        // The card gets no name of its own: the expected name is the text of the JbText placed
        // inside it.
        row("hero card",
            [](auto tap) { return new JbHeroCard({new JbText(QStringLiteral("陈安"), JbTextStyle{})}, tap); },
            QStringLiteral("陈安"));
        row("sender name", [](auto tap) { return new SenderLine(QStringLiteral("陈安"), Qt::blue, QString(), tap); },
            QStringLiteral("陈安"));
        // The name says what a tap does, not just what is drawn: the ID "ava" is announced as "复制
        // ID ava".
        row("ID pill", [](auto tap) { return new JbIdPill(QStringLiteral("ava"), tap); },
            QStringLiteral("复制 ID ava"));
    }
    // Walks one control through the three ways in that need no pointer: Tab to reach it, Space and
    // Return to tap it, and the press action a screen reader would send. The shared counter must
    // go from 0 to 2 with the keys and to 3 with the press action.
    void controlsAreReachedAndTappedByKeyboard()
    {
        QFETCH(MakeControl, make);
        QFETCH(QString, name);
        QWidget top;
        // Gives the focus a known starting point. It joins the window before the control does, so
        // it comes first in the tab order and a single Tab must land on the control.
        auto *before = new QWidget(&top);
        before->setFocusPolicy(Qt::StrongFocus);
        int taps = 0;
        QWidget *control = make([&taps] { ++taps; });
        // The factories build the control without a parent. It has to move under the window before
        // show(), because a child added to a window already shown stays hidden; from here on the
        // window also owns and deletes it.
        control->setParent(&top);
        control->setGeometry(0, 40, 300, 60);
        top.resize(320, 120);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(control->hasFocus());
        // Each click sends a press and a release, so a control that answered both would overshoot
        // the count of two.
        QTest::keyClick(control, Qt::Key_Space);
        QTest::keyClick(control, Qt::Key_Return);
        QCOMPARE(taps, 2);

        // The interface belongs to Qt's accessibility cache and must not be deleted here.
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), name);
        QVERIFY(a->actionInterface());
        // Goes through the action interface with no key event at all, so the third tap shows that
        // assistive tools reach the same callback as the keyboard.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 3);
    }

    // Controls inside a larger kit widget: the tabs of the floating tab bar,
    // the retry icon of a failed message in each kind of bubble, a notice's pictures.
    void innerControlsAreReachedAndTappedByKeyboardAndPointer_data()
    {
        // Unlike the table above, these factories place the larger widget under the given parent
        // themselves and set its geometry, as no layout does it; the returned control stays inside
        // that widget.
        QTest::addColumn<MakeInner>("make");
        QTest::addColumn<QString>("name");
        QTest::newRow("tab bar tab") << MakeInner([](QWidget *parent, auto tap) -> QWidget * {
            // The bar has one callback for its tabs and hands over a position. Passing on position
            // 1 alone means that a tab reporting a wrong position leaves the counter at 0 and
            // fails the row.
            auto *bar = new JbTabBar([tap](int position) {
                if (position == 1)
                    tap();
            }, parent);
            bar->set({{JbIcon::Chat, QStringLiteral("聊天"), 3, false},
                      {JbIcon::People, QStringLiteral("好友"), 0, true},
                      {JbIcon::Camera, QStringLiteral("朋友圈"), 0, false},
                      {JbIcon::Settings, QStringLiteral("设置"), 0, false}},
                     0);
            bar->setGeometry(0, 40, 320, 62);
            return bar->button(1);
        }) << QStringLiteral("好友");
        QTest::newRow("file stamp retry") << MakeInner([](QWidget *parent, auto tap) -> QWidget * {
            auto *row = new StampRow(failedStamp(), tap, parent);
            row->setGeometry(0, 40, row->sizeHint().width(), row->sizeHint().height());
            return row->retry();
        }) << QStringLiteral("重新发送");
        QTest::newRow("text bubble retry") << MakeInner([](QWidget *parent, auto tap) -> QWidget * {
            // The constructor takes no retry action, so setRetry comes first and retry() is read
            // after it; the third test shows that without a failed status the same call yields no
            // control.
            auto *text = new StampedText(QStringLiteral("没发出去的消息"), {}, failedStamp(), true, parent);
            text->setRetry(tap);
            text->setGeometry(0, 40, 260, text->heightForWidth(260));
            return text->retry();
        }) << QStringLiteral("重新发送");
        QTest::newRow("voice bubble retry") << MakeInner([](QWidget *parent, auto tap) -> QWidget * {
            auto *voice = new VoiceBubble(
                {.url = QString(), .seconds = 4, .time = QStringLiteral("12:30"), .status = QStringLiteral("failed"),
                 .onRetry = tap},
                nullptr, parent);
            voice->setGeometry(QRect(QPoint(0, 40), voice->sizeHint()));
            return voice->retry();
        }) << QStringLiteral("重新发送");
        // The quote is one control for two texts: heading "陈安" and text "明天见" are expected as one
        // name, joined by a space.
        QTest::newRow("quoted message") << MakeInner([](QWidget *parent, auto tap) -> QWidget * {
            auto *bubble = new JbBubble({.text = QStringLiteral("好"), .quoteHeading = QStringLiteral("陈安"),
                                         .quoteText = QStringLiteral("明天见"), .onQuoteTap = tap},
                                        parent);
            bubble->setGeometry(0, 20, 320, bubble->heightForWidth(320));
            return bubble->quoteControl();
        }) << QStringLiteral("陈安 明天见");
        QTest::newRow("sender name drawn by its bubble") << MakeInner([](QWidget *parent, auto tap) -> QWidget * {
            auto *bubble = new JbBubble({.text = QStringLiteral("好"), .senderName = QStringLiteral("陈安和他的朋友们"),
                                         .avatarBeside = true, .faceName = QStringLiteral("陈安和他的朋友们"),
                                         .onSenderTap = tap},
                                        parent);
            bubble->setGeometry(0, 20, 320, bubble->heightForWidth(320));
            return bubble->senderLine();
        }) << QStringLiteral("陈安和他的朋友们");
        // Two pictures, with the tap counted for index 1, so the second thumb must report its own
        // index. value(1) gives a null pointer if the list is shorter, which the test's first
        // check catches.
        QTest::newRow("notice picture") << MakeInner([](QWidget *parent, auto tap) -> QWidget * {
            auto *thumbs = new NoticeThumbs(QList<NoticePicture>(2), [tap](int index) {
                if (index == 1)
                    tap();
            }, parent);
            thumbs->setGeometry(QRect(QPoint(0, 40), thumbs->sizeHint()));
            return thumbs->thumbs().value(1);
        }) << QStringLiteral("图片");
        // With five pictures the thumb at index 2 speaks for the whole set: its name gives the
        // total of 5, not the 2 that come after it, while a tap still reports index 2.
        QTest::newRow("last of many notice pictures") << MakeInner([](QWidget *parent, auto tap) -> QWidget * {
            auto *thumbs = new NoticeThumbs(QList<NoticePicture>(5), [tap](int index) {
                if (index == 2)
                    tap();
            }, parent);
            thumbs->setGeometry(QRect(QPoint(0, 40), thumbs->sizeHint()));
            return thumbs->thumbs().value(2);
        }) << QStringLiteral("5 张图片");
    }
    // Follows the same path as the first test for controls that live inside another widget, and
    // adds the pointer. The control is built before top.show(), since visibility, focus and hit
    // testing all depend on it being shown with its window.
    void innerControlsAreReachedAndTappedByKeyboardAndPointer()
    {
        QFETCH(MakeInner, make);
        QFETCH(QString, name);
        QWidget top;
        auto *before = new QWidget(&top);
        before->setFocusPolicy(Qt::StrongFocus);
        int taps = 0;
        QWidget *control = make(&top, [&taps] { ++taps; });
        QVERIFY(control);
        top.resize(340, 140);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QVERIFY(control->isVisible());
        QCOMPARE(control->accessibleName(), name);

        before->setFocus();
        // Other controls may come first in the tab order, such as the bar's first tab ahead of the
        // second, so Tab is repeated from wherever the focus is. The limit of four ends the loop
        // when the control can't be reached, and the check after it then fails.
        for (int i = 0; i < 4 && !control->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(control->hasFocus());
        // Key_Enter is the keypad key, while the first test presses Key_Return; between them both
        // are covered. The counter is compared after each key, so one key tapping twice can't make
        // up for another that does nothing.
        QTest::keyClick(control, Qt::Key_Enter);
        QCOMPARE(taps, 1);
        QTest::keyClick(control, Qt::Key_Space);
        QCOMPARE(taps, 2);
        // The pointer reaches it where it is shown (nothing of its owner covers it).
        const QPoint centre = control->mapTo(&top, control->rect().center());
        QCOMPARE(top.childAt(centre), control);
        // mouseClick gives the event to the named widget even if another one lies on top, so this
        // click alone would not show that a user can hit the control; the childAt comparison
        // before it does.
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        QCOMPARE(taps, 3);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
    }

    // A retry control needs two things at once, a failed status and an action. The first two cases
    // have the action without the failure, the last one the failure without the action.
    void aSentMessageHasNoRetryControl()
    {
        StampInfo sent = failedStamp();
        sent.status.clear();
        sent.ticks = 1;
        // An empty lambda still makes a non-empty std::function, so the row does have an action
        // and the missing control must come from the status. The {} passed to withoutAction below
        // is an empty function, that is, no action.
        StampRow row(sent, [] {});
        QVERIFY(!row.retry());
        StampedText text(QStringLiteral("到了"), {}, sent, true);
        text.setRetry([] {});
        QVERIFY(!text.retry());
        StampRow withoutAction(failedStamp(), {});
        QVERIFY(!withoutAction.retry());
    }

    // A row without onTap keeps its title as accessible name, so it can still be read out, but it
    // refuses focus and reports itself as disabled.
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
        // Focus policies are bit sets, so the Tab bit is tested by itself; a policy that also
        // accepts clicks, such as StrongFocus, passes too.
        QVERIFY(check.focusPolicy() & Qt::TabFocus);
        QTest::keyClick(&check, Qt::Key_Space);
        QVERIFY(check.isChecked());
        QCOMPARE(check.accessibleName(), QStringLiteral("同时删除对方的"));
    }

    // The second callback gives the pill a nested pressable. One Space on the inner control and
    // one click on the pill must leave both counters at 1: if the key also reached the pill around
    // it, copies would be 2.
    void theQrButtonIsAControlOfItsOwn()
    {
        int copies = 0, codes = 0;
        JbIdPill pill(QStringLiteral("ava"), [&] { ++copies; }, [&] { ++codes; });
        pill.resize(pill.sizeHint());
        pill.show();
        // findChild searches descendants and leaves out the object it is called on, so this can't
        // return the pill itself.
        auto *qr = pill.findChild<MvPressable *>();
        QVERIFY(qr);
        QCOMPARE(qr->accessibleName(), QStringLiteral("二维码"));
        QTest::keyClick(qr, Qt::Key_Space);
        // Clicks near the left edge at half height, to hit the pill's own area and not the nested
        // control.
        QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(10, pill.height() / 2));
        QCOMPARE(codes, 1);
        QCOMPARE(copies, 1);
    }
};

ZINDLE_TEST(TestPressable)
#include "tst_pressable.moc"
