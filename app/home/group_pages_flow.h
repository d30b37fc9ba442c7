#pragma once
// GroupPagesFlow: the settings pages of a group and of a chat that the home screen opens
// (the notice, the pins, the auto-delete timer, the permissions) and what they save: the
// group notice published to the members as a message that mentions everyone, the
// auto-delete timer (a group's preferences and its notice line; a direct chat's "ttl"
// message), each permission, and the whole-group mute. Each save of a group's settings
// changes one field on a fresh read of the group, one save after another, so that two
// moderators saving different settings at once both keep theirs. Made with the
// controller and owned by its areas (HomeAreas::groupPages()).

#include "services/group_room.h"
#include "threads/thread.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

class HomePageState;
struct GroupChange;
struct NoticeImage;
struct PickedFile;

class GroupPagesFlow {
public:
    // Made with the controller, which outlives it.
    explicit GroupPagesFlow(HomePageState &home);

    // ---- Rules ----
    // A group I own or moderate (never a direct chat).
    bool canSetGroupAutoDelete(const Thread &thread) const;

    // ---- The pages (each pushed over the screen; completes when it closes) ----
    // `on`: the navigator of the page they are opened from (the group's info page, in
    // the detail pane or over the screen); none: the screen's.
    QCoro::Task<> openGroupNotice(QString groupID, QPointer<Navigator> on = {});
    QCoro::Task<> openGroupPins(QString groupID, QPointer<Navigator> on = {});
    QCoro::Task<> openAutoDelete(ThreadPtr thread, QPointer<Navigator> on = {});
    QCoro::Task<> openPermissions(QString groupID, QPointer<Navigator> on = {});

    // ---- What they save ----
    // The notice as a message to the group: "@所有人", the text, the picture line, with the
    // card of its pictures.
    QCoro::Task<> postGroupNotice(GroupRoom group);
    // Days other than 1, 7, 15 and 30 are taken as off.
    QCoro::Task<> commitAutoDelete(ThreadPtr thread, int days);
    // One setting of the group saved on a fresh read of it; the group as saved, or none
    // (the failure was shown).
    QCoro::Task<std::optional<GroupRoom>> saveGroupSetting(QString groupID, GroupChange change);
    // The history switch of new members (asks first when turning it off); the flag in
    // force, or none.
    QCoro::Task<std::optional<bool>> setHistory(QString groupID, bool history);
    // Mutes the whole group, or lifts that mute; the group's status follows.
    QCoro::Task<> toggleGroupMute(QString groupID);

    // Uploads a notice picture. Unset: the shrinking picture upload over the account's
    // service client.
    std::function<QCoro::Task<NoticeImage>(PickedFile)> uploadNoticePicture;
    // The group notice's pictures in the media viewer, from the index.
    void showNoticePictures(const QString &groupID, const QList<NoticeImage> &pictures, int index);
    // Replaces the group's entry in the list by the copy (in one state change).
    void noteGroup(const GroupRoom &group);

private:
    QString myName() const;

    HomePageState &m_home;
};

} // namespace mv
