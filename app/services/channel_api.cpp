/*
 * Turns each channel operation into one JSON post and its reply into records. A public method
 * fills a body, run() names the operation, and the virtual call() sends it, so overriding call()
 * redirects every operation at once. The static readers touch no member, which lets sync() use one
 * on a worker thread. Failures are not caught here; an exception from the transport passes through
 * the co_await to the caller.
 */
#include "services/channel_api.h"

#include "core/http_client.h"
#include "core/json.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace mv {

namespace {

json::array intArray(const QList<int64_t> &values)
{
    json::array out;
    for (int64_t v : values)
        out.emplace_back(v);
    return out;
}

json::object withID(const QString &channelID)
{
    json::object o;
    o["channelID"] = jstr(channelID);
    return o;
}

// Answers with at least this many posts are read on a worker.
constexpr qsizetype kWorkerPosts = 200;

// Only adds up array sizes and builds no records, so it is cheap enough to run before deciding
// where the reply is read. Entries that are not arrays count as 0.
qsizetype postCount(const json::object &data)
{
    qsizetype n = 0;
    if (const json::value &posts = jsonAt(data, "posts"); posts.is_object()) {
        for (const auto &entry : posts.get_object())
            n += entry.value().is_array() ? qsizetype(entry.value().get_array().size()) : 0;
    }
    return n;
}

QList<ChannelSubscriber> peopleOf(const json::object &data)
{
    QList<ChannelSubscriber> out;
    for (const json::object &o : jsonMaps(data, "people"))
        out.append(ChannelSubscriber::fromJson(o));
    return out;
}

} // namespace

// Parameters are taken by value, here and in the operations, because a coroutine may outlive the
// caller's expression: its frame keeps its own copies, where a reference could dangle after the
// first suspension.
QCoro::Task<json::object> ChannelApi::call(QString operation, json::object body)
{
    const QString path = QStringLiteral("/channel/") + operation;
    co_return co_await mvService(m_session, path, std::move(body));
}

// Not a coroutine itself: it converts the name and hands back the task of call() for the caller to
// await.
QCoro::Task<json::object> ChannelApi::run(const char *operation, json::object body)
{
    return call(QString::fromLatin1(operation), std::move(body));
}

// Each of the four parts is read on its own, so a part that is missing or of the wrong kind stays
// empty without spoiling the others.
ChannelSync ChannelApi::syncOf(const json::object &data)
{
    ChannelSync out;
    for (const json::object &o : jsonMaps(data, "channels"))
        out.channels.append(ChannelInfo::fromJson(o));
    // An object keyed by channel ID, each value being that channel's list of posts.
    if (const json::value &posts = jsonAt(data, "posts"); posts.is_object()) {
        for (const auto &entry : posts.get_object())
            out.posts.insert(QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size())),
                             channelPostsOf(entry.value()));
    }
    if (const json::value &resets = jsonAt(data, "resets"); resets.is_array()) {
        // Inserted by value, so a repeated ID counts once; the "gone" list below is appended and
        // keeps repeats.
        for (const json::value &v : resets.get_array())
            out.resets.insert(jsonText(v));
    }
    if (const json::value &gone = jsonAt(data, "gone"); gone.is_array()) {
        for (const json::value &v : gone.get_array())
            out.gone.append(jsonText(v));
    }
    return out;
}

QList<int64_t> ChannelApi::seqsOf(const json::value &list)
{
    QList<int64_t> out;
    // Whatever is not an array reads as no seqs, so remove() then reports nothing deleted.
    if (!list.is_array())
        return out;
    for (const json::value &v : list.get_array())
        out.append(jsonInt(v));
    return out;
}

QMap<int64_t, int64_t> ChannelApi::viewsOf(const json::value &views)
{
    QMap<int64_t, int64_t> out;
    if (!views.is_object())
        return out;
    for (const auto &entry : views.get_object()) {
        // JSON object keys are text, so each seq has to be parsed back: {"12": 40} becomes 12 →
        // 40. A key that is no number is skipped, as storing it under 0 would invent a post.
        const std::optional<int64_t> seq =
            parseIntText(QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size())));
        if (seq)
            out.insert(*seq, jsonInt(entry.value()));
    }
    return out;
}

