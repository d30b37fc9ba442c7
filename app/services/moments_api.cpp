/*
 * Client of the moments service. The public calls build a path and a query or JSON body, hand them
 * to get or postJson, and turn the returned data object into a typed result. Those two add the
 * address and headers and pass the request to readReply, which either yields the reply's data or
 * throws ChatApiException. IDs that go into a path must pass through segment first; IDs in a body
 * do not.
 */
#include "services/moments_api.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/friendly_error.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"

namespace mv {

namespace {

HttpHeaders headersOf(const Session &session)
{
    return {
        {"Content-Type", "application/json"},
        {"operationID", QByteArray::number(qint64(nowUs()))},
        {"token", session.token.toUtf8()},
    };
}

QString unavailable() { return L(QStringLiteral("朋友圈暂时打不开，请稍后再试")); }

// The reply's data object; every failure a ChatApiException.
QCoro::Task<json::object> readReply(QCoro::Task<HttpResponse> request)
{
    HttpResponse response;
    try {
        // Only HttpError is translated here; another exception from the request passes through
        // unchanged.
        response = co_await std::move(request);
    } catch (const HttpError &e) {
        // An error without a friendly wording gets the general network text, so the exception does
        // not carry an empty message. The error kind is kept for callers that tell failures apart.
        QString text = friendlyError(e.text());
        if (text.isEmpty())
            text = L(QStringLiteral("网络异常，请检查"));
        throw ChatApiException(e.errorKind(), text);
    }
    // A body that is not JSON, such as an HTML error page, ends here as BadReply, before a field
    // is looked up.
    const std::optional<json::value> decoded = parseJson(response.body);
    if (!decoded)
        throw ChatApiException(ErrorKind::BadReply, unavailable());
    const json::object reply = jsonMap(*decoded);
    if (!replyOk(reply)) {
        const QString name = jsonText(reply, "errMsg");
        QString text = friendlyError(name);
        if (text.isEmpty())
            text = unavailable();
        ChatApiException refused(ErrorKind::BadReply, text);
        // Code and name are filled in from the reply only for refusals by the service. Network
        // failures and unreadable bodies leave them as the constructor set them.
        refused.code = jsonInt(reply, "errCode");
        refused.errMsg = name; // callers decide by the service's name, not by the shown text
        throw refused;
    }
    co_return jsonMap(reply, "data");
}

QMap<QString, QString> oneQuery(const QString &key, const QString &value)
{
    QMap<QString, QString> query;
    query.insert(key, value);
    return query;
}

QMap<QString, QString> cursorQuery(const QString &cursor) { return oneQuery(QStringLiteral("cursor"), cursor); }

// Listing, saving and deleting tags share this, as their replies carry the list under the same
// key.
QList<MomentTag> tagsOf(const json::object &data)
{
    QList<MomentTag> out;
    for (const json::object &t : jsonMaps(data, "tags"))
        out.append(MomentTag::from(t));
    return out;
}

json::array textList(const QStringList &list)
{
    json::array out;
    for (const QString &s : list)
        out.emplace_back(jstr(s));
    return out;
}

} // namespace

QString MomentsApi::segment(const QString &id)
{
    // "." and ".." are steps of a path even when percent-encoded, and an empty ID
    // leaves no segment: none of them can name an item, so no request is made for
    // them.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw ChatApiException(ErrorKind::BadReply, unavailable());
    // Encoding keeps an ID within one path step: "a/b" becomes "a%2Fb". The callers are
    // coroutines, so an exception from this function reaches their caller at the co_await, and
    // before a request is sent.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QCoro::Task<json::object> MomentsApi::get(QString path, QMap<QString, QString> query)
{
    // The path is used as given, so variable parts must be encoded already. Only the query is
    // encoded here.
    QString target = path;
    QStringList pairs;
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        // An empty value drops its whole pair. An empty cursor thus requests plain "/feed", while
        // the cursor "a b" requests "/feed?cursor=a%20b".
        if (it.value().isEmpty())
            continue;
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(it.value())));
    }
    if (!pairs.isEmpty())
        target += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    // URL and headers are locals of the coroutine, so they outlive the request, which is awaited
    // to its end below. The session is read before the first suspension and not again.
    const QUrl url = Endpoints::moments(target);
    const HttpHeaders headers = headersOf(m_session);
    co_return co_await readReply(mvHttp().get(url, headers, kMomentsTimeoutMs));
}

