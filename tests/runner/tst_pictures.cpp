// Picture work: upright sizing by the EXIF orientation, the edge rule, transparency
// laid over white for JPEG, turning by multiples of 90 degrees, and the answers of
// "compressImage".

#include "test_main.h"
#include "runner_fixture.h"

#include "channels.h"
#include "media/picture.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using embed::Value;

namespace {

// A picture whose top-left quarter is red and the rest blue: where the red lands
// tells how it was turned.
QImage marked(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    // The pixels start out undefined, so the fill has to come before the red quarter is painted.
    QImage picture(width, height, format);
    picture.fill(Qt::blue);
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    }
    return picture;
}

QByteArray encoded(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // 95 keeps JPEG losses small. PNG is lossless at any quality, where the number only affects
    // how hard it is packed.
    picture.save(&buffer, format, 95);
    return bytes;
}

// A JPEG with an EXIF block naming the orientation (big-endian TIFF, one entry).
QByteArray jpegWithOrientation(const QImage &picture, int orientation)
{
    const QByteArray jpeg = encoded(picture, "JPEG");
    // The length is passed because the data holds zero bytes, at which a plain C string would end.
    // The last four bytes say that the entry table starts at offset 8, right after this header.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                                        // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);                // 274, SHORT, 1
    // A SHORT fills only the first two of the four value bytes, high byte first: orientation 6
    // becomes 00 06 00 00.
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0'); // the value
    tiff += QByteArray(4, '\0');                                              // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker. Here the body is 6 + 26 = 32
    // bytes, so the length is 34, written as 00 22.
    const int length = int(body.size()) + 2;
    QByteArray app1("\xff\xe1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += body;
    // The segment goes straight after the two-byte start marker, ahead of the segments the encoder
    // wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// The corner holding the red quarter: "tl", "tr", "bl" or "br".
QString redCorner(const QImage &picture)
{
    // Each corner is sampled an eighth of the way in, the middle of its quarter, so that neither
    // scaling nor JPEG smearing along the red and blue border reaches the sample. In a 160 × 120
    // picture the top-left point is (20, 15).
    const int w = picture.width(), h = picture.height();
    const QList<std::pair<QString, QPoint>> corners = {
        {QStringLiteral("tl"), {w / 8, h / 8}}, {QStringLiteral("tr"), {w - 1 - w / 8, h / 8}},
        {QStringLiteral("bl"), {w / 8, h - 1 - h / 8}}, {QStringLiteral("br"), {w - 1 - w / 8, h - 1 - h / 8}}};
    for (const auto &[name, point] : corners) {
        const QRgb c = picture.pixel(point);
        // Loose limits, since JPEG does not give back the exact colours. If no corner is red the
        // name is empty, which fails against an expected corner.
        if (qRed(c) > 200 && qBlue(c) < 60)
            return name;
    }
    return {};
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void sizing_data();
    void sizing();
    void transparencyBecomesWhite();
    void turning_data();
    void turning();
    void compressAnswers();
    void compressThroughTheChannel();
};

void TestPictures::sizing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("edge");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("corner");
    QTest::newRow("landscape down to the edge") << encoded(marked(400, 300), "PNG") << 160 << QSize(160, 120) << "tl";
    QTest::newRow("smaller than the edge keeps its size") << encoded(marked(100, 80), "PNG") << 1600 << QSize(100, 80) << "tl";
    // Orientation 6 asks for a quarter turn clockwise: the sides swap and the red quarter moves
    // from top left to top right.
    QTest::newRow("EXIF 6 stands upright") << jpegWithOrientation(marked(80, 60), 6) << 1600 << QSize(60, 80) << "tr";
    // The edge limits the longer side of the picture: upright it is 300 × 400, and 400 down to 200
    // halves it to 150 × 200.
    QTest::newRow("EXIF 6 within the edge") << jpegWithOrientation(marked(400, 300), 6) << 200 << QSize(150, 200) << "tr";
    QTest::newRow("EXIF 3 upside down") << jpegWithOrientation(marked(80, 60), 3) << 1600 << QSize(80, 60) << "br";
    QTest::newRow("EXIF 8 counter-clockwise") << jpegWithOrientation(marked(80, 60), 8) << 1600 << QSize(60, 80) << "bl";
    QTest::newRow("EXIF 2 mirrored") << jpegWithOrientation(marked(80, 60), 2) << 1600 << QSize(80, 60) << "tr";
    // EXIF defines orientations 1 to 8, so 9 means no turn.
    QTest::newRow("odd orientation left as decoded") << jpegWithOrientation(marked(80, 60), 9) << 1600 << QSize(80, 60) << "tl";
    // 1 × 1600 / 3000 is about 0.53, and the height must not fall to 0. This picture is never
    // filled, so its colours are undefined and the empty corner skips the colour check.
    QTest::newRow("a strip keeps a side of 1") << encoded(QImage(3000, 1, QImage::Format_RGB32), "PNG") << 1600 << QSize(1600, 1) << "";
}

void TestPictures::sizing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, edge);
    QFETCH(QSize, size);
    QFETCH(QString, corner);
    const QImage decoded = mv::DecodePictureBytes(bytes, edge);
    QCOMPARE(decoded.size(), size);
    if (!corner.isEmpty())
        QCOMPARE(redCorner(decoded), corner);

    // The compressed JPEG carries the same upright pixels.
    const Value out = mv::CompressImage(bytes, {}, edge, 0.9);
    QVERIFY(out.isBytes());
    // This plain load does not apply an EXIF orientation, so a matching size and corner mean that
    // the stored pixels themselves were turned.
    const QImage jpeg = QImage::fromData(out.toBytes(), "JPEG");
    QCOMPARE(jpeg.size(), size);
    if (!corner.isEmpty())
        QCOMPARE(redCorner(jpeg), corner);
}

