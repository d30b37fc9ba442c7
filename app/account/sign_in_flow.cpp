/*
 * Carries a sign-in or sign-up from the filled form to one outcome. refusal() checks the form
 * beforehand, and run() does not repeat those checks. run() registers or calls signIn(), stores
 * the account, and returns a session once that has worked. A service failure goes to failed(),
 * which looks up the account's standing before choosing the text.
 */
#include "account/sign_in_flow.h"

#include "account/auth_inputs.h"
#include "core/chat_api.h"
#include "core/detached.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/mail_lang.h"
#include "core/saved_accounts.h"

namespace mv {

namespace {

// Takes its strings by value because it runs detached: the copies stay in its own frame after
// run() has returned.
QCoro::Task<void> syncMailLangQuietly(QString email, QString token) { co_await syncMailLang(email, token); }

// Kept untranslated and passed through L() at each use, so it follows the language of the moment.
const QString kNewDevice = QStringLiteral("这台设备第一次登录这个账号，需要邮箱验证码。");

} // namespace

std::optional<QString> SignInFlow::refusal(const SignInRequest &request)
{
    if (!request.fromMemory && !request.agreed)
        return L(QStringLiteral("请先阅读并勾选同意用户协议和隐私政策"));
    if (request.email.isEmpty() || request.password.isEmpty())
        return L(QStringLiteral("请填写邮箱和密码"));
    if (!request.email.contains(QLatin1Char('@')))
        return L(QStringLiteral("请填写正确的邮箱"));
    // The password rules apply to new accounts; for a sign-in the service decides whether the
    // password is right.
    if (request.signUp) {
        if (const std::optional<QString> problem = passwordProblem(request.password))
            return problem;
        if (request.code.isEmpty())
            return L(QStringLiteral("请先获取邮箱里的验证码"));
    }
    return std::nullopt;
}

// Kinds with a fixed line come first, then the error's own words, then a line by kind. A
// DuplicateKey error with a usable message therefore shows that message, and the fixed line
// without one.
QString SignInFlow::failureLine(const ChatApiException &error, bool signUp)
{
    // Decided on the kind: the message was translated when the failure was made, and
    // the language may have changed since.
    const QString unknown = signUp ? L(QStringLiteral("这个邮箱已经注册过了")) : L(QStringLiteral("没有这个账号，要先注册"));
    switch (error.kind) {
    case ErrorKind::Password:
        return L(QStringLiteral("邮箱或密码不对，请再试一次"));
    case ErrorKind::AccountNotFound:
        return unknown;
    default:
        break;
    }
    // Any other failure shows its own words when it has some.
    const QString text = friendlyError(error.message);
    if (!text.isEmpty())
        return text;
    switch (error.kind) {
    case ErrorKind::DuplicateKey:
        return L(QStringLiteral("这个邮箱已经注册过了"));
    case ErrorKind::Network:
    case ErrorKind::TimedOut:
        return L(QStringLiteral("现在连不上服务器，过一会再试"));
    default:
        return L(QStringLiteral("现在登录不了，过一会再试"));
    }
}

QCoro::Task<SignInOutcome> SignInFlow::run(SignInRequest request, AskCode askCode)
{
    // A remembered sign-in wins if both flags are set.
    const bool signUp = request.signUp && !request.fromMemory;
    // Carries the error out of the handler, because C++ does not allow co_await inside a catch
    // block and failed() has to be awaited.
    std::optional<ChatApiException> failure;
    try {
        Session session;
        if (signUp) {
            const QString shownName = request.nickname.isEmpty() ? request.email : request.nickname;
            session = co_await ChatApi::registerAccount(request.email, shownName, request.password, request.code);
        } else {
            session = co_await signIn(request, askCode);
        }
        SavedAccount account;
        account.email = request.email;
        account.password = request.password;
        account.userID = session.userID;
        account.nickname = request.nickname;
        SignInOutcome out;
        // If the account cannot be stored, the outcome holds the error and no session, even though
        // the service accepted the sign-in.
        if (const std::optional<QString> refused = co_await LocalStore::saveAccount(account)) {
            out.error = *refused;
            co_return out;
        }
        // A keyring failure does not undo the sign-in; it travels beside the session as a notice.
        if (takeUntoldKeyringFailure())
            out.keyringNotice = L(QStringLiteral("密码没有保存到系统钥匙串，下次需要重新登录"));
        startDetached(syncMailLangQuietly(request.email, session.token));
        out.session = session;
        co_return out;
    } catch (const ChatApiException &e) {
        failure = e;
    } catch (const std::exception &e) {
        // Other exceptions are logged and get the general line, without the look at the account's
        // standing.
        qWarning("sign-in failed: %s", e.what());
        SignInOutcome out;
        out.error = L(QStringLiteral("现在登录不了，过一会再试"));
        co_return out;
    }
    co_return co_await failed(*failure, request);
}

QCoro::Task<Session> SignInFlow::signIn(SignInRequest request, AskCode askCode)
{
    try {
        if (request.fromMemory) {
            const Session resumed = co_await ChatApi::resume(request.email, request.password);
            co_return resumed;
        }
        const Session made = co_await ChatApi::login(request.email, request.password);
        co_return made;
    } catch (const ChatApiException &e) {
        // With a code question at hand, a new device falls through to the lines below, since the
        // question cannot be awaited inside the handler. This holds for a remembered sign-in too,
        // which then continues with login().
        if (e.kind != ErrorKind::NewDevice || !askCode)
            throw;
    }
    const std::optional<QString> code = co_await askCode();
    // No code means the user cancelled. The Failed kind leads failed() to the new-device line for
    // a typed sign-in.
    if (!code)
        throw ChatApiException(ErrorKind::Failed, L(kNewDevice)); // the code was not given
    // Outside the try block, so a wrong code goes up to run() as a failure and is not asked for
    // again.
    const Session made = co_await ChatApi::login(request.email, request.password, *code);
    co_return made;
}

QCoro::Task<SignInOutcome> SignInFlow::failed(ChatApiException error, SignInRequest request)
{
    const bool signUp = request.signUp && !request.fromMemory;
    SignInOutcome out;
    // Asked first because a deleted or banned account explains the failure better than the error
    // kind does. A remembered account that is gone is also removed from this device.
    const std::optional<AccountStanding> standing = co_await AccountGuard::ofEmail(request.email);
    if (standing && standing->gone()) {
        if (request.fromMemory)
            co_await LocalStore::forgetAccount(request.email);
        GoneNotice notice;
        if (signUp && standing->deleted()) {
            notice.title = L(QStringLiteral("不能注册"));
            notice.text = L(QStringLiteral("这个邮箱已被限制使用。")) + AccountGuard::support();
        } else {
            notice = AccountGuard::goneNotice(*standing);
        }
        // The same text fills the error line and the modal notice, so a caller that reads just one
        // of them still has the reason.
        out.error = notice.text;
        out.gone = notice;
        co_return out;
    }
    // The order decides the text: a remembered sign-in shows the new-device line for NewDevice,
    // but the expired line for other kinds, including a cancelled code question.
    if (error.kind == ErrorKind::NewDevice)
        out.error = L(kNewDevice);
    else if (request.fromMemory)
        out.error = L(QStringLiteral("登录已过期，请重新输入邮箱和密码"));
    else if (error.kind == ErrorKind::Failed)
        out.error = L(kNewDevice);
    else
        out.error = failureLine(error, signUp);
    co_return out;
}

} // namespace mv
