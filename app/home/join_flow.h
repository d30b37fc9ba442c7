#pragma once
// JoinFlow: everything that turns an outside reference into a place in the app: a link
// opened from a notification or a deep link, a scanned QR payload, a group invite card
// tapped in a chat, and entering a group that was joined. It recognises the link's kind,
// ignores the same link arriving twice within 5 s, shows a group's join sheet, redeems
// codes and tickets, accepts invitations and explains every refusal in the user's
// language. Made with the controller and owned by its areas (HomeAreas::joins()).

#include "core/text_message.h"
#include "services/group_invite.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

class HomePageState;

// What an own link leads to; the kinds in the order they are tried.
struct LinkTarget {
    enum class Kind { none, stickerPack, invite, user, card };
    Kind kind = Kind::none;
    QString value; // stickerPack: the pack's link name; invite: the scan payload ("join:", "group:" + code, or "expired:"); user: the ID; card: the code
    bool operator==(const LinkTarget &) const = default;
};
// The first kind the link matches (only the app's own hosts and scheme are recognised).
LinkTarget linkTargetOf(const QString &link);

// The same link acted on again within 5 s is ignored; an ignored repeat does not extend
// the window.
class LinkRepeatGuard {
public:
    // True when the link is to be acted on now (and then noted as the last one).
    bool take(const QString &link, int64_t nowMs);

private:
    QString m_last;
    int64_t m_at = 0;
};

// The translated refusal of a group join the service answered with `text` (its source
// or its translation); anything unknown: "暂时不能加入这个群".
QString joinFail(const QString &text);

class JoinFlow {
public:
    // Made with the controller, which outlives it.
    explicit JoinFlow(HomePageState &home);

    QCoro::Task<> openLink(QString link);
    // Whether the payload was an invite's ("expired:", "join:", "group:"), handled here.
    QCoro::Task<bool> openInviteScan(QString payload);
    // The scan page; an invite payload goes to openInviteScan, anything else names a user
    // for the add-friend page.
    QCoro::Task<> scanFriend();
    // A public group by its join code; groupID and inviter are given when the code came
    // on a card another member sent (a removed member then joins through that member's
    // invitation).
    QCoro::Task<> openGroupCode(QString code, QString groupID = {}, QString inviter = {});
    // A group invite card tapped in a chat.
    QCoro::Task<> openGroupCard(TextMessage message);
    QCoro::Task<> acceptGroupInvite(TextMessage message);
    QCoro::Task<> enterGroup(QString groupID, bool fresh = false);

    // Groups whose invitation is being accepted now.
    const QSet<QString> &invitesAccepting() const { return m_accepting; }

    // Opens a channel by its invite code ("join:" payloads); the channel pages set it
    // (unset: such payloads are taken as invites and nothing opens).
    std::function<QCoro::Task<>(QString code)> openChannelInvite;

private:
    // Reloads the social data and quietly pulls the recent history; whether the screen
    // is still there.
    QCoro::Task<bool> catchUp();
    // The join sheet of the group; once joined, the group is entered.
    QCoro::Task<> joinThroughSheet(GroupInvite preview, bool isPublic, std::function<QCoro::Task<>()> onJoin);

    HomePageState &m_home;
    LinkRepeatGuard m_repeat;
    QSet<QString> m_accepting;
};

} // namespace mv
