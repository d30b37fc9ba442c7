#pragma once
// GroupInfoPage ("群组资料"): one group's information and the way into its administration:
// the header with the mute switch, search, invitations and members; the notice, pins,
// link, auto-delete and admin rows; leaving or dissolving. It keeps its own copy of the
// group, talks to the service clients itself and closes with `true` after the group was
// left or dissolved, "search" when the user asked to search the chat, or nothing.

#include "pages/groups/group_rules.h"
#include "pages/groups/member_browser.h"
#include "pages/settings/picture_square.h"
#include "bridge/picked_file.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QRectF>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace mv {

class InviteApi;
class PageBar;
class SocialApi;

class GroupInfoPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<SocialApi> api;
        std::shared_ptr<InviteApi> invites;
        GroupRoom group;
        QString myID;
        QString myName;
        QList<Person> friends;
        // Members the service muted in this group: only the owner mutes or unmutes them.
        QSet<QString> adminMuted;
        bool muted = false;
        std::function<void(bool)> onMuted;
        // Opens a direct chat with a member (user ID, title, picture).
        std::function<void(QString, QString, QString)> onMessage;
        // Whether a non-friend takes my direct messages.
        std::function<QCoro::Task<std::optional<bool>>(QString)> dmOpenFor;
        std::function<void()> onMyProfile;
        // Sends the group's invite card to a chat the user picks.
        std::function<QCoro::Task<>(GroupRoom)> onShare;
        // The public flag or the notice changed.
        std::function<void(const GroupRoom &)> onChanged;
        // Posts a notice line into the group chat.
        std::function<QCoro::Task<>(QString)> onTell;
        // Invites the picked friends.
        std::function<QCoro::Task<>(QStringList)> onInvite;
        // The group's notice/pins/auto-delete/permission pages; each is given the page.
        // Unset: the row shows but does nothing.
        std::function<void(GroupInfoPage &)> openNotice;
        std::function<void(GroupInfoPage &)> openPins;
        std::function<void(GroupInfoPage &)> openAutoDelete;
        std::function<void(GroupInfoPage &)> openPermissions;
        // The whole-group mute (unset: the row shows but does nothing).
        std::function<void(GroupInfoPage &)> toggleGroupMute;
        // The picture picker ("image/*"); none: the plain file picker.
        std::function<QCoro::Task<std::optional<PickedFile>>()> pick;
        // Cuts the picked picture square; none: the centre square.
        SquarePicture square;
        // Makes the group chat's shared-media tabs, shown at the page's end, and those
        // of one member (for the member's person page); none: no tabs.
        std::function<QWidget *()> media;
        std::function<QWidget *(QString userID)> mediaOf;
    };
    explicit GroupInfoPage(Inputs in, QWidget *parent = nullptr);
    ~GroupInfoPage() override;

    // ---- State ----
    const GroupRoom &group() const { return m_group; }
    bool muted() const { return m_muted; }
    const QList<GroupMember> &members() const { return m_members; }
    QString code() const { return m_code; }
    QString link() const { return groupLinkShown(m_group, m_code); }
    bool linkBusy() const { return m_linkBusy; }
    std::optional<bool> history() const { return m_history; }
    bool historyBusy() const { return m_historyBusy; }
    GroupRole role() const { return groupRoleOf(m_group, m_members, m_in.myID); }
    const Inputs &inputs() const { return m_in; }
    // Both start loads have answered (or failed).
    bool loaded() const { return m_startLoads == 0; }
    // What the page shows (tests): header actions and row titles (translated), in order.
    QStringList actionLabels() const { return m_actionLabels; }
    QStringList rowTitles() const { return m_rowTitles; }
    QString headerLine() const { return m_headerLine; }
    // The member browser while it is open.
    MemberBrowser *memberBrowser() const { return m_browser; }

    // ---- Shared with the group's sub-pages ----
    // Shows the group and tells the home screen (public flag or notice changed).
    void changed(const GroupRoom &group);
    // Saves the group's picture and settings: the copy changes before the wait (a second
    // save starts from it); a refused save puts back what this save changed and throws.
    QCoro::Task<> saveGroup(GroupRoom group);
    QString who() const;
    QCoro::Task<> tell(QString text);

    // ---- Operations ----
    QCoro::Task<> load();
    QCoro::Task<> loadLink();
    void toggleNotifications();
    QCoro::Task<> leave();
    void copyLink();
    QCoro::Task<> showQr();
    QCoro::Task<> share();
    QCoro::Task<> invite();
    QCoro::Task<> setMode();
    QCoro::Task<> resetInvites();
    QCoro::Task<std::optional<bool>> setHistory(bool value);
    QCoro::Task<> rename();
    // Saves a name and introduction as the profile dialog answers them.
    QCoro::Task<> saveProfile(QString name, QString introduction);
    QCoro::Task<> avatarMenu();
    QCoro::Task<> avatarChoice(QString choice);
    QCoro::Task<> uploadGroupPhoto();
    QCoro::Task<> pickGroupColor();
    QCoro::Task<> saveColor(int index);
    // Saves a new picture or colour and tells the chat; a refusal is shown.
    QCoro::Task<> saveFace(GroupRoom group);

    // ---- Members ----
    void openMembers();
    // One member's entry for a list: its row, inside a countdown while muted.
    QWidget *memberTile(const GroupMember &member, std::function<QCoro::Task<>()> reload);
    void tapMember(const GroupMember &member);
    void openPerson(const GroupMember &member);
    QCoro::Task<> showMember(GroupMember member, QRectF anchor, QWidget *context, std::function<QCoro::Task<>()> reload);
    // "role", "mute", "unmute" or "kick"; then the page's and the caller's lists reload.
    QCoro::Task<> runMemberAction(GroupMember member, QString kind, std::function<QCoro::Task<>()> reload,
                                  int64_t seconds = 946'080'000);
    MemberPowers powersOver(const GroupMember &member) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void toast(const QString &text);
    bool isFriend(const QString &userID) const;
    QWidget *linkRow(const QString &link);
    void startDone();

    Inputs m_in;
    GroupRoom m_group;
    bool m_muted = false;
    QList<GroupMember> m_members;
    QString m_code;
    bool m_linkBusy = false;
    std::optional<bool> m_history;
    bool m_historyBusy = false;
    int m_startLoads = 2;

    PageBar *m_bar = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QPointer<MemberBrowser> m_browser;
    QStringList m_actionLabels;
    QStringList m_rowTitles;
    QString m_headerLine;
};

} // namespace mv
