// The message gateway (/ws): binary JSON frames carrying Base64 protobuf records. Sends
// are stored under the conversation's next sequence number, acknowledged, and pushed to
// every other link of the people in the conversation. The reads a link may ask for (pulls,
// read and newest seqs, last messages) are answered in gateway_reads.cpp; a request
// identifier the gateway does not serve closes the link, as the real gateway does.

#include "core.h"
#include "social.h"

#include "wire.h"

#include <QTimer>
#include <QWebSocket>

namespace devserver {

namespace {

// In bytes; acceptSocket applies it both to a single frame and to a message assembled from
// several.
constexpr qsizetype kMaxFrame = 51'200;
// Has to stay below kIdleCloseMs. A link silent since its dial is pinged by the first sweep after
// 27 s, and the pong must arrive before a sweep finds 30 s of silence.
constexpr qint64 kPingEveryMs = 27'000; // the real gateway's ping period
constexpr qint64 kIdleCloseMs = 30'000; // and its read deadline

// The first text frame after an upgrade asked for with isMsgResp=true.
QString dialAnswer(int code, const QString &name, const QString &detail)
{
    // An accepted dial is answered in the same shape, with errCode 0 and both texts empty.
    json::object o;
    o["errCode"] = code;
    o["errMsg"] = jstr(name);
    o["errDlt"] = jstr(detail);
    return QString::fromUtf8(toBytes(o));
}

} // namespace

// Returns nothing when the dial is acceptable and the refusal otherwise. *who is filled as soon as
// the token passes, before the sendID and platformID comparisons, so the caller must look at the
// result before using it.
std::optional<ApiError> DevServerPrivate::checkDial(const HttpRequest &request, Identity *who)
{
    const QUrlQuery &q = request.query;
    const auto item = [&q](const char *name) { return q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    for (const char *name : {"sendID", "token", "platformID", "operationID", "sdkType"}) {
        if (item(name).isEmpty())
            return ApiError{Err::Args, QStringLiteral("%1 is required").arg(QLatin1String(name))};
    }
    bool numeric = false;
    const int platform = item("platformID").toInt(&numeric);
    if (!numeric)
        return ApiError{Err::Args, QStringLiteral("platformID is not a number")};
    if (item("sdkType") != QLatin1String("js"))
        return ApiError{Err::Args, QStringLiteral("sdkType must be js")};
    // Optional, but strict once present: "isBackground=" with no value is refused, while leaving
    // the item out is fine.
    if (q.hasQueryItem(QStringLiteral("isBackground"))) {
        const QString bg = item("isBackground");
        if (bg != QLatin1String("true") && bg != QLatin1String("false"))
            return ApiError{Err::Args, QStringLiteral("isBackground must be true or false")};
    }
    // checkImToken reports a bad token by throwing. The exception becomes a return value here
    // because acceptSocket calls this without a try block.
    try {
        *who = checkImToken(item("token"));
    } catch (const ApiError &e) {
        return e;
    }
    // The identity comes from the token; the sendID and platformID in the query merely have to
    // agree with it.
    if (who->userID != item("sendID"))
        return ApiError{Err::TokenInvalid, QStringLiteral("sendID differs from the token's user")};
    if (who->platform != platform)
        return ApiError{Err::TokenInvalid, QStringLiteral("platformID differs from the token's platform")};
    return std::nullopt;
}

// Turns an upgraded socket into a registered link, or refuses it. The dial is checked first, the
// outcome is sent if asked for, and only then is the link created and the socket's signals
// connected.
void DevServerPrivate::acceptSocket(QWebSocket *socket)
{
    if (!socket)
        return;
    HttpRequest dial;
    // checkDial reads nothing but the query, so the rest of the request stays at its defaults.
    dial.query = QUrlQuery(socket->requestUrl());
    Identity who;
    // isMsgResp=true: the dialler reads the dial's outcome from a first text frame.
    const bool msgResp = dial.query.queryItemValue(QStringLiteral("isMsgResp")) == QLatin1String("true");
    // On a wrong path the token isn't checked at all; the dialler gets 1001, "ArgsError" and the
    // detail "unknown path".
    const auto problem = socket->requestUrl().path() != QLatin1String("/ws")
                             ? std::optional<ApiError>(ApiError{Err::Args, QStringLiteral("unknown path")})
                             : checkDial(dial, &who);
    // No link exists yet and no disconnected handler is connected, so this branch has to close the
    // socket and schedule its deletion itself.
    if (problem) {
        if (msgResp) {
            const ErrInfo info = errInfo(problem->err);
            socket->sendTextMessage(dialAnswer(info.code, QString::fromLatin1(info.name), problem->detail));
        }
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        socket->deleteLater();
        return;
    }
    if (msgResp)
        socket->sendTextMessage(dialAnswer(0, QString(), QString()));
    // Owned by the links map from the insert below until dropLink deletes it.
    auto *link = new GatewayLink;
    link->socket = socket;
    // The key under which links holds this entry, so code that has just the link can still call
    // dropLink.
    link->key = socket;
    link->userID = who.userID;
    link->token = who.token;
    link->jti = who.jti;
    link->platform = who.platform;
    link->id = ++linkCounter;
    link->lastFrameAt = nowMs();
    // Counting from the dial puts the first ping a full period later instead of at the next sweep.
    link->lastPingAt = link->lastFrameAt;
    // Both maps must hold the same links: dropLink removes from both. linksByUser can hold several
    // links for one user, one per connection.
    links.insert(socket, link);
    linksByUser.insert(link->userID, link);
    socket->setMaxAllowedIncomingFrameSize(kMaxFrame);
    socket->setMaxAllowedIncomingMessageSize(kMaxFrame);
    // The handlers capture the socket and look the link up each time, because dropLink may have
    // deleted the link while the socket still delivers signals.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &frame) {
        if (GatewayLink *l = links.value(socket)) {
            // Set before the frame is handled, since handling it can delete the link.
            l->lastFrameAt = nowMs();
            onGatewayFrame(l, frame);
        }
    });
    // A pong counts as a sign of life, which keeps a client that sends nothing of its own
    // connected.
    connect(socket, &QWebSocket::pong, this, [this, socket](quint64, const QByteArray &) {
        if (GatewayLink *l = links.value(socket))
            l->lastFrameAt = nowMs();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        // Text frames carry only the browser keep-alive {"type":"ping"}; anything else
        // closes the link.
        GatewayLink *l = links.value(socket);
        // The link was already dropped and the socket is closing, so late text is ignored.
        if (!l)
            return;
        l->lastFrameAt = nowMs();
        const auto parsed = parseJson(text.toUtf8());
        const json::object *o = parsed ? parsed->if_object() : nullptr;
        const json::value *type = o ? o->if_contains("type") : nullptr;
        if (type && type->is_string() && type->get_string() == "ping") {
            socket->sendTextMessage(QStringLiteral("{\"type\":\"pong\"}"));
            return;
        }
        // Dropping before closing means no push picks this link any more, and the disconnected
        // handler then finds nothing left to remove.
        dropLink(socket);
        socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported);
    });
    // Covers closes from either side. dropLink does nothing if the link is already gone, and this
    // is where an accepted socket is scheduled for deletion.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        dropLink(socket);
        socket->deleteLater();
    });
}

