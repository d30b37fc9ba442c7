// QR codes: a card's code written as PNG and read back at level H, the sizes a picture
// is read at, a code photographed at an angle with noise, and pictures without one.

#include "test_main.h"
#include "tst_update_support.h"

#include "account/qr_code.h"

#include <QBuffer>
#include <QCoroTask>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using namespace mv;

namespace {

// Encodes in memory. PNG is lossless, so a decoder gets exactly the pixels that were drawn.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Waits for the asynchronous decoder and folds two optionals into one: the outer for the task's
// result, the inner for the text found. A task without a result therefore looks the same as a
// picture without a code.
std::optional<QString> decodeBytes(const QByteArray &bytes)
{
    return ut::settle(decodeQrPicture(bytes))->value.value_or(std::nullopt);
}

} // namespace

class TestQrCode : public QObject {
    Q_OBJECT
private slots:
    void roundTripThroughPng_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("user link") << "https://zindle.example/?u=ann2";
        QTest::newRow("group link with UTF-8") << QString::fromUtf8("https://zindle.example/g/abc?t=周末群");
        QTest::newRow("long") << QString(300, QLatin1Char('x'));
    }
    void roundTripThroughPng()
    {
        QFETCH(QString, text);
        // Side and margin are given before scaling: 220 x 3 = 660 pixels, with a margin of 10 x 3
        // = 30, so pixel (2, 2) lies well inside it.
        const QImage card = qrPicture(text, 220, 10, 3.0);
        QCOMPARE(card.size(), QSize(660, 660));
        QCOMPARE(card.pixelColor(2, 2), QColor(Qt::white)); // the quiet margin
        const QByteArray bytes = png(card);
        QString level;
        // Reads the image directly, which also reports the error correction level; decodeBytes()
        // below takes the encoded bytes instead. A failed read becomes an empty string and can't
        // equal any of the row texts.
        QCOMPARE(decodeQrImage(QImage::fromData(bytes), &level).value_or(QString()), text);
        QCOMPARE(level, QStringLiteral("H"));
        QCOMPARE(decodeBytes(bytes).value_or(QString()), text);
    }

    void finderAndModuleColours()
    {
        const QImage card = qrPicture(QStringLiteral("abc"), 220, 10);
        const QrMatrix m = qrMatrix(QStringLiteral("abc"));
        // 21 modules a side is the smallest standard QR code.
        QVERIFY(m.size >= 21);
        // The margins take 2 x 10 of the 220 pixels and leave 200 for the modules. With 21
        // modules, one is about 9.5 pixels wide.
        const qreal module = 200.0 / m.size;
        // The top-left finder's outer ring.
        QCOMPARE(card.pixelColor(int(10 + module / 2), int(10 + module / 2)), QColor(0x1A73C7));
        // The timing row is dark at every even column between the finders.
        QVERIFY(m.at(8, 6));
        // Adding half a module hits the middle of column 8, row 6, away from blended edges. With
        // 21 modules that is pixel (90, 71).
        QCOMPARE(card.pixelColor(int(10 + 8.5 * module), int(10 + 6.5 * module)), QColor(0x17324D));
    }

    void candidateSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QSize>>("candidates");
        // Sizes are tried from large to small, with the long side brought to 1200 and then 800 in
        // the same proportions. A long side of 2000 is also tried unscaled, one of 3000 is not,
        // and a small picture is never enlarged.
        QTest::newRow("3000x1500") << QSize(3000, 1500) << QList<QSize>{{1200, 600}, {800, 400}};
        QTest::newRow("900x900") << QSize(900, 900) << QList<QSize>{{900, 900}, {800, 800}};
        QTest::newRow("500x300") << QSize(500, 300) << QList<QSize>{{500, 300}};
        QTest::newRow("2000 tall") << QSize(1000, 2000) << QList<QSize>{{1000, 2000}, {600, 1200}, {400, 800}};
    }
    void candidateSizes()
    {
        QFETCH(QSize, size);
        QTEST(qrCandidateSizes(size), "candidates");
    }

    void photographedCode()
    {
        // The code printed small on a grey page, turned 17 degrees, scaled up and
        // sprinkled with noise, like a photo of a screen or a sheet of paper.
        const QString text = QStringLiteral("https://zindle.example/?u=photo7");
        const QImage code = qrPicture(text, 220, 10);
        QImage photo(2600, 1900, QImage::Format_RGB32);
        photo.fill(QColor(0x9a, 0x96, 0x90));
        {
            QPainter p(&photo);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The origin moves to the middle of the photo before the turn, and the rectangle runs
            // from -450 to 450, so the code rotates about its own centre. The inner block ends the
            // painter before pixels are changed directly.
            p.translate(1300, 950);
            p.rotate(17);
            p.drawImage(QRectF(-450, -450, 900, 900), code);
        }
        // The fixed seed gives the same noise on every run, so a failure can be repeated.
        QRandomGenerator noise(7);
        for (int i = 0; i < 400'000; ++i) {
            const int x = noise.bounded(photo.width());
            const int y = noise.bounded(photo.height());
            // The upper bound is exclusive, so the shift runs from -40 to 40. Without the clamp
            // below, white plus 40 would be 295, outside the range QColor accepts.
            const int shift = noise.bounded(-40, 41);
            const QColor c = photo.pixelColor(x, y);
            photo.setPixelColor(x, y, QColor(std::clamp(c.red() + shift, 0, 255), std::clamp(c.green() + shift, 0, 255),
                                             std::clamp(c.blue() + shift, 0, 255)));
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // JPEG at quality 80 is lossy and adds its own artefacts around the module edges, on top
        // of the noise.
        photo.save(&buffer, "JPG", 80);
        QCOMPARE(decodeBytes(jpeg).value_or(QString()), text);
    }

    void nothingToRead()
    {
        QImage blank(400, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        // A valid picture without a code, bytes that are no picture and empty input must all end
        // the same way, with no text.
        QCOMPARE(decodeBytes(png(blank)), std::nullopt);
        QCOMPARE(decodeBytes(QByteArray("not a picture")), std::nullopt);
        QCOMPARE(decodeBytes(QByteArray()), std::nullopt);
    }
};

ZINDLE_TEST(TestQrCode)
#include "tst_qr_code.moc"
