#pragma once
// A user's profile: the IM user record (user ID, nickname, face URL), the public custom
// ID of the alias service, and the profile extras the clients keep as a JSON object in
// the record's "ex" text (bio, privacy choices, device list, removal notes, blocked
// list, group read marks, last seen).

#include "core/json_fwd.h"
#include "services/login_device.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace mv {

// Group ID to the highest sequence read there, in stored order.
using ReadSeqs = QList<std::pair<QString, int64_t>>;
// The stored seq of a group, 0 when absent.
int64_t readSeqOf(const ReadSeqs &reads, const QString &groupID);

// The trimmed nickname; the deleted-account marker "该账号已注销" is given translated.
QString shownNickname(const QString &nickname);

struct Person {
    QString userID;
    QString customID;  // from the alias service; empty for none or not learned
    QString nickname;
    QString remark;    // the own user's remark for this person (friend list only)
    QString bio;
    bool findable = true;
    QString addPolicy = QStringLiteral("verify");  // "open", "verify", "closed"
    QString groupInvite = QStringLiteral("open");  // "open", "ask", "closed"
    QString faceURL;
    QStringList dropped;
    QStringList wiped;
    ReadSeqs reads;
    QList<LoginDevice> devices;
    QStringList blocked;
    int64_t lastSeen = 0; // ms since the epoch, raised to the newest device activity
    // Extras keys this client does not know (written by other clients), in stored
    // order; written back after the known keys so that a write does not lose them.
    KeptObject otherExtras;

    // The default profile of a user: every text empty, findable, "verify", "open".
    static Person defaults(const QString &userID);
    // A person from an IM user entry ("usersInfo" item). For anyone but the own user
    // the devices' addresses (ip, country) are emptied.
    static Person fromUserEntry(const json::object &entry, const QString &ownUserID);

    // Reads the extras text into the extras fields (a text that is not a JSON object is
    // a legacy profile: its trimmed text is the bio, all else default).
    void readExtras(const QString &ex);
    // The extras text: the known keys in their fixed order (empty lists and a zero
    // lastSeen left out), then otherExtras.
    QString extrasText() const;

    QString publicID() const;
    // Remark and nickname together ("R(N)") when both are set and differ; else the
    // remark, the shown nickname, or the public ID.
    QString title() const;
    Person withCustom(const QString &custom) const
    {
        Person p = *this;
        p.customID = custom;
        return p;
    }

    bool operator==(const Person &) const = default;
};

// "open" and "closed" stay, anything else is "verify".
QString normalAddPolicy(const QString &policy);
// "ask" and "closed" stay, anything else is "open".
QString normalGroupInvite(const QString &invite);

} // namespace mv
