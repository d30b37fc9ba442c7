/*
 * Takes dropped or pasted files into the private inbox and describes them for the application.
 * URLs are reduced to local paths, each path is copied under a fresh name, and a map is built from
 * the source's name and the copy's path. When copying fails the source path is used in its place,
 * so the file is still described. The only record of the copies is the folder itself, from which a
 * detached thread removes old ones by their modification time.
 */
#include "media/inbox.h"

#include "media/private_temp.h"

#include "app/core/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <mutex>
#include <system_error>
#include <thread>

namespace mv {

QString FileName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString FileExtension(const QString &path)
{
    // The folders are cut off first, so a dot in a folder name does not count: "/a.b/notes" has no
    // extension, while "x.tar.GZ" gives ".gz".
    const QString name = FileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

int64_t FileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? int64_t(info.size()) : -1;
}

QString MimeType(const QString &path)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral(".png"), QStringLiteral("image/png")},
        {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral(".jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral(".gif"), QStringLiteral("image/gif")},
        {QStringLiteral(".webp"), QStringLiteral("image/webp")},
        {QStringLiteral(".bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral(".heic"), QStringLiteral("image/heic")},
        {QStringLiteral(".tif"), QStringLiteral("image/tiff")},
        {QStringLiteral(".tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral(".mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral(".m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral(".mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral(".webm"), QStringLiteral("video/webm")},
        {QStringLiteral(".avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral(".wmv"), QStringLiteral("video/x-ms-wmv")},
        {QStringLiteral(".mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral(".mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral(".m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral(".aac"), QStringLiteral("audio/aac")},
        {QStringLiteral(".wav"), QStringLiteral("audio/wav")},
        {QStringLiteral(".pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral(".zip"), QStringLiteral("application/zip")},
        {QStringLiteral(".txt"), QStringLiteral("text/plain")},
    };
    // The keys are lower-case with the dot, the form FileExtension returns; an extension outside
    // the table gives an empty text.
    return table.value(FileExtension(path));
}

QString InboxFolder() { return PrivateSubfolder(QStringLiteral("inbox")); }

QString CopyToInbox(const QString &path)
{
    const QString folder = InboxFolder();
    if (folder.isEmpty())
        return path;
    QString name = FileName(path);
    // A path that ends in a slash leaves no name.
    if (name.isEmpty())
        name = QStringLiteral("file");
    // The fresh digits keep two files of the same name apart, and CopyExclusive needs a name
    // nothing uses yet.
    const QString target = folder + QStringLiteral("zindle-") + NewGuidDigits() + QLatin1Char('-') + name;
    if (!CopyExclusive(path, target))
        return path;
    // The age the clean-up reads is the moment of the copy.
    QFile copy(target);
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(QDateTime::fromMSecsSinceEpoch(nowMs()), QFileDevice::FileModificationTime);
    return target;
}

embed::Value DescribeFile(const QString &source, const QString &use)
{
    embed::Value file = embed::Value::Map{};
    // The copy's own name carries the prefix and the digits, so the name reported comes from the
    // source.
    file.insert(QStringLiteral("name"), FileName(source));
    file.insert(QStringLiteral("path"), use);
    file.insert(QStringLiteral("type"), MimeType(source));
    file.insert(QStringLiteral("size"), std::max<int64_t>(0, FileSize(use)));
    return file;
}

embed::Value::List CopyAndDescribe(const QStringList &paths)
{
    embed::Value::List files;
    files.reserve(size_t(paths.size()));
    for (const QString &path : paths)
        files.push_back(DescribeFile(path, CopyToInbox(path)));
    return files;
}

void CleanInbox(int64_t now)
{
    const QString folder = InboxFolder();
    if (folder.isEmpty())
        return;
    constexpr int64_t kDayMs = 24LL * 3600 * 1000;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // QDir::Files also lists links to files, and the time read through such a link would be
        // that of its target.
        if (entry.isSymLink() || !entry.isFile())
            continue;
        const int64_t written = entry.lastModified().toMSecsSinceEpoch();
        // A copy exactly 86400000 ms old stays; one millisecond more and it goes.
        if (written < now && now - written > kDayMs)
            QFile::remove(entry.absoluteFilePath()); // a file in use is tried again next start
    }
}

void StartInboxCleanup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The failure is caught inside the once-call, because an exception leaving it would let a
        // later call run it again.
        try {
            // The time is taken on the calling thread and passed by value, so the detached thread
            // holds no reference to its caller.
            std::thread([now = nowMs()] { CleanInbox(now); }).detach();
        } catch (const std::system_error &) {
            // No thread: the old copies wait for the next start.
        }
    });
}

QStringList LocalFilesOf(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // A path that does not exist is no folder and passes; CopyToInbox later returns such a
        // path unchanged.
        if (path.isEmpty() || QFileInfo(path).isDir())
            continue;
        paths << path;
    }
    return paths;
}

} // namespace mv
