// The sticker service (/svc/sticker/...): the account's sticker state ("mine"), packs by
// ID or link name, the store's lists, installing, removing and ordering packs,
// favourites and reports of packs. The acting user is the
// token's; every change raises that user's sticker version. Favourites are the stickers
// the service holds, never what a client sent.

#include "core.h"
#include "kept_state.h"
#include "dev_server.h"
#include "routes.h"
#include "services_state.h"
#include "sticker_state.h"

#include <QSet>

namespace devserver {

// Answers the sticker requests from one shared StickerState, which is made and filled on its first
// use and then held in the services' state. A pack that is down stays in the pack map but is
// passed over by livePack and the store, and a client learns of it through the "gone" list of
// mineJson. Handlers that change a user's record edit it in place, raise its version and answer
// with a fresh mineJson. The demo data and the test hooks share makeStickerPack and
// installStickerPackFor, and the hooks that change something end with keepStickers.
StickerState &stickersOf(DevServerPrivate &d)
{
    ServicesState &s = servicesOf(d);
    if (!s.stickers) {
        // The pointer is set before the load, so a call of stickersOf from within the load would
        // get this same state and not start a second one.
        s.stickers = std::make_shared<StickerState>();
        loadKeptStickers(d, *s.stickers);
    }
    return *s.stickers;
}

// Null both for an unknown ID and for a pack that is down, so callers treat the two alike. The
// pointer goes into s.packs itself, not to a copy: don't hold it across a change of that map.
const StickerPackRecord *livePack(const StickerState &s, const QString &id)
{
    const auto it = s.packs.constFind(id);
    return it == s.packs.cend() || it->down ? nullptr : &*it;
}

// The pack as `userID` sees it: "mine" and "installed" depend on the user, the rest does not.
// `down` is not looked at here, so the handlers below pick live packs before they call this.
json::object packJson(const StickerPackRecord &p, const QString &userID, const StickerState &s)
{
    json::array stickers;
    for (const json::object &o : p.stickers)
        stickers.push_back(o);
    // One moving sticker is enough to make the whole pack count as moving. The type is tested
    // before as_bool, which needs a bool, so a sticker without "anim" counts as still.
    bool anim = false;
    for (const json::object &o : p.stickers)
        anim = anim || (o.contains("anim") && o.at("anim").is_bool() && o.at("anim").as_bool());
    // Counted anew over all users for each pack, so a list of packs costs packs times users.
    qint64 installs = 0;
    for (const StickerUserRecord &u : s.users)
        installs += u.packs.contains(p.id) ? 1 : 0;
    // An ownerless pack is nobody's, even for an empty user ID, hence the isEmpty test in "mine".
    // A user without a record gets a default one from value(), and "installed" is then false.
    json::object o{{"id", jstr(p.id)},
                   {"name", jstr(p.name)},
                   {"title", jstr(p.title)},
                   {"titles", p.titles},
                   {"official", p.official},
                   {"source", jstr(p.source)},
                   {"mine", !p.owner.isEmpty() && p.owner == userID},
                   {"count", qint64(p.stickers.size())},
                   {"anim", anim},
                   {"credit", json::object{{"name", p.official ? "Zindle" : ""},
                                           {"license", p.official ? "CC BY 4.0" : ""},
                                           {"url", ""}}},
                   {"installs", installs},
                   {"ver", p.ver},
                   {"installed", s.users.value(userID).packs.contains(p.id)},
                   {"stickers", std::move(stickers)}};
    // first() needs a non-empty list, so an empty pack has no "cover" key at all; "tg" is likewise
    // left out when it is empty.
    if (!p.stickers.isEmpty())
        o["cover"] = p.stickers.first();
    if (!p.tg.isEmpty())
        o["tg"] = jstr(p.tg);
    return o;
}

namespace {

// "gone" gathers the IDs, installed or recent, that livePack does not find, each once. With A and
// B installed, B down, and `recent` holding B and an unknown C, "packs" has A and "gone" has B and
// C.
json::object mineJson(const StickerState &s, const QString &userID, const QStringList &recent)
{
    // value() gives a copy and adds nothing to the map: a user without a record simply gets empty
    // lists.
    const StickerUserRecord u = s.users.value(userID);
    json::array packs;
    QStringList gone;
    for (const QString &id : u.packs) {
        if (const StickerPackRecord *p = livePack(s, id))
            packs.push_back(json::object{{"id", jstr(id)}, {"ver", p->ver}});
        else if (!gone.contains(id))
            gone.append(id);
    }
    for (const QString &id : recent)
        if (!livePack(s, id) && !gone.contains(id))
            gone.append(id);
    // Favourites go out as stored, without a look at whether their pack is still live.
    json::array favs;
    for (const json::object &f : u.favs)
        favs.push_back(f);
    json::array owned;
    for (const StickerPackRecord &p : s.packs)
        if (!p.owner.isEmpty() && p.owner == userID && !p.down)
            owned.push_back(jstr(p.id));
    json::array goneList;
    for (const QString &id : gone)
        goneList.push_back(jstr(id));
    return json::object{{"ver", u.ver},         {"packs", std::move(packs)}, {"favs", std::move(favs)},
                        {"owned", std::move(owned)}, {"gone", std::move(goneList)}};
}

// Only this handler passes `recent` on; the ones that change something give an empty list, so
// "gone" in their answers covers installed packs alone.
HttpResponse mine(DevServerPrivate &d, const RouteCall &c)
{
    const QStringList recent = c.args().optTexts("recent");
    return d.ok(mineJson(stickersOf(d), c.who.userID, recent));
}

HttpResponse packs(DevServerPrivate &d, const RouteCall &c)
{
    const QStringList ids = c.args().texts("ids");
    if (ids.size() > 50)
        argsError(QStringLiteral("at most 50 ids"));
    const StickerState &s = stickersOf(d);
    json::array out;
    // IDs that are unknown or down are left out without an error, so the answer can be shorter
    // than the request and must be matched by "id", not by position.
    for (const QString &id : ids)
        if (const StickerPackRecord *p = livePack(s, id))
            out.push_back(packJson(*p, c.who.userID, s));
    return d.ok(json::object{{"packs", std::move(out)}});
}

// One pack by its ID, or by its link name when the ID is empty.
HttpResponse pack(DevServerPrivate &d, const RouteCall &c)
{
    const Args args = c.args();
    const QString id = args.optText("packID");
    const QString name = args.optText("name");
    const StickerState &s = stickersOf(d);
    const StickerPackRecord *found = nullptr;
    // The ID wins when both are given: if it finds nothing, the name is not tried.
    if (!id.isEmpty()) {
        found = livePack(s, id);
    } else if (!name.isEmpty()) {
        // Names are compared without regard to case, and the walk does not stop at a match, so the
        // last one in the map's order is taken.
        for (const StickerPackRecord &p : s.packs)
            if (!p.down && p.name.compare(name, Qt::CaseInsensitive) == 0)
                found = &p;
    } else {
        argsError(QStringLiteral("packID or name is needed"));
    }
    if (!found)
        throw ApiError{Err::RecordNotFound, QStringLiteral("no such sticker pack")};
    return d.ok(packJson(*found, c.who.userID, s));
}

// The store: the recommended packs and the official ones, as the requester sees them.
HttpResponse store(DevServerPrivate &d, const RouteCall &c)
{
    const StickerState &s = stickersOf(d);
    json::array featured;
    json::array official;
    for (const StickerPackRecord &p : s.packs) {
        if (p.down)
            continue;
        // A pack lands in one list at most: one that is both official and featured shows under
        // "official", and one that is neither is not in the store.
        if (p.official)
            official.push_back(packJson(p, c.who.userID, s));
        else if (p.featured)
            featured.push_back(packJson(p, c.who.userID, s));
    }
    return d.ok(json::object{{"featured", std::move(featured)}, {"official", std::move(official)}});
}

// A report of a pack: a reason is needed, and one report per user per 10 minutes.
HttpResponse report(DevServerPrivate &d, const RouteCall &c)
{
    constexpr qint64 kReportPauseMs = 10 * 60 * 1000;
    const Args args = c.args();
    const QString id = args.text("packID");
    // Trimmed before both tests, so blanks alone count as no reason and do not use up the 400
    // characters.
    const QString reason = args.text("reason").trimmed();
    if (reason.isEmpty())
        argsError(QStringLiteral("a reason is needed"));
    if (reason.size() > 400)
        argsError(QStringLiteral("the reason is too long"));
    StickerState &s = stickersOf(d);
    if (!livePack(s, id))
        throw ApiError{Err::RecordNotFound, QStringLiteral("no such sticker pack")};
    const qint64 now = d.nowMs();
    const auto last = s.lastReportMs.constFind(c.who.userID);
    // The pause is per user, over all packs: a report of another pack is held back too. After a
    // report at minute 0, one at minute 9 is refused and one at exactly minute 10 is taken.
    if (last != s.lastReportMs.cend() && now - *last < kReportPauseMs) {
        // This refusal goes out with HTTP status 200, so a client has to read errCode in the body
        // to notice it.
        json::object o{{"errCode", 1429}, {"errMsg", "操作频繁，请 10 分钟后再试"}, {"errDlt", ""}};
        return HttpResponse{200, "application/json", toBytes(o)};
    }
    // Set only once every check has passed, so a refused report neither starts nor lengthens the
    // pause.
    s.lastReportMs.insert(c.who.userID, now);
    s.reports.append(json::object{{"packID", jstr(id)}, {"reporter", jstr(c.who.userID)}, {"reason", jstr(reason)}});
    return d.ok(json::object{});
}

HttpResponse install(DevServerPrivate &d, const RouteCall &c)
{
    const QString id = c.args().text("packID");
    StickerState &s = stickersOf(d);
    // installStickerPackFor does not check the pack, so it has to be done here first.
    if (!livePack(s, id))
        throw ApiError{Err::RecordNotFound, QStringLiteral("no such sticker pack")};
    installStickerPackFor(d, c.who.userID, id);
    // `s` is the very state installStickerPackFor has just changed, so the answer already shows
    // the pack.
    return d.ok(mineJson(s, c.who.userID, {}));
}

// The pack is not required to be live, so one that was taken down can still be removed and then
// leaves the user's "gone" list. An ID that is not installed is no error, and the version rises
// all the same.
HttpResponse uninstall(DevServerPrivate &d, const RouteCall &c)
{
    const QString id = c.args().text("packID");
    StickerState &s = stickersOf(d);
    StickerUserRecord &u = s.users[c.who.userID];
    u.packs.removeAll(id);
    ++u.ver;
    return d.ok(mineJson(s, c.who.userID, {}));
}

HttpResponse order(DevServerPrivate &d, const RouteCall &c)
{
    const QStringList ids = c.args().texts("ids");
    StickerState &s = stickersOf(d);
    StickerUserRecord &u = s.users[c.who.userID];
    // The given order first; installed packs the list leaves out keep their place after it.
    QStringList next;
    // Only installed IDs count, each at its first place, so ordering can neither install nor
    // duplicate a pack. With A, B, C installed, the request C, X, C, A gives C, A here, and the
    // loop below adds B.
    for (const QString &id : ids)
        if (u.packs.contains(id) && !next.contains(id))
            next.append(id);
    // as_const keeps the range loop from detaching the shared Qt list, which would copy it.
    for (const QString &id : std::as_const(u.packs))
        if (!next.contains(id))
            next.append(id);
    u.packs = next;
    ++u.ver;
    return d.ok(mineJson(s, c.who.userID, {}));
}

HttpResponse fav(DevServerPrivate &d, const RouteCall &c)
{
    const Args args = c.args();
    const json::object &card = args.object("card");
    const bool on = args.optBoolean("on");
    // The key is all that is used of the client's card; the type is tested first, as as_string
    // needs a string.
    const QString key = card.contains("key") && card.at("key").is_string() ? qstr(card.at("key").as_string()) : QString();
    StickerState &s = stickersOf(d);
    std::optional<json::object> held;
    // Every pack is searched, those that are down included. `held` is a copy of the service's own
    // sticker, so the favourite does not depend on the pack afterwards.
    for (const StickerPackRecord &p : std::as_const(s.packs))
        for (const json::object &o : p.stickers)
            if (qstr(o.at("key").as_string()) == key)
                held = o;
    StickerUserRecord &u = s.users[c.who.userID];
    // Removed whether `on` is set or not: switching off needs no more, and switching on moves a
    // sticker already there to the front instead of doubling it. With favourites a, b, c,
    // switching on c gives c, a, b.
    u.favs.removeIf([&](const json::object &o) { return qstr(o.at("key").as_string()) == key; });
    if (on) {
        if (!held)
            throw ApiError{Err::RecordNotFound, QStringLiteral("no such sticker")};
        u.favs.prepend(*held);
    }
    ++u.ver;
    return d.ok(mineJson(s, c.who.userID, {}));
}

} // namespace

// Draws `count` stickers, stores each through putObject and adds the finished pack to the state.
// It neither installs the pack for its owner nor calls keepStickers.
QString makeStickerPack(DevServerPrivate &d, const QString &owner, const QString &title, int count, bool animated,
                        bool official)
{
    static const QStringList emoji{QStringLiteral("😀"), QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"),
                                   QStringLiteral("🎉"), QStringLiteral("😢"), QStringLiteral("😮"), QStringLiteral("🙏")};
    StickerState &s = stickersOf(d);
    StickerPackRecord p;
    // The counter is raised here, before the name and the art numbers use it, so all share one
    // number. The ID has it as 12 hex digits, the name in decimal: 10 gives sp-00000000000a and
    // pack_10.
    p.id = QStringLiteral("sp-%1").arg(++s.made, 12, 16, QLatin1Char('0'));
    p.name = QStringLiteral("pack_%1").arg(s.made);
    p.title = title;
    p.official = official;
    p.owner = owner;
    for (int i = 0; i < count; ++i) {
        // Art numbers may repeat between packs: with 8 stickers each, pack 1 uses 7 to 14 and pack
        // 2 starts at 14. The storage paths still differ, as they carry the pack's ID.
        const int art = s.made * 7 + i;
        const QString file = animated ? QStringLiteral("%1.tgs").arg(i) : QStringLiteral("%1.webp").arg(i);
        const QByteArray bytes = animated ? stickerLottie(art) : stickerPicture(art, 256);
        const QString key = putObject(d, QStringLiteral("sticker/%1/%2").arg(p.id, file),
                                      animated ? QStringLiteral("application/json") : QStringLiteral("image/webp"), bytes);
        // A sticker that could not be drawn or stored is skipped while `i` goes on, so a pack can
        // hold fewer than `count` stickers and have gaps in their IDs.
        if (key.isEmpty() || bytes.isEmpty())
            continue;
        // "fmt" has to agree with the file ending and content type above; all three follow
        // `animated`. The emoji start over after eight, so sticker 8 has the same one as sticker
        // 0.
        p.stickers.append(json::object{{"id", jstr(QStringLiteral("s%1").arg(i))},
                                       {"pack", jstr(p.id)},
                                       {"key", jstr(key)},
                                       {"thumb", ""},
                                       {"fmt", animated ? "tgs" : "webp"},
                                       {"anim", animated},
                                       {"w", 512},
                                       {"h", 512},
                                       {"emoji", jstr(emoji.at(i % emoji.size()))}});
    }
    s.packs.insert(p.id, p);
    return p.id;
}

// Adds the pack at the end of the user's list, making the user's record if there is none. A pack
// already there keeps its place, but the version rises anyway. Whether the pack exists is left to
// the caller.
void installStickerPackFor(DevServerPrivate &d, const QString &userID, const QString &packID)
{
    StickerUserRecord &u = stickersOf(d).users[userID];
    if (!u.packs.contains(packID))
        u.packs.append(packID);
    ++u.ver;
}

void loadStickerDemo(DevServerPrivate &d)
{
    const User *alice = d.userByEmail(QStringLiteral("alice@zindle.example"));
    const User *bob = d.userByEmail(QStringLiteral("bob@zindle.example"));
    const User *carol = d.userByEmail(QStringLiteral("carol@zindle.example"));
    // Nothing is made unless all three accounts exist and there are no packs yet. stickersOf loads
    // the kept packs first, so kept state gets no demo packs added, and a second call does
    // nothing.
    if (!alice || !bob || !carol || !stickersOf(d).packs.isEmpty())
        return;
    const QString faces = makeStickerPack(d, {}, QStringLiteral("跳跳脸"), 8, true, true);
    const QString stars = makeStickerPack(d, {}, QStringLiteral("星星"), 8, false, true);
    const QString carols = makeStickerPack(d, carol->userID, QStringLiteral("Carol 的表情"), 6, true, false);
    // The two packs above are in the store as official ones; this one has an owner and shows there
    // only through `featured`.
    stickersOf(d).packs[carols].featured = true;
    for (const QString &id : {faces, stars, carols})
        installStickerPackFor(d, alice->userID, id);
    installStickerPackFor(d, bob->userID, faces);
}

void registerStickerRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/svc/sticker/mine"), Auth::ImToken, mine);
    table.add("POST", QStringLiteral("/svc/sticker/packs"), Auth::ImToken, packs);
    table.add("POST", QStringLiteral("/svc/sticker/pack"), Auth::ImToken, pack);
    table.add("POST", QStringLiteral("/svc/sticker/store"), Auth::ImToken, store);
    table.add("POST", QStringLiteral("/svc/sticker/report"), Auth::ImToken, report);
    table.add("POST", QStringLiteral("/svc/sticker/install"), Auth::ImToken, install);
    table.add("POST", QStringLiteral("/svc/sticker/uninstall"), Auth::ImToken, uninstall);
    table.add("POST", QStringLiteral("/svc/sticker/order"), Auth::ImToken, order);
    table.add("POST", QStringLiteral("/svc/sticker/fav"), Auth::ImToken, fav);
    registerStickerEditRoutes(table);
}

