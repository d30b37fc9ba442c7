#pragma once
// The inside of DevServer: state, token checks, and the handlers of every service. The
// handlers are spread over account_service.cpp, im_api.cpp, own_services.cpp,
// gateway.cpp and controls.cpp.

#include "dev_server.h"
#include "errors.h"
#include "http_types.h"
#include "json_util.h"
#include "msg_record.h"
#include "routes.h"
#include "store.h"
#include "version_log.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace devserver {

class HttpFront;
struct ServicesState;
struct MomentsState;

struct Identity {
    QString userID;
    int platform = 0;
    QString jti;
    QString token;
};

struct MailedCode {
    QString code;
    qint64 sentAt = 0;
    int wrongTries = 0;
    bool spent = false;      // used by a sign-up, sign-in, reset or address change
    bool dead = false;       // too many wrong tries
    qint64 verifiedAt = 0;   // when /account/code/verify accepted it
};

// The gateway's request identifiers.
namespace GatewayReq {
enum : int {
    Heartbeat = 1001,    // newest seqs of the user's conversations
    PullByRanges = 1002, // messages by seq ranges
    SendMsg = 1003,
    SendSignal = 1004,
    PullBySeqs = 1005, // messages at listed seqs
    ReadAndMaxSeqs = 1006,
    LastMessages = 1007,
    PushMsg = 2001,
    KickOnline = 2002,
    SignOut = 2003,
    Background = 2004,
};
} // namespace GatewayReq

struct GatewayLink {
    QPointer<QWebSocket> socket;
    QWebSocket *key = nullptr; // the socket's address, the key of the link tables
    QString userID;
    QString token;
    QString jti;
    int platform = 0;
    quint64 id = 0;
    qint64 lastFrameAt = 0; // any frame, pongs included
    qint64 lastPingAt = 0;  // the last websocket ping sent
};

class DevServerPrivate : public QObject {
public:
    explicit DevServerPrivate(const Options &options, QObject *parent);
    ~DevServerPrivate() override;

    bool start(QString *error);
    quint16 listen(quint16 port);

    // ---- time ----
    qint64 nowMs() const;
    qint64 clockOffset = 0;
    std::function<qint64()> timeSource; // empty: the system clock

    // ---- HTTP dispatch ----
    // `released`: a held request answered at last, already counted when it came in.
    HttpResponse handle(const HttpRequest &request, bool released = false);
    HttpResponse dispatch(const HttpRequest &request);
    // Runs a route of the table: operationID and token checks, body parse, ApiError -> reply.
    HttpResponse runRoute(const Route &route, const HttpRequest &request, const QStringList &params = {});
    RouteTable routes;
    // Answers a gateway dial: empty problem = accepted.
    std::optional<ApiError> checkDial(const HttpRequest &request, Identity *who);
    void acceptSocket(QWebSocket *socket);

    // ---- replies ----
    HttpResponse ok(json::value data = json::object{});
    HttpResponse fail(const ApiError &error);
    json::value integerTexts(json::value value) const;

    // ---- tokens ----
    // kickOthers: a sign-in replaces the earlier sessions of the same device (same
    // user, platform and device; tokens issued without a device count as one device).
    QString issueImToken(const QString &userID, int platform, bool kickOthers, const QString &device = {});
    QString issueChatToken(const QString &userID, int platform);
    // The account service's session value of a sign-in of the user: a nonce with its
    // seal for that user, so a value is known to be the user's without a table.
    QString issueMvSession(const QString &userID);
    // Refuses a request whose "X-Mv-Session" is not a value issued to the token's user.
    void checkMvSession(const HttpRequest &request, const Identity &who);
    Identity checkImToken(const QString &token);
    Identity checkChatToken(const QString &token);
    Identity requireToken(const HttpRequest &request);
    void requireOperationID(const HttpRequest &request);
    void requireSelf(const Identity &who, const QString &userID);

