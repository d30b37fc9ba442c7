/*
 * Keeps the saved sign-ins: the account list and active address in the plain settings, passwords
 * and session caches in the protected storage, with an in-memory fallback for secrets that storage
 * refuses. The list methods take listGate, read the whole list, change it and write it back
 * through writeList, which also stores or drops passwords to match. readList additionally moves
 * older layouts into the current one, so even reading may write. Session caches are separate from
 * the list, do not use the gate, and are tracked by an index so that forgetAccounts can find them.
 */
#include "saved_accounts.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/secret_store.h"

#include <QHash>
#include <QSet>


namespace mv {
namespace {

// Protected entry of a saved password (exact e-mail) and the settings key that lists the
// sign-in caches written to the protected storage (so that forgetting can find them).
const QString kPasswordPrefix = QStringLiteral("zindle.account.");
const QString kSessionIndex = QStringLiteral("zindle.session.index");
// Set once the user was told that passwords cannot be remembered on this device;
// removed when a password is stored again, so that a later loss is told anew.
const QString kKeyringTold = QStringLiteral("zindle.keyring.told");

QString accountsKey() { return QString::fromLatin1(keys::accounts); }
QString activeKey() { return QString::fromLatin1(keys::active); }
QString legacyEmailKey() { return QString::fromLatin1(keys::legacyEmail); }
QString legacyPasswordKey() { return QString::fromLatin1(keys::legacyPassword); }
QString passwordKey(const QString &email) { return kPasswordPrefix + email; }

// What this run knows about the protected storage: passwords known to be stored there,
// and passwords and caches that could not be stored (kept for this run only).
struct Memory {
    // Filled by successful reads and writes, it spares the protected storage repeated requests.
    // storePassword keeps an address in at most one of the two password maps.
    QHash<QString, QString> storedPasswords;
    QHash<QString, QString> unsavedPasswords;
    QHash<QString, QString> unsavedSessions; // cache name -> JSON text
};

Memory &memory()
{
    // Lives for the whole run and is only ever reset in place, so a reference stays valid across a
    // co_await, though its contents may have changed meanwhile.
    static Memory m;
    return m;
}

// Changes of the list run one at a time: each reads the whole list, changes it and writes
// it whole, and keychain calls wait in between.
SerialGate &listGate()
{
    static SerialGate gate;
    return gate;
}

// The active address, or the one of the older single sign-in when no active key is set. It need
// not be in the list; activeOf deals with that.
std::optional<QString> currentActive()
{
    if (auto a = LocalStore::getString(activeKey()))
        return a;
    return LocalStore::getString(legacyEmailKey());
}

// The e-mail addresses of the stored list as it stands (no protected reads).
QStringList storedEmails()
{
    QStringList out;
    const auto v = parseJson(LocalStore::getString(accountsKey()).value_or(QString()));
    if (!v || !v->is_array())
        return out;
    for (const json::value &item : v->as_array()) {
        if (!item.is_object())
            continue;
        const QString email = jsonText(item.as_object(), "email").trimmed();
        if (!email.isEmpty() && !out.contains(email))
            out << email;
    }
    return out;
}

// The names are trimmed, lower-case e-mail addresses without the session prefix. A missing or
// unreadable index counts as empty.
QStringList sessionIndex()
{
    const auto v = parseJson(LocalStore::getString(kSessionIndex).value_or(QString()));
    return v ? jsonTexts(*v) : QStringList();
}

void writeSessionIndex(const QStringList &names)
{
    // An empty index is stored as no key at all, which sessionIndex reads back as an empty list.
    if (names.isEmpty()) {
        LocalStore::remove(kSessionIndex);
        return;
    }
    json::array arr;
    for (const QString &n : names)
        arr.emplace_back(jstr(n));
    LocalStore::setString(kSessionIndex, toJsonText(arr));
}

// Returns the empty text when no password is known. That outcome is not remembered, so the next
// call asks the protected storage again.
QCoro::Task<QString> passwordOf(QString email)
{
    Memory &m = memory();
    // Checked before the protected storage, which may still hold an earlier password for this
    // address when the write of the newer one was refused.
    if (m.unsavedPasswords.contains(email))
        co_return m.unsavedPasswords.value(email);
    if (m.storedPasswords.contains(email))
        co_return m.storedPasswords.value(email);
    const std::optional<QString> stored = co_await secretStore().read(passwordKey(email));
    if (!stored || stored->isEmpty())
        co_return QString();
    memory().storedPasswords.insert(email, *stored);
    co_return *stored;
}

QCoro::Task<void> storePassword(QString email, QString password)
{
    // An empty password never erases a stored one. readList leaves it empty when the password
    // could not be read, and such entries come back through writeList; removal is the job of
    // dropPassword.
    if (email.isEmpty() || password.isEmpty())
        co_return;
    Memory &m = memory();
    // Already stored with this very value, so there is nothing to write.
    if (!m.unsavedPasswords.contains(email) && m.storedPasswords.value(email) == password &&
        m.storedPasswords.contains(email))
        co_return;
    // A password the keyring refused once in this run is not offered to it again with
    // every write of the list (unread counts and profiles write it often).
    if (m.unsavedPasswords.contains(email) && m.unsavedPasswords.value(email) == password)
        co_return;
    const bool ok = co_await secretStore().write(passwordKey(email), password);
    Memory &after = memory();
    if (ok) {
        after.storedPasswords.insert(email, password);
        after.unsavedPasswords.remove(email);
        LocalStore::remove(kKeyringTold);
    } else {
        // No usable keyring: remembered for this run only, never in the plain settings.
        after.storedPasswords.remove(email);
        after.unsavedPasswords.insert(email, password);
    }
}

QCoro::Task<void> dropPassword(QString email)
{
    // Memory is cleared before the wait, so a lookup in the meantime does not find the password
    // there.
    memory().storedPasswords.remove(email);
    memory().unsavedPasswords.remove(email);
    co_await secretStore().remove(passwordKey(email));
}

// The password is left out on purpose: this object goes into the plain settings, and readList
// takes a "password" member as the sign of a list still to be converted.
json::object entryJson(const SavedAccount &a)
{
    json::object o;
    o["email"] = jstr(a.email);
    o["userID"] = jstr(a.userID);
    o["nickname"] = jstr(a.nickname);
    o["faceURL"] = jstr(a.faceURL);
    o["unread"] = std::max<int64_t>(0, a.unread);
    return o;
}

// Replaces the list and brings the protected storage in line with it. With a and b stored, writing
// a and c stores the passwords of a and c and drops that of b. The caller holds listGate.
// Arguments come by value because the coroutine needs its own copies across the waits.
QCoro::Task<void> writeList(QList<SavedAccount> accounts, std::optional<QString> activeEmail)
{
    // Collected before the list is overwritten, as this is the last moment the old addresses can
    // be read. The memory maps add addresses whose passwords are known but which the stored list
    // does not name.
    QStringList before = storedEmails();
    for (const QString &e : memory().storedPasswords.keys())
        before << e;
    for (const QString &e : memory().unsavedPasswords.keys())
        before << e;

    json::array arr;
    QSet<QString> kept;
    for (const SavedAccount &a : accounts) {
        arr.emplace_back(entryJson(a));
        kept.insert(a.email);
    }
    LocalStore::setString(accountsKey(), toJsonText(arr));

    // The active key takes any address given, but the older e-mail key follows only when that
    // address is in the new list.
    if (activeEmail && !activeEmail->isEmpty()) {
        LocalStore::setString(activeKey(), *activeEmail);
        if (kept.contains(*activeEmail))
            LocalStore::setString(legacyEmailKey(), *activeEmail);
    } else {
        // Clearing the active key alone would not do: readList fills an empty list from the two
        // older keys, which would bring a removed account back.
        LocalStore::remove(activeKey());
        LocalStore::remove(legacyEmailKey());
        LocalStore::remove(legacyPasswordKey());
    }

    for (const SavedAccount &a : accounts)
        co_await storePassword(a.email, a.password);
    // A set, because the same address may come from the stored list and from memory, and one
    // removal is enough.
    QSet<QString> dropped;
    for (const QString &e : before)
        if (!kept.contains(e))
            dropped.insert(e);
    for (const QString &e : dropped)
        co_await dropPassword(e);
}

// Reads the list together with its passwords and converts older layouts on the way, writing the
// result back. The caller holds listGate, since this may call writeList.
QCoro::Task<QList<SavedAccount>> readList()
{
    QList<SavedAccount> out;
    bool passwordInPlainList = false;
    const QString raw = LocalStore::getString(accountsKey()).value_or(QString());
    if (!raw.isEmpty()) {
        // A list that is not JSON at all reads as empty, like any other value that is
        // not a list, so that a later sign-in can still be saved over it.
        const std::optional<json::value> v = parseJson(raw);
        if (v && v->is_array()) {
            for (const json::value &item : v->as_array()) {
                if (!item.is_object())
                    continue;
                const json::object &o = item.as_object();
                SavedAccount a;
                a.email = jsonText(o, "email").trimmed();
                // Passwords still inside the plain list are taken from there, not from the
                // protected storage, and cause the rewrite below.
                if (o.contains("password")) {
                    passwordInPlainList = true;
                    a.password = jsonText(o, "password");
                } else if (!a.email.isEmpty()) {
                    a.password = co_await passwordOf(a.email);
                }
                // An entry whose password could not be read (no usable keyring) stays
                // in the list without it: it is asked for when the account is chosen.
                if (a.email.isEmpty())
                    continue;
                a.userID = jsonText(o, "userID");
                a.nickname = jsonText(o, "nickname");
                a.faceURL = jsonText(o, "faceURL");
                // Accepts the count as a number or as text; a negative or unreadable one becomes
                // 0.
                a.unread = std::max<int64_t>(0, parseIntText(jsonText(o, "unread")).value_or(0));
                out << a;
            }
        }
    }
    // Runs after the loop, when out is complete: writeList drops the passwords of addresses
    // missing from what it is given. It moves the passwords over and writes the list without them.
    if (passwordInPlainList)
        co_await writeList(out, currentActive());

    if (out.isEmpty()) {
        // The older single sign-in moves into the list.
        const QString email = LocalStore::getString(legacyEmailKey()).value_or(QString()).trimmed();
        const QString password = LocalStore::getString(legacyPasswordKey()).value_or(QString());
        // Both parts are needed; an e-mail without a password is left where it is and the list
        // stays empty.
        if (!email.isEmpty() && !password.isEmpty()) {
            SavedAccount a;
            a.email = email;
            a.password = password;
            out << a;
            co_await writeList(out, email);
            LocalStore::remove(legacyPasswordKey());
        }
    }
    co_return out;
}

// An active address that is missing from the list falls back to the first account; only an empty
// list gives none.
std::optional<SavedAccount> activeOf(const QList<SavedAccount> &list)
{
    if (list.isEmpty())
        return std::nullopt;
    const std::optional<QString> active = currentActive();
    if (active) {
        for (const SavedAccount &a : list)
            if (a.email == *active)
                return a;
    }
    return list.first();
}

// The active e-mail kept by setUnread and rememberProfile.
std::optional<QString> keptActive(const QString &email)
{
    // Unlike currentActive this ignores the older e-mail key. With no active key set, the account
    // being changed becomes active, because writeList clears the active and older keys when it
    // gets no address.
    if (auto a = LocalStore::getString(activeKey()))
        return a;
    return email;
}

// Clears settings and memory at once, without waiting; the protected entries are removed by
// detached tasks that may finish after the return.
void forgetAccounts()
{
    QSet<QString> emails;
    for (const QString &e : storedEmails())
        emails.insert(e);
    Memory &m = memory();
    for (const QString &e : m.storedPasswords.keys())
        emails.insert(e);
    for (const QString &e : m.unsavedPasswords.keys())
        emails.insert(e);
    // Read before the index is removed below; afterwards nothing would tell which caches exist.
    // The addresses above are gathered early for the same reason.
    const QStringList sessions = sessionIndex();

    LocalStore::setString(accountsKey(), QStringLiteral("[]"));
    LocalStore::remove(activeKey());
    LocalStore::remove(legacyEmailKey());
    // The older keys have to go along with the list, or readList would rebuild an account from
    // them.
    LocalStore::remove(legacyPasswordKey());
    LocalStore::remove(kSessionIndex);
    m = Memory{};

    // The name is a parameter, not a capture: a coroutine keeps its parameters in its own frame,
    // while captures would end with the temporary lambda.
    for (const QString &e : emails)
        startDetached([](QString name) -> QCoro::Task<void> { co_await secretStore().remove(name); }(passwordKey(e)));
    for (const QString &s : sessions)
        startDetached([](QString name) -> QCoro::Task<void> {
            co_await secretStore().remove(name);
        }(QString::fromLatin1(keys::sessionPrefix) + s));
}

void ensureForgetter()
{
    // Registers forgetAccounts once per run; the account methods that use the list or save a
    // session come through here first.
    static bool installed = false;
    if (!installed) {
        installed = true;
        LocalStore::setAccountForgetter(forgetAccounts);
    }
}

// Removes the account from the list; the first remaining one becomes active.
QCoro::Task<std::optional<SavedAccount>> removeFromList(QString email)
{
    const auto hold = co_await listGate().lock();
    QList<SavedAccount> list = co_await readList();
    // An address that is not in the list removes nothing, but the list is still written and its
    // first account made active.
    list.removeIf([&email](const SavedAccount &a) { return a.email == email; });
    std::optional<SavedAccount> next;
    if (!list.isEmpty())
        next = list.constFirst();
    // (No conditional expression inside co_await: GCC 12 mishandles its temporaries.)
    std::optional<QString> active;
    if (next)
        active = next->email;
    co_await writeList(list, active);
    co_return next;
}

} // namespace

// Registers on each call, without the once-only flag of ensureForgetter, and does not need an
// account method to be used first.
void installAccountForgetter() { LocalStore::setAccountForgetter(forgetAccounts); }

// True at most once until storePassword succeeds and removes the mark, so the user is not told
// again at each refused write.
bool takeUntoldKeyringFailure()
{
    if (!secretStore().takeWriteFailure())
        return false;
    if (LocalStore::getBool(kKeyringTold).value_or(false))
        return false;
    LocalStore::setBool(kKeyringTold, true);
    return true;
}

// Touches neither the settings nor the protected storage. Passwords and caches held only in memory
// are lost; stored ones are read again when needed.
void resetAccountMemory() { memory() = Memory{}; }

QString SavedAccount::title() const
{
    const QString n = nickname.trimmed();
    return n.isEmpty() ? email : n;
}

QCoro::Task<QList<SavedAccount>> LocalStore::readAccounts()
{
    ensureForgetter();
    // Reading needs the gate too, since readList may rewrite the list.
    const auto hold = co_await listGate().lock();
    co_return co_await readList();
}

// Returns nothing on success and the translated text for the user when the account is refused.
QCoro::Task<std::optional<QString>> LocalStore::saveAccount(SavedAccount account)
{
    ensureForgetter();
    account.email = account.email.trimmed();
    if (account.email.isEmpty() || account.password.isEmpty())
        co_return L(QStringLiteral("请填写邮箱和密码"));
    account.unread = std::max<int64_t>(0, account.unread);
    const auto hold = co_await listGate().lock();
    QList<SavedAccount> list = co_await readList();
    qsizetype at = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].email == account.email) {
            at = i;
            break;
        }
    }
    // The limit applies to new addresses only, so a known account can still be updated when the
    // list is full.
    if (at < 0 && list.size() >= kMaxSavedAccounts)
        co_return L(QStringLiteral("最多同时登录 %s 个账号"), kMaxSavedAccounts);
    // The whole entry is replaced, profile and unread count included, but it keeps its place in
    // the list.
    if (at >= 0)
        list[at] = account;
    else
        list << account;
    // The account just saved becomes the active one.
    co_await writeList(list, account.email);
    co_return std::nullopt;
}

