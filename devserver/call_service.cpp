// Routes of the call service (/svc/call/ring, /svc/call/token).

#include "call_service.h"

#include "args.h"
#include "core.h"
#include "dev_server.h"
#include "errors.h"
#include "msg_record.h"
#include "routes.h"

#include <QMessageAuthenticationCode>

namespace devserver {

namespace {

CallState &callsOf(DevServerPrivate &d)
{
    // Made once and then kept, so settings and rings survive from one request to the next.
    if (!d.calls)
        d.calls = std::make_unique<CallState>();
    return *d.calls;
}

// Unpadded because the parts of a JSON web token carry no trailing equals signs.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The call signal of a stored message, when it is one.
std::optional<json::object> callSignalOf(const MsgRecord &m)
{
    // A signal is JSON inside JSON: the message body names the service "call", and its "content"
    // is a string that has to be parsed a second time.
    if (m.contentType != content::Text)
        return std::nullopt;
    const std::optional<json::value> body = parseJson(m.content);
    if (!body || !body->is_object() || textAt(body->as_object(), "service") != QLatin1String("call"))
        return std::nullopt;
    const std::optional<json::value> signal = parseJson(textAt(body->as_object(), "content").toUtf8());
    if (!signal || !signal->is_object())
        return std::nullopt;
    return signal->as_object();
}

// Whether an invite of this room went between the two users, sent by the one it names
// as its sender to the other.
bool inviteBetween(DevServerPrivate &d, const QString &a, const QString &b, const QString &room)
{
    // Two users without a conversation have exchanged no invite, so the answer is no at once.
    const auto conv = d.db.conversations.constFind(DevServerPrivate::singleConversation(a, b));
    if (conv == d.db.conversations.constEnd())
        return false;
    for (const auto &[seq, m] : conv->messages) {
        const std::optional<json::object> s = callSignalOf(m);
        if (!s || textAt(*s, "action") != QLatin1String("invite"))
            continue;
        const QString from = textAt(*s, "from");
        const QString to = textAt(*s, "to");
        const json::value *roomValue = s->if_contains("room");
        // A signal whose room is missing or null uses its callID as the room, the same fallback
        // the ring route applies.
        const QString signalRoom = roomValue && !roomValue->is_null() ? textAt(*s, "room") : textAt(*s, "callID");
        const bool parties = (from == a && to == b) || (from == b && to == a);
        // The names inside the signal count only when "from" is also the stored sender of the
        // message. Either user may be the caller, so both ends of one invite pass.
        if (parties && from == m.sendID && signalRoom == room)
            return true;
    }
    return false;
}

} // namespace

// Builds header, claims and signature, each base64url encoded and joined by dots.
QByteArray mediaRoomToken(const CallServiceSettings &settings, const QString &userID, const QString &name,
                          const QString &room, qint64 nowSec)
{
    json::object header{{"alg", "HS256"}, {"typ", "JWT"}};
    json::object video;
    video["roomJoin"] = true;
    video["room"] = jstr(room);
    video["canPublish"] = true;
    video["canSubscribe"] = true;
    video["canPublishData"] = true;
    video["canUpdateOwnMetadata"] = true;
    json::object claims;
    claims["video"] = std::move(video);
    claims["iss"] = jstr(settings.apiKey);
    claims["sub"] = jstr(userID);
    claims["name"] = jstr(name);
    // Both times are in seconds. With nowSec 1000 and the default lifetime of 21600, the token
    // holds from 1000 to 22600.
    claims["nbf"] = nowSec;
    claims["exp"] = nowSec + settings.tokenLifetimeSec;
    // The signature covers exactly these encoded bytes, so the same string must go into the
    // result; serialising the claims again could give other bytes.
    const QByteArray signingInput = base64Url(toBytes(header)) + '.' + base64Url(toBytes(claims));
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, settings.apiSecret, QCryptographicHash::Sha256);
    return signingInput + '.' + base64Url(signature);
}

void registerCallRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/svc/call/ring"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        static const QStringList actions{QStringLiteral("invite"),  QStringLiteral("cancel"),
                                         QStringLiteral("reject"),  QStringLiteral("timeout"),
                                         QStringLiteral("busy"),    QStringLiteral("elsewhere")};
        CallRingReport r;
        // The reporter comes from the token. A userID in the body may repeat it but not differ.
        r.userID = call.who.userID;
        if (a.optText("userID", r.userID) != r.userID)
            throw ApiError{Err::NoPermission, QStringLiteral("userID is not the token's user")};
        r.peerID = a.text("peerID");
        r.callID = a.text("callID");
        r.room = a.optText("room", r.callID);
        r.action = a.text("action");
        r.kind = a.optText("kind", QStringLiteral("voice"));
        r.video = a.optBoolean("video");
        if (!actions.contains(r.action))
            argsError(QStringLiteral("unknown action"));
        // "elsewhere" is sent to the reporter's own devices, so the peer must be the reporter and
        // the user and friend checks are skipped. Every other action needs an existing friend as
        // its peer.
        if (r.action == QLatin1String("elsewhere")) {
            if (r.peerID != r.userID)
                throw ApiError{Err::NoPermission, QStringLiteral("elsewhere names the reporter")};
            r.silencedOwnDevices = true;
        } else if (!d.db.users.contains(r.peerID)) {
            throw ApiError{Err::UserNotFound, QString()};
        } else if (!d.areFriends(r.userID, r.peerID)) {
            throw ApiError{Err::NotFriend, QStringLiteral("calls go to friends only")};
        }
        // Appended after all checks, so a refused report is not recorded.
        callsOf(d).rings.append(r);
        return d.ok();
    });

    table.add("POST", QStringLiteral("/svc/call/token"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        const QString me = call.who.userID;
        if (a.optText("userID", me) != me)
            throw ApiError{Err::NoPermission, QStringLiteral("userID is not the token's user")};
        const QString room = a.text("room");
        const QString peerID = a.text("peerID");
        // Caller and callee both get in through the same invite, since inviteBetween accepts
        // either direction.
        if (peerID == me || !inviteBetween(d, me, peerID, room))
            throw ApiError{Err::NoPermission, QStringLiteral("not a party of this call")};
        const CallState &calls = callsOf(d);
        json::object data;
        data["url"] = jstr(calls.settings.url);
        const QString name = d.db.users.value(me).nickname;
        // The clock is in milliseconds and the token in seconds: 1700000000500 becomes 1700000000.
        data["token"] = calls.settings.emptyToken
            ? json::string()
            : jstr(QString::fromLatin1(mediaRoomToken(calls.settings, me, name, room, d.nowMs() / 1000)));
        data["room"] = jstr(room);
        return d.ok(std::move(data));
    });
}

QList<CallRingReport> DevServer::callRings() const { return d->calls ? d->calls->rings : QList<CallRingReport>{}; }

void DevServer::setCallService(const CallServiceSettings &settings) { callsOf(*d).settings = settings; }

CallServiceSettings DevServer::callService() const { return d->calls ? d->calls->settings : CallServiceSettings{}; }

} // namespace devserver