// Closes silent links and pings the others when due. It has to run repeatedly, and often enough to
// fit between the ping period and the idle limit.
void DevServerPrivate::sweepLinks()
{
    const qint64 now = nowMs();
    // A copy of the list, because dropLink changes links during the loop.
    const auto all = links.values();
    for (GatewayLink *link : all) {
        QPointer<QWebSocket> socket = link->socket;
        if (!socket)
            continue;
        // Checked before the ping, so a link that is already overdue is closed rather than pinged.
        // With a last frame at 0 ms, a sweep at 29,999 keeps the link and one at 30,000 closes it.
        if (now - link->lastFrameAt >= kIdleCloseMs) {
            dropLink(link->key);
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
            continue;
        }
        if (now - link->lastPingAt >= kPingEveryMs) {
            link->lastPingAt = now;
            socket->ping();
        }
    }
}

// Removes the link from both maps and deletes it, leaving the socket open for the caller to close.
// Pointers to the link are invalid afterwards, so callers take the socket out first. A socket
// without a link is ignored.
void DevServerPrivate::dropLink(QWebSocket *socket)
{
    GatewayLink *link = links.take(socket);
    if (!link)
        return;
    // Removes by user and link together, so the user's other connections stay registered.
    linksByUser.remove(link->userID, link);
    delete link;
}

// Builds the JSON envelope shared by replies and pushes, with the record as Base64 text in "data".
// Replies repeat the request's operationID and msgIncr so the client can match them; pushes leave
// both empty.
static QByteArray frameBytes(int reqIdentifier, const QString &operationID, const QString &msgIncr, int errCode,
                             const QString &errMsg, const std::optional<QByteArray> &data)
{
    json::object o;
    o["reqIdentifier"] = reqIdentifier;
    o["msgIncr"] = jstr(msgIncr);
    o["operationID"] = jstr(operationID);
    o["errCode"] = errCode;
    o["errMsg"] = jstr(errMsg);
    // Where the real server has nothing to carry (kicks, errors, refused acks) it sends null;
    // a reply record without fields is the empty text.
    if (!data)
        o["data"] = nullptr;
    else
        o["data"] = json::string(json::string_view(data->toBase64().constData()));
    return toBytes(o);
}

