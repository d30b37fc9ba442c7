// Adding a sticker: the ready-file and inline rules, the editor's boxes and square cut
// as tables; then the service's "add" against the local service: a picture becomes a
// still sticker of the output size (cut and overlaid in place), a GIF sent inline moves
// as an animated WebP within the moving sticker's caps, a vector animation is kept, and
// what it cannot read, someone else's pack and a full pack are refused.

#include "test_main.h"

#include "run_task.h"

#include "core/chat_api_exception.h"
#include "services/sticker_api.h"
#include "stickers/pack_lines.h"
#include "stickers/sticker_add_rules.h"
#include "stickers/sticker_shelf.h"

#include "dev_server.h"
#include "sticker_state.h"
#include "sticker_files.h"
#include "sticker_world.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTest>


using namespace mv;
using namespace mv::stickers;

namespace stickeraddtest {

// A picture in two halves: red on the left, blue on the right.
QImage halves(int w, int h)
{
    // The blue part starts at w / 2 and takes the rest, so an odd width leaves no gap: at 5 px,
    // two columns are red and three are blue.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter p(&image);
    p.fillRect(QRect(w / 2, 0, w - w / 2, h), Qt::blue);
    return image;
}

// The content is filler, as the rules under test go by name, type and size. A size of 0 gives
// empty bytes, the state of a file that is known by its path alone.
PickedFile fileOf(const QString &name, const QString &type, qsizetype bytes)
{
    PickedFile f;
    f.name = name;
    f.type = type;
    f.bytes = QByteArray(bytes, 'x');
    return f;
}

struct AddWorld : stickertest::StickerWorld {
    AddWorld() : StickerWorld(QStringLiteral("ada")) {}
    // Runs after the base class is built, so the service and the signed-in user exist by then. The
    // pack starts empty, and a test can therefore take the first sticker of a reply as the one it
    // added.
    QString pack = server.addStickerPack(me.userID, QStringLiteral("Mine"), 0, false);
    // The added sticker's pack, or the failure's user text.
    std::variant<StickerPack, QString> add(const QString &packID, const QByteArray &bytes, const QString &emoji,
                                           StickerAddParams params = {}, const QByteArray &overlay = {})
    {
        // Sends the picture and the overlay as Base64 text and waits for the outcome. A call that
        // doesn't finish in time comes back as the text "no answer", so a test fails with a
        // readable message instead of hanging.
        const StickerApi api = shelf->api();
        auto out = zt::launch(api.add(packID, QString(), QString::fromLatin1(bytes.toBase64()), emoji, params,
                                      QString::fromLatin1(overlay.toBase64())));
        if (!QTest::qWaitFor([&] { return out->done; }))
            return QStringLiteral("no answer");
        if (out->value)
            return *out->value;
        // The error is reached only when the call has finished without a value, and errorText
        // turns it into the text a user would see in the current language.
        return errorText(out->error);
    }
    // Decodes what the service has stored, not what the reply says about it. Bytes that can't be
    // decoded leave a null image, which then fails the size check in the test.
    QImage stored(const QString &packID, const QString &stickerID) const
    {
        QImage image;
        image.loadFromData(server.stickerFile(packID, stickerID));
        return image;
    }
};

// The frames of a stored sticker as its reader gives them.
QList<QImage> storedFrames(const QByteArray &bytes)
{
    // The buffer is declared before the reader, which reads from it and must be destroyed first.
    // The loop asks canRead() before each further frame and ends on the first null image, so bytes
    // that can't be read give an empty list.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QList<QImage> frames;
    for (QImage f = reader.read(); !f.isNull(); f = reader.canRead() ? reader.read() : QImage())
        frames.append(f);
    return frames;
}

} // namespace stickeraddtest

using namespace stickeraddtest;

// Needed for the file column of readyFiles, whose values travel through QMetaType.
Q_DECLARE_METATYPE(mv::PickedFile)

class TestStickerAdd : public QObject {
    Q_OBJECT
    std::unique_ptr<AddWorld> world;

private slots:
    // Runs after each data row too. The refusal tests leave the language on English, while
    // cutoutClearsTheBackdrop expects a Chinese text without setting one.
    void cleanup()
    {
        world.reset();
        mvApplyLang(MvLang::zh);
    }

