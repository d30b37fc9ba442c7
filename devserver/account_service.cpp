// The account service (/chat): sign-in with the new-device check, sign-up, mailed codes,
// password reset and change of e-mail address.

#include "args.h"
#include "core.h"

#include <QRandomGenerator>

namespace devserver {

namespace {

constexpr qint64 kResendMs = 60 * 1000;           // one code per address and purpose per minute
constexpr qint64 kVerifiedWindowMs = 10 * 60 * 1000; // a verified code counts this long for an address change

QString normalEmail(const QString &email)
{
    const QString e = email.trimmed().toLower();
    const qsizetype at = e.indexOf(QLatin1Char('@'));
    if (e.size() > 64 || at <= 0 || at != e.lastIndexOf(QLatin1Char('@')) || at == e.size() - 1
        || e.contains(QLatin1Char(' ')))
        argsError(QStringLiteral("email is malformed"));
    return e;
}

int platformOf(const Args &a)
{
    const qint64 platform = a.integer("platform");
    if (platform < 1 || platform > 12)
        argsError(QStringLiteral("platform is unknown"));
    return int(platform);
}

int usedForOf(const Args &a)
{
    const qint64 usedFor = a.integer("usedFor");
    if (usedFor != 1 && usedFor != 2)
        argsError(QStringLiteral("usedFor must be 1 or 2"));
    return int(usedFor);
}

void checkPasswordRule(const QString &password)
{
    if (password.size() < 6 || password.size() > 32)
        argsError(QStringLiteral("password must have 6 to 32 characters"));
}

void checkStanding(const User &user)
{
    if (user.status == QLatin1String("deleted"))
        throw ApiError{Err::AccountNotFound, QString()};
    if (user.status == QLatin1String("banned"))
        throw ApiError{Err::AccountBlocked, QString()};
}

} // namespace

HttpResponse DevServerPrivate::account(const HttpRequest &request, const QString &path)
{
    static const QStringList known = {
        QStringLiteral("/account/login"),      QStringLiteral("/account/register"),
        QStringLiteral("/account/code/send"),  QStringLiteral("/account/code/verify"),
        QStringLiteral("/account/password/reset"), QStringLiteral("/user/update"),
    };
    if (!known.contains(path) || request.method != "POST")
        return HttpResponse{404, "text/plain", "404 page not found"};
    try {
        requireOperationID(request);
        const json::object body = Args::objectOf(request.body);
        const Args a(body);
        const QString device = QString::fromUtf8(request.header("x-mv-device")).trimmed();

        auto signedIn = [&](User &user, int platform) {
            json::object data;
            data["userID"] = jstr(user.userID);
            data["imToken"] = jstr(issueImToken(user.userID, platform, true));
            data["chatToken"] = jstr(issueChatToken(user.userID, platform));
            data["mvSession"] = jstr(QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16)));
            return ok(std::move(data));
        };

        if (path == QLatin1String("/account/login")) {
            const QString email = normalEmail(a.text("email"));
            const QString password = a.text("password");
            const int platform = platformOf(a);
            (void)a.optBoolean("deviceCheck");
            const QString code = a.optText("verifyCode").trimmed();
            User *user = userByEmail(email);
            if (!user)
                throw ApiError{Err::AccountNotFound, QString()};
            checkStanding(*user);
            if (!checkPassword(*user, password))
                throw ApiError{Err::Password, QString()};
            // The device check always applies: a device the account has not signed in on
            // before needs the code mailed to the address (purpose 2).
            if (device.isEmpty() || !user->knownDevices.contains(device)) {
                if (code.isEmpty())
                    throw ApiError{Err::NewDevice, QStringLiteral("a code mailed to the address is needed on a new device")};
                MailedCode &c = spendCode(email, 2, code);
                c.spent = true;
                if (!device.isEmpty()) {
                    user->knownDevices.insert(device);
                    db.saveUser(*user);
                }
            }
            return signedIn(*user, platform);
        }