QCoro::Task<void> LocalStore::setUnread(QString email, int64_t count)
{
    ensureForgetter();
    const auto hold = co_await listGate().lock();
    QList<SavedAccount> list = co_await readList();
    for (SavedAccount &a : list) {
        // Compared exactly with the stored address, including case. Without a match nothing is
        // written by this method.
        if (a.email == email) {
            a.unread = std::max<int64_t>(0, count);
            co_await writeList(list, keptActive(email));
            co_return;
        }
    }
}

QCoro::Task<void> LocalStore::rememberProfile(QString email, QString faceURL, QString nickname, QString userID)
{
    ensureForgetter();
    const auto hold = co_await listGate().lock();
    QList<SavedAccount> list = co_await readList();
    for (SavedAccount &a : list) {
        if (a.email == email) {
            // The three values replace the old ones even when empty; password and unread count
            // stay as they were read.
            a.userID = userID;
            a.nickname = nickname;
            a.faceURL = faceURL;
            co_await writeList(list, keptActive(email));
            co_return;
        }
    }
}

QCoro::Task<std::optional<SavedAccount>> LocalStore::removeAccount(QString email)
{
    ensureForgetter();
    // The gate is held only inside removeFromList and is free again while the session cache is
    // dropped, which happens even if the address was not in the list.
    std::optional<SavedAccount> next = co_await removeFromList(email);
    co_await dropSession(email);
    co_return next;
}

