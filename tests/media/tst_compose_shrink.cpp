// Pictures and videos on their way out: the renaming rules a shrunk picture gets, the
// decoded size, the toolkit's shrinking when the program gives nothing, and the size
// estimates and texts of re-encoded videos, in both languages.

#include "test_main.h"

#include "core/lang.h"
#include "media/shrink_image.h"
#include "bridge/video_estimates.h"
#include "test_pictures.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace mv;

namespace {

QByteArray jpegBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace

class TestComposeShrink : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { mvApplyLang(MvLang::zh); }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("jpeg");
        QTest::addColumn<QString>("png");
        QTest::addRow("heic") << "IMG_1.HEIC" << "IMG_1.jpg" << "IMG_1.png";
        QTest::addRow("jpeg kept") << "a.JPEG" << "a.JPEG" << "a.png";
        QTest::addRow("jpg kept") << "b.jpg" << "b.jpg" << "b.png";
        QTest::addRow("png kept") << "c.PNG" << "c.jpg" << "c.PNG";
        QTest::addRow("no dot") << "photo" << "photo.jpg" << "photo.png";
        QTest::addRow("leading dot only") << ".hidden" << "photo.jpg" << "photo.png";
        QTest::addRow("last dot counts") << "my.trip.webp" << "my.trip.jpg" << "my.trip.png";
        QTest::addRow("empty") << "" << "photo.jpg" << "photo.png";
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, jpeg);
        QFETCH(QString, png);
        QCOMPARE(jpegName(name), jpeg);
        QCOMPARE(pngName(name), png);
    }

    void jpegSignature_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("jpeg");
        QTest::addRow("jpeg") << jpegBytes(QSize(4, 4)) << true;
        QTest::addRow("png") << zt::pngBytes(QSize(4, 4), Qt::red) << false;
        QTest::addRow("two bytes") << QByteArray("\xFF\xD8", 2) << false;
        QTest::addRow("three bytes") << QByteArray("\xFF\xD8\xFF", 3) << true;
        QTest::addRow("empty") << QByteArray() << false;
    }
    void jpegSignature()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, jpeg);
        QCOMPARE(jpegMagic(bytes), jpeg);
    }

    void decodedSize()
    {
        QCOMPARE(imageSize(zt::pngBytes(QSize(40, 30), Qt::red)), QSize(40, 30));
        QCOMPARE(imageSize(jpegBytes(QSize(7, 9))), QSize(7, 9));
        QCOMPARE(imageSize(QByteArray("not a picture")), QSize(0, 0));
        QCOMPARE(imageSize(QByteArray()), QSize(0, 0));
    }

    void toolkitShrink_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("result"); // empty: the bytes come back unchanged
        QTest::addRow("large") << QSize(4000, 3000) << QSize(1600, 1200);
        QTest::addRow("tall") << QSize(900, 3200) << QSize(450, 1600);
        QTest::addRow("a line never reaches 0") << QSize(4000, 1) << QSize(1600, 1);
        QTest::addRow("small enough") << QSize(1600, 900) << QSize();
        QTest::addRow("tiny") << QSize(3, 2) << QSize();
    }
    void toolkitShrink()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, result);
        const QByteArray source = zt::pngBytes(size, Qt::magenta);
        const QByteArray out = shrinkInToolkit(source);
        if (result.isEmpty()) {
            QCOMPARE(out, source);
            return;
        }
        QVERIFY(out != source);
        QVERIFY(!jpegMagic(out));
        QCOMPARE(imageSize(out), result);
    }

    void toolkitShrinkRefusesWhatItCannotDecode()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, shrinkInToolkit(QByteArray("garbage bytes")));
    }

    void estimates_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("bytes");
        QTest::addRow("no size, high: the rate cap") << qint64(0) << "high" << 10.0 << qint64(5242880);
        QTest::addRow("low is capped by its rate") << qint64(20000000) << "low" << 10.0 << qint64(1048576);
        QTest::addRow("the floor") << qint64(100) << "medium" << 10.0 << qint64(1024);
        QTest::addRow("original is the size") << qint64(123456) << "original" << 10.0 << qint64(123456);
        QTest::addRow("original of nothing") << qint64(0) << "original" << 10.0 << qint64(0);
        QTest::addRow("share below the cap") << qint64(1000000) << "high" << 10.0 << qint64(720000);
        QTest::addRow("short counts as 0.4 s") << qint64(0) << "medium" << 0.01 << qint64(92275);
        QTest::addRow("long counts as 3600 s") << qint64(0) << "low" << 7200.0 << qint64(377487360);
        QTest::addRow("unknown quality is low") << qint64(0) << "odd" << 10.0 << qint64(1048576);
    }
    void estimates()
    {
        QFETCH(qint64, size);
        QFETCH(QString, quality);
        QFETCH(double, seconds);
        QFETCH(qint64, bytes);
        QCOMPARE(estimateVideoBytes(size, quality, seconds), bytes);
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("nothing") << qint64(0) << "";
        QTest::addRow("negative") << qint64(-5) << "";
        QTest::addRow("bytes") << qint64(1023) << "1023 B";
        QTest::addRow("one KB") << qint64(1024) << "1 KB";
        QTest::addRow("KB upper end") << qint64(1048575) << "1024 KB";
        QTest::addRow("one MB") << qint64(1048576) << "1.0 MB";
        QTest::addRow("ten MB") << qint64(10485760) << "10 MB";
        QTest::addRow("fifteen MB") << qint64(15938355) << "15 MB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatMediaSize(bytes), text);
    }

    void estimateTexts_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addRow("zh") << int(MvLang::zh);
        QTest::addRow("en") << int(MvLang::en);
    }
    void estimateTexts()
    {
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        QCOMPARE(estimateVideoSize(0, QStringLiteral("original"), 10), L("原画质"));
        QCOMPARE(estimateVideoSize(5242880, QStringLiteral("high"), 10), L("约 %s", QStringLiteral("3.6 MB")));
        // A trimmed share of a 100,000,000-byte, 100-second video: 10 s of it.
        QCOMPARE(estimateVideoSize(10000000, QStringLiteral("high"), 10), L("约 %s", QStringLiteral("5.0 MB")));
        QCOMPARE(estimateVideoSize(10000000, QStringLiteral("original"), 10), QStringLiteral("9.5 MB"));
        if (MvLang(lang) == MvLang::en)
            QVERIFY(!L("约 %s", QStringLiteral("x")).contains(QStringLiteral("约")));
    }
};

ZINDLE_TEST(TestComposeShrink)
#include "tst_compose_shrink.moc"