json::object ChannelApi::postBody(const QString &channelID, const QString &cid, const QString &kind,
                                  const QString &text, const ChannelMedia &media)
{
    json::object body = withID(channelID);
    body["cid"] = jstr(cid);
    body["kind"] = jstr(kind);
    body["text"] = jstr(text);
    // All six media keys go out for such a kind, with empty text or 0 for values the caller left
    // unset.
    if (kind != QLatin1String("text")) {
        body["media"] = json::object{{"url", jstr(media.url)},   {"name", jstr(media.name)},
                                     {"size", media.size},       {"secs", media.seconds},
                                     {"w", media.width},         {"h", media.height}};
    }
    // An album of one is sent as a single post: an ID with a count of 1 adds nothing, while a
    // count of 3 adds the ID, index and count. This test does not look at the kind.
    if (!media.albumID.isEmpty() && media.albumCount > 1)
        body["album"] = json::object{{"id", jstr(media.albumID)}, {"idx", media.albumIndex}, {"cnt", media.albumCount}};
    return body;
}

// Sends the version given for each channel and reads back the changes. An empty map still sends
// "vers", as an empty object.
QCoro::Task<ChannelSync> ChannelApi::sync(QMap<QString, int64_t> vers)
{
    json::object v;
    for (auto it = vers.cbegin(); it != vers.cend(); ++it)
        v[it.key().toStdString()] = it.value();
    json::object body{{"vers", std::move(v)}};
    json::object data = co_await run("sync", std::move(body));
    // A long answer (a first sync, a reset of busy channels) is read into records on a
    // worker, so that the screen's thread is not held by it.
    if (postCount(data) < kWorkerPosts)
        co_return syncOf(data);
    // The reply is moved into the closure, so the worker owns what it reads and nothing is shared
    // with this thread; data must not be used after this line. For the move to avoid a copy, data
    // has to stay non-const above.
    QFuture<ChannelSync> read = QtConcurrent::run([data = std::move(data)] { return syncOf(data); });
    co_return co_await read;
}

QCoro::Task<ChannelPage> ChannelApi::posts(QString channelID, int64_t before)
{
    json::object body = withID(channelID);
    // Zero, the default, or a negative value leaves the key out, so the request then has no upper
    // bound.
    if (before > 0)
        body["before"] = before;
    const json::object data = co_await run("posts", std::move(body));
    co_return ChannelPage{channelPostsOf(jsonAt(data, "posts"))};
}

// Like posts(), but seq is always sent and names the post of interest.
QCoro::Task<ChannelPage> ChannelApi::around(QString channelID, int64_t seq)
{
    json::object body = withID(channelID);
    body["seq"] = seq;
    const json::object data = co_await run("around", std::move(body));
    co_return ChannelPage{channelPostsOf(jsonAt(data, "posts"))};
}

QCoro::Task<ChannelInfo> ChannelApi::info(QString channelID, QString invite)
{
    json::object body;
    // Either key may identify the channel, and each is sent only when given, so an empty value
    // never reaches the service as if it were an ID or a code.
    if (!channelID.isEmpty())
        body["channelID"] = jstr(channelID);
    if (!invite.isEmpty())
        body["invite"] = jstr(invite);
    const json::object data = co_await run("info", std::move(body));
    co_return ChannelInfo::fromJson(data);
}

QCoro::Task<ChannelInfo> ChannelApi::join(QString channelID)
{
    json::object body;
    if (!channelID.isEmpty())
        body["channelID"] = jstr(channelID);
    const json::object data = co_await run("join", std::move(body));
    co_return ChannelInfo::fromJson(data);
}

QCoro::Task<> ChannelApi::leave(QString channelID)
{
    json::object body = withID(channelID);
    // The reply carries nothing that is used, but it is still awaited so that the task ends after
    // the operation and passes on its failure. The other operations without a result do the same.
    co_await run("leave", std::move(body));
}

QCoro::Task<> ChannelApi::dismiss(QString channelID)
{
    json::object body = withID(channelID);
    co_await run("dismiss", std::move(body));
}

QCoro::Task<> ChannelApi::read(QString channelID, int64_t seq)
{
    json::object body = withID(channelID);
    body["seq"] = seq;
    co_await run("read", std::move(body));
}

QCoro::Task<> ChannelApi::mute(QString channelID, bool muted)
{
    json::object body = withID(channelID);
    body["muted"] = muted;
    co_await run("mute", std::move(body));
}

QCoro::Task<ChannelPost> ChannelApi::post(QString channelID, QString cid, QString kind, QString text,
                                          ChannelMedia media)
{
    // The same body can be built without sending, since postBody() is static and depends on its
    // arguments alone.
    json::object body = postBody(channelID, cid, kind, text, media);
    const json::object data = co_await run("post", std::move(body));
    co_return ChannelPost::fromJson(data);
}

