// Sticker records and their lenient readers, the sticker card, pack links, and the
// sticker service client's reply readers.

#include "test_main.h"

#include "core/chat_api_exception.h"
#include "core/json.h"
#include "core/lang.h"
#include "services/sticker.h"
#include "services/sticker_api.h"

#include <QTest>

using namespace mv;

namespace {

// Feeds the sticker readers good, odd and damaged input and checks that each gives either a usable
// record or nothing. A slot ending in _data fills a table, and QTest runs the slot of the same
// name once for each row, with init and cleanup around every run. The fixture object below goes
// through Sticker::fromJson, the card text and the reply readers, so a change to its fields
// reaches several cases. The interface language is shared by the whole process: cases switch it
// midway, and init puts it back to Chinese.
const QString kKey = QStringLiteral("openim/sticker/sp-0123456789ab/a.webp");

// Carries no pack, fmt or size, so those come from the reader's defaults or from the second
// argument of fromJson. labelAndFallback depends on the emoji given here.
json::object stickerObject()
{
    return json::object{{"id", "s1"}, {"key", jstr(kKey)}, {"emoji", "👍"}};
}

} // namespace

class TestStickerRecords : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }
    void cleanup() { mvApplyLang(MvLang::zh); }

    // Rows marked false carry "" and 0 only to fill the columns; the test returns before it reads
    // them.
    void stickerReader_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("fmt");
        QTest::addColumn<int>("w");
        // The quoted key alone, so a row adds just the braces and the field it is about. Rows
        // about the key itself spell it out.
        const QString key = QStringLiteral("\"key\":\"openim/sticker/sp-0123456789ab/a.webp\"");
        QTest::newRow("no fmt reads webp") << "{" + key + "}" << true << "webp" << 512;
        QTest::newRow("tgs") << "{" + key + ",\"fmt\":\"tgs\"}" << true << "tgs" << 512;
        QTest::newRow("gif dropped") << "{" + key + ",\"fmt\":\"gif\"}" << false << "" << 0;
        // A number out of range is pulled to the nearest limit, 0 to 1 and 5000 to 1024, while a
        // value that is no number at all, such as "wide" or null, falls back to 512.
        QTest::newRow("w 0 reads 1") << "{" + key + ",\"w\":0}" << true << "webp" << 1;
        QTest::newRow("w 5000 reads 1024") << "{" + key + ",\"w\":5000}" << true << "webp" << 1024;
        QTest::newRow("w as text") << "{" + key + ",\"w\":\"300\"}" << true << "webp" << 300;
        // Cut, not rounded: 300.9 gives 300, where rounding would give 301.
        QTest::newRow("w fraction truncated") << "{" + key + ",\"w\":300.9}" << true << "webp" << 300;
        QTest::newRow("w not a number") << "{" + key + ",\"w\":\"wide\"}" << true << "webp" << 512;
        QTest::newRow("w null") << "{" + key + ",\"w\":null}" << true << "webp" << 512;
        // Differs from the good key only in the capitals AB, so the folder must match in lower
        // case.
        QTest::newRow("upper-case pack folder")
            << "{\"key\":\"openim/sticker/sp-0123456789AB/a.webp\"}" << false << "" << 0;
        // This row and the next fix the limit from both sides: 81 characters are refused, 80 are
        // accepted.
        QTest::newRow("file name of 81") << "{\"key\":\"openim/sticker/sp-0123456789ab/" + QString(81, u'a') + "\"}"
                                         << false << "" << 0;
        QTest::newRow("file name of 80") << "{\"key\":\"openim/sticker/sp-0123456789ab/" + QString(80, u'a') + "\"}"
                                         << true << "webp" << 512;
        QTest::newRow("slash in the name") << "{\"key\":\"openim/sticker/sp-0123456789ab/a/b\"}" << false << "" << 0;
        // A sticker needs no thumb, as the rows above show, but one that is present and bad
        // refuses the whole sticker instead of being left out.
        QTest::newRow("bad thumb spoils it") << "{" + key + ",\"thumb\":\"http://x/y.png\"}" << false << "" << 0;
        QTest::newRow("good thumb") << "{" + key + ",\"thumb\":\"openim/sticker/sp-0123456789ab/t.webp\"}" << true
                                    << "webp" << 512;
        // Well-formed JSON, so parseJson succeeds and the refusal has to come from fromJson.
        QTest::newRow("not an object") << "[1]" << false << "" << 0;
    }
    void stickerReader()
    {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        QFETCH(QString, fmt);
        QFETCH(int, w);
        const std::optional<json::value> v = parseJson(json);
        // Keeps a typing mistake in a row's JSON from passing as a refusal by the reader.
        QVERIFY(v);
        const std::optional<Sticker> s = Sticker::fromJson(*v, QStringLiteral("sp-0123456789ab"));
        QCOMPARE(s.has_value(), valid);
        if (!s)
            return;
        QCOMPARE(s->fmt, fmt);
        QCOMPARE(s->w, w);
        // No row sets h, so it stays at its default even where w is changed.
        QCOMPARE(s->h, 512);
        QCOMPARE(s->pack, QStringLiteral("sp-0123456789ab")); // the reader's default pack
    }

    void cardRoundTripAndRefusals()
    {
        // The optional is dereferenced unchecked, so stickerObject() must stay readable.
        Sticker s = *Sticker::fromJson(stickerObject(), QStringLiteral("sp-0123456789ab"));
        s.anim = true;
        // Moved off the webp default, so a card that lost the field would read back as a different
        // sticker.
        s.fmt = QStringLiteral("tgs");
        const QString card = s.toCard();
        // Pins the order of the first members as text, not only their values; writing them in
        // another order fails here.
        QVERIFY(card.startsWith(QStringLiteral("{\"type\":\"sticker\",\"id\":\"s1\",\"pack\":")));
        const std::optional<Sticker> back = Sticker::fromCard(card);
        QVERIFY(back);
        QVERIFY(back->sameFields(s));
        // Cards of other kinds and damaged ones give none, never an exception.
        QVERIFY(!Sticker::fromCard(QString()));
        QVERIFY(!Sticker::fromCard(QStringLiteral("{\"type\":\"channel\",\"key\":\"x\"}")));
        // The type is right and the key is not, so the card goes through the key check as well as
        // the type check.
        QVERIFY(!Sticker::fromCard(QStringLiteral("{\"type\":\"sticker\",\"key\":\"openim/x\"}")));
        QVERIFY(!Sticker::fromCard(QStringLiteral("{\"type\":\"sticker\",")));
        QVERIFY(!Sticker::fromCard(QStringLiteral("[\"sticker\"]")));
        // Starts from the card that was just read back, which leaves the type as the one
        // difference between accepted and refused.
        QString other = card;
        other.replace(QStringLiteral("\"type\":\"sticker\""), QStringLiteral("\"type\":\"moment\""));
        QVERIFY(!Sticker::fromCard(other)); // the quoted word is still there, the type is not
    }

    void labelAndFallback()
    {
        Sticker none = *Sticker::fromJson(stickerObject());
        // Without an emoji the two texts part ways: fallback() puts 🙂 in its place, label() ends
        // after the bracket.
        none.emoji.clear();
        QCOMPARE(none.fallback(), QStringLiteral("[表情] 🙂"));
        QCOMPARE(none.label(), QStringLiteral("[表情]"));
        const Sticker thumbs = *Sticker::fromJson(stickerObject());
        // Switched after the sticker was built, which shows that label() picks its language when
        // it is called.
        mvApplyLang(MvLang::en);
        // Shown in the interface language; sent in the source language.
        QCOMPARE(thumbs.fallback(), QStringLiteral("[表情] 👍"));
        // Checks only that the Chinese word is gone, so the English wording can change without
        // touching this test.
        QVERIFY(!thumbs.label().contains(QStringLiteral("表情")));
        QVERIFY(thumbs.label().endsWith(QStringLiteral("👍")));
    }

    void packTitlesAndRoundTrip()
    {
        // One reply holds several oddities: an empty "ja" title, a second sticker with a bad key,
        // and flags that toJson is not expected to carry on.
        const std::optional<json::value> v = parseJson(QStringLiteral(
            "{\"id\":\"sp-0123456789ab\",\"name\":\"happy_pack\",\"title\":\"开心\",\"titles\":{\"en\":\"Happy\",\"ja\":\"\"},"
            "\"installed\":true,\"gone\":true,\"removed\":true,\"cover\":{\"key\":\"openim/sticker/sp-0123456789ab/c.webp\"},"
            "\"credit\":{\"name\":\"Art\"},\"stickers\":[{\"key\":\"openim/sticker/sp-0123456789ab/a.webp\"},{\"key\":\"bad\"}],"
            "\"preview\":[{\"key\":\"openim/sticker/sp-0123456789ab/a.webp\"}]}"));
        const std::optional<StickerPack> p = StickerPack::fromJson(*v);
        QVERIFY(p);
        // The bad sticker is dropped by itself and the pack stays.
        QCOMPARE(p->stickers.size(), 1);
        // Neither the sticker nor the cover names a pack, so both take the id of the pack around
        // them.
        QCOMPARE(p->stickers.first().pack, QStringLiteral("sp-0123456789ab"));
        QCOMPARE(p->cover->pack, QStringLiteral("sp-0123456789ab"));
        QCOMPARE(p->installed, std::optional<bool>(true));
        QCOMPARE(p->shownTitle(), QStringLiteral("开心")); // no "zh" entry
        mvApplyLang(MvLang::en);
        QCOMPARE(p->shownTitle(), QStringLiteral("Happy"));
        mvApplyLang(MvLang::ja);
        QCOMPARE(p->shownTitle(), QStringLiteral("开心")); // an empty entry counts as missing
        // Title data, stickers, cover and credit are the pack's own and survive the round trip;
        // installed, gone, removed and preview come back unset or empty.
        const std::optional<StickerPack> back = StickerPack::fromJson(p->toJson());
        QVERIFY(back);
        QCOMPARE(back->stickers.size(), 1);
        QVERIFY(back->cover);
        QCOMPARE(back->credit.name, QStringLiteral("Art"));
        QVERIFY(!back->installed);
        QVERIFY(!back->gone && !back->removed);
        QVERIFY(back->preview.isEmpty());
        // Four digits after "sp-" instead of the twelve used above give no pack.
        QVERIFY(!StickerPack::fromJson(json::object{{"id", "sp-0123"}}));
        // Last step of the title search: the entry for the language, then title, then name.
        StickerPack bare;
        bare.name = QStringLiteral("only_name");
        QCOMPARE(bare.shownTitle(), QStringLiteral("only_name"));
    }

    void packLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name"); // "" for none
        // Spaces around the link and capitals in the host are tolerated.
        QTest::newRow("website host in capitals") << " https://ZINDLE.example/?stickers=happy_pack " << "happy_pack";
        QTest::newRow("www host") << "https://www.zindle.example/?stickers=abc" << "abc";
        QTest::newRow("another host") << "https://evil.example/?stickers=happy_pack" << "";
        // With "abc" accepted above, the shortest name has 3 characters; the next two rows set the
        // longest at 64.
        QTest::newRow("name of 2") << "https://zindle.example/?stickers=ab" << "";
        QTest::newRow("name of 65") << "https://zindle.example/?stickers=" + QString(65, u'a') << "";
        QTest::newRow("name of 64") << "https://zindle.example/?stickers=" + QString(64, u'a') << QString(64, u'a');
        QTest::newRow("dash in the name") << "https://zindle.example/?stickers=happy-pack" << "";
        // For the app's own scheme neither host nor path matters, while a website link must name
        // the right host.
        QTest::newRow("app scheme, any host") << "zindle-test://whatever/x?stickers=happy_pack" << "happy_pack";
        QTest::newRow("other scheme") << "ftp://zindle.example/?stickers=happy_pack" << "";
        QTest::newRow("no query") << "https://zindle.example/" << "";
    }
    void packLinks()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        const std::optional<QString> got = mvStickerLink(text);
        // Folds "no link" into an empty string, which is how the table writes it.
        QCOMPARE(got.value_or(QString()), name);
        // Builds a link from the name and reads it again, so writer and reader have to agree, also
        // at the length of 64.
        if (!name.isEmpty())
            QCOMPARE(mvStickerLink(mvStickerLinkOf(name)).value_or(QString()), name);
    }

    void outsideSetLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        // The link is found inside other text; it need not be the whole message.
        QTest::newRow("in a sentence") << "look: https://t.me/addstickers/Cats_1 nice" << true;
        QTest::newRow("upper case") << "HTTPS://T.ME/ADDSTICKERS/CATS" << true;
        QTest::newRow("long host, emoji") << "telegram.me/addemoji/abc" << true;
        QTest::newRow("app link") << "tg://addstickers?set=Cats" << true;
        QTest::newRow("no set name") << "https://t.me/addstickers/" << false;
        QTest::newRow("other path") << "https://t.me/joinchat/abc" << false;
    }
    void outsideSetLinks()
    {
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QCOMPARE(looksLikeTelegramSet(text), matches);
    }

    void replyReaders()
    {
        // An empty reply is a valid answer that reads as version 0 and empty lists, unlike packOf,
        // which throws on one.
        const StickerMine empty = StickerApi::mineOf({});
        QCOMPARE(empty.ver, 0);
        QVERIFY(empty.packs.isEmpty() && empty.favs.isEmpty() && empty.owned.isEmpty() && empty.gone.isEmpty());
        // Each list mixes good and bad entries. The bare 7 and the sticker with a bad key are
        // skipped, the text "9" reads as a number, and the 5 in "gone" is kept as text.
        const StickerMine mine = StickerApi::mineOf(json::object{
            {"ver", "9"},
            {"packs", json::array{json::object{{"id", "sp-0123456789ab"}, {"ver", 3}}, 7}},
            {"favs", json::array{stickerObject(), json::object{{"key", "bad"}}}},
            {"gone", json::array{"sp-000000000001", 5}}});
        QCOMPARE(mine.ver, 9);
        QCOMPARE(mine.packs.size(), 1);
        QCOMPARE(mine.packs.first().second, 3);
        QCOMPARE(mine.favs.size(), 1);
        // The extra parentheses are needed because the preprocessor would split the macro's
        // arguments at the comma inside the braces.
        QCOMPARE(mine.gone, (QStringList{"sp-000000000001", "5"}));

        // "done" has two shapes: true means finished and leaves the count at 0, while a number
        // such as 7 is the count itself.
        const StickerImport boolDone = StickerApi::importOf(json::object{{"done", true}});
        QVERIFY(boolDone.finished);
        QCOMPARE(boolDone.done, 0);
        const StickerImport running =
            StickerApi::importOf(json::object{{"state", "running"}, {"done", 7}, {"total", 20}});
        QVERIFY(!running.finished);
        QCOMPARE(running.done, 7);
        QCOMPARE(running.total, 20);
        // finished means that the import has ended, not that it worked; a failed one is finished
        // too and has no pack.
        const StickerImport failed = StickerApi::importOf(json::object{{"state", "failed"}});
        QVERIFY(failed.finished);
        QVERIFY(!failed.pack);

        const QList<StickerPack> packs = StickerApi::packsOf(
            json::array{json::object{{"id", "sp-XYZ"}}, json::object{{"id", "sp-0123456789ab"}}});
        QCOMPARE(packs.size(), 1);
    }

    void notAPackFailsInEveryLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << int(MvLang::zh) << QStringLiteral("请求失败");
        QTest::newRow("en") << int(MvLang::en) << QStringLiteral("Request failed");
    }
    void notAPackFailsInEveryLanguage()
    {
        QFETCH(int, lang);
        QFETCH(QString, text);
        // Must come before packOf, since init has just set Chinese and the message is expected in
        // the row's language.
        mvApplyLang(MvLang(lang));
        try {
            StickerApi::packOf({});
            // Reached only when packOf returns instead of throwing.
            QFAIL("an empty reply is not a pack");
        } catch (const ChatApiException &e) {
            // L() alone would also match if the text had no translation, as both sides would then
            // be Chinese. The next check closes that gap by comparing the first four characters,
            // "Requ" for English.
            QCOMPARE(e.message, L("请求失败"));
            QVERIFY2(e.message.startsWith(text.left(4)), qPrintable(e.message));
            QCOMPARE(e.code, 0);
        }
    }
};

ZINDLE_TEST(TestStickerRecords)
#include "tst_sticker_records.moc"