// ---- test hooks

QString DevServer::addStickerPack(const QString &ownerID, const QString &title, int count, bool animated)
{
    // An empty owner makes the pack official, so the store lists it at once; an owned pack starts
    // out unlisted.
    const QString id = makeStickerPack(*d, ownerID, title, count, animated, ownerID.isEmpty());
    keepStickers(*d);
    return id;
}

void DevServer::installStickerPack(const QString &userID, const QString &packID)
{
    installStickerPackFor(*d, userID, packID);
    keepStickers(*d);
}

// Sets a flag and leaves the pack in the map and in the users' lists, since mineJson can only
// report as gone what is still listed there. An unknown ID changes nothing.
void DevServer::takeStickerPackDown(const QString &packID)
{
    StickerState &s = stickersOf(*d);
    if (auto it = s.packs.find(packID); it != s.packs.end()) {
        it->down = true;
        // Only users who have the pack installed get a new version; for the others nothing in
        // their lists has changed.
        for (StickerUserRecord &u : s.users)
            u.ver += u.packs.contains(packID) ? 1 : 0;
    }
    keepStickers(*d);
}

// Raises the pack's own version, not the users': a client sees the change by comparing the "ver"
// beside each pack in mineJson.
void DevServer::raiseStickerPackVersion(const QString &packID)
{
    StickerState &s = stickersOf(*d);
    if (auto it = s.packs.find(packID); it != s.packs.end())
        ++it->ver;
    keepStickers(*d);
}

int DevServer::stickerReportCount(const QString &packID) const
{
    int n = 0;
    for (const json::object &o : stickersOf(*d).reports)
        n += qstr(o.at("packID").as_string()) == packID ? 1 : 0;
    return n;
}

// Also gives the name of a pack that is down; an unknown ID gives an empty string.
QString DevServer::stickerPackName(const QString &packID) const
{
    return stickersOf(*d).packs.value(packID).name;
}

// In stored order, so the sticker made a favourite last comes first.
QStringList DevServer::stickerFavKeys(const QString &userID) const
{
    QStringList keys;
    for (const json::object &o : stickersOf(*d).users.value(userID).favs)
        keys.append(qstr(o.at("key").as_string()));
    return keys;
}

} // namespace devserver
