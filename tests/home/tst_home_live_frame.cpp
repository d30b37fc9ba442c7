// The home screen on the local service, as a user meets it: the chat list in order
// with counts, a message from someone else moving a chat up, opening a chat reading it,
// typing and sending in the open conversation, both layouts, Ctrl+Tab, and two people
// on two screens answering each other live.

#include "home_page_open.h"
#include "home_fixture.h"
#include "test_main.h"

#include "chat/conversation_state.h"
#include "chat/conversation_view.h"
#include "core/conversation_id.h"
#include "home/home_chat_list.h"
#include "home/home_chat_row.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "ui/toolkit/motion.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;
using hometest::openHome;

namespace {

// A home screen of one account, shown offscreen at a size, once its session has started.
int64_t unreadOf(HomePage &page, const Account &peer)
{
    ChatRow *row = page.frame()->chatList()->rowOf(threadKeyOf(peer.userID, false));
    return row ? row->info().unread : -1;
}

QStringList shownTexts(HomePage &page)
{
    QStringList out;
    ConversationView *view = page.frame()->conversation();
    if (!view || !view->state())
        return out;
    for (const TextMessage &m : view->state()->inputs().messages)
        out << m.text();
    return out;
}

void type(HomePage &page, const QString &text)
{
    ConversationView *view = page.frame()->conversation();
    QVERIFY(view);
    view->composer()->setFocus();
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(view->composer(), &press);
    }
    QTest::keyClick(view->composer(), Qt::Key_Return);
}

} // namespace

class TestHomeLiveFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }

    void listOpenAndSend()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        const Account carol = world.account(QStringLiteral("carol"));
        world.befriend(alice, bob);
        world.befriend(alice, carol);
        world.send(carol, alice, QStringLiteral("早上好"));
        world.pass(1'000);
        world.send(bob, alice, QStringLiteral("在吗？"));
        world.pass(1'000);

        auto page = openHome(world, alice, QSize(1200, 800));
        HomePageState &h = *page->home();
        ChatList *list = page->frame()->chatList();
        const QString bobKey = threadKeyOf(bob.userID, false);
        const QString carolKey = threadKeyOf(carol.userID, false);
        QVERIFY(world.waitUntil([&] { return list->keys().mid(0, 2) == (QStringList{bobKey, carolKey}); }));
        QCOMPARE(unreadOf(*page, bob), 1);
        QCOMPARE(unreadOf(*page, carol), 1);
        QVERIFY(!page->frame()->conversation()); // nothing open: the empty chat

        // Carol writes again: her chat goes to the top with two unread.
        const TextMessage late = world.send(carol, alice, QStringLiteral("看到了吗"));
        QVERIFY(world.waitUntil([&] { return list->keys().first() == carolKey && unreadOf(*page, carol) == 2; }));

        // Opening it shows her messages, clears the count and tells the service.
        QTest::mouseClick(list->rowOf(carolKey), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return unreadOf(*page, carol) == 0; }));
        QCOMPARE(h.screen().activeKey.value_or(QString()), carolKey);
        QVERIFY(world.waitUntil([&] { return shownTexts(*page).contains(QStringLiteral("看到了吗")); }));
        const QString conv = directConversationID(alice.userID, carol.userID);
        QVERIFY(world.waitUntil([&] { return world.readCursor(alice, conv) >= late.seq(); }));

        // Typing and Enter send through the real gateway; the message settles as sent.
        type(*page, QStringLiteral("马上到"));
        QVERIFY(world.waitUntil([&] {
            const ThreadPtr t = h.threads().value(carolKey);
            return t && std::any_of(t->messages.cbegin(), t->messages.cend(), [](const TextMessage &m) {
                       return m.text() == QStringLiteral("马上到") && m.seq() > 0;
                   });
        }));
        QVERIFY(page->frame()->conversation()->composer()->toPlainText().isEmpty());

        // Ctrl+Tab steps to the next chat in the list.
        QTest::keyClick(page->frame()->conversation()->composer(), Qt::Key_Tab, Qt::ControlModifier);
        QVERIFY(world.waitUntil([&] { return h.screen().activeKey.value_or(QString()) == bobKey; }));
        QVERIFY(world.waitUntil([&] { return shownTexts(*page).contains(QStringLiteral("在吗？")); }));

        // The narrow window: one pane, the chat over the list, back to the list.
        page->resize(600, 800);
        QVERIFY(world.waitUntil([&] { return !h.screen().pane.split; }));
        h.openThread(h.threads().value(carolKey));
        QVERIFY(world.waitUntil([&] { return page->frame()->slide() == 1.0 && page->frame()->conversation(); }));
        QVERIFY(page->frame()->conversation()->state()->inputs().onBack);
        h.leaveChat();
        QVERIFY(world.waitUntil([&] { return page->frame()->slide() == 0.0; }));
        QVERIFY(world.escaped.isEmpty());
    }

    void twoPeopleAnswerLive()
    {
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(alice, bob);

        world.send(bob, alice, QStringLiteral("在吗？"));
        world.pass(1'000);

        auto a = openHome(world, alice, QSize(1200, 800));
        auto b = openHome(world, bob, QSize(600, 800));
        const QString bobKey = threadKeyOf(bob.userID, false);
        const QString aliceKey = threadKeyOf(alice.userID, false);

        QVERIFY(world.waitUntil([&] { return a->frame()->chatList()->rowOf(bobKey); }));
        QTest::mouseClick(a->frame()->chatList()->rowOf(bobKey), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return a->frame()->conversation(); }));
        type(*a, QStringLiteral("周末去爬山吗？"));

        // Bob's list shows it at once; he opens the chat and answers.
        QVERIFY(world.waitUntil([&] { return unreadOf(*b, alice) == 1; }));
        QVERIFY(b->frame()->chatList()->keys().first() == aliceKey);
        QTest::mouseClick(b->frame()->chatList()->rowOf(aliceKey), Qt::LeftButton);
        QVERIFY(world.waitUntil([&] { return shownTexts(*b).contains(QStringLiteral("周末去爬山吗？")); }));
        type(*b, QStringLiteral("好啊，几点？"));

        // Alice sees the answer in her open chat, read at once (no count on her row).
        QVERIFY(world.waitUntil([&] { return shownTexts(*a).contains(QStringLiteral("好啊，几点？")); }));
        QCOMPARE(unreadOf(*a, bob), 0);
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestHomeLiveFrame)
#include "tst_home_live_frame.moc"
