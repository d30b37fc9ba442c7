#pragma once
// The square picture of a channel: a picked picture cut square (the crop step), as PNG.

#include "bridge/picked_file.h"
#include "pages/settings/picture_square.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace mv {

using PicturePicker = std::function<QCoro::Task<std::optional<PickedFile>>()>;

// Picks a picture (`pick`, none: the plain picker of pictures) and cuts it square
// (`square`, none: the centre square) under the title "裁剪头像". Nothing when the user
// gives up, the context went away, or the picker failed (no message is due).
QCoro::Task<std::optional<QByteArray>> pickChannelPicture(QWidget *context, PicturePicker pick, SquarePicture square);

} // namespace mv
