/*
 * Turns pack records and failures into the texts, buttons, menus and grid sizes that the sticker
 * pages show. The functions keep no state: the result depends on the arguments and, for texts, on
 * the translation. ownedToFetch() and ownedPacks() form a pair: the first names the IDs still
 * missing, the second joins the fetched records with the installed ones.
 */
#include "stickers/pack_lines.h"

#include "core/chat_api_exception.h"
#include "core/lang.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace mv::stickers {

QString errorText(const std::exception &failure)
{
    // The pointer form of dynamic_cast gives null for other exception types instead of throwing.
    if (const auto *api = dynamic_cast<const ChatApiException *>(&failure))
        return api->message;
    return L(QStringLiteral("网络异常，请检查"));
}

QString errorText(std::exception_ptr failure)
{
    // An exception_ptr can only be looked into by rethrowing it. A null one skips the throw and
    // ends at the network text.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        // not an exception of ours: the plain network text below
    }
    return L(QStringLiteral("网络异常，请检查"));
}

QString packLine(const StickerPack &pack)
{
    QString line = L(QStringLiteral("%s 个表情"), QString::number(pack.count));
    const QString dot = QStringLiteral(" · ");
    if (pack.official)
        line += dot + L(QStringLiteral("官方"));
    else if (pack.fromTelegram())
        line += dot + L(QStringLiteral("来自 Telegram"));
    else if (pack.mine)
        line += dot + L(QStringLiteral("我创建的"));
    return line;
}

bool packInstalled(const StickerPack &pack, bool onShelf) { return onShelf || pack.installed.value_or(false); }

PackButton packButtonOf(const StickerPack &pack, bool installed, bool busy)
{
    // Must come before the plain installed case, or own packs would offer removal. An own pack
    // that isn't installed falls through to add.
    if (pack.mine && installed)
        return {PackAction::edit, L(QStringLiteral("编辑表情包")), true};
    if (installed)
        return {PackAction::remove, L(QStringLiteral("移除表情包")), !busy};
    return {PackAction::add, L(QStringLiteral("添加 %s 个表情"), QString::number(pack.count)),
            !busy && !pack.stickers.isEmpty()};
}

QList<PackMenuEntry> packMenuOf(const StickerPack &pack)
{
    QList<PackMenuEntry> out{{QStringLiteral("link"), L(QStringLiteral("复制链接")), false}};
    if (pack.mine)
        out.append({QStringLiteral("edit"), L(QStringLiteral("编辑表情包")), false});
    else
        out.append({QStringLiteral("report"), L(QStringLiteral("举报")), true});
    return out;
}

PackGrid packGridOf(double width)
{
    PackGrid g;
    // A width of 360 gives 5 columns of 68.8; 250 would give 3, so it is raised to 4 columns of
    // 58.5.
    g.columns = std::max(4, int(std::floor(width / 72.0)));
    g.cell = std::max(0.0, (width - 16.0) / g.columns);
    return g;
}

bool isOpenableCreditUrl(const QString &url)
{
    // A bare domain without a scheme parses as a path, so its host is empty and it is refused.
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

} // namespace mv::stickers

namespace mv::stickers {

QString storeSubtitle(const StickerPack &pack)
{
    if (pack.credit.name.isEmpty())
        return packLine(pack);
    return L(QStringLiteral("%s 个表情"), QString::number(pack.count)) + QStringLiteral(" · ") + pack.credit.name;
}

// 360 gives 5, 448 gives 7, and 640 would give 10 but is capped at 8.
int previewCells(double width) { return std::max(5, std::min(8, int(std::floor(width / 64.0)))); }

QList<Sticker> previewStickers(const StickerPack &pack, int n)
{
    const QList<Sticker> &from = pack.preview.isEmpty() ? pack.stickers : pack.preview;
    // mid() reads a length of -1 as "the rest", so a negative n is raised to 0.
    return from.mid(0, std::max(0, n));
}

} // namespace mv::stickers

namespace mv::stickers {

QStringList ownedToFetch(const QStringList &owned, const QList<StickerPack> &installed)
{
    QStringList out;
    for (const QString &id : owned) {
        const bool held = std::any_of(installed.cbegin(), installed.cend(), [&](const StickerPack &p) { return p.id == id; });
        // The second test drops an ID that is listed twice.
        if (!held && !out.contains(id))
            out.append(id);
    }
    return out;
}

QList<StickerPack> ownedPacks(const QStringList &owned, const QList<StickerPack> &installed,
                              const QList<StickerPack> &fetched)
{
    QHash<QString, StickerPack> byID;
    for (const StickerPack &p : installed)
        byID.insert(p.id, p);
    // Inserted last, because insert() replaces the installed record under the same ID.
    for (const StickerPack &p : fetched)
        byID.insert(p.id, p);
    QList<StickerPack> out;
    for (const QString &id : owned)
        if (const auto it = byID.constFind(id); it != byID.cend())
            out.append(*it);
    return out;
}

QStringList movedIds(QStringList ids, int from, int to)
{
    if (from < 0 || from >= ids.size() || to < 0 || to >= ids.size() || from == to)
        return ids;
    // Moving 0 to 2 turns a, b, c, d into b, c, a, d.
    ids.move(from, to);
    return ids;
}

} // namespace mv::stickers