// Does nothing when the link is null or its socket is gone, so callers needn't check first.
void DevServerPrivate::sendFrame(GatewayLink *link, int reqIdentifier, const QString &operationID,
                                 const QString &msgIncr, int errCode, const QString &errMsg,
                                 const std::optional<QByteArray> &data)
{
    if (link && link->socket)
        link->socket->sendBinaryMessage(frameBytes(reqIdentifier, operationID, msgIncr, errCode, errMsg, data));
}

// Validates the envelope and passes the decoded record to the handler for its identifier. A
// malformed envelope closes the link, whereas the handlers answer a bad record with an error code
// and keep it open. The link may be deleted by the time this returns.
void DevServerPrivate::onGatewayFrame(GatewayLink *link, const QByteArray &frame)
{
    QWebSocket *socket = link->socket;
    // Uses the socket saved above, because dropLink deletes the link that held it.
    const auto closeWith = [this, socket](QWebSocketProtocol::CloseCode code) {
        dropLink(socket);
        socket->close(code);
    };
    const auto parsed = parseJson(frame);
    if (!parsed || !parsed->is_object())
        return closeWith(QWebSocketProtocol::CloseCodeWrongDatatype);
    const json::object &o = parsed->get_object();
    const json::value *req = o.if_contains("reqIdentifier");
    const json::value *sendID = o.if_contains("sendID");
    if (!req || !req->is_int64())
        return closeWith(QWebSocketProtocol::CloseCodeWrongDatatype);
    // A frame can speak only for the user the link was opened for.
    if (!sendID || !sendID->is_string() || qstr(sendID->get_string()) != link->userID)
        return closeWith(QWebSocketProtocol::CloseCodePolicyViolated);
    // Checks types only: a missing or null field passes here, and the next loop demands the two
    // that are mandatory.
    for (const char *key : {"token", "operationID", "msgIncr", "data"}) {
        const json::value *v = o.if_contains(key);
        if (v && !v->is_string() && !v->is_null())
            return closeWith(QWebSocketProtocol::CloseCodeWrongDatatype);
    }
    // The real gateway cannot route an answer without these and drops the link.
    for (const char *key : {"operationID", "msgIncr"}) {
        const json::value *v = o.if_contains(key);
        if (!v || !v->is_string() || v->get_string().empty())
            return closeWith(QWebSocketProtocol::CloseCodePolicyViolated);
    }
    // Stays empty when "data" is missing or null; whether that is acceptable is left to the
    // handler.
    QByteArray data;
    if (const json::value *d = o.if_contains("data"); d && d->is_string()) {
        const json::string &text = d->get_string();
        auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return closeWith(QWebSocketProtocol::CloseCodeWrongDatatype);
        data = *decoded;
    }
    // Compared as a 64-bit value, so an oversized number falls to the default and closes the link.
    // The cast to int below sees only identifiers matched by a case.
    switch (req->get_int64()) {
    case GatewayReq::Heartbeat:
        return handleHeartbeat(link, o, data);
    case GatewayReq::SendMsg:
        return handleSend(link, o, data);
    case GatewayReq::PullByRanges:
    case GatewayReq::SendSignal:
    case GatewayReq::PullBySeqs:
    case GatewayReq::ReadAndMaxSeqs:
    case GatewayReq::LastMessages:
    case GatewayReq::SignOut:
    case GatewayReq::Background:
        return handleGatewayRead(link, int(req->get_int64()), o, data);
    default:
        return closeWith(QWebSocketProtocol::CloseCodePolicyViolated);
    }
}

