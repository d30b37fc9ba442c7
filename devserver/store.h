#pragma once
// The state of the local service: accounts, tokens, friendships, groups, conversations and
// their messages. Kept in memory; with a data folder every change is also written to an
// SQLite file there and read back at the next start.

#include "msg_record.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QObject;
class QSqlDatabase;
class QSqlQuery;

namespace devserver {

struct User {
    QString userID;
    QString email; // lower case
    QString nickname;
    QString faceURL;
    QString ex;
    QString customID; // public ID of the alias service; empty for none
    qint64 createTime = 0;
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
    QString status = QStringLiteral("normal"); // standing: normal, muted, banned, deleted
    qint64 until = 0;
    qint64 reset = 0;
    QSet<QString> knownDevices;
};

struct TokenRecord {
    QString jti;
    QString userID;
    int platform = 0;
    qint64 exp = 0; // seconds since the epoch
    bool kicked = false;
    QString device; // the device ("X-Mv-Device") it was issued to; empty when unknown
};

struct Friend {
    QString remark;
    qint64 createTime = 0;
};

struct Member {
    QString userID;
    int roleLevel = 20; // 100 owner, 60 admin, 20 member
    qint64 joinTime = 0;
    QString nickname;
    qint64 muteEndTime = 0; // ms; 0 for not muted
    qint64 joinSeq = 0;     // the group's max seq when joining (history off: reads start after it)
    bool heldByService = false; // the mute was put on by the service ("adminMuted"): only the owner lifts it
};

struct Group {
    QString groupID;
    QString groupName;
    QString ownerUserID;
    QString creatorUserID;
    QString faceURL;
    QString introduction;
    QString notification;
    QString ex;
    qint64 createTime = 0;
    int status = 0; // 0 normal, 2 dismissed, 3 muted
    QMap<QString, Member> members;
    qint64 notificationUpdateTime = 0; // ms
    QString notificationUserID;
    // The join link of the invite service.
    QString linkCode;
    bool isPublic = false;
    bool history = true; // new members read the messages sent before they joined
    QStringList removed;   // users once removed: a public join link no longer lets them in
};

// ---- the social graph beyond friendships (requests, blacklists, DM rules, offers, tickets) ----
struct FriendApply {
    QString fromUserID;
    QString toUserID;
    QString reqMsg;
    QString ex;
    int handleResult = 0; // 0 pending, 1 accepted, -1 refused
    QString handleMsg;
    qint64 createTime = 0;
    qint64 handleTime = 0;
};

// An "ask" invitation registered by its inviter; spent by the accept.
struct GroupOffer {
    QString groupID;
    QString inviterID;
    QString inviteeID;
    qint64 expires = 0; // ms
};

struct InviteTicket {
    QString ticket;
    QString kind; // "group"
    QString id;   // group ID
    QString to;   // "u:" + user ID or "g:" + group ID
    QString maker;
    qint64 expires = 0; // ms
};

struct ConvUser {
    qint64 hasReadSeq = 0;
    qint64 minSeq = 0; // messages below are cleared for this user
    QSet<qint64> deleted;
};

struct Conversation {
    QString conversationID;
    qint64 maxSeq = 0;
    std::map<qint64, MsgRecord> messages;
    QHash<QString, qint64> bySender; // sendID + "\n" + clientMsgID -> seq
    QHash<QString, ConvUser> users;
};

class Store {
public:
    Store();
    ~Store();
    // Opens (creating) the database in the folder and loads it. False when it cannot.
    bool open(const QString &dir, QString *error);
    bool persistent() const { return m_db != nullptr; }

    QHash<QString, User> users;
    QHash<QString, QString> userByEmail; // email -> userID
    QHash<QString, QString> userByCustomID; // lower-case custom ID -> userID
    QHash<QString, TokenRecord> tokens;  // jti -> record
    QHash<QString, QHash<QString, Friend>> friends; // owner -> friend -> record
    QHash<QString, Group> groups;
    QHash<QString, Conversation> conversations;
    QHash<QString, QString> mailLang; // email -> language
    QHash<QString, QByteArray> settings; // secret, manifest, announcements
    QHash<QString, FriendApply> applies;      // from + "|" + to
    QHash<QString, QHash<QString, qint64>> blacks; // owner -> blocked user -> createTime
    QHash<QString, QString> dmAllow;          // user -> "all" or "friends"
    QHash<QString, GroupOffer> offers;        // group + "|" + inviter + "|" + invitee
    QHash<QString, InviteTicket> tickets;     // ticket -> record

    // Write-through of one changed item (no-ops without a database).
    void saveUser(const User &user);
    void saveToken(const TokenRecord &token);
    void dropToken(const QString &jti);
    void saveFriend(const QString &owner, const QString &friendID);
    void dropFriend(const QString &owner, const QString &friendID);
    void saveGroup(const Group &group);
    void saveMessage(const QString &conversationID, const MsgRecord &message);
    void saveConvUser(const QString &conversationID, const QString &userID);
    void saveMailLang(const QString &email);
    void saveSetting(const QString &key);
    void saveApply(const FriendApply &apply);
    void saveBlack(const QString &owner, const QString &blocked);
    void dropBlack(const QString &owner, const QString &blocked);
    void saveDmAllow(const QString &userID);
    void saveOffer(const GroupOffer &offer);
    void dropOffer(const QString &key);
    void saveTicket(const InviteTicket &ticket);
    void dropTicket(const QString &ticket);

    // The records of the later services (stored objects, sticker shelves, moments): one
    // JSON value per kind and key, as the service last wrote it. `kept` mirrors the table.
    QHash<QString, QMap<QString, QByteArray>> kept;
    // Writes the record when it differs from the one kept.
    void keep(const QString &kind, const QString &key, const QByteArray &value);
    void dropKept(const QString &kind, const QString &key);
    // Makes the kind hold exactly these records: changed ones are written, missing ones dropped.
    void keepAll(const QString &kind, const QMap<QString, QByteArray> &records);

    Conversation &conversation(const QString &conversationID);

    // Writes are gathered into one transaction per turn of the event loop and committed
    // when the turn ends (or at flush()). Whatever tells a client that a change holds (a
    // send's acknowledgement) goes through afterCommit, so nothing acknowledged is lost
    // when the process is killed.
    void flush();
    void afterCommit(std::function<void()> then);

private:
    bool exec(const QString &sql);
    void loadSocial(QSqlQuery &q);
    void saveSocial(const QString &kind, const QString &key, const json::object *value);
    // Opens the turn's transaction if none is open (before a write).
    void touch();
    void load();
    std::unique_ptr<QSqlDatabase> m_db;
    QString m_connection;
    bool m_inTransaction = false;
    std::unique_ptr<QObject> m_turn; // context of the end-of-turn commit
    std::vector<std::function<void()>> m_afterCommit;
};

} // namespace devserver
