#pragma once
// One picture on its way to object storage, as the moments and the group
// notices send it: shrunk (a GIF is left as it is, animation kept), renamed for
// a JPEG, measured, and uploaded through the account's SocialApi. Each step has
// its own time limit on the process clock.

#include "bridge/picked_file.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>

namespace mv {

class SocialApi;

inline constexpr int64_t kPictureShrinkLimitMs = 60'000;
inline constexpr int64_t kPictureMeasureLimitMs = 10'000;
inline constexpr int64_t kPictureUploadLimitMs = 60'000;

struct UploadedPicture {
    int64_t height = 0;
    QString url;
    int64_t width = 0;
};

// The picture's size (width, height) from its first frame; 0 by 0 when it does
// not decode.
struct PictureSize {
    int64_t height = 0;
    int64_t width = 0;
};
PictureSize imageSizeOf(const QByteArray &bytes);

// The stem of a name (up to its last "." when there is a "." after its first
// character, else `fallback`) followed by the extension.
QString renamedAs(const QString &name, const QString &extension, const QString &fallback);

// Prepares and uploads one picture. Raises ChatApiException when the picture
// takes too long to shrink ("图片处理太久，点一下重试"), shrinks to nothing
// ("图片打不开"), or the upload is refused; a transport failure of the upload
// passes on as it is.
QCoro::Task<UploadedPicture> uploadPicture(SocialApi &social, PickedFile file);

} // namespace mv
