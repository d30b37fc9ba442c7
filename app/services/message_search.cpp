/*
 * Runs one page of a message search on the server and turns the reply into hits. find builds the
 * request and passes each entry to MessageHit::fromJson, and line() later renders a hit for
 * display. No paging position is kept here: the caller passes it in each time.
 */
#include "services/message_search.h"

#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"

namespace mv {

namespace {

constexpr int64_t kSearchTimeoutMs = 12'000;

// An integer, or a text holding a decimal integer; else 0.
int64_t wholeNumber(const json::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    if (v.is_string())
        return parseIntText(qstr(v.get_string())).value_or(0);
    return 0;
}

} // namespace

MessageHit MessageHit::fromJson(const json::object &o)
{
    MessageHit h;
    h.conversationID = jsonText(o, "conversationID");
    h.clientMsgID = jsonText(o, "clientMsgID");
    h.seq = wholeNumber(jsonAt(o, "seq"));
    h.sendID = jsonText(o, "sendID");
    h.sendTime = wholeNumber(jsonAt(o, "sendTime"));
    // Without this check an absent key would overwrite the default "text" with the result of the
    // failed lookup.
    if (o.contains("kind"))
        h.kind = jsonText(o, "kind");
    h.text = jsonText(o, "text");
    return h;
}

QString MessageHit::line() const
{
    if (kind == QLatin1String("image"))
        return L(QStringLiteral("[图片]")) + QLatin1Char(' ') + text;
    if (kind == QLatin1String("video"))
        return L(QStringLiteral("[视频]")) + QLatin1Char(' ') + text;
    if (kind == QLatin1String("file"))
        return L(QStringLiteral("[文件] %s"), text);
    return text;
}

QCoro::Task<MessageHits> MessageSearch::find(QString query, QString conversationID, int64_t before) const
{
    json::object body;
    body["q"] = jstr(query);
    // Optional limits are left out of the body rather than sent empty: no conversationID searches
    // everywhere, and a `before` of 0 or less asks for the newest hits.
    if (!conversationID.isEmpty())
        body["conversationID"] = jstr(conversationID);
    if (before > 0)
        body["before"] = before;
    const json::object data = co_await mvService(m_session, QStringLiteral("/msg/search"), std::move(body), kSearchTimeoutMs);
    MessageHits out;
    for (const json::object &hit : jsonMaps(data, "hits"))
        out.hits.append(MessageHit::fromJson(hit));
    out.more = jsonTrue(data, "more");
    co_return out;
}

} // namespace mv
