// Rows of the message list as the pointer meets them: clicks, double clicks and drags
// on a text bubble (a double click replies, a drag selects).

#include "chat_fixture.h"
#include "test_main.h"
#include "ui/ui_fixture.h"

#include "chat/message_row.h"
#include "core/clock.h"
#include "ui/kit/jb_bubble.h"
#include "ui/kit/text_selection.h"
#include "ui/toolkit/motion.h"

#include <QTest>
#include <QWindow>

using namespace mv;
using namespace chattest;

namespace {

struct Screen {
    MessageListState state;
    MvMessageList *list = new MvMessageList(&state);
    uitest::Stage stage{QSize(700, 800), list};

    MessageRow *row(const QString &id) const { return qobject_cast<MessageRow *>(list->rowWidget(id)); }
    QWindow *window() { return stage.top.windowHandle(); }
    // A point of a widget in the window's coordinates.
    QPoint at(QWidget *w, QPoint local) { return w->mapTo(&stage.top, local); }
};

// The virtual clock for one test, uninstalled on every way out.
struct UseClock {
    VirtualClock clock;
    UseClock() { Clock::install(&clock); }
    ~UseClock()
    {
        Clock::install(nullptr);
        setMotionEnabled(false);
    }
};

} // namespace

class TestMessageRows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { uitest::useSourceTexts(); }

    // One press is one press, however many of the row's widgets see it on its way up.
    void clicksAndDrags_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("onText"); // else inside the bubble, beside the text
        QTest::addColumn<int>("replies");
        QTest::addColumn<bool>("selected");
        QTest::newRow("click on the text") << "click" << true << 0 << false;
        QTest::newRow("click beside the text") << "click" << false << 0 << false;
        QTest::newRow("double click on the text") << "double" << true << 1 << false;
        QTest::newRow("double click beside the text") << "double" << false << 1 << false;
        QTest::newRow("drag over the text") << "drag" << true << 0 << true;
        QTest::newRow("drag from beside the text") << "drag" << false << 0 << false;
        QTest::newRow("two clicks far apart in time") << "twoClicks" << true << 0 << false;
    }
    void clicksAndDrags()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, onText);
        QFETCH(int, replies);
        QFETCH(bool, selected);
        UseClock use;
        Screen s;
        QStringList replied;
        MessageListInputs in = inputs({msg(QStringLiteral("a"), QStringLiteral("peer"), QStringLiteral("first"), 1),
                                       msg(QStringLiteral("b"), QStringLiteral("peer"),
                                           QStringLiteral("a line of text long enough to drag across"), 2)});
        in.onReply = [&](const TextMessage &m) { replied << m.clientMsgID(); };
        s.list->setInputs(in);
        settleFrames();
        MessageRow *row = s.row(QStringLiteral("b"));
        QVERIFY(row);
        auto *bubble = qobject_cast<JbBubble *>(row->content());
        QVERIFY(bubble);
        QWidget *body = bubble->body();
        const QRect text(s.at(body, QPoint()), body->size());
        const QRect box(s.at(bubble, bubble->boxRect().topLeft()), bubble->boxRect().size());
        QPoint p = text.center();
        if (!onText) {
            p = box.topLeft() + QPoint(3, 3);
            QVERIFY(!text.contains(p));
        }
        QVERIFY(box.contains(p));
        if (gesture == QLatin1String("click")) {
            QTest::mouseClick(s.window(), Qt::LeftButton, {}, p);
        } else if (gesture == QLatin1String("double")) {
            QTest::mouseDClick(s.window(), Qt::LeftButton, {}, p);
        } else if (gesture == QLatin1String("twoClicks")) {
            // Each click of the test tool moves its clock on beyond a double click.
            QTest::mouseClick(s.window(), Qt::LeftButton, {}, p);
            QTest::mouseClick(s.window(), Qt::LeftButton, {}, p);
        } else {
            const QPoint from = onText ? QPoint(text.left() + 4, text.center().y()) : p;
            QTest::mousePress(s.window(), Qt::LeftButton, {}, from);
            QTest::mouseMove(s.window(), from + QPoint(20, 0));
            QTest::mouseMove(s.window(), from + QPoint(80, 0));
            QTest::mouseRelease(s.window(), Qt::LeftButton, {}, from + QPoint(80, 0));
        }
        settleFrames();
        use.clock.advance(200);
        settleFrames();
        QCOMPARE(replied.size(), replies);
        if (replies)
            QCOMPARE(replied.first(), QStringLiteral("b"));
        QCOMPARE(hasMessageSelection(), selected);
        s.list->selection()->clear();
    }
};

ZINDLE_TEST(TestMessageRows)
#include "tst_message_rows.moc"
