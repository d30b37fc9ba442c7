#pragma once
// Account standing and group holds as the own services keep them, and the user texts
// the screens show for them. Every read is a background read: it never raises, and a
// failure gives nullopt (nothing learned; ask again at the next check).

#include "core/json_fwd.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace mv {

struct AccountStanding {
    QString status = QStringLiteral("normal"); // "normal", "muted", "banned", "deleted"; others kept as they are
    int64_t reset = 0; // last password reset, ms since the epoch; 0 when none
    int64_t until = 0; // end of a mute, ms since the epoch; 0 or less when none or unknown

    bool muted() const { return status == QLatin1String("muted"); }
    bool banned() const { return status == QLatin1String("banned"); }
    bool deleted() const { return status == QLatin1String("deleted"); }
    bool gone() const { return banned() || deleted(); }

    // The standing of a reply value; a value that is not an object gives the default.
    static AccountStanding from(const json::value &value);

    bool operator==(const AccountStanding &) const = default;
};

struct GroupHold {
    QString hold;              // "locked", "frozen", or "" for none; other values passed on
    QSet<QString> adminMuted;  // user IDs the hold names

    bool operator==(const GroupHold &) const = default;
};

struct GoneNotice {
    QString title;
    QString text;
};

class AccountGuard {
public:
    AccountGuard() = delete;

    static QCoro::Task<std::optional<AccountStanding>> ofUser(QString userID);
    // Looked up by the address trimmed and lower-cased.
    static QCoro::Task<std::optional<AccountStanding>> ofEmail(QString email);
    // Standings of several users (empty and repeated IDs dropped); an empty map without
    // a request when no ID is left.
    static QCoro::Task<std::optional<QHash<QString, AccountStanding>>> restricted(QStringList userIDs);
    // Holds of several groups, as restricted().
    static QCoro::Task<std::optional<QHash<QString, GroupHold>>> groupHolds(QStringList groupIDs);

    // The composer note of a muted account, with the end of the mute when known.
    static QString mutedNote(const AccountStanding &standing);
    // Title and text for a banned or deleted account.
    static GoneNotice goneNotice(const AccountStanding &standing);
    // "如有疑问，请联系官方客服：" + the support address, translated.
    static QString support();
};

} // namespace mv
