// Video stickers: a WebM added to a pack reaches every client as an animated WebP of the
// output size, cut to its window and keeping its transparency; a clip that cannot be read
// or a window that is not allowed is refused; an imported set's video stickers arrive
// converted and the view plays them. A clip uploaded first and added by its address is
// made the same way; asks that do not fit the clip are refused as the asker's fault.

#include "test_main.h"

#include "run_task.h"

#include "core/chat_api_exception.h"
#include "services/social_api.h"
#include "services/sticker_api.h"
#include "stickers/pack_lines.h"
#include "stickers/sticker_frames.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_view.h"
#include "ui/toolkit/net_image.h"

#include "demo_videos.h"
#include "dev_server.h"
#include "sticker_state.h"
#include "sticker_world.h"

#include <QBuffer>
#include <QImageReader>
#include <QScopeGuard>
#include <QTest>

using namespace mv;
using namespace mv::stickers;

namespace cliptest {

// One clip for every case: 60 frames (2 s at 30 a second), a disc on a clear backdrop.
const QByteArray &clip()
{
    static const QByteArray bytes = devserver::makeStickerWebm(96, 60, 30);
    return bytes;
}

struct ClipWorld : stickertest::StickerWorld {
    ClipWorld() : StickerWorld(QStringLiteral("cleo")) {}
    QString pack = server.addStickerPack(me.userID, QStringLiteral("Clips"), 0, false);
    std::variant<StickerPack, QString> add(const QByteArray &bytes, const StickerAddParams &params = {})
    {
        auto out = zt::launch(shelf->api().add(pack, QString(), QString::fromLatin1(bytes.toBase64()),
                                               QStringLiteral("🎬"), params, QString()));
        if (!QTest::qWaitFor([&] { return out->done; }, 30000))
            return QStringLiteral("no answer");
        if (out->value)
            return *out->value;
        return errorText(out->error);
    }
    // The clip uploaded to the storage first and added by its address.
    std::variant<StickerPack, QString> addByAddress(const QByteArray &bytes, const StickerAddParams &params = {})
    {
        SocialApi social(me);
        auto up = zt::launch(social.uploadBytes(bytes, QStringLiteral("video/webm"), QStringLiteral("clip.webm")));
        if (!QTest::qWaitFor([&] { return up->done; }, 30000) || !up->value)
            return QStringLiteral("not uploaded");
        auto out = zt::launch(shelf->api().add(pack, *up->value, QString(), QStringLiteral("🎬"), params, QString()));
        if (!QTest::qWaitFor([&] { return out->done; }, 30000))
            return QStringLiteral("no answer");
        if (out->value)
            return *out->value;
        return errorText(out->error);
    }
    // The text a refusal shows, or empty when the sticker was made.
    QString refusalOf(const QByteArray &bytes, const StickerAddParams &params)
    {
        auto out = zt::launch(shelf->api().add(pack, QString(), QString::fromLatin1(bytes.toBase64()),
                                               QStringLiteral("🎬"), params, QString()));
        if (!QTest::qWaitFor([&] { return out->done; }, 30000) || !out->error)
            return {};
        return errorText(out->error);
    }
};

struct Frames {
    QByteArray format;
    int count = 0;
    QSize size;
    int delay = 0;
    QImage first;
};

Frames framesOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Frames f;
    f.format = reader.format();
    f.first = reader.read();
    f.size = f.first.size();
    f.delay = reader.nextImageDelay();
    f.count = 1;
    while (reader.canRead() && !reader.read().isNull())
        ++f.count;
    return f;
}

} // namespace cliptest

using namespace cliptest;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QList<double>>)

class TestStickerClips : public QObject {
    Q_OBJECT
    std::unique_ptr<ClipWorld> world;

private slots:
    void cleanup()
    {
        world.reset();
        mvApplyLang(MvLang::zh);
    }

