#pragma once
// The pack edit page's small decisions, kept free of widgets: the limits, the line under
// the title, the grid's geometry, and both menus with the place a move sends a sticker.

#include "stickers/pack_lines.h"

#include <QList>
#include <QString>

#include <optional>

namespace mv::stickers {

constexpr int kMaxPackStickers = 120;
constexpr int kMaxPackTitle = 64;

// "%s / 120 个表情" (translated).
QString packCountLine(qint64 count);

// The edit grid for the body's width in logical px: at least 4 columns; each cell is
// (width − 24) / columns wide and 18 px taller than wide. The first cell adds a sticker.
struct EditGrid {
    int columns = 4;
    double cellWidth = 0;
    double cellHeight = 0;
    bool operator==(const EditGrid &) const = default;
};
EditGrid editGridOf(double width);

// The menu of the sticker at `position` (from 0) of a pack of `count` stickers: values
// "preview", "emoji", "first", "left", "right", "delete".
QList<PackMenuEntry> stickerMenuOf(int position, int count);
// The new place a move entry sends the sticker at `position` to; none for other entries.
std::optional<int> moveTargetOf(const QString &value, int position);

// The pack's menu on the edit page: "rename", "link", "install" (only while the panel does
// not have the pack), "delete".
QList<PackMenuEntry> packEditMenuOf(bool onShelf);

// The name typed into the create or rename dialog, ready to send; none when blank.
std::optional<QString> packTitleOf(const QString &typed);

} // namespace mv::stickers