QCoro::Task<void> LocalStore::forgetAccount(QString email)
{
    ensureForgetter();
    const auto hold = co_await listGate().lock();
    QList<SavedAccount> list = co_await readList();
    list.removeIf([&](const SavedAccount &a) { return a.email == email; });
    // Read after readList, which may have just set the active address while converting an older
    // sign-in. Unlike removeAccount, this keeps the session cache and an active account other than
    // the removed one: with a, b, c and c active, removing b leaves c active here, while
    // removeAccount switches to a.
    std::optional<QString> active = currentActive();
    if (active && *active == email)
        active = list.isEmpty() ? std::nullopt : std::optional<QString>(list.first().email);
    co_await writeList(list, active);
}

QCoro::Task<std::optional<SavedAccount>> LocalStore::readActive()
{
    const QList<SavedAccount> list = co_await readAccounts();
    co_return activeOf(list);
}

QCoro::Task<std::optional<std::pair<QString, QString>>> LocalStore::readLogin()
{
    const std::optional<SavedAccount> a = co_await readActive();
    if (!a)
        co_return std::nullopt;
    // The password may be empty when the protected storage could not supply it; the caller then
    // has to ask for it.
    co_return std::make_pair(a->email, a->password);
}

QCoro::Task<void> LocalStore::writeAccounts(QList<SavedAccount> accounts, std::optional<QString> activeEmail)
{
    ensureForgetter();
    const auto hold = co_await listGate().lock();
    // The previous list is not read back first, so accounts missing from the new one lose their
    // stored passwords. An entry given with an empty password keeps the stored one.
    co_await writeList(std::move(accounts), std::move(activeEmail));
}