    // Two separate questions per file: whether it can be used as a sticker without the editor, and
    // whether it is small enough to travel inside the request. The GIF and PDF rows show that a
    // file can fit inline and still not be ready.
    void readyFiles_data()
    {
        QTest::addColumn<PickedFile>("file");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("inline_");
        QTest::newRow("2 MiB .WEBP in capitals") << fileOf("Cat.WEBP", "image/webp", 2 << 20) << true << true;
        // 7 << 19 is 3,670,016 bytes, which is 3.5 MiB and over the inline limit. The next row has
        // exactly 3 << 20 = 3,145,728 bytes and still goes inline, so the limit itself is
        // included.
        QTest::newRow("3.5 MiB .webp goes by upload") << fileOf("cat.webp", "image/webp", 7 << 19) << true << false;
        QTest::newRow("exactly 3 MiB inline") << fileOf("cat.webm", "video/webm", 3 << 20) << true << true;
        QTest::newRow(".tgs whatever its type") << fileOf("a.tgs", "image/png", 10) << true << true;
        QTest::newRow("vector type whatever its name") << fileOf("sticker", "application/x-tgsticker", 10) << true << true;
        // With no bytes in memory there is nothing to put into the request, so the file can't go
        // inline although its size reads as 0.
        QTest::newRow("path only") << fileOf("big.webp", "image/webp", 0) << true << false;
        QTest::newRow("gif is for the editor") << fileOf("a.gif", "image/gif", 10) << false << true;
        QTest::newRow("pdf") << fileOf("a.pdf", "application/pdf", 10) << false << true;
    }
    void readyFiles()
    {
        QFETCH(PickedFile, file);
        QFETCH(bool, ready);
        QFETCH(bool, inline_);
        QCOMPARE(isReadyStickerFile(file), ready);
        QCOMPARE(sendsInline(file), inline_);
    }

