// The three translation tables as shipped: same keys in the same order, every value
// filled, placeholders kept, the product name kept. Also lists the source texts the
// code passes through L() that no table has yet, so they can be added.

#include "test_main.h"

#include "core/json.h"
#include "core/lang_tables.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace mv;

namespace {

// keys keeps the file order and a key that turns up in two files, both of which the hash would
// lose; values is for lookup only.
struct Table {
    QString name;
    QStringList keys;
    QHash<QString, QString> values;
};

Table readTable(const QString &name)
{
    Table t;
    t.name = name;
    // Keys are appended in path order. When two files hold the same key, keys lists it twice and
    // the later value wins. A file that can't be opened or parsed adds nothing, so the table comes
    // out short and the size checks notice it.
    for (const QString &path : langTablePaths(name)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const auto doc = parseJsonObject(f.readAll());
        if (!doc)
            continue;
        for (const auto &kv : *doc) {
            const QString key = qstr(kv.key());
            t.keys << key;
            // A value that isn't a string is stored as an empty one, so the check for filled
            // values reports it as "empty:".
            t.values.insert(key, kv.value().is_string() ? qstr(kv.value().get_string()) : QString());
        }
    }
    return t;
}

// Counts only the literal %s: "%s and %s" gives 2, while "%d" or "%1" gives 0.
int placeholders(const QString &s) { return int(s.count(QLatin1String("%s"))); }

} // namespace

class TestTranslationTables : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The order fixes the indexes used below: 0 is English, the reference for the others, 1 is
        // zh_Hant and 2 is ja. The data rows of the value test rely on it.
        for (const char *name : {"en", "zh_Hant", "ja"})
            m_tables << readTable(QString::fromLatin1(name));
    }

    void tablesShareKeysAndOrder()
    {
        const Table &en = m_tables[0];
        // Without this floor, three tables that failed to load would all be empty and pass as
        // equal.
        QVERIFY2(en.keys.size() > 1600, "the English table is missing or short");
        QCOMPARE(QSet<QString>(en.keys.begin(), en.keys.end()).size(), en.keys.size()); // no duplicates
        for (const Table &t : m_tables) {
            // QCOMPARE leaves the function on a mismatch, so t.keys[i] below stays in range.
            QCOMPARE(t.keys.size(), en.keys.size());
            for (int i = 0; i < en.keys.size(); ++i) {
                // Stops at the first difference, because one inserted or dropped key shifts every
                // key after it.
                if (t.keys[i] != en.keys[i])
                    QFAIL(qPrintable(QStringLiteral("%1: key %2 differs: %3").arg(t.name).arg(i).arg(t.keys[i])));
            }
        }
    }

    void valuesAreFilledAndKeepPlaceholders_data()
    {
        QTest::addColumn<int>("table");
        QTest::newRow("en") << 0;
        QTest::newRow("zh_Hant") << 1;
        QTest::newRow("ja") << 2;
    }

    void valuesAreFilledAndKeepPlaceholders()
    {
        QFETCH(int, table);
        const Table &t = m_tables[table];
        QStringList problems;
        for (const QString &key : t.keys) {
            const QString value = t.values.value(key);
            if (value.trimmed().isEmpty())
                problems << QStringLiteral("empty: ") + key;
            else if (placeholders(value) != placeholders(key))
                problems << QStringLiteral("%s count: ") + key + QStringLiteral(" -> ") + value;
            else if (value.count(QLatin1String("Zindle")) < key.count(QLatin1String("Zindle")))
                problems << QStringLiteral("product name lost: ") + key + QStringLiteral(" -> ") + value;
        }
        // All keys are checked before failing, and the first ten problems are printed together.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 10).join(QLatin1Char('\n'))));
    }

    void errorTextsAreTranslated_data()
    {
        QTest::addColumn<QString>("source");
        for (const char *s : {"你们已经是好友", "你们还不是好友", "填写的内容不对", "已经存在了", "没有找到这条记录", "没有这个权限",
                              "群主已开启全员禁言", "登录已过期，请重新登录", "这个账号已在其他设备登录", "同时在线设备太多了",
                              "服务器忙，请稍后再试", "文件已过期"})
            QTest::newRow(s) << QString::fromUtf8(s);
    }

    void errorTextsAreTranslated()
    {
        QFETCH(QString, source);
        for (const Table &t : m_tables)
            QVERIFY2(t.values.contains(source), qPrintable(t.name + QStringLiteral(" lacks ") + source));
    }

    // Not a failure: a text missing from the tables shows in Chinese (the lookup's
    // fallback). The list tells what to add next.
    void listSourceTextsMissingFromTables()
    {
        // Matches L( or storeL(, with the literal bare, prefixed by u or u8, or inside
        // QStringLiteral(. The capture is the text between the quotes; the \\\\. branch steps over
        // escaped quotes so they don't end it early.
        const QRegularExpression call(QStringLiteral("\\b(?:store)?L\\(\\s*(?:QStringLiteral\\(\\s*|u8?)?\"((?:[^\"\\\\]|\\\\.)*)\""));
        QSet<QString> missing;
        int scanned = 0;
        QDirIterator it(QStringLiteral(ZINDLE_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const QString source = m.next().captured(1);
                ++scanned;
                // Only texts with at least one character from U+4E00 to U+9FFF are listed, so a
                // purely Latin literal is counted in scanned but not reported.
                if (!source.isEmpty() && !m_tables[0].values.contains(source) && source.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
                    missing.insert(source);
            }
        }
        // A pattern that matches nothing would give an empty list, which looks just like complete
        // tables.
        QVERIFY2(scanned > 50, "the scan found almost no L() calls: the pattern is broken");
        QStringList sorted(missing.begin(), missing.end());
        // A QSet has no stable order; sorting keeps the output comparable between runs.
        sorted.sort();
        for (const QString &s : sorted)
            qInfo("not in the tables yet: %s", qPrintable(s));
    }

private:
    QList<Table> m_tables;
};

ZINDLE_TEST(TestTranslationTables)
#include "tst_translation_tables.moc"