QCoro::Task<json::object> MomentsApi::postJson(QString path, json::object body, int64_t timeoutMs)
{
    const QUrl url = Endpoints::moments(path);
    const HttpHeaders headers = headersOf(m_session);
    // The body is serialized before the request starts, and the bytes stay alive in this frame
    // until the reply has been read.
    const QByteArray bytes = toJsonBytes(body);
    co_return co_await readReply(mvHttp().post(url, headers, bytes, timeoutMs));
}

QCoro::Task<MomentBadge> MomentsApi::badge()
{
    auto path = QStringLiteral("/badge");
    const json::object data = co_await get(std::move(path));
    co_return MomentBadge::from(data);
}

QCoro::Task<MomentPage> MomentsApi::feed(QString cursor)
{
    auto path = QStringLiteral("/feed");
    auto query = cursorQuery(cursor);
    const json::object data = co_await get(std::move(path), std::move(query));
    co_return MomentPage::from(data);
}

QCoro::Task<MomentPage> MomentsApi::user(QString userID, QString cursor)
{
    // segment comes first, so an unusable user ID fails without a request. An empty cursor asks
    // for the first page.
    auto path = QStringLiteral("/user/") + segment(userID);
    auto query = cursorQuery(cursor);
    const json::object data = co_await get(std::move(path), std::move(query));
    co_return MomentPage::from(data);
}

QCoro::Task<Moment> MomentsApi::post(QString postID)
{
    auto path = QStringLiteral("/post/") + segment(postID);
    const json::object data = co_await get(std::move(path));
    co_return Moment::from(data);
}

QCoro::Task<Moment> MomentsApi::create(json::object body)
{
    auto path = QStringLiteral("/post");
    // Creating a post has its own time limit; the other JSON posts in this class use the default
    // of postJson.
    const json::object data = co_await postJson(std::move(path), std::move(body), kMomentsCreateTimeoutMs);
    co_return Moment::from(data);
}

QCoro::Task<Moment> MomentsApi::comment(QString postID, QString text, QString replyTo)
{
    json::object body;
    body["text"] = jstr(text);
    // replyTo is sent even when empty, so the key is present for a comment that answers nobody.
    body["replyTo"] = jstr(replyTo);
    auto path = QStringLiteral("/post/") + segment(postID) + QStringLiteral("/comment");
    const json::object data = co_await postJson(std::move(path), std::move(body));
    co_return Moment::from(data);
}

QCoro::Task<Moment> MomentsApi::like(QString postID, bool like)
{
    // Both directions share everything but the last path step. The returned post comes from the
    // reply, so it shows the state the server reports, not one worked out here.
    const QString path =
        QStringLiteral("/post/") + segment(postID) + (like ? QStringLiteral("/like") : QStringLiteral("/unlike"));
    json::object body;
    const json::object data = co_await postJson(std::move(path), std::move(body));
    co_return Moment::from(data);
}

QCoro::Task<void> MomentsApi::remove(QString postID)
{
    auto path = QStringLiteral("/post/") + segment(postID) + QStringLiteral("/delete");
    json::object body;
    // The reply's data is dropped, but awaiting still matters: a refusal or network failure
    // reaches the caller as an exception.
    co_await postJson(std::move(path), std::move(body));
}

QCoro::Task<std::optional<Moment>> MomentsApi::deleteComment(QString commentID)
{
    auto path = QStringLiteral("/comment/") + segment(commentID) + QStringLiteral("/delete");
    json::object body;
    const json::object data = co_await postJson(std::move(path), std::move(body));
    // A deletion can succeed without the reply describing a post. A null id gives nullopt, which
    // callers must not take for a failure, since failures throw.
    if (jsonAt(data, "id").is_null())
        co_return std::nullopt;
    co_return Moment::from(data);
}

