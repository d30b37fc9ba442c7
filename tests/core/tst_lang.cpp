// Languages: choice from locale and name, lookup with its fallback, filling, the
// helpers that recognise texts made in any language, re-translation of stored
// service lines, and date labels.

#include "test_main.h"

#include "core/lang.h"
#include "core/lang_tables.h"

#include <QTest>

using namespace mv;

// Registers MvLang with Qt's meta-type system, so data rows can carry it through addColumn and
// QFETCH.
Q_DECLARE_METATYPE(mv::MvLang)

namespace {
// en, ja and hant read one fixed language's table whatever language is applied, so a test can
// build a Japanese text while English is the language shown.
QString en(const char *source) { return tableL(MvLang::en, QString::fromUtf8(source)); }
QString ja(const char *source) { return tableL(MvLang::ja, QString::fromUtf8(source)); }
QString hant(const char *source) { return tableL(MvLang::zhHant, QString::fromUtf8(source)); }
QString s(const char *text) { return QString::fromUtf8(text); }
// Gives a QVariant that holds a list even when the list is empty. That valid but empty value means
// "matched, nothing captured" and differs from the invalid QVariant that stands for "no match".
QVariant captures(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *c : list)
        out << QString::fromUtf8(c);
    return out;
}
// The counterpart of captures() for real results: nullopt becomes an invalid QVariant, while a
// match without captures stays a valid empty list. The comparison in takeL() rests on that
// difference.
QVariant variant(const std::optional<QStringList> &v) { return v ? QVariant(*v) : QVariant(); }
} // namespace

// The applied language and the tables are shared by the whole process, not owned by this object. A
// test that depends on the language therefore applies it itself, and what a test changes is undone
// by cleanup() or cleanupTestCase().
class TestLang : public QObject {
    Q_OBJECT
private slots:
    // Must read both values before the first test applies a language, because mvApplyLang
    // overwrites them.
    void initTestCase()
    {
        m_lang = mvLang();
        m_explicit = mvLangExplicit();
    }
    // Restores the kind of choice as well as the language. Passing m_lang when nothing had been
    // chosen would turn "follow the system" into an explicit choice, so nullopt is passed then.
    void cleanupTestCase() { mvApplyLang(m_explicit ? std::optional<MvLang>(m_lang) : std::nullopt); }
    // Qt Test runs this after each test function and each data row, also when a check has failed.
    // Without it the small tables of one test would still be in place for later rows that expect
    // the shipped ones.
    void cleanup()
    {
        if (!m_replaced)
            return;
        // nullopt ends the replacement. An empty LangTable would not do, since that counts as a
        // table without rows, as aMissingTableFallsBack() shows.
        for (const MvLang l : {MvLang::en, MvLang::zhHant, MvLang::ja})
            replaceLangTable(l, std::nullopt);
        m_replaced = false;
    }

    // The floor of 1000 rows catches a table that is missing or was cut short without pinning its
    // exact size. Simplified Chinese has an empty table because the source texts are themselves in
    // that language and serve as the keys.
    void tablesAreCompiledIn()
    {
        for (const MvLang l : {MvLang::en, MvLang::zhHant, MvLang::ja})
            QVERIFY2(langTable(l).size() > 1000, qPrintable(mvLangName(l)));
        QVERIFY(langTable(MvLang::zh).isEmpty());
    }

