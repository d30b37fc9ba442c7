/*
 * Turns each account operation into a JSON POST, and its reply into a session, plain success or a
 * ChatApiException. Requests funnel through postWithin, which sets the headers, bounds the wait
 * and parses the body but does not judge errCode, so its callers follow with requireOk or replyOk.
 * Sign-in and sign-up share auth, which stores the new session before handing it out; resume reads
 * that stored copy back to avoid a password sign-in. The operations that yield no data end in
 * postOk.
 */
#include "core/chat_api.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/friendly_error.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"

#include <QStringDecoder>

namespace mv {
namespace {

constexpr int64_t kRequestTimeoutMs = 20'000;
// Shorter than the normal limit because resume still has login to fall back on: a stalled token
// test costs 8 s, not 20, before the password is tried.
constexpr int64_t kTokenTestTimeoutMs = 8'000;

// The reply body as text: UTF-8 for JSON without a charset, else the charset the content
// type names, else Latin-1. nullopt when the bytes do not decode.
std::optional<QString> bodyText(const HttpResponse &response)
{
    const QList<QByteArray> parts = response.header("Content-Type").split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        if (p.toLower().startsWith("charset=")) {
            // The name is matched in lower case but the value is cut from the original bytes, past
            // the 8 characters of "charset=". If the parameter is repeated, the last one wins.
            charset = p.mid(8).trimmed();
            // The size test keeps a lone quote, which both starts and ends with '"', from counting
            // as a quoted pair.
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (charset.isEmpty()) {
        if (mediaType == "application/json")
            charset = "UTF-8";
        else
            return QString::fromLatin1(response.body);
    }
    // An unknown charset name falls back to Latin-1, which has a character for every byte; a known
    // charset with malformed bytes gives nullopt instead.
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return QString::fromLatin1(response.body);
    // decode() returns a lazy object, and the conversion to QString does the work. With auto here,
    // hasError() would be asked before any byte was decoded.
    QString text = decoder.decode(response.body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The parameters are taken by value because the coroutine is suspended during the request and must
// not depend on the caller's temporaries.
QCoro::Task<json::object> postWithin(QUrl url, json::object body, QString token, QString sessionHeader,
                                     int64_t timeoutMs)
{
    HttpHeaders headers{
        {"Content-Type", "application/json"},
        {"operationID", QByteArray::number(qint64(nowUs()))},
        {"X-Mv-Device", LocalStore::deviceID().toUtf8()},
    };
    if (!sessionHeader.isEmpty())
        headers.append({"X-Mv-Session", sessionHeader.toUtf8()});
    if (!token.isEmpty())
        headers.append({"token", token.toUtf8()});

    HttpResponse response;
    try {
        response = co_await mvHttp().post(url, headers, toJsonBytes(body), timeoutMs);
    } catch (const HttpError &e) {
        // The transport's error kind is passed on for callers to decide on. User info is cut from
        // the URL because this text is shown to the user.
        throw ChatApiException(e.errorKind(), L(QStringLiteral("连不上 %s（%s）"),
                                                 url.toDisplayString(QUrl::RemoveUserInfo), e.text()));
    }
    // The HTTP status is not tested: an error status with a JSON object in its body is returned
    // like any other reply, and its errCode decides. The status only appears in the message for an
    // unreadable body.
    const std::optional<QString> text = bodyText(response);
    std::optional<json::object> reply;
    if (text)
        reply = parseJsonObject(text->toUtf8());
    if (!reply)
        throw ChatApiException(ErrorKind::BadReply,
                               L(QStringLiteral("服务器返回了无法解析的内容（HTTP %s）"), response.status));
    co_return std::move(*reply);
}

// Shared end of login and registerAccount: posts, checks errCode, then reads the tokens from
// "data". A missing userID or imToken raises BadReply before anything is saved, while chatToken
// and mvSession may be empty.
QCoro::Task<Session> auth(QUrl url, json::object body, QString email)
{
    const json::object reply = co_await ChatApi::post(url, std::move(body));
    ChatApi::requireOk(reply);
    const json::value &data = jsonAt(reply, "data");
    if (!data.is_object())
        throw ChatApiException(ErrorKind::BadReply, L(QStringLiteral("服务器没有返回登录信息")));
    const json::object &d = data.as_object();
    const QString userID = jsonText(d, "userID");
    const QString imToken = jsonText(d, "imToken");
    const QString chatToken = jsonText(d, "chatToken");
    const QString mvSession = jsonText(d, "mvSession");
    if (userID.isEmpty() || imToken.isEmpty())
        throw ChatApiException(ErrorKind::BadReply, L(QStringLiteral("服务器没有返回用户或令牌")));
    // Saved under the email as passed in, the key resume looks up. The argument order here differs
    // from the field order of Session below, and all are strings, so a swap would compile
    // unnoticed.
    co_await LocalStore::saveSession(email, chatToken, imToken, mvSession, userID);
    co_return Session{userID, imToken, chatToken, email, mvSession};
}

QCoro::Task<void> postOk(QUrl url, json::object body, QString token = {}, QString sessionHeader = {})
{
    const json::object reply = co_await ChatApi::post(url, std::move(body), std::move(token), std::move(sessionHeader));
    ChatApi::requireOk(reply);
}

} // namespace

QCoro::Task<json::object> ChatApi::post(QUrl url, json::object body, QString token, QString sessionHeader)
{
    co_return co_await postWithin(std::move(url), std::move(body), std::move(token), std::move(sessionHeader),
                                  kRequestTimeoutMs);
}

QCoro::Task<json::object> ChatApi::post(QUrl url, json::object body, Session session)
{
    // Sends session.token; a request that needs the chatToken must use the overload with separate
    // strings, as updateAccount does.
    co_return co_await post(std::move(url), std::move(body), session.token, session.mvSession);
}

void ChatApi::requireOk(const json::object &reply)
{
    if (replyOk(reply))
        return;
    QString error = jsonText(reply, "errMsg");
    if (error.isEmpty())
        error = jsonText(reply, "errDlt");
    // Only the wording is mapped; the raw error stays untouched because errorKindOf classifies by
    // it. An empty mapping also ends in the generic text.
    QString text = error.isEmpty() ? QString() : friendlyError(error);
    if (text.isEmpty())
        text = L(QStringLiteral("请求失败"));
    // The account service's code is not kept (0), but its kind is.
    throw ChatApiException(errorKindOf(jsonInt(reply, "errCode"), error), text);
}

QCoro::Task<Session> ChatApi::login(QString email, QString password, QString verifyCode)
{
    json::object body;
    body["email"] = jstr(email);
    body["password"] = jstr(password);
    body["platform"] = kPlatform;
    body["deviceCheck"] = true;
    const QString code = verifyCode.trimmed();
    if (!code.isEmpty())
        body["verifyCode"] = jstr(code);
    co_return co_await auth(Endpoints::chat(QStringLiteral("/account/login")), std::move(body), email);
}

QCoro::Task<Session> ChatApi::resume(QString email, QString password)
{
    const std::optional<SignInCache> cache = co_await LocalStore::readSession(email);
    // Cheap local checks come before the network test. A 6-day-old entry (518,400,000 ms) passes
    // and an 8-day-old one (691,200,000 ms) does not. A token whose platform cannot be read counts
    // as this platform, leaving the decision to the server.
    if (cache && nowMs() - cache->at < kCacheLifeMs && tokenPlatform(cache->imToken).value_or(kPlatform) == kPlatform) {
        // The token test carries the account's own cached value.
        const Session session{cache->userID, cache->imToken, cache->chatToken, email, cache->mvSession};
        // The outcome is carried in a flag because C++ forbids co_await inside a catch handler, so
        // login has to be awaited after the try block.
        bool accepted = false;
        try {
            json::object body;
            json::array ids;
            ids.emplace_back(jstr(cache->userID));
            body["userIDs"] = std::move(ids);
            const json::object reply = co_await postWithin(Endpoints::im(QStringLiteral("/user/get_users_info")),
                                                           std::move(body), session.token, session.mvSession,
                                                           kTokenTestTimeoutMs);
            accepted = replyOk(reply);
        } catch (const ChatApiException &) {
            // A time-out, an unreadable reply and a transport failure all count as a refused
            // token. If the network is down, the caller sees the error login raises.
            accepted = false;
        }
        if (accepted)
            co_return session;
    }
    co_return co_await login(email, password);
}

QCoro::Task<Session> ChatApi::registerAccount(QString email, QString nickname, QString password, QString verifyCode)
{
    json::object user;
    user["nickname"] = jstr(nickname);
    user["email"] = jstr(email);
    user["password"] = jstr(password);
    json::object body;
    body["verifyCode"] = jstr(verifyCode);
    body["platform"] = kPlatform;
    body["autoLogin"] = true;
    body["user"] = std::move(user);
    // auth expects tokens in this reply too, so a sign-up answered without them raises BadReply.
    co_return co_await auth(Endpoints::chat(QStringLiteral("/account/register")), std::move(body), email);
}

QCoro::Task<void> ChatApi::sendVerifyCode(QString email, CodePurpose usedFor)
{
    json::object body;
    body["usedFor"] = int(usedFor);
    // Trimmed here as in verifyCode and resetPassword, so a stray space does not make the address
    // differ between sending a code and using it.
    body["email"] = jstr(email.trimmed());
    body["platform"] = kPlatform;
    co_await postOk(Endpoints::chat(QStringLiteral("/account/code/send")), std::move(body));
}

QCoro::Task<void> ChatApi::verifyCode(QString code, QString email, CodePurpose usedFor)
{
    json::object body;
    body["usedFor"] = int(usedFor);
    body["email"] = jstr(email.trimmed());
    body["verifyCode"] = jstr(code.trimmed());
    body["platform"] = kPlatform;
    co_await postOk(Endpoints::chat(QStringLiteral("/account/code/verify")), std::move(body));
}

QCoro::Task<void> ChatApi::resetPassword(QString code, QString email, QString newPassword)
{
    json::object body;
    body["email"] = jstr(email.trimmed());
    body["password"] = jstr(newPassword);
    body["verifyCode"] = jstr(code.trimmed());
    body["platform"] = kPlatform;
    co_await postOk(Endpoints::chat(QStringLiteral("/account/password/reset")), std::move(body));
}

QCoro::Task<void> ChatApi::updateAccount(Session session, QString newEmail)
{
    json::object body;
    body["userID"] = jstr(session.userID);
    body["email"] = jstr(newEmail.trimmed());
    // Passes chatToken explicitly, since the Session overload of post would send the IM token.
    co_await postOk(Endpoints::chat(QStringLiteral("/user/update")), std::move(body), session.chatToken,
                    session.mvSession);
}

std::optional<int64_t> ChatApi::tokenPlatform(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray middle = parts.at(1).toLatin1();
    // Restores the padding that base64url tokens leave off: 22 characters get two '=' to reach 24.
    while (middle.size() % 4 != 0)
        middle.append('=');
    // Without the abort option Qt skips illegal characters, and a damaged token could decode to
    // something else instead of giving nullopt.
    const auto decoded = QByteArray::fromBase64Encoding(
        middle, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    const std::optional<json::object> claims = parseJsonObject(text.toUtf8());
    if (!claims)
        return std::nullopt;
    // "PlatformID" wins when both spellings are present. The value may be a signed or unsigned
    // number; anything else, such as the string "5", goes through parseIntText as text.
    const json::value &v = claims->contains("PlatformID") ? jsonAt(*claims, "PlatformID") : jsonAt(*claims, "platformID");
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    return parseIntText(textForm(v));
}

} // namespace mv
