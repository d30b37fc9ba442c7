// Appearance: theme mode and desktop scale as observable values, restored from and
// stored in the settings store.

#include "test_main.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "core/local_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

class TestAppearance : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        LocalStore::openAt(m_dir.filePath(QStringLiteral("appearance-%1.sqlite").arg(++m_count)));
        appThemeMode().set(ThemeMode::system);
        appDeskScale().set(kDefaultDeskScale);
    }
    void cleanup() { LocalStore::close(); }
    void cleanupTestCase()
    {
        appThemeMode().set(ThemeMode::system);
        appDeskScale().set(kDefaultDeskScale);
    }

    void noStoredValuesFollowTheSystemAtTheDefaultScale()
    {
        appThemeMode().set(ThemeMode::dark);
        appDeskScale().set(1.3);
        restoreAppearance();
        QCOMPARE(appThemeMode().value(), ThemeMode::system);
        QCOMPARE(appDeskScale().value(), 1.05);
    }

    void choicesAreObservedAndSurviveARestart()
    {
        QList<ThemeMode> modes;
        QList<double> scales;
        QObject context;
        appThemeMode().observe([&](const ThemeMode &m) { modes << m; }, &context);
        appDeskScale().observe([&](const double &s) { scales << s; }, &context);

        chooseThemeMode(ThemeMode::dark);
        chooseThemeMode(ThemeMode::dark); // unchanged: no second notice
        QVERIFY(chooseDeskScale(1.2));
        QVERIFY(!chooseDeskScale(1.15)); // not offered: refused, nothing stored
        QVERIFY(!chooseDeskScale(0));
        QCOMPARE(modes, QList<ThemeMode>{ThemeMode::dark});
        QCOMPARE(scales, QList<double>{1.2});
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.theme")), std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(LocalStore::getDouble(QStringLiteral("zindle.desk.scale")), std::optional<double>(1.2));

        appThemeMode().set(ThemeMode::system);
        appDeskScale().set(kDefaultDeskScale);
        restoreAppearance();
        QCOMPARE(appThemeMode().value(), ThemeMode::dark);
        QCOMPARE(appDeskScale().value(), 1.2);
    }

    void aStoredScaleOutsideTheListReadsAsTheDefaultAndStays()
    {
        storeDeskScale(1.15);
        restoreAppearance();
        QCOMPARE(appDeskScale().value(), 1.05);
        // Not rewritten until the user picks a scale.
        QCOMPARE(LocalStore::getDouble(QStringLiteral("zindle.desk.scale")), std::optional<double>(1.15));
    }

    void labels()
    {
        const MvLang lang = mvLang();
        const bool wasExplicit = mvLangExplicit();
        mvApplyLang(MvLang::zh);
        QStringList labels;
        for (const double s : deskScales())
            labels << deskScaleLabel(s);
        QCOMPARE(labels, (QStringList{QStringLiteral("100%"), QStringLiteral("105%（默认）"), QStringLiteral("110%"),
                                      QStringLiteral("120%"), QStringLiteral("130%")}));
        QCOMPARE(themeModeLabel(ThemeMode::system), QStringLiteral("跟随系统"));
        QCOMPARE(themeModeLabel(ThemeMode::light), QStringLiteral("浅色"));
        QCOMPARE(themeModeLabel(ThemeMode::dark), QStringLiteral("深色"));
        mvApplyLang(MvLang::en);
        QCOMPARE(deskScaleLabel(1.05), L("%s（默认）", QStringLiteral("105%")));
        QVERIFY(deskScaleLabel(1.05).startsWith(QStringLiteral("105%")));
        mvApplyLang(wasExplicit ? std::optional<MvLang>(lang) : std::nullopt);
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

ZINDLE_TEST(TestAppearance)
#include "tst_appearance.moc"
