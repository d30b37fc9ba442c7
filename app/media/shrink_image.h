#pragma once
// Pictures on their way out: the shrinker every sent or uploaded picture goes through
// (the program's JPEG first, the toolkit's redraw when the program gives nothing), and
// the name and size rules the send path applies to its result.

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>

namespace mv {

inline constexpr int kShrinkEdge = 1600;

// Exactly one of: the program's JPEG (longest edge at most 1600); a copy of `bytes`
// (already small enough, or the toolkit's encoder gave nothing); a PNG of the reduced
// picture; an empty list (the program gave nothing and there are no bytes). Throws
// std::runtime_error when the bytes cannot be decoded.
QCoro::Task<QByteArray> shrinkImage(QByteArray bytes, QString path = {});
// The toolkit's half of shrinkImage alone (the bytes given back, or a PNG at most 1600
// on its longest edge). Throws std::runtime_error when they cannot be decoded.
QByteArray shrinkInToolkit(const QByteArray &bytes);

// The bytes start with the JPEG signature (FF D8 FF).
bool jpegMagic(const QByteArray &bytes);
// ".jpg"/".jpeg" names are kept; a name without a stem becomes "photo.jpg", any other
// has its extension replaced by ".jpg".
QString jpegName(const QString &name);
// As jpegName for ".png" ("photo.png").
QString pngName(const QString &name);
// The decoded size of the first frame; (0, 0) when it cannot be decoded.
QSize imageSize(const QByteArray &bytes);

} // namespace mv
