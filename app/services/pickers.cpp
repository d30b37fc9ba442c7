/*
 * Lets the user choose local files and gives them back with name, type, size and, up to a read
 * limit, their bytes. The pick functions at the end run the work through an optional outside
 * runner; inside it, the requested kind decides the dialog and its filter, and the chosen paths
 * are turned into file values. The dialog and the outside runner are replaceable slots, looked up
 * at each use. Cancelling is no error: it gives none or an empty list.
 */
#include "services/pickers.h"

#include "bridge/bridge.h"
#include "bridge/native_call.h"
#include "core/lang.h"
#include "ui/kit/center_toast.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace mv {
namespace {

const QStringList &pictureEndings()
{
    static const QStringList e{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("bmp"),
                               QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"),
                               QStringLiteral("apng")};
    return e;
}

const QStringList &videoEndings()
{
    static const QStringList e{QStringLiteral("mov"), QStringLiteral("wmv"), QStringLiteral("mkv"), QStringLiteral("mp4"),
                               QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("mpeg"), QStringLiteral("mpg")};
    return e;
}

// "*.jpg *.JPG …": both cases, whatever the dialog's own matching is.
QString nameFilter(const QStringList &endings)
{
    QStringList patterns;
    for (const QString &e : endings)
        patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    return patterns.join(QLatin1Char(' '));
}

QCoro::Task<QStringList> systemFileDialog(FileDialogRequest request)
{
    // No parent: a window closing while the dialog is up cannot take the dialog (and
    // this wait) with it.
    QPointer<QFileDialog> dialog = new QFileDialog;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFileMode(request.many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (request.filter == FileDialogRequest::Filter::pictures)
        dialog->setNameFilter(nameFilter(pictureEndings()));
    else if (request.filter == FileDialogRequest::Filter::media)
        dialog->setNameFilter(nameFilter(pictureEndings() + videoEndings()));
    // Returns at once; the coroutine then waits for the signal while the event loop goes on
    // running.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    QStringList files;
    // The pointer is null when the dialog was destroyed during the wait, and that counts as
    // cancelled.
    if (dialog) {
        if (result == QDialog::Accepted)
            files = dialog->selectedFiles();
        // Deleted later because this code may be running inside the dialog's own finished signal,
        // where a direct delete would destroy the sender.
        dialog->deleteLater();
    }
    co_return files;
}

QCoro::Task<void> runOutside(std::function<QCoro::Task<void>()> work)
{
    // An empty slot tests false, and the work is then awaited directly.
    if (const OutsideRunner &outside = pickerOutside())
        co_await outside(std::move(work));
    else
        co_await work();
}

QCoro::Task<QStringList> askDialog(FileDialogRequest request)
{
    // Plain ifs: GCC 12 runs both co_awaits of a conditional expression.
    if (const FileDialogRunner &runner = fileDialogRunner())
        co_return co_await runner(request);
    co_return co_await systemFileDialog(request);
}

} // namespace

// Gives the slot itself, so a replacement is installed by assigning to it. While it is empty,
// askDialog uses the system dialog.
FileDialogRunner &fileDialogRunner()
{
    static FileDialogRunner runner;
    return runner;
}

OutsideRunner &pickerOutside()
{
    static OutsideRunner runner;
    return runner;
}

// Asks the bridge only for files that look like videos, by type or else by ending, and answers 0
// for others. The ending is compared in lower case, so "clip.MOV" counts even when its type does
// not say video.
QCoro::Task<int64_t> videoSeconds(QString path, QString type, QString name)
{
    const QString lower = name.toLower();
    if (!type.startsWith(QLatin1String("video")) && !lower.endsWith(QLatin1String(".mp4"))
        && !lower.endsWith(QLatin1String(".mov")) && !lower.endsWith(QLatin1String(".m4v")))
        co_return 0;
    co_return co_await bridgeVideoSeconds(path);
}

QCoro::Task<std::optional<PickedFile>> pickedFromPath(QString path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        co_return std::nullopt;
    PickedFile file;
    file.name = info.fileName().isEmpty() ? QStringLiteral("media") : info.fileName();
    file.type = mimeOf(file.name);
    file.path = path;
    const int64_t length = info.size();
    // Measured before the size test, so that a video too large to be loaded has its length too.
    file.seconds = co_await videoSeconds(path, file.type, file.name);
    if (length > kPickReadLimitBytes) {
        // Above the read limit bytes stays empty, and the content has to be read from path.
        file.size = length;
        co_return file;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    file.bytes = f.readAll();
    // The count of bytes really read replaces the earlier size, because the file can change in
    // between and size must agree with bytes.
    file.size = file.bytes.size();
    co_return file;
}

QCoro::Task<std::optional<PickedFile>> bridgePick(QString kind)
{
    if (kind == QLatin1String("camera") || kind == QLatin1String("camera-video"))
        throw NativeCallException(NativeCallException::Kind::NotImplemented, QStringLiteral("no_camera"),
                                  QStringLiteral("no camera source on this desktop"));
    const bool pictures = kind.contains(QLatin1String("image"));
    const bool videos = kind.contains(QLatin1String("video"));
    if ((pictures && videos) || kind.startsWith(QLatin1String("image"))) {
        const FileDialogRequest request{pictures && videos ? FileDialogRequest::Filter::media
                                                           : FileDialogRequest::Filter::pictures,
                                        false};
        const QStringList paths = co_await askDialog(request);
        if (paths.isEmpty())
            co_return std::nullopt;
        co_return co_await pickedFromPath(paths.first());
    }
    const QStringList paths = co_await askDialog({FileDialogRequest::Filter::any, false});
    if (paths.isEmpty())
        co_return std::nullopt;
    const QString path = paths.first();
    const QFileInfo info(path);
    if (!info.isFile())
        co_return std::nullopt;
    const int64_t size = info.size();
    if (size > kPickLimitBytes)
        throw PickException(L(QStringLiteral("文件不能超过 1 GB")));
    PickedFile file;
    file.name = info.fileName().isEmpty() ? QStringLiteral("file") : info.fileName();
    file.type = mimeOf(file.name);
    file.path = path;
    file.size = size;
    // Between the two limits only path and size are filled in, and bytes stays empty.
    if (size <= kPickReadLimitBytes) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        file.bytes = f.readAll();
        file.size = file.bytes.size();
    }
    co_return file;
}

// An n of 1 or less, zero included, still lets the user pick one file.
QCoro::Task<PickedFiles> bridgePickMany(int n)
{
    PickedFiles out;
    if (n <= 1) {
        if (std::optional<PickedFile> one = co_await bridgePick(QStringLiteral("image/*,video/*")))
            out.files.append(std::move(*one));
        co_return out;
    }
    const QStringList paths = co_await askDialog({FileDialogRequest::Filter::media, true});
    for (qsizetype i = 0; i < paths.size() && i < n; ++i) {
        if (std::optional<PickedFile> file = co_await pickedFromPath(paths[i]))
            out.files.append(std::move(*file));
    }
    // Counts the paths beyond the allowed number: 12 chosen with n = 9 gives 3. A file skipped as
    // unreadable is not counted, and no later path takes its place.
    out.more = paths.size() > n ? paths.size() - n : 0;
    co_return out;
}

QCoro::Task<std::optional<PickedFile>> pickLocalFile(QString kind)
{
    // The work writes its result here through a reference, which stays valid because this
    // coroutine waits for the work before it returns.
    std::optional<PickedFile> picked;
    // Built in its own statement: GCC 12 destroys the captures of a lambda made inside a
    // co_await expression twice.
    std::function<QCoro::Task<void>()> pick = [&picked, kind]() -> QCoro::Task<void> { picked = co_await bridgePick(kind); };
    co_await runOutside(std::move(pick));
    co_return picked;
}

QCoro::Task<PickedFiles> pickLocalFiles(int n)
{
    PickedFiles picked;
    std::function<QCoro::Task<void>()> pick = [&picked, n]() -> QCoro::Task<void> { picked = co_await bridgePickMany(n); };
    co_await runOutside(std::move(pick));
    co_return picked;
}

QCoro::Task<QList<PickedFile>> pickFromAlbum(QWidget *context, int max)
{
    // The widget may be closed or destroyed while the dialog is up, so it is watched, and messages
    // appear only on a living, visible one.
    QPointer<QWidget> screen(context);
    const auto shown = [&screen] { return screen && screen->isVisible(); };
    try {
        PickedFiles picked = co_await pickLocalFiles(max);
        // The surplus is only announced; the files up to the limit are still returned.
        if (picked.more > 0 && shown())
            showCenterToast(screen, L(QStringLiteral("一次最多 %s 个"), max));
        co_return picked.files;
    } catch (const PickException &e) {
        if (shown())
            showCenterToast(screen, e.message);
    }
    // Reached only after a PickException; other exceptions go on to the caller.
    co_return QList<PickedFile>();
}

} // namespace mv
