/*
 * Works out the texts, grid sizes, menu entries and titles for editing a pack, as functions
 * without state or widgets. The menu ids tie two of them together: stickerMenuOf() omits moves
 * past either end, so moveTargetOf() needs no range check for the ids it offered.
 */
#include "stickers/pack_edit_lines.h"

#include "core/lang.h"

#include <algorithm>
#include <cmath>

namespace mv::stickers {

QString packCountLine(qint64 count) { return L(QStringLiteral("%s / 120 个表情"), QString::number(count)); }

// A width of 500 gives 5 columns of (500 - 24) / 5 = 95.2; 300 would give 3, but the minimum of 4
// makes them 69 wide. Below 24 the cell width stays 0 instead of going negative.
EditGrid editGridOf(double width)
{
    EditGrid g;
    g.columns = std::max(4, int(std::floor(width / 96)));
    g.cellWidth = std::max(0.0, (width - 24) / g.columns);
    g.cellHeight = g.cellWidth + 18;
    return g;
}

QList<PackMenuEntry> stickerMenuOf(int position, int count)
{
    QList<PackMenuEntry> out;
    out.append({QStringLiteral("preview"), L(QStringLiteral("预览")), false});
    out.append({QStringLiteral("emoji"), L(QStringLiteral("修改对应的表情符号")), false});
    if (position > 0) {
        out.append({QStringLiteral("first"), L(QStringLiteral("移到最前")), false});
        out.append({QStringLiteral("left"), L(QStringLiteral("往前移")), false});
    }
    if (position < count - 1)
        out.append({QStringLiteral("right"), L(QStringLiteral("往后移")), false});
    out.append({QStringLiteral("delete"), L(QStringLiteral("删除")), true});
    return out;
}

std::optional<int> moveTargetOf(const QString &value, int position)
{
    if (value == QLatin1String("first"))
        return 0;
    if (value == QLatin1String("left"))
        return position - 1;
    if (value == QLatin1String("right"))
        return position + 1;
    return std::nullopt;
}

QList<PackMenuEntry> packEditMenuOf(bool onShelf)
{
    QList<PackMenuEntry> out;
    out.append({QStringLiteral("rename"), L(QStringLiteral("重命名")), false});
    out.append({QStringLiteral("link"), L(QStringLiteral("复制链接")), false});
    if (!onShelf)
        out.append({QStringLiteral("install"), L(QStringLiteral("加到我的表情面板")), false});
    out.append({QStringLiteral("delete"), L(QStringLiteral("删除表情包")), true});
    return out;
}

// Trims before cutting, so leading blanks do not use up the limit; nullopt means nothing but
// blanks was typed.
std::optional<QString> packTitleOf(const QString &typed)
{
    const QString t = typed.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t.left(kMaxPackTitle);
}

} // namespace mv::stickers
