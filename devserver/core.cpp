/*
 * Carries a request from arrival to a committed reply, and holds the accounts, tokens,
 * friendships, groups and messages that the routes work on. start() must run before tokens are
 * issued or checked, since it derives both signing keys. handle() passes a request to dispatch(),
 * which picks a route; runRoute() settles who is calling and turns a thrown ApiError into an error
 * reply, and handle() then flushes the database. State lives in db and is saved as it changes. New
 * messages, typed texts and notices alike, go through store(), which numbers them within their
 * conversation, and then push().
 */
#include "core.h"

#include "channels.h"
#include "demo_files.h"
#include "demo_shared.h"
#include "demo_videos.h"

#include "http_front.h"
#include "kept_state.h"
#include "moments_state.h"
#include "services_state.h"
#include "sticker_state.h"
#include "tokens.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>

namespace devserver {

namespace {

// Each user's record keeps the count its hash was made with, and checkPassword derives with that
// one. Changing this number therefore affects new passwords only; stored ones still verify.
constexpr int kPasswordIterations = 60'000;

// Fills the array in 32-bit words, so n must be a multiple of 4: 12 bytes take 3 words, while 10
// would fill 8 bytes and leave the last 2 uninitialized. The callers here pass 8, 12, 16 or 32.
QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(out.data()),
                                         reinterpret_cast<quint32 *>(out.data()) + n / 4);
    return out;
}

// The first digit is drawn from 1 to 9 and the others from 0 to 9, so the number has no leading
// zero and keeps its length if something reads it as an integer. At least one digit comes back,
// even for a count of 0.
QString digits(int count)
{
    QString out;
    out.append(QChar(u'1' + QRandomGenerator::system()->bounded(9)));
    while (out.size() < count)
        out.append(QChar(u'0' + QRandomGenerator::system()->bounded(10)));
    return out;
}

// Keys whose int64 values newer servers send as JSON strings.
bool isInt64Key(json::string_view key)
{
    static const char *const keys[] = {"seq", "sendTime", "createTime", "maxSeq", "hasReadSeq", "maxSeqTime",
                                       "minSeq", "joinTime", "muteEndTime", "until", "reset", "operationTime",
                                       "total"};
    for (const char *k : keys) {
        if (key == k)
            return true;
    }
    return false;
}

// Rewrites v in place, choosing by key: an int64 under a listed key becomes text, other values are
// searched further down. Bare integers in an array stay numbers, as they have no key to judge by.
void toIntegerTexts(json::value &v, bool allInts)
{
    if (v.is_object()) {
        for (auto &entry : v.get_object()) {
            json::value &inner = entry.value();
            // The keys inside these two maps are not in the list, so every int64 directly in them
            // is converted: {"maxSeqs": {"x": 5}} becomes {"maxSeqs": {"x": "5"}}. The flag
            // reaches one level only; objects nested deeper go by the key list again.
            const bool mapOfSeqs = entry.key() == "maxSeqs" || entry.key() == "minSeqs";
            if ((allInts || isInt64Key(entry.key())) && inner.is_int64())
                inner = json::string(std::to_string(inner.get_int64()));
            else
                toIntegerTexts(inner, mapOfSeqs);
        }
    } else if (v.is_array()) {
        for (json::value &e : v.get_array())
            toIntegerTexts(e, false);
    }
}

} // namespace

DevServerPrivate::DevServerPrivate(const Options &opts, QObject *parent) : QObject(parent), options(opts)
{
    wsServer = new QWebSocketServer(QStringLiteral("zindle-devserver"), QWebSocketServer::NonSecureMode, this);
    wsServer->setMaxPendingConnections(1000);
    connect(wsServer, &QWebSocketServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (wsServer->hasPendingConnections())
            acceptSocket(wsServer->nextPendingConnection());
    });
    front = new HttpFront(this, this);
    registerRoutes(routes);
    sweepTimer = new QTimer(this);
    sweepTimer->setInterval(1000);
    connect(sweepTimer, &QTimer::timeout, this, &DevServerPrivate::sweepLinks);
    sweepTimer->start();
}

// Ends the connections by hand, while the members that their handlers use still exist.
DevServerPrivate::~DevServerPrivate()
{
    const auto all = links.keys();
    for (QWebSocket *s : all) {
        // The link leaves the map and the socket's signals are cut before abort(), because abort()
        // can emit disconnected, and a handler run from here would find a link already deleted.
        GatewayLink *link = links.take(s);
        delete link;
        s->disconnect(this);
        s->abort();
        delete s;
    }
    linksByUser.clear();
}

// The one clock for token expiry, code lifetimes and message times. clockOffset is added to the
// replaced source as well as to the system time, so moving it shifts all of these together.
qint64 DevServerPrivate::nowMs() const
{
    return (timeSource ? timeSource() : QDateTime::currentMSecsSinceEpoch()) + clockOffset;
}

