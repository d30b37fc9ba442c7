#pragma once
// PickedFile: how every picked, dropped, pasted or recorded file travels through the
// application, with the naming rules for files the application keeps on disk.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace mv {

struct PickedFile {
    QString name;     // shown and sent ("file", "media" or "voice.m4a" when nothing better is known)
    QString type;     // MIME type; may be empty for dropped and pasted files
    QByteArray bytes; // empty when only the path is held
    int64_t seconds = 0;
    QString path;     // may be empty for content held only in memory
    int64_t size = 0; // 0 when no size was learned

    // size when above 0, else the number of bytes held.
    int64_t length() const { return size > 0 ? size : int64_t(bytes.size()); }
};

// The MIME type by the ending of the lower-cased name (pictures, videos, voice), else
// "application/octet-stream".
QString mimeOf(const QString &name);
// "video", "image" or "file", by the type first and the name's ending second.
QString mediaKindOf(const PickedFile &file);
// The name trimmed, each of \ / : * ? " < > | made "_"; "file" when nothing is left.
QString safeName(const QString &name);
// A path in the folder where no file is yet: the safe name, else "stem (n).ext" for
// n = 1, 2, … (a name whose only dot leads it has no extension).
QString freeFile(const QString &folder, const QString &name);

} // namespace mv