QString LocalStore::sessionKey(const QString &email)
{
    // Case and outer blanks are folded, so " Ann " and "ann" share one cache, although the account
    // list itself tells addresses apart by case.
    return QString::fromLatin1(keys::sessionPrefix) + email.trimmed().toLower();
}

QCoro::Task<void> LocalStore::saveSession(QString email, QString chatToken, QString imToken, QString mvSession,
                                          QString userID)
{
    ensureForgetter();
    json::object o;
    o["userID"] = jstr(userID);
    o["imToken"] = jstr(imToken);
    o["chatToken"] = jstr(chatToken);
    o["mvSession"] = jstr(mvSession);
    o["at"] = nowMs();
    const QString name = sessionKey(email);
    const QString text = toJsonText(o);
    const bool ok = co_await secretStore().write(name, text);
    // Same form as in sessionKey but without the prefix, which forgetAccounts puts back. Both have
    // to stay in step or caches are no longer found.
    const QString indexName = email.trimmed().toLower();
    if (ok) {
        memory().unsavedSessions.remove(name);
        // Read after the wait, so that index changes made by other calls in the meantime are not
        // overwritten.
        QStringList index = sessionIndex();
        if (!index.contains(indexName)) {
            index << indexName;
            writeSessionIndex(index);
        }
    } else {
        // Takes precedence in readSession over any earlier cache the protected storage may still
        // hold. It is not indexed, as the index lists stored caches only.
        memory().unsavedSessions.insert(name, text);
    }
}

