// The account service (/chat): sign-in with the new-device check, sign-up, mailed codes,
// password reset and change of e-mail address.

#include "args.h"
#include "core.h"

#include <QRandomGenerator>

namespace devserver {

namespace {

constexpr qint64 kResendMs = 60 * 1000;           // one code per address and purpose per minute
constexpr qint64 kVerifiedWindowMs = 10 * 60 * 1000; // a verified code counts this long for an address change

// Trims and lowercases first, so the length limit and every later lookup work on the same
// spelling. An index of -1 means no @ and 0 means nothing before it, which is why at <= 0 covers
// both. A second @, an @ at the end or an inner space is refused too. Lookups by address and the
// keys of d.codes rely on this form.
QString normalEmail(const QString &email)
{
    const QString e = email.trimmed().toLower();
    const qsizetype at = e.indexOf(QLatin1Char('@'));
    if (e.size() > 64 || at <= 0 || at != e.lastIndexOf(QLatin1Char('@')) || at == e.size() - 1
        || e.contains(QLatin1Char(' ')))
        argsError(QStringLiteral("email is malformed"));
    return e;
}

// Accepts 1 to 12 inclusive. The range is tested on the 64-bit value, before the cast to int could
// fold a huge number into it.
int platformOf(const Args &a)
{
    const qint64 platform = a.integer("platform");
    if (platform < 1 || platform > 12)
        argsError(QStringLiteral("platform is unknown"));
    return int(platform);
}

// Purpose 1 is for an address without an account (sign-up, or the new address of a change).
// Purpose 2 is for one that has an account (new device, password reset, or the current address of
// a change).
int usedForOf(const Args &a)
{
    const qint64 usedFor = a.integer("usedFor");
    if (usedFor != 1 && usedFor != 2)
        argsError(QStringLiteral("usedFor must be 1 or 2"));
    return int(usedFor);
}

// Applied where a password is set, in registerAccount and resetPassword. Both bounds are inclusive
// and count UTF-16 units, not bytes.
void checkPasswordRule(const QString &password)
{
    if (password.size() < 6 || password.size() > 32)
        argsError(QStringLiteral("password must have 6 to 32 characters"));
}

// Returns silently for any other status, so callers run it for its exception alone.
void checkStanding(const User &user)
{
    if (user.status == QLatin1String("deleted"))
        throw ApiError{Err::AccountNotFound, QString()};
    if (user.status == QLatin1String("banned"))
        throw ApiError{Err::AccountBlocked, QString()};
}

// An empty result means the request named no device. login then asks for a code each time and has
// nothing to remember.
QString deviceOf(const RouteCall &c) { return QString::fromUtf8(c.request.header("x-mv-device")).trimmed(); }

// What a successful sign-in answers: the user, both tokens and a session ID.
HttpResponse signedIn(DevServerPrivate &d, User &user, int platform, const QString &device)
{
    json::object data;
    data["userID"] = jstr(user.userID);
    data["imToken"] = jstr(d.issueImToken(user.userID, platform, true, device));
    data["chatToken"] = jstr(d.issueChatToken(user.userID, platform));
    data["mvSession"] = jstr(d.issueMvSession(user.userID));
    return d.ok(std::move(data));
}

// The order decides which error a caller sees: malformed fields, then unknown account, standing,
// password, and last the device. NewDevice is therefore answered only once the password was right.
HttpResponse login(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString device = deviceOf(c);
    const QString email = normalEmail(a.text("email"));
    const QString password = a.text("password");
    const int platform = platformOf(a);
    (void)a.optBoolean("deviceCheck");
    const QString code = a.optText("verifyCode").trimmed();
    User *user = d.userByEmail(email);
    if (!user)
        throw ApiError{Err::AccountNotFound, QString()};
    checkStanding(*user);
    if (!d.checkPassword(*user, password))
        throw ApiError{Err::Password, QString()};
    // The device check always applies: a device the account has not signed in on
    // before needs the code mailed to the address (purpose 2).
    if (device.isEmpty() || !user->knownDevices.contains(device)) {
        if (code.isEmpty())
            throw ApiError{Err::NewDevice, QStringLiteral("a code mailed to the address is needed on a new device")};
        MailedCode &mailed = d.spendCode(email, 2, code);
        // Marked even when no device was named, so one mailed code serves one sign-in.
        mailed.spent = true;
        if (!device.isEmpty()) {
            user->knownDevices.insert(device);
            d.db.saveUser(*user);
        }
    }
    return signedIn(d, *user, platform, device);
}

HttpResponse registerAccount(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString device = deviceOf(c);
    const QString code = a.text("verifyCode").trimmed();
    const int platform = platformOf(a);
    const bool autoLogin = a.optBoolean("autoLogin");
    const Args u(a.object("user"));
    const QString email = normalEmail(u.text("email"));
    const QString nickname = u.text("nickname").trimmed();
    const QString password = u.text("password");
    if (nickname.isEmpty() || nickname.size() > 64)
        argsError(QStringLiteral("nickname must have 1 to 64 characters"));
    checkPasswordRule(password);
    // Tested before the code is touched, so a taken address does not use up the code.
    if (d.userByEmail(email))
        throw ApiError{Err::DuplicateKey, QStringLiteral("the address is registered already")};
    MailedCode &mailed = d.spendCode(email, 1, code);
    mailed.spent = true;
    const QString userID = d.createUser(email, password, nickname);
    User &user = d.db.users[userID];
    if (!device.isEmpty()) {
        // The device that registers counts as known from the start, so a later login from it needs
        // no code. The set changes after createUser, hence the save that follows.
        user.knownDevices.insert(device);
        d.db.saveUser(user);
    }
    // Without autoLogin the account exists but no tokens are issued, and the client has to sign in
    // separately.
    if (!autoLogin)
        return d.ok(json::object{{"userID", jstr(userID)}});
    return signedIn(d, user, platform, device);
}

HttpResponse sendCode(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const int usedFor = usedForOf(a);
    const QString email = normalEmail(a.text("email"));
    // Called only to refuse a missing or unknown platform; the value itself is not used here.
    platformOf(a);
    User *user = d.userByEmail(email);
    // Purpose 1 needs a free address, while purpose 2 needs an existing account in good standing.
    if (usedFor == 1 && user)
        throw ApiError{Err::DuplicateKey, QStringLiteral("the address is registered already")};
    if (usedFor == 2) {
        if (!user)
            throw ApiError{Err::AccountNotFound, QString()};
        checkStanding(*user);
    }
    // Address and purpose together form the key, so codes for the two purposes live side by side
    // and have separate resend limits. changeAddress builds the same keys by hand with "|1" and
    // "|2", so the format must change in both places.
    const QString key = email + QLatin1Char('|') + QString::number(usedFor);
    const auto previous = d.codes.constFind(key);
    // A request 59,999 ms after the last one is refused, and one at 60,000 ms gets a new code. The
    // entry counts even if its code was already spent.
    if (previous != d.codes.constEnd() && d.nowMs() - previous->sentAt < kResendMs)
        throw ApiError{Err::VerifyCodeSendFrequently, QString()};
    MailedCode mailed;
    // bounded gives 0 to 999999, padded with zeros to six digits: 42 becomes "000042".
    mailed.code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    mailed.sentAt = d.nowMs();
    // Replaces the whole earlier entry, so its code, verifiedAt and spent marks go with it.
    d.codes.insert(key, mailed);
    d.mail(email, usedFor, mailed.code);
    return d.ok();
}

HttpResponse verifyCode(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const int usedFor = usedForOf(a);
    const QString email = normalEmail(a.text("email"));
    const QString code = a.text("verifyCode").trimmed();
    platformOf(a);
    MailedCode &mailed = d.spendCode(email, usedFor, code);
    // Only the time is noted and spent stays unset, because fresh in changeAddress accepts a code
    // that is verified but not yet spent.
    mailed.verifiedAt = d.nowMs();
    return d.ok();
}

HttpResponse resetPassword(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString email = normalEmail(a.text("email"));
    const QString password = a.text("password");
    const QString code = a.text("verifyCode").trimmed();
    platformOf(a);
    // Checked before the code is looked at, so a password of the wrong length does not cost the
    // user the code.
    checkPasswordRule(password);
    User *user = d.userByEmail(email);
    if (!user)
        throw ApiError{Err::AccountNotFound, QString()};
    checkStanding(*user);
    MailedCode &mailed = d.spendCode(email, 2, code);
    mailed.spent = true;
    d.setPassword(*user, password);
    user->reset = d.nowMs();
    // Saved once, after both the password and the reset time have changed.
    d.db.saveUser(*user);
    return d.ok();
}

// The change of address, with the account-service token.
HttpResponse changeAddress(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    d.requireSelf(c.who, a.text("userID"));
    const QString email = normalEmail(a.text("email"));
    // The account comes from the caller's token, not from an address in the body.
    User &user = d.db.users[c.who.userID];
    if (email == user.email)
        argsError(QStringLiteral("the new address equals the current one"));
    if (d.userByEmail(email))
        throw ApiError{Err::DuplicateKey, QStringLiteral("the address is registered already")};
    // Both codes of the flow must have been verified for this account a moment ago:
    // the current address (purpose 2) and the new one (purpose 1).
    const auto fresh = [&d](const QString &key) -> MailedCode * {
        // Gives null unless the code was verified, is neither spent nor dead, and is at most ten
        // minutes old: an age of exactly 600,000 ms still passes. The pointer leads into d.codes,
        // so nothing may be inserted or removed there while it is in use.
        auto it = d.codes.find(key);
        if (it == d.codes.end() || it->spent || it->dead || it->verifiedAt <= 0
            || d.nowMs() - it->verifiedAt > kVerifiedWindowMs)
            return nullptr;
        return &*it;
    };
    MailedCode *current = fresh(user.email + QStringLiteral("|2"));
    MailedCode *next = fresh(email + QStringLiteral("|1"));
    if (!current || !next)
        throw ApiError{Err::NoPermission, QStringLiteral("both addresses must be verified first")};
    // Both are spent only after both were found fresh, so a failed attempt leaves the one good
    // code usable.
    current->spent = true;
    next->spent = true;
    // The index entry has to go while user.email still holds the old address. After the assignment
    // its key would be lost and the old address would go on leading to this account.
    d.db.userByEmail.remove(user.email);
    user.email = email;
    d.db.userByEmail.insert(email, user.userID);
    d.db.saveUser(user);
    return d.ok();
}

} // namespace

// changeAddress is the only handler here that reads c.who, so its route asks for a token. The
// others start from the address in the body.
void registerAccountRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/chat/account/login"), Auth::None, login);
    table.add("POST", QStringLiteral("/chat/account/register"), Auth::None, registerAccount);
    table.add("POST", QStringLiteral("/chat/account/code/send"), Auth::None, sendCode);
    table.add("POST", QStringLiteral("/chat/account/code/verify"), Auth::None, verifyCode);
    table.add("POST", QStringLiteral("/chat/account/password/reset"), Auth::None, resetPassword);
    table.add("POST", QStringLiteral("/chat/user/update"), Auth::ChatToken, changeAddress);
}

} // namespace devserver
