#include "bridge/picked_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace mv {

QString mimeOf(const QString &name)
{
    const QString lower = name.toLower();
    auto endsWith = [&](std::initializer_list<const char *> endings) {
        for (const char *ending : endings) {
            if (lower.endsWith(QLatin1String(ending)))
                return true;
        }
        return false;
    };
    if (endsWith({".png"}))
        return QStringLiteral("image/png");
    if (endsWith({".gif"}))
        return QStringLiteral("image/gif");
    if (endsWith({".webp"}))
        return QStringLiteral("image/webp");
    if (endsWith({".mp4", ".mov", ".m4v"}))
        return QStringLiteral("video/mp4");
    if (endsWith({".m4a", ".aac"}))
        return QStringLiteral("audio/mp4");
    if (endsWith({".jpg", ".jpeg", ".heic"}))
        return QStringLiteral("image/jpeg");
    return QStringLiteral("application/octet-stream");
}

QString mediaKindOf(const PickedFile &file)
{
    const QString type = file.type.toLower();
    const QString name = file.name.toLower();
    auto endsWithOneOf = [&](const QStringList &endings) {
        for (const QString &ending : endings) {
            if (name.endsWith(QLatin1Char('.') + ending))
                return true;
        }
        return false;
    };
    if (type.startsWith(QLatin1String("video/")))
        return QStringLiteral("video");
    if (endsWithOneOf({QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("webm"),
                       QStringLiteral("mkv"), QStringLiteral("avi")}))
        return QStringLiteral("video");
    if (type.startsWith(QLatin1String("image/")))
        return QStringLiteral("image");
    if (endsWithOneOf({QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
                       QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("bmp")}))
        return QStringLiteral("image");
    return QStringLiteral("file");
}

QString safeName(const QString &name)
{
    QString safe = name.trimmed();
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    for (QChar &c : safe) {
        if (unsafe.contains(c))
            c = QLatin1Char('_');
    }
    // "." and ".." name folders, not files.
    if (safe.isEmpty() || safe.count(QLatin1Char('.')) == safe.size())
        return QStringLiteral("file");
    return safe;
}

QString freeFile(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    const QString safe = safeName(name);
    if (!QFileInfo::exists(dir.filePath(safe)))
        return dir.filePath(safe);
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? safe.left(dot) : safe;
    const QString extension = dot > 0 ? safe.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

} // namespace mv
