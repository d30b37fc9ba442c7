/*
 * Keeps the user's sticker packs, favourites and recent stickers, with a copy in local storage for
 * the next start. load() shows the stored copy at once and then syncs in the background. Replies
 * from the service, whether to a sync or to a change, go through apply(), which drops outdated
 * ones, fetches the packs it lacks, replaces the lists and saves. Toggling a favourite,
 * uninstalling and reordering change the lists before the request, so the interface reacts
 * immediately.
 */
#include "stickers/sticker_shelf.h"

#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/local_store.h"

#include <QHash>
#include <QSet>

namespace mv {

namespace {

json::array stickerArray(const QList<Sticker> &list)
{
    json::array a;
    for (const Sticker &s : list)
        a.push_back(s.toJson());
    return a;
}

// U+FE0F only asks for the emoji style of a character, so a heart typed with it and one without it
// must compare equal.
QString withoutVs16(QString text) { return text.remove(QChar(0xFE0F)); }

} // namespace

StickerShelf::StickerShelf(Session session, QObject *parent) : QObject(parent), m_api(std::move(session)) {}

StickerShelf::~StickerShelf() = default;

QString StickerShelf::storageKey(const QString &userID) { return QLatin1String(keys::stickersPrefix) + userID; }

// A stored shelf without packs, or none at all, leaves m_ready false until the first sync has
// ended.
void StickerShelf::load()
{
    const std::optional<QString> stored = LocalStore::getString(storageKey(session().userID));
    if (stored && !stored->isEmpty()) {
        if (const std::optional<json::object> o = parseJsonObject(stored->toUtf8())) {
            const json::value &ver = jsonAt(*o, "ver");
            m_ver = ver.is_null() ? -1 : jsonInt(ver);
            m_packs.clear();
            if (const json::value &packs = jsonAt(*o, "packs"); packs.is_array())
                for (const json::value &item : packs.as_array())
                    if (std::optional<StickerPack> p = StickerPack::fromJson(item))
                        m_packs.append(*p);
            m_favs = stickersOf(jsonAt(*o, "favs"));
            m_recent = stickersOf(jsonAt(*o, "recent"));
        }
    }
    m_ready = !m_packs.isEmpty();
    emit changed();
    startDetached(sync());
}

// m_owned is not written, and load() does not restore it.
void StickerShelf::save() const
{
    json::object o;
    o["ver"] = m_ver;
    json::array packs;
    for (const StickerPack &p : m_packs)
        packs.push_back(p.toJson());
    o["packs"] = std::move(packs);
    o["favs"] = stickerArray(m_favs);
    o["recent"] = stickerArray(m_recent);
    LocalStore::setString(storageKey(session().userID), toJsonText(o));
}

QCoro::Task<> StickerShelf::sync(bool force)
{
    // m_lastSyncUs moves only after a successful sync, so a failed one does not hold back the next
    // call.
    if (!force && nowUs() - m_lastSyncUs < kSyncPauseUs)
        co_return;
    if (!force && m_running && m_running->pending()) {
        const std::shared_ptr<SharedResult<>> joined = m_running;
        co_await joined->wait();
        co_return;
    }
    // Reached with a run still pending only when forced: the new run then queues behind it rather
    // than joining, since the earlier request may predate what the caller wants to see.
    const std::shared_ptr<SharedResult<>> before = m_running;
    const auto run = std::make_shared<SharedResult<>>();
    run->begin();
    m_running = run;
    startDetached(runAfter(before, run));
    co_await run->wait();
}

QCoro::Task<> StickerShelf::runAfter(std::shared_ptr<SharedResult<>> before, std::shared_ptr<SharedResult<>> run)
{
    CoGuard guard(this);
    if (before && before->pending())
        co_await before->wait();
    if (guard)
        co_await runSync();
    // A forced sync may have put its own run here meanwhile; that one must stay for others to
    // join.
    if (guard && m_running == run)
        m_running.reset();
    // Settled even when the shelf is gone, or callers waiting in sync() would never resume.
    run->settle();
}

QCoro::Task<> StickerShelf::runSync()
{
    CoGuard guard(this);
    // The distinct packs of the recent stickers go along with the request; apply() later removes
    // recents whose pack the reply lists as gone.
    QStringList packIDs;
    for (const Sticker &s : m_recent)
        if (!packIDs.contains(s.pack))
            packIDs.append(s.pack);
    try {
        const StickerApi api = m_api;
        StickerMine mine = co_await api.mine(packIDs);
        if (!guard)
            co_return;
        co_await apply(std::move(mine));
        if (!guard)
            co_return;
        m_lastSyncUs = nowUs();
    } catch (const std::exception &) {
        // A background sync tries again on its next call; the shelf keeps what it has.
    }
    if (!guard)
        co_return;
    // Set after a failure too, so a shelf that cannot reach the service still becomes ready with
    // what it has.
    m_ready = true;
    emit changed();
}

// Replies can overlap, because fetching packs suspends. If version 8 arrives while 7 is fetching,
// 7 stops at the second check and a late 6 stops at the first; equal versions pass. The lists are
// written only after the last wait, so no other code sees them half replaced.
QCoro::Task<> StickerShelf::apply(StickerMine mine)
{
    CoGuard guard(this);
    if (mine.ver < m_newestVer)
        co_return;
    m_newestVer = mine.ver;
    QHash<QString, StickerPack> known;
    for (const StickerPack &p : m_packs)
        known.insert(p.id, p);
    QStringList wanted;
    // A pack is fetched when it is unknown, its version differs or it is held without stickers.
    for (const auto &[id, ver] : mine.packs) {
        const auto it = known.constFind(id);
        if ((it == known.cend() || it->ver != ver || it->stickers.isEmpty()) && !wanted.contains(id))
            wanted.append(id);
    }
    QHash<QString, StickerPack> fetched;
    for (qsizetype at = 0; at < wanted.size(); at += kFetchBatch) {
        const QStringList batch = wanted.mid(at, kFetchBatch);
        const StickerApi api = m_api;
        const QList<StickerPack> got = co_await api.packs(batch);
        if (!guard)
            co_return;
        for (const StickerPack &p : got)
            fetched.insert(p.id, p);
    }
    if (m_newestVer > mine.ver)
        co_return; // a newer reply is being applied
    QList<StickerPack> packs;
    // Follows the reply's order. A fetched pack wins over the held one, which still serves if the
    // fetch did not return it; an empty pack is kept only when it is marked `mine`.
    for (const auto &entry : mine.packs) {
        const QString &id = entry.first;
        std::optional<StickerPack> p;
        if (const auto f = fetched.constFind(id); f != fetched.cend())
            p = *f;
        else if (const auto k = known.constFind(id); k != known.cend())
            p = *k;
        if (!p || (p->stickers.isEmpty() && !p->mine))
            continue;
        packs.append(p->copyWith(true));
    }
    m_packs = packs;
    if (!mine.gone.isEmpty()) {
        const QSet<QString> gone(mine.gone.cbegin(), mine.gone.cend());
        m_recent.removeIf([&](const Sticker &s) { return gone.contains(s.pack); });
    }
    m_favs = mine.favs;
    m_owned = mine.owned;
    m_ver = mine.ver;
    save();
    emit changed();
}

bool StickerShelf::isFav(const Sticker &sticker) const { return m_favs.contains(sticker); }

// The switch shows at once but is saved only by apply(). If the request throws, the exception goes
// to the caller and the local change stays.
QCoro::Task<> StickerShelf::toggleFav(Sticker sticker)
{
    CoGuard guard(this);
    const bool on = !isFav(sticker);
    if (on)
        m_favs.prepend(sticker);
    else
        m_favs.removeAll(sticker);
    emit changed();
    const StickerApi api = m_api;
    StickerMine mine = co_await api.fav(sticker, on);
    if (!guard)
        co_return;
    co_await apply(std::move(mine));
}

// Moves the sticker to the front without duplicates: using C in A, B, C gives C, A, B. No request
// is sent.
void StickerShelf::used(const Sticker &sticker)
{
    m_recent.removeAll(sticker);
    m_recent.prepend(sticker);
    if (m_recent.size() > kRecentMax)
        m_recent.resize(kRecentMax);
    emit changed();
    save();
}

bool StickerShelf::has(const QString &packID) const
{
    return std::any_of(m_packs.cbegin(), m_packs.cend(), [&](const StickerPack &p) { return p.id == packID; });
}

// A pack already held keeps its position; a new one goes to the front.
void StickerShelf::replace(const StickerPack &pack)
{
    const StickerPack placed = pack.copyWith(true);
    auto it = std::find_if(m_packs.begin(), m_packs.end(), [&](const StickerPack &p) { return p.id == pack.id; });
    if (it != m_packs.end())
        *it = placed;
    else
        m_packs.prepend(placed);
    emit changed();
    save();
}

QCoro::Task<> StickerShelf::install(StickerPack pack)
{
    CoGuard guard(this);
    const StickerApi api = m_api;
    StickerMine mine = co_await api.install(pack.id);
    if (!guard)
        co_return;
    co_await apply(std::move(mine));
}

QCoro::Task<> StickerShelf::uninstall(QString packID)
{
    CoGuard guard(this);
    m_packs.removeIf([&](const StickerPack &p) { return p.id == packID; });
    emit changed();
    const StickerApi api = m_api;
    StickerMine mine = co_await api.uninstall(packID);
    if (!guard)
        co_return;
    co_await apply(std::move(mine));
}

// `ids` has to name every pack held, as one left out drops from m_packs here; an unknown ID is
// skipped.
QCoro::Task<> StickerShelf::reorder(QStringList ids)
{
    CoGuard guard(this);
    QList<StickerPack> ordered;
    for (const QString &id : ids)
        for (const StickerPack &p : m_packs)
            if (p.id == id) {
                ordered.append(p);
                break;
            }
    m_packs = ordered;
    emit changed();
    const StickerApi api = m_api;
    StickerMine mine = co_await api.order(ids);
    if (!guard)
        co_return;
    co_await apply(std::move(mine));
}

void StickerShelf::forget(const QString &packID)
{
    m_packs.removeIf([&](const StickerPack &p) { return p.id == packID; });
    m_recent.removeIf([&](const Sticker &s) { return s.pack == packID; });
    emit changed();
    save();
}

void StickerShelf::clearRecent()
{
    m_recent.clear();
    emit changed();
    save();
}

// Searches recents, then favourites, then packs, so the most personal matches come first, and a
// sticker found in several lists appears once by its key. Blank text returns early, because
// contains() is true for an empty string and would match everything.
QList<Sticker> StickerShelf::matching(const QString &text) const
{
    const QString wanted = withoutVs16(text).trimmed();
    QList<Sticker> out;
    if (wanted.isEmpty())
        return out;
    QSet<QString> taken;
    const auto consider = [&](const Sticker &s) {
        if (out.size() >= kMatchMax || taken.contains(s.key))
            return;
        if (withoutVs16(s.emoji).contains(wanted)) {
            taken.insert(s.key);
            out.append(s);
        }
    };
    for (const Sticker &s : m_recent)
        consider(s);
    for (const Sticker &s : m_favs)
        consider(s);
    for (const StickerPack &p : m_packs)
        for (const Sticker &s : p.stickers)
            consider(s);
    return out;
}

} // namespace mv
