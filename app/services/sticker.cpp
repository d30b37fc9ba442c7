/*
 * Reads sticker and pack records from JSON, writes them back, and turns stickers into the card and
 * text a chat message carries. StickerPack::fromJson checks the pack ID first and then hands it to
 * Sticker::fromJson as the default pack of the stickers inside. Stickers that break the key or
 * format rules are dropped singly, so one bad entry does not cost the rest of the pack. The
 * functions at the end build pack links and recognise them in text.
 */
#include "services/sticker.h"

#include "core/endpoints.h"
#include "core/json.h"
#include "core/lang.h"
#include "services/cards.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace mv {

namespace {

// The emoji replaces %s. label passes this text through L and fallback through storeL, so a change
// here alters both the shown label and the text sent with messages.
const QString kStickerLabel = QStringLiteral("[表情] %s");

// Text of a key, or the default when the key is absent or null.
QString stickerTextOr(const json::object &o, std::string_view key, const QString &fallback)
{
    const json::value &v = jsonAt(o, key);
    return v.is_null() ? fallback : jsonText(v);
}

// The lenient integer: a number as it is (truncated), else its text parsed as a
// decimal integer, else the default.
int64_t stickerIntOr(const json::object &o, std::string_view key, int64_t fallback)
{
    const json::value &v = jsonAt(o, key);
    if (v.is_int64())
        return v.as_int64();
    if (v.is_uint64())
        return int64_t(v.as_uint64());
    if (v.is_double())
        return int64_t(v.as_double());
    if (v.is_null())
        return fallback;
    // The text "640" gives 640, while text that does not parse as an integer gives the default
    // instead of failing the whole record.
    return parseIntText(textForm(v)).value_or(fallback);
}

} // namespace

bool isStickerKey(const QString &key)
{
    // Exactly one file name of 1 to 80 characters may follow the pack folder, as in
    // "openim/sticker/sp-0123456789ab/a.webp". Upper-case hex digits in the folder do not match.
    static const QRegularExpression pattern(
        QStringLiteral("^openim/sticker/sp-[0-9a-f]{12}/[A-Za-z0-9._-]{1,80}$"));
    return pattern.match(key).hasMatch();
}

