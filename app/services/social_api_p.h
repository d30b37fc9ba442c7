#pragma once
// Inside of SocialApi, shared by its source files (social_api.cpp, social_profiles.cpp,
// social_devices.cpp, social_history.cpp). Every operation runs as a coroutine over the
// shared state, so that it may outlive the SocialApi object that started it.

#include "core/async.h"
#include "core/json.h"
#include "services/social_api.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

// What the SocialApi objects of one account share: the own-profile writes run one at a
// time, and when this process last began or finished one.
struct SocialAccountState {
    struct Writes {
        SerialGate gate;
        int64_t writtenAt = 0; // ms
    };
    std::shared_ptr<Writes> profileWrites = std::make_shared<Writes>();
};

struct SocialApi::State {
    Session session;
    // The account's shared state (kept alive by running operations that hold it).
    std::shared_ptr<SocialAccountState::Writes> profileWrites;
    int64_t uploadCount = 0; // running number of uploads (object names)
    // Custom ID of each user ID learned so far; "" for a user known to have none.
    QHash<QString, QString> customIDCache;
};

namespace social {

using StatePtr = std::shared_ptr<SocialApi::State>;

// A request to the IM API (root + "/api" + path) or an own service (root + "/svc" +
// path) with the session's token, through SocialApi::data.
QCoro::Task<json::object> im(StatePtr st, QString path, json::object body);
QCoro::Task<json::object> own(StatePtr st, QString path, json::object body);

json::array textArray(const QStringList &texts);
// An object with one member. (g++ 12 rejects a braced list whose backing array lives
// across a co_await, so coroutines build their bodies with this.)
json::object jsonWith(std::string_view key, json::value value);

// ---- profiles ----
// The user's record read by user ID (no alias lookup), without its custom ID; none when
// the service does not list it. fresh: a request of its own, never joined to a running one.
QCoro::Task<std::optional<Person>> readUser(StatePtr st, QString userID, bool fresh);
QCoro::Task<QHash<QString, QString>> customIDsOf(StatePtr st, QStringList userIDs, bool fresh);
QCoro::Task<std::optional<Person>> findUser(StatePtr st, QString query);
// The user's record read by user ID, with the custom ID; none when not listed.
QCoro::Task<std::optional<Person>> userByID(StatePtr st, QString userID);

// Changes the own profile: one change at a time per account; the change is computed by
// `edit` from a fresh read of the stored profile (the default profile when there is
// none; the flag tells whether one was stored). When `edit` gives nothing, nothing is
// written. Gives the profile as written, or as found.
using ProfileEdit = std::function<std::optional<ProfileChange>(const Person &stored, bool found)>;
QCoro::Task<Person> editOwnProfile(StatePtr st, ProfileEdit edit);

// ---- groups ----
// The queue of settings writes of a group: one at a time for every account of this
// process (two accounts of one device may both administer a group). Not per-account
// state; an entry lives while a write holds or awaits it.
std::shared_ptr<SerialGate> groupWriteGate(const QString &groupID);

} // namespace social
} // namespace mv