// Returns false only when the data directory cannot be opened; with no directory given, nothing is
// opened and the server works from memory. The demo loaders run after the secret and the default
// settings are in place, and the final flush commits what was written on the way.
bool DevServerPrivate::start(QString *error)
{
    if (!options.dataDir.isEmpty()) {
        if (!db.open(options.dataDir, error))
            return false;
    }
    // The secret is kept in the settings so that tokens survive a restart. One shorter than 32
    // bytes, or absent, is replaced, which ends every token signed from it.
    QByteArray secret = db.settings.value(QStringLiteral("secret"));
    if (secret.size() < 32) {
        secret = randomBytes(32);
        db.settings.insert(QStringLiteral("secret"), secret);
        db.saveSetting(QStringLiteral("secret"));
    }
    // Two keys are derived from the one secret under different labels, so a chat token fails the
    // signature check of an IM token and the reverse. Changing a label invalidates all tokens of
    // that kind.
    imSecret = QMessageAuthenticationCode::hash("im-token", secret, QCryptographicHash::Sha256);
    chatSecret = QMessageAuthenticationCode::hash("chat-token", secret, QCryptographicHash::Sha256);
    // Defaults are written only where the setting is absent, so a manifest or announcement list
    // set earlier outlives a restart.
    if (!db.settings.contains(QStringLiteral("manifest")))
        setManifest(QByteArrayLiteral(R"({"windows":{"version":"1.1.50","min":"","url":""},"terms":{"version":"1"}})"));
    if (!db.settings.contains(QStringLiteral("announce")))
        setAnnouncements(QByteArrayLiteral("[]"));
    // Forget tokens that have run out.
    const qint64 nowSec = nowMs() / 1000;
    for (auto it = db.tokens.begin(); it != db.tokens.end();) {
        if (it->exp <= nowSec) {
            // The stored copy goes first because the record holding the jti is gone after erase(),
            // which returns the next entry to look at.
            db.dropToken(it->jti);
            it = db.tokens.erase(it);
        } else {
            ++it;
        }
    }
    if (options.demo) {
        loadDemo();
        loadServicesDemo(*this);
        loadMediaDemo(*this);
        restoreFileDemo(*this);
        loadDemoVideos(*this);
        loadSharedDemo(*this);
        loadStickerDemo(*this);
        loadChannelsDemo(*this);
        loadMomentsDemo(*this);
    }
    keepStickers(*this);
    keepMoments(*this);
    keepChannels(*this);
    keepServices(*this);
    db.flush();
    return true;
}

quint16 DevServerPrivate::listen(quint16 wanted)
{
    port = front->listen(wanted);
    return port;
}

// ---------------------------------------------------------------- dispatch and replies

HttpResponse DevServerPrivate::handle(const HttpRequest &request, bool released)
{
    if (recording && !released)
        recorded.append(RecordedRequest{request.method, request.path, request.body});
    // A reply tells the client its change holds: commit before it is written.
    HttpResponse response = dispatch(request);
    keepChangedState(*this, request);
    db.flush();
    return response;
}

// The order decides who answers when several could: the services' interception, the manifest, a
// route with exactly this path, a route with parameters matched on the raw path, and last the
// general IM handler for the rest of /api/.
HttpResponse DevServerPrivate::dispatch(const HttpRequest &request)
{
    const QString &p = request.path;
    if (auto answer = interceptServices(*this, request))
        return *answer;
    if (p == QLatin1String("/mv-version.json") && (request.method == "GET" || request.method == "HEAD"))
        return manifest();
    if (const Route *route = routes.find(request.method, p))
        return runRoute(*route, request);
    QStringList params;
    if (const Route *route = routes.match(request.method, request.rawPath, &params))
        return runRoute(*route, request, params);
    // Cutting four characters keeps the slash: /api/user/x is passed on as /user/x.
    if (p.startsWith(QLatin1String("/api/")))
        return imApi(request, p.mid(4));
    return HttpResponse{404, "text/plain", "404 page not found"};
}

// Checks run from the cheapest to the body: operation ID, token, session header, then JSON. A
// failure in any of them, or in the handler, is an ApiError and becomes an ordinary reply; other
// exception types pass through.
HttpResponse DevServerPrivate::runRoute(const Route &route, const HttpRequest &request, const QStringList &params)
{
    try {
        if (route.operationID)
            requireOperationID(request);
        // Stays empty for a route that asks for neither token, and checkMvSession then lets the
        // request pass.
        Identity who;
        if (route.auth == Auth::ImToken)
            who = requireToken(request);
        else if (route.auth == Auth::ChatToken)
            who = checkChatToken(QString::fromLatin1(request.header("token")));
        checkMvSession(request, who);
        // A protobuf body (the JavaScript client's conversation reads) is read by its route
        // from the request itself; every other route then finds its fields missing.
        const bool noJson = (request.body.trimmed().isEmpty() && request.method != "POST") || isProtobufBody(request);
        const json::object body = noJson ? json::object{} : Args::objectOf(request.body);
        return route.handler(*this, RouteCall{request, who, body, params});
    } catch (const ApiError &e) {
        return fail(e);
    }
}

