/*
 * Turns each sticker operation into a JSON request, sends it through call, and reads the reply
 * into records. Operations that return one pack read it with packOf, which throws when the reply
 * is no pack; those that return the account's sticker state use mineOf, which takes what it finds.
 * An import starts with importTelegram and is followed with importState under the job it returned.
 * Parameters are taken by value because a reference to a caller's string could dangle once the
 * coroutine is suspended.
 */
#include "services/sticker_api.h"

#include "core/chat_api_exception.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"

namespace mv {

namespace {

// Order and duplicates are kept, which matters to the order operation, where the sequence is the
// message.
json::array stickerIdList(const QStringList &ids)
{
    json::array a;
    for (const QString &id : ids)
        a.push_back(jstr(id));
    return a;
}

} // namespace

QCoro::Task<json::object> StickerApi::call(QString operation, json::object request, int64_t timeoutMs) const
{
    // The copy lives in the coroutine's own frame, so the request does not depend on this object
    // while it is suspended. The callers keep to the same rule: after their await they use only
    // static readers.
    const Session session = m_session;
    const QString path = QStringLiteral("/sticker/") + operation;
    json::object reply = co_await mvService(session, path, std::move(request), timeoutMs);
    co_return reply;
}

StickerPack StickerApi::packOf(const json::object &reply)
{
    // StickerPack::fromJson takes a value, so the object is wrapped first. As the reply is then
    // surely an object, the only thing that can fail is the pack ID.
    const json::value whole = reply;
    if (std::optional<StickerPack> p = StickerPack::fromJson(whole))
        return *p;
    throw ChatApiException(L("请求失败"), 0, QString());
}

StickerMine StickerApi::mineOf(const json::object &reply)
{
    StickerMine m;
    m.ver = jsonInt(reply, "ver");
    for (const json::object &entry : jsonMaps(reply, "packs"))
        m.packs.append({jsonText(entry, "id"), jsonInt(entry, "ver")});
    // No default pack is passed, since favourites may come from different packs; an entry without
    // one gets an empty pack.
    m.favs = stickersOf(jsonAt(reply, "favs"));
    m.owned = jsonTexts(jsonAt(reply, "owned"));
    m.gone = jsonTexts(jsonAt(reply, "gone"));
    return m;
}

StickerImport StickerApi::importOf(const json::object &reply)
{
    StickerImport i;
    // The service's "done" has two forms, a flag or a count. With true the job is finished and the
    // count stays 0; with a number such as 12 it is the progress to set against "total".
    const json::value &done = jsonAt(reply, "done");
    const QString state = jsonText(reply, "state");
    // A failed job counts as finished too, so callers must look at pack and error to tell how it
    // ended.
    i.finished = jsonTrue(done) || state == QLatin1String("done") || state == QLatin1String("failed");
    i.job = jsonText(reply, "job");
    // Unlike packOf, a missing pack is no error here: the field stays unset.
    i.pack = StickerPack::fromJson(jsonAt(reply, "pack"));
    i.error = jsonText(reply, "error");
    i.skipped = jsonInt(reply, "skipped");
    i.done = done.is_bool() ? 0 : jsonInt(done);
    i.total = jsonInt(reply, "total");
    return i;
}

QList<StickerPack> StickerApi::packsOf(const json::value &list)
{
    QList<StickerPack> out;
    if (!list.is_array())
        return out;
    // One unreadable pack is left out instead of failing the whole list, in contrast to packOf.
    for (const json::value &item : list.as_array())
        if (std::optional<StickerPack> p = StickerPack::fromJson(item))
            out.append(*p);
    return out;
}

QCoro::Task<std::pair<QList<StickerPack>, QList<StickerPack>>> StickerApi::store() const
{
    const json::object reply = co_await call(QStringLiteral("store"), {});
    // Both lists come from the same reply, and one that is missing reads as empty.
    co_return std::pair{packsOf(jsonAt(reply, "featured")), packsOf(jsonAt(reply, "official"))};
}

QCoro::Task<QList<StickerPack>> StickerApi::packs(QStringList ids) const
{
    json::object req{{"ids", stickerIdList(ids)}};
    const json::object reply = co_await call(QStringLiteral("packs"), std::move(req));
    // Unreadable packs are dropped, so match the result to the requested IDs by pack ID, not by
    // position.
    co_return packsOf(jsonAt(reply, "packs"));
}

QCoro::Task<StickerPack> StickerApi::pack(QString packID, QString name) const
{
    // Both fields are sent even when empty; a caller that knows only the link name passes an empty
    // packID.
    json::object req{{"packID", jstr(packID)}, {"name", jstr(name)}};
    const json::object reply = co_await call(QStringLiteral("pack"), std::move(req));
    co_return packOf(reply);
}

QCoro::Task<StickerPack> StickerApi::create(QString title) const
{
    json::object req{{"title", jstr(title)}};
    const json::object reply = co_await call(QStringLiteral("create"), std::move(req));
    co_return packOf(reply);
}

QCoro::Task<StickerPack> StickerApi::rename(QString packID, QString title) const
{
    json::object req{{"packID", jstr(packID)}, {"title", jstr(title)}};
    const json::object reply = co_await call(QStringLiteral("rename"), std::move(req));
    co_return packOf(reply);
}

QCoro::Task<> StickerApi::remove(QString packID) const
{
    json::object req{{"packID", jstr(packID)}};
    // The reply is not read: returning without an exception is the whole result.
    co_await call(QStringLiteral("delete"), std::move(req));
}

QCoro::Task<StickerPack> StickerApi::add(QString packID, QString src, QString data, QString emoji,
                                         StickerAddParams params, QString overlay) const
{
    json::object req;
    req["packID"] = jstr(packID);
    // Empty src, data and overlay are left out of the request, while emoji and params are sent
    // even when empty.
    if (!src.isEmpty())
        req["src"] = jstr(src);
    if (!data.isEmpty())
        req["data"] = jstr(data);
    req["emoji"] = jstr(emoji);
    json::object p;
    // The fractions are copied in the given order: 0.25, 0, 0.5, 1 selects the middle half of the
    // width at full height.
    if (params.crop) {
        json::array crop;
        for (const double f : *params.crop)
            crop.push_back(f);
        p["crop"] = std::move(crop);
    }
    // The test is whether a value was given, not whether it is nonzero, so a start of 0 is still
    // sent.
    if (params.start)
        p["start"] = *params.start;
    if (params.length)
        p["length"] = *params.length;
    req["params"] = std::move(p);
    if (!overlay.isEmpty())
        req["overlay"] = jstr(overlay);
    // This call may take up to 150 seconds, against the default 20.
    const json::object reply = co_await call(QStringLiteral("add"), std::move(req), 150'000);
    co_return packOf(reply);
}

QCoro::Task<StickerPack> StickerApi::removeSticker(QString packID, QString stickerID) const
{
    json::object req{{"packID", jstr(packID)}, {"stickerID", jstr(stickerID)}};
    // "remove" takes a sticker out of a pack; deleting the pack itself is the "delete" operation
    // sent by remove().
    const json::object reply = co_await call(QStringLiteral("remove"), std::move(req));
    co_return packOf(reply);
}

QCoro::Task<StickerPack> StickerApi::move(QString packID, QString stickerID, int to) const
{
    // The position is sent as given, and the resulting order is the one in the returned pack.
    json::object req{{"packID", jstr(packID)}, {"stickerID", jstr(stickerID)}, {"to", int64_t(to)}};
    const json::object reply = co_await call(QStringLiteral("move"), std::move(req));
    co_return packOf(reply);
}

QCoro::Task<StickerPack> StickerApi::setEmoji(QString packID, QString stickerID, QString emoji) const
{
    json::object req{{"packID", jstr(packID)}, {"stickerID", jstr(stickerID)}, {"emoji", jstr(emoji)}};
    const json::object reply = co_await call(QStringLiteral("emoji"), std::move(req));
    co_return packOf(reply);
}

QCoro::Task<StickerMine> StickerApi::install(QString packID) const
{
    json::object req{{"packID", jstr(packID)}};
    const json::object reply = co_await call(QStringLiteral("install"), std::move(req));
    // The reply carries the account's sticker state and not just the pack, so callers can replace
    // their copy instead of patching it.
    co_return mineOf(reply);
}

QCoro::Task<StickerMine> StickerApi::uninstall(QString packID) const
{
    json::object req{{"packID", jstr(packID)}};
    const json::object reply = co_await call(QStringLiteral("uninstall"), std::move(req));
    co_return mineOf(reply);
}

QCoro::Task<StickerMine> StickerApi::order(QStringList ids) const
{
    json::object req{{"ids", stickerIdList(ids)}};
    const json::object reply = co_await call(QStringLiteral("order"), std::move(req));
    co_return mineOf(reply);
}

QCoro::Task<StickerMine> StickerApi::fav(Sticker sticker, bool on) const
{
    // This is the plain record from toJson, without the "type" marker that toCard adds. The same
    // operation adds and removes a favourite, depending on "on".
    json::object req{{"card", sticker.toJson()}, {"on", on}};
    const json::object reply = co_await call(QStringLiteral("fav"), std::move(req));
    co_return mineOf(reply);
}

QCoro::Task<StickerMine> StickerApi::mine(QStringList recent) const
{
    json::object req{{"recent", stickerIdList(recent)}};
    const json::object reply = co_await call(QStringLiteral("mine"), std::move(req));
    co_return mineOf(reply);
}

QCoro::Task<> StickerApi::report(QString packID, QString reason) const
{
    json::object req{{"packID", jstr(packID)}, {"reason", jstr(reason)}};
    co_await call(QStringLiteral("report"), std::move(req));
}

QCoro::Task<QByteArray> StickerApi::cutout(QString data) const
{
    json::object req;
    if (!data.isEmpty())
        req["data"] = jstr(data);
    const json::object reply = co_await call(QStringLiteral("cutout"), std::move(req), 120'000);
    const QString png = jsonText(reply, "png");
    if (png.isEmpty())
        throw ChatApiException(L("处理失败，请稍后再试"), 0, QString());
    // Strict decoding makes a damaged reply fail here; the default mode would skip the bad
    // characters and return corrupt image bytes. The bytes themselves are not checked to be a PNG.
    const auto decoded = QByteArray::fromBase64Encoding(png.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw ChatApiException(L("处理失败，请稍后再试"), 0, QString());
    co_return *decoded;
}

QCoro::Task<StickerImport> StickerApi::importTelegram(QString link) const
{
    json::object req{{"link", jstr(link)}};
    // The reply may already be finished. If not, the caller passes its job to importState until
    // finished is true.
    const json::object reply = co_await call(QStringLiteral("import"), std::move(req), 40'000);
    co_return importOf(reply);
}

QCoro::Task<StickerImport> StickerApi::importState(QString job) const
{
    json::object req{{"job", jstr(job)}};
    const json::object reply = co_await call(QStringLiteral("import/state"), std::move(req));
    co_return importOf(reply);
}

} // namespace mv
