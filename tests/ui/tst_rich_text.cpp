// Rich message text: links found and opened safely, mentions ranged and rewritten,
// emoji cut into runs, the runs of a bubble body, the font a text is laid out in, and
// selection across bodies.

#include "test_main.h"
#include "ui_fixture.h"

#include "ui/kit/rich_text.h"
#include "ui/kit/text_selection.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScopeGuard>
#include <QTest>
#include <QTextLayout>
#include <QUrl>

#include <cmath>

using namespace mv;

Q_DECLARE_METATYPE(QList<mv::TextRange>)

class TestRichText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { uitest::useSourceTexts(); }

    void links_data()
    {
        // `found` holds the link as it stands in the message, `targets` the address it would open,
        // in the same order.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("targets");
        // The closing full stop belongs to the sentence and is dropped; a bare domain opens with
        // https.
        QTest::newRow("bare domain before a full stop")
            << "see example.com." << QStringList{"example.com"} << QStringList{"https://example.com"};
        // A bare IP address opens with http, unlike a bare domain. Port and path stay part of the
        // link.
        QTest::newRow("ip with port and path")
            << "go 1.2.3.4:8080/x now" << QStringList{"1.2.3.4:8080/x"} << QStringList{"http://1.2.3.4:8080/x"};
        QTest::newRow("in parentheses")
            << "(https://a.io)" << QStringList{"https://a.io"} << QStringList{"https://a.io"};
        // The scheme is recognised whatever its case, and the address is passed on as typed.
        QTest::newRow("capital scheme unchanged")
            << "HTTPS://Example.com/A" << QStringList{"HTTPS://Example.com/A"} << QStringList{"HTTPS://Example.com/A"};
        QTest::newRow("four characters") << "a.io" << QStringList{"a.io"} << QStringList{"https://a.io"};
        QTest::newRow("domain with path")
            << "docs.qt.io/qt-6/x.html, ok" << QStringList{"docs.qt.io/qt-6/x.html"}
            << QStringList{"https://docs.qt.io/qt-6/x.html"};
        // A full-width stop with more text behind it is kept as part of the path, since the link
        // runs on to the next space. The closing bracket in the next row stands at the end and is
        // cut off.
        QTest::newRow("full-width punctuation")
            << "看这个https://a.io/x。好的" << QStringList{"https://a.io/x。好的"} << QStringList{"https://a.io/x。好的"};
        QTest::newRow("closing full-width bracket")
            << "（见 a.io/b）" << QStringList{"a.io/b"} << QStringList{"https://a.io/b"};
        // Punctuation is dropped at the end, not inside: "?" stays in the query while the final
        // "!" goes.
        QTest::newRow("two links")
            << "x.com and http://y.org/p?q=1!" << QStringList{"x.com", "http://y.org/p?q=1"}
            << QStringList{"https://x.com", "http://y.org/p?q=1"};
        QTest::newRow("stops at quotes and angles")
            << "<https://a.io/p>\"" << QStringList{"https://a.io/p"} << QStringList{"https://a.io/p"};
        // Digits around a dot are not enough for a domain, so version numbers stay text.
        QTest::newRow("no link") << "version 1.2 is out" << QStringList{} << QStringList{};
        QTest::newRow("stops at an ideographic space")
            << "https://a.io/x\u3000next" << QStringList{"https://a.io/x"} << QStringList{"https://a.io/x"};
        // Direction marks make a link show something else than it opens: such a link
        // stays plain text; links before the mark, or after it is closed, stay links.
        QTest::newRow("right-to-left override inside a link")
            << QString::fromUtf8("get http://a.io/\u202Eexe.txt now") << QStringList{} << QStringList{};
        QTest::newRow("override inside a bare domain's path")
            << QString::fromUtf8("a.io/\u202Efdp.exe") << QStringList{} << QStringList{};
        QTest::newRow("override opened before a link")
            << QString::fromUtf8("\u202Emoc.a http://b.io/x") << QStringList{} << QStringList{};
        QTest::newRow("override before a bare domain")
            << QString::fromUtf8("see \u202Emoc.elgoog") << QStringList{} << QStringList{};
        QTest::newRow("isolate opened before a link")
            << QString::fromUtf8("\u2067x https://a.io/p") << QStringList{} << QStringList{};
        // An override left open is carried across the line break, so a link on a later line is
        // refused as well.
        QTest::newRow("override still open on a later line")
            << QString::fromUtf8("\u202Ex\nhttps://a.io/p") << QStringList{} << QStringList{};
        // This mark opens nothing that could be closed; standing inside the address is enough to
        // refuse the link.
        QTest::newRow("right-to-left mark inside a link")
            << QString::fromUtf8("https://a.io/\u200Fx") << QStringList{} << QStringList{};
        // What counts is whether an override is open where the link stands, so one that opens
        // afterwards leaves the link alone.
        QTest::newRow("link before the override stays")
            << QString::fromUtf8("https://a.io/p \u202Etxet") << QStringList{"https://a.io/p"}
            << QStringList{"https://a.io/p"};
        // U+202C ends the override before the link begins; U+2069 does the same for the isolate in
        // the next row.
        QTest::newRow("link after a closed override stays")
            << QString::fromUtf8("\u202Etxet\u202C https://a.io/p") << QStringList{"https://a.io/p"}
            << QStringList{"https://a.io/p"};
        QTest::newRow("link after a closed isolate stays")
            << QString::fromUtf8("\u2067\u05E9\u05DC\u05D5\u05DD\u2069 a.io") << QStringList{"a.io"}
            << QStringList{"https://a.io"};
    }
    void links()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QFETCH(QStringList, targets);
        QStringList got, opened;
        for (const auto &l : findLinks(text)) {
            // start and end form a half-open range into the message and must cut out exactly the
            // link's text, since callers use the range to colour and hit the link.
            QCOMPARE(text.mid(l.start, l.end - l.start), l.text);
            got << l.text;
            opened << linkTarget(l.text);
        }
        QCOMPARE(got, found);
        QCOMPARE(opened, targets);
    }

    void onlySafeSchemesOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://a.io/x" << true;
        QTest::newRow("http") << "http://1.2.3.4:8080/x" << true;
        QTest::newRow("mailto") << "mailto:a@b.io" << true;
        QTest::newRow("own scheme") << "zindle-test://join/abc" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("smb") << "smb://host/share" << false;
        // An accepted scheme alone is not enough: without a host there is nothing to open.
        QTest::newRow("no host") << "https://" << false;
    }
    void onlySafeSchemesOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QList<QUrl> opened;
        // The hook takes the place of the real opener, so the rows start no browser. It refers to
        // the local list and is therefore removed again before that list goes out of scope.
        setLinkOpenerForTests([&opened](const QUrl &u) { opened << u; });
        QCOMPARE(openLink(address), opens);
        // The return value and the opener must agree: a refused address reports false and never
        // reaches the opener.
        QCOMPARE(opened.size(), opens ? 1 : 0);
        setLinkOpenerForTests({});
    }

    // Ranges are half-open and include the "@". In "hi @Anna!" the "@" is at 3 and "@Anna" has 5
    // characters, so the range is 3 to 8; matching "Ann" first would have ended it at 7. Blank
    // names are ignored, otherwise a lone "@" before spaces would count as a mention.
    void mentionRangesLongestFirst()
    {
        const QStringList names{"Ann", "Anna", "  "};
        QCOMPARE(mentionRanges("hi @Anna!", names), (QList<TextRange>{{3, 8}}));
        // No word end is required after a name: "@Annabel" still marks "@Anna". The next line
        // shows that no space is needed before the "@" either.
        QCOMPARE(mentionRanges("hi @Annabel", names), (QList<TextRange>{{3, 8}}));
        QCOMPARE(mentionRanges("mail@Ann x", names), (QList<TextRange>{{4, 8}}));
        // A name not in the list is passed over and the search goes on to the next "@".
        QCOMPARE(mentionRanges("@Bob @Ann", names), (QList<TextRange>{{5, 9}}));
        QCOMPARE(mentionRanges("no at", names), QList<TextRange>{});
        QCOMPARE(mentionRanges("@x", {" "}), QList<TextRange>{});
    }

    void mentionDisplayRewrites()
    {
        // Looks up the present name for an ID; an empty answer means unknown, and the nick written
        // in the message is then kept.
        const auto robert = [](const QString &id) { return id == "u1" ? QStringLiteral("Robert") : QString(); };
        const MentionDisplay d = mentionDisplay("hi @Bob!", {{"u1", "Bob"}}, robert);
        QCOMPARE(d.text, QStringLiteral("hi @Robert!"));
        // Marks count in the rewritten text: "@Robert" has 7 characters and starts at 3, so the
        // mark ends at 10, not at the 7 where "@Bob" ended.
        QCOMPARE(d.marks, (QList<TextRange>{{3, 10}}));
        QCOMPARE(d.ids, QStringList{"u1"});
        const MentionDisplay kept = mentionDisplay("hi @Bob!", {{"u2", "Bob"}}, robert);
        QCOMPARE(kept.text, QStringLiteral("hi @Bob!"));
        QCOMPARE(kept.ids, QStringList{"u2"});
        // Neither a lone "@" nor an empty nick makes a mention, so the text comes back unchanged
        // and no ID is recorded.
        const MentionDisplay none = mentionDisplay("a @ b", {{"u1", "Bob"}, {"u3", ""}}, robert);
        QCOMPARE(none.text, QStringLiteral("a @ b"));
        QVERIFY(none.ids.isEmpty());
        // Longest nick first: "Bobby" wins over "Bob".
        const MentionDisplay longest = mentionDisplay("@Bobby hi", {{"u1", "Bob"}, {"u9", "Bobby"}}, {});
        QCOMPARE(longest.ids, QStringList{"u9"});
        QCOMPARE(longest.marks, (QList<TextRange>{{0, 6}}));
    }

    void emojiRuns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("runs"); // "e:" emoji run, "t:" text run
        QTest::newRow("plain") << "hello" << QStringList{"t:hello"};
        QTest::newRow("letter emoji letter") << "a😀b" << QStringList{"t:a", "e:😀", "t:b"};
        // A flag is two code points, and splitting them would show two letters in place of the
        // flag.
        QTest::newRow("flag stays one run") << "🇨🇳!" << QStringList{"e:🇨🇳", "t:!"};
        QTest::newRow("family joined by ZWJ") << "👨‍👩‍👧x" << QStringList{"e:👨‍👩‍👧", "t:x"};
        // A keycap begins with an ordinary digit, so the digit has to be judged by what follows:
        // the "1" belongs to the emoji, the "2" after it is text.
        QTest::newRow("keycap") << "1️⃣2" << QStringList{"e:1️⃣", "t:2"};
        QTest::newRow("keycap without selector") << QString::fromUtf8("a1\u20E3b") << QStringList{"t:a", QString::fromUtf8("e:1\u20E3"), "t:b"};
        // Just the character directly before the selector and the keycap mark joins the emoji; the
        // first "1" stays text.
        QTest::newRow("digit before a keycap") << "11️⃣" << QStringList{"t:1", "e:1️⃣"};
        // Neighbouring emoji share one run, keycaps included, while the last "#" has nothing after
        // it and is text.
        QTest::newRow("hash and star keycaps") << "#️⃣*️⃣#" << QStringList{"e:#️⃣*️⃣", "t:#"};
        QTest::newRow("keycap ten") << "🔟!" << QStringList{"e:🔟", "t:!"};
        QTest::newRow("consecutive emoji join") << "你好😀👍好" << QStringList{"t:你好", "e:😀👍", "t:好"};
        QTest::newRow("heart with selector") << "❤️" << QStringList{"e:❤️"};
        QTest::newRow("copyright sign") << "©2024" << QStringList{"e:©", "t:2024"};
    }
    void emojiRuns()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, runs);
        QStringList got;
        // The mv:: is needed because this test method has the same name and would hide the
        // function.
        for (const auto &r : mv::emojiRuns(text))
            got << QString(r.emoji ? "e:" : "t:") + text.mid(r.range.start, r.range.end - r.range.start);
        QCOMPARE(got, runs);
        // hasEmoji must give the same answer as the runs: true exactly when one of them is marked
        // "e:".
        QCOMPARE(hasEmoji(text), runs.join("").contains("e:"));
    }

    void bodyRuns()
    {
        // A mention, a link interrupted by an emoji, and a plain mention that looks like a
        // domain: links are searched in each plain stretch separately.
        const QString text = "@Ann see a.io😀b.io @x.io";
        // Positions count UTF-16 units, and the emoji takes two: "a.io" is 9 to 13, the emoji 13
        // to 15, "b.io" 15 to 19, so the second mention starts at 20. It gets no entry in the ID
        // list, which has one for the first mention alone.
        const auto runs = richRuns(text, {{0, 4}, {20, 25}}, {"u1"});
        QStringList got;
        for (const auto &r : runs) {
            const QString stretch = text.mid(r.range.start, r.range.end - r.range.start);
            // Each run is written as its kind, an "e" for emoji, and its text: 0 is plain text, 1
            // a mention, 2 a link.
            got << QString::number(int(r.kind)) + (r.emoji ? "e" : "") + ":" + stretch;
        }
        // The mention without an ID is coloured text, and its domain-like name a link.
        QCOMPARE(got, (QStringList{"1:@Ann", "0: see ", "2:a.io", "0e:😀", "2:b.io", "0: ", "1:@", "2:x.io"}));
        // The target depends on the kind: the ID for a mention, the address to open for a link,
        // and empty for the mention without an ID.
        QCOMPARE(runs[0].target, QStringLiteral("u1"));
        QCOMPARE(runs[6].target, QString());
        QCOMPARE(runs[2].target, QStringLiteral("https://a.io"));
        // Without a tap handler no mention is a chip: links are searched inside.
        const auto untapped = richRuns("@a.io", {{0, 5}}, {"u1"}, false);
        // Two runs: the "@" and the link "a.io" behind it, although an ID was given.
        QCOMPARE(untapped.size(), 2);
        QCOMPARE(untapped[1].kind, RichRun::Link);
        // An override opened before a mention still turns the stretch after it: no link.
        const QString turned = QString::fromUtf8("\u202E@Ann moc.elpmaxe");
        for (const auto &r : richRuns(turned, {{1, 5}}, {"u1"}))
            QVERIFY(r.kind != RichRun::Link);
    }

    void colours()
    {
        QCOMPARE(linkColor(true, true), QColor(0xE0EEFF));
        QCOMPARE(linkColor(true, false), QColor(0x5CB2FF));
        QCOMPARE(linkColor(false, true), QColor(0x1666D6));
        QCOMPARE(mentionColor(true, true), QColor(0xD3E8FF));
        QCOMPARE(mentionColor(false), QColor(0x1A7FFB));
        // A QColor made from one RGB number is opaque, so transparency matters just for the
        // selection colours: 0x55 is 85 of 255, a third, and 0x66 is 102, two fifths.
        QCOMPARE(bubbleSelectionColor(false, true).alpha(), 0x55);
        QCOMPARE(bubbleSelectionColor(true, true), QColor(255, 255, 255, 0x66));
    }

    // A text is laid out in the font of the scale and the application font of the
    // moment: a layout made after either changed measures as the plain text font does.
    void layoutFollowsTheScaleAndTheApplicationFont_data()
    {
        QTest::addColumn<bool>("scale");
        QTest::newRow("scale") << true;
        QTest::newRow("application font") << false;
    }
    void layoutFollowsTheScaleAndTheApplicationFont()
    {
        QFETCH(bool, scale);
        const QString text = QStringLiteral("Measured in the text font, 12345");
        // The yardstick: the same text set by Qt alone on one line, in the font uiFont gives at
        // the moment of the call. The width of 2000 is meant to leave room for the text without
        // wrapping, and the result is rounded up to compare with widest().
        const auto plainWidth = [&] {
            QTextLayout plain(text, uiFont(RichStyle{}.size));
            plain.beginLayout();
            QTextLine line = plain.createLine();
            line.setLineWidth(2000);
            plain.endLayout();
            return std::ceil(line.naturalTextWidth());
        };
        // Builds a new layout on each call, so a width that does not follow the change would come
        // from a font kept between layouts.
        const auto laidOut = [&] {
            RichTextLayout layout(text, richRuns(text, {}, {}), RichStyle{});
            layout.layout(2000);
            return layout.widest();
        };
        const double factor = UiEnv::instance().screenFactor();
        const QFont app = QApplication::font();
        // Scale and application font are shared by the whole process. The guard puts them back
        // even when a failed check or QSKIP leaves the function early.
        const auto restore = qScopeGuard([&] {
            UiEnv::instance().setScreenFactor(factor);
            QApplication::setFont(app);
        });
        const double before = laidOut();
        QCOMPARE(before, plainWidth());
        if (scale) {
            UiEnv::instance().setScreenFactor(factor * 1.5);
        } else {
            QFont other = app;
            other.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
            QApplication::setFont(other);
            // If the fixed font happens to give the same width, the change can't be seen in the
            // measurements and the row would say nothing, so it is skipped.
            if (plainWidth() == before)
                QSKIP("no second font that measures the text otherwise");
        }
        // Both checks are needed: the width must differ from the earlier one, and it must equal
        // the newly measured plain width. The second alone would also pass if neither measurement
        // had followed the change.
        QVERIFY(laidOut() != before);
        QCOMPARE(laidOut(), plainWidth());
    }

    void selectionAcrossBodies()
    {
        const QStringList bodies{"first one", "second", "third body"};
        TextSelectionArea area;
        // The area holds no texts itself; selectedText() fetches each body by its order number
        // through this lookup, so the test needs no bubbles.
        area.setTextLookup([&](int o) { return bodies.value(o); });
        QVERIFY(!hasMessageSelection());
        // A position is a body's order number and a character in it. The drag from 6 in "first
        // one" to 5 in "third body" takes the end of the first, the whole of the second and the
        // start of the last.
        area.begin({0, 6});
        area.extend({2, 5});
        // The second argument is the length of the body, which closes the range where the
        // selection runs on into the next one: 6 to 9 is "one". The body in between is covered
        // from 0 to its full length.
        QCOMPARE(area.rangeFor(0, 9), (TextRange{6, 9}));
        QCOMPARE(area.rangeFor(1, 6), (TextRange{0, 6}));
        QCOMPARE(area.rangeFor(2, 10), (TextRange{0, 5}));
        // Pieces from different bodies are joined by an empty line.
        QCOMPARE(area.selectedText(), QStringLiteral("one\n\nsecond\n\nthird"));
        QVERIFY(hasMessageSelection());
        // Backwards drags select the same.
        area.begin({2, 5});
        area.extend({0, 6});
        QCOMPARE(area.selectedText(), QStringLiteral("one\n\nsecond\n\nthird"));
        // Clearing also resets what hasMessageSelection() reports outside the area, and a body
        // that was fully selected gets an empty range again.
        area.clear();
        QVERIFY(!hasMessageSelection());
        QCOMPARE(area.rangeFor(1, 6), TextRange{});
    }
};

ZINDLE_TEST(TestRichText)
#include "tst_rich_text.moc"
