#pragma once
// The road by which a sticker gets into an own pack: the source dialog (album or any
// file), then a ready sticker file of the outside formats goes to the service as it is
// (inline up to 3 MiB, else uploaded first) with the emoji picked in a sheet, under a
// blocking progress dialog whose failure shows the reason; a picture, a GIF or a video
// opens the sticker editor.

#include "bridge/picked_file.h"
#include "services/sticker.h"
#include "services/sticker_api.h"
#include "stickers/sticker_editor_page.h"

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
    // Uploads a file and gives its address (the account's social client; the time
    // limit in milliseconds).
    std::function<QCoro::Task<QString>(PickedFile, int64_t timeoutMs)> upload{};
    RecentEmoji *recent = nullptr;
    // The editor's player of a video and its crop page (tests set their own).
    std::function<VideoPlayerPtr(const QString &path)> makePlayer{};
    std::function<QCoro::Task<std::optional<QByteArray>>(QWidget *context, QByteArray bytes)> crop{};
};

// The editor's inputs made from the road's.
StickerEditorInputs editorInputs(const StickerAddInputs &in);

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
