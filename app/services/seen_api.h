#pragma once
// Last seen: the user's own activity flag reported to the own services, the states of
// the people shown (an exact time, or only a band when their choice hides it), and the
// user's choice of who may see theirs. Also the two lines shown under a person's name.

#include "core/json_fwd.h"
#include "core/session.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace mv {

enum class SeenPrivacy { all, friends, none };

struct SeenInfo {
    int64_t at = 0;      // last seen (epoch ms); 0 when only a band is known
    bool online = false; // meaningful only with an exact time
    QString band;        // "recent", "week", "month", "long"; empty when at is exact

    // A reply entry read leniently; anything unreadable is the "long" state.
    static SeenInfo from(const json::value &value);
    // The state of a user the service did not answer for.
    static SeenInfo unknown() { return SeenInfo{0, false, QStringLiteral("long")}; }

    bool operator==(const SeenInfo &) const = default;
};

struct SeenStates {
    SeenPrivacy me = SeenPrivacy::all;
    QHash<QString, SeenInfo> users;
};

class SeenApi {
public:
    explicit SeenApi(Session session) : m_session(std::move(session)) {}

    // Reports the own activity flag; never fails.
    QCoro::Task<void> touch(bool active) const;
    // The states of the users (the first 200). Raises ChatApiException.
    QCoro::Task<SeenStates> look(QStringList userIDs) const;
    // Changes the own choice; gives the one now in force. Raises ChatApiException.
    QCoro::Task<SeenPrivacy> setPrivacy(SeenPrivacy privacy) const;

private:
    Session m_session;
};

SeenPrivacy seenPrivacyOf(const json::value &value);
QString seenPrivacyName(SeenPrivacy privacy);
// The band of a last-seen time at nowMs (each bound belongs to the shorter band).
QString seenBandOf(int64_t atMs, int64_t nowMs);
QString seenBandLine(const QString &band);
QString seenExactLine(int64_t atMs, int64_t nowMs);

} // namespace mv
