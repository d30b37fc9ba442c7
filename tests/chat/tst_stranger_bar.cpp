// The bar above a chat with a stranger: its line in each state and language, the two
// buttons only for a request of the other side, busy answering nothing, keyboard
// answers, and the conversation view showing the bar it is given.

#include "test_main.h"

#include "chat/conversation.h"
#include "chat/conversation_view.h"
#include "chat/stranger_bar.h"
#include "core/lang.h"
#include "ui/toolkit/motion.h"

#include <QTest>

using namespace mv;

namespace {

struct Taps {
    int accepts = 0;
    int refuses = 0;
};

std::shared_ptr<const StrangerBar> makeBar(StrangerState state, Taps &taps, bool busy = false)
{
    auto bar = std::make_shared<StrangerBar>();
    bar->state = state;
    bar->name = QStringLiteral("Carl");
    bar->busy = busy;
    bar->onAccept = [&taps] { ++taps.accepts; };
    bar->onRefuse = [&taps] { ++taps.refuses; };
    return bar;
}

} // namespace

class TestStrangerBar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setMotionEnabled(false); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    void perState_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("buttons");
        QTest::newRow("asked") << int(MvLang::zh) << int(StrangerState::asked) << "「Carl」请求添加你为好友" << true;
        QTest::newRow("waiting") << int(MvLang::zh) << int(StrangerState::waiting)
                                 << "已发送好友申请，对方通过后你们就是好友了" << false;
        QTest::newRow("refused") << int(MvLang::zh) << int(StrangerState::refused)
                                 << "对方没有通过你的好友申请，再发消息会重新申请" << false;
        QTest::newRow("fresh") << int(MvLang::zh) << int(StrangerState::fresh)
                               << "你们还不是好友，你发的第一条消息会作为好友申请发给对方" << false;
        QTest::newRow("asked, English") << int(MvLang::en) << int(StrangerState::asked)
                                        << "“Carl” wants to add you as a friend" << true;
    }
    void perState()
    {
        QFETCH(int, lang);
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, buttons);
        mvApplyLang(MvLang(lang));
        Taps taps;
        StrangerBarView view;
        view.resize(420, 64);
        view.setBar(makeBar(StrangerState(state), taps));
        QVERIFY(!view.isHidden());
        QCOMPARE(view.text(), text);
        QCOMPARE(!view.acceptButton()->isHidden(), buttons);
        QCOMPARE(!view.refuseButton()->isHidden(), buttons);
        QCOMPARE(view.secondLine().isEmpty(), !buttons);
        if (buttons) {
            QCOMPARE(view.acceptButton()->label(), L("通过"));
            QCOMPARE(view.refuseButton()->label(), L("拒绝"));
        }
        // No bar: the view hides.
        view.setBar(nullptr);
        QVERIFY(view.isHidden());
    }

    // The buttons answer by mouse and keyboard; while busy neither answers.
    void answers_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<int>("taps");
        QTest::newRow("mouse") << false << false << 1;
        QTest::newRow("keyboard") << false << true << 1;
        QTest::newRow("busy, mouse") << true << false << 0;
        QTest::newRow("busy, keyboard") << true << true << 0;
    }
    void answers()
    {
        QFETCH(bool, busy);
        QFETCH(bool, byKey);
        QFETCH(int, taps);
        Taps counts;
        StrangerBarView view;
        view.resize(420, 64);
        view.setBar(makeBar(StrangerState::asked, counts, busy));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.acceptButton()->busy(), busy);
        QCOMPARE(view.acceptButton()->isActive(), !busy);
        QCOMPARE(view.refuseButton()->isActive(), !busy);
        for (StrangerButton *button : {view.acceptButton(), view.refuseButton()}) {
            if (byKey) {
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, Qt::Key_Return);
            } else {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        QCOMPARE(counts.accepts, taps);
        QCOMPARE(counts.refuses, taps);
        // The answer ends: the same bar not busy answers again.
        view.setBar(makeBar(StrangerState::asked, counts, false));
        QTest::mouseClick(view.acceptButton(), Qt::LeftButton);
        QCOMPARE(counts.accepts, taps + 1);
    }

    // A bar made while the answer runs replaces the one the button holds: the tap runs
    // the latest action, not the one the bar had when it was first shown.
    void latestActionRuns()
    {
        Taps first, second;
        StrangerBarView view;
        view.resize(420, 64);
        view.setBar(makeBar(StrangerState::asked, first));
        view.setBar(makeBar(StrangerState::asked, second));
        view.acceptButton()->tap();
        QCOMPARE(first.accepts, 0);
        QCOMPARE(second.accepts, 1);
    }

    // The conversation view shows the bar it is given above the messages, and drops it
    // when the inputs carry none.
    void conversationShowsBar()
    {
        Taps taps;
        Conversation c;
        c.threadKey = QStringLiteral("u:carl");
        c.title = QStringLiteral("Carl");
        c.composer = std::make_shared<MentionDraft>();
        c.chatHooks = std::make_shared<ChatHooks>();
        c.strangerBar = makeBar(StrangerState::asked, taps);
        ConversationView view;
        view.resize(760, 640);
        view.setInputs(c);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.strangerBar()->isVisible());
        QCOMPARE(view.strangerBar()->text(), QStringLiteral("「Carl」请求添加你为好友"));
        QVERIFY(view.strangerBar()->geometry().bottom() < view.messageList()->mapTo(&view, QPoint(0, 0)).y() + 1);
        QTest::mouseClick(view.strangerBar()->acceptButton(), Qt::LeftButton);
        QCOMPARE(taps.accepts, 1);
        c.strangerBar = nullptr;
        view.setInputs(c);
        QCoreApplication::processEvents();
        QVERIFY(!view.strangerBar()->isVisible());
    }
};

ZINDLE_TEST(TestStrangerBar)
#include "tst_stranger_bar.moc"
