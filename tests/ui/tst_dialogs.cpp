// The kit's dialogs: answers by button, barrier and back; confirm-twice; the delete
// question's options; choices; the readers list.

#include "test_main.h"
#include "ui_fixture.h"

#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/readers_dialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QTest>

using namespace mv;
using namespace uitest;


namespace {

// Call this after the task under test has started: frames are settled first, so the newly pushed
// route is current. The cast yields null when the top page is something other than a JbDialog,
// such as a menu.
JbDialog *openDialog(Stage &stage)
{
    settleFrames();
    return qobject_cast<JbDialog *>(stage.nav->current()->page());
}

// Finds a button by its exact visible label. The first match wins, and null means the dialog has
// no such button, so callers pass the text as it is displayed.
JbDialogButton *button(JbDialog *d, const QString &label)
{
    for (JbDialogButton *b : d->buttons())
        if (b->label() == label)
            return b;
    return nullptr;
}

// Opens a confirm, a choice, an anchored or a centre menu from the control; whether
// anything was chosen.
QCoro::Task<bool> openFrom(QWidget *at, QString kind, QList<QPair<QString, bool>> choices, QList<QWidget *> entries)
{
    // The string and the lists are taken by value because this is a coroutine: it suspends while
    // the dialog is open, and its frame must hold its own copies until it resumes.
    if (kind == QLatin1String("confirm"))
        co_return co_await showJbConfirm(at, QString::fromUtf8("删除这条朋友圈"), QString(), QString::fromUtf8("删除"));
    // The choice and menu calls answer with an optional. has_value() reduces that to the same yes
    // or no as a confirm, so a dismissal reads as false for each kind.
    if (kind == QLatin1String("choices"))
        co_return (co_await showJbChoiceIndex(at, choices, QString::fromUtf8("范围"))).has_value();
    if (kind == QLatin1String("anchored menu"))
        co_return (co_await showAnchoredMenuAny(at, menuAnchorOf(at), entries)).has_value();
    // Whatever kind was not matched above ends up here, so a misspelt kind in a data row would
    // open the centre menu.
    co_return (co_await showCenterMenuAny(at, entries)).has_value();
}

} // namespace

