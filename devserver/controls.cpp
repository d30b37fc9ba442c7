// Test controls (/_test/...): served only when the service was started with them, and only
// to loopback callers. Each mirrors a C++ hook of DevServer.

#include "args.h"
#include "core.h"
#include "moments_state.h"
#include "services_state.h"

namespace devserver {

namespace {

// Returned, not thrown, so a closed control ends as a plain-text 404 and not as an ApiError.
HttpResponse notFound() { return HttpResponse{404, "text/plain", "404 page not found"}; }

// A control answers only a service started with test controls, and only on loopback.
RouteHandler gated(RouteHandler handler)
{
    // The wrapper owns the handler and tests the option and the peer on each call, not at
    // registration. Both tests come before the handler, so a refused caller gets the 404 before
    // any argument is parsed or state touched.
    return [handler = std::move(handler)](DevServerPrivate &d, const RouteCall &c) {
        if (!d.options.testControls || !c.request.peer.isLoopback())
            return notFound();
        return handler(d, c);
    };
}

HttpResponse lastCode(DevServerPrivate &d, const RouteCall &c)
{
    // FullyDecoded turns %40 back into @; without it an encoded address would not match the key
    // looked up below.
    const QString email = c.request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
    // The lookup uses the trimmed, lower-case address. An address with no code is answered with an
    // empty code, not an error.
    return d.ok(json::object{{"code", jstr(d.lastCode.value(email.trimmed().toLower()))}});
}

HttpResponse manifest(DevServerPrivate &d, const RouteCall &c)
{
    // The raw body, so that the manifest keeps its keys as written.
    if (!d.setManifest(c.request.body))
        argsError(QStringLiteral("the manifest must be a JSON object"));
    return d.ok();
}

HttpResponse ack(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString mode = a.text("mode");
    const qint64 delay = a.optInteger("delayMs");
    // Checked before the mode is touched, so a delay out of range changes nothing. The upper bound
    // is ten minutes, which also fits the int stored below.
    if (delay < 0 || delay > 600'000)
        argsError(QStringLiteral("delayMs is out of range"));
    if (mode == QLatin1String("normal"))
        d.ackMode = AckMode::Normal;
    else if (mode == QLatin1String("drop"))
        d.ackMode = AckMode::Drop;
    else if (mode == QLatin1String("delay"))
        d.ackMode = AckMode::Delay;
    else
        argsError(QStringLiteral("mode must be normal, drop or delay"));
    // Stored whatever the mode is, so a later call for normal or drop replaces the delay set
    // earlier. An unknown mode has already been refused and leaves the old delay in place.
    d.ackDelayMs = int(delay);
    return d.ok();
}

HttpResponse heartbeat(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    // Without this test a missing answer would quietly count as the fallback, true, and switch
    // heartbeat answers on.
    if (!a.has("answer"))
        argsError(QStringLiteral("answer is required"));
    d.answerHeartbeats = a.optBoolean("answer", true);
    return d.ok();
}

HttpResponse closeLinks(DevServerPrivate &d, const RouteCall &c)
{
    // The same call as in kick; the second argument, false here and true there, is the only
    // difference.
    return d.ok(json::object{{"closed", d.closeLinks(c.args().text("userID"), false, {})}});
}

HttpResponse kick(DevServerPrivate &d, const RouteCall &c)
{
    return d.ok(json::object{{"kicked", d.closeLinks(c.args().text("userID"), true, {})}});
}

HttpResponse integers(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    // Required because optBoolean would otherwise choose a value for a call that named none.
    if (!a.has("asText"))
        argsError(QStringLiteral("asText is required"));
    d.integersAsText = a.optBoolean("asText");
    return d.ok();
}

HttpResponse controlAnnouncements(DevServerPrivate &d, const RouteCall &c)
{
    // setAnnouncements takes serialized JSON, so the parsed list is turned back into bytes first.
    // Its false result is reported as a bad argument.
    if (!d.setAnnouncements(toBytes(json::value(c.args().array("posts")))))
        argsError(QStringLiteral("posts must be a list"));
    return d.ok();
}

HttpResponse standing(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString userID = a.text("userID");
    const QString status = a.text("status");
    // Found by iterator so that the stored record itself is edited; saveUser then receives the
    // record with both new values.
    auto it = d.db.users.find(userID);
    if (it == d.db.users.end())
        throw ApiError{Err::UserNotFound, QString()};
    it->status = status;
    it->until = a.optInteger("until");
    d.db.saveUser(*it);
    return d.ok();
}

HttpResponse message(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    // recvID and groupID are both optional here and passed on as they came; choosing between them
    // is left to postText. A seq of zero or less means that nothing was stored.
    const qint64 seq = d.postText(a.text("sendID"), a.optText("recvID"), a.optText("groupID"), a.text("text"),
                                  a.optText("clientMsgID"));
    if (seq <= 0)
        argsError(QStringLiteral("the message cannot be stored"));
    return d.ok(json::object{{"seq", seq}});
}

// Queues count texts for a receiver that is offline: {sendID, recvID | groupID, count, prefix}.
HttpResponse queue(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const qint64 count = a.integer("count");
    // The bounds also make the narrowing to int below lossless.
    if (count < 1 || count > 100'000)
        argsError(QStringLiteral("count must be 1 to 100000"));
    const QString prefix = a.optText("prefix");
    const int stored = d.queueTexts(a.text("sendID"), a.optText("recvID"), a.optText("groupID"), int(count),
                                    prefix.isEmpty() ? QStringLiteral("queued") : prefix);
    // Only a result below 1 is an error. If fewer than count were stored, the call still succeeds,
    // so a test should compare the returned number with the one it asked for.
    if (stored < 1)
        argsError(QStringLiteral("the messages cannot be stored"));
    return d.ok(json::object{{"stored", stored}});
}

HttpResponse customID(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString userID = a.text("userID");
    // Checked here because forceCustomID is called without looking at any result, so an unknown
    // user would otherwise be answered with ok.
    if (!d.db.users.contains(userID))
        throw ApiError{Err::UserNotFound, QString()};
    d.forceCustomID(userID, a.optText("customID"));
    return d.ok();
}

HttpResponse card(DevServerPrivate &d, const RouteCall &c)
{
    // An empty code is the sign that no card could be issued, and it is reported as an unknown
    // user.
    const QString code = d.issueCardCode(c.args().text("userID"));
    if (code.isEmpty())
        throw ApiError{Err::UserNotFound, QString()};
    return d.ok(json::object{{"code", jstr(code)}});
}

HttpResponse demoChats(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const qint64 count = a.integer("count");
    // Left out, messages is 3; a given value must still pass the range test below. At the limits,
    // 5000 chats of 100 messages make 500,000 messages in one call.
    const qint64 messages = a.has("messages") ? a.integer("messages") : 3;
    if (count < 1 || count > 5000 || messages < 1 || messages > 100)
        argsError(QStringLiteral("count or messages is out of range"));
    if (!d.db.users.contains(a.text("userID")))
        throw ApiError{Err::UserNotFound, QString()};
    return d.ok(json::object{{"made", d.addDemoChats(a.text("userID"), int(count), int(messages))}});
}

// Posts of one author for a feed of any size: {"userID", "count" (1..5000), "pictures"}.
HttpResponse momentsFeed(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const qint64 count = a.integer("count");
    if (count < 1 || count > 5000)
        argsError(QStringLiteral("count is out of range"));
    if (!d.db.users.contains(a.text("userID")))
        throw ApiError{Err::UserNotFound, QString()};
    // Read from the raw body so that a value of another type counts as false instead of being
    // refused: "pictures": "yes" gives no pictures. The order matters, as at() throws on a missing
    // key and get_bool() needs a bool.
    const bool pictures = a.has("pictures") && c.body.at("pictures").is_bool() && c.body.at("pictures").get_bool();
    return d.ok(json::object{{"made", seedMoments(d, a.text("userID"), int(count), pictures)}});
}

// Makes the reads of one stored object misbehave: {"path": "/openim/openim/...",
// "fault": "missing" | "empty" | "slow" | "drop" | "none"}.
HttpResponse storageFault(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString path = a.text("path");
    // An unknown name gives an empty optional, which must be refused before it is dereferenced
    // below. When path and fault are both wrong, the path is the one reported.
    const std::optional<StorageFault> fault = storageFaultByName(a.text("fault"));
    if (!path.startsWith(QLatin1String("/openim/")))
        argsError(QStringLiteral("path must be an object path under /openim/"));
    if (!fault)
        argsError(QStringLiteral("fault must be missing, empty, slow, drop or none"));
    setStorageFault(d, path, *fault);
    return d.ok();
}

// Storage that is down for the next uploads: {"failures": n} (0 ends it).
HttpResponse uploadFailures(DevServerPrivate &d, const RouteCall &c)
{
    const qint64 failures = c.args().integer("failures");
    if (failures < 0 || failures > 1000)
        argsError(QStringLiteral("failures is out of range"));
    // Sets the counter instead of adding to it: 5 followed by 2 leaves 2.
    servicesOf(d).uploadFailures = int(failures);
    return d.ok();
}

// Uploads cut half-way through their body: {"drops": n} (0 ends it).
HttpResponse uploadDrops(DevServerPrivate &d, const RouteCall &c)
{
    const qint64 drops = c.args().integer("drops");
    if (drops < 0 || drops > 1000)
        argsError(QStringLiteral("drops is out of range"));
    // A counter of its own, also replaced by each call; setting it leaves uploadFailures as it
    // was.
    servicesOf(d).uploadDrops = int(drops);
    return d.ok();
}

HttpResponse time(DevServerPrivate &d, const RouteCall &c)
{
    // Advances add up: two calls with 60000 put the offset 120000 ms further on. The sweep comes
    // after the change so that it runs with the new offset already in place.
    d.clockOffset += c.args().integer("advanceMs");
    d.sweepLinks();
    return d.ok();
}

} // namespace

void registerControlRoutes(RouteTable &table)
{
    // Each control goes through this helper, which adds the /_test prefix and the gate. Auth::None
    // means that no token is asked for, so gated is the check that stands in front of the handler;
    // a control added to the table directly would lack it.
    const auto add = [&table](const QByteArray &method, const char *path, RouteHandler handler) {
        table.add(method, QStringLiteral("/_test") + QLatin1String(path), Auth::None, gated(std::move(handler)), false);
    };
    // The one GET: it takes its argument from the query, while the POST controls read the body.
    add("GET", "/last-code", lastCode);
    add("POST", "/manifest", manifest);
    add("POST", "/ack", ack);
    add("POST", "/heartbeat", heartbeat);
    add("POST", "/close-links", closeLinks);
    add("POST", "/kick", kick);
    add("POST", "/integers", integers);
    add("POST", "/announcements", controlAnnouncements);
    add("POST", "/standing", standing);
    add("POST", "/message", message);
    add("POST", "/queue", queue);
    add("POST", "/custom-id", customID);
    add("POST", "/card", card);
    add("POST", "/time", time);
    add("POST", "/demo-chats", demoChats);
    add("POST", "/moments-feed", momentsFeed);
    add("POST", "/storage", storageFault);
    add("POST", "/upload-failures", uploadFailures);
    add("POST", "/upload-drops", uploadDrops);
}

} // namespace devserver
