/*
 * Copies the identifying fields, text and media of a message into one request, adds the reason and
 * posts it with the session.
 */
#include "services/report_api.h"

#include "core/chat_api.h"
#include "core/endpoints.h"
#include "core/json.h"

namespace mv {

QCoro::Task<void> ReportApi::groupMessage(Session session, QString groupID, TextMessage message, QString reason)
{
    json::object body;
    body["groupID"] = jstr(groupID);
    body["messageID"] = jstr(message.clientMsgID());
    body["seq"] = message.seq();
    body["sendID"] = jstr(message.sendID());
    body["sendTime"] = message.sendTime();
    body["text"] = jstr(message.text());
    body["mediaKind"] = jstr(message.mediaKind());
    body["mediaURL"] = jstr(message.mediaURL());
    body["reason"] = jstr(reason);
    const json::object reply = co_await ChatApi::post(Endpoints::call(QStringLiteral("/report")), std::move(body),
                                                      session);
    // Without this check a refusal sent as a normal reply would look like success to the caller.
    ChatApi::requireOk(reply);
}

} // namespace mv