QCoro::Task<ChannelPost> ChannelApi::edit(QString channelID, int64_t seq, QString text)
{
    json::object body = withID(channelID);
    body["seq"] = seq;
    body["text"] = jstr(text);
    const json::object data = co_await run("edit", std::move(body));
    co_return ChannelPost::fromJson(data);
}

QCoro::Task<QList<int64_t>> ChannelApi::remove(QString channelID, QList<int64_t> seqs)
{
    json::object body = withID(channelID);
    body["seqs"] = intArray(seqs);
    const json::object data = co_await run("delete", std::move(body));
    // The result comes from the reply and not from the request, so it may differ from the seqs
    // asked for; callers should drop only what is returned.
    co_return seqsOf(jsonAt(data, "seqs"));
}

// The reply is read as a full channel record, which takes the place of a separate info() call
// after the change.
QCoro::Task<ChannelInfo> ChannelApi::pin(QString channelID, int64_t seq)
{
    json::object body = withID(channelID);
    body["seq"] = seq;
    const json::object data = co_await run("pin", std::move(body));
    co_return ChannelInfo::fromJson(data);
}

QCoro::Task<ChannelPost> ChannelApi::react(QString channelID, int64_t seq, QString emoji)
{
    json::object body = withID(channelID);
    body["seq"] = seq;
    body["emoji"] = jstr(emoji);
    const json::object data = co_await run("react", std::move(body));
    co_return ChannelPost::fromJson(data);
}

QCoro::Task<QMap<int64_t, int64_t>> ChannelApi::views(QString channelID, QList<int64_t> seen, QList<int64_t> seqs)
{
    json::object body = withID(channelID);
    // Both lists are sent even when empty, as empty arrays.
    body["seen"] = intArray(seen);
    body["seqs"] = intArray(seqs);
    const json::object data = co_await run("views", std::move(body));
    co_return viewsOf(jsonAt(data, "views"));
}

QCoro::Task<> ChannelApi::report(QString channelID, int64_t seq, QString reason)
{
    json::object body = withID(channelID);
    body["seq"] = seq;
    body["reason"] = jstr(reason);
    co_await run("report", std::move(body));
}

QCoro::Task<ChannelInfo> ChannelApi::create(QString name, QString about, bool isPublic)
{
    // Blanks at both ends are removed first, so a name of blanks alone goes out as empty text; it
    // is not refused here.
    json::object body{{"name", jstr(name.trimmed())}, {"about", jstr(about.trimmed())}, {"public", isPublic}};
    const json::object data = co_await run("create", std::move(body));
    co_return ChannelInfo::fromJson(data);
}

QCoro::Task<ChannelInfo> ChannelApi::update(QString channelID, json::object changes)
{
    // Set after the caller's changes are in place, so the channelID argument replaces any such key
    // among them.
    changes["channelID"] = jstr(channelID);
    const json::object data = co_await run("update", std::move(changes));
    co_return ChannelInfo::fromJson(data);
}

QCoro::Task<ChannelInfo> ChannelApi::resetInvite(QString channelID)
{
    json::object body = withID(channelID);
    const json::object data = co_await run("invite/reset", std::move(body));
    co_return ChannelInfo::fromJson(data);
}

QCoro::Task<std::pair<QList<ChannelSubscriber>, int64_t>> ChannelApi::subscribers(QString channelID, int64_t page)
{
    json::object body = withID(channelID);
    body["page"] = page;
    body["size"] = 50;
    const json::object data = co_await run("subscribers", std::move(body));
    // The list holds one page of up to 50 requested entries, while the total is a separate figure
    // from the reply; do not take the list's size for it.
    co_return std::make_pair(peopleOf(data), jsonInt(data, "total"));
}

QCoro::Task<QList<ChannelSubscriber>> ChannelApi::removed(QString channelID)
{
    json::object body = withID(channelID);
    // Asks for page 1 alone, with a size of 50, and returns no total, unlike subscribers().
    body["page"] = 1;
    body["size"] = 50;
    const json::object data = co_await run("removed", std::move(body));
    co_return peopleOf(data);
}

QCoro::Task<> ChannelApi::removeSubscriber(QString channelID, QString userID)
{
    json::object body = withID(channelID);
    body["userID"] = jstr(userID);
    co_await run("remove", std::move(body));
}

QCoro::Task<> ChannelApi::letBack(QString channelID, QString userID)
{
    json::object body = withID(channelID);
    body["userID"] = jstr(userID);
    co_await run("letback", std::move(body));
}

} // namespace mv
