#pragma once
// The sticker records (one sticker, a pack, its art credit, the account's sticker state
// and an import job), the sticker card a chat message carries, and the pack links.
// Readers are lenient: malformed values give none or the stated defaults, never throw.

#include "core/json_fwd.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace mv {

struct Sticker {
    QString id;
    QString pack;
    QString key;
    QString thumb;
    QString fmt = QStringLiteral("webp"); // "webp" or "tgs"
    bool anim = false;
    int w = 512;
    int h = 512;
    QString emoji;

    // None unless the key, thumbnail and format follow the rules.
    static std::optional<Sticker> fromJson(const json::value &v, const QString &pack = {});
    json::object toJson() const;
    // The text a sticker message carries in its card field.
    QString toCard() const;
    static std::optional<Sticker> fromCard(const QString &card);

    QString url() const;
    QString thumbUrl() const;
    bool hasThumb() const { return !thumb.isEmpty(); }
    // "[表情] 👍" in the interface language, for rows and quotes.
    QString label() const;
    // The untranslated plain text sent with every sticker message.
    QString fallback() const;

    // Stickers are the same sticker when their keys are.
    bool operator==(const Sticker &o) const { return key == o.key; }
    // Every field equal (for round trips).
    bool sameFields(const Sticker &o) const;
};

inline size_t qHash(const Sticker &s, size_t seed = 0) { return qHash(s.key, seed); }

bool isStickerKey(const QString &key);
bool isStickerPackID(const QString &id);

struct StickerCredit {
    QString name;
    QString license;
    QString url;

    static StickerCredit from(const json::value &v);
    json::object toJson() const;
    bool operator==(const StickerCredit &) const = default;
};

struct StickerPack {
    QString id;
    QString name;
    QString title;
    QMap<QString, QString> titles;
    bool official = false;
    QString source = QStringLiteral("user");
    bool mine = false;
    int64_t count = 0;
    bool anim = false;
    std::optional<Sticker> cover;
    StickerCredit credit;
    int64_t installs = 0;
    int64_t ver = 0;
    bool removed = false;
    bool gone = false;
    std::optional<bool> installed;
    QList<Sticker> stickers;
    QList<Sticker> preview;
    QString tg;

    static std::optional<StickerPack> fromJson(const json::value &v);
    json::object toJson() const;
    StickerPack copyWith(std::optional<bool> installedNow) const;

    QString shownTitle() const;
    QString link() const;
    bool fromTelegram() const { return source == QLatin1String("tg"); }
};

struct StickerMine {
    int64_t ver = 0;
    QList<std::pair<QString, int64_t>> packs; // installed packs in order, with their versions
    QList<Sticker> favs;
    QStringList owned;
    QStringList gone;
};

struct StickerImport {
    bool finished = false;
    QString job;
    std::optional<StickerPack> pack;
    QString error;
    int64_t skipped = 0;
    int64_t done = 0;
    int64_t total = 0;
};

// The list of valid stickers of a JSON list, each read with the given default pack.
QList<Sticker> stickersOf(const json::value &v, const QString &pack = {});

// The own link of a pack's link name.
QString mvStickerLinkOf(const QString &name);
// The pack name of an own pack link, or none.
std::optional<QString> mvStickerLink(const QString &text);
// The text holds a link to an outside messenger's sticker or emoji set.
bool looksLikeTelegramSet(const QString &text);

} // namespace mv
