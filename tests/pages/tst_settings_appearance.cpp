// The appearance page by keyboard: a choice made with the keys remakes its group of rows,
// and the keys stay on the chosen row.

#include "test_main.h"

#include "core/appearance.h"
#include "home/home_appearance_page.h"
#include "ui/kit/jb_row.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTest>

using namespace mv;

class TestSettingsAppearance : public QObject {
    Q_OBJECT
private slots:
    void keysStayOnTheChosenRow_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("enter") << int(Qt::Key_Return);
    }
    void keysStayOnTheChosenRow()
    {
        QFETCH(int, key);
        const ThemeMode before = appThemeMode().value();
        // Puts the user's mode back however the test ends, since a failed QVERIFY returns early
        // and the choice would otherwise outlive this test.
        const auto restore = qScopeGuard([before] { chooseThemeMode(before); });
        // Has to differ from the current mode so that the key press makes a real change: dark
        // leads to light, anything else to dark.
        const ThemeMode other = before == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
        AppearancePage page;
        page.resize(420, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        // Finds the row anew by its title on each call, because a choice replaces the row objects.
        const auto rowOf = [&](ThemeMode mode) -> JbRow * {
            for (JbRow *row : page.findChildren<JbRow *>())
                if (row->options().title == themeModeLabel(mode) && row->isVisibleTo(&page))
                    return row;
            return nullptr;
        };
        // A QPointer turns null when the old row is deleted, so the comparison after the remake
        // never touches a dangling pointer.
        QPointer<JbRow> used = rowOf(other);
        QVERIFY(used);
        used->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), used.data());
        QTest::keyClick(used, Qt::Key(key));
        QCOMPARE(appThemeMode().value(), other);
        QVERIFY(page.themeChoices().contains(QStringLiteral("*") + themeModeLabel(other)));
        QTRY_VERIFY(rowOf(other) && rowOf(other) != used);
        QTRY_COMPARE(QApplication::focusWidget(), rowOf(other));
    }
};

ZINDLE_TEST(TestSettingsAppearance)
#include "tst_settings_appearance.moc"
