// The recently used emoji: the list rules, its stored form per account, and the
// panel's late read losing to a pick made meanwhile.

#include "test_main.h"
#include "ui_fixture.h"

#include "core/lang.h"
#include "core/local_store.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/emoji_recent.h"
#include "ui/kit/kit_pressable.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using namespace uitest;

// Tests the recently used emoji from the pure list rule up to the panel that shows them. The rule
// is checked on plain lists, then through RecentEmoji objects that write to a LocalStore under a
// key per account, then through an EmojiPanel whose read of the store waits for the event loop.
// The tests share that one global store, so a new database file is opened before each test
// function and data row. The last tests check the tab titles' widths and the built-in emoji table.
class TestEmojiRecent : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useSourceTexts();
        QVERIFY(m_dir.isValid());
    }
    // The counter gives a file name not used before in this run, so tests that reuse the key of
    // "u1" start with nothing stored.
    void init() { LocalStore::openAt(m_dir.filePath(QStringLiteral("store-%1.sqlite").arg(++m_n))); }
    // Closes the last database before m_dir is destroyed and removes its directory.
    void cleanupTestCase() { LocalStore::close(); }

    void afterPick_data()
    {
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QStringList>("expected");
        const QStringList d = defaultRecentEmoji();
        QTest::newRow("first pick: the pick and the default eight") << QStringList{} << QStringLiteral("😀")
                                                                     << (QStringList{QStringLiteral("😀")} + d);
        QTest::newRow("already in the list moves to the front")
            << QStringList{"a", "b", "c"} << QStringLiteral("c") << QStringList{"c", "a", "b"};
        QStringList rest = d;
        // Without this the expected list would hold the picked default twice, at the front and in
        // its old place.
        rest.removeAll(QStringLiteral("🔥"));
        QTest::newRow("a default picked first: not twice")
            << QStringList{} << QStringLiteral("🔥") << (QStringList{QStringLiteral("🔥")} + rest);
        QStringList full;
        for (int i = 0; i < 32; ++i)
            full << QString::number(i);
        QStringList capped{QStringLiteral("new")};
        // The full list is "0" to "31"; with "new" in front there is room for "0" to "30", so the
        // oldest entry, "31", drops off.
        capped << full.mid(0, 31);
        QTest::newRow("capped at 32") << full << QStringLiteral("new") << capped;
    }
    void afterPick()
    {
        QFETCH(QStringList, current);
        QFETCH(QString, pick);
        QFETCH(QStringList, expected);
        QCOMPARE(recentAfterPick(current, pick), expected);
    }

    void defaults()
    {
        QCOMPARE(defaultRecentEmoji().size(), 8);
        // The heart is compared together with its variation selector U+FE0F; a bare U+2764 would
        // not match.
        QCOMPARE(defaultRecentEmoji().at(1), QString::fromUtf8("\u2764\uFE0F"));
    }

    void fortyPicksKeepThirtyTwo()
    {
        RecentEmoji recent(recentEmojiKey(QStringLiteral("u1")));
        for (int i = 0; i < 40; ++i)
            recent.pick(QStringLiteral("e%1").arg(i));
        // Read back from the store, so this checks what the picks saved. Of e0 to e39 the newest
        // 32 remain, e39 down to e8, and the defaults added by the first pick have been pushed
        // out.
        const QStringList stored = recent.readStored();
        QCOMPARE(stored.size(), 32);
        QCOMPARE(stored.first(), QStringLiteral("e39"));
        QCOMPARE(stored.last(), QStringLiteral("e8"));
    }

    void storedForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a list of strings") << QStringLiteral("[\"😀\",\"👍\"]") << QStringList{"😀", "👍"};
        QTest::newRow("not JSON") << QStringLiteral("😀,👍") << QStringList{};
        QTest::newRow("an object") << QStringLiteral("{\"a\":1}") << QStringList{};
        // One entry that is not a string discards the whole list; the valid emoji before it is not
        // kept.
        QTest::newRow("a list with a number") << QStringLiteral("[\"😀\",3]") << QStringList{};
    }
    void storedForms()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        // Written past RecentEmoji, so that the reader meets text that pick() would not have
        // produced.
        LocalStore::setString(recentEmojiKey(QStringLiteral("u1")), stored);
        QCOMPARE(RecentEmoji(recentEmojiKey(QStringLiteral("u1"))).readStored(), expected);
    }

    // Each account keeps its own list.
    void perAccount()
    {
        RecentEmoji a(recentEmojiKey(QStringLiteral("alice")));
        RecentEmoji b(recentEmojiKey(QStringLiteral("bob")));
        a.pick(QStringLiteral("🐶"));
        QCOMPARE(a.readStored().first(), QStringLiteral("🐶"));
        // An account with nothing stored reads as empty; readStored() does not fill in the
        // defaults.
        QVERIFY(b.readStored().isEmpty());
        // Pins the literal key: with a changed one, lists saved earlier would no longer be found.
        QCOMPARE(recentEmojiKey(QStringLiteral("alice")), QStringLiteral("zindle.emoji.recent.alice"));
    }

    // The panel reads the stored list after it was made; a pick made before then
    // wins, and the panel keeps showing the copy it had.
    void lateReadLoses()
    {
        LocalStore::setString(recentEmojiKey(QStringLiteral("u1")), QStringLiteral("[\"🐱\",\"🐶\"]"));
        RecentEmoji recent(recentEmojiKey(QStringLiteral("u1")));
        QStringList picked;
        EmojiPanel panel(recent, [&](const QString &e) { picked << e; });
        QCOMPARE(panel.recentShown(), defaultRecentEmoji());
        // Must come before processEvents(): once events run, the stored list is adopted and there
        // is no late read left to lose.
        panel.pick(QStringLiteral("😀"));
        QCoreApplication::processEvents();
        QCOMPARE(picked, QStringList{QStringLiteral("😀")});
        // The pick was put before the defaults, not before the stored cat and dog, and the next
        // check shows that this list replaced them in the store.
        QCOMPARE(recent.list(), QStringList{QStringLiteral("😀")} + defaultRecentEmoji());
        QCOMPARE(recent.readStored(), recent.list());
        QCOMPARE(panel.recentShown(), defaultRecentEmoji());

        // Without a pick the stored list is adopted.
        RecentEmoji other(recentEmojiKey(QStringLiteral("u2")));
        // Storing after the object is made still works, because the panel's later read fetches the
        // value.
        LocalStore::setString(recentEmojiKey(QStringLiteral("u2")), QStringLiteral("[\"🐱\",\"🐶\"]"));
        EmojiPanel second(other, {});
        QCoreApplication::processEvents();
        QCOMPARE(other.list(), (QStringList{"🐱", "🐶"}));
        QCOMPARE(second.recentShown(), (QStringList{"🐱", "🐶"}));
    }

    // Every category title shows whole in a panel as narrow as the composer's, in each
    // language (English titles are the longest); the bar scrolls sideways instead.
    void tabTitlesAreNotCut_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("zh") << int(MvLang::zh);
        QTest::newRow("en") << int(MvLang::en);
        QTest::newRow("ja") << int(MvLang::ja);
    }
    void tabTitlesAreNotCut()
    {
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        // The language is global, and a failed check returns early; the guard restores the source
        // texts on that path too.
        const auto restore = qScopeGuard([] { useSourceTexts(); });
        RecentEmoji recent(QStringLiteral("k"));
        EmojiPanel panel(recent, {});
        panel.resize(360, 300);
        panel.show();
        // The tabs' widths are compared only after the window is exposed, when the layout has been
        // applied.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QList<JbFocusPressable *> tabs = panel.findChildren<JbFocusPressable *>();
        int shown = 0;
        for (const JbFocusPressable *tab : tabs) {
            // The search returns every pressable in the panel, so tabs are told apart by an
            // accessible name equal to a title.
            if (!panel.tabTitles().contains(tab->accessibleName()))
                continue;
            ++shown;
            QVERIFY2(tab->width() >= tab->sizeHint().width(), qPrintable(tab->accessibleName()));
        }
        // Without this count the test would pass even if no tab had been found.
        QCOMPARE(shown, int(panel.tabTitles().size()));
    }

    void table()
    {
        const QList<EmojiCategory> &t = emojiCategories();
        QCOMPARE(t.size(), 9);
        const QList<int> counts{100, 26, 19, 21, 21, 20, 20, 20, 20};
        // The size check above returns on failure, so the index stays within the nine counts.
        for (int i = 0; i < t.size(); ++i)
            QCOMPARE(t[i].emoji.size(), counts[i]);
        QCOMPARE(t.first().title, QStringLiteral("笑脸"));
        // The face exhaling keeps its joiner.
        QVERIFY(t.first().emoji.contains(QString::fromUtf8("\U0001F62E\u200D\U0001F4A8")));
        RecentEmoji recent(QStringLiteral("k"));
        EmojiPanel panel(recent, {});
        // Nine categories plus the tab of recent emoji, which comes first.
        QCOMPARE(panel.tabTitles().size(), 10);
        QCOMPARE(panel.tabTitles().first(), QStringLiteral("常用"));
    }

private:
    QTemporaryDir m_dir;
    int m_n = 0;
};

ZINDLE_TEST(TestEmojiRecent)
#include "tst_emoji_recent.moc"
