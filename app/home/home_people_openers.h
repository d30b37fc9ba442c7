#pragma once
// PeopleOpeners: the home screen's openers of people and their pages: adding a friend,
// the friend requests, a chat's info page and what its answer does, the direct chat
// with a friend or anybody, a blocked person's hidden chat, the saved-messages and
// announcements threads, a group's chat. Each adapts to the layout: in the split layout
// it shows a side page the detail pane builds (sidePage) and that pane hands the page's
// answer back (afterSide); in the single pane it pushes the page and acts on the answer
// itself. The controller owns it and it works through the controller's operations.

#include "threads/thread.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace mv {

class HomePageState;
struct CreatedGroup;
struct GroupRoom;
struct Person;
enum class SidePage : int;

// The message ID an announcement link jumps to: "ann:" in front unless it is there.
QString announceJumpTarget(const QString &jump);

// What opening a group member's page comes to, before the group's rules are read
// (memberFirstStep) and after its roster and my role are loaded (memberPageAllowed).
enum class MemberOpen { ownProfile, nothing, gone, decide };
MemberOpen memberFirstStep(const QString &myID, const QString &memberID, bool memberGone);
// The member's page may open when the group shows the member's ID, I own or moderate
// the group, or the member is my friend.
bool memberPageAllowed(const GroupRoom &group, const QString &memberID, bool memberIsStaff, bool iLead,
                       bool isFriend);

class PeopleOpeners {
public:
    // Made with the controller, which outlives it.
    explicit PeopleOpeners(HomePageState &home);

    // ---- Pages ----
    QCoro::Task<> addFriend(QString initialID = {});
    QCoro::Task<> openApplies();
    // The page the detail pane shows for a side page of this family (nullptr: not one).
    QWidget *sidePage(SidePage page);
    // The detail pane closed a side page of this family with the page's answer.
    void afterSide(SidePage page, const QVariant &answer);

    // ---- Info pages ----
    QCoro::Task<> openInfo(ThreadPtr thread);
    QWidget *infoPage(const ThreadPtr &thread);
    QCoro::Task<> afterInfo(ThreadPtr thread, std::optional<QString> answer);
    // The next answer reaching afterInfo is dropped once (a forward popped the page).
    void skipNextAfterInfo() { m_skipAfterInfo = true; }
    bool skipsAfterInfo() const { return m_skipAfterInfo; }

    // ---- Chats with people ----
    void openStranger(const QString &userID, const QString &face, const QString &name, bool lead = false);
    void openFriend(const Person &friendRecord);
    void openHiddenPeer(const QString &userID);
    // A group member's person page, when the group's member privacy, my role or a
    // friendship allows it; myself opens my profile editor.
    QCoro::Task<> openMember(QString groupID, QString memberID);
    // What a person page closed with: "wipe" clears the direct chat and seals the peer,
    // "block" leaves the blocked chat. False when the screen went meanwhile.
    QCoro::Task<bool> applyPersonAnswer(QString userID, QString answer);
    void openSaved();
    QCoro::Task<> openAnnounce(bool fromFriends = false, QString jump = {});
    void openGroup(const GroupRoom &group, bool keepTab = false);

    // ---- Groups ----
    QCoro::Task<> createGroup();
    // A group made on the create page: reload, announce, pull the history, open it.
    QCoro::Task<> finishCreated(CreatedGroup created);
    // Sends the group's "create" line and stages it; a failure is swallowed.
    QCoro::Task<> announceCreated(CreatedGroup created);
    // The group list: a side page in the split layout, the layer over the list otherwise.
    void openGroups();
    void pickGroupInLayer(const GroupRoom &group);
    void closeGroupsLayer();
    // The page of the groups layer, as the single pane shows it over the list.
    QWidget *groupsLayerPage();


private:
    QWidget *screen() const;
    void popToHome();
    bool split() const;

    HomePageState &m_home;
    bool m_skipAfterInfo = false;
};

} // namespace mv
