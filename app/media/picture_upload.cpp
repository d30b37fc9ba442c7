/*
 * Turns a picked picture into an uploaded one in awaited steps: shrink, measure, upload. The first
 * two run as coroutines under finishWithin() and write into shared results, which stay valid for a
 * step still running when its limit passes. A shrink that is late or yields nothing ends the
 * upload with an exception, while a late measurement only leaves the size at 0 by 0.
 */
#include "media/picture_upload.h"

#include "core/chat_api_exception.h"
#include "core/lang.h"
#include "media/shrink_image.h"
#include "services/social_api.h"
#include "services/time_limit.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <exception>
#include <memory>

namespace mv {

namespace {

// Holds bytes after success or the error after a failure; both are empty when the shrink gave
// nothing back.
struct ShrinkOutcome {
    QByteArray bytes;
    std::exception_ptr error;
};

// Arguments are taken by value because the coroutine may go on after the caller has stopped
// waiting.
QCoro::Task<void> shrinkInto(QByteArray bytes, QString path, std::shared_ptr<ShrinkOutcome> out)
{
    try {
        out->bytes = co_await shrinkImage(std::move(bytes), std::move(path));
    } catch (...) {
        // Handed to the waiting upload, which decides what the user reads.
        out->error = std::current_exception();
    }
}

QCoro::Task<void> measureInto(QByteArray bytes, std::shared_ptr<PictureSize> out)
{
    // Most pictures tell their size in their header; the others are decoded, off the
    // UI thread.
    QFuture<PictureSize> measuring = QtConcurrent::run([bytes] { return imageSizeOf(bytes); });
    *out = co_await measuring;
}

} // namespace

PictureSize imageSizeOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Read without decoding; invalid when the format handler cannot tell, and then the first frame
    // is decoded below.
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0)
        return PictureSize{size.height(), size.width()};
    const QImage frame = reader.read();
    if (frame.isNull())
        return {};
    return PictureSize{frame.height(), frame.width()};
}

QString renamedAs(const QString &name, const QString &extension, const QString &fallback)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.png" keeps "a.b". A name without a dot, or with its only dot in front as in ".png",
    // gives the fallback.
    const QString stem = dot > 0 ? name.left(dot) : fallback;
    return stem + extension;
}

QCoro::Task<UploadedPicture> uploadPicture(SocialApi &social, PickedFile file)
{
    QByteArray bytes = file.bytes;
    QString name = file.name.isEmpty() ? QStringLiteral("photo.jpg") : file.name;
    QString type = file.type.isEmpty() ? QStringLiteral("image/jpeg") : file.type;
    // Either the type or the name is enough to skip the shrink.
    const bool gif = type.contains(QLatin1String("gif")) || name.toLower().endsWith(QLatin1String(".gif"));
    if (!gif) {
        auto outcome = std::make_shared<ShrinkOutcome>();
        QCoro::Task<void> shrinking = shrinkInto(bytes, file.path, outcome);
        const bool inTime = co_await finishWithin(std::move(shrinking), kPictureShrinkLimitMs);
        if (!inTime)
            throw ChatApiException(ErrorKind::TimedOut, L(QStringLiteral("图片处理太久，点一下重试")));
        if (outcome->error) {
            // A ChatApiException goes on with its own message; other standard exceptions end in
            // the same error as an empty result.
            try {
                std::rethrow_exception(outcome->error);
            } catch (const ChatApiException &) {
                throw;
            } catch (const std::exception &) {
                // A picture that does not decode shrinks to nothing.
                outcome->bytes.clear();
            }
        }
        if (outcome->bytes.isEmpty())
            throw ChatApiException(ErrorKind::BadReply, L(QStringLiteral("图片打不开")));
        bytes = outcome->bytes;
        // Name and type follow the actual bytes: "cat.png" that came back as JPEG is sent as
        // "cat.jpg". Other results keep both as they were.
        if (jpegMagic(bytes)) {
            name = renamedAs(name, QStringLiteral(".jpg"), QStringLiteral("photo"));
            type = QStringLiteral("image/jpeg");
        }
    }
    // Measured after the shrink, so the size describes the bytes that are uploaded.
    auto size = std::make_shared<PictureSize>();
    QCoro::Task<void> measuring = measureInto(bytes, size);
    const bool measured = co_await finishWithin(std::move(measuring), kPictureMeasureLimitMs);
    // The shared size is read only when the measuring finished, since a late one may still write
    // to it.
    const PictureSize shape = measured ? *size : PictureSize{};
    const QString noPath;
    const QString url = co_await social.uploadBytes(bytes, type, name, noPath, 0, kPictureUploadLimitMs);
    // The fields follow the struct's order, height first; both sizes have the same type, so
    // swapping them would still compile.
    co_return UploadedPicture{shape.height, url, shape.width};
}

} // namespace mv