// Qt Test runs each private slot, once for every row of the _data slot that shares its name. The
// tests that open something build their own Stage, start the task with run(), drive the widgets or
// a DialogScript, wait for out->done and only then read out->value. A task still waiting at the
// end is closed by the test itself.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The checks mix L() lookups with literal source texts, and those
    // agree only while L() gives back the source text.
    void initTestCase() { useSourceTexts(); }

    // A button that cannot be pressed draws its label faded, so it does not look like one
    // that answers; made active again it looks as before.
    void inactiveButtonLooksFaded_data()
    {
        // Both colours have to pass the same thresholds, so the measure further down must not
        // favour a dark label over a red one.
        QTest::addColumn<bool>("danger");
        QTest::newRow("action") << false;
        QTest::newRow("dangerous action") << true;
    }
    void inactiveButtonLooksFaded()
    {
        QFETCH(bool, danger);
        // The action is empty because the button is only drawn, never pressed. No layout holds it
        // either, so it is resized to its hint by hand to have an area to render.
        JbDialogButton b(QStringLiteral("删除"), [] {}, danger);
        b.resize(b.sizeHint());
        // The strongest departure from a white backdrop over the button.
        const auto strength = [&b] {
            // A fresh white image for each call keeps an earlier, stronger drawing from showing
            // through a faded one.
            QImage image(b.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            b.render(&image);
            int most = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb px = image.pixel(x, y);
                    // The lowest channel decides: white gives 255 - 255 = 0, black gives 255, and
                    // pure red (255, 0, 0) also gives 255 through its green and blue. A light grey
                    // of 230 gives only 25.
                    most = std::max(most, 255 - std::min({qRed(px), qGreen(px), qBlue(px)}));
                }
            return most;
        };
        const int active = strength();
        // Guards the comparison that follows: if the active label hardly showed, being half as
        // strong would prove nothing.
        QVERIFY(active > 150);
        b.setActive(false);
        const int inactive = strength();
        // With an active strength of 200, an inactive one has to stay under 100. The message
        // carries both figures for a failing row.
        QVERIFY2(inactive < active / 2, qPrintable(QStringLiteral("%1 against %2").arg(inactive).arg(active)));
        b.setActive(true);
        // Exact equality, not a threshold: switching off and on again must leave no trace in the
        // drawing.
        QCOMPARE(strength(), active);
    }

    void confirmAnswers_data()
    {
        // The word picks the gesture in the test body. Of the four, only pressing the action
        // button may give true.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("action") << "action" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("barrier") << "barrier" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void confirmAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        Stage stage;
        // run() hands back the outcome while the dialog is still waiting, which lets the test
        // press things before it looks at the answer.
        auto out = run(showJbConfirm(stage.root, QStringLiteral("重新发送"),
                                     QStringLiteral("这条消息没有发出去。要再发送一次吗？"), QStringLiteral("发送")));
        JbDialog *d = openDialog(stage);
        QVERIFY(d);
        // Cancel first, then the action.
        QCOMPARE(d->buttons().size(), 2);
        // The kit's own label is looked up through L(), while the action's label is the text
        // passed in. Other tests index the buttons by this order, 0 for cancel and 1 for the
        // action.
        QCOMPARE(d->buttons()[0]->label(), L("取消"));
        QCOMPARE(d->buttons()[1]->label(), QStringLiteral("发送"));
        QVERIFY(!d->buttons()[1]->danger());
        // The barrier is hit at (4, 4), a corner of the route's widget that the dialog in the
        // middle does not cover. The final branch stands for "escape".
        if (how == QLatin1String("action"))
            QTest::mouseClick(button(d, QStringLiteral("发送")), Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(button(d, L("取消")), Qt::LeftButton);
        else if (how == QLatin1String("barrier"))
            QTest::mouseClick(stage.nav->current()->widget(), Qt::LeftButton, {}, QPoint(4, 4));
        else
            QTest::keyClick(d, Qt::Key_Escape);
        // The wait keeps the event loop turning until the task has finished; the value must not be
        // read before that.
        QTRY_VERIFY(out->done);
        QCOMPARE(*out->value, expected);
        // A depth of 1 is the stage's root alone, so the dialog's route is gone as well as
        // answered.
        QCOMPARE(stage.nav->depth(), 1);
    }

    void confirmDefaults()
    {
        Stage stage;
        // An empty action label falls back to the kit's own word, checked below. The closing true
        // marks the action as dangerous, which must not spread to the cancel button.
        auto out = run(showJbConfirm(stage.root, QStringLiteral("删除"), QString(), QString(), QString(), true));
        JbDialog *d = openDialog(stage);
        QCOMPARE(d->buttons()[1]->label(), L("确认"));
        QVERIFY(d->buttons()[1]->danger());
        QVERIFY(!d->buttons()[0]->danger());
        // No answer is being tested here; finishing the dialog lets the task complete while the
        // stage still exists.
        d->finish();
        QTRY_VERIFY(out->done);
    }

    void noticeIgnoresTheBarrier()
    {
        Stage stage;
        auto out = run(showJbNotice(stage.root, QStringLiteral("已提交"), QString()));
        JbDialog *d = openDialog(stage);
        QCOMPARE(d->scriptLabels(), QStringList{L("知道了")});
        // The same corner click that cancels a confirm. Here it must leave the task waiting until
        // the notice's single button is pressed.
        QTest::mouseClick(stage.nav->current()->widget(), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(!out->done);
        QTest::mouseClick(button(d, L("知道了")), Qt::LeftButton);
        QTRY_VERIFY(out->done);
    }

    // While a dialog or menu is open, Tab and Shift+Tab go round its own controls only:
    // never to the page under it, never to the dialog's frame (no stop of its own; named
    // by its title for when it holds the keyboard at opening). Escape closes it and the
    // keyboard goes back to the control that opened it.
    void tabStaysInside_data()
    {
        QTest::addColumn<QString>("kind");
        // The accessible names in forward Tab order. The order matters, since each step is checked
        // against its neighbour in this list; for choices the cancel button comes after the rows.
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("confirm") << "confirm" << QStringList{L("取消"), QStringLiteral("删除")};
        QTest::newRow("choices") << "choices" << QStringList{QStringLiteral("全部"), QStringLiteral("最近半年"), L("取消")};
        QTest::newRow("anchored menu") << "anchored menu"
                                       << QStringList{QStringLiteral("复制"), QStringLiteral("转发"), QStringLiteral("举报")};
        QTest::newRow("centre menu") << "centre menu"
                                     << QStringList{QStringLiteral("复制"), QStringLiteral("转发"), QStringLiteral("举报")};
    }
    void tabStaysInside()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, stops);
        auto *root = new QWidget;
        auto *column = new QVBoxLayout(root);
        // The opener sits between two other focusable controls, so a Tab that escaped in either
        // direction would have a control of the page to land on.
        auto *before = new JbFocusPressable(QStringLiteral("前面"), [] {});
        auto *opener = new JbFocusPressable(QStringLiteral("打开"), [] {});
        auto *after = new JbFocusPressable(QStringLiteral("后面"), [] {});
        column->addWidget(before);
        column->addWidget(opener);
        column->addWidget(after);
        Stage stage(QSize(480, 640), root);
        // Qt gives keyboard focus only within an active window, so the focus checks below would
        // fail without this wait.
        stage.top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stage.top));
        // The opener must hold the focus before anything opens, because the last check expects the
        // keyboard to return to it.
        opener->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(opener->hasFocus());
        QList<QWidget *> entries;
        // Entries are made only for the two menu kinds, which take them. For a confirm or a choice
        // list these parentless widgets would have no one to receive them.
        if (kind.endsWith(QLatin1String("menu")))
            entries = {JbMenuAction::returning(JbGlyph(), QStringLiteral("复制"), 1),
                       JbMenuAction::returning(JbGlyph(), QStringLiteral("转发"), 2),
                       JbMenuAction::returning(JbGlyph(), QStringLiteral("举报"), 3)};
        const QList<QPair<QString, bool>> choices{{QStringLiteral("全部"), false}, {QStringLiteral("最近半年"), false}};
        auto out = run(openFrom(opener, kind, choices, entries));
        QTRY_COMPARE(stage.nav->depth(), 2);
        settleFrames();
        QWidget *opened = stage.nav->current()->page();
        // Menu pages fail this cast and skip the block; the frame's focus policy and name are
        // checked for dialogs only.
        if (auto *d = qobject_cast<JbDialog *>(opened)) {
            QVERIFY(!(d->focusPolicy() & Qt::TabFocus));
            QCOMPARE(d->accessibleName(), d->title());
        }
        // isAncestorOf() also holds for the widget itself, so the frame may have the focus at this
        // point. The loop below is stricter and excludes it with f != opened.
        QTRY_VERIFY(opened->isAncestorOf(QApplication::focusWidget()));

        // The backward lap starts from wherever the forward one ended, so neither lap assumes a
        // particular first stop.
        for (const bool back : {false, true}) {
            QStringList reached;
            for (int i = 0; i < 2 * stops.size(); ++i) {
                // The key goes to whichever widget holds the focus now, which has to be asked
                // again after each step.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget *f = QApplication::focusWidget();
                QVERIFY(f);
                QVERIFY2(f != opened && opened->isAncestorOf(f), qPrintable(f->accessibleName()));
                reached << f->accessibleName();
            }
            // Round twice, each step to the next stop in order (back: the one before),
            // from the last on to the first.
            const qsizetype n = stops.size();
            // Pairs of neighbours are compared. With three stops, forward from index 2 gives (2 +
            // 1) % 3 = 0, and back from index 0 gives (0 + 2) % 3 = 2. Adding n - 1 instead of
            // subtracting 1 keeps the index from going negative.
            for (qsizetype k = 0; k + 1 < reached.size(); ++k) {
                const qsizetype at = stops.indexOf(reached[k]);
                QVERIFY2(at >= 0, qPrintable(reached[k]));
                QCOMPARE(reached[k + 1], stops[(at + (back ? n - 1 : 1)) % n]);
            }
            // Compared as sets, since each name is reached twice and the starting point is left
            // open.
            QCOMPARE(QSet<QString>(reached.begin(), reached.end()), QSet<QString>(stops.begin(), stops.end()));
        }

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(out->done);
        QVERIFY(!*out->value);
        QCOMPARE(stage.nav->depth(), 1);
        // Focus may come back a little after the route has closed, hence the retry. The cast gives
        // QCOMPARE the same type on both sides.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(opener));
    }

    // A dialog opens with the keyboard on it: Return presses its default button, never a
    // dangerous one, and not when the keyboard is in a field of the dialog.
    void returnPressesTheDefaultButton_data()
    {
        QTest::addColumn<QString>("kind");
        // When closes is false the test ends the dialog itself and returns early, so the answer
        // column is not read for that row.
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("answer");
        QTest::newRow("notice") << "notice" << true << false;
        QTest::newRow("confirm") << "confirm" << true << true;
        // Return does close a dangerous confirm, but with false: the default there is not the
        // dangerous action.
        QTest::newRow("dangerous confirm") << "danger" << true << false;
        QTest::newRow("field in the dialog") << "field" << false << false;
    }
    void returnPressesTheDefaultButton()
    {
        QFETCH(QString, kind);
        QFETCH(bool, closes);
        QFETCH(bool, answer);
        Stage stage;
        // Declared ahead of the branches because each starts a different task; all of them are
        // shaped to end in a bool.
        std::shared_ptr<zt::Outcome<bool>> out;
        if (kind == QLatin1String("notice")) {
            // A notice has no answer, so a small coroutine turns it into false. The widget comes
            // in as a parameter, not a capture: captures live in the temporary lambda object,
            // which is gone once this statement ends, while parameters are kept in the coroutine's
            // frame.
            out = run([](QWidget *at) -> QCoro::Task<bool> {
                co_await showJbNotice(at, QStringLiteral("没有记住密码"), QStringLiteral("下次需要重新登录"));
                co_return false;
            }(stage.root));
        } else if (kind == QLatin1String("field")) {
            auto *dialog = new JbDialog(QStringLiteral("code"), QStringLiteral("验证码"), QString());
            auto *field = new QLineEdit;
            dialog->addContent(field);
            // The button's action belongs to the dialog it closes. A QPointer turns null when the
            // dialog is destroyed, so the action holds no dangling pointer.
            QPointer<JbDialog> d = dialog;
            // This button would answer true, so a Return that wrongly reached it from the field
            // would finish the task and be caught by the done check below.
            dialog->addButton(QStringLiteral("确认"), [d] {
                if (d)
                    d->finish(true);
            });
            out = run([](Navigator *nav, JbDialog *dlg) -> QCoro::Task<bool> {
                // Closing without an answer gives an empty optional, which becomes false here.
                const std::optional<bool> got = co_await nav->push<bool>(dlg, RouteOptions::dialog());
                co_return got.value_or(false);
            }(stage.nav, dialog));
        } else {
            out = run(showJbConfirm(stage.root, QStringLiteral("退出登录"), QString(), QStringLiteral("退出"), QString(),
                                    kind == QLatin1String("danger")));
        }
        JbDialog *d = openDialog(stage);
        QVERIFY(d);
        // In all four rows the dialog itself must take the keyboard on opening, even when it
        // contains a field.
        QTRY_VERIFY(d->hasFocus());
        if (kind == QLatin1String("field")) {
            auto *field = d->findChild<QLineEdit *>();
            // Moves the keyboard into the field, the one difference this row is about. Return must
            // not be sent until the move has happened.
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (!closes) {
            // Gives a mistaken close the chance to take effect before the checks that the dialog
            // is still open.
            QCoreApplication::processEvents();
            QVERIFY(!out->done);
            QCOMPARE(stage.nav->depth(), 2);
            d->finish();
            QTRY_VERIFY(out->done);
            return;
        }
        QTRY_VERIFY(out->done);
        QCOMPARE(*out->value, answer);
        QCOMPARE(stage.nav->depth(), 1);
    }

    void confirmTwiceScripted_data()
    {
        QTest::addColumn<QString>("first");  // label tapped, or "" to dismiss
        QTest::addColumn<QString>("second"); // label tapped on the second dialog, if it comes
        QTest::addColumn<bool>("expected");
        // How many dialogs should appear: only a yes to the first brings the second.
        QTest::addColumn<int>("dialogs");
        QTest::newRow("yes twice") << "踢出" << "踢出" << true << 2;
        QTest::newRow("no at first") << "取消" << QString() << false << 1;
        QTest::newRow("dismissed at first") << QString() << QString() << false << 1;
        QTest::newRow("yes, then no") << "踢出" << "取消" << false << 2;
        QTest::newRow("yes, then dismissed") << "踢出" << QString() << false << 2;
    }
    void confirmTwiceScripted()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, expected);
        QFETCH(int, dialogs);
        Stage stage;
        // The script answers the dialogs as they open, so its steps are queued before the task is
        // started.
        DialogScript script;
        auto step = [](DialogScript &s, const QString &label) {
            if (label.isEmpty())
                s.next().dismiss();
            else
                s.next().tap(L(label));
        };
        step(script, first);
        // In one-dialog rows the second label is empty, which step() would take as a dismissal;
        // the condition keeps that extra step out of the queue.
        if (dialogs == 2)
            step(script, second);
        auto out = run(confirmTwice(stage.root, QStringLiteral("踢出群聊"), QStringLiteral("对方将被移出群聊。"),
                                    QStringLiteral("踢出")));
        QTRY_VERIFY(out->done);
        QCOMPARE(*out->value, expected);
        // The count shows that a refusal stops the chain: one dialog seen after a no, two after a
        // yes.
        QCOMPARE(int(script.seen().size()), dialogs);
        QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join(QLatin1Char('\n'))));
        QCOMPARE(script.seen()[0].title, QStringLiteral("踢出群聊"));
        QCOMPARE(script.seen()[0].labels, (QStringList{L("取消"), QStringLiteral("踢出")}));
        if (dialogs == 2) {
            QCOMPARE(script.seen()[1].title, L("再次确认"));
            // The first question's title is put into the second one's body. The body is checked
            // against the formatted template and then against the finished sentence, so the
            // filling-in of %s is tested too.
            QCOMPARE(script.seen()[1].body, L("确定%s？此操作不能撤销。", QStringLiteral("踢出群聊")));
            QCOMPARE(script.seen()[1].body, QStringLiteral("确定踢出群聊？此操作不能撤销。"));
        }
        QCOMPARE(stage.nav->depth(), 1);
    }

    void confirmTwiceStopsWhenThePageClosedUnderneath()
    {
        Stage stage;
        auto *page = new Page;
        stage.nav->push(page);
        // Asked from the page, not from the stage's root, so the question's origin can go away. No
        // action label is given, so the button carries the default text pressed below.
        auto out = run(confirmTwice(page, QStringLiteral("解散群聊"), QString()));
        JbDialog *first = openDialog(stage);
        QVERIFY(first);
        // The page leaves while its question is open; then the question is confirmed.
        stage.nav->removeRoute(Navigator::routeOf(page));
        QTest::mouseClick(button(first, L("删除")), Qt::LeftButton);
        QTRY_VERIFY(out->done);
        // False although the button was pressed: with the page gone, the first yes does not count
        // as an answer.
        QCOMPARE(*out->value, false);
        // Gives a second dialog time to appear before the depth is read. The stack was root, page
        // and question, 3; removing the page and answering the question leaves 1.
        settleFrames();
        QCOMPARE(stage.nav->depth(), 1); // no second dialog
    }

    void askDeleteMessages_data()
    {
        QTest::addColumn<bool>("withBoth");
        QTest::addColumn<bool>("withSenders");
        // The options to click, in order, by short keys that the test body maps to their labels.
        // The last two columns hold the expected result.
        QTest::addColumn<QStringList>("toggles");
        QTest::addColumn<bool>("both");
        QTest::addColumn<bool>("senders");
        QTest::newRow("no options") << false << false << QStringList() << false << false;
        QTest::newRow("both as offered") << true << false << QStringList() << true << false;
        QTest::newRow("both unticked") << true << false << QStringList{"both"} << false << false;
        QTest::newRow("only senders, left alone") << false << true << QStringList() << false << false;
        QTest::newRow("only senders, ticked") << false << true << QStringList{"senders"} << false << true;
        // The two options start differently: "both" is ticked when offered, "senders" is not. One
        // click on each therefore turns true and false into false and true.
        QTest::newRow("both options, all flipped") << true << true << QStringList{"both", "senders"} << false << true;
        // Two clicks on "senders" go from off to on to off, while the untouched "both" keeps its
        // initial tick.
        QTest::newRow("ticked twice") << true << true << QStringList{"senders", "senders"} << true << false;
    }
    void askDeleteMessages()
    {
        QFETCH(bool, withBoth);
        QFETCH(bool, withSenders);
        QFETCH(QStringList, toggles);
        QFETCH(bool, both);
        QFETCH(bool, senders);
        const QString bothLabel = QStringLiteral("为所有人删除");
        const QString sendersLabel = QStringLiteral("同时删除此人在本群的全部消息");
        Stage stage;
        DialogScript script;
        // All toggles and the final tap go onto one step, since a single dialog is expected.
        auto &step = script.next();
        for (const QString &t : toggles)
            step.toggle(t == QLatin1String("both") ? bothLabel : sendersLabel);
        step.tap(L("删除"));
        // nullopt leaves an option out of the dialog, and its field in the result is then false,
        // not the ticked state that "both" has when offered.
        auto out = run(mv::askDeleteMessages(stage.root, QStringLiteral("是否删除这条消息？"),
                                             withBoth ? std::optional<QString>(bothLabel) : std::nullopt,
                                             withSenders ? std::optional<QString>(sendersLabel) : std::nullopt));
        QTRY_VERIFY(out->done);
        QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join(QLatin1Char('\n'))));
        // Two layers: the outcome's own value, and in it an optional that is empty when the
        // question was cancelled.
        QVERIFY(out->value->has_value());
        QCOMPARE(out->value->value(), (DeleteMessagesChoice{both, senders}));
        // Only the last two labels are compared, so the check holds whether or not option labels
        // come before the buttons.
        QCOMPARE(script.seen()[0].labels.mid(script.seen()[0].labels.size() - 2), (QStringList{L("取消"), L("删除")}));
    }

    void askDeleteMessagesCancelled()
    {
        Stage stage;
        auto out = run(mv::askDeleteMessages(stage.root, QStringLiteral("是否删除所选消息？"),
                                             QStringLiteral("同时删除对方的消息"), std::nullopt));
        JbDialog *d = openDialog(stage);
        // Only one option is offered, so the first check row found is the one meant.
        auto *check = d->findChild<JbCheckRow *>();
        QVERIFY(check);
        QVERIFY(check->isChecked());
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(!check->isChecked());
        // Black at 0.6 behind it; a tap on it cancels.
        QCOMPARE(stage.nav->current()->options().barrier, QColor(0, 0, 0, 0x99));
        QTest::mouseClick(stage.nav->current()->widget(), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(out->done);
        // Cancelling gives no choice at all, and the tick changed just before is not reported.
        QVERIFY(!out->value->has_value());
    }

    void choices()
    {
        Stage stage;
        // Each entry is the value to return, its label and an optional danger flag, left out for
        // the first.
        QList<JbChoice<QString>> list{{QStringLiteral("a"), QStringLiteral("置顶")},
                                      {QStringLiteral("b"), QStringLiteral("删除"), true}};
        auto picked = run(showJbChoices<QString>(stage.root, list, QStringLiteral("聊天")));
        JbDialog *d = openDialog(stage);
        const auto rows = d->findChildren<JbChoiceRow *>();
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[1]->danger());
        QTest::mouseClick(rows[1], Qt::LeftButton);
        QTRY_VERIFY(picked->done);
        // The answer is the value "b" of the chosen entry, not its label or its position.
        QCOMPARE(picked->value->value(), QStringLiteral("b"));

        // The same list is shown again, this time to see that the cancel button gives an empty
        // optional.
        auto cancelled = run(showJbChoices<QString>(stage.root, list, QStringLiteral("聊天")));
        d = openDialog(stage);
        QTest::mouseClick(button(d, L("取消")), Qt::LeftButton);
        QTRY_VERIFY(cancelled->done);
        QVERIFY(!cancelled->value->has_value());

        // Without choices: the title, the body and the cancel button.
        auto empty = run(showJbChoices<QString>(stage.root, {}, QStringLiteral("空"), QStringLiteral("什么也没有")));
        d = openDialog(stage);
        QCOMPARE(d->scriptLabels(), QStringList{L("取消")});
        QCOMPARE(d->body(), QStringLiteral("什么也没有"));
        d->finish();
        QTRY_VERIFY(empty->done);
    }

    void readers_data()
    {
        QTest::addColumn<int>("count");
        // 0 stands for no limit, as the second row shows.
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("more");
        QTest::newRow("25 over a limit of 10") << 25 << 10 << 10 << true;
        QTest::newRow("no limit") << 25 << 0 << 25 << false;
        QTest::newRow("under the limit") << 4 << 10 << 4 << false;
        // The boundary: with 10 readers and a limit of 10 nothing is left over, so there must be
        // no extra row.
        QTest::newRow("exactly the limit") << 10 << 10 << 10 << false;
    }
    void readers()
    {
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(int, shown);
        QFETCH(bool, more);
        // With 28 px at each side and 40 px above and below, this stage leaves 744 x 620. The 380
        // x 560 maximum is therefore the tighter bound in this test.
        Stage stage(QSize(800, 700));
        QList<ReaderEntry> list;
        for (int i = 0; i < count; ++i)
            list << ReaderEntry{QStringLiteral("u%1").arg(i), QStringLiteral("成员%1").arg(i), QString(),
                                i == 0 ? 0 : 1'700'000'000'000 + i};
        // The formatter makes predictable labels: reader 3 has a time ending in 3 and gets
        // "10:03". Reader 0 has the time 0 and gets an empty string.
        auto out = run(showReadersDialog(stage.root, list, limit,
                                         [](qint64 at) { return at > 0 ? QStringLiteral("10:0%1").arg(at % 10) : QString(); }));
        settleFrames();
        auto *dialog = qobject_cast<ReadersDialog *>(stage.nav->current()->page());
        QVERIFY(dialog);
        QCOMPARE(dialog->shownCount(), shown);
        QCOMPARE(dialog->showsMore(), more);
        QCOMPARE(dialog->countLine(), QStringLiteral("%1 人看过").arg(count));
        // The row that stands for the rest is counted too: 25 readers over a limit of 10 give 10 +
        // 1 = 11 rows, while 4 readers give just 4.
        QCOMPARE(dialog->list()->count(), shown + (more ? 1 : 0));
        // Comparing the test of the last key with more covers both directions: the "…" row must be
        // last when readers are left over, and must not be there otherwise.
        QCOMPARE(dialog->list()->keyAt(dialog->list()->count() - 1) == QStringLiteral("…"), more);
        // Within 380 x 560 and 28 / 40 px from the window's edges.
        QVERIFY(dialog->width() <= 380);
        QVERIFY(dialog->height() <= 560);
        QVERIFY(dialog->geometry().left() >= 28);
        // The first reader has no read time: no label, the double tick still drawn.
        auto *firstRow = qobject_cast<ReaderRow *>(dialog->list()->rowWidget(dialog->list()->keyAt(0)));
        QVERIFY(firstRow);
        QCOMPARE(firstRow->timeLabel(), QString());
        dialog->scriptTap(closeL());
        QTRY_VERIFY(out->done);
    }
};

// The class declares Q_OBJECT in a .cpp file, so its generated moc code has to be included after
// the class for the slots to be found.
ZINDLE_TEST(TestDialogs)
#include "tst_dialogs.moc"