    // The window decides how many frames the sticker keeps (at most 30 a second); the
    // backdrop stays clear and the disc solid, at 512 on the longer side.
    void aWebmBecomesAnAnimatedWebp_data()
    {
        QTest::addColumn<std::optional<double>>("start");
        QTest::addColumn<std::optional<double>>("length");
        QTest::addColumn<int>("frames");
        QTest::newRow("the whole clip") << std::optional<double>() << std::optional<double>() << 60;
        QTest::newRow("one second from the middle") << std::optional<double>(0.5) << std::optional<double>(1.0) << 30;
        QTest::newRow("a window past the end") << std::optional<double>(1.5) << std::optional<double>(3.0) << 15;
    }
    void aWebmBecomesAnAnimatedWebp()
    {
        QFETCH(std::optional<double>, start);
        QFETCH(std::optional<double>, length);
        QFETCH(int, frames);
        QVERIFY(!clip().isEmpty());
        world = std::make_unique<ClipWorld>();
        StickerAddParams params;
        params.start = start;
        params.length = length;
        const auto got = world->add(clip(), params);
        QVERIFY2(std::holds_alternative<StickerPack>(got), qPrintable(std::get_if<QString>(&got) ? std::get<QString>(got) : QString()));
        const Sticker s = std::get<StickerPack>(got).stickers.first();
        QCOMPARE(s.fmt, QStringLiteral("webp"));
        QVERIFY(s.anim);
        QCOMPARE(QSize(s.w, s.h), QSize(512, 512));
        const Frames stored = framesOf(world->server.stickerFile(world->pack, s.id));
        QCOMPARE(stored.format, QByteArray("webp"));
        QCOMPARE(stored.size, QSize(512, 512));
        QCOMPARE(stored.count, frames);
        QCOMPARE(stored.delay, 33);
        QCOMPARE(qAlpha(stored.first.pixel(4, 4)), 0); // the clear backdrop
        int solid = 0;                                  // the disc, somewhere on the middle row
        for (int x = 0; x < 512; ++x)
            solid = std::max(solid, qAlpha(stored.first.pixel(x, 256)));
        QCOMPARE(solid, 255);
    }

    // A clip too large to go inline comes by its address and is made the same way: its
    // alpha is kept whichever way it came.
    void aWebmKeepsItsAlphaEitherWay_data()
    {
        QTest::addColumn<bool>("byAddress");
        QTest::newRow("inline") << false;
        QTest::newRow("by address") << true;
    }
    void aWebmKeepsItsAlphaEitherWay()
    {
        QFETCH(bool, byAddress);
        world = std::make_unique<ClipWorld>();
        StickerAddParams params;
        params.start = 0.5;
        params.length = 1.0;
        const auto got = byAddress ? world->addByAddress(clip(), params) : world->add(clip(), params);
        QVERIFY2(std::holds_alternative<StickerPack>(got), qPrintable(std::get_if<QString>(&got) ? std::get<QString>(got) : QString()));
        const Sticker s = std::get<StickerPack>(got).stickers.first();
        const Frames stored = framesOf(world->server.stickerFile(world->pack, s.id));
        QCOMPARE(stored.size, QSize(512, 512));
        QCOMPARE(stored.count, 30);
        QCOMPARE(qAlpha(stored.first.pixel(4, 4)), 0);
        QCOMPARE(qAlpha(stored.first.pixel(4, 507)), 0);
        int solid = 0;
        for (int x = 0; x < 512; ++x)
            solid = std::max(solid, qAlpha(stored.first.pixel(x, 256)));
        QCOMPARE(solid, 255);
    }

    // An ask that does not fit a clip is the asker's fault, told as such, and nothing is
    // stored; a clip that cannot give the window asked for is the file's.
    void asksThatDoNotFit_data()
    {
        QTest::addColumn<std::optional<QList<double>>>("crop");
        QTest::addColumn<std::optional<double>>("start");
        QTest::addColumn<std::optional<double>>("length");
        QTest::addColumn<QString>("why");
        const auto none = std::optional<double>();
        const auto whole = std::optional<QList<double>>();
        const QString args = QStringLiteral("填写的内容不对");
        QTest::newRow("a crop of three numbers") << std::optional<QList<double>>(QList<double>{0, 0, 0.5}) << none
                                                 << none << args;
        QTest::newRow("a crop past the frame's edge")
            << std::optional<QList<double>>(QList<double>{0.6, 0, 0.5, 0.5}) << none << none << args;
        QTest::newRow("a crop that is not square") << std::optional<QList<double>>(QList<double>{0, 0, 1, 0.5})
                                                   << none << none << args;
        QTest::newRow("a start without a length") << whole << std::optional<double>(0.5) << none << args;
        QTest::newRow("a window under half a second") << whole << std::optional<double>(0.0)
                                                      << std::optional<double>(0.2) << args;
        QTest::newRow("a window that fits the clip but runs past its end")
            << whole << std::optional<double>(1.5) << std::optional<double>(1.0) << QStringLiteral("这个文件转换不了");
    }
    void asksThatDoNotFit()
    {
        QFETCH(std::optional<QList<double>>, crop);
        QFETCH(std::optional<double>, start);
        QFETCH(std::optional<double>, length);
        QFETCH(QString, why);
        world = std::make_unique<ClipWorld>();
        StickerAddParams params;
        params.crop = crop;
        params.start = start;
        params.length = length;
        mvApplyLang(MvLang::zh);
        QCOMPARE(world->refusalOf(clip(), params), why);
        QVERIFY(world->server.stickerIDs(world->pack).isEmpty());
    }

