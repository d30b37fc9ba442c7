// SocialApi: construction and the request core (the send, and the sharing of identical
// running reads across the process).

#include "services/social_api_p.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "core/account_scope.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <array>

namespace mv {

namespace {

constexpr int64_t kTimeoutMs = 20'000;

using PendingReply = SharedResult<json::object>;

// Key (address, token and body) to the pending reply of a running shared read.
QHash<QString, std::shared_ptr<PendingReply>> &inFlight()
{
    static QHash<QString, std::shared_ptr<PendingReply>> table;
    return table;
}

} // namespace

SocialApi::SocialApi(AccountScope &scope) : m_state(std::make_shared<State>())
{
    m_state->session = scope.session();
    m_state->profileWrites = scope.feature<SocialAccountState>().profileWrites;
}

SocialApi::SocialApi(Session session) : m_state(std::make_shared<State>())
{
    m_state->session = std::move(session);
    m_state->profileWrites = std::make_shared<SocialAccountState::Writes>();
}

SocialApi::~SocialApi() = default;

const Session &SocialApi::session() const { return m_state->session; }

std::optional<QString> SocialApi::cachedCustomID(const QString &userID) const
{
    const auto it = m_state->customIDCache.constFind(userID);
    if (it == m_state->customIDCache.constEnd())
        return std::nullopt;
    return *it;
}

bool SocialApi::isSharedPath(const QUrl &uri)
{
    static const std::array<QString, 12> shared = {
        QStringLiteral("/user/get_users_info"),
        QStringLiteral("/friend/get_friend_list"),
        QStringLiteral("/friend/get_friend_apply_list"),
        QStringLiteral("/friend/get_self_friend_apply_list"),
        QStringLiteral("/friend/get_black_list"),
        QStringLiteral("/group/get_joined_group_list"),
        QStringLiteral("/group/get_groups_info"),
        QStringLiteral("/group/get_group_member_list"),
        QStringLiteral("/msg/newest_seq"),
        QStringLiteral("/msg/get_conversations_has_read_and_max_seq"),
        QStringLiteral("/alias/of"),
        QStringLiteral("/alias/lookup"),
    };
    const QString path = uri.path();
    for (const QString &p : shared) {
        if (path.endsWith(p))
            return true;
    }
    return false;
}

namespace {

// Replies this long are parsed off the UI thread.
constexpr qsizetype kWorkerReplyBytes = 16 * 1024;

// What a reply says, read without touching anything of the UI thread.
struct Decoded {
    bool parsed = false;
    bool ok = false;
    json::object data; // moved out of the reply, never copied
    QString errMsg;
    decltype(asInt(json::value())) errCode{};
};

Decoded decode(const QByteArray &bytes)
{
    Decoded out;
    std::optional<json::value> reply = parseJson(bytes);
    if (!reply || !reply->is_object())
        return out;
    out.parsed = true;
    json::object &o = reply->get_object();
    out.ok = replyOk(o);
    if (!out.ok) {
        out.errMsg = jsonText(o, "errMsg");
        out.errCode = asInt(jsonAt(o, "errCode"));
        return out;
    }
    if (json::value *data = o.if_contains("data"); data && data->is_object())
        out.data = std::move(data->get_object());
    return out;
}

} // namespace

QCoro::Task<json::object> SocialApi::send(QUrl uri, json::object body, QString token)
{
    const HttpHeaders headers{
        {"Content-Type", "application/json"},
        {"operationID", QByteArray::number(qint64(nowUs()))},
        {"token", token.toUtf8()},
    };
    HttpResponse response;
    try {
        response = co_await mvHttp().post(uri, headers, toJsonBytes(body), kTimeoutMs);
    } catch (const HttpError &e) {
        throw ChatApiException(e.errorKind(), L(QStringLiteral("连不上 %s（%s）"), uri.toString(), e.text()));
    }
    // Only the body decides; the HTTP status is not looked at. A long reply (a list of a
    // few hundred requests, friends or people) is read on a worker, so that the screen's
    // thread is not held by parsing it; a short one is read here.
    // Awaiting a future hands over a copy of its result: the worker's reply comes by
    // a shared pointer, so that its members are not allocated again on this thread.
    QByteArray bytes = std::move(response.body);
    Decoded reply;
    if (bytes.size() >= kWorkerReplyBytes) {
        QFuture<std::shared_ptr<Decoded>> work = QtConcurrent::run(
            [bytes = std::move(bytes)] { return std::make_shared<Decoded>(decode(bytes)); });
        const std::shared_ptr<Decoded> decoded = co_await work;
        reply = std::move(*decoded);
    } else {
        reply = decode(bytes);
    }
    if (!reply.parsed)
        throw ChatApiException(ErrorKind::BadReply, L(QStringLiteral("服务器返回了无法解析的内容")));
    if (!reply.ok)
        throw ChatApiException(explain(reply.errMsg), reply.errCode, reply.errMsg);
    co_return std::move(reply.data);
}

QCoro::Task<json::object> SocialApi::data(QUrl uri, json::object body, QString token)
{
    if (!isSharedPath(uri))
        co_return co_await send(std::move(uri), std::move(body), std::move(token));

    const QString key = uri.toString(QUrl::FullyEncoded) + QLatin1Char('\n') + token + QLatin1Char('\n')
                        + toJsonText(body);
    auto &table = inFlight();
    if (const std::shared_ptr<PendingReply> running = table.value(key); running && running->pending())
        co_return co_await running->wait(); // a copy of its own

    // Stored before the request can yield, so an identical read started meanwhile joins it.
    const auto pending = std::make_shared<PendingReply>();
    pending->begin();
    table.insert(key, pending);
    std::optional<json::object> value;
    std::exception_ptr error;
    try {
        value = co_await send(std::move(uri), std::move(body), std::move(token));
    } catch (...) {
        error = std::current_exception();
    }
    // Gone from the table before any caller continues: later reads ask again.
    if (table.value(key) == pending)
        table.remove(key);
    if (error) {
        pending->fail(error);
        std::rethrow_exception(error);
    }
    pending->settle(*value);
    co_return std::move(*value);
}

namespace social {

QCoro::Task<json::object> im(StatePtr st, QString path, json::object body)
{
    return SocialApi::data(Endpoints::im(path), std::move(body), st->session.token);
}

QCoro::Task<json::object> own(StatePtr st, QString path, json::object body)
{
    return SocialApi::data(Endpoints::call(path), std::move(body), st->session.token);
}

json::array textArray(const QStringList &texts)
{
    json::array out;
    out.reserve(size_t(texts.size()));
    for (const QString &t : texts)
        out.push_back(jstr(t));
    return out;
}

json::object jsonWith(std::string_view key, json::value value)
{
    json::object o;
    o[key] = std::move(value);
    return o;
}

} // namespace social
} // namespace mv
