// User-perceived characters: counts and cuts that never split an emoji, a flag or a
// letter with its accents; the text block's line limit.

#include "test_main.h"

#include "core/lang.h"
#include "ui/toolkit/font_files.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QScopeGuard>
#include <QTest>
#include <QTextLayout>
#include <QWidget>

#include <functional>

#include <optional>

using namespace mv;

class TestTextTools : public QObject {
    Q_OBJECT
private slots:
    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("truncated");
        QTest::newRow("empty") << "" << 0 << 3 << "";
        QTest::newRow("ascii, fits") << "abc" << 3 << 3 << "abc";
        QTest::newRow("ascii, cut") << "abcdef" << 6 << 3 << "abc…";
        QTest::newRow("CJK") << "你好世界" << 4 << 2 << "你好…";
        QTest::newRow("surrogate pair") << "🦊🦊🦊" << 3 << 1 << "🦊…";
        QTest::newRow("flag stays whole") << "🇯🇵🇨🇳ab" << 4 << 1 << "🇯🇵…";
        QTest::newRow("ZWJ family stays whole") << "👩‍👩‍👧x" << 2 << 1 << "👩‍👩‍👧…";
        QTest::newRow("skin tone stays whole") << "👍🏽👍🏽" << 2 << 1 << "👍🏽…";
        QTest::newRow("combining accent stays whole") << QString::fromUtf8("e\xCC\x81" "e\xCC\x81") << 2 << 1
                                                      << QString::fromUtf8("e\xCC\x81") + QStringLiteral("…");
        QTest::newRow("keycap") << "1️⃣2️⃣" << 2 << 1 << "1️⃣…";
        QTest::newRow("nothing kept") << "abc" << 3 << 0 << "…";
    }
    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, keep);
        QFETCH(QString, truncated);
        QCOMPARE(graphemeCount(text), count);
        QCOMPARE(graphemeTruncate(text, keep), truncated);
        const auto bounds = graphemeBoundaries(text);
        QCOMPARE(int(bounds.size()), count + 1);
        QCOMPARE(bounds.back(), int(text.size()));
        QCOMPARE(firstGrapheme(text), graphemeLeft(text, 1));
    }

    // Emoji in a text box stand as slots as wide as the colour emoji; a keycap counts
    // with or without the variation selector (U+20E3 lies below the symbol blocks) and
    // is drawn as the keycap's own picture.
    void textBoxEmoji_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("emoji");
        QTest::newRow("keycap with selector") << QString::fromUtf8("1\uFE0F\u20E3") << true;
        QTest::newRow("keycap without selector") << QString::fromUtf8("1\u20E3") << true;
        QTest::newRow("hash keycap") << QString::fromUtf8("#\uFE0F\u20E3") << true;
        QTest::newRow("star keycap without selector") << QString::fromUtf8("*\u20E3") << true;
        QTest::newRow("keycap ten") << QStringLiteral("🔟") << true;
        QTest::newRow("face") << QStringLiteral("😀") << true;
        QTest::newRow("plain digit") << QStringLiteral("1") << false;
    }
    void textBoxEmoji()
    {
        QFETCH(QString, text);
        QFETCH(bool, emoji);
        QVERIFY(isEmojiCluster(text) == emoji);
        QFont f;
        f.setPixelSize(20);
        TextBox box(text, f);
        const double slot = emojiClusterAdvance(text, 20);
        QVERIFY(slot > 0);
        if (emoji) {
            QCOMPARE(box.naturalWidth(), slot);
            // One picture as wide as any colour emoji: a keycap is not its digit beside
            // a lone keycap mark.
            QCOMPARE(slot, emojiClusterAdvance(QStringLiteral("😀"), 20));
        }
        else
            QVERIFY(std::abs(box.naturalWidth() - slot) > 1);
    }

    // An emoji's picture made ahead on the worker is the one the UI thread makes: the same
    // pixels at each size and ratio, the same advance; drawn while the worker may still
    // be at it (waited for, or taken back), it is the same picture too. An emoji measured
    // first is shaped for its advance and drawn on the worker, not on the UI thread.
    void emojiMadeAheadAsOnTheUiThread_data()
    {
        QTest::addColumn<QString>("cluster");
        QTest::addColumn<int>("px");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("how");
        const std::pair<const char *, QString> clusters[] = {
            {"flag", QStringLiteral("🇯🇵")},
            {"keycap", QString::fromUtf8("1\uFE0F\u20E3")},
            {"keycap without selector", QString::fromUtf8("#\u20E3")},
            {"ZWJ family", QStringLiteral("👩‍👩‍👧")},
            {"skin tone", QStringLiteral("👍🏽")},
            {"plain", QStringLiteral("😀")},
            {"sun with selector", QString::fromUtf8("\u2600\uFE0F")},
        };
        for (const auto &[name, cluster] : clusters)
            for (const int px : {15, 22})
                for (const double ratio : {1.0, 2.0})
                    for (const char *how : {"made ahead", "racing", "measured first"})
                        QTest::addRow("%s, %d px, ratio %g, %s", name, px, ratio, how)
                            << cluster << px << ratio << QString::fromLatin1(how);
    }
    void emojiMadeAheadAsOnTheUiThread()
    {
        QFETCH(QString, cluster);
        QFETCH(int, px);
        QFETCH(double, ratio);
        QFETCH(QString, how);
        const auto drawn = [&] {
            QImage canvas(QSize(48, 48) * ratio, QImage::Format_ARGB32_Premultiplied);
            canvas.setDevicePixelRatio(ratio);
            canvas.fill(Qt::white);
            QPainter p(&canvas);
            paintEmojiCluster(p, cluster, px, QPointF(3.5, 34));
            return canvas;
        };
        clearEmojiPictures();
        const QImage here = drawn();
        const double advance = emojiClusterAdvance(cluster, px);
        QVERIFY(advance > 0);

        clearEmojiPictures();
        const EmojiPictureCounts before = emojiPictureCounts();
        if (how == QLatin1String("measured first")) {
            QCOMPARE(emojiClusterAdvance(cluster, px), advance);
            finishEmojiPictures();
            QCOMPARE(emojiPictureCounts().madeHere, before.madeHere);
            QCOMPARE(emojiPictureCounts().madeAside, before.madeAside + 1); // for the screen (ratio 1)
        } else {
            prepareEmojiPicturesAt({cluster}, px, ratio);
            if (how == QLatin1String("made ahead")) {
                finishEmojiPictures();
                QCOMPARE(emojiPicturesInFlight(), 0);
                QCOMPARE(emojiPictureCounts().madeAside, before.madeAside + 1);
            }
            QCOMPARE(emojiClusterAdvance(cluster, px), advance);
        }
        const QImage aside = drawn();
        // Drawn from the worker's picture, none made here (a measure makes the screen's).
        if (how == QLatin1String("made ahead") || (how == QLatin1String("measured first") && ratio == 1.0))
            QCOMPARE(emojiPictureCounts().madeHere, before.madeHere);
        QVERIFY(aside == here);
        finishEmojiPictures();
        QCOMPARE(emojiPicturesInFlight(), 0);
    }

    void textBoxLineLimit()
    {
        QFont f;
        f.setPixelSize(15);
        TextBox box(QStringLiteral("一段很长的文字会在一个很窄的宽度里换成好几行，然后被截到两行"), f, 1.25);
        const QSizeF free = box.size(120);
        QVERIFY(box.lineCount(120) > 2);
        QCOMPARE(free.height(), box.lineCount(120) * 15 * 1.25);
        box.setMaxLines(2);
        QCOMPARE(box.lineCount(120), 2);
        QVERIFY(box.elided(120));
        QCOMPARE(box.size(120).height(), 2 * 15 * 1.25);
        QVERIFY(box.size(120).width() <= 120);
        QVERIFY(!box.elided(2000));
        QCOMPARE(box.lineCount(2000), 1);
    }

    // A line break in a text breaks the line (a blank line stays a blank line), with or
    // without emoji in the text; on a limited box the rest runs on, elided.
    void textBoxLineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("paragraphs") << QStringLiteral("Please allow it.\n\nWhere: Settings") << 3;
        QTest::newRow("with emoji") << QStringLiteral("好的😀\n明天见") << 2;
        QTest::newRow("none") << QStringLiteral("one line") << 1;
    }
    void textBoxLineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFont f;
        f.setPixelSize(15);
        TextBox box(text, f, 1.25);
        QCOMPARE(box.lineCount(2000), lines);
        QCOMPARE(box.size(2000).height(), lines * 15 * 1.25);
        box.setMaxLines(1);
        QCOMPARE(box.lineCount(2000), 1);
        QCOMPARE(box.elided(2000), lines > 1);
    }

    // The interface font follows the language: the curly quotes of an English text come
    // from the Latin face and stand narrow; in Chinese and Japanese they come from the
    // CJK face (full width in Chinese; the Japanese face keeps whichever its makers chose,
    // which is why it is not measured); a Chinese character in an English text is still
    // drawn, by the CJK face.
    void uiFontsFollowTheLanguage_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("quoteFace");
        QTest::addColumn<QString>("hanFace");
        QTest::addColumn<int>("quoteWidth"); // 1 full, 0 narrow, -1 not measured
        QTest::newRow("English") << int(MvLang::en) << "Noto Sans" << "Noto Sans CJK SC" << 0;
        QTest::newRow("Simplified Chinese") << int(MvLang::zh) << "Noto Sans CJK SC" << "Noto Sans CJK SC" << 1;
        QTest::newRow("Traditional Chinese") << int(MvLang::zhHant) << "Noto Sans CJK TC" << "Noto Sans CJK TC"
                                             << 1;
        QTest::newRow("Japanese") << int(MvLang::ja) << "Noto Sans CJK JP" << "Noto Sans CJK JP" << -1;
    }
    void uiFontsFollowTheLanguage()
    {
        QFETCH(int, lang);
        QFETCH(QString, quoteFace);
        QFETCH(QString, hanFace);
        QFETCH(int, quoteWidth);
        QVERIFY2(QFontDatabase::hasFamily(QStringLiteral("Noto Sans")),
                 "the Latin interface face is missing: run scripts/install-deps.sh");
        const std::optional<MvLang> before = mvLangExplicit() ? std::optional(mvLang()) : std::nullopt;
        mvApplyLang(MvLang(lang));
        applyUiFontFamilies();
        QFont f = QApplication::font();
        mvApplyLang(before);
        applyUiFontFamilies();
        QCOMPARE(f.families().value(0), quoteFace);
        QCOMPARE(f.families().constLast(), QStringLiteral("Noto Color Emoji"));

        f.setPixelSize(20);
        const QString text = QStringLiteral("Group “x” 群");
        QTextLayout layout(text, f);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const auto faceOf = [&](qsizetype at) {
            const QList<QGlyphRun> runs = layout.glyphRuns(int(at), 1);
            return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
        };
        QCOMPARE(faceOf(text.indexOf(u'“')), quoteFace);
        QCOMPARE(faceOf(text.indexOf(u'群')), hanFace);
        const double quote = QFontMetricsF(f).horizontalAdvance(QStringLiteral("“"));
        if (quoteWidth == 1)
            QVERIFY2(quote > 0.9 * 20, qPrintable(QString::number(quote)));
        else if (quoteWidth == 0)
            QVERIFY2(quote < 0.6 * 20, qPrintable(QString::number(quote)));
    }

    // The files read ahead at start-up are the interface faces' own, the bold ones too
    // (a bold title's first glyphs come from the bold file); a family the system does not
    // have gives no file, not its stand-in's.
    void fontFilesOfTheFaces_data()
    {
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<QStringList>("files"); // file names that must be among them
        QTest::newRow("Chinese") << uiFontFamiliesFor(MvLang::zh)
                                 << QStringList{"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc", "NotoSans-Regular.ttf",
                                                "NotoSans-Bold.ttf", "NotoColorEmoji.ttf"};
        QTest::newRow("English") << uiFontFamiliesFor(MvLang::en)
                                 << QStringList{"NotoSans-Regular.ttf", "NotoSansCJK-Regular.ttc", "NotoColorEmoji.ttf"};
        QTest::newRow("a family not installed") << QStringList{QStringLiteral("No Such Face 42")} << QStringList{};
    }
    void fontFilesOfTheFaces()
    {
        QFETCH(QStringList, families);
        QFETCH(QStringList, files);
        const QStringList found = uiFontFiles(families);
        QStringList names;
        for (const QString &file : found)
            names.append(QFileInfo(file).fileName());
        for (const QString &name : files)
            QVERIFY2(names.contains(name), qPrintable(names.join(u',')));
        if (files.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found.join(u',')));
        QCOMPARE(QSet<QString>(found.cbegin(), found.cend()).size(), found.size()); // each once
    }

    // A line shaped once draws the pixels QPainter::drawText draws for the same text,
    // rectangle and alignment (the rectangles lie on fractions of a pixel as a row's do;
    // a rectangle lower than the line clips it as drawText does), and measures what
    // QFontMetricsF measures.
    void lineTextDrawsAsPainter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("align");
        QTest::addColumn<QRectF>("box");
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        const int right = int(Qt::AlignRight | Qt::AlignVCenter);
        const QRectF wide(10.25, 9.5, 260.5, 22);
        QTest::newRow("latin") << "Hello there, world" << left << wide;
        QTest::newRow("latin right") << "12:45" << right << wide;
        QTest::newRow("trailing spaces right") << "ab  " << right << wide;
        QTest::newRow("centred") << "7" << int(Qt::AlignCenter) << QRectF(40.5, 10, 19, 19);
        QTest::newRow("CJK") << "第 12 条新消息 hello 12" << left << wide;
        QTest::newRow("CJK, box on a quarter pixel") << "第 12 条新消息 hello 12" << left << QRectF(10.25, 10.25, 260, 21);
        QTest::newRow("latin, box on three quarters") << "Hello there" << left << QRectF(10.75, 10.75, 260, 20);
        QTest::newRow("emoji") << "ok 🦊👍🏽 done" << left << wide;
        QTest::newRow("RTL") << "שלום עולם" << left << wide;
        QTest::newRow("mixed RTL") << "abc مرحبا 123 def" << left << wide;
        QTest::newRow("clipped: lower than the line") << "Tall 你好 text" << left << QRectF(10.5, 12.25, 200, 9);
        QTest::newRow("clipped: narrower than the line") << "A long line of text" << left << QRectF(10, 10, 40.5, 22);
        QTest::newRow("line break, left to the painter") << "one\ntwo" << left << wide;
        QTest::newRow("tab, left to the painter") << "a\tb" << left << wide;
    }
    void lineTextDrawsAsPainter()
    {
        QFETCH(QString, text);
        QFETCH(int, align);
        QFETCH(QRectF, box);
        for (const double px : {12.0, 13.5, 15.0, 15.5}) {
            QFont font = QApplication::font();
            font.setPixelSize(qRound(px));
            font.setWeight(px > 14 ? QFont::DemiBold : QFont::Normal);
            QImage expected(300, 40, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::white);
            QImage drawn = expected;
            {
                QPainter p(&expected);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QColor(0x335577));
                p.setFont(font);
                p.drawText(box, align, text);
            }
            const LineText line(text, font, &drawn);
            {
                QPainter p(&drawn);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QColor(0x335577));
                p.setFont(font);
                line.draw(p, box, Qt::Alignment(align));
            }
            QVERIFY2(drawn == expected, qPrintable(QStringLiteral("%1 px").arg(px)));
            QCOMPARE(line.width(), QFontMetricsF(font).horizontalAdvance(text));
        }
    }

    // A fitted line is the text QFontMetricsF::elidedText gives for the room, the room
    // near the text's own width included.
    void fittedLineElidesAsMetrics_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("share"); // the room as a share of the text's width
        const QString cjk = QStringLiteral("这是一条很长的中文消息，用来看看省略号放在哪里才对");
        const QString emoji = QStringLiteral("🎉🎉 party at 8 🍕🍕🍕 bring 🥤 and 🎸");
        const QString rtl = QStringLiteral("hello שלום עולם مرحبا بالعالم world");
        for (const auto &[name, text] : {std::pair{"CJK", cjk}, std::pair{"emoji", emoji}, std::pair{"mixed RTL", rtl}}) {
            for (const double share : {0.3, 0.7, 0.9999, 1.0, 1.0001, 1.5})
                QTest::addRow("%s, %g of its width", name, share) << text << share;
        }
        QTest::newRow("three letters, no room") << "abc" << 0.1;
        QTest::newRow("empty") << "" << 1.0;
    }
    void fittedLineElidesAsMetrics()
    {
        QFETCH(QString, text);
        QFETCH(double, share);
        QFont font = QApplication::font();
        font.setPixelSize(14);
        const QFontMetricsF fm(font);
        const double room = fm.horizontalAdvance(text) * share;
        const LineText line = fittedLine(text, font, room);
        const QString shown = fm.elidedText(text, Qt::ElideRight, room);
        QCOMPARE(line.text(), shown);
        QCOMPARE(line.width(), fm.horizontalAdvance(shown));
        QCOMPARE(fittedLine(text, font, -1).text(), text);
    }
    // On a widget the line takes the application's layout direction, as the widget's
    // painters do: the same pixels as drawText in either direction, and for a widget laid
    // out the other way than the application.
    void lineTextOnWidget_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Qt::LayoutDirection>("direction"); // the application's
        QTest::addColumn<Qt::LayoutDirection>("widgetDirection");
        for (const Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
            const char *side = dir == Qt::LeftToRight ? "left to right" : "right to left";
            QTest::addRow("latin, %s", side) << "Hello, world 12:45" << dir << dir;
            QTest::addRow("mixed RTL, %s", side) << "abc مرحبا 123 def" << dir << dir;
            QTest::addRow("CJK, %s", side) << "第 12 条新消息 hello" << dir << dir;
        }
        QTest::newRow("mixed RTL, widget right to left") << "abc مرحبا 123 def" << Qt::LeftToRight << Qt::RightToLeft;
    }
    void lineTextOnWidget()
    {
        QFETCH(QString, text);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(Qt::LayoutDirection, widgetDirection);
        const Qt::LayoutDirection before = QGuiApplication::layoutDirection();
        QGuiApplication::setLayoutDirection(direction);
        const auto restore = qScopeGuard([before] { QGuiApplication::setLayoutDirection(before); });
        struct Canvas : QWidget {
            std::function<void(QPainter &)> paint;
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                p.fillRect(rect(), Qt::white);
                paint(p);
            }
        } canvas;
        canvas.setLayoutDirection(widgetDirection);
        canvas.resize(300, 40);
        QFont font = QApplication::font();
        font.setPixelSize(14);
        const QRectF box(10.25, 9.5, 260.5, 22);
        for (const int align : {int(Qt::AlignLeft | Qt::AlignVCenter), int(Qt::AlignRight | Qt::AlignVCenter)}) {
            canvas.paint = [&](QPainter &p) {
                p.setFont(font);
                p.drawText(box, align, text);
            };
            const QImage expected = canvas.grab().toImage();
            const LineText line(text, font, &canvas);
            canvas.paint = [&](QPainter &p) { line.draw(p, box, Qt::Alignment(align)); };
            QVERIFY(canvas.grab().toImage() == expected);
        }
    }
};

ZINDLE_TEST(TestTextTools)
#include "tst_text_tools.moc"
