// The drawn icons: the unread badge (text, shape, place, fitting text) and the
// initials picture of a sender without a picture.

#include "test_main.h"

#include "drawn_icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTest>

namespace {
// The checks use thresholds rather than an exact colour, so slight blending at edges does not
// matter. The blue base (0, 0, 255) fails on both red and blue, so it can't be taken for the
// badge.
bool isBadgeRed(QRgb c) { return qAlpha(c) > 200 && qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90; }
// Needs green above 200, which neither the blue base nor a pixel passing isBadgeRed has, so a hit
// inside the badge can come only from the text.
bool isWhitish(QRgb c) { return qAlpha(c) > 200 && qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
} // namespace

class TestDrawnIcons : public QObject {
    Q_OBJECT
private slots:
    void badgeText_data();
    void badgeText();
    void badgeGeometry_data();
    void badgeGeometry();
    void badgeIsDrawnInTheCorner();
    void badgeTextFitsItsPill();
    void badgeOnlyIcon();
    void programIconSet_data();
    void programIconSet();
    void initials_data();
    void initials();
    void initialsPicture();
};

void TestDrawnIcons::badgeText_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << qint64(1) << "1";
    QTest::newRow("9") << qint64(9) << "9";
    QTest::newRow("10") << qint64(10) << "10";
    QTest::newRow("99") << qint64(99) << "99";
    // 99 and 100 are the two sides of the limit: from 100 on the text stays "99+", so it never
    // grows past three characters.
    QTest::newRow("100") << qint64(100) << "99+";
    QTest::newRow("12345") << qint64(12345) << "99+";
}

void TestDrawnIcons::badgeText()
{
    QFETCH(qint64, count);
    QTEST(mv::BadgeText(count), "text");
}

void TestDrawnIcons::badgeGeometry_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<double>("size");
    QTest::addColumn<QRectF>("rect");
    // On a 16-pixel icon: a circle of 9.92 for one character, a pill of 14.384 otherwise.
    QTest::newRow("one character on 16") << qint64(7) << 16.0 << QRectF(16 - 9.92, 16 - 9.92, 9.92, 9.92);
    // The circle is 0.62 of the icon's side (16 × 0.62 = 9.92) and the pill is 1.45 times as wide
    // (9.92 × 1.45 = 14.384). Only the width depends on the text; the height is the same for both
    // shapes.
    QTest::newRow("two characters on 16") << qint64(42) << 16.0 << QRectF(16 - 14.384, 16 - 9.92, 14.384, 9.92);
    // Three characters get no more room than two, so it is the font that has to give way;
    // badgeTextFitsItsPill checks that.
    QTest::newRow("99+ on 16") << qint64(500) << 16.0 << QRectF(16 - 14.384, 16 - 9.92, 14.384, 9.92);
    QTest::newRow("one character on 32") << qint64(3) << 32.0 << QRectF(32 - 19.84, 32 - 19.84, 19.84, 19.84);
}

void TestDrawnIcons::badgeGeometry()
{
    QFETCH(qint64, count);
    QFETCH(double, size);
    QFETCH(QRectF, rect);
    const QRectF got = mv::BadgeRect(count, size);
    QVERIFY2(qAbs(got.x() - rect.x()) < 1e-9 && qAbs(got.y() - rect.y()) < 1e-9, qPrintable(QString::number(got.x())));
    QVERIFY(qAbs(got.width() - rect.width()) < 1e-9 && qAbs(got.height() - rect.height()) < 1e-9);
    // Flush with the bottom-right corner.
    QVERIFY(qAbs(got.right() - size) < 1e-9 && qAbs(got.bottom() - size) < 1e-9);
}

