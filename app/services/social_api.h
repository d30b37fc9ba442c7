#pragma once
// SocialApi: the client of the IM server's HTTP API and of the few own services that
// follow its reply convention (aliases, contact cards), for one signed-in account.
//
// Every request is a JSON POST with the session's token through the shared HTTP client;
// the reply's data object is the result, and every failure is a ChatApiException. The
// identical running reads of the whole process (same address, token and body) share
// one request: later callers join it and get their own copy of its reply.
//
// Changes of the own profile extras are read-modify-write of the whole user record.
// They run one at a time per account, across every SocialApi made on the account's
// scope, and each
// starts from a fresh read of the own record, so that two changes made at once both
// survive.
//
// The object may be dropped while its operations run: they keep what they need.

#include "core/json_fwd.h"
#include "core/session.h"
#include "core/text_message.h"
#include "services/friend_request.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/history.h"
#include "services/login_device.h"
#include "services/person.h"
#include "services/reply_readers.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

namespace mv {

// The parts of the own profile a write changes; a part left unset keeps its stored value.
struct ProfileChange {
    std::optional<QString> bio;
    std::optional<QString> nickname;
    std::optional<QString> addPolicy;
    std::optional<QStringList> blockedUserIDs;
    std::optional<QList<LoginDevice>> devices;
    std::optional<QStringList> droppedUserIDs;
    std::optional<QString> faceURL;
    std::optional<bool> findable;
    std::optional<QString> groupInvite;
    std::optional<ReadSeqs> readSeqs;
    std::optional<QStringList> wipedUserIDs;
};

class AccountScope;

class SocialApi {
public:
    // A client sharing the own-profile write queue with every SocialApi of the account.
    explicit SocialApi(AccountScope &scope);
    // A client with a queue of its own (for a one-off read, or an account without a scope).
    explicit SocialApi(Session session);
    ~SocialApi();
    SocialApi(const SocialApi &) = delete;
    SocialApi &operator=(const SocialApi &) = delete;

    const Session &session() const;

    // ---- request core ----
    // POSTs the body and gives the reply's data object (empty when data is missing or
    // not an object). Never shared.
    static QCoro::Task<json::object> send(QUrl uri, json::object body, QString token);
    // As send; a read of one of the shared paths joins an identical read already running.
    static QCoro::Task<json::object> data(QUrl uri, json::object body, QString token);
    // True when requests to this address are shared reads.
    static bool isSharedPath(const QUrl &uri);

    // ---- users and profiles ----
    // A user by what a person typed: a custom ID (through the alias service), else a user
    // ID; none when the service does not list one.
    QCoro::Task<std::optional<Person>> findUser(QString query);
    // A user by user ID (no alias lookup), with the custom ID; none when not listed.
    QCoro::Task<std::optional<Person>> userByID(QString userID);
    // Users by ID, in the order the service lists them, with their custom IDs.
    QCoro::Task<QList<Person>> findUsers(QStringList userIDs);
    // The own profile (read by user ID), or the default profile when there is none.
    QCoro::Task<Person> myself();
    // Writes the own profile: the bio and nickname given, every part of the change
    // given, everything else as stored.
    QCoro::Task<void> updateProfile(QString bio, QString nickname, ProfileChange change = {});
    // When this process last began or finished writing the own profile (ms), 0 when never.
    int64_t profileWrittenAt() const;
    // User ID to custom ID ("" for none); asks the alias service for the IDs not cached
    // (all of them when fresh). Never fails: what it could not learn reads "".
    QCoro::Task<QHash<QString, QString>> customIDsOf(QStringList userIDs, bool fresh = false);
    // Sets (or with "" clears) the own custom ID; gives the one the service stored.
    QCoro::Task<QString> setCustomID(QString customID);
    // The user ID a contact-card code belongs to.
    QCoro::Task<QString> cardOwner(QString code);
    // The custom ID learned for a user: nullopt when not learned, "" for none.
    std::optional<QString> cachedCustomID(const QString &userID) const;

    // ---- friends, requests and blacklist (every page read) ----
    QCoro::Task<QList<Person>> friends();
    QCoro::Task<bool> isStillFriend(QString userID);
    // Pending requests addressed to me.
    QCoro::Task<QList<FriendRequest>> incomingRequests();
    // My requests, in any state.
    QCoro::Task<QList<FriendRequest>> outgoingRequests();
    // Both lists merged, repeats dropped, newest first.
    QCoro::Task<QList<FriendRequest>> friendHistory();
    // Checks the target, then asks; fromChat marks a request made from a direct chat.
    QCoro::Task<void> addFriend(QString userID, QString text, bool fromChat = false);
    // Answers a request; a failure is dropped when the request already stands answered so.
    QCoro::Task<void> respondToRequest(FriendRequest request, bool accept);
    QCoro::Task<void> ensureFriend(QString userID);
    QCoro::Task<void> deleteFriend(QString userID);
    // Removal notes of the own profile ("dropped" and "wiped").
    QCoro::Task<void> noteFriendRemoved(QString userID);
    QCoro::Task<void> clearFriendBreak(QString userID);
    // The server's blacklist, then the own profile's remembered blocks.
    QCoro::Task<void> block(QString userID);
    QCoro::Task<void> unblock(QString userID);
    QCoro::Task<QList<Person>> blacklist();
    QCoro::Task<void> setRemark(QString friendUserID, QString remark);

