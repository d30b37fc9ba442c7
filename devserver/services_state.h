#pragma once
// The state of the later own services of the local service: object storage, message
// read times, last-seen states, reports, push registrations and the test answers. It
// hangs off DevServerPrivate (made on first use). With a data folder, what a client relies
// on later is kept there (kept_state.h): the stored objects (their bytes as files, their
// index in the database), read times, last-seen states, push registrations and reports.

#include "http_types.h"
#include "json_util.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QTemporaryDir;

namespace devserver {

class DevServerPrivate;
class RouteTable;
struct StickerState; // sticker_state.h

// One upload form handed out by /api/object/initiate_form_data.
struct UploadForm {
    QString id;
    QString userID;
    QString name;        // "<userID>/..."
    QString key;         // "openim/" + name
    QString contentType; // type/subtype
    qint64 size = 0;
    qint64 expiry = 0; // ms since the epoch
    QString signature;
    bool uploaded = false;
    bool completed = false;
};

// One stored object.
struct StoredObject {
    QString file; // path on disk
    QString contentType;
    qint64 size = 0;
    QString formID; // the form that brought it
};

// One member's read mark in a group.
struct ReadMark {
    qint64 seq = 0;
    qint64 at = 0;
};

struct SeenState {
    qint64 at = 0;       // last touch, ms
    qint64 activeAt = 0; // last touch with active true, ms
    QString choice = QStringLiteral("all");
};

struct PushDevice {
    QString rid;
    QString userID;
    bool hide = false;
};

struct StoredReport {
    QString reporter;
    QString groupID;
    qint64 seq = 0;
    QString messageID;
    QString sendID;
    QString reason;
    qint64 at = 0;
    json::object copy; // the service's own copy of the message
};

// A chosen answer for one path (test control).
// How a test makes the reads of one stored object misbehave: as if it were gone (404),
// with an empty body, with the body trickling in small chunks, or with the connection
// dropped half-way through the body.
enum class StorageFault { None, Missing, Empty, Slow, Drop };
std::optional<StorageFault> storageFaultByName(const QString &name);

struct PathAnswer {
    int status = 200;  // HTTP status; 0 holds the request unanswered
    QString errorName; // a service error name ("RecordNotFoundError") answered with status 200
};

struct ServicesState {
    ServicesState();
    ~ServicesState();

    QString objectDir() const;
    std::unique_ptr<QTemporaryDir> tempDir;
    QString dataDir;

    QHash<QString, UploadForm> forms; // id -> form
    QHash<QString, StoredObject> objects; // key -> object
    quint64 formCounter = 0;
    std::shared_ptr<StickerState> stickers; // the sticker service (sticker_service.cpp)

    // groupID -> userID -> the read marks in the order they came (seq only grows)
    QHash<QString, QHash<QString, QList<ReadMark>>> reads;
    QHash<QString, SeenState> seen;
    QList<PushDevice> devices;
    QHash<QString, json::object> pushPrefs; // userID -> last prefs
    // email -> the language of the next code mail only, as reported without a token
    QHash<QString, QString> nextMailLang;
    QHash<QString, bool> deskActive;
    QList<json::object> pushReads;
    QList<StoredReport> reports;

    QHash<QString, PathAnswer> answers; // path -> answer
    // Object reads made to misbehave by a test: path -> how (see StorageFault).
    QHash<QString, StorageFault> storageFaults;
    // Storage POSTs still to be refused with 503 (a test's storage outage).
    int uploadFailures = 0;
    // Storage POSTs let through before those failures start.
    int uploadPasses = 0;
    // Storage POSTs still to be cut half-way through their body (a connection lost mid-upload).
    int uploadDrops = 0;
};

ServicesState &servicesOf(DevServerPrivate &d);

// Registers the routes of these services (storage forms, search, reads, seen, report, push).
void registerServicesRoutes(RouteTable &table);
void registerStorageRoutes(RouteTable &table);
void registerSearchRoutes(RouteTable &table);
void registerReadRoutes(RouteTable &table);
void registerSeenRoutes(RouteTable &table);
void registerReportRoutes(RouteTable &table);
void registerPushRoutes(RouteTable &table);

// Requests served before the route table: the test answers, the storage's upload POST
// and object reads. Nothing when the request is not theirs.
std::optional<HttpResponse> interceptServices(DevServerPrivate &d, const HttpRequest &request);

// The body limit of a request whose body the HTTP front streams to a file (a storage
// upload); 0 for every other request, whose body stays in memory.
qint64 streamedBodyLimit(DevServerPrivate &d, const QByteArray &method, const QString &path);
// True when this streamed body is to be cut half-way (one of the drops a test asked for is
// used up).
bool takeUploadDrop(DevServerPrivate &d, const QByteArray &method, const QString &path);

// ---- test answers ----
void setStorageFault(DevServerPrivate &d, const QString &path, StorageFault fault);
void setPathAnswer(DevServerPrivate &d, const QString &path, const PathAnswer &answer);
// Clears the answer of one path, or of every path when path is empty.
void clearPathAnswers(DevServerPrivate &d, const QString &path);

// ---- object storage ----
// The storage's own address as a deployment hands it out in forms.
inline constexpr char kStorageBucketUrl[] = "http://127.0.0.1:10005/openim/openim";
// Reads back the objects and completed forms kept in the data folder (at first use).
void loadKeptObjects(DevServerPrivate &d);
// Drops forms past their lifetime that were never completed, with their objects.
void sweepForms(DevServerPrivate &d);
// Puts an object straight into the storage (demo data); gives its key, empty on failure.
QString putObject(DevServerPrivate &d, const QString &name, const QString &contentType, const QByteArray &bytes);
HttpResponse storageUpload(DevServerPrivate &d, const HttpRequest &request);
HttpResponse storageRead(DevServerPrivate &d, const HttpRequest &request);

// ---- last seen ----
// Whether the asker may see the owner's exact last-seen time.
bool seenVisible(DevServerPrivate &d, const QString &owner, const QString &asker);
// A user record as the asker may read it: without the last-seen time (and the devices'
// activity times) in its extras when the owner's choice hides it from the asker.
json::object profileSeenBy(DevServerPrivate &d, json::object user, const QString &asker);

// ---- demo ----
void loadServicesDemo(DevServerPrivate &d);
// Faces of the demo accounts and the pictures of the demo chat (demo_media.cpp).
void loadMediaDemo(DevServerPrivate &d);

} // namespace devserver
