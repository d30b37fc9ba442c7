// The sticker service's "add": a new sticker at the end of an own pack, made only from
// what the service checked. `data` is decoded and sniffed: a picture becomes a still
// WebP sticker whose longer side is 512 px (cut to `crop`, a centred square given as
// four fractions, and with `overlay`, a PNG of the output size, laid over it); a
// gzip-compressed vector animation is inflated under a cap, must read as one, and is
// kept as it came; a GIF or a WebM video sticker becomes an animated WebP the way moving
// pictures by `src` do. `src` is an object of the service's own storage that the asker uploaded:
// a ready file too large to go inline (a vector animation or a picture, made as above; an
// animated WebP, kept), or a GIF, a video or a WebM, made into an animated WebP (cut to
// `crop`, to the window `start` and `length` for a clip with its own time, with
// `overlay`). Anything it cannot read is refused. The stand-in "cutout" is here too.

#include "core.h"
#include "dev_server.h"
#include "routes.h"
#include "services_state.h"
#include "sticker_motion.h"
#include "sticker_state.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QUrl>

#include <zlib.h>

#include <cmath>

namespace devserver {

namespace {

constexpr int kAddEdge = 512;
constexpr int kAddMaxStickers = 120;
constexpr qsizetype kAddMaxData = 4 * 1024 * 1024;       // decoded bytes of `data`
constexpr qint64 kAddMaxSrcFile = 16 * 1024 * 1024;     // a ready file uploaded first
constexpr qsizetype kAddMaxInflated = 8 * 1024 * 1024;   // a vector animation, inflated
constexpr int kAddMaxEmoji = 16;

HttpResponse unreadable() { return stickerRefusal(1001, QStringLiteral("这个文件转换不了")); }

// The gzip stream inflated, or none when it is not one or grows past the cap.
std::optional<QByteArray> gunzip(const QByteArray &in)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
        if (out.size() > kAddMaxInflated) {
            rc = Z_MEM_ERROR;
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// A vector animation: a JSON object with a frame rate, its frames and its layers.
bool isLottie(const QByteArray &json)
{
    boost::system::error_code ec;
    const json::value v = json::parse(std::string_view(json.constData(), size_t(json.size())), ec);
    if (ec || !v.is_object())
        return false;
    const json::object &o = v.as_object();
    return o.contains("fr") && o.contains("op") && o.contains("layers") && o.at("layers").is_array();
}

// The crop's four fractions in 0…1 inside the picture; none when absent, an error when
// they are not four numbers in range.
std::optional<QRectF> cropFractions(const json::object &params)
{
    if (!params.contains("crop"))
        return std::nullopt;
    const json::value &c = params.at("crop");
    if (!c.is_array() || c.as_array().size() != 4)
        argsError(QStringLiteral("crop is four fractions"));
    double f[4];
    for (int i = 0; i < 4; ++i) {
        const json::value &x = c.as_array()[size_t(i)];
        if (!x.is_number())
            argsError(QStringLiteral("crop is four fractions"));
        f[i] = x.to_number<double>();
        if (!(f[i] >= 0 && f[i] <= 1))
            argsError(QStringLiteral("crop is four fractions"));
    }
    if (f[0] + f[2] > 1.0001 || f[1] + f[3] > 1.0001 || f[2] <= 0 || f[3] <= 0)
        argsError(QStringLiteral("crop is not inside the picture"));
    return QRectF(f[0], f[1], std::min(f[2], 1 - f[0]), std::min(f[3], 1 - f[1]));
}

// The crop as a square of the picture's pixels (the whole picture without one).
std::optional<QRect> cropOf(const json::object &params, QSize size)
{
    const std::optional<QRectF> f = cropFractions(params);
    if (!f)
        return QRect(QPoint(0, 0), size);
    const QRect r(int(std::round(f->x() * size.width())), int(std::round(f->y() * size.height())),
                  int(std::round(f->width() * size.width())), int(std::round(f->height() * size.height())));
    if (std::abs(r.width() - r.height()) > 2)
        return std::nullopt;
    return r.intersected(QRect(QPoint(0, 0), size));
}

// A number of seconds of `params`; none when absent, an error when not a finite number.
std::optional<double> secondsOf(const json::object &params, const char *key)
{
    if (!params.contains(key))
        return std::nullopt;
    const json::value &v = params.at(key);
    if (!v.is_number())
        argsError(QStringLiteral("%1 is a number of seconds").arg(QLatin1String(key)));
    const double x = v.to_number<double>();
    if (!std::isfinite(x))
        argsError(QStringLiteral("%1 is a number of seconds").arg(QLatin1String(key)));
    return x;
}

// The stored file behind an address of this service's storage, when the asker uploaded
// it; the service never fetches an outside address.
std::optional<QString> ownUpload(DevServerPrivate &d, const QString &src, const QString &userID)
{
    const QUrl url(src, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    const QString prefix = QStringLiteral("/openim/");
    if (!path.startsWith(prefix) || path.contains(QLatin1String("..")))
        return std::nullopt;
    const ServicesState &s = servicesOf(d);
    const auto object = s.objects.constFind(path.mid(prefix.size()));
    if (object == s.objects.cend())
        return std::nullopt;
    const auto form = s.forms.constFind(object->formID);
    if (form == s.forms.cend() || form->userID != userID)
        return std::nullopt;
    return object->file;
}

// What a moving sticker keeps of its source, as asked.
MotionCut motionCutOf(const json::object &params, const QString &overlay)
{
    MotionCut cut;
    cut.crop = cropFractions(params);
    cut.start = secondsOf(params, "start");
    cut.length = secondsOf(params, "length");
    if (!overlay.isEmpty()) {
        const auto png = QByteArray::fromBase64Encoding(overlay.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!png || !cut.overlay.loadFromData(*png, "PNG"))
            argsError(QStringLiteral("overlay is not a PNG"));
    }
    return cut;
}

QSize fitted(QSize s)
{
    const double m = std::max(s.width(), s.height());
    return QSize(int(std::round(s.width() * kAddEdge / m)), int(std::round(s.height() * kAddEdge / m)));
}

} // namespace

HttpResponse addSticker(DevServerPrivate &d, const RouteCall &c)
{
    const Args args = c.args();
    const QString packID = args.text("packID");
    const QString emoji = args.optText("emoji").trimmed();
    const QString data = args.optText("data");
    const QString src = args.optText("src");
    const QString overlay = args.optText("overlay");
    const json::object params = c.body.contains("params") && c.body.at("params").is_object()
                                    ? c.body.at("params").as_object()
                                    : json::object{};
    if (emoji.isEmpty() || emoji.size() > kAddMaxEmoji)
        argsError(QStringLiteral("one emoji is needed"));
    StickerState &s = stickersOf(d);
    auto own = ownPack(s, packID, c.who.userID);
    if (auto *r = std::get_if<HttpResponse>(&own))
        return *r;
    StickerPackRecord &p = *std::get<StickerPackRecord *>(own);
    if (p.stickers.size() >= kAddMaxStickers)
        return stickerRefusal(1001, QStringLiteral("一个表情包最多 120 个表情"));
    if (data.isEmpty() == src.isEmpty())
        argsError(QStringLiteral("one of data and src is needed"));
    const auto nextID = [&p] {
        int next = 0;
        for (const json::object &o : std::as_const(p.stickers))
            next = std::max(next, qstr(o.at("id").as_string()).mid(1).toInt() + 1);
        return QStringLiteral("s%1").arg(next);
    };
    // A moving sticker made by the one converter: stored as an animated WebP of its box.
    const auto addMoving = [&](const MotionResult &made) {
        if (const MotionRefusal *no = std::get_if<MotionRefusal>(&made)) {
            if (no->badRequest)
                argsError(no->why);
            return unreadable();
        }
        const MotionSticker &m = std::get<MotionSticker>(made);
        const QString stickerID = nextID();
        const QString key = putObject(d, QStringLiteral("sticker/%1/%2.webp").arg(p.id, stickerID),
                                      QStringLiteral("image/webp"), m.webp);
        p.stickers.append(json::object{{"id", jstr(stickerID)}, {"pack", jstr(p.id)}, {"thumb", ""},
                                       {"emoji", jstr(emoji)}, {"key", jstr(key)}, {"fmt", "webp"},
                                       {"anim", true}, {"w", m.box.width()}, {"h", m.box.height()}});
        ++p.ver;
        for (StickerUserRecord &u : s.users)
            u.ver += u.packs.contains(p.id) ? 1 : 0;
        return d.ok(packJson(p, c.who.userID, s));
    };
    QByteArray bytes;
    if (!src.isEmpty()) {
        const std::optional<QString> file = ownUpload(d, src, c.who.userID);
        if (!file)
            argsError(QStringLiteral("src is not an upload of this user"));
        // A ready sticker file that was too large to send inline: a vector animation or
        // a picture goes the way inline files go, an animated WebP is kept as it is.
        QFile stored(*file);
        if (!stored.open(QIODevice::ReadOnly))
            return unreadable();
        const QByteArray head = stored.peek(16);
        QBuffer sniff;
        sniff.setData(head);
        sniff.open(QIODevice::ReadOnly);
        const QByteArray format = QImageReader::imageFormat(&sniff);
        const bool ready = head.startsWith("\x1f\x8b") || (!format.isEmpty() && format != "gif" && format != "svg");
        if (ready) {
            if (stored.size() > kAddMaxSrcFile)
                return stickerRefusal(1001, QStringLiteral("文件太大了"));
            bytes = stored.readAll();
            QBuffer in;
            in.setData(bytes);
            QImageReader reader(&in);
            reader.setAllocationLimit(256);
            if (reader.format() == "webp" && reader.supportsAnimation() && reader.imageCount() > 1) {
                const QSize size = reader.size();
                if (size.isEmpty() || size.width() > 1024 || size.height() > 1024)
                    return unreadable();
                const QString stickerID = nextID();
                const QString key = putObject(d, QStringLiteral("sticker/%1/%2.webp").arg(p.id, stickerID),
                                              QStringLiteral("image/webp"), bytes);
                const QSize box = fitted(size);
                p.stickers.append(json::object{{"id", jstr(stickerID)}, {"pack", jstr(p.id)}, {"thumb", ""},
                                               {"emoji", jstr(emoji)}, {"key", jstr(key)}, {"fmt", "webp"},
                                               {"anim", true}, {"w", box.width()}, {"h", box.height()}});
                ++p.ver;
                for (StickerUserRecord &u : s.users)
                    u.ver += u.packs.contains(p.id) ? 1 : 0;
                return d.ok(packJson(p, c.who.userID, s));
            }
        }
        stored.close();
    }
    if (!src.isEmpty() && bytes.isEmpty()) {
        const std::optional<QString> file = ownUpload(d, src, c.who.userID);
        return addMoving(motionStickerOfFile(*file, motionCutOf(params, overlay)));
    }
    if (bytes.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || (*decoded).isEmpty())
            argsError(QStringLiteral("data is not Base64"));
        if ((*decoded).size() > kAddMaxData)
            return stickerRefusal(1001, QStringLiteral("文件太大了"));
        bytes = *decoded;
    }
    // A WebM or a GIF sent inline moves: it is made the way an uploaded one is.
    if (looksLikeWebm(bytes) || looksLikeGif(bytes))
        return addMoving(motionStickerOf(bytes, motionCutOf(params, overlay)));
    const QString stickerID = nextID();
    json::object sticker{{"id", jstr(stickerID)}, {"pack", jstr(p.id)}, {"thumb", ""}, {"emoji", jstr(emoji)}};

    if (bytes.startsWith("\x1f\x8b")) {
        const std::optional<QByteArray> inflated = gunzip(bytes);
        if (!inflated || !isLottie(*inflated))
            return unreadable();
        const QString key = putObject(d, QStringLiteral("sticker/%1/%2.tgs").arg(p.id, stickerID),
                                      QStringLiteral("application/json"), bytes);
        sticker["key"] = jstr(key);
        sticker["fmt"] = "tgs";
        sticker["anim"] = true;
        sticker["w"] = kAddEdge;
        sticker["h"] = kAddEdge;
    } else {
        QBuffer in;
        in.setData(bytes);
        QImageReader reader(&in);
        reader.setAllocationLimit(256);
        const QByteArray format = reader.format();
        if (format.isEmpty() || format == "svg" || format == "svgz")
            return unreadable();
        QImage image = reader.read();
        if (image.isNull())
            return unreadable();
        const std::optional<QRect> crop = cropOf(params, image.size());
        if (!crop || crop->isEmpty())
            argsError(QStringLiteral("crop is not a square inside the picture"));
        image = image.copy(*crop).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QSize box = fitted(image.size());
        QImage out = image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!overlay.isEmpty()) {
            const auto png = QByteArray::fromBase64Encoding(overlay.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            QImage layer;
            if (!png || !layer.loadFromData(*png, "PNG") || layer.size() != box)
                argsError(QStringLiteral("overlay is not a PNG of the output size"));
            QPainter painter(&out);
            painter.drawImage(0, 0, layer);
        }
        QByteArray webp;
        QBuffer buffer(&webp);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "webp");
        writer.setQuality(90);
        if (!writer.write(out))
            return unreadable();
        const QString key = putObject(d, QStringLiteral("sticker/%1/%2.webp").arg(p.id, stickerID),
                                      QStringLiteral("image/webp"), webp);
        sticker["key"] = jstr(key);
        sticker["fmt"] = "webp";
        sticker["anim"] = false;
        sticker["w"] = box.width();
        sticker["h"] = box.height();
    }
    p.stickers.append(sticker);
    ++p.ver;
    for (StickerUserRecord &u : s.users)
        u.ver += u.packs.contains(p.id) ? 1 : 0;
    return d.ok(packJson(p, c.who.userID, s));
}

// "cutout": the picture with its background made transparent. A stand-in, not a real
// background remover: it clears what a flood fill from the border reaches in the colour
// of the top left corner (within a small tolerance), which is enough for pictures on a
// plain backdrop.
HttpResponse cutoutPicture(DevServerPrivate &d, const RouteCall &c)
{
    constexpr int kTolerance = 24;
    const QString data = c.args().optText("data");
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (data.isEmpty() || !decoded || (*decoded).isEmpty())
        argsError(QStringLiteral("data is not Base64"));
    if ((*decoded).size() > kAddMaxData)
        return stickerRefusal(1001, QStringLiteral("文件太大了"));
    QBuffer in;
    in.setData(*decoded);
    QImageReader reader(&in);
    reader.setAllocationLimit(256);
    const QByteArray format = reader.format();
    QImage image = format.isEmpty() || format == "svg" || format == "svgz" ? QImage() : reader.read();
    if (image.isNull())
        return unreadable();
    image = image.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    const QRgb backdrop = image.pixel(0, 0);
    const auto near = [&](QRgb p) {
        return std::abs(qRed(p) - qRed(backdrop)) <= kTolerance && std::abs(qGreen(p) - qGreen(backdrop)) <= kTolerance
               && std::abs(qBlue(p) - qBlue(backdrop)) <= kTolerance;
    };
    QList<bool> seen(qsizetype(w) * h, false);
    QList<QPoint> todo;
    const auto visit = [&](int x, int y) {
        const qsizetype i = qsizetype(y) * w + x;
        if (seen[i] || !near(image.pixel(x, y)))
            return;
        seen[i] = true;
        todo.append(QPoint(x, y));
    };
    for (int x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    while (!todo.isEmpty()) {
        const QPoint p = todo.takeLast();
        image.setPixel(p, qRgba(0, 0, 0, 0));
        if (p.x() > 0)
            visit(p.x() - 1, p.y());
        if (p.x() + 1 < w)
            visit(p.x() + 1, p.y());
        if (p.y() > 0)
            visit(p.x(), p.y() - 1);
        if (p.y() + 1 < h)
            visit(p.x(), p.y() + 1);
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return d.ok(json::object{{"png", jstr(QString::fromLatin1(png.toBase64()))}});
}

// ---- test hooks

QByteArray DevServer::stickerFile(const QString &packID, const QString &stickerID) const
{
    for (const json::object &o : stickersOf(*d).packs.value(packID).stickers) {
        if (qstr(o.at("id").as_string()) != stickerID)
            continue;
        const auto object = servicesOf(*d).objects.constFind(qstr(o.at("key").as_string()));
        if (object == servicesOf(*d).objects.cend())
            return {};
        QFile file(object->file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return {};
}

} // namespace devserver