    // ---- accounts ----
    QString newUserID();
    QString newGroupID();
    QString createUser(const QString &email, const QString &password, const QString &nickname, QString fixedID = {});
    void setPassword(User &user, const QString &password);
    bool checkPassword(const User &user, const QString &password) const;
    User *userByEmail(const QString &email);
    void mail(const QString &email, int usedFor, const QString &code);
    // The language the next mail to the address is written in (spend: the one-off
    // language of a report without a token is used up).
    QString mailLanguage(const QString &email, bool spend = false);
    QHash<QString, MailedCode> codes; // email + "|" + usedFor
    QHash<QString, QString> lastCode;  // email -> last code mailed
    MailedCode &spendCode(const QString &email, int usedFor, const QString &code);

    // ---- social ----
    bool areFriends(const QString &a, const QString &b) const;
    void makeFriends(const QString &a, const QString &b);
    QString addGroup(const QString &name, const QStringList &members);
    json::object userJson(const User &user) const;
    json::object groupJson(const Group &group) const;
    // The version logs of each user's friends, joined groups and conversations, and of
    // each group's members (incremental sync), brought up to date when read; in memory only.
    QHash<QString, VersionLog> friendVersions;
    QHash<QString, VersionLog> joinedGroupVersions;
    QHash<QString, VersionLog> conversationVersions;
    QHash<QString, VersionLog> groupMemberVersions; // by group ID

    // ---- conversations ----
    static QString singleConversation(const QString &a, const QString &b);
    // Participants of a conversation the user may read; throws for a malformed ID or one
    // that is not the user's.
    QStringList participants(const QString &conversationID, const QString &userID, bool *notification = nullptr);
    QStringList conversationsOf(const QString &userID);
    // The user's chat conversations (direct and group), ascending: the conversations a
    // client lists; the notification sides ("n_") are no conversations of their own.
    QStringList chatConversationsOf(const QString &userID);
    // Stores a message (assigning seq, server ID, times); returns the stored record.
    MsgRecord store(const QString &conversationID, MsgRecord message);
    // Revokes the message at seq of a conversation as the user (its sender, or a group
    // admin); throws ApiError. The revocation is told as a notification of its own.
    void revokeMessage(const QString &userID, const QString &conversationID, qint64 seq);
    MsgRecord notify(const QString &conversationID, int contentType, const QString &sendID, const QString &recvID,
                     const QString &groupID, const json::object &detail, const QStringList &receivers);
    // What a user sees of a stored message (deleted for them: status 4, no content).
    MsgRecord viewOf(const Conversation &conversation, const MsgRecord &message, const QString &userID) const;
    QString newServerMsgID();
    quint64 serverMsgCounter = 0;

    // ---- reads of one conversation as a member sees it (conversation_reads.cpp), shared by
    // the HTTP API and the gateway; each throws ApiError for a conversation not the user's ----
    struct Window {
        QList<MsgRecord> msgs; // ascending by seq
        bool notification = false;
        qint64 floor = 1;  // the first seq the user may read
        qint64 maxSeq = 0; // the conversation's newest seq
        qint64 lo = 0;     // the seqs looked at, after clamping to floor, maxSeq and num
        qint64 hi = 0;
    };
    // A window's messages (its last num when it is wider); a malformed window is an
    // argument error.
    Window pullWindow(const QString &userID, const SeqWindow &window);
    // The messages at the given seqs (those the user may read), ascending, or descending
    // when asked; isEnd when the seqs reach the first (descending) or newest (ascending) one.
    PulledMsgs pullSeqs(const QString &userID, const QString &conversationID, QList<qint64> seqs, bool descending,
                        bool *notification);
    ReadState readState(const QString &userID, const QString &conversationID);
    // The newest message the user may read and has not deleted, if any.
    std::optional<MsgRecord> lastMessage(const QString &userID, const QString &conversationID);

