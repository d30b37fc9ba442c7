#pragma once
// The local service: plays the IM server (HTTP API and websocket gateway), the account
// service, the own services and the update manifest on one loopback port. Used by the
// integration tests (in process, port 0) and by `make run` (zindle-devserver).

#include "call_service.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace devserver {

struct Options {
    QString dataDir;           // empty: state in memory only
    bool demo = false;         // create the demo accounts, friendships, group and history
    bool testControls = false; // serve the control endpoint /__test (loopback only)
    qint64 maxObjectSize = 1LL << 30; // largest object the storage grants a form for (bytes)
};

// How the gateway acknowledges sends (test control).
enum class AckMode { Normal, Drop, Delay };

// One HTTP request as the service received it (kept only while recording).
struct RecordedRequest {
    QByteArray method;
    QString path; // e.g. "/api/user/get_users_info"
    QByteArray body;
};

class DevServerPrivate;

// How the next import goes (test control); empty: by the held outside set.
struct StickerImportPlan {
    bool atOnce = false;     // finished in the start reply
    int zeroPolls = 0;       // polls reporting total 0 before the count shows
    int total = -1;          // -1: the held set's count
    int skipped = 0;
    bool fail = false;
    QString error;
};

class DevServer : public QObject {
    Q_OBJECT
public:
    explicit DevServer(QObject *parent = nullptr);
    explicit DevServer(const Options &options, QObject *parent = nullptr);
    ~DevServer() override;

    // Listens on loopback; port 0 picks a free one. Returns the port, or 0 on failure.
    quint16 listen(quint16 port);
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    // "ws://127.0.0.1:<port>/ws"
    QString gatewayUrl() const;