void TestPictures::transparencyBecomesWhite()
{
    QImage picture(20, 10, QImage::Format_ARGB32);
    // Fully clear pixels are stored as (0, 0, 0, 0), so merely dropping the alpha for JPEG would
    // make them black.
    picture.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x)
            picture.setPixel(x, y, qRgba(0, 0, 0, 255));
    }
    const Value out = mv::CompressImage(encoded(picture, "PNG"), {}, 1600, 0.95);
    const QImage jpeg = QImage::fromData(out.toBytes(), "JPEG");
    QCOMPARE(jpeg.size(), picture.size());
    // Both samples keep some distance from the border at x = 10, where JPEG blurs black and white
    // together.
    QVERIFY(qGray(jpeg.pixel(15, 5)) > 245); // the clear half is white, not black
    QVERIFY(qGray(jpeg.pixel(3, 5)) < 10);
    // Half-clear red over white is pink.
    QImage half(4, 4, QImage::Format_ARGB32);
    // Over white, green becomes 255 × (1 - 128 / 255) = 127 while red stays 255. The margin of 12
    // is for JPEG loss.
    half.fill(qRgba(255, 0, 0, 128));
    const QImage pink = QImage::fromData(mv::EncodeJpeg(half, 1.0), "JPEG");
    QVERIFY(qRed(pink.pixel(2, 2)) > 240);
    QVERIFY(qAbs(qGreen(pink.pixel(2, 2)) - 127) < 12);
}

void TestPictures::turning_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("corner");
    QTest::newRow("0") << 0 << QSize(40, 20) << "tl";
    QTest::newRow("90 clockwise") << 90 << QSize(20, 40) << "tr";
    QTest::newRow("180") << 180 << QSize(40, 20) << "br";
    QTest::newRow("270") << 270 << QSize(20, 40) << "bl";
    // Angles are taken modulo 360: -90 + 360 = 270, and 450 - 360 = 90.
    QTest::newRow("-90 is 270") << -90 << QSize(20, 40) << "bl";
    QTest::newRow("450 is 90") << 450 << QSize(20, 40) << "tr";
    // Not a multiple of 90, so the picture comes back unturned instead of being refused.
    QTest::newRow("45 leaves it") << 45 << QSize(40, 20) << "tl";
}

void TestPictures::turning()
{
    QFETCH(int, degrees);
    QFETCH(QSize, size);
    QFETCH(QString, corner);
    const QImage turned = mv::RotateBitmap(marked(40, 20), degrees);
    QCOMPARE(turned.size(), size);
    QCOMPARE(redCorner(turned), corner);
    // Mirroring swaps left and right, keeps the size and does not depend on the row's angle.
    QCOMPARE(redCorner(mv::MirrorBitmap(marked(40, 20))), QStringLiteral("tr"));
}

void TestPictures::compressAnswers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    marked(300, 100).save(path);
    // The two sources differ in size, so the size of the answer tells which one was read.
    const QByteArray small = encoded(marked(30, 10), "PNG");

    const Value fromPath = mv::CompressImage({}, path, 150, 0.8);
    QCOMPARE(QImage::fromData(fromPath.toBytes(), "JPEG").size(), QSize(150, 50));
    // Bytes win over a path.
    const Value both = mv::CompressImage(small, path, 1600, 0.8);
    QCOMPARE(QImage::fromData(both.toBytes(), "JPEG").size(), QSize(30, 10));
    // No source, undecodable bytes and an absent file give the same null answer, so a caller can't
    // tell them apart.
    QVERIFY(mv::CompressImage({}, {}, 1600, 0.8).isNull());
    QVERIFY(mv::CompressImage("not a picture", {}, 1600, 0.8).isNull());
    QVERIFY(mv::CompressImage({}, dir.filePath(QStringLiteral("missing.png")), 1600, 0.8).isNull());
    // Quality out of range is clamped, not refused.
    QVERIFY(!mv::EncodeJpeg(marked(8, 8), 1.5).isEmpty());
    QVERIFY(!mv::EncodeJpeg(marked(8, 8), -1).isEmpty());
    QVERIFY(mv::EncodeJpeg(QImage(), 0.8).isEmpty());
}

void TestPictures::compressThroughTheChannel()
{
    // The drainer is a local object, so the window is set back to null at the end, before it goes
    // away.
    runner_test::Drainer drainer;
    mv::SetUiWindow(&drainer);
    int replies = 0;
    embed::MethodReply reply;
    {
        // The callback writes to replies and reply by reference, which is why both are declared
        // outside this block: the answer may arrive after the block has ended.
        embed::MethodResult result([&](const QByteArray &bytes) {
            ++replies;
            reply = embed::decodeReply(bytes);
        });
        // An edge of 0 is raised to 1 by the dispatch.
        mv::HandleMedia({QStringLiteral("compressImage"),
                         Value::Map{{QStringLiteral("bytes"), encoded(marked(40, 20), "PNG")}, {QStringLiteral("maxEdge"), int32_t(0)}}},
                        result);
    }
    // Runs the event loop until the reply is in, since HandleMedia may return before the work is
    // done.
    QTRY_COMPARE(replies, 1);
    QVERIFY(reply.isSuccess());
    // 40 × 20 within an edge of 1 would be 1 × 0.5; the short side is kept at 1, as for the strip
    // in sizing_data.
    QCOMPARE(QImage::fromData(reply.value.toBytes(), "JPEG").size(), QSize(1, 1));
    mv::SetUiWindow(nullptr);
}

ZINDLE_TEST(TestPictures)
#include "tst_pictures.moc"
