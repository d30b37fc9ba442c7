#pragma once
// Picture work shared by the media services: decoding upright by the EXIF orientation
// (scaled while decoding when an edge is given), fitting, turning and mirroring, and
// encoding as JPEG (laid over white) or PNG. Any thread; nothing is shared.

#include "host_export.h"
#include "embed/value.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace mv {

// Decodes the first frame and turns it upright; with an edge above 0 the longer side
// is brought down to the edge while decoding (never up). A null picture on failure.
// The result is 32-bit ARGB, not premultiplied.
QImage DecodePictureBytes(const QByteArray &bytes, int edge);
QImage DecodePictureFile(const QString &path, int edge);
// The longer side brought down to the edge (each side at least 1); unchanged when the
// edge is 0 or not below the longer side.
ZINDLE_HOST_EXPORT QImage FitBitmap(const QImage &picture, int edge);
// Turned clockwise by a multiple of 90 degrees (negative ones counted from 360); any
// other angle, and 0, leave it unchanged.
ZINDLE_HOST_EXPORT QImage RotateBitmap(const QImage &picture, int degrees);
// Mirrored left to right.
QImage MirrorBitmap(const QImage &picture);
// JPEG with the quality clamped into 0 to 1; transparent pixels laid over white.
// Empty on failure.
QByteArray EncodeJpeg(const QImage &picture, double quality);
QByteArray EncodePng(const QImage &picture);
// The JPEG bytes as a channel value, or null for a null picture or a failed encoding.
embed::Value JpegValue(const QImage &picture, double quality);
// The "compressImage" job: the bytes (or, without bytes, the file at the path) decoded
// upright within the edge and encoded as JPEG; null when nothing decodes; the input
// bytes when encoding fails.
embed::Value CompressImage(const QByteArray &bytes, const QString &path, int edge, double quality);

} // namespace mv