bool isStickerPackID(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^sp-[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

std::optional<Sticker> Sticker::fromJson(const json::value &v, const QString &pack)
{
    if (!v.is_object())
        return std::nullopt;
    const json::object &o = v.as_object();
    Sticker s;
    s.id = jsonText(o, "id");
    s.pack = stickerTextOr(o, "pack", pack);
    s.key = jsonText(o, "key");
    s.thumb = jsonText(o, "thumb");
    s.fmt = stickerTextOr(o, "fmt", QStringLiteral("webp"));
    s.anim = jsonTrue(o, "anim");
    // The size is clamped while still 64 bits wide, so the narrowing to int cannot overflow: 2000
    // becomes 1024, 0 becomes 1, and a missing size is 512.
    s.w = int(std::clamp<int64_t>(stickerIntOr(o, "w", 512), 1, 1024));
    s.h = int(std::clamp<int64_t>(stickerIntOr(o, "h", 512), 1, 1024));
    s.emoji = jsonText(o, "emoji");
    // An empty key fails the pattern, so a sticker without a key is refused. An empty thumbnail is
    // allowed because thumbUrl then uses the key, but one that is present must be a valid key too.
    if (!isStickerKey(s.key) || (!s.thumb.isEmpty() && !isStickerKey(s.thumb)))
        return std::nullopt;
    // The comparison is case-sensitive, so "WEBP" is refused; an absent format has already become
    // "webp" above.
    if (s.fmt != QLatin1String("webp") && s.fmt != QLatin1String("tgs"))
        return std::nullopt;
    return s;
}

json::object Sticker::toJson() const
{
    json::object o;
    o["id"] = jstr(id);
    o["pack"] = jstr(pack);
    o["key"] = jstr(key);
    o["thumb"] = jstr(thumb);
    o["fmt"] = jstr(fmt);
    o["anim"] = anim;
    o["w"] = int64_t(w);
    o["h"] = int64_t(h);
    o["emoji"] = jstr(emoji);
    return o;
}

QString Sticker::toCard() const
{
    json::object o;
    o["type"] = "sticker";
    // The card is flat: the sticker's fields stand beside "type", which lets fromCard hand the
    // whole object to fromJson. A sticker field named "type" would overwrite the marker.
    for (const auto &kv : toJson())
        o[kv.key()] = kv.value();
    return toJsonText(o);
}

std::optional<Sticker> Sticker::fromCard(const QString &card)
{
    // A cheap test first: most cards are of other kinds and need no decoding.
    if (card.isEmpty() || !card.contains(QLatin1String("\"sticker\"")))
        return std::nullopt;
    const std::optional<json::value> v = parseJson(card);
    if (!v || !v->is_object())
        return std::nullopt;
    // The text test above also passes cards that merely mention "sticker" somewhere, so the type
    // itself decides.
    if (jsonText(v->as_object(), "type") != QLatin1String("sticker"))
        return std::nullopt;
    return fromJson(*v);
}

QString Sticker::url() const { return Endpoints::objectUrl(key); }

QString Sticker::thumbUrl() const { return Endpoints::objectUrl(thumb.isEmpty() ? key : thumb); }

// Without an emoji the text would end in a space, which trimmed() removes.
QString Sticker::label() const { return L(kStickerLabel, emoji).trimmed(); }

QString Sticker::fallback() const
{
    return storeL(kStickerLabel, emoji.isEmpty() ? QStringLiteral("🙂") : emoji).trimmed();
}

// Unlike operator==, which compares keys only, this notices a changed emoji or size. A new field
// of Sticker must be added here as well as in fromJson and toJson.
bool Sticker::sameFields(const Sticker &o) const
{
    return id == o.id && pack == o.pack && key == o.key && thumb == o.thumb && fmt == o.fmt && anim == o.anim
           && w == o.w && h == o.h && emoji == o.emoji;
}

QList<Sticker> stickersOf(const json::value &v, const QString &pack)
{
    QList<Sticker> out;
    if (!v.is_array())
        return out;
    // Invalid entries are skipped and the order of the others is kept, so the result may be
    // shorter than the JSON list.
    for (const json::value &item : v.as_array())
        if (std::optional<Sticker> s = Sticker::fromJson(item, pack))
            out.append(*s);
    return out;
}

StickerCredit StickerCredit::from(const json::value &v)
{
    if (!v.is_object())
        return {};
    const json::object &o = v.as_object();
    return {jsonText(o, "name"), jsonText(o, "license"), jsonText(o, "url")};
}

json::object StickerCredit::toJson() const
{
    json::object o;
    o["name"] = jstr(name);
    o["license"] = jstr(license);
    o["url"] = jstr(url);
    return o;
}

std::optional<StickerPack> StickerPack::fromJson(const json::value &v)
{
    if (!v.is_object())
        return std::nullopt;
    const json::object &o = v.as_object();
    StickerPack p;
    p.id = jsonText(o, "id");
    // The ID is the only field that can make a pack fail; the others fall back to defaults.
    if (!isStickerPackID(p.id))
        return std::nullopt;
    p.name = jsonText(o, "name");
    p.title = jsonText(o, "title");
    if (const json::value &t = jsonAt(o, "titles"); t.is_object())
        for (const auto &kv : t.as_object())
            p.titles.insert(qstr(kv.key()), jsonText(kv.value()));
    p.official = jsonTrue(o, "official");
    p.source = stickerTextOr(o, "source", QStringLiteral("user"));
    p.mine = jsonTrue(o, "mine");
    p.count = stickerIntOr(o, "count", 0);
    p.anim = jsonTrue(o, "anim");
    // A missing or invalid cover leaves this unset and the pack still stands. The ID must be read
    // before this point, since it becomes the default pack of the cover and of both lists below.
    p.cover = Sticker::fromJson(jsonAt(o, "cover"), p.id);
    p.credit = StickerCredit::from(jsonAt(o, "credit"));
    p.installs = stickerIntOr(o, "installs", 0);
    p.ver = stickerIntOr(o, "ver", 0);
    p.removed = jsonTrue(o, "removed");
    p.gone = jsonTrue(o, "gone");
    // Three states are kept apart: true, false, and unset when the JSON does not say.
    if (const json::value &i = jsonAt(o, "installed"); i.is_bool())
        p.installed = i.as_bool();
    p.stickers = stickersOf(jsonAt(o, "stickers"), p.id);
    p.preview = stickersOf(jsonAt(o, "preview"), p.id);
    p.tg = jsonText(o, "tg");
    return p;
}

// The fields installed, removed, gone and preview are not written, so a pack read back from this
// JSON has them at their defaults.
json::object StickerPack::toJson() const
{
    json::object o;
    o["id"] = jstr(id);
    o["name"] = jstr(name);
    o["title"] = jstr(title);
    json::object t;
    for (auto it = titles.cbegin(); it != titles.cend(); ++it)
        t[jstr(it.key())] = jstr(it.value());
    o["titles"] = std::move(t);
    o["official"] = official;
    o["source"] = jstr(source);
    o["mine"] = mine;
    o["count"] = count;
    o["anim"] = anim;
    if (cover)
        o["cover"] = cover->toJson();
    o["credit"] = credit.toJson();
    o["installs"] = installs;
    o["ver"] = ver;
    json::array list;
    for (const Sticker &s : stickers)
        list.push_back(s.toJson());
    o["stickers"] = std::move(list);
    if (!tg.isEmpty())
        o["tg"] = jstr(tg);
    return o;
}

// Passing nullopt clears the installed state; it does not mean "keep the present one".
StickerPack StickerPack::copyWith(std::optional<bool> installedNow) const
{
    StickerPack p = *this;
    p.installed = installedNow;
    return p;
}

QString StickerPack::shownTitle() const
{
    // A missing translation and an empty one both give an empty string here, so either falls
    // through to the plain title and then to the link name.
    const QString t = titles.value(mvLangName(mvLang()));
    if (!t.isEmpty())
        return t;
    return title.isEmpty() ? name : title;
}

QString StickerPack::link() const { return mvStickerLinkOf(name); }

QString mvStickerLinkOf(const QString &name)
{
    return QStringLiteral("https://") + Endpoints::site() + QStringLiteral("/?stickers=") + name;
}

std::optional<QString> mvStickerLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // The host is checked for web links only; the test scheme is accepted whatever its host.
    const bool own = ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && isOwnLinkHost(url.host()))
                     || scheme == QLatin1String("zindle-test");
    if (!own)
        return std::nullopt;
    static const QRegularExpression namePattern(QStringLiteral("^[A-Za-z0-9_]{3,64}$"));
    // Percent escapes are decoded before the pattern is applied, so "%63ats" is judged as "cats".
    // A link without the parameter gives an empty name, which fails the three-character minimum.
    const QString name = QUrlQuery(url).queryItemValue(QStringLiteral("stickers"), QUrl::FullyDecoded);
    if (!namePattern.match(name).hasMatch())
        return std::nullopt;
    return name;
}

bool looksLikeTelegramSet(const QString &text)
{
    // The outside messenger's web hosts, short and long, and its app scheme.
    static const QRegularExpression web(
        QStringLiteral("(?:t\\.me|telegram\\.me)/(?:addstickers|addemoji)/[A-Za-z0-9_]+"),
        QRegularExpression::CaseInsensitiveOption);
    // The set parameter must come first or after an "&": "?set=Cats" and "?x=1&set=Cats" match,
    // "?offset=1" does not.
    static const QRegularExpression app(QStringLiteral("tg://(?:addstickers|addemoji)\\?(?:[^\\s]*&)?set="),
                                        QRegularExpression::CaseInsensitiveOption);
    // Neither pattern is anchored, so a link in the middle of a longer message is found too.
    return web.match(text).hasMatch() || app.match(text).hasMatch();
}

} // namespace mv
