// SocialApi: users and profiles, custom IDs and the alias service, contact cards, and
// the serialised writes of the own profile.

#include "services/social_api_p.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace mv {

namespace {

// The set answers whether an ID was seen, the list keeps the order of first appearance. " 7 ", "",
// "8" and "7" give "7" and "8".
QStringList trimmedUnique(const QStringList &ids)
{
    QStringList out;
    QSet<QString> listed;
    for (const QString &id : ids) {
        const QString t = id.trimmed();
        if (!t.isEmpty() && !listed.contains(t)) {
            listed.insert(t);
            out.append(t);
        }
    }
    return out;
}

std::vector<json::object> usersInfo(const json::object &reply) { return mapList(reply, {"usersInfo"}); }

// fresh is true only when the alias service has just named the user; the custom ID is then already
// in the cache. Otherwise id is the trimmed query itself, or empty for a blank query.
struct Resolved {
    bool fresh = false;
    QString id;
};

// Turns what was typed into a user ID by asking the alias service, and falls back to the query
// itself when the service names nobody. The result may therefore be an ID that no user has;
// findUser settles that with its own request.
QCoro::Task<Resolved> resolveID(social::StatePtr st, QString query)
{
    const QString q = query.trimmed();
    if (q.isEmpty())
        co_return Resolved{};
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    const bool digits = digitsOnly.match(q).hasMatch();
    std::optional<json::object> reply;
    try {
        reply = co_await social::own(st, QStringLiteral("/alias/lookup"), social::jsonWith("q", jstr(q)));
    } catch (const ChatApiException &) {
        // A query of digits alone can still be tried as a user ID, so a failed lookup falls
        // through to the plain query. Any other text depends on the alias service, and its error
        // goes to the caller.
        if (!digits)
            throw;
    } catch (...) {
        // Errors of other types, which carry no text from the service, are turned into one
        // ChatApiException, so callers have a single type to handle here.
        if (!digits)
            throw ChatApiException(L(QStringLiteral("暂时连不上")));
    }
    if (reply) {
        const QString userID = jsonText(*reply, "userID");
        if (!userID.isEmpty()) {
            // Has to happen before returning fresh: findUser then reads the custom ID from the
            // cache instead of asking again.
            st->customIDCache.insert(userID, jsonText(*reply, "customID"));
            co_return Resolved{true, userID};
        }
    }
    co_return Resolved{false, q};
}

// The own profile with a change applied, as it will be written.
Person applied(const Person &stored, const ProfileChange &c)
{
    // Starts from the stored profile, so fields the change leaves unset survive. A set field
    // replaces the old value whole: to add one blocked user, the change must carry the full new
    // list.
    Person next = stored;
    if (c.bio)
        next.bio = *c.bio;
    if (c.nickname)
        next.nickname = *c.nickname;
    if (c.addPolicy)
        next.addPolicy = *c.addPolicy;
    if (c.blockedUserIDs)
        next.blocked = *c.blockedUserIDs;
    if (c.devices)
        next.devices = *c.devices;
    if (c.droppedUserIDs)
        next.dropped = *c.droppedUserIDs;
    if (c.faceURL)
        next.faceURL = *c.faceURL;
    if (c.findable)
        next.findable = *c.findable;
    if (c.groupInvite)
        next.groupInvite = *c.groupInvite;
    if (c.readSeqs)
        next.reads = *c.readSeqs;
    if (c.wipedUserIDs)
        next.wiped = *c.wipedUserIDs;
    // Trimming and normalising also cover fields the change did not touch, so values stored
    // earlier are tidied at the next write of anything.
    next.bio = next.bio.trimmed();
    next.nickname = next.nickname.trimmed();
    next.addPolicy = normalAddPolicy(next.addPolicy);
    next.groupInvite = normalGroupInvite(next.groupInvite);
    // Last seen never goes back, even when the device that raised it leaves the list.
    next.lastSeen = stored.lastSeen;
    // With 500 stored, devices at 300 and 700 give 700, while a list holding only 300 keeps 500.
    for (const LoginDevice &d : next.devices)
        next.lastSeen = std::max(next.lastSeen, d.at);
    return next;
}

// To be called with the gate of profileWrites held, as editOwnProfile does. It sends the profile
// as a whole, not just the changed fields, so an outdated stored value would undo a write made in
// between.
QCoro::Task<Person> writeOwnProfile(social::StatePtr st, Person stored, ProfileChange change)
{
    const QString me = st->session.userID;
    // Stamped before the request and again after it, so profileWrittenAt shows a write that is
    // still running as well as a finished one. If the request throws, this first stamp stays.
    st->profileWrites->writtenAt = nowMs();
    Person next = applied(stored, change);
    json::object info;
    info["userID"] = jstr(me);
    info["nickname"] = jstr(next.nickname);
    info["faceURL"] = jstr(next.faceURL);
    info["ex"] = jstr(next.extrasText());
    co_await social::im(st, QStringLiteral("/user/update_user_info"), social::jsonWith("userInfo", std::move(info)));
    st->profileWrites->writtenAt = nowMs();
    // This is the profile as it was sent; the reply of the service is not read.
    co_return next;
}

} // namespace

