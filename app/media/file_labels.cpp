#include "media/file_labels.h"

#include <QStringList>

#include <algorithm>

namespace mv {

namespace {

const QString kEllipsis = QStringLiteral("…");

bool oneOf(const QString &extension, std::initializer_list<const char *> list)
{
    return std::any_of(list.begin(), list.end(), [&](const char *e) { return extension == QLatin1String(e); });
}

} // namespace

QString fileExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString extension = name.mid(dot + 1);
    if (extension.isEmpty() || extension.size() >= 6)
        return {};
    return extension.toLower();
}

QString viewableKind(const QString &name)
{
    const QString extension = fileExtension(name);
    if (oneOf(extension, {"jpg", "jpeg", "png", "gif", "webp", "heic", "bmp"}))
        return QStringLiteral("image");
    if (oneOf(extension, {"mp4", "mov", "m4v", "webm"}))
        return QStringLiteral("video");
    return {};
}

QString fileSizeLabel(int64_t bytes)
{
    if (bytes <= 0)
        return {};
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    static const char *const units[] = {"KB", "MB", "GB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    const QString number = QString::number(value, 'f', value < 100 ? 1 : 0);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QColor fileBadgeColour(const QString &extension)
{
    if (extension == QLatin1String("pdf"))
        return QColor(0xE53935);
    if (oneOf(extension, {"doc", "docx", "pages"}))
        return QColor(0x3D7BE5);
    if (oneOf(extension, {"xls", "xlsx", "csv", "numbers"}))
        return QColor(0x2E9E5B);
    if (oneOf(extension, {"ppt", "pptx", "key"}))
        return QColor(0xEF7B2C);
    if (oneOf(extension, {"zip", "rar", "7z"}))
        return QColor(0x8D6E63);
    return QColor(0x1A7FFB);
}

QString middleEllipsis(const QString &text, double maxWidth, const std::function<double(const QString &)> &measure)
{
    if (measure(text) <= maxWidth)
        return text;
    QString stem = text;
    QString extension;
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && text.size() - dot <= 8) {
        stem = text.left(dot);
        extension = text.mid(dot);
    }
    QString shown = kEllipsis + extension;
    const qsizetype length = stem.size();
    qsizetype low = 1;
    qsizetype high = length;
    while (low <= high) {
        const qsizetype m = (low + high) / 2;
        qsizetype head = std::clamp<qsizetype>((m + 1) / 2, 1, length);
        qsizetype tail = std::min(length - head, m - head);
        // Never cut a character made of two UTF-16 units in half.
        if (head < length && stem.at(head - 1).isHighSurrogate())
            ++head, --tail;
        if (tail > 0 && stem.at(length - tail).isLowSurrogate())
            --tail;
        const QString candidate = stem.left(head) + kEllipsis + (tail > 0 ? stem.right(tail) : QString()) + extension;
        if (measure(candidate) <= maxWidth) {
            shown = candidate;
            low = m + 1;
        } else {
            high = m - 1;
        }
    }
    return shown;
}

} // namespace mv