    // A square cut of a quarter of the frame fills the whole sticker.
    void aCutIsKept()
    {
        world = std::make_unique<ClipWorld>();
        StickerAddParams params;
        params.crop = QList<double>{0.5, 0, 0.5, 0.5};
        const auto got = world->add(clip(), params);
        QVERIFY(std::holds_alternative<StickerPack>(got));
        const Sticker s = std::get<StickerPack>(got).stickers.first();
        QCOMPARE(QSize(s.w, s.h), QSize(512, 512));
        const Frames stored = framesOf(world->server.stickerFile(world->pack, s.id));
        QCOMPARE(stored.size, QSize(512, 512));
        // The disc starts left of the centre, outside the right half's top quarter.
        QCOMPARE(qAlpha(stored.first.pixel(256, 256)), 0);
    }

    // Nothing is stored for a clip that cannot be made into a sticker; the service's
    // text in both languages.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::optional<double>>("start");
        QTest::addColumn<std::optional<double>>("length");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        const QString zh = QStringLiteral("这个文件转换不了");
        const QString en = QStringLiteral("This file can't be converted");
        QTest::newRow("cut before its first frame") << clip().left(200) << std::optional<double>() << std::optional<double>()
                                   << zh << en;
        QTest::newRow("only the mark") << QByteArray("\x1A\x45\xDF\xA3 and nothing else") << std::optional<double>()
                                       << std::optional<double>() << zh << en;
        QTest::newRow("a window after the clip") << clip() << std::optional<double>(5.0) << std::optional<double>(1.0)
                                                 << zh << en;
    }
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(std::optional<double>, start);
        QFETCH(std::optional<double>, length);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        world = std::make_unique<ClipWorld>();
        StickerAddParams params;
        params.start = start;
        params.length = length;
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            const auto got = world->add(bytes, params);
            QVERIFY(std::holds_alternative<QString>(got));
            QCOMPARE(std::get<QString>(got), lang == MvLang::zh ? zh : en);
        }
        QVERIFY(world->server.stickerIDs(world->pack).isEmpty());
    }

    // A window longer than a video sticker may be is a bad request, never a longer sticker.
    void aLongWindowIsRefused()
    {
        world = std::make_unique<ClipWorld>();
        StickerAddParams params;
        params.length = 4;
        QVERIFY(std::holds_alternative<QString>(world->add(clip(), params)));
        QVERIFY(world->server.stickerIDs(world->pack).isEmpty());
    }

    // An imported set's video stickers come converted, and a moving view plays them:
    // frames follow one another.
    void importedVideoStickersPlay()
    {
        world = std::make_unique<ClipWorld>();
        const StickerApi api = world->shelf->api();
        StickerImport job = zt::runToEnd(api.importTelegram(QStringLiteral("https://t.me/addstickers/ZindleClips")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                world->clock.advance(1000);
                job = zt::runToEnd(api.importState(job.job));
                return job.finished;
            },
            30000));
        QVERIFY(job.pack);
        QCOMPARE(job.skipped, 0);
        const StickerPack pack = *job.pack;
        QCOMPARE(pack.stickers.size(), 3);
        const Sticker video = pack.stickers.at(1);
        QCOMPARE(video.fmt, QStringLiteral("webp"));
        QVERIFY(video.anim);
        QVERIFY(framesOf(world->server.stickerFile(pack.id, video.id)).count > 1);

        // The file as the disk cache hands it over.
        const QByteArray file = world->server.stickerFile(pack.id, video.id);
        setNetBytesLoader([file, url = video.url()](const QString &asked, std::function<void(std::optional<QByteArray>)> done) {
            done(asked == url ? std::optional<QByteArray>(file) : std::nullopt);
        });
        const auto unset = qScopeGuard([] { setNetBytesLoader({}); });
        StickerView view(video, 64, false, world->base);
        view.show();
        QTRY_COMPARE_WITH_TIMEOUT(view.look(), StickerView::Look::Picture, 10000);
        const std::shared_ptr<FrameSource> source = FrameSource::of(video, int(std::lround(dp(64) * view.devicePixelRatioF())));
        const QImage first = source->frame();
        QTRY_VERIFY_WITH_TIMEOUT(source->frame() != first, 5000);
    }
};

ZINDLE_TEST(TestStickerClips)
#include "tst_sticker_clips.moc"