namespace social {

QCoro::Task<std::optional<Person>> readUser(StatePtr st, QString userID, bool fresh)
{
    json::object body = social::jsonWith("userIDs", social::textArray(QStringList{userID}));
    const QUrl uri = Endpoints::im(QStringLiteral("/user/get_users_info"));
    // (No co_await inside a conditional expression: g++ 12 miscompiles it.)
    json::object reply;
    // send gives a read of its own, which editOwnProfile depends on; data is enough where the
    // answer may come from a read already under way.
    if (fresh)
        reply = co_await SocialApi::send(uri, std::move(body), st->session.token);
    else
        reply = co_await SocialApi::data(uri, std::move(body), st->session.token);
    for (const json::object &entry : usersInfo(reply)) {
        // Picks the entry by its ID and does not trust the position in the reply. No match means
        // nullopt, which callers must tell apart from a read that throws.
        if (jsonText(entry, "userID") == userID)
            co_return Person::fromUserEntry(entry, st->session.userID);
    }
    co_return std::nullopt;
}

// The result has an entry for every distinct, trimmed, non-empty ID, with "" where no custom ID is
// known. With a cached and b not, fresh=false asks only for b and fresh=true asks for both. It
// does not throw when the alias request fails.
QCoro::Task<QHash<QString, QString>> customIDsOf(StatePtr st, QStringList userIDs, bool fresh)
{
    const QStringList ids = trimmedUnique(userIDs);
    QStringList ask;
    for (const QString &id : ids) {
        if (fresh || !st->customIDCache.contains(id))
            ask.append(id);
    }
    if (!ask.isEmpty()) {
        try {
            const json::object reply =
                co_await own(st, QStringLiteral("/alias/of"), social::jsonWith("userIDs", textArray(ask)));
            if (const json::object *map = jsonAt(reply, "map").if_object()) {
                // Each asked ID gets a cache entry, also one the map leaves out, so later calls
                // without fresh do not ask for it again.
                for (const QString &id : ask)
                    st->customIDCache.insert(id, jsonText(jsonAt(*map, id.toStdString())));
            }
        } catch (...) {
            // Nothing learned; the callers read "" for what is not cached.
        }
    }
    // Read from the cache, not from the reply, so after a failed fresh request the values learned
    // earlier are still returned.
    QHash<QString, QString> out;
    for (const QString &id : ids)
        out.insert(id, st->customIDCache.value(id));
    co_return out;
}

// Accepts a custom ID or a user ID: resolveID translates the query, then the user service is asked
// for the profile. nullopt means a blank query or no such user, while failures of the profile
// request reach the caller.
QCoro::Task<std::optional<Person>> findUser(StatePtr st, QString query)
{
    const QString q = query.trimmed();
    if (q.isEmpty())
        co_return std::nullopt;
    const Resolved resolved = co_await resolveID(st, q);
    const QString id = resolved.id.isEmpty() ? q : resolved.id;
    json::object body = social::jsonWith("userIDs", social::textArray(QStringList{id}));
    const json::object reply = co_await im(st, QStringLiteral("/user/get_users_info"), std::move(body));
    std::optional<Person> person;
    for (const json::object &entry : usersInfo(reply)) {
        const QString uid = jsonText(entry, "userID");
        if (uid == id || uid == q) {
            person = Person::fromUserEntry(entry, st->session.userID);
            break;
        }
    }
    if (!person)
        co_return std::nullopt;
    QString custom;
    // resolveID cached the custom ID a moment ago, so a second alias request is needed only when
    // the query was used as a plain ID.
    if (resolved.fresh && person->userID == resolved.id) {
        custom = st->customIDCache.value(person->userID);
    } else {
        const QStringList ids(1, person->userID); // no braced list across a co_await (g++ 12)
        const QHash<QString, QString> customs = co_await customIDsOf(st, ids, true);
        custom = customs.value(person->userID);
    }
    co_return person->withCustom(custom);
}

// Takes the ID literally, with no alias lookup of the input, unlike findUser. The custom ID is
// asked for anew, but a failure there does not fail the call.
QCoro::Task<std::optional<Person>> userByID(StatePtr st, QString userID)
{
    const QString id = userID.trimmed();
    if (id.isEmpty())
        co_return std::nullopt;
    const std::optional<Person> person = co_await readUser(st, id, false);
    if (!person)
        co_return std::nullopt;
    const QStringList ids(1, id);
    const QHash<QString, QString> customs = co_await customIDsOf(st, ids, true);
    co_return person->withCustom(customs.value(id));
}

// Reads, edits and writes the own profile as one step under the gate. The edit receives the stored
// profile, or defaults, and a flag telling which of the two it is; returning nullopt ends the step
// without a write.
QCoro::Task<Person> editOwnProfile(StatePtr st, ProfileEdit edit)
{
    // The queue outlives this step; the hold frees it on every way out, also when the
    // step is destroyed while it writes.
    const std::shared_ptr<SocialAccountState::Writes> writes = st->profileWrites;
    // Taken before the read, not just before the write. If one edit sets the bio and another the
    // nickname, the second must read after the first has written, or its full write would bring
    // the old bio back.
    const SerialGate::Hold hold = co_await writes->gate.lock();
    // A read of its own: a read that was already running may predate the last write.
    const std::optional<Person> stored = co_await readUser(st, st->session.userID, true);
    // Defaults stand in only when the reply has no entry for this user. An exception from the read
    // leaves here, so a profile that could not be read is not overwritten with defaults.
    const Person base = stored.value_or(Person::defaults(st->session.userID));
    const std::optional<ProfileChange> change = edit(base, stored.has_value());
    if (!change)
        co_return base;
    co_return co_await writeOwnProfile(st, base, *change);
}

} // namespace social

