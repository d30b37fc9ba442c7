// The report dialog driven like a user: chips chosen and cleared, typed explanations,
// the 300-character limit, submit and cancel.

#include "test_main.h"

#include "ui_fixture.h"

#include "core/lang.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/report_dialog.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>

#include <QPlainTextEdit>
#include <QTest>

using namespace mv;
using namespace uitest;

namespace {

// Frames are settled first so that the dialog has become the current page. The cast gives a null
// pointer when another kind of page is on top, so callers check the result before using it.
ReportDialog *openReport(Stage &stage)
{
    settleFrames();
    return qobject_cast<ReportDialog *>(stage.nav->current()->page());
}

// Looks a chip up by its Chinese source text, not by the label shown, so the same row data works
// in either language. An unknown source gives a null pointer.
ReportChip *chip(ReportDialog *d, const QString &source)
{
    for (ReportChip *c : d->chips())
        if (c->source() == source)
            return c;
    return nullptr;
}

} // namespace

// Two tests open the dialog with showReportDialog on a Stage and follow the pending result in
// `out`; the other two build a ReportDialog directly, because they look at its layout and its text
// field and need no result.
class TestReportDialog : public QObject {
    Q_OBJECT
private slots:
    // The language is global state. QTest calls this after each row, also after one that stopped
    // at a failed check, so an English row can't leak into the next.
    void cleanup() { mvApplyLang(MvLang::zh); }

    void reasons_data()
    {
        QTest::addColumn<QStringList>("taps"); // chip sources tapped in order
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result"); // "" when submit stays disabled
        QTest::addColumn<int>("lang");
        QTest::newRow("nothing") << QStringList{} << "" << "" << int(MvLang::zh);
        QTest::newRow("spaces only") << QStringList{} << "   " << "" << int(MvLang::zh);
        // The result stays the Chinese source even though the chip is labelled in English: what is
        // reported does not depend on the display language.
        QTest::newRow("scam, shown in English") << QStringList{"诈骗"} << "" << "诈骗" << int(MvLang::en);
        // The typed text is trimmed and put after the chip's source with a full-width colon: "
        // too loud  " becomes "其他：too loud". Without a chip, as in the next row, the trimmed text
        // stands alone.
        QTest::newRow("other with padded text") << QStringList{"其他"} << "  too loud  " << "其他：too loud"
                                                << int(MvLang::zh);
        QTest::newRow("text alone") << QStringList{} << " just text " << "just text" << int(MvLang::zh);
        QTest::newRow("second chip replaces the first") << QStringList{"垃圾广告", "辱骂骚扰"} << "" << "辱骂骚扰"
                                                        << int(MvLang::zh);
        // A second tap on the same chip clears it, which leaves nothing to submit.
        QTest::newRow("chosen chip tapped again") << QStringList{"色情低俗", "色情低俗"} << "" << ""
                                                  << int(MvLang::zh);
    }
    void reasons()
    {
        QFETCH(QStringList, taps);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(int, lang);
        // Applied before the dialog is opened, so that its texts are created in the row's
        // language.
        mvApplyLang(MvLang(lang));
        Stage stage;
        auto out = run(showReportDialog(stage.root, L(QStringLiteral("举报这条消息"))));
        ReportDialog *d = openReport(stage);
        QVERIFY(d);
        QCOMPARE(d->chips().size(), 5);
        QVERIFY(!d->canSubmit());
        for (const QString &source : taps)
            QTest::mouseClick(chip(d, source), Qt::LeftButton);
        // Counts the chosen chips while checking each one's accessible texts. Two different chips
        // tapped in turn must give 1, the same chip tapped twice 0.
        int chosen = 0;
        for (ReportChip *c : d->chips()) {
            chosen += c->isChosen() ? 1 : 0;
            QCOMPARE(c->accessibleName(), L(c->source()));
            QCOMPARE(c->accessibleDescription(), c->isChosen() ? L(QStringLiteral("已选")) : QString());
        }
        QVERIFY(chosen <= 1);
        // Compares with a literal on purpose: the loop has L() on both sides, so it would also
        // pass if the text had no translation and came back unchanged.
        if (MvLang(lang) == MvLang::en)
            QCOMPARE(chip(d, QStringLiteral("诈骗"))->accessibleDescription(), QStringLiteral("Selected"));
        if (!typed.isEmpty()) {
            d->field()->setFocus();
            QTest::keyClicks(d->field(), typed);
        }
        // An empty expected result stands for a submit that is not active. The click below is made
        // in both cases, so the empty rows also try the inactive submit.
        QCOMPARE(d->submitAction()->isActive(), !result.isEmpty());
        QTest::mouseClick(d->submitAction(), Qt::LeftButton);
        if (result.isEmpty()) {
            // Gives a dialog that was closing by mistake the time to finish before the result is
            // checked. Cancel then ends it, so the pending result completes without a value.
            settleFrames();
            QVERIFY(!out->done); // a disabled submit does nothing
            QTest::mouseClick(d->cancelAction(), Qt::LeftButton);
            QTRY_VERIFY(out->done);
            QVERIFY(!out->value->has_value());
        } else {
            QTRY_VERIFY(out->done);
            QCOMPARE(out->value->value(), result);
        }
        // Whichever way it ended, the dialog's page has left the navigation stack and the root
        // page remains.
        QCOMPARE(stage.nav->depth(), 1);
    }