    // Each row holds one source with its three translations, and tellingRows() checks it in all
    // four languages. The placeholders stay in the expected texts because L() is called there
    // without values.
    void tellingRows_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("japanese");
        QTest::addColumn<QString>("traditional");
        const char *rows[][4] = {
            {"%s 位订阅者", "%s subscribers", "登録者 %s 人", "%s 位訂閱者"},
            {"%s 加入", "Joined %s", "%s に参加", "%s 加入"},
            {"%s 创建了%s", "%s created %s", "%sが%sを作成しました", "%s 創建了%s"},
            {"群组「%s」", "Group “%s”", "グループ「%s」", "羣組「%s」"},
            {"群组", "Groups", "グループ", "羣組"},
            {"群成员：%s", "Members: %s", "メンバー：%s", "羣成員：%s"},
            {"%s 设置了 %s后自动清理聊天记录", "%s set auto-delete after %s",
             "%sが%s後にチャットを自動削除するよう設定しました", "%s 設置了 %s後自動清理聊天記錄"},
            {"1 周", "1 week", "1週間", "1 周"},
            {"欢迎使用 Zindle。官方公告会出现在这里。", "Welcome to Zindle. Official announcements will appear here.",
             "Zindleへようこそ。公式アナウンスはここに表示されます。", "歡迎使用 Zindle。官方公告會出現在這裡。"},
            {"最多同时登录 %s 个账号", "You can stay signed in to %s accounts", "同時にログインできるアカウントは%sつまで",
             "最多同時登錄 %s 個賬號"},
        };
        // The source text doubles as the row's name, so a failure report shows which sentence is
        // wrong.
        for (const auto &r : rows)
            QTest::newRow(r[0]) << s(r[0]) << s(r[1]) << s(r[2]) << s(r[3]);
    }
    void tellingRows()
    {
        QFETCH(QString, source);
        QFETCH(QString, english);
        QFETCH(QString, japanese);
        QFETCH(QString, traditional);
        mvApplyLang(MvLang::en);
        QCOMPARE(L(source), english);
        mvApplyLang(MvLang::ja);
        QCOMPARE(L(source), japanese);
        mvApplyLang(MvLang::zhHant);
        QCOMPARE(L(source), traditional);
        // Chinese comes last, after three translated lookups of the same source, so a translation
        // that lingered from an earlier language would show up here.
        mvApplyLang(MvLang::zh);
        QCOMPARE(L(source), source);
    }

    // The rows fix the order of lookup: the language's own table, then English, then the source
    // itself. The chain runs one way only: English does not borrow from Japanese, and Chinese
    // skips the tables even when they have the text.
    void lookupFallsBackThroughEnglish_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ja: own table") << MvLang::ja << s("发送失败") << s("送信失敗");
        QTest::newRow("ja: only English has it") << MvLang::ja << s("只有英文") << s("English only");
        QTest::newRow("ja: nobody has it") << MvLang::ja << s("谁都没有") << s("谁都没有");
        QTest::newRow("zhHant: own table") << MvLang::zhHant << s("发送失败") << s("傳送失敗");
        QTest::newRow("zhHant: only English has it") << MvLang::zhHant << s("只有英文") << s("English only");
        QTest::newRow("zhHant: nobody has it") << MvLang::zhHant << s("谁都没有") << s("谁都没有");
        QTest::newRow("en: own table") << MvLang::en << s("发送失败") << s("Failed to send");
        QTest::newRow("en: only Japanese has it") << MvLang::en << s("只有日文") << s("只有日文");
        QTest::newRow("zh: source even when tables have it") << MvLang::zh << s("发送失败") << s("发送失败");
        QTest::newRow("empty stays empty") << MvLang::ja << QString() << QString();
        // The Japanese table maps this source to an empty text. Taken literally that would show
        // nothing, so it counts as missing and the English row is used.
        QTest::newRow("empty translation counts as none") << MvLang::ja << s("空的") << s("Empty in Japanese");
    }
    void lookupFallsBackThroughEnglish()
    {
        QFETCH(MvLang, lang);
        QFETCH(QString, source);
        QFETCH(QString, shown);
        // Set before the first replacement, so cleanup() restores the tables even if a later line
        // ends the test early.
        m_replaced = true;
        replaceLangTable(MvLang::en, LangTable{{s("发送失败"), s("Failed to send")},
                                               {s("只有英文"), s("English only")},
                                               {s("空的"), s("Empty in Japanese")}});
        // This table goes through parseLangTable while the others are built directly, so the row
        // with the empty translation also covers an empty value that comes from JSON.
        replaceLangTable(MvLang::ja, parseLangTable(QByteArray(R"({"发送失败":"送信失敗","只有日文":"日本語だけ","空的":""})")));
        replaceLangTable(MvLang::zhHant, LangTable{{s("发送失败"), s("傳送失敗")}});
        mvApplyLang(lang);
        QCOMPARE(L(source), shown);
        // Without values to fill in, L() and lookupL() have to agree.
        QCOMPARE(lookupL(source), shown);
    }

    // "关闭" closes a dialog in one place and switches a setting off in another: the
    // close sense has its own row, found like a plain one, and the plain source
    // keeps its first sense.
    void aSecondSenseHasItsOwnRow_data()
    {
        QTest::addColumn<bool>("shippedTables");
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QString>("close");
        QTest::addColumn<QString>("off");
        QTest::newRow("shipped, en") << true << MvLang::en << s("Close") << s("Off");
        QTest::newRow("shipped, ja") << true << MvLang::ja << s("閉じる") << s("オフ");
        QTest::newRow("shipped, zhHant") << true << MvLang::zhHant << s("關閉") << s("關閉");
        QTest::newRow("shipped, zh") << true << MvLang::zh << s("关闭") << s("关闭");
        // The sense row is searched through the whole chain before the plain row is considered. So
        // Japanese shows the English "Close" although its own table has a plain row, "オフ".
        QTest::newRow("ja: only English has the sense") << false << MvLang::ja << s("Close") << s("オフ");
        // No table has the sense row here, so the lookup drops the sense and finds the plain row
        // in the Traditional table.
        QTest::newRow("zhHant: nobody has the sense") << false << MvLang::zhHant << s("關閉") << s("關閉");
    }
    void aSecondSenseHasItsOwnRow()
    {
        QFETCH(bool, shippedTables);
        QFETCH(MvLang, lang);
        QFETCH(QString, close);
        QFETCH(QString, off);
        if (!shippedTables) { // English has the sense row only for Japanese
            m_replaced = true;
            LangTable en{{s("关闭"), s("Off")}};
            // Adding the sense row for Traditional too would make that case find "Close" in
            // English and never reach the plain row.
            if (lang == MvLang::ja)
                en.insert(s("关闭|close"), s("Close"));
            replaceLangTable(MvLang::en, en);
            replaceLangTable(MvLang::ja, LangTable{{s("关闭"), s("オフ")}});
            replaceLangTable(MvLang::zhHant, LangTable{{s("关闭"), s("關閉")}});
        }
        mvApplyLang(lang);
        QCOMPARE(closeL(), close);
        // The plain source must not be affected by the sense row that sits beside it in the table.
        QCOMPARE(L("关闭"), off);
    }

    // Replaces both tables with empty ones, so the lookup has to end at the source. Filling still
    // happens after a failed lookup: "%s 位订阅者" with 3 gives "3 位订阅者", not the bare pattern.
    void aMissingTableFallsBack()
    {
        m_replaced = true;
        replaceLangTable(MvLang::ja, LangTable{});
        replaceLangTable(MvLang::en, LangTable{});
        mvApplyLang(MvLang::ja);
        QCOMPARE(L("发送失败"), s("发送失败"));
        QCOMPARE(L("%s 位订阅者", 3), s("3 位订阅者"));
    }

    // The texts are made while the rows are being built, not when filling() runs. Each row
    // therefore depends on the mvApplyLang call above it, and moving a row past such a call
    // changes what it tests.
    void filling_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("expected");
        mvApplyLang(MvLang::en); // the rows are made here, in the language given
        QTest::newRow("en subscribers") << MvLang::en << L("%s 位订阅者", 12) << s("12 subscribers");
        mvApplyLang(MvLang::ja);
        QTest::newRow("ja subscribers moves the value") << MvLang::ja << L("%s 位订阅者", 12) << s("登録者 12 人");
        // Values go into the translated pattern from left to right. "%sが%sを作成しました" takes 太郎 first
        // and 会議 second, so a translation has to keep the values in the source's order.
        QTest::newRow("two values in the table's order") << MvLang::ja << L("%s 创建了%s", "太郎", "会議")
                                                         << s("太郎が会議を作成しました");
        mvApplyLang(MvLang::zh);
        // Filling stops at the first absent value. Here that is the very first one, so "x" is not
        // used either and both placeholders remain.
        QTest::newRow("absent first value leaves every %s")
            << MvLang::zh << L("%s 创建了%s", std::nullopt, "x") << s("%s 创建了%s");
        QTest::newRow("absent second value stops there")
            << MvLang::zh << L("%s 创建了%s", "a", std::optional<QString>()) << s("a 创建了%s");
        QTest::newRow("optional value present")
            << MvLang::zh << L("%s 加入", std::optional<int>(5)) << s("5 加入");
        // Each value replaces the first %s found at that moment, including one brought in by an
        // earlier value. "x%sy" gives "x%sy 创建了%s", then "z" lands inside it and gives "xzy
        // 创建了%s", with the last placeholder left over.
        QTest::newRow("a value holding %s takes the next value")
            << MvLang::zh << L("%s 创建了%s", "x%sy", "z") << s("xzy 创建了%s");
        QTest::newRow("values beyond the placeholders change nothing")
            << MvLang::zh << L("%s 加入", "a", "b", "c", "d") << s("a 加入");
        QTest::newRow("missing values leave %s") << MvLang::zh << L("%s 创建了%s", "a") << s("a 创建了%s");
        // Pins how each type is written: a whole double keeps its ".0", a boolean becomes a word
        // and a QChar stands for itself.
        QTest::newRow("numbers, doubles, booleans and chars")
            << MvLang::zh << storeL("%s %s %s %s", int64_t(-3), 2.0, true, QChar(u'群')) << s("-3 2.0 true 群");
        QTest::newRow("empty value fills in") << MvLang::zh << L("%s 加入", QString()) << s(" 加入");
        const QString a = s("甲");
        // With Qt's string builder switched on, this sum is a temporary expression type and not a
        // QString, so the filling functions must accept that too.
        QTest::newRow("string builder value") << MvLang::zh << L("%s 加入", a + QLatin1Char('/') + a) << s("甲/甲 加入");
        mvApplyLang(MvLang::en);
        // English is applied, yet the Chinese pattern is kept: storeL fills the source text
        // itself, whatever language is shown.
        QTest::newRow("storeL does not translate") << MvLang::en << storeL("%s 加入", "张三") << s("张三 加入");
        QTest::newRow("L of empty source") << MvLang::en << L(QString()) << QString();
        // A source without a translation is still filled, so the reader sees the value and not a
        // raw placeholder.
        QTest::newRow("L of unknown source is the source") << MvLang::en << L("没有这句 %s", 1) << s("没有这句 1");
        QTest::newRow("Lv fills like L") << MvLang::en << Lv(s("%s 位订阅者"), {s("7")}) << s("7 subscribers");
    }
    void filling()
    {
        QFETCH(QString, made);
        QFETCH(QString, expected);
        QCOMPARE(made, expected);
    }

    // The three helpers differ in two ways. isL wants the whole text and hasL accepts it inside a
    // longer one, but both know only the source and the applied language. matchesL also looks
    // inside a longer text and knows the forms of the other languages.
    void recognisingTextsInAnyLanguage()
    {
        mvApplyLang(MvLang::en);
        const QString src = s("全员禁言中");
        QVERIFY(isL(src, src));
        QVERIFY(isL(en("全员禁言中"), src));
        // The Japanese form is refused because English is applied; the last two checks swap the
        // languages and expect the opposite.
        QVERIFY(!isL(ja("全员禁言中"), src));
        QVERIFY(!isL(src + s("!"), src));
        QVERIFY(hasL(s("提示：") + en("全员禁言中") + s("。"), src));
        QVERIFY(hasL(s("x全员禁言中y"), src));
        QVERIFY(!hasL(s("x") + ja("全员禁言中"), src));
        QVERIFY(matchesL(s("x") + ja("全员禁言中"), src));
        QVERIFY(matchesL(hant("全员禁言中"), src));
        // The text has to contain the whole phrase. Being a part of the phrase is not enough.
        QVERIFY(!matchesL(s("全员"), src));
        mvApplyLang(MvLang::ja);
        QVERIFY(isL(ja("全员禁言中"), src));
        QVERIFY(!isL(en("全员禁言中"), src));
    }

    // takeL tries the pattern in its source form and its translations, and wants the text to fit
    // from start to end. An invalid QVariant in the last column means no match, while captures({})
    // means a match that captured nothing.
    void takeL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QVariant>("captured");
        QTest::newRow("creation line") << s("张三 创建了群组「测试」") << s("%s 创建了%s")
                                       << captures({"张三", "群组「测试」"});
        QTest::newRow("blanks around are trimmed") << s("  张三 创建了群组  \n") << s("%s 创建了%s")
                                                   << captures({"张三", "群组"});
        QTest::newRow("English form") << s("Bob created Group “x”") << s("%s 创建了%s")
                                      << captures({"Bob", "Group “x”"});
        QTest::newRow("Japanese form") << s("太郎が会議を作成しました") << s("%s 创建了%s") << captures({"太郎", "会議"});
        QTest::newRow("Traditional form") << s("阿明 創建了羣組「甲」") << s("%s 创建了%s")
                                          << captures({"阿明", "羣組「甲」"});
        // The first capture ends at the first " 邀请 ", which leaves "A". The second then runs up to
        // the closing chunk and keeps the later 邀请 as part of "B 邀请 C".
        QTest::newRow("capture runs to the first occurrence")
            << s("A 邀请 B 邀请 C 加入了群组") << s("%s 邀请 %s 加入了群组") << captures({"A", "B 邀请 C"});
        QTest::newRow("text before the first chunk") << s("群成员：甲") << s("群成员：%s") << captures({"甲"});
        QTest::newRow("empty capture at the end") << s("群成员：") << s("群成员：%s") << QVariant();
        QTest::newRow("empty capture at the start") << s("加入了群组") << s("%s 加入了群组") << QVariant();
        // Exactly nothing stands between " 邀请 " and " 加入了群组" here. An empty capture rejects the
        // whole text, so a line without a name is not taken for a real event.
        QTest::newRow("empty capture in the middle") << s("A 邀请  加入了群组") << s("%s 邀请 %s 加入了群组")
                                                     << QVariant();
        // The text has four characters. The opening chunk "x加入" and the closing chunk "加入x" both
        // fit, but only by sharing 加入, so no room is left for a capture and the match must fail.
        QTest::newRow("ending overlapping the start") << s("x加入x") << s("x加入%s加入x") << QVariant();
        QTest::newRow("form without %s equal") << s("清空了聊天记录") << s("清空了聊天记录") << captures({});
        QTest::newRow("form without %s in translation") << en("清空了聊天记录") << s("清空了聊天记录") << captures({});
        // Unlike matchesL, a pattern without placeholders must equal the whole text here;
        // containing it is not enough.
        QTest::newRow("form without %s contained only") << s("x清空了聊天记录") << s("清空了聊天记录") << QVariant();
        QTest::newRow("does not end with the last chunk") << s("张三 加入了群组吗") << s("%s 加入了群组") << QVariant();
        QTest::newRow("does not start with the first chunk") << s("x群成员：甲") << s("群成员：%s") << QVariant();
        // The text is trimmed first, so blanks alone become an empty capture, which is no match.
        QTest::newRow("empty text") << s("   ") << s("%s") << QVariant();
        QTest::newRow("bare %s takes everything") << s(" 甲乙 ") << s("%s") << captures({"甲乙"});
    }
    void takeL()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QVariant, captured);
        // Chinese is applied for all rows, which shows that the English, Japanese and Traditional
        // forms are found without being the language shown.
        mvApplyLang(MvLang::zh);
        // Inside this class the plain name takeL means the test slot, so mv:: is needed to reach
        // the function under test. The same holds for namedL and relocalizeService below.
        QCOMPARE(variant(mv::takeL(text, pattern)), captured);
    }

    // namedL joins the two directions: it recognises a text by its pattern in one language and
    // fills the same pattern in the applied one. Captured names pass through unchanged, and a text
    // that does not fit gives nullopt.
    void namedL()
    {
        mvApplyLang(MvLang::en);
        QCOMPARE(mv::namedL(s("张三 加入了群组"), s("%s 加入了群组")),
                 std::optional<QString>(fillL(en("%s 加入了群组"), {s("张三")})));
        QCOMPARE(mv::namedL(ja("清空了聊天记录"), s("清空了聊天记录")), std::optional<QString>(en("清空了聊天记录")));
        QCOMPARE(mv::namedL(s("张三 离开了"), s("%s 加入了群组")), std::nullopt);
        mvApplyLang(MvLang::zh);
        QCOMPARE(mv::namedL(fillL(ja("%s 邀请 %s 加入了群组"), {s("太郎"), s("花子")}), s("%s 邀请 %s 加入了群组")),
                 std::optional<QString>(s("太郎 邀请 花子 加入了群组")));
    }

    // The first line of a stored text decides which kind of event it is. Further lines are
    // trimmed, blank ones are dropped and a member line is translated, but some events take no
    // further lines, as the rows below show.
    void relocalizeService_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        const QString friends = en("你们现在已经是好友了");
        // Two steps are involved: the captured "群组「测试」" is itself a known pattern and becomes
        // "Group “测试”", and only then goes into "%s created %s".
        QTest::newRow("creation with group title") << MvLang::en << s("张三 创建了群组「测试」")
                                                   << s("张三 created Group “测试”");
        QTest::newRow("creation with member lines, blanks dropped")
            << MvLang::en << s("张三 创建了群组「测试」\n  群成员：李四、王五  \n\n其他\n")
            << s("张三 created Group “测试”\nMembers: 李四、王五\n其他");
        QTest::newRow("creation with the bare word") << MvLang::en << s("张三 创建了群组") << s("张三 created Groups");
        // A title that is no known group pattern is kept as stored while the sentence around it is
        // translated.
        QTest::newRow("creation with another title") << MvLang::en << s("张三 创建了会议") << s("张三 created 会议");
        QTest::newRow("creation made in Japanese shown in Traditional")
            << MvLang::zhHant << s("太郎がグループ「会」を作成しました\nメンバー：花子")
            << s("太郎 創建了羣組「会」\n羣成員：花子");
        QTest::newRow("creation with the Japanese bare word")
            << MvLang::en << s("太郎がグループを作成しました") << s("太郎 created Groups");
        // The phrase is enough wherever it stands in the line, and the result is the bare phrase:
        // the name 李四 is dropped.
        QTest::newRow("cleared anywhere in the line") << MvLang::en << s("李四 清空了聊天记录")
                                                      << en("清空了聊天记录");
        QTest::newRow("new friends") << MvLang::en << s("你们现在成为了好友") << s("You're friends now");
        QTest::newRow("already friends") << MvLang::en << s("你们现在已经是好友了") << friends;
        QTest::newRow("friends made in English shown in Japanese")
            << MvLang::ja << friends << ja("你们现在已经是好友了");
        QTest::newRow("welcome") << MvLang::ja << s("欢迎使用 Zindle。官方公告会出现在这里。")
                                 << s("Zindleへようこそ。公式アナウンスはここに表示されます。");
        // With a second line present the cleared notice is not recognised, and the member line
        // then stays untranslated too.
        QTest::newRow("whole line with extra lines is not taken")
            << MvLang::en << s("清空了聊天记录\n群成员：甲") << s("清空了聊天记录\n群成员：甲");
        QTest::newRow("auto-delete off drops extra lines")
            << MvLang::en << s("张三 关闭了自动清理聊天记录\n群成员：甲")
            << fillL(en("%s 关闭了自动清理聊天记录"), {s("张三")});
        // The captured period is looked up as a text of its own: "1 周" has a row and becomes "1
        // week". The row with "2 周" further down has none, so its period stays as stored.
        QTest::newRow("auto-delete set with a known phrase")
            << MvLang::en << s("张三 设置了 1 周后自动清理聊天记录") << s("张三 set auto-delete after 1 week");
        QTest::newRow("auto-delete set in English shown in Chinese")
            << MvLang::zh << s("Bob set auto-delete after 1 week") << s("Bob 设置了 1 周后自动清理聊天记录");
        QTest::newRow("auto-delete set in Japanese shown in English")
            << MvLang::en << fillL(ja("%s 设置了 %s后自动清理聊天记录"), {s("太郎"), ja("30 天")})
            << fillL(en("%s 设置了 %s后自动清理聊天记录"), {s("太郎"), en("30 天")});
        QTest::newRow("auto-delete set with an unknown phrase")
            << MvLang::en << s("张三 设置了 2 周后自动清理聊天记录") << s("张三 set auto-delete after 2 周");
        QTest::newRow("line pattern with member line")
            << MvLang::en << s("A 邀请 B 加入了群组\n群成员：x\n其他")
            << fillL(en("%s 邀请 %s 加入了群组"), {s("A"), s("B")}) + s("\nMembers: x\n其他");
        QTest::newRow("line pattern made in English shown in Traditional")
            << MvLang::zhHant << fillL(en("%s 修改了群名称为「%s」"), {s("Bob"), s("New")})
            << fillL(hant("%s 修改了群名称为「%s」"), {s("Bob"), s("New")});
        QTest::newRow("group made public, shown in English")
            << MvLang::en << s("Alice 把本群改为公开群，拿到群链接的人都能加入")
            << s("Alice made this group public. Anyone with the group link can join");
        QTest::newRow("group made private, made in English shown in Chinese")
            << MvLang::zh << fillL(en("%s 把本群改为私有群，之前的群链接和邀请都已失效"), {s("Bob")})
            << s("Bob 把本群改为私有群，之前的群链接和邀请都已失效");
        // Even an unrecognised text is tidied: each line is trimmed and blank lines go. A text of
        // blanks alone is the exception and comes back unchanged, as the next row shows.
        QTest::newRow("nothing matches") << MvLang::en << s("  random text \n\n  extra  \n")
                                         << s("random text\nextra");
        QTest::newRow("blank line") << MvLang::en << s("   ") << s("   ");
        QTest::newRow("Windows line breaks") << MvLang::en << s("随便\r\n第二行\r\n") << s("随便\n第二行");
    }
    void relocalizeService()
    {
        QFETCH(MvLang, lang);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        mvApplyLang(lang);
        QCOMPARE(mv::relocalizeService(stored), shown);
    }

    // For Chinese the territory decides as well as the script. Taiwan, Hong Kong and Macau give
    // Traditional even when the locale names the Simplified script, and other Chinese locales here
    // give Simplified. Languages without a table of their own give English.
    void languageFromLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<MvLang>("lang");
        QTest::newRow("Chinese, Traditional script") << QLocale(s("zh_Hant")) << MvLang::zhHant;
        QTest::newRow("Chinese for Taiwan") << QLocale(s("zh_TW")) << MvLang::zhHant;
        QTest::newRow("Chinese for Hong Kong") << QLocale(s("zh_HK")) << MvLang::zhHant;
        QTest::newRow("Chinese for Macau") << QLocale(s("zh_MO")) << MvLang::zhHant;
        QTest::newRow("Simplified script for Hong Kong") << QLocale(s("zh_Hans_HK")) << MvLang::zhHant;
        QTest::newRow("Chinese for mainland China") << QLocale(s("zh_CN")) << MvLang::zh;
        QTest::newRow("Chinese for Singapore") << QLocale(s("zh_SG")) << MvLang::zh;
        QTest::newRow("Chinese") << QLocale(s("zh")) << MvLang::zh;
        QTest::newRow("Japanese for Japan") << QLocale(s("ja_JP")) << MvLang::ja;
        QTest::newRow("French") << QLocale(s("fr_FR")) << MvLang::en;
        QTest::newRow("English") << QLocale(s("en_GB")) << MvLang::en;
        QTest::newRow("C locale") << QLocale::c() << MvLang::en;
    }
    void languageFromLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(MvLang, lang);
        QCOMPARE(mvLangFrom(locale), lang);
    }

    // Follows one sequence of calls, so the order matters: each mvApplyLang raises the tick by
    // one, while resolving a locale may change the language but leaves the tick alone.
    void applyingAndResolvingTheLanguage()
    {
        mvApplyLang(MvLang::en);
        // The counter is shared by the process and other tests have raised it, so later checks
        // compare with this starting value.
        const int tick = mvLangTick().value();
        int observed = 0;
        QObject context;
        // Registering does not call the observer at once: observed is still 1 after the first
        // change below.
        mvLangTick().observe([&](const int &) { ++observed; }, &context);

        mvApplyLang(MvLang::ja);
        QCOMPARE(mvLang(), MvLang::ja);
        QVERIFY(mvLangExplicit());
        QCOMPARE(mvLangTick().value(), tick + 1);
        QCOMPARE(observed, 1);

        // An explicit choice is not overridden by the system's locale.
        QCOMPARE(mvResolveLocale(QLocale(s("fr_FR"))).language(), QLocale::Japanese);
        QCOMPARE(mvLang(), MvLang::ja);

        // The same language applied again still raises the tick.
        mvApplyLang(MvLang::ja);
        QCOMPARE(mvLangTick().value(), tick + 2);

        mvApplyLang(std::nullopt);
        QVERIFY(!mvLangExplicit());
        QCOMPARE(mvLang(), mvLangFrom(QLocale::system()));
        QCOMPARE(mvLangTick().value(), tick + 3);

        // Following the system: resolution takes the locale, without a tick.
        const QLocale resolved = mvResolveLocale(QLocale(s("zh_TW")));
        QCOMPARE(mvLang(), MvLang::zhHant);
        QCOMPARE(resolved.script(), QLocale::TraditionalHanScript);
        // Without a locale to go by, resolution ends at English.
        QCOMPARE(mvResolveLocale(std::nullopt).language(), QLocale::English);
        QCOMPARE(mvLang(), MvLang::en);
        QCOMPARE(mvLangTick().value(), tick + 3);
        // Three applications since the observer was registered, Japanese twice and then nullopt,
        // make three calls. The resolutions add none.
        QCOMPARE(observed, 3);
    }

    // The language and script enums travel as int columns. A script of -1 marks languages whose
    // script is not checked.
    void appLocaleAndNames_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ownName");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("script");
        QTest::newRow("en") << MvLang::en << s("en") << s("English") << int(QLocale::English) << -1;
        QTest::newRow("zh") << MvLang::zh << s("zh") << s("简体中文") << int(QLocale::Chinese)
                            << int(QLocale::SimplifiedHanScript);
        QTest::newRow("zhHant") << MvLang::zhHant << s("zhHant") << s("繁體中文") << int(QLocale::Chinese)
                                << int(QLocale::TraditionalHanScript);
        QTest::newRow("ja") << MvLang::ja << s("ja") << s("日本語") << int(QLocale::Japanese) << -1;
    }
    void appLocaleAndNames()
    {
        QFETCH(MvLang, lang);
        QFETCH(QString, name);
        QFETCH(QString, ownName);
        QFETCH(int, language);
        QFETCH(int, script);
        mvApplyLang(lang);
        QCOMPARE(mvLangName(lang), name);
        QCOMPARE(mvLangFromName(name), std::optional<MvLang>(lang));
        QCOMPARE(mvLangOwnName(lang), ownName);
        QCOMPARE(int(mvAppLocale().language()), language);
        if (script >= 0)
            QCOMPARE(int(mvAppLocale().script()), script);
        // Closes the circle: the locale made for a language must lead back to that same language,
        // or following it would switch the language.
        QCOMPARE(mvLangFrom(mvAppLocale()), lang);
    }

    // Outside English, months and days have no leading zero: 5 March gives "3月5日", not "03月05日".
    void dateLabels_data()
    {
        QTest::addColumn<MvLang>("lang");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("withYear");
        QTest::addColumn<QString>("withoutYear");
        QTest::addColumn<QString>("month");
        const QDate march5(2025, 3, 5);
        const QDate dec31(1999, 12, 31);
        QTest::newRow("en") << MvLang::en << march5 << s("March 5, 2025") << s("March 5") << s("March 2025");
        QTest::newRow("en December") << MvLang::en << dec31 << s("December 31, 1999") << s("December 31")
                                     << s("December 1999");
        QTest::newRow("zh") << MvLang::zh << march5 << s("2025年3月5日") << s("3月5日") << s("2025年3月");
        QTest::newRow("zhHant") << MvLang::zhHant << march5 << s("2025年3月5日") << s("3月5日") << s("2025年3月");
        QTest::newRow("ja") << MvLang::ja << dec31 << s("1999年12月31日") << s("12月31日") << s("1999年12月");
    }
    void dateLabels()
    {
        QFETCH(MvLang, lang);
        QFETCH(QDate, date);
        QFETCH(QString, withYear);
        QFETCH(QString, withoutYear);
        QFETCH(QString, month);
        mvApplyLang(lang);
        // The last second of the day is the touchy one: a label worked out in a time zone further
        // east would already show the next day.
        const QDateTime time(date, QTime(23, 59, 59));
        QCOMPARE(mvDate(time, true), withYear);
        QCOMPARE(mvDate(time, false), withoutYear);
        QCOMPARE(mvMonth(time), month);
    }

private:
    MvLang m_lang = MvLang::zh;
    bool m_explicit = false;
    // Tells cleanup() that tables were replaced. A test that calls replaceLangTable has to set it.
    bool m_replaced = false;
};

ZINDLE_TEST(TestLang)
#include "tst_lang.moc"
