/*
 * Works out the application's folders from the environment and does the file work inside them.
 * appDirs settles the base paths, the named-folder functions join a sub-folder to them and pass it
 * through madeFolder, and the keep and write functions start from those results, so a folder is
 * made on the first use that needs it. Nothing is cached between calls: the state is the
 * environment and the disk. Missing or empty input mostly gives an empty result, while a failed
 * write, copy or delete throws through fail.
 */
#include "bridge/app_folders.h"

#include "bridge/picked_file.h"
#include "core/clock.h"
#include "zindle/build_settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace mv {
namespace {

// Trimming makes a variable that holds only spaces count as unset, so the isEmpty tests in appDirs
// move on to the next fallback.
QString env(const char *name) { return qEnvironmentVariable(name).trimmed(); }

// Mode 0700: on a folder the execute bit is what lets the owner enter it, so read and write alone
// would not do.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes the folder with its parents; the folder itself is left to the user alone.
QString madeFolder(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    // Runs on each call, also for a folder that was there before. The result is not looked at
    // here; privateTempDir reads the permissions back itself.
    QFile::setPermissions(folder, kOwnerOnly);
    return QDir::cleanPath(folder);
}

[[noreturn]] void fail(const QString &what, const QString &path)
{
    // The two-argument form of arg fills both places in one pass, so a path that itself contains
    // "%1" or "%2" comes out unchanged.
    throw std::runtime_error(QStringLiteral("%1: %2").arg(what, path).toStdString());
}

} // namespace

QString appFolderName()
{
    // An environment of "test" gives "Zindle Test"; an empty or blank one gives plain "Zindle"
    // with no trailing space. Only the first letter is changed.
    QString name = QString::fromUtf8(zindle::build::kEnvironment).trimmed();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name.isEmpty() ? QStringLiteral("Zindle") : QStringLiteral("Zindle ") + name;
}

AppDirs appDirs()
{
    // The home folder has to be settled first, because the last fallbacks of roaming and local are
    // built on it. It ends at the temporary folder, so those paths never start from an empty text.
    AppDirs d;
    d.home = env("HOME");
    if (d.home.isEmpty())
        d.home = env("USERPROFILE");
    if (d.home.isEmpty())
        d.home = QDir::tempPath();
    d.roaming = env("APPDATA");
    if (d.roaming.isEmpty())
        d.roaming = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (d.roaming.isEmpty())
        d.roaming = d.home + QStringLiteral("/.local/share");
    d.local = env("LOCALAPPDATA");
    if (d.local.isEmpty())
        d.local = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (d.local.isEmpty())
        d.local = d.home + QStringLiteral("/.cache");
    d.docs = QDir(d.roaming).filePath(appFolderName());
    d.cache = QDir(d.local).filePath(appFolderName() + QStringLiteral("/Cache"));
    return d;
}

QString bridgeCacheDir() { return madeFolder(QDir(appDirs().cache).filePath(QStringLiteral("ZindleMedia"))); }
QString bridgeUpdatesDir() { return madeFolder(QDir(appDirs().cache).filePath(QStringLiteral("ZindleUpdates"))); }
QString bridgeDownloadsDir() { return madeFolder(QDir(appDirs().docs).filePath(QStringLiteral("ZindleDownloads"))); }
QString bridgeWallpaperFolder() { return madeFolder(QDir(appDirs().docs).filePath(QStringLiteral("Wallpaper"))); }

QString privateTempDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = appDirs().cache;
    // Making the folder also makes a missing base, which must exist before its owner is compared
    // below.
    const QString folder = madeFolder(QDir(base).filePath(appFolderName()));
    if (folder.isEmpty())
        return {};
    // A folder someone else made, or a link to elsewhere, is not private.
    const QFileInfo info(folder);
    // The link test must stand beside isDir, which follows links and would accept a link to a
    // folder. One group or other bit is enough to refuse: mode 0750 fails on the group's read bit.
    if (info.isSymLink() || !info.isDir() || info.ownerId() != QFileInfo(base).ownerId()
        || (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                  | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther)))
        return {};
    return folder;
}

int64_t bridgeDirSize(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    int64_t total = 0;
    // A stream of entries: the folder is never listed whole first.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The filter also lists links to files; counting them would add the size of a target that
        // may lie outside the folder.
        if (info.isSymLink())
            continue;
        const qint64 size = info.size();
        if (size > 0)
            total += size;
    }
    return total;
}

void bridgeClearDir(const QString &folder)
{
    // Qt takes an empty path as the current directory, so without this return a folder that could
    // not be made would empty the working directory instead.
    if (folder.isEmpty())
        return;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo e = it.fileInfo();
        // isDir is also true for a link to a folder. Such a link has to go to QFile::remove, which
        // takes away the link itself and leaves its target alone.
        if (e.isDir() && !e.isSymLink())
            QDir(e.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(e.absoluteFilePath());
    }
}

bool bridgeFileExists(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

void bridgeDeleteFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!QFile::remove(path))
        fail(QStringLiteral("cannot delete"), path);
}

QString bridgeWriteCache(const QString &name, const QByteArray &bytes)
{
    // Leaves before the folder is asked for, so empty bytes create nothing on disk.
    if (bytes.isEmpty())
        return {};
    const QString folder = bridgeCacheDir();
    if (folder.isEmpty())
        fail(QStringLiteral("no media cache folder"), name);
    const QString target = freeFile(folder, name);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        fail(QStringLiteral("cannot write"), target);
    }
    return target;
}

QString bridgeKeepFile(const QString &path, const QString &name)
{
    if (!bridgeFileExists(path))
        return {};
    const QString folder = bridgeCacheDir();
    if (folder.isEmpty())
        fail(QStringLiteral("no media cache folder"), path);
    const QFileInfo info(path);
    // Canonical paths resolve links and "..", so two spellings of the cache folder compare equal.
    // Only the direct parent counts: a file in a sub-folder of the cache is still copied.
    if (QDir(info.absolutePath()).canonicalPath() == QDir(folder).canonicalPath())
        return path;
    const QString target = freeFile(folder, name);
    // QFile::copy does not overwrite, so a target that has appeared since freeFile chose the name
    // ends in the throw.
    if (!QFile::copy(path, target))
        fail(QStringLiteral("cannot copy"), path);
    return target;
}

QString bridgeKeepWallpaper(const QByteArray &bytes, const QString &extension)
{
    if (bytes.isEmpty())
        return {};
    const QString folder = bridgeWallpaperFolder();
    if (folder.isEmpty())
        fail(QStringLiteral("no wallpaper folder"), extension);
    // The extension comes with a picked file: only letters and digits make it in.
    QString ext;
    // "../P-NG" becomes "png": separators and dots drop out, so the extension cannot lead out of
    // the folder. Nothing left means "jpg", and the name takes at most 8 characters.
    for (const QChar c : extension)
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            ext += c.toLower();
    if (ext.isEmpty())
        ext = QStringLiteral("jpg");
    const QString name = QStringLiteral("chat-%1.%2").arg(nowMs()).arg(ext.left(8));
    const QString target = QDir(folder).filePath(name);
    QFile file(target);
    // flush is part of the test because write may only fill the buffer, and a full disk can show
    // first when it is emptied.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        fail(QStringLiteral("cannot write"), target);
    }
    file.close();
    // The older wallpapers go only after the new one is written, so a failed write leaves them in
    // place.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (it.fileName() != name)
            QFile::remove(it.filePath());
    }
    // Just the file name, not the full path that bridgeWriteCache returns; the caller joins it to
    // bridgeWallpaperFolder.
    return name;
}

} // namespace mv