    // The chips sit in the kit's flow layout inside the dialog's side margins: none cut by
    // the edge, none over another, rows wrapping in reading order at the narrowest and
    // widest dialog, and Tab goes through them in that order into the field.
    void chipsWrapInsideTheMargins_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("width");
        QTest::newRow("Chinese, narrow") << int(MvLang::zh) << 280;
        QTest::newRow("Chinese, wide") << int(MvLang::zh) << 400;
        QTest::newRow("English, narrow") << int(MvLang::en) << 280;
        QTest::newRow("English, wide") << int(MvLang::en) << 400;
    }
    void chipsWrapInsideTheMargins()
    {
        QFETCH(int, lang);
        QFETCH(int, width);
        mvApplyLang(MvLang(lang));
        ReportDialog d(L(QStringLiteral("举报这条消息")));
        // The dialog has no parent layout here, so its height is asked for at the width under
        // test.
        d.resize(width, d.heightForWidth(width));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QList<ReportChip *> chips = d.chips();
        QWidget *row = chips.first()->parentWidget();
        QVERIFY(dynamic_cast<FlowLayout *>(row->layout()));
        // The wrapped rows must fill the container exactly: a larger height would leave a gap, a
        // smaller one would cut the last row.
        QCOMPARE(row->height(), row->heightForWidth(row->width()));
        QRect previous;
        for (ReportChip *c : chips) {
            QCOMPARE(c->parentWidget(), row);
            const QRect r = c->geometry();
            QCOMPARE(r.size(), c->sizeHint());
            QVERIFY2(r.left() >= dpi(24) && r.right() < row->width() - dpi(24) + 1,
                     qPrintable(QStringLiteral("%1 at %2..%3").arg(c->source()).arg(r.left()).arg(r.right())));
            QVERIFY(r.bottom() < row->height());
            // A default QRect is null, so the first chip, with no neighbour before it, skips these
            // comparisons.
            if (!previous.isNull()) {
                QVERIFY(!r.intersects(previous));
                const bool sameRow = r.top() == previous.top();
                // QRect's right() and bottom() are the last pixels inside, hence the + 1. With
                // dpi(8) equal to 8, a chip ending at pixel 83 must be followed by one starting at
                // 92; a new row starts 8 pixels below the previous one in the same way.
                QVERIFY(sameRow ? r.left() == previous.right() + 1 + dpi(8) : r.top() == previous.bottom() + 1 + dpi(8));
                if (!sameRow)
                    QCOMPARE(r.left(), dpi(24));
            }
            previous = r;
        }
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // Tab checks have to wait for activation.
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        chips.first()->setFocus();
        for (qsizetype i = 1; i < chips.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), chips.at(i));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), d.field());
    }

    void explanationStopsAt300Characters()
    {
        ReportDialog d(QStringLiteral("举报"));
        d.show();
        d.field()->setFocus();
        // 290 characters plus 20 more cross the limit in the middle of the second batch: the first
        // 10 of the b's are kept, the other 10 dropped, and the earlier text stays untouched.
        QTest::keyClicks(d.field(), QString(290, QLatin1Char('a')));
        QTest::keyClicks(d.field(), QString(20, QLatin1Char('b')));
        QCOMPARE(d.field()->toPlainText().size(), 300);
        QCOMPARE(d.reasonText(), QString(290, QLatin1Char('a')) + QString(10, QLatin1Char('b')));
        // setPlainText sends no key events, so this checks that the limit holds for the field's
        // content however it arrives.
        d.field()->setPlainText(QString(400, QLatin1Char('c')));
        QCOMPARE(d.field()->toPlainText().size(), 300);
    }

    void dismissedReportsNothing()
    {
        Stage stage;
        auto out = run(showReportDialog(stage.root, QStringLiteral("举报")));
        ReportDialog *d = openReport(stage);
        QVERIFY(d);
        // A chip is chosen first so that there is something to report; dismissing the dialog must
        // drop it and still complete with no value.
        QTest::mouseClick(chip(d, QStringLiteral("诈骗")), Qt::LeftButton);
        // Clicks the widget that holds the page, 4 pixels from its corner, instead of a button of
        // the dialog.
        QTest::mouseClick(stage.nav->current()->widget(), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value->has_value());
    }
};

ZINDLE_TEST(TestReportDialog)
#include "tst_report_dialog.moc"
