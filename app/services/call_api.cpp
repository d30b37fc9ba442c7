/*
 * Posts ring reports and fetches media-room tickets from the call service through the shared chat
 * transport. Both calls build a JSON body, await the post and then check the reply, but they treat
 * failure in opposite ways: ring() swallows it, while token() lets it reach the caller. No state
 * is kept between calls, so each one needs the session handed in.
 */
#include "services/call_api.h"

#include "core/chat_api.h"
#include "core/chat_api_exception.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "core/lang.h"

#include <boost/json.hpp>

namespace mv {

QCoro::Task<void> CallApi::ring(CallRing ring, Session session) const
{
    json::object body;
    body["userID"] = jstr(session.userID);
    body["peerID"] = jstr(ring.peerID);
    body["callID"] = jstr(ring.callID);
    body["name"] = jstr(ring.name);
    if (!ring.face.isEmpty())
        body["face"] = jstr(ring.face);
    body["kind"] = jstr(ring.kind);
    body["room"] = jstr(ring.room);
    body["video"] = ring.video;
    body["action"] = jstr(ring.action);
    try {
        // The address, the post and the check share one try, so a refusal found by requireOk ends
        // as quietly as a failed connection.
        const QUrl url = Endpoints::call(QStringLiteral("/call/ring"));
        const json::object reply = co_await ChatApi::post(url, std::move(body), session);
        ChatApi::requireOk(reply);
    } catch (const std::exception &) {
        // A ring report is a courtesy to the other devices: the call goes on without it.
    }
}

QCoro::Task<CallTicket> CallApi::token(QString peerID, QString room, Session session) const
{
    json::object body;
    body["room"] = jstr(room);
    body["peerID"] = jstr(peerID);
    body["userID"] = jstr(session.userID);
    const QUrl url = Endpoints::call(QStringLiteral("/call/token"));
    const json::object reply = co_await ChatApi::post(url, std::move(body), session);
    ChatApi::requireOk(reply);
    // This refers into reply, which therefore has to stay alive until the last field is read.
    const json::value &data = jsonAt(reply, "data");
    const QString noTicket = L("通话服务没有返回凭证");
    if (!data.is_object())
        throw ChatApiException(noTicket);
    QString address = jsonText(data.as_object(), "url");
    const QString token = jsonText(data.as_object(), "token");
    // The service may name its own loopback address; the media server is reached where
    // this build says it is.
    if (address.isEmpty() || address.contains(QLatin1String("127.0.0.1")) || address.contains(QLatin1String("localhost")))
        address = Endpoints::livekit();
    // Runs last, so a named address and the fallback take the same mapping.
    address = Endpoints::callServer(address);
    if (token.isEmpty())
        throw ChatApiException(noTicket);
    co_return CallTicket{address, token};
}

} // namespace mv
