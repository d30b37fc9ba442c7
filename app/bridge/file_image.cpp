#include "bridge/file_image.h"

#include "bridge/app_folders.h"
#include "core/disk_images.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace mv {

QCoro::Task<QImage> FileImage::load(int width) const
{
    const QString path = m_path;
    QFuture<QImage> read = QtConcurrent::run([path, width] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QImage();
        return decodePicture(file.readAll(), width);
    });
    co_return co_await read;
}

std::optional<FileImage> bridgeFileImage(const QString &path)
{
    if (!bridgeFileExists(path))
        return std::nullopt;
    return FileImage(path);
}

} // namespace mv
