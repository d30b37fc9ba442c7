#pragma once
// The long-press preview of a sticker: the sticker large and playing over a dimmed
// window, with send, favourite and open-pack actions. Escape or a tap outside closes it.

#include "services/sticker.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class QWidget;

namespace mv {
class StickerShelf;
}

namespace mv::stickers {

// Completes when the preview closes. `onSend` and `onOpenPack` may be none: their
// actions are left out then.
QCoro::Task<> showStickerPreview(QWidget *screen, std::shared_ptr<StickerShelf> shelf, Sticker sticker,
                                 std::function<void()> onSend = {}, std::function<void()> onOpenPack = {});

// The preview open over the window, or nullptr (tests).
QWidget *openStickerPreview(const QWidget *screen);

} // namespace mv::stickers
