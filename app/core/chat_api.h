#pragma once
// Client of the account service: sign-in (with a mailed code on a new device), sign-up,
// verification codes, password reset, change of e-mail, and the resume of a cached
// sign-in. Every operation raises ChatApiException (code 0, empty errMsg) on failure.
//
// Requests carry "X-Mv-Device" (the installation's device ID) and, for a request made for a
// signed-in account, that account's own "X-Mv-Session" (Session::mvSession): each request
// is told whose value it carries, so two accounts signed in side by side never lend each
// other theirs. The post function and the reply check also serve other clients that want
// the same headers (push, reports, calls).

#include "core/json_fwd.h"
#include "core/session.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace mv {

// Purposes of a mailed verification code.
enum class CodePurpose : int {
    signUp = 1, // signing up, confirming a new e-mail address
    verify = 2, // signing in on a new device, resetting or changing the password, confirming the current address
};

class ChatApi {
public:
    static constexpr int kPlatform = 5;
    // A cached sign-in is reused while it is younger than this (7 days).
    static constexpr int64_t kCacheLifeMs = 604'800'000;

    // POSTs the JSON body with the account-service headers; gives the whole reply
    // object without looking at errCode. Raises on a transport failure, the 20 s
    // time-out, or a body that is not a JSON object. The token and the session value
    // are the one account's the request is made for (none for sign-in and codes).
    static QCoro::Task<json::object> post(QUrl url, json::object body, QString token = {},
                                          QString sessionHeader = {});
    // The same for a request of the signed-in account with its IM token.
    static QCoro::Task<json::object> post(QUrl url, json::object body, Session session);
    // Raises unless errCode is 0 or "0": with the mapped errMsg, else errDlt, else "请求失败".
    static void requireOk(const json::object &reply);

    // Signs in; a code (trimmed, sent only when not blank) answers the new-device check.
    static QCoro::Task<Session> login(QString email, QString password, QString verifyCode = {});
    // Signs a remembered account in again: from its sign-in cache when that is younger
    // than 7 days, of this platform and still accepted by the IM API; else login().
    static QCoro::Task<Session> resume(QString email, QString password);
    // Signs up (the service signs the new account in at once).
    static QCoro::Task<Session> registerAccount(QString email, QString nickname, QString password,
                                                QString verifyCode);
    static QCoro::Task<void> sendVerifyCode(QString email, CodePurpose usedFor);
    static QCoro::Task<void> verifyCode(QString code, QString email, CodePurpose usedFor);
    static QCoro::Task<void> resetPassword(QString code, QString email, QString newPassword);
    // Changes the account's e-mail address (with the account-service token).
    static QCoro::Task<void> updateAccount(Session session, QString newEmail);

    // The platform a token was issued for (its "PlatformID"/"platformID" claim), or
    // nullopt when the token cannot be read.
    static std::optional<int64_t> tokenPlatform(const QString &token);
};

} // namespace mv
