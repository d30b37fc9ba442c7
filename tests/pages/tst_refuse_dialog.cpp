// The refuse question of a friend request: the tick row's second line and the red
// button follow the tick, each way out gives the right answer, and a script taps the
// button by the label it shows.

#include "test_main.h"
#include "ui/ui_fixture.h"

#include "core/lang.h"
#include "pages/people/refuse_dialog.h"

#include <QTest>

using namespace mv;
using namespace uitest;

namespace {

// Settling the frames first gives the started dialog time to become the navigator's current route.
// The cast yields null when some other page is on top, so callers must QVERIFY the pointer before
// they use it.
RefuseDialog *openDialog(Stage &stage)
{
    settleFrames();
    return qobject_cast<RefuseDialog *>(stage.nav->current()->page());
}

} // namespace

class TestRefuseDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useSourceTexts(); }
    // Runs after each data row, also after a failed one, so the English row of followsTick cannot
    // leave its language to the next test.
    void cleanup() { mvApplyLang(MvLang::zh); }

    void answers_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("how");
        // When false, the dialog has to end without an answer, and the block column is not looked
        // at.
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("block");
        QTest::newRow("refuse without ticking") << 0 << "refuse" << true << false;
        QTest::newRow("refuse and block") << 1 << "refuse" << true << true;
        // Two ticks undo each other: the row goes on, then off, and the answer carries block =
        // false, just as with none.
        QTest::newRow("ticked twice") << 2 << "refuse" << true << false;
        QTest::newRow("ticked by keyboard") << 1 << "refuse-key" << true << true;
        // Ticked and then cancelled: the tick alone must not turn into an answer.
        QTest::newRow("cancel") << 1 << "cancel" << false << false;
        QTest::newRow("escape") << 1 << "escape" << false << false;
        QTest::newRow("barrier") << 0 << "barrier" << false << false;
    }
    void answers()
    {
        QFETCH(int, ticks);
        QFETCH(QString, how);
        QFETCH(bool, answered);
        QFETCH(bool, block);
        Stage stage;
        // The result comes in two layers: out->done turns true when the dialog has ended, and only
        // then may out->value be read. What it holds is itself an optional, empty when the user
        // left without refusing.
        auto out = run(showRefuseDialog(stage.root, QStringLiteral("Carl")));
        RefuseDialog *d = openDialog(stage);
        QVERIFY(d);
        QCOMPARE(d->title(), QStringLiteral("拒绝好友申请"));
        QCOMPARE(d->body(), QStringLiteral("拒绝后会清除和「Carl」的会话。"));
        for (int i = 0; i < ticks; ++i) {
            // The keyboard row never touches the mouse: Space works the tick row and, further
            // down, Return presses the red button, each after taking the focus as if reached by
            // Tab.
            if (how == QLatin1String("refuse-key")) {
                d->tickRow()->setFocus(Qt::TabFocusReason);
                QTest::keyClick(d->tickRow(), Qt::Key_Space);
            } else {
                QTest::mouseClick(d->tickRow(), Qt::LeftButton);
            }
        }
        if (how.startsWith(QLatin1String("refuse"))) {
            if (how == QLatin1String("refuse-key")) {
                d->refuseButton()->setFocus(Qt::TabFocusReason);
                QTest::keyClick(d->refuseButton(), Qt::Key_Return);
            } else {
                QTest::mouseClick(d->refuseButton(), Qt::LeftButton);
            }
        } else if (how == QLatin1String("cancel")) {
            QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(d, Qt::Key_Escape);
        } else {
            // A point close to the corner of the route's whole widget. It has to miss the dialog
            // itself, or the click would not count as one on the barrier.
            QTest::mouseClick(stage.nav->current()->widget(), Qt::LeftButton, {}, QPoint(4, 4));
        }
        // The answer arrives through the event loop after the click, so it is waited for rather
        // than checked at once.
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->has_value(), answered);
        // Calling value() on the empty optional of a cancelled dialog would throw, hence the
        // guard.
        if (answered)
            QCOMPARE(out->value->value().block, block);
        // Only the root route is left, so the dialog was taken off the navigator and nothing below
        // it went with it.
        QCOMPARE(stage.nav->depth(), 1);
    }

    // The second line and the red button follow the tick, in each language, the button
    // growing and shrinking with its label.
    void followsTick_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QStringList>("on");
        QTest::newRow("Chinese") << int(MvLang::zh)
                                 << QStringList{"不拉黑的话，对方以后还可以再打招呼。", "拒绝"}
                                 << QStringList{"对方以后不能再给你发消息。", "拒绝并拉黑"};
        // The English texts are looked up by their Chinese source, so a reworded translation does
        // not break this row.
        QTest::newRow("English") << int(MvLang::en)
                                 << QStringList{tableL(MvLang::en, "不拉黑的话，对方以后还可以再打招呼。"),
                                                tableL(MvLang::en, "拒绝")}
                                 << QStringList{tableL(MvLang::en, "对方以后不能再给你发消息。"),
                                                tableL(MvLang::en, "拒绝并拉黑")};
    }
    void followsTick()
    {
        QFETCH(int, lang);
        QFETCH(QStringList, off);
        QFETCH(QStringList, on);
        mvApplyLang(MvLang(lang));
        // Were both lists equal, the comparisons below would pass even if the tick changed
        // nothing.
        QVERIFY(off != on);
        // The narrowest window: the dialog has no room to spare.
        Stage stage(QSize(420, 600));
        auto out = run(showRefuseDialog(stage.root, QStringLiteral("Carl")));
        RefuseDialog *d = openDialog(stage);
        QVERIFY(d);
        // Same order as in the off and on columns: the second line first, then the button's label.
        const auto shown = [d] { return QStringList{d->tickRow()->subtitle(), d->refuseButton()->label()}; };
        // Each button is laid out for the label it shows now, whole and inside the dialog.
        const auto whole = [d] {
            // mapTo gives the button's place in the dialog's own coordinates, however deep it is
            // nested. A width under the size hint would mean a label cut short, as could happen if
            // the longer label came without a new layout.
            for (JbDialogButton *b : {d->cancelButton(), d->refuseButton()}) {
                const QRect inDialog(b->mapTo(d, QPoint(0, 0)), b->size());
                if (b->width() < b->sizeHint().width() || !d->rect().contains(inDialog))
                    return false;
            }
            return !d->refuseButton()->geometry().intersects(d->cancelButton()->geometry());
        };
        QCOMPARE(shown(), off);
        QVERIFY(whole());
        QVERIFY(d->refuseButton()->danger());
        d->tickRow()->toggle();
        QCOMPARE(shown(), on);
        QVERIFY(whole());
        QCOMPARE(d->tickRow()->accessibleDescription(), on.at(0));
        d->tickRow()->toggle();
        QCOMPARE(shown(), off);
        QVERIFY(whole());
        // Leaving the dialog lets the started task finish before the stage goes out of scope.
        QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(out->done);
    }

    // A script ticks and taps the button by the label it shows after the tick.
    void scriptedByShownLabel()
    {
        Stage stage;
        DialogScript script;
        // Queued before the dialog opens. The order matters: the label to tap is on the button
        // only once the tick is set.
        script.next().toggle(QStringLiteral("同时拉黑对方")).tap(QStringLiteral("拒绝并拉黑"));
        auto out = run(showRefuseDialog(stage.root, QStringLiteral("Carl")));
        QTRY_VERIFY(out->done);
        QVERIFY2(script.problems().isEmpty(), qPrintable(script.problems().join(QLatin1Char('\n'))));
        QVERIFY(out->value->has_value());
        QVERIFY(out->value->value().block);
        // The labels were noted when the dialog opened, before the script's tick, so the button
        // still reads as the plain refusal.
        QCOMPARE(script.seen().at(0).labels, (QStringList{"同时拉黑对方", "取消", "拒绝"}));
    }
};

ZINDLE_TEST(TestRefuseDialog)
#include "tst_refuse_dialog.moc"