QCoro::Task<void> MomentsApi::report(QString commentID, QString postID, QString reason)
{
    json::object body;
    // Both IDs travel in the body and skip segment, so an empty one is sent as it is instead of
    // being refused here.
    body["postID"] = jstr(postID);
    body["commentID"] = jstr(commentID);
    body["reason"] = jstr(reason);
    auto path = QStringLiteral("/report");
    co_await postJson(std::move(path), std::move(body));
}

QCoro::Task<MomentPrefs> MomentsApi::prefs()
{
    auto path = QStringLiteral("/prefs");
    const json::object data = co_await get(std::move(path));
    co_return MomentPrefs::from(data);
}

QCoro::Task<MomentPrefs> MomentsApi::setPrefs(json::object prefs)
{
    auto path = QStringLiteral("/prefs");
    // The preferences go out exactly as the caller built them. The result is read from the reply
    // and may differ from what was sent.
    const json::object data = co_await postJson(std::move(path), std::move(prefs));
    co_return MomentPrefs::from(data);
}

QCoro::Task<QList<MomentTag>> MomentsApi::tags()
{
    auto path = QStringLiteral("/tags");
    const json::object data = co_await get(std::move(path));
    co_return tagsOf(data);
}

QCoro::Task<QList<MomentTag>> MomentsApi::saveTag(QString id, QStringList members, QString name)
{
    json::object body;
    // The ID is a body field here, so an empty one is not refused, unlike in deleteTag, where it
    // is part of the path. The members are sent as one complete list.
    body["id"] = jstr(id);
    body["name"] = jstr(name);
    body["members"] = textList(members);
    auto path = QStringLiteral("/tags");
    const json::object data = co_await postJson(std::move(path), std::move(body));
    co_return tagsOf(data);
}

QCoro::Task<QList<MomentTag>> MomentsApi::deleteTag(QString id)
{
    auto path = QStringLiteral("/tags/") + segment(id) + QStringLiteral("/delete");
    json::object body;
    const json::object data = co_await postJson(std::move(path), std::move(body));
    co_return tagsOf(data);
}

QCoro::Task<std::pair<QString, QList<MomentNotice>>> MomentsApi::inbox(QString cursor)
{
    auto path = QStringLiteral("/inbox");
    auto query = cursorQuery(cursor);
    const json::object data = co_await get(std::move(path), std::move(query));
    QList<MomentNotice> items;
    for (const json::object &n : jsonMaps(data, "items"))
        items.append(MomentNotice::fromJson(n));
    // The first part is the cursor from the reply, to be passed to the next call; the notices keep
    // the order of the reply.
    co_return std::pair<QString, QList<MomentNotice>>{jsonText(data, "cursor"), items};
}

QCoro::Task<void> MomentsApi::readInbox()
{
    auto path = QStringLiteral("/inbox/read");
    co_await postJson(std::move(path), json::object());
}

QCoro::Task<void> MomentsApi::seen()
{
    auto path = QStringLiteral("/seen");
    co_await postJson(std::move(path), json::object());
}

QCoro::Task<QStringList> MomentsApi::thumbs(QString userID)
{
    auto path = QStringLiteral("/thumbs/") + segment(userID);
    const json::object data = co_await get(std::move(path));
    QStringList out;
    // A missing or non-array value gives an empty list rather than an error. Entries are not
    // filtered, so the result has as many items as the array.
    if (const json::value &list = jsonAt(data, "thumbs"); list.is_array()) {
        for (const json::value &t : list.get_array())
            out.append(jsonText(t));
    }
    co_return out;
}

QCoro::Task<std::optional<MomentLink>> MomentsApi::link(QString url)
{
    auto path = QStringLiteral("/link");
    // The address travels as a query value, so its own separators are encoded: "a&b=c" is sent as
    // "url=a%26b%3Dc" and stays one parameter.
    auto query = oneQuery(QStringLiteral("url"), url);
    const json::object data = co_await get(std::move(path), std::move(query));
    co_return MomentLink::from(data);
}

} // namespace mv
