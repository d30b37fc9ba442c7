// The mention index of a group chat (lookup, rewrite into "@" + name), the mentions of
// one chunk, the long-text split (never cutting inside a character) and the colouring
// of the composer.

#include "test_main.h"

#include "chat/mention.h"

#include <QTest>

using namespace mv;

namespace {

Mention person(const QString &id, const QString &label, const QString &name)
{
    return Mention{id, label, name, {}, {}};
}

MentionBook book()
{
    return MentionBook(QStringLiteral("me"), QStringLiteral("Mia"),
                       {person(QStringLiteral("u1"), QStringLiteral("Al"), QStringLiteral("Al")),
                        person(QStringLiteral("u2"), QStringLiteral("Alice"), QStringLiteral("Alice")),
                        person(QStringLiteral("u3"), QStringLiteral("Bob (Robert)"), QStringLiteral("Bob")),
                        person(QLatin1String(kMentionAll), QStringLiteral("所有人"), QStringLiteral("所有人"))});
}

// A valid UTF-16 text: no lone surrogate anywhere.
bool wellFormed(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate()) {
            if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (s[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

class TestMention : public QObject {
    Q_OBJECT
private slots:
    void resolve_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("longest key wins") << "hi @Alice!" << "hi @Alice!" << QStringList{"u2"};
        QTest::newRow("prefix match") << "@Alfred" << "@Alfred" << QStringList{"u1"};
        QTest::newRow("label rewritten to name") << "@Bob (Robert) come" << "@Bob come" << QStringList{"u3"};
        QTest::newRow("trailing at") << "mail me @" << "mail me @" << QStringList{};
        QTest::newRow("unknown") << "@zed" << "@zed" << QStringList{};
        QTest::newRow("everyone") << "@所有人 开会" << "@所有人 开会" << QStringList{kMentionAll};
        QTest::newRow("own name") << "@Mia hi" << "@Mia hi" << QStringList{"me"};
        QTest::newRow("two") << "@Al and @Bob" << "@Al and @Bob" << QStringList{"u1", "u3"};
    }
    void resolve()
    {
        QFETCH(QString, text);
        QFETCH(QString, out);
        QFETCH(QStringList, ids);
        const auto [map, rewritten] = book().resolve(text);
        QCOMPARE(rewritten, out);
        QCOMPARE(map.keys(), ids);
    }

    void alfredKeepsRest()
    {
        // "Al" matches as a plain prefix; the rest of the word stays.
        const auto [map, text] = book().resolve(QStringLiteral("@Alfred"));
        QCOMPARE(map.value(QStringLiteral("u1")), QStringLiteral("Al"));
        QCOMPARE(text, QStringLiteral("@Alfred"));
    }

    void emptyBookLeavesText()
    {
        const auto [map, text] = MentionBook::empty()->resolve(QStringLiteral("a @b"));
        QVERIFY(map.isEmpty());
        QCOMPARE(text, QStringLiteral("a @b"));
    }

    void indexLongestFirstAndNoDuplicates()
    {
        const MentionBook b = book();
        const QList<MentionEntry> a = b.index().value(QStringLiteral("A"));
        QCOMPARE(a.size(), 2); // label and name equal: one entry each person
        QCOMPARE(a.first().key, QStringLiteral("Alice"));
        QCOMPARE(b.near(QStringLiteral("@A and @B")).size(), 4);
        QVERIFY(b.near(QStringLiteral("x@")).isEmpty());
    }

    void chunkMentions()
    {
        const MentionMap all{{QStringLiteral("u1"), QStringLiteral("Al")}, {QStringLiteral("u3"), QStringLiteral("Bob")}};
        const MentionMap one = mentionsInChunk(QStringLiteral("ask Bob later"), all);
        QCOMPARE(one.keys(), QStringList{QStringLiteral("u3")});
        QVERIFY(mentionsInChunk(QStringLiteral("x"), {}).isEmpty());
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("empty") << QString() << QList<int>{0};
        QTest::newRow("4096") << QString(4096, 'a') << QList<int>{4096};
        QTest::newRow("4097") << QString(4097, 'a') << QList<int>{4096, 1};
        QString nl(5000, 'a');
        nl[3000] = '\n';
        QTest::newRow("newline at 3000") << nl << QList<int>{3000, 1999};
        QString sp(5000, 'a');
        sp[1000] = '\n';
        sp[3500] = ' ';
        QTest::newRow("space beats early newline") << sp << QList<int>{3500, 1499};
        QString early(5000, 'a');
        early[1000] = '\n';
        QTest::newRow("only early newline") << early << QList<int>{4096, 904};
        QString trail(5000, 'a');
        trail[2999] = ' ';
        trail[3000] = '\n';
        trail[3001] = ' ';
        QTest::newRow("white space trimmed at the cut") << trail << QList<int>{2999, 1998};
        QTest::newRow("10000") << QString(10000, 'x') << QList<int>{4096, 4096, 1808};
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, sizes);
        const QStringList chunks = splitLongText(text);
        QList<int> got;
        for (const QString &c : chunks)
            got << int(c.size());
        QCOMPARE(got, sizes);
    }

    void splitNeverCutsAnEmoji_data()
    {
        QTest::addColumn<QString>("text");
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        // The pair would sit on units 4,095 and 4,096: a plain cut at 4,096 splits it.
        QTest::newRow("surrogate pair") << QString(4095, 'a') + smile + QString(100, 'b');
        // A family (joined by zero-width joiners) across the cut stays whole.
        const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
        QTest::newRow("joined emoji") << QString(4090, 'a') + family + QString(100, 'b');
        // A letter with a combining accent right at the cut.
        QTest::newRow("combining") << QString(4096, 'e') + QString::fromUtf8("\xCC\x81") + QString(10, 'b');
        QString many;
        while (many.size() < 10000)
            many += QStringLiteral("a") + smile;
        QTest::newRow("emoji everywhere") << many;
    }
    void splitNeverCutsAnEmoji()
    {
        QFETCH(QString, text);
        const QStringList chunks = splitLongText(text);
        QVERIFY(chunks.size() >= 2);
        for (const QString &c : chunks) {
            QVERIFY(c.size() <= kChunkUnits);
            QVERIFY2(wellFormed(c), "a chunk holds a lone surrogate");
            QCOMPARE(QString::fromUtf8(c.toUtf8()), c);
        }
        QCOMPARE(chunks.join(QString()), text); // nothing lost, nothing doubled
    }

    void draftColoursOnlyWhenNotComposing()
    {
        MentionDraft d;
        d.setBook(std::make_shared<const MentionBook>(book()));
        d.setText(QStringLiteral("hey @Alice"));
        QCOMPARE(d.colouredRanges().size(), 1);
        d.setComposing(4, 10);
        QVERIFY(d.colouredRanges().isEmpty());
        d.setComposing(-1, -1);
        QCOMPARE(d.colouredRanges().size(), 1);
    }
};

ZINDLE_TEST(TestMention)
#include "tst_mention.moc"
