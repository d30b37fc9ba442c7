// Test controls (/_test/...): served only when the service was started with them, and only
// to loopback callers. Each mirrors a C++ hook of DevServer.

#include "args.h"
#include "core.h"

namespace devserver {

HttpResponse DevServerPrivate::controls(const HttpRequest &request, const QString &path)
{
    try {
        if (path == QLatin1String("/last-code") && request.method == "GET") {
            const QString email = request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
            return ok(json::object{{"code", jstr(lastCode.value(email.trimmed().toLower()))}});
        }
        if (request.method != "POST")
            return HttpResponse{404, "text/plain", "404 page not found"};
        if (path == QLatin1String("/manifest")) {
            if (!setManifest(request.body))
                argsError(QStringLiteral("the manifest must be a JSON object"));
            return ok();
        }
        const json::object body = Args::objectOf(request.body);
        const Args a(body);
        if (path == QLatin1String("/ack")) {
            const QString mode = a.text("mode");
            const qint64 delay = a.optInteger("delayMs");
            if (delay < 0 || delay > 600'000)
                argsError(QStringLiteral("delayMs is out of range"));
            if (mode == QLatin1String("normal"))
                ackMode = AckMode::Normal;
            else if (mode == QLatin1String("drop"))
                ackMode = AckMode::Drop;
            else if (mode == QLatin1String("delay"))
                ackMode = AckMode::Delay;
            else
                argsError(QStringLiteral("mode must be normal, drop or delay"));
            ackDelayMs = int(delay);
            return ok();
        }
        if (path == QLatin1String("/heartbeat")) {
            if (!a.has("answer"))
                argsError(QStringLiteral("answer is required"));
            answerHeartbeats = a.optBoolean("answer", true);
            return ok();
        }
        if (path == QLatin1String("/close-links"))
            return ok(json::object{{"closed", closeLinks(a.text("userID"), false, {})}});
        if (path == QLatin1String("/kick"))
            return ok(json::object{{"kicked", closeLinks(a.text("userID"), true, {})}});
        if (path == QLatin1String("/integers")) {
            if (!a.has("asText"))
                argsError(QStringLiteral("asText is required"));
            integersAsText = a.optBoolean("asText");
            return ok();
        }
        if (path == QLatin1String("/announcements")) {
            if (!setAnnouncements(toBytes(json::value(a.array("posts")))))
                argsError(QStringLiteral("posts must be a list"));
            return ok();
        }
        if (path == QLatin1String("/standing")) {
            const QString userID = a.text("userID");
            const QString status = a.text("status");
            auto it = db.users.find(userID);
            if (it == db.users.end())
                throw ApiError{Err::UserNotFound, QString()};
            it->status = status;
            it->until = a.optInteger("until");
            db.saveUser(*it);
            return ok();
        }
        if (path == QLatin1String("/message")) {
            const qint64 seq = postText(a.text("sendID"), a.optText("recvID"), a.optText("groupID"), a.text("text"),
                                        a.optText("clientMsgID"));
            if (seq <= 0)
                argsError(QStringLiteral("the message cannot be stored"));
            return ok(json::object{{"seq", seq}});
        }
        if (path == QLatin1String("/custom-id")) {
            const QString userID = a.text("userID");
            if (!db.users.contains(userID))
                throw ApiError{Err::UserNotFound, QString()};
            forceCustomID(userID, a.optText("customID"));
            return ok();
        }
        if (path == QLatin1String("/card")) {
            const QString code = issueCardCode(a.text("userID"));
            if (code.isEmpty())
                throw ApiError{Err::UserNotFound, QString()};
            return ok(json::object{{"code", jstr(code)}});
        }
        if (path == QLatin1String("/time")) {
            clockOffset += a.integer("advanceMs");
            return ok();
        }
    } catch (const ApiError &e) {
        return fail(e);
    }
    return HttpResponse{404, "text/plain", "404 page not found"};
}

} // namespace devserver