    // ---- Test hooks (the same operations the control endpoint offers) ----
    // The last code mailed to this address (any purpose), empty if none.
    QString lastMailedCode(const QString &email) const;
    // The language of the next mail to the address (tests).
    QString mailLanguage(const QString &email) const;
    // Sets the update manifest served at /mv-version.json (JSON object text). False if not an object.
    bool setManifest(const QString &jsonText);
    // Acknowledgements of sends: Normal, Drop (never acknowledged), Delay (by delayMs).
    void setAckMode(AckMode mode, int delayMs = 0);
    // false: heartbeats (1001 / ping) get no answer.
    void setHeartbeatAnswers(bool answer);
    // Closes every gateway connection of the user; returns how many were closed.
    int closeUserLinks(const QString &userID);
    // Sends the kick (2002) to every gateway connection of the user, then closes them.
    int kick(const QString &userID);
    // true: int64 values in replies are sent as JSON strings (as newer servers do).
    void setIntegersAsText(bool asText);
    // Creates an account; returns its user ID, or empty if the address is taken or invalid.
    QString addUser(const QString &email, const QString &password, const QString &nickname);
    // Marks a device as known for the account, so its sign-in needs no mailed code.
    void markDeviceKnown(const QString &userID, const QString &deviceID);
    // A valid token for the user (platform 5), as a sign-in would return.
    QString issueToken(const QString &userID);
    // The user ID of an address, empty if none.
    QString userIdOf(const QString &email) const;
    // Stickers: a pack of count generated stickers (official when it has no owner) and its ID;
    // a pack put on a user's panel; a pack taken down; a pack's version raised; the keys
    // of a user's favourites, newest first; the reports taken on a pack; a pack's link name.
    QString addStickerPack(const QString &ownerID, const QString &title, int count, bool animated);
    void installStickerPack(const QString &userID, const QString &packID);
    void takeStickerPackDown(const QString &packID);
    void raiseStickerPackVersion(const QString &packID);
    QStringList stickerFavKeys(const QString &userID) const;
    int stickerReportCount(const QString &packID) const;
    QString stickerPackName(const QString &packID) const;
    // How the next import of an outside set goes; whether a pack is served; its stickers' IDs.
    void planStickerImport(const StickerImportPlan &plan);
    bool stickerPackExists(const QString &packID) const;
    QStringList stickerIDs(const QString &packID) const;
    // The stored file of a pack's sticker (empty when there is none).
    QByteArray stickerFile(const QString &packID, const QString &stickerID) const;
    // Makes two users friends.
    void makeFriends(const QString &userA, const QString &userB);
    // Creates a group with these members (first = owner); returns the group ID.
    QString addGroup(const QString &name, const QStringList &memberIDs);
    // A valid token for the user (platform 5) issued to a device, as a sign-in on that
    // device would return (earlier sessions of that device end).
    QString issueDeviceToken(const QString &userID, const QString &deviceID);
    // Creates count chats for the user (a group with a demo peer each, holding messages
    // from the peer); returns how many were made.
    int addDemoChats(const QString &userID, int count, int messages = 3);
    // Number of open gateway connections of the user.
    int linkCount(const QString &userID) const;
    // Lifetime of tokens issued from now on, in seconds (default 90 days).
    void setTokenLifetime(qint64 seconds);
    // Sets an account's standing ("normal", "muted", "banned", "deleted"; until in ms).
    void setStanding(const QString &userID, const QString &status, qint64 until = 0);
    // Records a password reset of the account at the given time (ms), as a reset elsewhere would.
    void setPasswordReset(const QString &userID, qint64 at);
    // Moves the service's clock forward (token and code expiry), in milliseconds.
    void advanceTime(qint64 ms);
    // The service reads its time (ms since the epoch) from this instead of the system
    // clock, so a test can run client and service on one virtual clock. Empty: system.
    void setTimeSource(std::function<qint64()> nowMs);
    // Sets the posts of the announcement feed (JSON array text). False if not an array.
    bool setAnnouncements(const QString &jsonText);
    // Stores a text message (content type 101) from a user into a direct chat (recvID) or
    // a group (groupID) as if sent through the gateway, and pushes it to the online
    // receivers. Returns its seq, or 0 when the sender, receiver or group is unknown or
    // the sender is not a member.
    qint64 postText(const QString &sendID, const QString &recvID, const QString &groupID, const QString &text,
                    const QString &clientMsgID);
    // Stores count texts ("<prefix> 1" …, client IDs "<prefix>-1" …) from the sender into a
    // direct chat (recvID) or a group, as queued for a receiver that is offline (online
    // receivers get them pushed). Gives how many were stored.
    int queueTexts(const QString &sendID, const QString &recvID, const QString &groupID, int count,
                   const QString &prefix);
    // Revokes a message as the user would through /msg/revoke_msg; false when refused.
    bool revoke(const QString &userID, const QString &conversationID, qint64 seq);
    // The content (JSON bytes) of the message the conversation stores under this client
    // message ID; empty when it holds none.
    QByteArray storedContent(const QString &conversationID, const QString &clientMsgID) const;
    // Gives the user this custom ID without the alias service's rules (as a record made
    // before a rule existed may hold one, e.g. equal to another user's ID). "" clears it.
    void forceCustomID(const QString &userID, const QString &customID);
    // The service's moderators mute a member of a group for the seconds ("adminMuted"):
    // only the group's owner may lift or change that mute.
    void muteByService(const QString &groupID, const QString &userID, qint64 seconds);
    // A new contact-card code of the user (resolved by /svc/card/resolve); empty when the
    // user is unknown.
    QString issueCardCode(const QString &userID);
    // The ring reports of the call service, in order; its ticket settings (media server
    // address, token key and secret, the empty-token switch).
    QList<CallRingReport> callRings() const;
    void setCallService(const CallServiceSettings &settings);
    CallServiceSettings callService() const;
    // Starts (clearing what was kept) or stops keeping every HTTP request received.
    void recordRequests(bool on);
    QList<RecordedRequest> recordedRequests() const;
    // How many kept requests went to this path (e.g. "/api/msg/newest_seq").
    int requestCount(const QString &path) const;
    // ---- Test hooks of the storage and the later own services ----
    // Answers the path with this HTTP status, or (errorName given) with that service error.
    void answerPath(const QString &path, int status, const QString &errorName = {});
    // Gives the path no answer at all until cleared.
    void holdPath(const QString &path);
    // Back to the normal answers (one path, or every path when empty).
    void clearAnswers(const QString &path = {});
    // Back to the normal answer of a held path, and the requests held on it are answered
    // now, as a slow reply arrives at last.
    void releasePath(const QString &path);
    // Stores an object straight into the storage; gives its key ("openim/" + name).
    QString putObject(const QString &name, const QString &contentType, const QByteArray &bytes);
    // Makes the reads of the object at this path ("/openim/openim/...") misbehave:
    // "missing" (404), "empty" (an empty body), "slow" (the body in small chunks),
    // "drop" (the connection dropped half-way through the body); "none" ends it.
    // False for another name.
    bool setStorageFault(const QString &path, const QString &fault);
    // The next `times` storage POSTs are refused with 503, as storage that is down,
    // after `after` more have been let through.
    void failUploads(int times, int after = 0);
    // The next `times` storage POSTs lose their connection half-way through the body.
    void dropUploads(int times);
    // How many of those cuts are still to come.
    int uploadDropsLeft() const;
    // Number of objects stored (forms that were uploaded).
    int objectCount() const;
    // The alert preferences the push service keeps for the user ({"muted", "alerts",
    // "sound"} as JSON text), empty when none were sent.
    QString pushPrefs(const QString &userID) const;

    // Why the service could not start (the data folder could not be opened); empty when fine.
    QString errorString() const;

private:
    std::unique_ptr<DevServerPrivate> d;
    QString m_error;
};

} // namespace devserver
