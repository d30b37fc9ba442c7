// The chat-list search keeps the focus the user gave it: after a click (or Tab) into
// the field every letter typed goes into the field, none into the open chat's
// composer; a click into the composer takes the focus back there.

#include "home_screen.h"
#include "test_main.h"

#include "chat/conversation_view.h"
#include "home/home_chat_list.h"
#include "ui/toolkit/motion.h"

#include <QLineEdit>
#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeScreen;
using hometest::HomeWorld;

namespace {

// Types the text letter by letter wherever the focus is, letting the screen rebuild
// after each letter as it does between key presses.
void typeWhereFocused(HomeWorld &world, HomeScreen &screen, const QString &text, const std::function<int()> &typed)
{
    for (const QChar ch : text) {
        const int before = typed();
        const int builds = screen.frame().rebuilds();
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget *>(&screen.window);
        QTest::keyClick(target, ch.toLatin1());
        QVERIFY(world.waitUntil([&] { return typed() > before; }, 2'000));
        // The build a letter causes (the search runs on each one) comes before the next key.
        (void)world.waitUntil([&] { return screen.frame().rebuilds() > builds; }, 2'000);
    }
}

} // namespace

class TestHomeSearchFocus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setMotionEnabled(false); }

    void fieldKeepsTheFocus_data()
    {
        QTest::addColumn<bool>("byClick");
        QTest::newRow("click") << true;
        QTest::newRow("tab") << false;
    }
    void fieldKeepsTheFocus()
    {
        QFETCH(bool, byClick);
        HomeWorld world;
        const Account alice = world.account(QStringLiteral("alice"));
        const Account bob = world.account(QStringLiteral("bob"));
        world.befriend(alice, bob);
        world.send(bob, alice, QStringLiteral("hi"));
        HomeScreen screen(world, alice, HomeScreen::wide);
        HomePageState &h = screen.home();
        const QString key = threadKeyOf(bob.userID, false);
        QVERIFY(world.waitUntil([&] { return h.threads().value(key) != nullptr; }));
        h.openThread(h.threads().value(key));
        ConversationView *view = nullptr;
        QVERIFY(world.waitUntil([&] { return (view = screen.frame().conversation()) != nullptr; }));
        ComposerField *composer = view->composer();
        // The chat opens with the caret in its composer.
        QVERIFY(world.waitUntil([&] { return composer->hasFocus(); }));

        QLineEdit *field = screen.frame().chatList()->search()->edit();
        if (byClick)
            QTest::mouseClick(field, Qt::LeftButton);
        else
            field->setFocus(Qt::TabFocusReason);
        QVERIFY(field->hasFocus());
        const auto typed = [&] { return int(field->text().size() + composer->toPlainText().size()); };
        typeWhereFocused(world, screen, QStringLiteral("hello"), typed);
        QCOMPARE(field->text(), QStringLiteral("hello"));
        QCOMPARE(composer->toPlainText(), QString());
        QVERIFY(field->hasFocus());
        QCOMPARE(h.listSearchText().text(), QStringLiteral("hello"));

        // Back into the composer: the letters go there, the search keeps its word.
        QTest::mouseClick(composer->viewport(), Qt::LeftButton);
        QVERIFY(composer->hasFocus());
        typeWhereFocused(world, screen, QStringLiteral("ok"), typed);
        QCOMPARE(composer->toPlainText(), QStringLiteral("ok"));
        QCOMPARE(field->text(), QStringLiteral("hello"));
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestHomeSearchFocus)
#include "tst_home_search_focus.moc"
