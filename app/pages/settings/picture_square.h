#pragma once
// The square picture of an avatar or a group picture, made from a picked picture: the
// crop page is not built yet, so the centre square is cut and scaled to 512 × 512 PNG.

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace mv {

inline constexpr int kSquarePictureSide = 512;

// The centre square of the picture, 512 × 512, as PNG; none when the bytes are not a
// picture.
std::optional<QByteArray> centreSquarePng(const QByteArray &picture);

// How a picked picture becomes the square PNG to upload (context, picture bytes, the
// title of the crop step); none when the user gave up or it is not a picture.
using SquarePicture = std::function<QCoro::Task<std::optional<QByteArray>>(QWidget *, QByteArray, QString)>;
// The seam's default: the centre square, without asking.
SquarePicture centreSquarePicture();

} // namespace mv
