#pragma once
// The road by which a sticker gets into an own pack: the source dialog (album or any
// file), then a ready sticker file of the outside formats goes to the service as it is
// (inline up to 3 MiB, else uploaded first) with the emoji picked in a sheet, and a
// still picture is composed here into a PNG of the output box; both run under a
// blocking progress dialog whose failure shows the reason.

#include "bridge/picked_file.h"
#include "services/sticker.h"
#include "services/sticker_api.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace mv {
class RecentEmoji;
}

namespace mv::stickers {

struct StickerAddInputs {
    StickerApi api;
    // Uploads a file and gives its address (the account's social client).
    std::function<QCoro::Task<QString>(PickedFile)> upload{};
    RecentEmoji *recent = nullptr;
    // The sticker editor for a moving picture or a video: the updated pack or none.
    // Unset: that editor is not built yet, and such files are left alone.
    std::function<QCoro::Task<std::optional<StickerPack>>(QWidget *context, PickedFile file)> editMoving{};
};

// A still picture as the PNG the service takes: scaled so its longer side is 512 px
// (transparency kept); empty when it cannot be read.
QByteArray composeStillSticker(const QByteArray &bytes);

// The source dialog: a picked file, or none (cancelled or the picker failed, which
// shows its text).
QCoro::Task<std::optional<PickedFile>> pickStickerSource(QWidget *context);
// The emoji sheet: the emoji picked, or none when dismissed.
QCoro::Task<std::optional<QString>> pickStickerEmoji(QWidget *context, RecentEmoji &recent);
// Runs the call under the blocking progress dialog; none (after a toast) when it failed.
QCoro::Task<std::optional<StickerPack>> underStickerBusy(QWidget *context, std::function<QCoro::Task<StickerPack>()> call);
// The whole road for the pack; the updated pack, or none when the user gave up or it failed.
QCoro::Task<std::optional<StickerPack>> addStickerTo(QWidget *context, StickerAddInputs in, StickerPack pack);
// The same road for a file already picked.
QCoro::Task<std::optional<StickerPack>> addStickerFile(QWidget *context, StickerAddInputs in, StickerPack pack,
                                                        PickedFile file);

} // namespace mv::stickers