// Only data goes through integerTexts, so errCode remains a number whatever the integer setting.
HttpResponse DevServerPrivate::ok(json::value data)
{
    json::object o;
    o["errCode"] = 0;
    o["errMsg"] = "";
    o["errDlt"] = "";
    o["data"] = integerTexts(std::move(data));
    return HttpResponse{200, "application/json", toBytes(o)};
}

// An error also travels with HTTP status 200; the client tells it from success by errCode, and
// there is no data field.
HttpResponse DevServerPrivate::fail(const ApiError &error)
{
    const ErrInfo info = errInfo(error.err);
    json::object o;
    o["errCode"] = info.code;
    o["errMsg"] = info.name;
    o["errDlt"] = jstr(error.detail);
    return HttpResponse{200, "application/json", toBytes(o)};
}

json::value DevServerPrivate::integerTexts(json::value value) const
{
    if (integersAsText)
        toIntegerTexts(value, false);
    return value;
}

// ---------------------------------------------------------------- tokens

QString DevServerPrivate::issueImToken(const QString &userID, int platform, bool kickOthers, const QString &device)
{
    const qint64 nowSec = nowMs() / 1000;
    TokenRecord record;
    record.jti = QString::fromLatin1(randomBytes(16).toHex());
    record.userID = userID;
    record.platform = platform;
    record.exp = nowSec + tokenLifetimeSec;
    record.device = device;
    json::object payload;
    payload["UserID"] = jstr(userID);
    payload["PlatformID"] = platform;
    payload["exp"] = record.exp;
    payload["nbf"] = nowSec;
    payload["iat"] = nowSec;
    payload["jti"] = jstr(record.jti);
    const QString token = signJwt(imSecret, payload);
    if (kickOthers) {
        // Up to five devices of an account stay signed in side by side (their list in
        // the profile); a new sign-in replaces only the same device's earlier session.
        QSet<QString> replaced;
        // Runs before the new record is inserted; otherwise the new token would match its own
        // user, platform and device and be kicked at once.
        for (TokenRecord &other : db.tokens) {
            if (other.userID == userID && other.platform == platform && other.device == device && !other.kicked) {
                other.kicked = true;
                db.saveToken(other);
                replaced.insert(other.jti);
            }
        }
        // Marking a record stops later checks, but a socket already open has passed its check, so
        // the links opened with the replaced tokens are closed here.
        closeLinks(userID, true, [&](const GatewayLink &link) { return replaced.contains(link.jti); });
    }
    db.tokens.insert(record.jti, record);
    db.saveToken(record);
    return token;
}

// Has no jti and leaves no record in db.tokens, so kicking an IM session does not touch it. It
// holds until exp, as long as the account and the secret remain.
QString DevServerPrivate::issueChatToken(const QString &userID, int platform)
{
    const qint64 nowSec = nowMs() / 1000;
    json::object payload;
    payload["UserID"] = jstr(userID);
    payload["UserType"] = 1;
    payload["PlatformID"] = platform;
    payload["exp"] = nowSec + tokenLifetimeSec;
    payload["nbf"] = nowSec;
    payload["iat"] = nowSec;
    return signJwt(chatSecret, payload);
}

// Binds a nonce to one user: an HMAC over the user ID, a bar and the nonce, cut to 12 bytes and
// written as 24 hex characters. Issuing and checking must build it identically.
static QByteArray mvSessionSeal(const QByteArray &secret, const QString &userID, const QByteArray &nonce)
{
    return QMessageAuthenticationCode::hash(userID.toUtf8() + '|' + nonce, secret, QCryptographicHash::Sha256)
        .left(12)
        .toHex();
}

// The value is 24 hex characters of nonce, a dot and 24 of seal. Nothing is stored, since
// checkMvSession can compute the seal again from the nonce and the signed-in user.
QString DevServerPrivate::issueMvSession(const QString &userID)
{
    const QByteArray nonce = randomBytes(12).toHex();
    return QString::fromLatin1(nonce + '.' + mvSessionSeal(chatSecret, userID, nonce));
}

void DevServerPrivate::checkMvSession(const HttpRequest &request, const Identity &who)
{
    const QByteArray value = request.header("x-mv-session").trimmed();
    // The header is optional: without it, or on a route without a signed-in user, there is nothing
    // to compare.
    if (value.isEmpty() || who.userID.isEmpty())
        return;
    const qsizetype dot = value.indexOf('.');
    const QByteArray nonce = value.left(dot);
    // A dot position of -1 (none) or 0 (empty nonce) is refused before the seals are compared.
    if (dot <= 0 || value.mid(dot + 1) != mvSessionSeal(chatSecret, who.userID, nonce))
        throw ApiError{Err::NoPermission, QStringLiteral("X-Mv-Session belongs to another sign-in")};
}

