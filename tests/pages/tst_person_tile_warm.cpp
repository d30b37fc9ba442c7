// The samples that ready a tile's faces before its rows show: one character of each
// script, surrogate pairs kept whole, marks, spaces and controls left out, ASCII as one,
// the limit kept; and the warming itself leaves no window behind.

#include "test_main.h"

#include "pages/people/person_tile.h"

#include <QApplication>
#include <QTest>

using namespace mv;

class TestPersonTileWarm : public QObject {
    Q_OBJECT
private slots:
    void samples_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("samples");
        QTest::newRow("none") << QStringList{} << 24 << QString();
        // The second text, the digits and the "!" add nothing, as ASCII already has its "C".
        QTest::newRow("ASCII is one") << QStringList{QStringLiteral("Channel 10 notes"), QStringLiteral("Alpha!")} << 24
                                      << QStringLiteral("C");
        // "道" follows "频" in the same script and is skipped, "Z" stands for ASCII, and "道理" brings
        // nothing new.
        QTest::newRow("a script once across texts")
            << QStringList{QStringLiteral("频道"), QStringLiteral("Zoo 道理")} << 24 << QStringLiteral("频Z");
        QTest::newRow("one of each script") << QStringList{QStringLiteral("قناة Канал ช่อง")} << 24
                                            << QStringLiteral("قКช");
        // Each emoji takes two UTF-16 units, so a cut by single units would leave half a pair. The
        // second emoji is covered by the first.
        QTest::newRow("an emoji whole") << QStringList{QStringLiteral("\U0001F389 party \U0001F38A")} << 24
                                        << QStringLiteral("\U0001F389p");
        // "c" stands for ASCII and "é" for the Latin letters beyond it, so "ü" is not taken.
        QTest::newRow("Latin beyond ASCII apart from it")
            << QStringList{QStringLiteral("café"), QStringLiteral("über")} << 24 << QStringLiteral("cé");
        QTest::newRow("marks, spaces and joiners left out")
            << QStringList{QStringLiteral("\u0301\u00A0\u200D\u3000\t\uFE0F")} << 24 << QString();
        // Five scripts against a limit of three: the first three in text order win.
        QTest::newRow("the limit") << QStringList{QStringLiteral("a频КقΩ")} << 3 << QStringLiteral("a频К");
    }
    void samples()
    {
        QFETCH(QStringList, texts);
        QFETCH(int, max);
        QFETCH(QString, samples);
        QCOMPARE(scriptSamples(texts, max), samples);
    }

    // The first two rows offer no character to draw, so warming must also cope with having no
    // samples.
    void warmingLeavesNoWindow_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("subtitles");
        QTest::newRow("nothing") << QStringList{} << QStringList{};
        QTest::newRow("only spaces") << QStringList{QStringLiteral("  ")} << QStringList{};
        QTest::newRow("scripts and an emoji")
            << QStringList{QStringLiteral("Channel 1"), QStringLiteral("频道 2"), QStringLiteral("\U0001F389 Канал")}
            << QStringList{QStringLiteral("公开频道"), QStringLiteral("12 subscribers")};
    }
    void warmingLeavesNoWindow()
    {
        QFETCH(QStringList, titles);
        QFETCH(QStringList, subtitles);
        const qsizetype before = QApplication::topLevelWidgets().size();
        // A widget without a parent counts as top-level even while hidden, hence the "before + 1"
        // below. One window left by the warming would make it "before + 2".
        QWidget like;
        warmPersonTiles(titles, subtitles, &like);
        QCOMPARE(QApplication::topLevelWidgets().size(), before + 1);
    }
};

ZINDLE_TEST(TestPersonTileWarm)
#include "tst_person_tile_warm.moc"