    // ---- gateway ----
    void onGatewayFrame(GatewayLink *link, const QByteArray &frame);
    // data: the reply record, Base64 in the frame; none is written as null (errors,
    // kicks), an empty record as "".
    void sendFrame(GatewayLink *link, int reqIdentifier, const QString &operationID, const QString &msgIncr,
                   int errCode, const QString &errMsg, const std::optional<QByteArray> &data);
    void handleSend(GatewayLink *link, const json::object &frame, const QByteArray &data);
    void deliverAck(const QPointer<QWebSocket> &socket, const QByteArray &bytes);
    void handleHeartbeat(GatewayLink *link, const json::object &frame, const QByteArray &data);
    // The requests answered from the user's conversations and link state (gateway_reads.cpp):
    // pulls by range (1002) and by seq list (1005), read and newest seqs (1006), last
    // messages (1007), signals (1004), sign-out (2003) and the background state (2004).
    void handleGatewayRead(GatewayLink *link, int reqIdentifier, const json::object &frame, const QByteArray &data);
    void push(const QString &conversationID, const MsgRecord &message, const QStringList &userIDs,
              const GatewayLink *except, bool notification);
    int closeLinks(const QString &userID, bool kickFirst, const std::function<bool(const GatewayLink &)> &which);
    void dropLink(QWebSocket *socket);
    // Liveness as the real gateway keeps it: a websocket ping every 27 s, and a link
    // with no frame of any kind for 30 s is closed. Runs every second, and at once
    // when the test clock moves.
    void sweepLinks();
    QTimer *sweepTimer = nullptr;
    QHash<QWebSocket *, GatewayLink *> links;
    QMultiHash<QString, GatewayLink *> linksByUser;
    quint64 linkCounter = 0;
    QWebSocketServer *wsServer = nullptr;

    // ---- contact cards (code -> user ID) ----
    QHash<QString, QString> cards;
    QString issueCardCode(const QString &userID);

    // ---- test hooks ----
    qint64 postText(const QString &sendID, const QString &recvID, const QString &groupID, const QString &text,
                    const QString &clientMsgID);
    // Stores count texts ("<prefix> 1" … with client IDs "<prefix>-1" …) from the sender
    // into a direct chat or a group, pushed only to receivers online; gives how many were
    // stored (a receiver offline finds them in its next history pull).
    int queueTexts(const QString &sendID, const QString &recvID, const QString &groupID, int count,
                   const QString &prefix);
    void forceCustomID(const QString &userID, const QString &customID);
    // Creates count chats for the user (a group with one demo peer each, the peer's
    // messages in it); returns how many were made.
    int addDemoChats(const QString &userID, int count, int messages);

    // ---- device sessions (device_sessions.cpp) ----
    // The devices that left the user's profile device list lose their sessions: their
    // tokens are refused and their gateway links kicked and closed. Returns how many
    // tokens were revoked.
    int revokeDroppedDevices(const QString &userID, const QString &exBefore, const QString &exAfter);
    bool recording = false;
    QList<RecordedRequest> recorded;

    // ---- settings of the test controls ----
    AckMode ackMode = AckMode::Normal;
    int ackDelayMs = 0;
    bool answerHeartbeats = true;
    bool integersAsText = false;
    qint64 tokenLifetimeSec = 90LL * 24 * 3600;

    // ---- handlers ----
    HttpResponse imApi(const HttpRequest &request, const QString &path);
    HttpResponse manifest();
    bool setManifest(const QByteArray &json);
    bool setAnnouncements(const QByteArray &json);

    void loadDemo();

    // ---- storage, search, reads, seen, reports, push, test answers (services_state.h) ----
    std::unique_ptr<ServicesState> services;
    // ---- the call service (call_service.h) ----
    std::unique_ptr<CallState> calls;
    std::shared_ptr<MomentsState> moments; // made on first use (moments.cpp)

    Options options;
    Store db;
    QByteArray imSecret;
    QByteArray chatSecret;
    HttpFront *front = nullptr;
    quint16 port = 0;
};

} // namespace devserver