void TestDrawnIcons::badgeIsDrawnInTheCorner()
{
    QImage base(64, 64, QImage::Format_ARGB32_Premultiplied);
    base.fill(QColor(0, 0, 255));
    const QImage none = mv::DrawBadgeIcon(base, 0, 64);
    const QImage badged = mv::DrawBadgeIcon(base, 5, 64);
    QCOMPARE(none.size(), QSize(64, 64));
    QCOMPARE(none.pixel(60, 60), qRgb(0, 0, 255)); // no badge for 0
    // The badge occupies the bottom-right 39.68 × 39.68 circle; the top-left stays the base.
    QCOMPARE(badged.pixel(2, 2), qRgb(0, 0, 255));
    // The circle starts at 64 - 39.68 = 24.32, so its centre is at 44.16 and its radius is 19.84.
    // This pixel is (28, 44), on the centre's row and close to the left edge, away from the digit.
    QVERIFY(isBadgeRed(badged.pixel(64 - 39 + 3, 64 - 20))); // inside the circle's left edge
    // Row 26 is already below the top of the badge's square, 24.32. Blue here therefore also shows
    // that the corner is rounded: the pixel is about 26 from the centre, more than the radius of
    // 19.84.
    QCOMPARE(badged.pixel(63, 26), qRgb(0, 0, 255)); // above the circle
    bool white = false;
    for (int y = 30; y < 64 && !white; ++y)
        for (int x = 30; x < 64 && !white; ++x)
            white = isWhitish(badged.pixel(x, y));
    QVERIFY(white); // the digit is drawn
}

void TestDrawnIcons::badgeTextFitsItsPill()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // One, two and three characters, the last being "99+".
    for (qint64 count : {7, 42, 100}) {
        const QRectF rect = mv::BadgeRect(count, 16);
        const double s = mv::BadgeFontPixels(p, rect, count);
        QVERIFY(s > 0);
        // The cap follows the height alone, so it is the same for the three counts: 9.92 × 0.5 ×
        // 1.35 = 6.696 pixels.
        QVERIFY(s <= rect.height() * 0.5 * 1.35 + 1e-9);
        QFont font;
        font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
        font.setBold(true);
        // Points keep the fraction that a whole-number pixel size would lose. At 96 dots per inch,
        // 6.696 pixels are 5.022 points. The metrics below take the same image, so that they
        // convert back with the same resolution.
        font.setPointSizeF(s * 72.0 / image.logicalDpiY());
        const double width = QFontMetricsF(font, &image).horizontalAdvance(mv::BadgeText(count));
        // Shrunk until it fits (six shrinks at most; these fit well before that).
        QVERIFY2(width <= rect.width() * 0.98 + 0.05, qPrintable(QStringLiteral("%1 > %2").arg(width).arg(rect.width())));
    }
}

void TestDrawnIcons::badgeOnlyIcon()
{
    // No count gives a null picture here, whereas DrawBadgeIcon returns the plain base for 0.
    QVERIFY(mv::BadgeOnlyIcon(0, 16).isNull());
    QVERIFY(mv::BadgeOnlyIcon(-3, 16).isNull());
    const QImage one = mv::BadgeOnlyIcon(3, 32);
    QCOMPARE(one.size(), QSize(32, 32));
    QCOMPARE(qAlpha(one.pixel(0, 0)), 0); // outside the circle: transparent
    // A badge in the corner of a 32-pixel icon would start at x = 12.16, so red at x = 3 shows
    // that the badge alone is drawn larger.
    QVERIFY(isBadgeRed(one.pixel(3, 16)));
}

void TestDrawnIcons::programIconSet_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("16") << 16;
    QTest::newRow("48") << 48;
    QTest::newRow("256") << 256;
}

void TestDrawnIcons::programIconSet()
{
    // The icon the windows take at start draws the mark at each size asked for.
    QFETCH(int, side);
    const QIcon icon = mv::ProgramIconSet();
    // The exact size has to be on offer; otherwise the icon could answer with a picture scaled
    // from another size.
    QVERIFY(icon.availableSizes().contains(QSize(side, side)));
    // Two QImages of different formats are unequal even if they look the same, so the format is
    // settled before the comparison with ProgramIcon.
    const QImage drawn = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn.size(), QSize(side, side));
    QCOMPARE(drawn, mv::ProgramIcon(side));
}

