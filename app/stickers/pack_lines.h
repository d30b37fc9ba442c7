#pragma once
// The small decisions the sticker pages share, kept free of widgets: the user text of a
// failure, the line under a pack's title, the pack sheet's action button and menu, and
// the sheet's grid geometry.

#include "services/sticker.h"

#include <QList>
#include <QString>

#include <exception>

namespace mv::stickers {

// The service's own text for its refusals, "网络异常，请检查" for anything else (translated).
QString errorText(const std::exception &failure);
QString errorText(std::exception_ptr failure);

// "8 个表情", then " · " and the first of "官方", "来自 Telegram", "我创建的" that holds.
QString packLine(const StickerPack &pack);

// The pack sheet's big button.
enum class PackAction { edit, remove, add };
struct PackButton {
    PackAction action = PackAction::add;
    QString label;    // translated
    bool enabled = true;
    bool operator==(const PackButton &) const = default;
};
// `installed` is the sheet's view (the shelf's, else the record's flag); `busy` while an
// add or remove runs.
PackButton packButtonOf(const StickerPack &pack, bool installed, bool busy);

// The shelf holds the pack, or else the record says so.
bool packInstalled(const StickerPack &pack, bool onShelf);

// The sheet's menu: values "link", "edit" (own packs), "report" (others', in red).
struct PackMenuEntry {
    QString value;
    QString label; // translated
    bool danger = false;
    bool operator==(const PackMenuEntry &) const = default;
};
QList<PackMenuEntry> packMenuOf(const StickerPack &pack);

// The sheet's sticker grid for a width in logical px: at least 4 columns of square cells.
struct PackGrid {
    int columns = 4;
    double cell = 0;
};
PackGrid packGridOf(double width);

// The widest the sheet gets, in logical px.
constexpr double kPackSheetMaxWidth = 640;

// Only web addresses are opened from a pack's credit line.
bool isOpenableCreditUrl(const QString &url);

} // namespace mv::stickers

namespace mv::stickers {

// A store row's subtitle: the count and the credit's name when the pack has one, else
// the pack's line.
QString storeSubtitle(const StickerPack &pack);
// The cells of a store row's preview strip for its inner width: 5 to 8.
int previewCells(double width);
// The stickers a store row previews: its preview list, else its stickers; at most n.
QList<Sticker> previewStickers(const StickerPack &pack, int n);

} // namespace mv::stickers

namespace mv::stickers {

// The owned pack IDs (in the shelf's order) that no installed pack has: fetched in one call.
QStringList ownedToFetch(const QStringList &owned, const QList<StickerPack> &installed);
// The owned packs in the shelf's order: a fetched record over an installed one; IDs with
// neither are left out.
QList<StickerPack> ownedPacks(const QStringList &owned, const QList<StickerPack> &installed,
                              const QList<StickerPack> &fetched);
// The IDs with the one at `from` moved to `to` (both positions in the list).
QStringList movedIds(QStringList ids, int from, int to);

} // namespace mv::stickers
