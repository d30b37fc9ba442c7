#pragma once
// Sticker files the tests make: a picture as PNG bytes, a gzip stream (a vector
// sticker is a gzip-compressed animation) and a small animated GIF.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>

#include <zlib.h>

namespace stickertest {

inline QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

inline QByteArray gzipBytes(const QByteArray &in)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(in.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// An animated GIF of `w` × `h` with one frame per colour (at most four colours), each
// shown for `delayCs` hundredths of a second. The picture data is written with a clear
// code before every two pixels, so every code stays three bits wide.
inline QByteArray gifBytes(int w, int h, const QList<QColor> &frames, int delayCs = 10)
{
    QByteArray out("GIF89a");
    const auto le16 = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    le16(w);
    le16(h);
    out.append(char(0xF1)); // a global table of four colours
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 4; ++i) {
        const QColor c = i < frames.size() ? frames.at(i) : QColor(Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
    for (int f = 0; f < frames.size() && f < 4; ++f) {
        out.append("\x21\xF9\x04\x00", 4);
        le16(delayCs);
        out.append("\x00\x00", 2);
        out.append(char(0x2C));
        le16(0);
        le16(0);
        le16(w);
        le16(h);
        out.append(char(0));
        out.append(char(2)); // the smallest code size
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        const auto put = [&](int code) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        const int pixels = w * h;
        for (int i = 0; i < pixels; ++i) {
            if (i % 2 == 0)
                put(4); // clear
            put(f);
        }
        put(5); // end
        if (count > 0)
            data.append(char(bits & 0xFF));
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

} // namespace stickertest