// Expects a payload whose signature is already verified. UserID and PlatformID must be present
// with the right types; a missing jti leaves who.jti empty, as with chat tokens, which carry none.
static Identity readClaims(const json::object &payload, const QString &token)
{
    Identity who;
    who.token = token;
    const json::value *user = payload.if_contains("UserID");
    const json::value *platform = payload.if_contains("PlatformID");
    if (!user || !user->is_string() || !platform || !platform->is_int64())
        throw ApiError{Err::TokenInvalid, QStringLiteral("token claims are incomplete")};
    who.userID = qstr(user->get_string());
    who.platform = int(platform->get_int64());
    if (const json::value *jti = payload.if_contains("jti"); jti && jti->is_string())
        who.jti = qstr(jti->get_string());
    return who;
}

// The expiry is exclusive: exp 1000 is expired once the clock reads 1,000,000 ms. A start time may
// lie up to 60 seconds ahead, for clocks that differ: at that moment nbf 1050 is accepted and 1061
// is not.
static void checkTimes(const json::object &payload, qint64 nowMs)
{
    const json::value *exp = payload.if_contains("exp");
    if (!exp || !exp->is_int64())
        throw ApiError{Err::TokenInvalid, QStringLiteral("token has no expiry")};
    if (exp->get_int64() * 1000 <= nowMs)
        throw ApiError{Err::TokenExpired, QString()};
    if (const json::value *nbf = payload.if_contains("nbf"); nbf && nbf->is_int64() && nbf->get_int64() * 1000 > nowMs + 60'000)
        throw ApiError{Err::TokenInvalid, QStringLiteral("token not valid yet")};
}

Identity DevServerPrivate::checkImToken(const QString &token)
{
    if (token.isEmpty())
        throw ApiError{Err::TokenNotExist, QStringLiteral("token is required")};
    JwtProblem problem;
    const auto payload = verifyJwt(imSecret, token, &problem);
    if (!payload)
        throw ApiError{Err::TokenInvalid, QString()};
    Identity who = readClaims(*payload, token);
    // Comes before the record lookup because start() drops the records of expired tokens. An old
    // token is thus reported as expired, not as unknown.
    checkTimes(*payload, nowMs());
    const auto it = db.tokens.constFind(who.jti);
    // A valid signature is not enough: the record must still exist and name the same user.
    if (it == db.tokens.constEnd() || it->userID != who.userID)
        throw ApiError{Err::TokenNotExist, QString()};
    if (it->kicked)
        throw ApiError{Err::TokenKicked, QString()};
    // A token can outlive its account, so the user is looked up on every check.
    if (!db.users.contains(who.userID))
        throw ApiError{Err::TokenInvalid, QString()};
    return who;
}

Identity DevServerPrivate::checkChatToken(const QString &token)
{
    if (token.isEmpty())
        throw ApiError{Err::TokenNotExist, QStringLiteral("token is required")};
    JwtProblem problem;
    const auto payload = verifyJwt(chatSecret, token, &problem);
    if (!payload)
        throw ApiError{Err::TokenInvalid, QString()};
    Identity who = readClaims(*payload, token);
    checkTimes(*payload, nowMs());
    if (!db.users.contains(who.userID))
        throw ApiError{Err::TokenInvalid, QString()};
    return who;
}

Identity DevServerPrivate::requireToken(const HttpRequest &request)
{
    if (!request.hasHeader("token"))
        throw ApiError{Err::TokenNotExist, QStringLiteral("header must have token")};
    return checkImToken(QString::fromLatin1(request.header("token")));
}

// Spaces alone count as missing.
void DevServerPrivate::requireOperationID(const HttpRequest &request)
{
    if (request.header("operationid").trimmed().isEmpty())
        throw ApiError{Err::Args, QStringLiteral("header must have operationID")};
}

void DevServerPrivate::requireSelf(const Identity &who, const QString &userID)
{
    if (userID != who.userID)
        throw ApiError{Err::NoPermission, QStringLiteral("only the signed-in user may do this")};
}

// ---------------------------------------------------------------- accounts

QString DevServerPrivate::newUserID()
{
    for (;;) {
        const QString id = digits(10);
        if (!db.users.contains(id))
            return id;
    }
}

QString DevServerPrivate::newGroupID()
{
    for (;;) {
        const QString id = digits(10);
        if (!db.groups.contains(id))
            return id;
    }
}

// The address is trimmed and put in lower case before it becomes a key, exactly as userByEmail
// does when looking it up; the two must stay alike or the account cannot be found. A nonempty
// fixedID is used as given.
QString DevServerPrivate::createUser(const QString &email, const QString &password, const QString &nickname,
                                     QString fixedID)
{
    User u;
    u.userID = fixedID.isEmpty() ? newUserID() : fixedID;
    u.email = email.trimmed().toLower();
    u.nickname = nickname;
    u.createTime = nowMs();
    setPassword(u, password);
    db.userByEmail.insert(u.email, u.userID);
    db.users.insert(u.userID, u);
    db.saveUser(u);
    return u.userID;
}

// Changes the User passed in and saves nothing: the caller must save the user afterwards, as
// createUser does.
void DevServerPrivate::setPassword(User &user, const QString &password)
{
    const QByteArray secret = password.toUtf8();
    if (!db.persistent()) {
        // In memory only (tests): the derivation of one password is shared within the
        // process, so that servers started again and again do not pay for it each time.
        static QMutex mutex;
        // Keyed by the password itself, so in this mode users with equal passwords share salt and
        // hash. The cache is static and outlives a server object, hence the mutex around it.
        static QHash<QByteArray, QPair<QByteArray, QByteArray>> cache;
        QMutexLocker lock(&mutex);
        auto it = cache.constFind(secret);
        if (it == cache.constEnd()) {
            const QByteArray salt = randomBytes(16);
            const QByteArray hash =
                QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, secret, salt, kPasswordIterations, 32);
            it = cache.insert(secret, qMakePair(salt, hash));
        }
        user.salt = it->first;
        user.hash = it->second;
    } else {
        // With a database each call draws a fresh salt, so equal passwords give different hashes.
        user.salt = randomBytes(16);
        user.hash = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, secret, user.salt,
                                                       kPasswordIterations, 32);
    }
    user.iterations = kPasswordIterations;
}