QCoro::Task<std::optional<SignInCache>> LocalStore::readSession(QString email)
{
    const QString name = sessionKey(email);
    QString text = memory().unsavedSessions.value(name);
    if (text.isEmpty()) {
        const std::optional<QString> stored = co_await secretStore().read(name);
        text = stored.value_or(QString());
    }
    if (text.isEmpty())
        co_return std::nullopt;
    const std::optional<json::object> o = parseJsonObject(text.toUtf8());
    if (!o)
        co_return std::nullopt;
    SignInCache c;
    c.userID = jsonText(*o, "userID");
    c.imToken = jsonText(*o, "imToken");
    // A cache without user ID or imToken counts as none; chatToken and mvSession may be empty.
    if (c.userID.isEmpty() || c.imToken.isEmpty())
        co_return std::nullopt;
    c.chatToken = jsonText(*o, "chatToken");
    c.mvSession = jsonText(*o, "mvSession");
    // Only whole numbers are accepted; with anything else c.at keeps its default.
    const json::value &at = jsonAt(*o, "at");
    if (at.is_int64())
        c.at = at.get_int64();
    else if (at.is_uint64())
        c.at = int64_t(at.get_uint64());
    co_return c;
}

QCoro::Task<void> LocalStore::dropSession(QString email)
{
    const QString name = sessionKey(email);
    memory().unsavedSessions.remove(name);
    QStringList index = sessionIndex();
    // The index is rewritten only if it named this cache. The removal below runs in either case,
    // so a cache missing from the index is dropped too.
    if (index.removeAll(email.trimmed().toLower()) > 0)
        writeSessionIndex(index);
    co_await secretStore().remove(name);
}

} // namespace mv
