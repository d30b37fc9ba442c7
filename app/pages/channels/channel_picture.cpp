/*
 * Runs two waits in a row, the picker and then the crop step, and returns the cropped bytes. The
 * context may be destroyed during either wait, so it is checked after both.
 */
#include "pages/channels/channel_picture.h"

#include "core/co_guard.h"
#include "core/lang.h"
#include "services/pickers.h"

#include <QFile>

namespace mv {

QCoro::Task<std::optional<QByteArray>> pickChannelPicture(QWidget *context, PicturePicker pick, SquarePicture square)
{
    CoGuard alive(context);
    std::optional<PickedFile> picked;
    try {
        if (pick) {
            picked = co_await pick();
        } else {
            const QString kind = QStringLiteral("image/*");
            picked = co_await pickLocalFile(kind);
        }
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (!picked || !alive)
        co_return std::nullopt;
    QByteArray bytes = picked->bytes;
    // Bytes already in memory win; the file is read only when the picker gave just a path.
    if (bytes.isEmpty() && !picked->path.isEmpty()) {
        QFile file(picked->path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    const SquarePicture cut = square ? square : centreSquarePicture();
    const QString title = L(QStringLiteral("裁剪头像"));
    const std::optional<QByteArray> png = co_await cut(context, bytes, title);
    if (!alive)
        co_return std::nullopt;
    co_return png;
}

} // namespace mv