bool DevServerPrivate::checkPassword(const User &user, const QString &password) const
{
    // A user for whom no password was ever set has no salt, and no password matches, not even an
    // empty one.
    if (user.salt.isEmpty() || user.iterations <= 0)
        return false;
    const QByteArray hash = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                                               user.salt, user.iterations, 32);
    return constantTimeEquals(hash, user.hash);
}

// Returns a pointer into db.users, or null for an unknown address. Do not hold it across an
// insertion or removal there, which may move or destroy the entry.
User *DevServerPrivate::userByEmail(const QString &email)
{
    const QString id = db.userByEmail.value(email.trimmed().toLower());
    if (id.isEmpty())
        return nullptr;
    auto it = db.users.find(id);
    return it == db.users.end() ? nullptr : &*it;
}

// No mail leaves the server: the code is kept in lastCode and printed. The flush makes it appear
// at once even when the output goes to a pipe or file.
void DevServerPrivate::mail(const QString &email, int usedFor, const QString &code)
{
    lastCode.insert(email, code);
    const QString lang = mailLanguage(email, true);
    std::fprintf(stdout, "zindle-devserver: mail to %s (language %s): verification code %s (usedFor %d)\n",
                 qPrintable(email), qPrintable(lang), qPrintable(code), usedFor);
    std::fflush(stdout);
}

QString DevServerPrivate::mailLanguage(const QString &email, bool spend)
{
    // A language reported before signing in holds for the next code mail only.
    QHash<QString, QString> &next = servicesOf(*this).nextMailLang;
    // With spend the one-time language is removed as it is read; without it the value stays for
    // the next mail. After it come the language stored for the address and then zh.
    const QString once = spend ? next.take(email) : next.value(email);
    return once.isEmpty() ? db.mailLang.value(email, QStringLiteral("zh")) : once;
}

// Checks a code and returns its entry without setting spent or removing it; marking it is left to
// the caller. Codes are kept per address and purpose, so one sent for usedFor 1 is not found under
// 2. The reference points into codes and must not be kept while entries are added or removed.
MailedCode &DevServerPrivate::spendCode(const QString &email, int usedFor, const QString &code)
{
    static constexpr qint64 kCodeLifetimeMs = 10 * 60 * 1000;
    static constexpr int kMaxWrongTries = 5;
    const QString key = email + QLatin1Char('|') + QString::number(usedFor);
    auto it = codes.find(key);
    if (it == codes.end())
        throw ApiError{Err::VerifyCodeNotMatch, QString()};
    MailedCode &c = *it;
    // Age and too many wrong tries are tested before spent, so a used code that has also run out
    // is reported as expired.
    if (c.dead || nowMs() - c.sentAt > kCodeLifetimeMs)
        throw ApiError{Err::VerifyCodeExpired, QString()};
    if (c.spent)
        throw ApiError{Err::VerifyCodeUsed, QString()};
    if (code.size() != c.code.size() || !constantTimeEquals(code.toUtf8(), c.code.toUtf8())) {
        // The fifth wrong try is still answered as a mismatch but kills the code; from the sixth
        // on, even the right code is reported as expired.
        if (++c.wrongTries >= kMaxWrongTries)
            c.dead = true;
        throw ApiError{Err::VerifyCodeNotMatch, QString()};
    }
    return c;
}

// ---------------------------------------------------------------- social

bool DevServerPrivate::areFriends(const QString &a, const QString &b) const
{
    return db.friends.value(a).contains(b);
}

