// Reading what a scanned code holds: invite links, users and cards give the page's
// result, a card that no longer resolves shows its error, outside codes are shown and
// then ignored for 3 s, and pictures are decoded (the same picture twice shows twice).

#include "test_main.h"
#include "tst_update_support.h"

#include "account/qr_code.h"
#include "account/qr_scan.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"

#include <QBuffer>
#include <QTest>

using namespace mv;

namespace {

// Draws the text as a QR code and returns it as PNG bytes held in memory, the form handlePicture
// takes.
QByteArray pngOf(const QString &text)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    qrPicture(text, 220, 10).save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Each test builds a flow with makeFlow, whose two callbacks count card lookups and record the
// outside texts shown. A test settles each handle call before comparing, so the counters are final
// when read. Time moves only when a test advances the virtual clock, which makes the 3 s wait
// exact.
class TestQrScan : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_clock = std::make_unique<VirtualClock>(1'700'000'000'000);
        // Clock gets a plain pointer while m_clock keeps ownership, so the clock must stay alive
        // until cleanup uninstalls it.
        Clock::install(m_clock.get());
        m_shown.clear();
        m_lookups = 0;
        mvApplyLang(MvLang::zh);
    }
    void cleanup()
    {
        // qrInviteReader returns a reference to a shared reader; assigning to it puts back the one
        // saved when this object was made.
        qrInviteReader() = m_ownInvites;
        // Uninstalled before the reset, or Clock would be left pointing at a destroyed object.
        Clock::install(nullptr);
        m_clock.reset();
    }

    void ownCodesGiveTheResult_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("channel invite link") << "https://zindle.example/?join=jjjjjjjjjj" << "join:jjjjjjjjjj";
        QTest::newRow("group invite link") << "https://zindle.example/?group=abcdefghij" << "group:abcdefghij";
        QTest::newRow("user link") << "https://zindle.example/?u=ann2" << "ann2";
        // The user ID wins: the result is "ann2", where a card lookup would have given
        // "owner-of-abcdefghijkl".
        QTest::newRow("user and card at once: the user") << "https://zindle.example/?u=ann2&c=abcdefghijkl"
                                                         << "ann2";
        QTest::newRow("card") << "https://zindle.example/c/abcdefghijkl" << "owner-of-abcdefghijkl";
    }
    void ownCodesGiveTheResult()
    {
        QFETCH(QString, text);
        QrScanFlow flow = makeFlow(); // the default reader: the system's own invite links
        ut::settle(flow.handle(text));
        QTEST(flow.result().value_or(QString()), "result");
        // A code of the application's own must not also reach the callback for outside texts.
        QVERIFY(m_shown.isEmpty());
    }

    void failedCardShowsItsErrorAndWaits()
    {
        QrScanFlow flow = makeFlow();
        const QString dead = QStringLiteral("https://zindle.example/c/deaddeaddead");
        // The lookup throws for this code; the flow takes the exception's message as its error and
        // has no result.
        ut::settle(flow.handle(dead));
        QCOMPARE(flow.error(), QStringLiteral("这张名片已失效"));
        QVERIFY(!flow.result());
        QCOMPARE(m_lookups, 1);
        ut::settle(flow.handle(dead)); // the same code within 3 s
        QCOMPARE(m_lookups, 1);
        // Exactly 3000 ms is enough: the wait is over at the limit itself, and the lookup count
        // goes from 1 to 2.
        m_clock->advance(3000);
        ut::settle(flow.handle(dead));
        QCOMPARE(m_lookups, 2);
    }

    void outsideCodesShowThenWait()
    {
        QrScanFlow flow = makeFlow();
        ut::settle(flow.handle(QStringLiteral("hello")));
        ut::settle(flow.handle(QStringLiteral("hello")));
        QCOMPARE(m_shown, QStringList{QStringLiteral("hello")});
        // The wait belongs to the code that started it, so a different text is shown at once with
        // no time having passed.
        ut::settle(flow.handle(QStringLiteral("other")));
        QCOMPARE(m_shown.size(), 2);
        m_clock->advance(3000);
        ut::settle(flow.handle(QStringLiteral("hello")));
        QCOMPARE(m_shown.size(), 3);
        // Text of nothing but spaces is dropped without being shown.
        ut::settle(flow.handle(QStringLiteral("   ")));
        QCOMPARE(m_shown.size(), 3);
    }

    void pictures()
    {
        QrScanFlow flow = makeFlow();
        const QByteArray png = pngOf(QStringLiteral("WIFI:S:Cafe;;"));
        ut::settle(flow.handlePicture(png));
        // The clock has not moved since the first picture, so it is not an expired wait that lets
        // the second one through.
        ut::settle(flow.handlePicture(png));
        QCOMPARE(m_shown.size(), 2); // the same picture twice shows twice
        // A valid picture with no code in it, so the error is about the missing code and not about
        // a broken file.
        QImage blank(300, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        blank.save(&buffer, "PNG");
        ut::settle(flow.handlePicture(bytes));
        QCOMPARE(flow.error(), QStringLiteral("图片里没有找到二维码"));
        mvApplyLang(MvLang::en);
        // The error is worded in the language current when the picture is handled, so the same
        // bytes now give the English text.
        ut::settle(flow.handlePicture(bytes));
        QCOMPARE(flow.error(), QStringLiteral("No QR code found in the image"));
        mvApplyLang(MvLang::zh);
    }

private:
    // Both callbacks capture this, so a flow may not outlive the test object; each test keeps its
    // flow as a local.
    QrScanFlow makeFlow()
    {
        return QrScanFlow(
            [this](QString code) -> QCoro::Task<QString> {
                // Counted before the throw, so that failed lookups show up in m_lookups too.
                ++m_lookups;
                if (code == QLatin1String("deaddeaddead"))
                    throw ChatApiException(QStringLiteral("这张名片已失效"));
                co_return QStringLiteral("owner-of-") + code;
            },
            [this](QString text) -> QCoro::Task<void> {
                m_shown << text;
                co_return;
            });
    }

    std::unique_ptr<VirtualClock> m_clock;
    QStringList m_shown;
    int m_lookups = 0;
    // Copied when the object is constructed, before the first test runs, so it holds the reader as
    // the program set it up.
    const InviteReader m_ownInvites = qrInviteReader();
};

ZINDLE_TEST(TestQrScan)
#include "tst_qr_scan.moc"
