// The report dialog driven like a user: chips chosen and cleared, typed explanations,
// the 300-character limit, submit and cancel.

#include "test_main.h"

#include "ui_fixture.h"

#include "core/lang.h"
#include "ui/kit/report_dialog.h"

#include <QPlainTextEdit>
#include <QTest>

using namespace mv;
using namespace uitest;

namespace {

ReportDialog *openReport(Stage &stage)
{
    settleFrames();
    return qobject_cast<ReportDialog *>(stage.nav->current()->page());
}

ReportChip *chip(ReportDialog *d, const QString &source)
{
    for (ReportChip *c : d->chips())
        if (c->source() == source)
            return c;
    return nullptr;
}

} // namespace

class TestReportDialog : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { mvApplyLang(MvLang::zh); }

    void reasons_data()
    {
        QTest::addColumn<QStringList>("taps"); // chip sources tapped in order
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result"); // "" when submit stays disabled
        QTest::addColumn<int>("lang");
        QTest::newRow("nothing") << QStringList{} << "" << "" << int(MvLang::zh);
        QTest::newRow("spaces only") << QStringList{} << "   " << "" << int(MvLang::zh);
        QTest::newRow("scam, shown in English") << QStringList{"诈骗"} << "" << "诈骗" << int(MvLang::en);
        QTest::newRow("other with padded text") << QStringList{"其他"} << "  too loud  " << "其他：too loud"
                                                << int(MvLang::zh);
        QTest::newRow("text alone") << QStringList{} << " just text " << "just text" << int(MvLang::zh);
        QTest::newRow("second chip replaces the first") << QStringList{"垃圾广告", "辱骂骚扰"} << "" << "辱骂骚扰"
                                                        << int(MvLang::zh);
        QTest::newRow("chosen chip tapped again") << QStringList{"色情低俗", "色情低俗"} << "" << ""
                                                  << int(MvLang::zh);
    }
    void reasons()
    {
        QFETCH(QStringList, taps);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        Stage stage;
        auto out = run(showReportDialog(stage.root, L(QStringLiteral("举报这条消息"))));
        ReportDialog *d = openReport(stage);
        QVERIFY(d);
        QCOMPARE(d->chips().size(), 5);
        QVERIFY(!d->canSubmit());
        for (const QString &source : taps)
            QTest::mouseClick(chip(d, source), Qt::LeftButton);
        int chosen = 0;
        for (ReportChip *c : d->chips()) {
            chosen += c->isChosen() ? 1 : 0;
            QCOMPARE(c->accessibleName(), L(c->source()));
            QCOMPARE(c->accessibleDescription(), c->isChosen() ? L(QStringLiteral("已选")) : QString());
        }
        QVERIFY(chosen <= 1);
        if (MvLang(lang) == MvLang::en)
            QCOMPARE(chip(d, QStringLiteral("诈骗"))->accessibleDescription(), QStringLiteral("Selected"));
        if (!typed.isEmpty()) {
            d->field()->setFocus();
            QTest::keyClicks(d->field(), typed);
        }
        QCOMPARE(d->submitAction()->isActive(), !result.isEmpty());
        QTest::mouseClick(d->submitAction(), Qt::LeftButton);
        if (result.isEmpty()) {
            settleFrames();
            QVERIFY(!out->done); // a disabled submit does nothing
            QTest::mouseClick(d->cancelAction(), Qt::LeftButton);
            QTRY_VERIFY(out->done);
            QVERIFY(!out->value->has_value());
        } else {
            QTRY_VERIFY(out->done);
            QCOMPARE(out->value->value(), result);
        }
        QCOMPARE(stage.nav->depth(), 1);
    }

    void explanationStopsAt300Characters()
    {
        ReportDialog d(QStringLiteral("举报"));
        d.show();
        d.field()->setFocus();
        QTest::keyClicks(d.field(), QString(290, QLatin1Char('a')));
        QTest::keyClicks(d.field(), QString(20, QLatin1Char('b')));
        QCOMPARE(d.field()->toPlainText().size(), 300);
        QCOMPARE(d.reasonText(), QString(290, QLatin1Char('a')) + QString(10, QLatin1Char('b')));
        d.field()->setPlainText(QString(400, QLatin1Char('c')));
        QCOMPARE(d.field()->toPlainText().size(), 300);
    }

    void dismissedReportsNothing()
    {
        Stage stage;
        auto out = run(showReportDialog(stage.root, QStringLiteral("举报")));
        ReportDialog *d = openReport(stage);
        QVERIFY(d);
        QTest::mouseClick(chip(d, QStringLiteral("诈骗")), Qt::LeftButton);
        QTest::mouseClick(stage.nav->current()->widget(), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value->has_value());
    }
};

ZINDLE_TEST(TestReportDialog)
#include "tst_report_dialog.moc"