    // ---- groups ----
    // Every joined group (pages of 100, at most 10 pages).
    QCoro::Task<QList<GroupRoom>> groups();
    QCoro::Task<std::optional<GroupRoom>> findGroup(QString groupID);
    QCoro::Task<GroupRoom> createGroup(QStringList memberUserIDs, QString name);
    struct GroupInfoSet {
        std::optional<QString> name;
        std::optional<QString> introduction;
        std::optional<QString> notification;
        std::optional<QString> faceURL;
        std::optional<QString> ex;
        std::optional<int64_t> applyMemberFriend;
        std::optional<int64_t> lookMemberInfo;
    };
    QCoro::Task<void> setGroupInfo(QString groupID, GroupInfoSet info);
    // Saves what `edited` changes against `base` onto a fresh read of the group (one write
    // at a time per group); gives the group as written.
    QCoro::Task<GroupRoom> saveGroupPrefs(GroupRoom base, GroupRoom edited);
    QCoro::Task<GroupRoom> changeGroup(QString groupID, GroupChange change);
    // The notice (text and at most 9 pictures), through the same queue.
    QCoro::Task<GroupRoom> setGroupNotice(GroupRoom group, QList<NoticeImage> images, QString text);
    QCoro::Task<void> setGroupMuted(QString groupID, bool muted);

    // ---- members ----
    struct MemberPage {
        QList<GroupMember> members;
        int64_t total = 0;
    };
    QCoro::Task<MemberPage> memberPage(QString groupID, int pageNumber, int pageSize);
    QCoro::Task<QList<GroupMember>> members(QString groupID);
    QCoro::Task<QList<GroupMember>> allMembers(QString groupID);
    QCoro::Task<void> setMemberRole(QString groupID, QString userID, bool makeAdmin);
    QCoro::Task<void> muteMember(QString groupID, QString userID, int64_t seconds);
    QCoro::Task<void> unmuteMember(QString groupID, QString userID);
    QCoro::Task<void> kickMember(QString groupID, QString userID);
    QCoro::Task<void> quitGroup(QString groupID);
    QCoro::Task<void> dismissGroup(QString groupID);

    // ---- invitations ----
    QCoro::Task<void> inviteToGroup(QString groupID, QStringList userIDs);
    QCoro::Task<void> offerGroupInvite(QString groupID, QString inviteeID);
    QCoro::Task<void> acceptGroupInvite(QString groupID, QString inviterID);

    // ---- device list (each gives the list as written, or as found where nothing is) ----
    QCoro::Task<QList<LoginDevice>> noteDevice(LoginDevice device, bool addWhenMissing);
    // Without onlyID keeps only keepID; with onlyID drops only that device.
    QCoro::Task<QList<LoginDevice>> dropDevices(QString keepID, QString onlyID = {});
    QCoro::Task<QList<LoginDevice>> dropStaleDevices(QString keepID, int64_t before);
    QCoro::Task<QList<LoginDevice>> renameDevice(QString alias, QString deviceID);

    // ---- history, read cursors and removal ----
    // Conversation IDs: "si_" + the two user IDs in ascending order joined by "_", or
    // "sg_" + the group ID.
    QCoro::Task<QList<TextMessage>> pullSeqRange(QString conversationID, int64_t firstSeq, int64_t lastSeq);
    QCoro::Task<ChatHistory> recentMessages();
    QCoro::Task<QList<TextMessage>> messagesAround(QString conversationID, QString clientMsgID, int64_t seq = 0);
    // The read cursors of these conversations (none given: of all the user's).
    QCoro::Task<QHash<QString, ReadCursor>> readCursors(QStringList conversationIDs = {});
    QCoro::Task<void> markConversationRead(QString conversationID, int64_t hasReadSeq, QList<int64_t> seqs);
    QCoro::Task<void> rememberGroupRead(QString groupID, int64_t seq);
    QCoro::Task<void> revokeMine(QString conversationID, int64_t seq);
    QCoro::Task<void> deleteForMe(QString conversationID, QList<int64_t> seqs);
    // everyone: the server clears it for every member too (its delete-sync option for
    // the others), as far as the group's clear policy lets me.
    QCoro::Task<void> clearConversation(QString conversationID, bool everyone = false);

    // ---- uploads (social_upload.cpp) ----
    // Stores the bytes (or, when they are empty, the file at path of size bytes) and
    // gives the stored object's URL. The storage POST is limited to timeoutMs.
    QCoro::Task<QString> uploadBytes(QByteArray bytes, QString contentType, QString fileName, QString path = {},
                                     int64_t size = 0, int64_t timeoutMs = 60'000);
    QCoro::Task<QString> uploadChannelBytes(QString channelID, QByteArray bytes, QString contentType,
                                            QString fileName, QString path = {}, int64_t size = 0,
                                            int64_t timeoutMs = 60'000);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace mv