QCoro::Task<std::optional<Person>> SocialApi::findUser(QString query)
{
    return social::findUser(m_state, std::move(query));
}

QCoro::Task<std::optional<Person>> SocialApi::userByID(QString userID)
{
    return social::userByID(m_state, std::move(userID));
}

// One request for all profiles and one for their custom IDs. The list follows the order of the
// reply, not of the input, and IDs without an entry are simply absent, so match by userID and not
// by position.
QCoro::Task<QList<Person>> SocialApi::findUsers(QStringList userIDs)
{
    return [](social::StatePtr st, QStringList userIDs) -> QCoro::Task<QList<Person>> {
        const QStringList ids = trimmedUnique(userIDs);
        if (ids.isEmpty())
            co_return QList<Person>{};
        const json::object reply = co_await social::im(st, QStringLiteral("/user/get_users_info"),
                                                       social::jsonWith("userIDs", social::textArray(ids)));
        QList<Person> people;
        QStringList found;
        for (const json::object &entry : usersInfo(reply)) {
            // Without an ID the entry could not be joined with its custom ID below.
            if (jsonText(entry, "userID").isEmpty())
                continue;
            people.append(Person::fromUserEntry(entry, st->session.userID));
            found.append(people.last().userID);
        }
        const QHash<QString, QString> customs = co_await social::customIDsOf(st, found, true);
        for (Person &p : people)
            p.customID = customs.value(p.userID);
        co_return people;
    }(m_state, std::move(userIDs));
}

QCoro::Task<Person> SocialApi::myself()
{
    return [](social::StatePtr st) -> QCoro::Task<Person> {
        // Read by user ID: a lookup could resolve the ID as someone else's custom ID.
        const QString me = st->session.userID;
        const std::optional<Person> person = co_await social::userByID(st, me);
        // Someone without an entry at the user service still gets a usable default profile.
        co_return person.value_or(Person::defaults(me));
    }(m_state);
}

QCoro::Task<void> SocialApi::updateProfile(QString bio, QString nickname, ProfileChange change)
{
    // The two arguments overwrite whatever the change holds for bio and nickname. Both are
    // therefore set on every call, and an empty string clears the stored text instead of keeping
    // it.
    change.bio = std::move(bio);
    change.nickname = std::move(nickname);
    return [](social::StatePtr st, ProfileChange change) -> QCoro::Task<void> {
        // A named function: a lambda turned into one inside a co_await expression is
        // destroyed twice by g++ 12.
        const social::ProfileEdit edit = [change](const Person &, bool) { return std::optional(change); };
        co_await social::editOwnProfile(st, edit);
    }(m_state, std::move(change));
}

int64_t SocialApi::profileWrittenAt() const { return m_state->profileWrites->writtenAt; }

QCoro::Task<QHash<QString, QString>> SocialApi::customIDsOf(QStringList userIDs, bool fresh)
{
    return social::customIDsOf(m_state, std::move(userIDs), fresh);
}

QCoro::Task<QString> SocialApi::setCustomID(QString customID)
{
    return [](social::StatePtr st, QString wanted) -> QCoro::Task<QString> {
        const json::object reply =
            co_await social::own(st, QStringLiteral("/alias"), social::jsonWith("customID", jstr(wanted.trimmed())));
        const QString stored = jsonText(reply, "customID");
        // Caches the form the service confirmed, not the wanted text, so customIDsOf returns the
        // new ID even without fresh.
        st->customIDCache.insert(st->session.userID, stored);
        co_return stored;
    }(m_state, std::move(customID));
}

QCoro::Task<QString> SocialApi::cardOwner(QString code)
{
    return [](social::StatePtr st, QString code) -> QCoro::Task<QString> {
        const json::object reply =
            co_await social::own(st, QStringLiteral("/card/resolve"), social::jsonWith("code", jstr(code)));
        const QString userID = jsonText(reply, "userID");
        // A code that resolves to nobody is reported as a card that is no longer valid, so callers
        // never receive an empty ID.
        if (userID.isEmpty())
            throw ChatApiException(L(QStringLiteral("这张名片已失效")));
        st->customIDCache.insert(userID, jsonText(reply, "customID"));
        co_return userID;
    }(m_state, std::move(code));
}

} // namespace mv