// Does nothing for a user with themselves or for an unknown user. Each direction is added only
// where missing, so a one-sided friendship is completed and an existing entry keeps its remark and
// time.
void DevServerPrivate::makeFriends(const QString &a, const QString &b)
{
    if (a == b || !db.users.contains(a) || !db.users.contains(b))
        return;
    const qint64 now = nowMs();
    bool added = false;
    if (!db.friends[a].contains(b)) {
        db.friends[a].insert(b, Friend{QString(), now});
        db.saveFriend(a, b);
        added = true;
    }
    if (!db.friends[b].contains(a)) {
        db.friends[b].insert(a, Friend{QString(), now});
        db.saveFriend(b, a);
        added = true;
    }
    // One notice goes out for both directions together, and none when they were already friends.
    if (added) {
        json::object detail;
        detail["friend"] = json::object{{"ownerUserID", jstr(a)}, {"friendUser", userJson(db.users.value(b))},
                                        {"createTime", now}};
        detail["opUser"] = userJson(db.users.value(a));
        // Swaps the prefix of the pair's chat for n_: users 5 and 3 have the chat si_3_5 and the
        // notices n_3_5.
        const QString conv = QStringLiteral("n_") + singleConversation(a, b).mid(3);
        notify(conv, content::FriendAdded, a, b, QString(), detail, {a, b});
    }
}

// The first member becomes the owner and must exist, or an empty ID is returned and nothing is
// made. Unknown and repeated IDs among the others are skipped without an error.
QString DevServerPrivate::addGroup(const QString &name, const QStringList &members)
{
    if (members.isEmpty() || !db.users.contains(members.first()))
        return {};
    Group g;
    g.groupID = newGroupID();
    g.groupName = name;
    g.ownerUserID = members.first();
    g.creatorUserID = members.first();
    g.createTime = nowMs();
    for (const QString &id : members) {
        if (!db.users.contains(id) || g.members.contains(id))
            continue;
        Member m;
        m.userID = id;
        m.roleLevel = id == g.ownerUserID ? 100 : 20;
        m.joinTime = g.createTime;
        g.members.insert(id, m);
    }
    db.groups.insert(g.groupID, g);
    db.saveGroup(g);
    // The group-created notice lands in the group's notification conversation.
    json::object detail;
    detail["group"] = groupJson(g);
    detail["opUser"] = userJson(db.users.value(g.ownerUserID));
    json::array list;
    for (const Member &m : g.members)
        list.push_back(userJson(db.users.value(m.userID)));
    detail["memberList"] = std::move(list);
    detail["operationTime"] = g.createTime;
    // The group is stored before this, so participants() can already resolve the notice's
    // conversation. The ID has no underscore, which is how it is told from a pair's.
    notify(QStringLiteral("n_") + g.groupID, content::GroupCreated, g.ownerUserID, QString(), g.groupID, detail,
           g.members.keys());
    return g.groupID;
}

json::object DevServerPrivate::userJson(const User &u) const
{
    json::object o;
    o["userID"] = jstr(u.userID);
    o["nickname"] = jstr(u.nickname);
    o["faceURL"] = jstr(u.faceURL);
    o["ex"] = jstr(u.ex);
    o["createTime"] = u.createTime;
    o["appMangerLevel"] = 1;
    o["globalRecvMsgOpt"] = 0;
    return o;
}

// recordOf finds these values by key for the protobuf replies, so a renamed key would silently
// vanish there. The members themselves are not included, only their number.
json::object DevServerPrivate::groupJson(const Group &g) const
{
    json::object o;
    o["groupID"] = jstr(g.groupID);
    o["groupName"] = jstr(g.groupName);
    o["notification"] = jstr(g.notification);
    o["introduction"] = jstr(g.introduction);
    o["faceURL"] = jstr(g.faceURL);
    o["ownerUserID"] = jstr(g.ownerUserID);
    o["createTime"] = g.createTime;
    o["memberCount"] = qint64(g.members.size());
    o["ex"] = jstr(g.ex);
    o["status"] = g.status;
    o["creatorUserID"] = jstr(g.creatorUserID);
    o["groupType"] = 2;
    o["needVerification"] = 0;
    o["lookMemberInfo"] = 0;
    o["applyMemberFriend"] = 0;
    o["notificationUpdateTime"] = g.notificationUpdateTime;
    o["notificationUserID"] = jstr(g.notificationUserID);
    return o;
}

// Twelve random bytes give 16 characters usable in a URL, without padding. Each call adds a code,
// and earlier codes of the same user stay valid; an unknown user gets an empty string.
QString DevServerPrivate::issueCardCode(const QString &userID)
{
    if (!db.users.contains(userID))
        return {};
    for (;;) {
        const QString code = QString::fromLatin1(randomBytes(12).toBase64(QByteArray::Base64UrlEncoding
                                                                           | QByteArray::OmitTrailingEquals));
        if (!cards.contains(code)) {
            cards.insert(code, userID);
            return code;
        }
    }
}