// Answers with the newest and lowest sequence numbers of the user's conversations, from which a
// client can tell what it has yet to pull. Refusals are error replies and leave the link open.
void DevServerPrivate::handleHeartbeat(GatewayLink *link, const json::object &frame, const QByteArray &data)
{
    // With answers switched off the request gets no reply at all, but the link stays open and the
    // frame has already refreshed its idle time.
    if (!answerHeartbeats)
        return;
    const QString op = textAt(frame, "operationID");
    const QString incr = textAt(frame, "msgIncr");
    const auto failWith = [&](Err err) {
        const ErrInfo info = errInfo(err);
        sendFrame(link, GatewayReq::Heartbeat, op, incr, info.code, QString::fromLatin1(info.name), std::nullopt);
    };
    if (data.isEmpty())
        return failWith(Err::Args); // the newest-sequence request names no user
    QString userID;
    try {
        userID = decodeNewestSeqRequest(data);
    } catch (const wire::WireError &) {
        return failWith(Err::Args);
    }
    if (userID.isEmpty())
        return failWith(Err::Args);
    if (userID != link->userID)
        return failWith(Err::NoPermission);
    // Filled in step, so both lists name the same conversations in the same order.
    QList<std::pair<QString, qint64>> maxSeqs;
    QList<std::pair<QString, qint64>> minSeqs;
    for (const QString &id : conversationsOf(userID)) {
        // A conversation without a record yet is reported with 0 in both lists rather than left
        // out.
        const auto it = db.conversations.constFind(id);
        maxSeqs.append({id, it == db.conversations.constEnd() ? 0 : it->maxSeq});
        minSeqs.append({id, it == db.conversations.constEnd() ? 0 : it->users.value(userID).minSeq});
    }
    sendFrame(link, GatewayReq::Heartbeat, op, incr, 0, QString(), encodeNewestSeqReply(maxSeqs, minSeqs));
}

// Sends a finished send acknowledgement, or withholds or delays it according to ackMode. Refusals
// pass through here too. In Drop mode an accepted message is still stored and pushed, so a client
// that retries meets the duplicate check in handleSend.
void DevServerPrivate::deliverAck(const QPointer<QWebSocket> &socket, const QByteArray &bytes)
{
    switch (ackMode) {
    case AckMode::Drop:
        return;
    case AckMode::Delay:
        // The socket may be destroyed during the delay; the guarded pointer is then null and
        // nothing is sent. Using this object as context also cancels the timer if the object goes
        // away.
        QTimer::singleShot(ackDelayMs, this, [socket, bytes] {
            if (socket)
                socket->sendBinaryMessage(bytes);
        });
        return;
    case AckMode::Normal:
        if (socket)
            socket->sendBinaryMessage(bytes);
        return;
    }
}

