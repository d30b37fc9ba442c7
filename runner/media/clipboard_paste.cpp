#include "media/clipboard_paste.h"

#include "media/inbox.h"
#include "media/picture.h"
#include "media/private_temp.h"
#include "ui_task_queue.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <system_error>
#include <thread>

namespace mv {

bool IsPasteMedia(const QString &path)
{
    static const QStringList kinds = {
        QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".gif"),
        QStringLiteral(".webp"), QStringLiteral(".heic"), QStringLiteral(".bmp"), QStringLiteral(".tif"),
        QStringLiteral(".tiff"), QStringLiteral(".mp4"), QStringLiteral(".mov"), QStringLiteral(".m4v"),
        QStringLiteral(".webm"),
    };
    return kinds.contains(FileExtension(path));
}

PasteJob TakePasteSnapshot()
{
    PasteJob job;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return job;
    if (data->hasUrls()) {
        for (const QString &path : LocalFilesOf(data->urls())) {
            if (IsPasteMedia(path))
                job.paths << path;
        }
    }
    if (!job.paths.isEmpty())
        return job;
    job.png = data->data(QStringLiteral("image/png"));
    if (job.png.isEmpty() && data->hasImage())
        job.picture = qvariant_cast<QImage>(data->imageData());
    return job;
}

embed::Value::List RunPaste(const PasteJob &job)
{
    if (!job.paths.isEmpty())
        return CopyAndDescribe(job.paths);
    QByteArray png = job.png;
    if (png.isEmpty() && !job.picture.isNull() && job.picture.width() > 0 && job.picture.height() > 0) {
        // A bare picture on the clipboard is taken as fully opaque, like a screenshot.
        png = EncodePng(job.picture.convertToFormat(QImage::Format_RGB32));
    }
    if (png.isEmpty())
        return {};
    const QString folder = InboxFolder();
    if (folder.isEmpty())
        return {};
    const QString path = folder + QStringLiteral("zindle-paste-") + NewGuidDigits() + QStringLiteral(".png");
    if (!CreateExclusive(path, png))
        return {};
    return {DescribeFile(path, path)};
}

void PasteFiles(std::function<void(embed::Value::List files)> reply)
{
    PasteJob job = TakePasteSnapshot();
    try {
        std::thread([job = std::move(job), reply]() {
            embed::Value::List files = RunPaste(job);
            PostToUi([reply, files = std::move(files)]() mutable { reply(std::move(files)); });
        }).detach();
    } catch (const std::system_error &) {
        reply({});
    }
}

} // namespace mv