void DevServerPrivate::forceCustomID(const QString &userID, const QString &customID)
{
    auto it = db.users.find(userID);
    if (it == db.users.end())
        return;
    // The old key is removed before the new one is inserted. The index ignores case, so changing
    // Ann to ann uses the same key, and the other order would delete the entry just made. A blank
    // ID only clears the old one.
    if (!it->customID.isEmpty())
        db.userByCustomID.remove(it->customID.toLower());
    it->customID = customID.trimmed();
    if (!it->customID.isEmpty())
        db.userByCustomID.insert(it->customID.toLower(), userID);
    db.saveUser(*it);
}

// Returns the new message's seq, or 0 when nothing was stored: unknown sender or receiver, empty
// text, a group that refuses it, or a repeated client ID.
qint64 DevServerPrivate::postText(const QString &sendID, const QString &recvID, const QString &groupID,
                                  const QString &text, const QString &clientMsgID)
{
    const auto sender = db.users.constFind(sendID);
    // Comparing the two empty tests refuses both a message with no target and one with two;
    // exactly one of recvID and groupID must be given.
    if (sender == db.users.constEnd() || text.isEmpty() || recvID.isEmpty() == groupID.isEmpty())
        return 0;
    MsgRecord m;
    m.sendID = sendID;
    m.clientMsgID = clientMsgID.isEmpty() ? QString::fromLatin1(randomBytes(16).toHex()) : clientMsgID;
    m.senderPlatformID = 5;
    m.senderNickname = sender->nickname;
    m.msgFrom = 100;
    m.contentType = content::Text;
    m.content = toBytes(json::object{{"content", jstr(text)}});
    QString conversationID;
    QStringList receivers;
    if (!groupID.isEmpty()) {
        const auto g = db.groups.constFind(groupID);
        if (g == db.groups.constEnd() || g->status == 2 || !g->members.contains(sendID))
            return 0;
        m.groupID = groupID;
        m.sessionType = GroupChat;
        conversationID = QStringLiteral("sg_") + groupID;
        receivers = g->members.keys();
    } else {
        if (!db.users.contains(recvID))
            return 0;
        m.recvID = recvID;
        m.sessionType = SingleChat;
        conversationID = singleConversation(sendID, recvID);
        // A chat with oneself lists its single user once, so the message is not pushed twice.
        receivers = sendID == recvID ? QStringList{sendID} : QStringList{sendID, recvID};
    }
    Conversation &c = db.conversation(conversationID);
    // The key joins sender and client ID as store() writes it. The same client ID from another
    // sender, or in another conversation, is not a repeat.
    if (c.bySender.contains(sendID + QLatin1Char('\n') + m.clientMsgID))
        return 0;
    const MsgRecord stored = store(conversationID, m);
    push(conversationID, stored, receivers, nullptr, false);
    return stored.seq;
}

int DevServerPrivate::queueTexts(const QString &sendID, const QString &recvID, const QString &groupID, int count,
                                  const QString &prefix)
{
    int stored = 0;
    for (int i = 1; i <= count; ++i) {
        const QString n = QString::number(i);
        // Client IDs follow from the prefix: hi gives the texts hi 1, hi 2 with the IDs hi-1,
        // hi-2. A second run with the same prefix, sender and target finds those IDs taken and
        // stores only numbers beyond the earlier count.
        if (postText(sendID, recvID, groupID, prefix + QLatin1Char(' ') + n, prefix + QLatin1Char('-') + n) > 0)
            ++stored;
    }
    return stored;
}

// ---------------------------------------------------------------- conversations

QString DevServerPrivate::singleConversation(const QString &a, const QString &b)
{
    return QStringLiteral("si_") + (a < b ? a + QLatin1Char('_') + b : b + QLatin1Char('_') + a);
}

// Resolves an ID to its users and also acts as the access check: it throws unless userID is one of
// them. The notification flag is written before that check, so it may be set even when an error
// follows.
QStringList DevServerPrivate::participants(const QString &conversationID, const QString &userID, bool *notification)
{
    const auto malformed = [] { return ApiError{Err::Args, QStringLiteral("conversationID is malformed")}; };
    const auto notYours = [] { return ApiError{Err::NoPermission, QStringLiteral("not a conversation of this user")}; };
    QString rest;
    bool isNotification = false;
    bool group = false;
    if (conversationID.startsWith(QLatin1String("si_"))) {
        rest = conversationID.mid(3);
    } else if (conversationID.startsWith(QLatin1String("sg_"))) {
        rest = conversationID.mid(3);
        group = true;
    } else if (conversationID.startsWith(QLatin1String("n_"))) {
        rest = conversationID.mid(2);
        isNotification = true;
        // Notices of a group and of a pair share the prefix n_; an underscore in the rest marks a
        // pair, as in n_3_5 against n_123.
        group = !rest.contains(QLatin1Char('_'));
    } else {
        throw malformed();
    }
    if (notification)
        *notification = isNotification;
    if (group) {
        const auto it = db.groups.constFind(rest);
        if (rest.isEmpty() || it == db.groups.constEnd())
            throw ApiError{Err::GroupNotFound, QString()};
        if (!it->members.contains(userID))
            throw notYours();
        return it->members.keys();
    }
    const QStringList pair = rest.split(QLatin1Char('_'));
    // A pair in the wrong order is refused, since si_5_3 would otherwise be a second name for
    // si_3_5.
    if (pair.size() != 2 || pair[0].isEmpty() || pair[1].isEmpty() || pair[1] < pair[0])
        throw malformed();
    if (userID != pair[0] && userID != pair[1])
        throw notYours();
    return pair[0] == pair[1] ? QStringList{pair[0]} : pair;
}

