#pragma once
// The small texts and rules of file messages that the file row, the file page, the
// downloads page and the shared-media tabs share: a name's extension, whether a file
// opens in the media viewer, the size label, the badge colour, and the name shortened
// in the middle so that its extension stays in view. Widget-free.

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>

namespace mv {

// The part after the last ".", lower-cased; empty without a ".", for a name ending in
// ".", and when that part has 6 or more characters.
QString fileExtension(const QString &name);
// "image" or "video" for a name whose extension the media viewer shows; else empty.
QString viewableKind(const QString &name);
// Empty for 0 or less; "512 B"; else KB, MB or GB with one decimal below 100 and none
// from 100 on ("1.5 KB", "100 KB", "5120 GB").
QString fileSizeLabel(int64_t bytes);
// The badge colour of an extension as fileExtension gives it (the accent blue for any
// other, and for none).
QColor fileBadgeColour(const QString &extension);

// The text shortened in the middle until it fits the width: the extension (at most 8
// characters with its dot, the dot not first) is kept, and of the stem as many
// characters as fit, the first half before "…" and the rest from its end after it.
// `measure` gives a text's width in the unit of maxWidth.
QString middleEllipsis(const QString &text, double maxWidth, const std::function<double(const QString &)> &measure);

} // namespace mv