    // The longer side becomes 512 and the other follows the ratio, rounded to whole pixels:
    // 300×200 gives 512 × 200 / 300 = 341.33, so 341. A square request gives 512×512 whatever the
    // ratio.
    void boxes_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("square");
        QTest::addColumn<QSize>("box");
        QTest::newRow("photo 2000×1000") << false << QSize(2000, 1000) << false << QSize(512, 256);
        // Without a known size there is no ratio to keep, so the full square is used.
        QTest::newRow("photo not decoded yet") << false << QSize() << false << QSize(512, 512);
        // The short side comes to 512 / 1024 = 0.5 px. Rounding that down would give a box with no
        // width, so it becomes 1.
        QTest::newRow("tall photo, halves away from zero") << false << QSize(1, 1024) << false << QSize(1, 512);
        QTest::newRow("gif square") << true << QSize(640, 480) << true << QSize(512, 512);
        QTest::newRow("gif own ratio") << true << QSize(640, 480) << false << QSize(512, 384);
        QTest::newRow("video own ratio 3×2") << true << QSize(300, 200) << false << QSize(512, 341);
    }
    void boxes()
    {
        QFETCH(bool, moving);
        QFETCH(QSize, source);
        QFETCH(bool, square);
        QFETCH(QSize, box);
        QCOMPARE(stickerOutputBox(moving, source, square), box);
    }

    // The cut is x, y, width and height as fractions of the source. For 640×480 the square is 480
    // wide, which is 0.75 of the width, and (640 - 480) / 2 = 80 px are left on each side, which
    // is 0.125.
    void squareCuts_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("square");
        QTest::addColumn<QList<double>>("crop"); // empty: none
        QTest::newRow("640×480") << QSize(640, 480) << true << QList<double>{0.125, 0, 0.75, 1};
        QTest::newRow("480×640") << QSize(480, 640) << true << QList<double>{0, 0.125, 1, 0.75};
        // A difference of one pixel is let through without a cut. An unknown size gives none
        // either, as a zero side allows no fractions.
        QTest::newRow("500×499 is square enough") << QSize(500, 499) << true << QList<double>{};
        QTest::newRow("own ratio") << QSize(640, 480) << false << QList<double>{};
        QTest::newRow("unknown size") << QSize(0, 480) << true << QList<double>{};
    }
    void squareCuts()
    {
        QFETCH(QSize, source);
        QFETCH(bool, square);
        QFETCH(QList<double>, crop);
        // No cut comes back as an empty optional, which is turned into the empty list that the
        // table uses for it.
        QCOMPARE(squareCrop(source, square).value_or(QList<double>{}), crop);
    }

    // A 2000×1000 photo becomes a 512×256 still sticker with its two halves in place.
    void aPhotoBecomesAStillOfTheOutputSize()
    {
        world = std::make_unique<AddWorld>();
        const auto got = world->add(world->pack, stickertest::pngBytes(halves(2000, 1000)), QStringLiteral("😺"));
        // The failure text is built whether or not the check passes, so it looks at the variant
        // with get_if before it reads the string.
        QVERIFY2(std::holds_alternative<StickerPack>(got), qPrintable(std::get_if<QString>(&got) ? std::get<QString>(got) : QString()));
        const StickerPack pack = std::get<StickerPack>(got);
        QCOMPARE(pack.count, 1);
        const Sticker s = pack.stickers.first();
        QCOMPARE(s.fmt, QStringLiteral("webp"));
        QCOMPARE(QSize(s.w, s.h), QSize(512, 256));
        QCOMPARE(s.emoji, QStringLiteral("😺"));
        const QImage stored = world->stored(world->pack, s.id);
        QCOMPARE(stored.size(), QSize(512, 256));
        // The samples at x = 100 and x = 400 lie well away from the seam at 256, where scaling
        // mixes the colours. The bounds of 200 and 60 leave room for small shifts from the
        // encoding.
        QVERIFY(qRed(stored.pixel(100, 128)) > 200 && qBlue(stored.pixel(100, 128)) < 60);
        QVERIFY(qBlue(stored.pixel(400, 128)) > 200 && qRed(stored.pixel(400, 128)) < 60);
    }

    // A square cut of the right half and a text overlay painted in place.
    void aCutAndAnOverlayLandInPlace()
    {
        world = std::make_unique<AddWorld>();
        StickerAddParams params;
        // Cutting comes before scaling: the 1000×1000 part fills the whole 512×512 output, so no
        // red should be left in it.
        params.crop = QList<double>{0.5, 0, 0.5, 1}; // the right 1000×1000 of a 2000×1000 photo
        QImage overlay(512, 512, QImage::Format_ARGB32);
        overlay.fill(Qt::transparent);
        // The painter is a temporary that ends with this statement, so the drawing is complete
        // before the overlay is encoded below.
        QPainter(&overlay).fillRect(QRect(0, 400, 512, 112), Qt::green); // a caption band at the bottom
        const auto got = world->add(world->pack, stickertest::pngBytes(halves(2000, 1000)), QStringLiteral("🙂"), params, stickertest::pngBytes(overlay));
        QVERIFY(std::holds_alternative<StickerPack>(got));
        const Sticker s = std::get<StickerPack>(got).stickers.first();
        const QImage stored = world->stored(world->pack, s.id);
        QCOMPARE(stored.size(), QSize(512, 512));
        QVERIFY(qBlue(stored.pixel(256, 100)) > 200);  // only the blue half was kept
        // The band covers rows 400 to 511, so row 480 must be green. Row 300 lies above it and
        // must show the photo, which proves that the overlay's transparent part stayed transparent
        // and that the band was not moved or stretched.
        QVERIFY(qGreen(stored.pixel(256, 480)) > 200); // the band where it was drawn
        QVERIFY(qGreen(stored.pixel(256, 300)) < 60);
    }

    // A GIF sent inline keeps moving: an animated WebP of the output box, one frame per
    // GIF frame, cut to the square asked for and to the ten seconds a GIF may run.
    void anInlineGifMoves_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("delayCs");
        QTest::addColumn<QList<double>>("crop");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("frames");
        QTest::newRow("own ratio") << QSize(40, 30) << 10 << QList<double>{} << QSize(512, 384) << 4;
        QTest::newRow("a square cut") << QSize(40, 30) << 10 << QList<double>{0.125, 0, 0.75, 1} << QSize(512, 512) << 4;
        // Each frame lasts 400 hundredths of a second, so the four frames start at 0, 4, 8 and 12
        // seconds. The last one starts past the ten seconds and is dropped, which leaves three.
        QTest::newRow("past ten seconds") << QSize(20, 20) << 400 << QList<double>{} << QSize(512, 512) << 3;
    }
    void anInlineGifMoves()
    {
        QFETCH(QSize, source);
        QFETCH(int, delayCs);
        QFETCH(QList<double>, crop);
        QFETCH(QSize, box);
        QFETCH(int, frames);
        world = std::make_unique<AddWorld>();
        StickerAddParams params;
        if (!crop.isEmpty())
            params.crop = crop;
        const QByteArray gif = stickertest::gifBytes(source.width(), source.height(),
                                                     {Qt::red, Qt::green, Qt::blue, Qt::yellow}, delayCs);
        const auto got = world->add(world->pack, gif, QStringLiteral("🎞️"), params);
        QVERIFY2(std::holds_alternative<StickerPack>(got), qPrintable(std::get_if<QString>(&got) ? std::get<QString>(got) : QString()));
        const Sticker s = std::get<StickerPack>(got).stickers.first();
        QCOMPARE(s.fmt, QStringLiteral("webp"));
        QVERIFY(s.anim);
        QCOMPARE(QSize(s.w, s.h), box);
        const QList<QImage> stored = storedFrames(world->server.stickerFile(world->pack, s.id));
        QCOMPARE(stored.size(), frames);
        QCOMPARE(stored.first().size(), box);
        const QPoint mid(box.width() / 2, box.height() / 2);
        // The centre pixel of the first three frames is checked against the order red, green,
        // blue, so frames that were repeated or swapped would show up even with the right count.
        // Three is also the shortest result in the table, so the indexes hold for each row.
        QVERIFY(qRed(stored.at(0).pixel(mid)) > 200 && qGreen(stored.at(0).pixel(mid)) < 60);
        QVERIFY(qGreen(stored.at(1).pixel(mid)) > 200 && qRed(stored.at(1).pixel(mid)) < 60);
        QVERIFY(qBlue(stored.at(2).pixel(mid)) > 200 && qGreen(stored.at(2).pixel(mid)) < 60);
    }

    // What a moving sticker may not be is refused for a GIF sent inline too, and nothing
    // is stored: a GIF has no time window to cut, and a frame past the size cap.
    void inlineGifRefusals_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        // This picture is small and valid, so the time window alone causes the refusal. The second
        // row has no window and is refused for its width, with a different text.
        QTest::newRow("a window in time") << QSize(20, 20) << true << "填写的内容不对" << "Some of the information entered is invalid";
        QTest::newRow("wider than the cap") << QSize(5000, 2) << false << "这个文件转换不了" << "This file can't be converted";
    }
    void inlineGifRefusals()
    {
        QFETCH(QSize, source);
        QFETCH(bool, window);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        world = std::make_unique<AddWorld>();
        StickerAddParams params;
        if (window) {
            params.start = 0.0;
            params.length = 1.0;
        }
        const QByteArray gif = stickertest::gifBytes(source.width(), source.height(), {Qt::red, Qt::green});
        // The same request is sent once in each language, so the text has to follow the language
        // in force at the time of the call.
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            const auto got = world->add(world->pack, gif, QStringLiteral("🙂"), params);
            QVERIFY(std::holds_alternative<QString>(got));
            QCOMPARE(std::get<QString>(got), lang == MvLang::zh ? zh : en);
        }
        // Checked after both attempts, so neither of them may have left a sticker behind in the
        // pack that started empty.
        QVERIFY(world->server.stickerIDs(world->pack).isEmpty());
    }

    void aVectorStickerIsKept()
    {
        world = std::make_unique<AddWorld>();
        // Gzipped Lottie data, the form in which a vector sticker is sent. The stored file is
        // compared with these bytes exactly, so unpacking and packing it again on the way would
        // already fail the test.
        const QByteArray tgs = stickertest::gzipBytes(devserver::stickerLottie(3));
        const auto got = world->add(world->pack, tgs, QStringLiteral("🎉"));
        QVERIFY(std::holds_alternative<StickerPack>(got));
        const Sticker s = std::get<StickerPack>(got).stickers.first();
        QCOMPARE(s.fmt, QStringLiteral("tgs"));
        QVERIFY(s.anim);
        QCOMPARE(world->server.stickerFile(world->pack, s.id), tgs);
    }

    // The stand-in background removal clears what the border's colour reaches, and only that.
    void cutoutClearsTheBackdrop()
    {
        world = std::make_unique<AddWorld>();
        QImage picture(60, 40, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        // The red square covers x 20 to 39 and y 10 to 29 and touches no edge, so white surrounds
        // it fully. Two opposite corners must turn transparent, while the pixel at (30, 20) inside
        // the square keeps its full alpha and its red.
        QPainter(&picture).fillRect(QRect(20, 10, 20, 20), Qt::red);
        const StickerApi api = world->shelf->api();
        const QByteArray png = zt::runToEnd(api.cutout(QString::fromLatin1(stickertest::pngBytes(picture).toBase64())));
        QImage cut;
        QVERIFY(cut.loadFromData(png, "PNG"));
        QCOMPARE(cut.size(), picture.size());
        QCOMPARE(qAlpha(cut.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(cut.pixel(59, 39)), 0);
        QCOMPARE(qAlpha(cut.pixel(30, 20)), 255);
        QCOMPARE(qRed(cut.pixel(30, 20)), 255);
        // Bytes that are no picture must end in an error. The call is launched and waited for by
        // hand, so that the error stays in the outcome and can be turned into its user text.
        auto bad = zt::launch(api.cutout(QString::fromLatin1(QByteArray("not a picture").toBase64())));
        QVERIFY(QTest::qWaitFor([&] { return bad->done; }));
        QCOMPARE(errorText(bad->error), QStringLiteral("这个文件转换不了"));
    }

    // Refusals, with the service's text in both languages.
    void refusals_data()
    {
        QTest::addColumn<int>("kind"); // 0 unreadable, 1 gzip of no animation, 2 someone else's, 3 full pack
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("not a picture") << 0 << "这个文件转换不了" << "This file can't be converted";
        QTest::newRow("gzip of something else") << 1 << "这个文件转换不了" << "This file can't be converted";
        QTest::newRow("someone else's pack") << 2 << "只有创建者可以修改这个表情包"
                                             << "Only the creator can edit this sticker pack";
        QTest::newRow("full pack") << 3 << "一个表情包最多 120 个表情" << "A sticker pack can have up to 120 stickers";
    }
    void refusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        world = std::make_unique<AddWorld>();
        QString pack = world->pack;
        // A valid picture is the default, so the cases with someone else's pack and with the full
        // pack are refused because of the pack and not the file. The first two cases replace the
        // bytes and keep the user's own empty pack.
        QByteArray bytes = stickertest::pngBytes(halves(20, 20));
        if (kind == 0)
            bytes = QByteArray("%PDF-1.4 not a picture");
        else if (kind == 1)
            bytes = stickertest::gzipBytes(QByteArray("{\"hello\": 1}"));
        else if (kind == 2)
            pack = world->server.addStickerPack(
                world->server.addUser(QStringLiteral("bo@zindle.test"), QStringLiteral("Passw0rd!"), QStringLiteral("bo")),
                QStringLiteral("Bo's"), 1, false);
        else
            pack = world->server.addStickerPack(world->me.userID, QStringLiteral("Full"), 120, false);
        // The IDs are taken after the case has set up its pack and compared after both attempts.
        // The full pack has to keep its 120 stickers and the other user's pack its single one, in
        // the same order.
        const QStringList before = world->server.stickerIDs(pack);
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            const auto got = world->add(pack, bytes, QStringLiteral("🙂"));
            QVERIFY(std::holds_alternative<QString>(got));
            QCOMPARE(std::get<QString>(got), lang == MvLang::zh ? zh : en);
        }
        QCOMPARE(world->server.stickerIDs(pack), before);
    }
};

ZINDLE_TEST(TestStickerAdd)
#include "tst_sticker_add.moc"
