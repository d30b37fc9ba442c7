// The jump-to-newest button of an open chat as the user meets it: a message from the
// peer arrives while the list is scrolled up and the button counts it; once the list
// is back at the newest messages (by the wheel, or by the button itself) the button
// and its count go.

#include "test_main.h"

#include "chat/chat_widgets.h"
#include "chat/conversation_view.h"
#include "chat/message_list.h"
#include "core/lang.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/motion.h"

#include <QTest>
#include <QWheelEvent>

using namespace mv;

namespace {

TextMessage fromPeer(int i)
{
    return TextMessage(QStringLiteral("m%1").arg(i), QStringLiteral("peer"), QStringLiteral("me"),
                       QStringLiteral("第 %1 条：路上看到的风景").arg(i), 1'760'000'000'000 + i * 60'000, QString());
}

Conversation peerChat(int messages)
{
    Conversation c;
    c.title = QStringLiteral("Bob");
    c.threadKey = QStringLiteral("u:peer");
    c.myUserID = QStringLiteral("me");
    c.onBack = [] {};
    c.composer = std::make_shared<MentionDraft>();
    for (int i = 0; i < messages; ++i)
        c.messages << fromPeer(i);
    return c;
}

// A touchpad's wheel over the list: pixels, so the list moves at once (positive: up).
void wheel(LazyList *list, int pixels)
{
    const QPointF at(list->width() / 2.0, list->height() / 2.0);
    QWheelEvent event(at, list->mapToGlobal(at), QPoint(0, pixels), QPoint(0, pixels), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list, &event);
}

} // namespace

class TestJumpCount : public QObject {
    Q_OBJECT

    std::unique_ptr<ConversationView> view;

    FloatJump *jumpButton() const
    {
        for (FloatJump *b : view->findChildren<FloatJump *>())
            if (b->accessibleName() == L("回到最新"))
                return b;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        mvApplyLang(MvLang::zh);
        setMotionEnabled(false);
    }
    void cleanup() { view.reset(); }

    void countClearsBackAtTheNewest_data();
    void countClearsBackAtTheNewest();
};

void TestJumpCount::countClearsBackAtTheNewest_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("wheel to the bottom") << "wheel";
    QTest::newRow("wheel to within 160 of the bottom") << "near";
    QTest::newRow("the button by mouse") << "click";
    QTest::newRow("the button by keyboard") << "key";
}

void TestJumpCount::countClearsBackAtTheNewest()
{
    QFETCH(QString, how);
    Conversation chat = peerChat(60);
    view = std::make_unique<ConversationView>();
    view->resize(760, 640);
    view->setInputs(chat);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    LazyList *list = view->messageList()->list();
    QTRY_VERIFY(list->maxOffset() > 1500);
    FloatJump *jump = jumpButton();
    QVERIFY(jump);

    // Scrolled well up, the peer writes: the button shows and counts one.
    wheel(list, 1200);
    QTRY_VERIFY(list->offset() > 1000);
    chat.messages << fromPeer(60);
    view->setInputs(chat);
    QTRY_VERIFY(jump->isVisible());
    QCOMPARE(jump->count(), 1);

    if (how == QLatin1String("wheel")) {
        wheel(list, -5000);
        QCOMPARE(list->offset(), 0.0);
    } else if (how == QLatin1String("near")) {
        wheel(list, -(int(list->offset()) - 100));
        QVERIFY(list->offset() > 0 && list->offset() <= 160);
    } else if (how == QLatin1String("click")) {
        QTest::mouseClick(jump, Qt::LeftButton, {}, QPoint(jump->width() / 2, jump->height() - 23));
    } else {
        jump->setFocus();
        QTest::keyClick(jump, Qt::Key_Space);
    }
    QTRY_VERIFY(list->offset() <= 160);
    QTRY_VERIFY(!jump->isVisible());
    QCOMPARE(jump->count(), 0);

    // Up again with nothing new: the button is back without a count.
    wheel(list, 1200);
    QTRY_VERIFY(jump->isVisible());
    QCOMPARE(jump->count(), 0);
}

ZINDLE_TEST(TestJumpCount)
#include "tst_jump_count.moc"
