// The centre toast: one host, the latest text only, held 1,400 ms after the last
// request on the process clock, nothing for empty or cancelled texts, nothing without
// an overlay.

#include "test_main.h"
#include "ui_fixture.h"

#include "core/clock.h"
#include "ui/kit/center_toast.h"

#include <QTest>

using namespace mv;
using namespace uitest;

// Time stands still here unless a slot calls advance(), so the end of a hold can be checked to the
// millisecond without waiting. The clock is shared by all slots and runs on from one to the next,
// so they compare differences and not absolute times.
class TestCenterToast : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useSourceTexts(); }
    void init() { Clock::install(&m_clock); }
    // Runs after each slot and row, also a failed one, so the process clock does not keep a
    // pointer to m_clock beyond the test.
    void cleanup() { Clock::install(nullptr); }

    void holdAndReplacementOnTheClock()
    {
        Stage stage;
        showCenterToast(stage.root, QStringLiteral("已保存"));
        CenterToastHost *host = CenterToastHost::current();
        QVERIFY(host);
        QCOMPARE(host->shownText(), QStringLiteral("已保存"));
        QCOMPARE(toastNotice().value()->stamp, m_clock.nowMs());

        // The first text would end at 1400. The second, requested at 1000, moves the end to 2400:
        // it still shows at 2399 and is gone one millisecond later. A leftover first hold would
        // have cleared it at 1400.
        m_clock.advance(1000);
        showCenterToast(stage.root, QStringLiteral("已复制"));
        QCOMPARE(CenterToastHost::current(), host); // the one host stays
        QCOMPARE(host->shownText(), QStringLiteral("已复制"));
        m_clock.advance(1399);
        QCOMPARE(host->shownText(), QStringLiteral("已复制"));
        m_clock.advance(1);
        QCOMPARE(host->shownText(), QString());

        // The same text again starts a new hold.
        showCenterToast(stage.root, QStringLiteral("已复制"));
        m_clock.advance(1000);
        showCenterToast(stage.root, QStringLiteral("已复制"));
        // 2000 ms after the first request but 1000 after the second, so the text still shows; the
        // remaining 400 end it.
        m_clock.advance(1000);
        QCOMPARE(host->shownText(), QStringLiteral("已复制"));
        m_clock.advance(400);
        QCOMPARE(host->shownText(), QString());
        // The host stays in the overlay after its text has ended, and the repeated requests added
        // no second one.
        QCOMPARE(stage.host->entries(), QList<QWidget *>{host});
    }

    void emptyOrCancelledTextsShowNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        // The word is found inside a longer text and in capitals, so the match is neither exact
        // nor case-sensitive.
        QTest::newRow("cancelled") << "Operation CANCELED by user";
    }
    void emptyOrCancelledTextsShowNothing()
    {
        QFETCH(QString, text);
        Stage stage;
        showCenterToast(stage.root, QStringLiteral("已发送"));
        // Taken after the valid request, to show that the ignored one replaces neither text nor
        // stamp.
        const auto before = toastNotice().value();
        m_clock.advance(500);
        showCenterToast(stage.root, text);
        QCOMPARE(toastNotice().value(), before);
        QCOMPARE(CenterToastHost::current()->shownText(), QStringLiteral("已发送"));
        // 500 + 900 is 1400, the end of the first hold: the ignored request did not extend it.
        m_clock.advance(900);
        QCOMPARE(CenterToastHost::current()->shownText(), QString());
    }

    void withoutAnOverlayNothingHappens()
    {
        {
            Stage stage; // a host from an earlier window goes with it
            showCenterToast(stage.root, QStringLiteral("x"));
        }
        QVERIFY(!CenterToastHost::current());
        QWidget loose;
        const auto before = toastNotice().value();
        showCenterToast(&loose, QStringLiteral("无处可显示"));
        QVERIFY(!CenterToastHost::current());
        QCOMPARE(toastNotice().value(), before);
    }

    void labelWrapsWithinItsWidthAndLetsTapsThrough()
    {
        Stage stage(QSize(800, 600));
        showCenterToast(stage.root, QStringLiteral("网络连接不稳定，消息会在恢复后自动重新发送，请不要关闭窗口"));
        // The label's size and place are read below, so the layout has to settle first.
        settleFrames();
        CenterToastHost *host = CenterToastHost::current();
        const QRectF label = host->labelRect();
        QVERIFY(label.width() <= dp(280) + 0.5);
        QVERIFY(label.height() > 2 * 15); // wrapped
        QCOMPARE(label.center(), QRectF(host->rect()).center());
        QVERIFY(host->testAttribute(Qt::WA_TransparentForMouseEvents));
        // childAt passes over widgets that are transparent for the mouse, so the host must not be
        // found under the label's centre.
        QCOMPARE(stage.top.childAt(label.center().toPoint()) == host, false);
    }

private:
    VirtualClock m_clock;
};

ZINDLE_TEST(TestCenterToast)
#include "tst_center_toast.moc"
