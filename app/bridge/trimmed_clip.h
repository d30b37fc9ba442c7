#pragma once
// TrimmedClip: the result of one re-encode of a video by the program.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace mv {

struct TrimmedClip {
    QByteArray bytes;
    QString mime;    // "video/mp4" when the program named none
    QString name;    // "clip.mp4" when the program named none
    int64_t seconds = 0;
    QString path;    // the program's new file
    bool mute = false;
    QString quality;
};

} // namespace mv