// Checks a send, works out its conversation and receivers, then relays or stores the message,
// acknowledges it and pushes it. Every outcome, refusals included, is reported through ack, and
// none of them closes the link.
void DevServerPrivate::handleSend(GatewayLink *link, const json::object &frame, const QByteArray &data)
{
    const QString op = textAt(frame, "operationID");
    const QString incr = textAt(frame, "msgIncr");
    const QPointer<QWebSocket> socket = link->socket;
    // Captures copies instead of the link, because the commit callback may run after this method
    // has returned and the link has been dropped.
    const auto ack = [this, socket, op, incr](int code, const QString &name, const std::optional<QByteArray> &reply) {
        const QByteArray bytes = frameBytes(GatewayReq::SendMsg, op, incr, code, name, reply);
        // Acknowledged only once the message is committed (a kill loses nothing acknowledged).
        db.afterCommit([this, socket, bytes] { deliverAck(socket, bytes); });
    };
    const auto refuse = [&](Err err) {
        const ErrInfo info = errInfo(err);
        ack(info.code, QString::fromLatin1(info.name), std::nullopt);
    };

    MsgRecord m;
    try {
        m = MsgRecord::decode(data);
    } catch (const wire::WireError &) {
        return refuse(Err::Args);
    }
    // The envelope's sendID was checked earlier; the record inside carries its own, which must
    // match as well.
    if (m.sendID != link->userID)
        return refuse(Err::NoPermission);
    if (m.clientMsgID.isEmpty() || m.content.isEmpty() || !wire::isValidUtf8(m.content)
        || m.contentType < content::FirstUser || m.contentType > content::LastUser)
        return refuse(Err::Args);

    QString conversationID;
    QStringList receivers;
    // A single chat names a receiver and no group; a record naming both is refused as ambiguous.
    if (m.sessionType == SingleChat) {
        if (m.recvID.isEmpty() || !m.groupID.isEmpty())
            return refuse(Err::Args);
        if (!db.users.contains(m.recvID))
            return refuse(Err::UserNotFound);
        conversationID = singleConversation(m.sendID, m.recvID);
        // The sender is included so that their other devices see the message. In a chat with
        // oneself the ID is listed once, otherwise push would deliver it twice to each of those
        // links.
        receivers = m.sendID == m.recvID ? QStringList{m.sendID} : QStringList{m.sendID, m.recvID};
    } else if (m.sessionType == GroupChat) {
        const auto it = db.groups.constFind(m.groupID);
        if (m.groupID.isEmpty() || it == db.groups.constEnd())
            return refuse(Err::GroupNotFound);
        // Tested before membership, so a sender to a dismissed group hears 1204 even if no longer
        // a member.
        if (it->status == 2) // 3 is a muted group: the send is decided by sendRefusal
            return refuse(Err::DismissedAlready);
        if (!it->members.contains(m.sendID))
            return refuse(Err::NotInGroupYet);
        conversationID = QStringLiteral("sg_") + m.groupID;
        receivers = it->members.keys();
    } else {
        return refuse(Err::Args);
    }
    // Only the error's code and name reach the client; the refusal's detail isn't sent.
    if (const std::optional<ApiError> refusal = sendRefusal(*this, m))
        return refuse(refusal->err);
    // These fields are set by the server, overwriting whatever the client put in the record.
    m.senderPlatformID = link->platform;
    m.status = MsgSucceeded;
    m.seq = 0;

    // Signals and other online-only records are relayed and never stored.
    if (m.contentType == content::Typing || !m.option(QStringLiteral("history"))) {
        // With no store step to supply them, the ID and time are set here. The sequence number
        // stays 0.
        m.serverMsgID = newServerMsgID();
        m.sendTime = nowMs();
        ack(0, QString(), encodeSendReply(m.serverMsgID, m.clientMsgID, m.sendTime));
        push(conversationID, m, receivers, link, false);
        return;
    }
    // A record sent again (a retry after a lost acknowledgement) is acknowledged with the
    // stored message and neither stored nor pushed a second time.
    Conversation &c = db.conversation(conversationID);
    // The key joins sender and client ID with a newline, so two senders may use the same
    // clientMsgID without clashing.
    const auto dup = c.bySender.constFind(m.sendID + QLatin1Char('\n') + m.clientMsgID);
    if (dup != c.bySender.constEnd()) {
        // The reply repeats the stored server ID and time, so the retry learns the same values as
        // the first attempt.
        const MsgRecord &stored = c.messages[*dup];
        ack(0, QString(), encodeSendReply(stored.serverMsgID, stored.clientMsgID, stored.sendTime));
        return;
    }
    m.serverMsgID.clear();
    m.sendTime = nowMs();
    // Keeps the client's creation time if it is positive; 0 or a negative value is replaced by the
    // send time.
    m.createTime = m.createTime > 0 ? m.createTime : m.sendTime;
    // The acknowledgement and the push both use the record that store returns, not m, whose server
    // ID was cleared above.
    const MsgRecord stored = store(conversationID, m);
    ack(0, QString(), encodeSendReply(stored.serverMsgID, stored.clientMsgID, stored.sendTime));
    push(conversationID, stored, receivers, link, false);
}

// Sends the message to the links of the listed users, skipping the one it came from, which gets
// the acknowledgement instead. Users without a link are passed over. A user listed twice would
// receive it twice.
void DevServerPrivate::push(const QString &conversationID, const MsgRecord &message, const QStringList &userIDs,
                            const GatewayLink *except, bool notification)
{
    // Encoded at the first link that needs it and reused for the rest, so nothing is encoded when
    // nobody is connected.
    QByteArray bytes;
    for (const QString &userID : userIDs) {
        const auto userLinks = linksByUser.values(userID);
        for (GatewayLink *link : userLinks) {
            if (link == except || !link->socket)
                continue;
            if (bytes.isEmpty())
                bytes = frameBytes(GatewayReq::PushMsg, QString(), QString(), 0, QString(),
                                   encodePush(conversationID, {message}, notification));
            link->socket->sendBinaryMessage(bytes);
        }
    }
}

// Closes the user's links that the filter accepts, or all of them when the filter is empty, and
// returns how many were dropped. Revoking a device uses it with a filter on the token IDs.
int DevServerPrivate::closeLinks(const QString &userID, bool kickFirst,
                                 const std::function<bool(const GatewayLink &)> &which)
{
    int count = 0;
    // A copy, because dropLink removes entries from linksByUser during the loop.
    const auto userLinks = linksByUser.values(userID);
    for (GatewayLink *link : userLinks) {
        if (which && !which(*link))
            continue;
        // Saved before dropLink deletes the link. The kick frame must also go out before that,
        // while the link still exists and its socket is open.
        QPointer<QWebSocket> socket = link->socket;
        if (kickFirst)
            sendFrame(link, GatewayReq::KickOnline, QString(), QString(), 0, QString(), std::nullopt);
        dropLink(link->key);
        if (socket)
            socket->close(QWebSocketProtocol::CloseCodeNormal);
        ++count;
    }
    return count;
}

} // namespace devserver