void TestDrawnIcons::initials_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");
    QTest::newRow("leading blanks") << "  alice" << "A";
    QTest::newRow("Chinese") << "王小明" << "王";
    QTest::newRow("only a tab and a line feed") << "\t\n" << "";
    QTest::newRow("empty") << "" << "";
    // The emoji takes two UTF-16 units, and both must be returned: the first alone is not a
    // character.
    QTest::newRow("emoji surrogate pair") << QStringLiteral("😀 smile") << QStringLiteral("😀");
    // A high surrogate with nothing after it comes back as it is; the lookup for its second half
    // must not run past the end.
    QTest::newRow("lone high surrogate at the end") << QString(QChar(0xD83D)) << QString(QChar(0xD83D));
    QTest::newRow("accented") << "élodie" << "É";
    QTest::newRow("carriage return first") << "\r\nbob" << "B";
}

void TestDrawnIcons::initials()
{
    QFETCH(QString, name);
    QTEST(mv::AvatarInitial(name), "initial");
}

void TestDrawnIcons::initialsPicture()
{
    // The colour comes from the sum of the units: the same for "ab" and "ba".
    QCOMPARE(mv::InitialsColorIndex(QStringLiteral("ab")), mv::InitialsColorIndex(QStringLiteral("ba")));
    // The sum is 195, and 195 % 7 = 6, the last of the seven colours.
    QCOMPARE(mv::InitialsColorIndex(QStringLiteral("ab")), (97 + 98) % 7);

    const mv::InitialsPicture pic = mv::DrawInitialsAvatar(QStringLiteral("  alice"), 192);
    QCOMPARE(pic.width, 192);
    QCOMPARE(pic.height, 192);
    QCOMPARE(pic.pixels.size(), 192 * 192 * 4);
    // Corner pixel: the name's colour in blue, green, red, alpha order.
    const int index = mv::InitialsColorIndex(QStringLiteral("  alice"));
    // Written as alpha, red, green, blue and in the order InitialsColorIndex counts, so a change
    // to the drawn palette or its order must be repeated here. Index 0, E17076, is expected in the
    // pixels as the bytes 76 70 E1 FF.
    const QRgb colours[7] = {0xFFE17076, 0xFFFAA774, 0xFFA695E7, 0xFF7BC862, 0xFF6EC9CB, 0xFF65AADD, 0xFFEE7AAE};
    // Read as unsigned bytes, because a plain char may be signed and would turn values above 127
    // negative.
    const auto *px = reinterpret_cast<const uchar *>(pic.pixels.constData());
    QCOMPARE(int(px[0]), qBlue(colours[index]));
    QCOMPARE(int(px[1]), qGreen(colours[index]));
    QCOMPARE(int(px[2]), qRed(colours[index]));
    QCOMPARE(int(px[3]), 255);
    // The letter is drawn in white near the middle.
    int white = 0;
    // The middle 72 × 72 pixels. None of the seven colours has all three channels above 240, so
    // the background adds nothing to the count.
    for (int y = 60; y < 132; ++y) {
        for (int x = 60; x < 132; ++x) {
            const uchar *p = px + (y * 192 + x) * 4;
            white += p[0] > 240 && p[1] > 240 && p[2] > 240;
        }
    }
    QVERIFY(white > 50);
    // Same name, same picture.
    QCOMPARE(mv::DrawInitialsAvatar(QStringLiteral("  alice"), 192).pixels, pic.pixels);

    // A name of nothing but blanks has no initial, so there is no picture at all rather than a
    // blank coloured square.
    QVERIFY(mv::DrawInitialsAvatar(QStringLiteral(" \t\r\n"), 192).isEmpty());
    // A side of zero or less also gives an empty picture.
    QVERIFY(mv::DrawInitialsAvatar(QStringLiteral("bob"), 0).isEmpty());
    QCOMPARE(mv::DrawInitialsAvatar(QStringLiteral("bob"), -4).pixels.size(), 0);
}

ZINDLE_TEST(TestDrawnIcons)
#include "tst_drawn_icons.moc"