        if (path == QLatin1String("/account/register")) {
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
            if (userByEmail(email))
                throw ApiError{Err::DuplicateKey, QStringLiteral("the address is registered already")};
            MailedCode &c = spendCode(email, 1, code);
            c.spent = true;
            const QString userID = createUser(email, password, nickname);
            User &user = db.users[userID];
            if (!device.isEmpty()) {
                user.knownDevices.insert(device);
                db.saveUser(user);
            }
            if (!autoLogin)
                return ok(json::object{{"userID", jstr(userID)}});
            return signedIn(user, platform);
        }

        if (path == QLatin1String("/account/code/send")) {
            const int usedFor = usedForOf(a);
            const QString email = normalEmail(a.text("email"));
            platformOf(a);
            User *user = userByEmail(email);
            if (usedFor == 1 && user)
                throw ApiError{Err::DuplicateKey, QStringLiteral("the address is registered already")};
            if (usedFor == 2) {
                if (!user)
                    throw ApiError{Err::AccountNotFound, QString()};
                checkStanding(*user);
            }
            const QString key = email + QLatin1Char('|') + QString::number(usedFor);
            const auto previous = codes.constFind(key);
            if (previous != codes.constEnd() && nowMs() - previous->sentAt < kResendMs)
                throw ApiError{Err::VerifyCodeSendFrequently, QString()};
            MailedCode c;
            c.code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
            c.sentAt = nowMs();
            codes.insert(key, c);
            mail(email, usedFor, c.code);
            return ok();
        }

        if (path == QLatin1String("/account/code/verify")) {
            const int usedFor = usedForOf(a);
            const QString email = normalEmail(a.text("email"));
            const QString code = a.text("verifyCode").trimmed();
            platformOf(a);
            MailedCode &c = spendCode(email, usedFor, code);
            c.verifiedAt = nowMs();
            return ok();
        }

        if (path == QLatin1String("/account/password/reset")) {
            const QString email = normalEmail(a.text("email"));
            const QString password = a.text("password");
            const QString code = a.text("verifyCode").trimmed();
            platformOf(a);
            checkPasswordRule(password);
            User *user = userByEmail(email);
            if (!user)
                throw ApiError{Err::AccountNotFound, QString()};
            checkStanding(*user);
            MailedCode &c = spendCode(email, 2, code);
            c.spent = true;
            setPassword(*user, password);
            user->reset = nowMs();
            db.saveUser(*user);
            return ok();
        }

        // /user/update: the change of address, with the account-service token.
        const Identity who = checkChatToken(QString::fromUtf8(request.header("token")));
        requireSelf(who, a.text("userID"));
        const QString email = normalEmail(a.text("email"));
        User &user = db.users[who.userID];
        if (email == user.email)
            argsError(QStringLiteral("the new address equals the current one"));
        if (userByEmail(email))
            throw ApiError{Err::DuplicateKey, QStringLiteral("the address is registered already")};
        // Both codes of the flow must have been verified for this account a moment ago:
        // the current address (purpose 2) and the new one (purpose 1).
        const auto fresh = [this](const QString &key) -> MailedCode * {
            auto it = codes.find(key);
            if (it == codes.end() || it->spent || it->dead || it->verifiedAt <= 0
                || nowMs() - it->verifiedAt > kVerifiedWindowMs)
                return nullptr;
            return &*it;
        };
        MailedCode *current = fresh(user.email + QStringLiteral("|2"));
        MailedCode *next = fresh(email + QStringLiteral("|1"));
        if (!current || !next)
            throw ApiError{Err::NoPermission, QStringLiteral("both addresses must be verified first")};
        current->spent = true;
        next->spent = true;
        db.userByEmail.remove(user.email);
        user.email = email;
        db.userByEmail.insert(email, user.userID);
        db.saveUser(user);
        return ok();
    } catch (const ApiError &e) {
        return fail(e);
    }
}

} // namespace devserver
