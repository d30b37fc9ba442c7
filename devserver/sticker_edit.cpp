// The sticker routes that change packs: "create", "rename", "delete", "remove", "move",
// "emoji", and the import of an outside set ("import", "import/state"). The acting user
// is the token's; only the maker of a pack changes it or its stickers, and every change
// answers with the whole pack as the maker sees it. A deleted pack is gone for everyone
// who had it on their panel.
//
// The outside messenger is played by the service itself: it holds a few sets of its own
// making (found by the set name in the link) and converts them as a background job
// whose progress follows the service's clock; no network is used.

#include "args.h"
#include "core.h"
#include "demo_videos.h"
#include "dev_server.h"
#include "routes.h"
#include "services_state.h"
#include "sticker_motion.h"
#include "sticker_state.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <variant>

namespace devserver {

namespace {

constexpr int kMaxTitle = 64;
constexpr int kMaxOwnPacks = 100;
constexpr int kMaxEmoji = 16;       // characters of one sticker's emoji
constexpr qint64 kImportStepMs = 1000; // one sticker of an outside set per second

} // namespace

HttpResponse stickerRefusal(int code, const QString &text)
{
    json::object o{{"errCode", code}, {"errMsg", jstr(text)}, {"errDlt", ""}};
    return HttpResponse{200, "application/json", toBytes(o)};
}

std::variant<StickerPackRecord *, HttpResponse> ownPack(StickerState &s, const QString &id, const QString &userID)
{
    const auto it = s.packs.find(id);
    if (it == s.packs.end() || it->down)
        return stickerRefusal(1004, QStringLiteral("这个表情包不存在或已被删除"));
    if (it->owner.isEmpty())
        return stickerRefusal(1002, QStringLiteral("这个表情包不能修改"));
    if (it->owner != userID)
        return stickerRefusal(1002, QStringLiteral("只有创建者可以修改这个表情包"));
    return &*it;
}

namespace {

qsizetype stickerIndex(const StickerPackRecord &p, const QString &stickerID)
{
    for (qsizetype i = 0; i < p.stickers.size(); ++i)
        if (p.stickers[i].contains("id") && qstr(p.stickers[i].at("id").as_string()) == stickerID)
            return i;
    return -1;
}

// A changed pack: a new version, and everyone who has it sees the change on the next sync.
HttpResponse changed(DevServerPrivate &d, StickerState &s, StickerPackRecord &p, const QString &userID)
{
    ++p.ver;
    for (StickerUserRecord &u : s.users)
        u.ver += u.packs.contains(p.id) ? 1 : 0;
    return d.ok(packJson(p, userID, s));
}

QString titleOf(const Args &args)
{
    const QString title = args.text("title").trimmed();
    if (title.isEmpty())
        argsError(QStringLiteral("a title is needed"));
    if (title.size() > kMaxTitle)
        argsError(QStringLiteral("the title is too long"));
    return title;
}

HttpResponse create(DevServerPrivate &d, const RouteCall &c)
{
    const Args args = c.args();
    const QString title = args.text("title").trimmed();
    if (title.isEmpty())
        return stickerRefusal(1001, QStringLiteral("请填写表情包名称"));
    if (title.size() > kMaxTitle)
        argsError(QStringLiteral("the title is too long"));
    StickerState &s = stickersOf(d);
    int own = 0;
    for (const StickerPackRecord &p : std::as_const(s.packs))
        own += p.owner == c.who.userID && !p.down ? 1 : 0;
    if (own >= kMaxOwnPacks)
        return stickerRefusal(1001, QStringLiteral("你创建的表情包已经太多了"));
    const QString id = makeStickerPack(d, c.who.userID, title, 0, false, false);
    installStickerPackFor(d, c.who.userID, id);
    return d.ok(packJson(s.packs[id], c.who.userID, s));
}

HttpResponse rename(DevServerPrivate &d, const RouteCall &c)
{
    const Args args = c.args();
    const QString id = args.text("packID");
    const QString title = titleOf(args);
    StickerState &s = stickersOf(d);
    auto own = ownPack(s, id, c.who.userID);
    if (auto *r = std::get_if<HttpResponse>(&own))
        return *r;
    StickerPackRecord &p = *std::get<StickerPackRecord *>(own);
    p.title = title;
    p.titles = json::object{};
    return changed(d, s, p, c.who.userID);
}

HttpResponse remove(DevServerPrivate &d, const RouteCall &c)
{
    const QString id = c.args().text("packID");
    StickerState &s = stickersOf(d);
    auto own = ownPack(s, id, c.who.userID);
    if (auto *r = std::get_if<HttpResponse>(&own))
        return *r;
    // The record goes; every panel that held it lists it as gone on its next sync.
    s.packs.remove(id);
    for (StickerUserRecord &u : s.users)
        u.ver += u.packs.contains(id) ? 1 : 0;
    return d.ok();
}

// A change of one sticker of an own pack: the refusal of the pack or of a sticker that
// is gone, else the edit (given the sticker's place) and the changed pack.
HttpResponse changeSticker(DevServerPrivate &d, const RouteCall &c,
                           const std::function<void(StickerPackRecord &, qsizetype)> &edit)
{
    const Args args = c.args();
    const QString id = args.text("packID");
    const QString stickerID = args.text("stickerID");
    StickerState &s = stickersOf(d);
    auto own = ownPack(s, id, c.who.userID);
    if (auto *r = std::get_if<HttpResponse>(&own))
        return *r;
    StickerPackRecord &p = *std::get<StickerPackRecord *>(own);
    const qsizetype at = stickerIndex(p, stickerID);
    if (at < 0)
        return stickerRefusal(1004, QStringLiteral("这个表情已经被删除"));
    edit(p, at);
    return changed(d, s, p, c.who.userID);
}

HttpResponse removeSticker(DevServerPrivate &d, const RouteCall &c)
{
    return changeSticker(d, c, [](StickerPackRecord &p, qsizetype at) { p.stickers.removeAt(at); });
}

HttpResponse move(DevServerPrivate &d, const RouteCall &c)
{
    const qint64 to = c.args().integer("to");
    return changeSticker(d, c, [to](StickerPackRecord &p, qsizetype at) {
        if (to < 0 || to >= p.stickers.size())
            argsError(QStringLiteral("to is outside the pack"));
        p.stickers.move(at, qsizetype(to));
    });
}

HttpResponse emoji(DevServerPrivate &d, const RouteCall &c)
{
    const QString e = c.args().text("emoji").trimmed();
    if (e.isEmpty() || e.size() > kMaxEmoji)
        argsError(QStringLiteral("one emoji is needed"));
    return changeSticker(d, c, [&e](StickerPackRecord &p, qsizetype at) { p.stickers[at]["emoji"] = jstr(e); });
}

// ---- imports

// The outside sets the service holds: name → (still pictures, vector animations, files
// that cannot be converted, WebM video stickers).
struct OutsideSet {
    QString title;
    int stills = 0;
    int animated = 0;
    int broken = 0;
    int videos = 0;
};

const QMap<QString, OutsideSet> &outsideSets()
{
    static const QMap<QString, OutsideSet> sets{
        {QStringLiteral("ZindleCats"), {QStringLiteral("Zindle Cats"), 4, 2, 0}},
        {QStringLiteral("ZindleMixed"), {QStringLiteral("Zindle Mixed"), 3, 3, 2}},
        {QStringLiteral("ZindleClips"), {QStringLiteral("Zindle Clips"), 1, 0, 0, 2}},
    };
    return sets;
}

// The set name of an outside set link (web link or app link), or "".
QString setNameOf(const QString &link)
{
    static const QRegularExpression web(
        QStringLiteral("^(?:https?://)?(?:www\\.)?(?:t\\.me|telegram\\.me)/(?:addstickers|addemoji)/([A-Za-z0-9_]{1,64})/?$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression app(QStringLiteral("^tg://(?:addstickers|addemoji)\\?(?:[^\\s]*&)?set=([A-Za-z0-9_]{1,64})(?:&|$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString text = link.trimmed();
    if (const auto m = web.match(text); m.hasMatch())
        return m.captured(1);
    if (const auto m = app.match(text); m.hasMatch())
        return m.captured(1);
    return {};
}

// Fills the job's pack from the held set: stills as WebP, animations kept as vector
// animations, video stickers converted to animated WebP; files that cannot be converted
// are counted as skipped.
QString fillImportedPack(DevServerPrivate &d, StickerImportJob &job)
{
    StickerState &s = stickersOf(d);
    const OutsideSet set = outsideSets().value(job.set, OutsideSet{job.set, 0, 0, 0, 0});
    const QString id = makeStickerPack(d, job.owner, set.title, 0, false, false);
    StickerPackRecord &p = s.packs[id];
    p.source = QStringLiteral("tg");
    p.tg = job.set;
    static const QStringList emoji{QStringLiteral("😺"), QStringLiteral("😹"), QStringLiteral("😻"), QStringLiteral("🙀")};
    const int made = std::max(0, job.total - job.skipped);
    for (int i = 0; i < made; ++i) {
        const bool animated = i >= set.stills && i < set.stills + set.animated;
        const bool video = i >= set.stills + set.animated && i < set.stills + set.animated + set.videos;
        const int art = 900 + i;
        QByteArray bytes;
        QSize size(512, 512);
        if (video) {
            // The held clip, converted once per run of the service.
            static QMutex convertsHeld;
            static QHash<int, std::optional<MotionSticker>> converts;
            std::optional<MotionSticker> sticker;
            {
                const QMutexLocker lock(&convertsHeld);
                if (!converts.contains(i)) {
                    const MotionResult converted = motionStickerOf(makeStickerWebm(128, 30, 20 * i), MotionCut{});
                    const MotionSticker *ok = std::get_if<MotionSticker>(&converted);
                    converts.insert(i, ok ? std::optional<MotionSticker>(*ok) : std::nullopt);
                }
                sticker = converts.value(i);
            }
            if (!sticker) {
                ++job.skipped;
                continue;
            }
            bytes = sticker->webp;
            size = sticker->box;
        } else {
            bytes = animated ? stickerLottie(art) : stickerPicture(art, 256);
        }
        const QString file = animated ? QStringLiteral("%1.tgs").arg(i) : QStringLiteral("%1.webp").arg(i);
        const QString key = putObject(d, QStringLiteral("sticker/%1/%2").arg(id, file),
                                      animated ? QStringLiteral("application/json") : QStringLiteral("image/webp"), bytes);
        if (key.isEmpty())
            continue;
        p.stickers.append(json::object{{"id", jstr(QStringLiteral("s%1").arg(i))},
                                       {"pack", jstr(id)},
                                       {"key", jstr(key)},
                                       {"thumb", ""},
                                       {"fmt", animated ? "tgs" : "webp"},
                                       {"anim", animated || video},
                                       {"w", size.width()},
                                       {"h", size.height()},
                                       {"emoji", jstr(emoji.at(i % emoji.size()))}});
    }
    installStickerPackFor(d, job.owner, id);
    return id;
}

// Moves the job on to the service's present time.
void advance(DevServerPrivate &d, StickerImportJob &job)
{
    if (job.finished)
        return;
    const qint64 elapsed = d.nowMs() - job.startedMs;
    if (job.failed || job.total == 0) {
        // A failing job (or a set with nothing in it) ends after its first step.
        if (elapsed >= kImportStepMs || job.total == 0)
            job.finished = true;
        return;
    }
    if (elapsed / kImportStepMs >= job.total) {
        job.finished = true;
        job.packID = fillImportedPack(d, job);
    }
}

json::object importJson(DevServerPrivate &d, StickerImportJob &job, const QString &userID)
{
    advance(d, job);
    StickerState &s = stickersOf(d);
    // A scripted job keeps its total back for some polls while it runs; a finished one tells it.
    const bool counting = job.zeroPolls <= 0 || job.finished;
    if (job.zeroPolls > 0)
        --job.zeroPolls;
    const qint64 done = job.finished ? job.total : std::min<qint64>(job.total, (d.nowMs() - job.startedMs) / kImportStepMs);
    json::object o{{"job", jstr(job.id)},
                   {"state", job.finished ? (job.failed ? "failed" : "done") : "running"},
                   {"done", counting ? done : 0},
                   {"total", counting ? job.total : 0},
                   {"skipped", job.finished ? job.skipped : 0},
                   {"error", jstr(job.finished && job.failed ? job.error : QString())}};
    if (job.finished && !job.failed)
        if (const StickerPackRecord *p = livePack(s, job.packID))
            o["pack"] = packJson(*p, userID, s);
    return o;
}

HttpResponse startImport(DevServerPrivate &d, const RouteCall &c)
{
    const QString link = c.args().text("link");
    const QString name = setNameOf(link);
    if (name.isEmpty())
        return stickerRefusal(1001, QStringLiteral("Telegram 上没有这个表情包"));
    StickerState &s = stickersOf(d);
    const std::optional<StickerImportPlan> plan = std::exchange(s.nextImport, std::nullopt);
    const auto held = outsideSets().constFind(name);
    if (!plan && held == outsideSets().cend())
        return stickerRefusal(1004, QStringLiteral("Telegram 上没有这个表情包"));
    StickerImportJob job;
    job.id = QStringLiteral("ij-%1").arg(++s.importsMade);
    job.owner = c.who.userID;
    job.set = name;
    job.startedMs = d.nowMs();
    if (held != outsideSets().cend()) {
        job.total = held->stills + held->animated + held->videos + held->broken;
        job.skipped = held->broken;
    }
    if (plan) {
        if (plan->total >= 0)
            job.total = plan->total;
        job.skipped = std::min(plan->skipped, job.total);
        job.zeroPolls = plan->zeroPolls;
        job.failed = plan->fail;
        job.error = plan->error;
        if (plan->atOnce)
            job.startedMs -= kImportStepMs * (job.total + 1);
    }
    if (!job.failed && job.total > 0 && job.skipped >= job.total) {
        job.failed = true;
        job.error = QStringLiteral("这个表情包一个都导入不了");
    }
    if (job.total == 0 && !job.failed) {
        job.failed = true;
        job.error = QStringLiteral("这个表情包一个都导入不了");
    }
    StickerImportJob &kept = s.imports[job.id] = job;
    return d.ok(importJson(d, kept, c.who.userID));
}

HttpResponse importState(DevServerPrivate &d, const RouteCall &c)
{
    const QString id = c.args().text("job");
    StickerState &s = stickersOf(d);
    const auto it = s.imports.find(id);
    // Only the one who started a job follows it.
    if (it == s.imports.end() || it->owner != c.who.userID)
        return stickerRefusal(1004, QStringLiteral("导入已经过期，请重新导入"));
    return d.ok(importJson(d, *it, c.who.userID));
}

// Test control: how the next import goes (served only with test controls, to loopback).
HttpResponse planImport(DevServerPrivate &d, const RouteCall &c)
{
    if (!d.options.testControls || !c.request.peer.isLoopback())
        return HttpResponse{404, "text/plain", "404 page not found"};
    const Args a = c.args();
    StickerImportPlan plan;
    plan.atOnce = a.optBoolean("atOnce");
    plan.zeroPolls = int(a.optInteger("zeroPolls"));
    plan.total = int(a.optInteger("total", -1));
    plan.skipped = int(a.optInteger("skipped"));
    plan.fail = a.optBoolean("fail");
    plan.error = a.optText("error");
    if (plan.zeroPolls < 0 || plan.zeroPolls > 100 || plan.total < -1 || plan.total > 1000 || plan.skipped < 0)
        argsError(QStringLiteral("a count is out of range"));
    stickersOf(d).nextImport = plan;
    return d.ok();
}

} // namespace

void registerStickerEditRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/_test/sticker-import"), Auth::None, planImport, false);
    table.add("POST", QStringLiteral("/svc/sticker/create"), Auth::ImToken, create);
    table.add("POST", QStringLiteral("/svc/sticker/rename"), Auth::ImToken, rename);
    table.add("POST", QStringLiteral("/svc/sticker/delete"), Auth::ImToken, remove);
    table.add("POST", QStringLiteral("/svc/sticker/remove"), Auth::ImToken, removeSticker);
    table.add("POST", QStringLiteral("/svc/sticker/move"), Auth::ImToken, move);
    table.add("POST", QStringLiteral("/svc/sticker/emoji"), Auth::ImToken, emoji);
    table.add("POST", QStringLiteral("/svc/sticker/add"), Auth::ImToken, addSticker);
    table.add("POST", QStringLiteral("/svc/sticker/cutout"), Auth::ImToken, cutoutPicture);
    table.add("POST", QStringLiteral("/svc/sticker/import"), Auth::ImToken, startImport);
    table.add("POST", QStringLiteral("/svc/sticker/import/state"), Auth::ImToken, importState);
}

// ---- test hooks

void DevServer::planStickerImport(const StickerImportPlan &plan) { stickersOf(*d).nextImport = plan; }

bool DevServer::stickerPackExists(const QString &packID) const { return livePack(stickersOf(*d), packID) != nullptr; }

QStringList DevServer::stickerIDs(const QString &packID) const
{
    QStringList ids;
    for (const json::object &o : stickersOf(*d).packs.value(packID).stickers)
        ids.append(qstr(o.at("id").as_string()));
    return ids;
}

} // namespace devserver
