/*
 * Makes folders that belong to the user alone and creates files in them without replacing what is
 * there. Each request for a folder checks it again, from the root to the sub-folder, and an empty
 * text passes a refusal up to the caller. Writing and copying share one exclusive open and one
 * write loop, and remove their own file when a step after the open fails.
 */
#include "media/private_temp.h"

#include "runner_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {
namespace {

QString &baseForTests()
{
    static QString base;
    return base;
}

// Makes the folder when missing and narrows it to the owner; refuses a link, a
// non-folder or a folder of another user.
bool ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no failure yet; the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder is not taken for a folder.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Folders that were there before may be wider, such as 0755, and are narrowed to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

bool writeAll(int fd, const char *data, qint64 length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take fewer bytes than asked, so the loop goes on with the rest; a result of
        // 0 ends it, as it might otherwise never finish.
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

int openExclusive(const QString &path)
{
    // O_CREAT with O_EXCL fails when anything has the name, even a link that points nowhere.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

QString PrivateTempFolder()
{
    QString base = baseForTests();
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (base.isEmpty() || !QFileInfo(base).isDir())
            base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    }
    if (base.isEmpty())
        return {};
    // The cache folder may not exist yet, and mkdir in ensurePrivateFolder makes one level only.
    QDir().mkpath(base);
    const QString folder = QDir(base).filePath(QString::fromUtf8(kApplicationName) + QStringLiteral("-tmp"));
    if (!ensurePrivateFolder(folder))
        return {};
    return folder + QLatin1Char('/');
}

QString PrivateSubfolder(const QString &name)
{
    const QString root = PrivateTempFolder();
    if (root.isEmpty())
        return {};
    const QString folder = root + name;
    return ensurePrivateFolder(folder) ? folder + QLatin1Char('/') : QString();
}

bool CreateExclusive(const QString &path, const QByteArray &bytes)
{
    const int fd = openExclusive(path);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes.constData(), bytes.size());
    // Closed even after a failed write, and checked too, since some file systems report a write
    // error only here.
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return true;
    QFile::remove(path);
    return false;
}

bool CopyExclusive(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const int fd = openExclusive(to);
    if (fd < 0)
        return false;
    bool ok = true;
    QByteArray chunk;
    while (ok && !source.atEnd()) {
        chunk = source.read(1 << 20);
        // An empty chunk before the end is a read error; going on would loop without progress. An
        // empty source skips the loop and gives an empty copy.
        ok = !chunk.isEmpty() && writeAll(fd, chunk.constData(), chunk.size());
    }
    // The close comes first in the condition so that it runs even when the copy has already
    // failed.
    ok = ::close(fd) == 0 && ok && source.error() == QFileDevice::NoError;
    if (!ok)
        QFile::remove(to);
    return ok;
}

QString NewGuidDigits()
{
    const QUuid id = QUuid::createUuid();
    // 8 + 4 + 4 + 2 + 2 digits make 20; the last six bytes of the GUID are left out.
    return QStringLiteral("%1%2%3%4%5")
        .arg(uint(id.data1), 8, 16, QLatin1Char('0'))
        .arg(uint(id.data2), 4, 16, QLatin1Char('0'))
        .arg(uint(id.data3), 4, 16, QLatin1Char('0'))
        .arg(uint(id.data4[0]), 2, 16, QLatin1Char('0'))
        .arg(uint(id.data4[1]), 2, 16, QLatin1Char('0'))
        .toUpper();
}

void SetPrivateTempBaseForTests(const QString &base) { baseForTests() = base; }

} // namespace mv
