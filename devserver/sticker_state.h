#pragma once
// The sticker service of the local service: packs with their sticker files in object
// storage, and per user the installed packs in order, the favourites and the account's
// sticker version, raised by every change.

#include "dev_server.h"
#include "http_types.h"
#include "json_util.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace devserver {

class DevServerPrivate;
class RouteTable;
struct RouteCall;

struct StickerPackRecord {
    QString id; // "sp-" + 12 hex digits
    QString name;
    QString title;
    json::object titles;
    bool official = false;
    QString source = QStringLiteral("user"); // "tg" for an imported outside set
    QString tg;    // the outside set's name, for an imported pack
    QString owner; // user ID of the maker; "" for official packs
    qint64 ver = 1;
    bool down = false; // taken down: not served, refused by "install", listed as gone
    bool featured = false; // shown under the store's recommendations
    QList<json::object> stickers; // as the service holds them
};

struct StickerUserRecord {
    QStringList packs;         // installed, in the user's order
    QList<json::object> favs;  // newest first
    qint64 ver = 0;
};

// An import of an outside set: the job's progress runs on the service's clock.
struct StickerImportJob {
    QString id;      // "ij-" + number
    QString owner;   // who asked
    QString set;     // the outside set's name
    qint64 startedMs = 0;
    int total = 0;
    int skipped = 0;
    int zeroPolls = 0;  // polls that still report no total
    bool failed = false;
    QString error;      // the failure's text ("" for none)
    bool finished = false;
    QString packID;     // the filled pack once finished
};

struct StickerState {
    QMap<QString, StickerPackRecord> packs;
    QHash<QString, StickerUserRecord> users;
    int made = 0; // packs made so far (their IDs)
    QHash<QString, qint64> lastReportMs; // per reporter: when the last report was taken
    QList<json::object> reports;          // every report taken, oldest first
    QMap<QString, StickerImportJob> imports;
    std::optional<StickerImportPlan> nextImport;
    int importsMade = 0;
};

StickerState &stickersOf(DevServerPrivate &d);

// A pack the service serves (not taken down), or nullptr.
const StickerPackRecord *livePack(const StickerState &s, const QString &id);
// A pack as the requester sees it (`mine` and `installed` are the requester's).
json::object packJson(const StickerPackRecord &p, const QString &userID, const StickerState &s);
// A refusal with the service's user text in its error envelope.
HttpResponse stickerRefusal(int code, const QString &text);
// The pack the user made and may change, or the refusal to send.
std::variant<StickerPackRecord *, HttpResponse> ownPack(StickerState &s, const QString &id, const QString &userID);
// "add": a checked sticker at the end of an own pack.
HttpResponse addSticker(DevServerPrivate &d, const RouteCall &c);
// "cutout": the picture with the backdrop a flood fill from its border reaches cleared.
HttpResponse cutoutPicture(DevServerPrivate &d, const RouteCall &c);
// The routes that make, change and delete packs and their stickers, and the imports.
void registerStickerEditRoutes(RouteTable &table);

// A new pack of count generated stickers (vector animations when animated, else WebP
// pictures) whose files go to object storage; returns its ID.
QString makeStickerPack(DevServerPrivate &d, const QString &owner, const QString &title, int count, bool animated,
                        bool official);
// The user has the pack on the panel (at the end); the account version rises.
void installStickerPackFor(DevServerPrivate &d, const QString &userID, const QString &packID);

// The generated art: a Lottie animation (JSON) and a WebP picture of the index's colours.
QByteArray stickerLottie(int index);
QByteArray stickerPicture(int index, int side);

// The demo packs, and Alice's and Bob's shelves.
void loadStickerDemo(DevServerPrivate &d);

} // namespace devserver
