// The status views over the chat list and the window reached and used by keyboard: the
// alerts-off bar and its close button, the in-app banner and its close button.

#include "../common/test_main.h"

#include "core/lang.h"
#include "home/home_status.h"
#include "ui/toolkit/mv_pressable.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace mv;

namespace {

// The pressable children of a control, in Tab order from the control itself.
QList<MvPressable *> tabChain(QWidget *first, int steps)
{
    QList<MvPressable *> out;
    QWidget *w = first;
    for (int i = 0; i < steps && w; ++i) {
        if (auto *p = qobject_cast<MvPressable *>(w))
            out << p;
        w = w->nextInFocusChain();
        while (w && w != first && !(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
    }
    return out;
}

} // namespace

class TestHomeStatus : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        AlertsOffBar::setClosed(false);
        mvApplyLang(MvLang::zh);
    }

    void offBarClosesByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }
    void offBarClosesByKeyboard()
    {
        QFETCH(int, key);
        mvApplyLang(MvLang::en);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *bar = new AlertsOffBar(&window);
        layout->addWidget(bar);
        window.resize(420, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // After the window came up (its activation asks the system, which here says nothing).
        bar->setValues(QStringLiteral("denied"), true);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->focusPolicy() & Qt::TabFocus);
        QVERIFY(bar->label().contains(QStringLiteral("Go to Settings")));

        const QList<MvPressable *> chain = tabChain(bar, 2);
        QCOMPARE(chain.size(), 2);
        MvPressable *close = chain.at(1);
        QCOMPARE(close->parentWidget(), bar);
        QVERIFY(!close->label().isEmpty());
        close->setFocus(Qt::TabFocusReason);
        QTest::keyClick(close, Qt::Key(key));
        QVERIFY(!bar->isVisible());
        QVERIFY(AlertsOffBar::closed());
    }

    void bannerOpensAndClosesByKeyboard()
    {
        int opened = 0;
        int closed = 0;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *banner = new InAppBanner(QStringLiteral("Bob"), QStringLiteral("hello"), QStringLiteral("Bob"), QString(),
                                       [&] { ++opened; }, [&] { ++closed; }, &window);
        layout->addWidget(banner);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(banner->label(), QStringLiteral("Bob"));

        banner->setFocus(Qt::TabFocusReason);
        QTest::keyClick(banner, Qt::Key_Return);
        QCOMPARE(opened, 1);
        QCOMPARE(closed, 0);

        const QList<MvPressable *> chain = tabChain(banner, 2);
        QCOMPARE(chain.size(), 2);
        chain.at(1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chain.at(1), Qt::Key_Space);
        QCOMPARE(closed, 1);
        QCOMPARE(opened, 1);

        // A click on the close button closes without opening.
        QTest::mouseClick(chain.at(1), Qt::LeftButton);
        QCOMPARE(closed, 2);
        QCOMPARE(opened, 1);
    }
};

ZINDLE_TEST(TestHomeStatus)
#include "tst_home_status.moc"