// Tries every conversation with messages through participants() and takes a thrown error to mean
// it is not this user's. The result is sorted, so its order does not depend on how the containers
// iterate.
QStringList DevServerPrivate::conversationsOf(const QString &userID)
{
    QStringList out;
    for (const Conversation &c : std::as_const(db.conversations)) {
        if (c.maxSeq <= 0)
            continue;
        try {
            participants(c.conversationID, userID);
            out.append(c.conversationID);
        } catch (const ApiError &) {
        }
    }
    // Groups are listed even before their first message; direct chats and notices appear only once
    // they hold one.
    for (const Group &g : std::as_const(db.groups)) {
        const QString id = QStringLiteral("sg_") + g.groupID;
        if (g.members.contains(userID) && !out.contains(id))
            out.append(id);
    }
    out.sort();
    return out;
}

QStringList DevServerPrivate::chatConversationsOf(const QString &userID)
{
    QStringList ids = conversationsOf(userID);
    ids.removeIf([](const QString &id) { return id.startsWith(QLatin1String("n_")); });
    return ids;
}

QString DevServerPrivate::newServerMsgID()
{
    // The counter keeps two seeds apart even within the same millisecond. The MD5 only shapes them
    // into 32 hex characters.
    const QByteArray seed = randomBytes(8) + QByteArray::number(++serverMsgCounter) + QByteArray::number(nowMs());
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex());
}

// The one place that assigns a seq: one above the conversation's newest, so the first message gets
// 1. It returns the completed copy, which callers push in place of their own. It does not test for
// a repeated client ID; postText does so beforehand.
MsgRecord DevServerPrivate::store(const QString &conversationID, MsgRecord m)
{
    Conversation &c = db.conversation(conversationID);
    m.seq = ++c.maxSeq;
    if (m.serverMsgID.isEmpty())
        m.serverMsgID = newServerMsgID();
    // The send time is settled first because a missing creation time is copied from it. Times
    // already given are kept.
    if (m.sendTime <= 0)
        m.sendTime = nowMs();
    if (m.createTime <= 0)
        m.createTime = m.sendTime;
    m.status = MsgSucceeded;
    if (!m.clientMsgID.isEmpty())
        c.bySender.insert(m.sendID + QLatin1Char('\n') + m.clientMsgID, m.seq);
    c.messages[m.seq] = m;
    db.saveMessage(conversationID, m);
    // Sending counts as reading: the new message has the newest seq, so everything earlier becomes
    // read for the sender as well. A sender that is not an account gets no read state unless the
    // conversation already holds one.
    if (c.users.contains(m.sendID) || db.users.contains(m.sendID)) {
        ConvUser &sender = c.users[m.sendID];
        sender.hasReadSeq = std::max(sender.hasReadSeq, m.seq);
        db.saveConvUser(conversationID, m.sendID);
    }
    return m;
}

MsgRecord DevServerPrivate::notify(const QString &conversationID, int contentType, const QString &sendID,
                                   const QString &recvID, const QString &groupID, const json::object &detail,
                                   const QStringList &receivers)
{
    MsgRecord m;
    m.sendID = sendID;
    m.recvID = recvID;
    m.groupID = groupID;
    m.clientMsgID = QString::fromLatin1(randomBytes(16).toHex());
    m.senderPlatformID = 0;
    m.sessionType = groupID.isEmpty() ? SingleChat : GroupChat;
    m.msgFrom = 200;
    m.contentType = contentType;
    json::object body;
    // The detail is serialized into a string inside the body, so a reader parses twice: first the
    // body, then the text under detail.
    body["detail"] = json::string(json::serialize(detail));
    m.content = toBytes(body);
    const MsgRecord stored = store(conversationID, m);
    push(conversationID, stored, receivers, nullptr, true);
    return stored;
}

// Deleting is per user. Someone who deleted the message gets a copy with its seq and sender but
// emptied content, so the numbering shows no gap; the stored record and the other users' view stay
// as they were.
MsgRecord DevServerPrivate::viewOf(const Conversation &c, const MsgRecord &m, const QString &userID) const
{
    const auto it = c.users.constFind(userID);
    if (it != c.users.constEnd() && it->deleted.contains(m.seq)) {
        MsgRecord v = m;
        v.status = MsgDeleted;
        v.content.clear();
        v.offlinePushInfo.clear();
        v.atUserIDList.clear();
        return v;
    }
    return m;
}

} // namespace devserver
