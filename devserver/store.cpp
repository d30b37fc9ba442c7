/*
 * Holds the server's state in memory maps and mirrors it in one SQLite file. open() prepares the
 * folder and the schema and then calls load(), which fills the maps; later reads use the maps, and
 * the save and drop methods write single rows. Several savers take only a key and read the value
 * from the maps, so memory must be changed before they are called. Writers that call touch() share
 * one transaction, which flush() commits when control returns to the event loop, and afterCommit()
 * holds work back until then. Without an open database the writers do nothing.
 */
#include "store.h"

#include "json_util.h"
#include "wire.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <fcntl.h>
#include <unistd.h>

namespace devserver {

Store::Store() = default;

// The order matters: pending writes are committed first, then the handle is released, because Qt
// warns about a connection removed while a QSqlDatabase still refers to it.
Store::~Store()
{
    flush();
    if (m_db) {
        m_db->close();
        m_db.reset();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// For statements without bound values. It needs an open m_db, which the callers make sure of.
bool Store::exec(const QString &sql)
{
    QSqlQuery q(*m_db);
    return q.exec(sql);
}

// Opens the turn's transaction at the first write and schedules its commit; later writes in the
// same turn find it open and return. Three saves made in one request thus cost one commit instead
// of three. If BEGIN fails, the statement that follows is committed by itself.
void Store::touch()
{
    if (!m_db || m_inTransaction)
        return;
    m_inTransaction = exec(QStringLiteral("BEGIN"));
    if (!m_inTransaction)
        return;
    // The timer is tied to this object, which goes with the store, so a scheduled flush cannot run
    // on a destroyed store.
    if (!m_turn)
        m_turn = std::make_unique<QObject>();
    // A delay of zero fires once control is back in the event loop, after the code now running has
    // made its other writes.
    QTimer::singleShot(0, m_turn.get(), [this] { flush(); });
}

// Commits the open transaction, if there is one, and then runs the waiting callbacks. It may be
// called early: the timer that fires later then finds nothing to do, or commits a newer
// transaction sooner.
void Store::flush()
{
    if (m_inTransaction) {
        m_inTransaction = false;
        exec(QStringLiteral("COMMIT"));
    }
    // The list is emptied before the first callback runs. A callback that writes can open a new
    // transaction and queue further work without changing the list being walked.
    for (auto &then : std::exchange(m_afterCommit, {}))
        then();
}

// Runs the work after the commit of the current transaction, or at once when none is open. Call it
// after the writes it depends on, because before them there may be no transaction to wait for.
void Store::afterCommit(std::function<void()> then)
{
    if (m_inTransaction)
        m_afterCommit.push_back(std::move(then));
    else
        then();
}

namespace {

// The data folder holds the token-signing secret: the folder is the owner's alone, and
// the database is created 0600 before SQLite opens it, which gives its side files
// (-wal, -shm) the same mode.
bool makePrivate(const QString &dir, QString *error)
{
    // mkpath() also succeeds when the folder is already there, so its permissions are narrowed on
    // every start and not only on creation.
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString base = QDir(dir).filePath(QStringLiteral("devserver.sqlite"));
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    if (!QFile::exists(base)) {
        // Creating the file here sets its mode from the first moment; left to SQLite, it would get
        // a mode decided by the process's umask. SQLite treats the empty file as a new database.
        const int fd = ::open(QFile::encodeName(base).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = QStringLiteral("cannot create %1").arg(base);
            return false;
        }
        ::close(fd);
    }
    // Narrows files left by earlier runs as well. The empty suffix stands for the database itself,
    // and side files that do not exist are passed over.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString path = base + QLatin1String(suffix);
        if (QFile::exists(path))
            QFile::setPermissions(path, owner);
    }
    return true;
}

} // namespace

// Prepares the folder, opens the connection, creates absent tables and loads the maps, in that
// order. Returns false with a text in error when one of the checked steps fails.
bool Store::open(const QString &dir, QString *error)
{
    if (!makePrivate(dir, error))
        return false;
    // Qt keeps connections in a table by name for the whole process, so a random name lets several
    // stores be open side by side.
    m_connection = QStringLiteral("devserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_db = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection));
    m_db->setDatabaseName(QDir(dir).filePath(QStringLiteral("devserver.sqlite")));
    if (!m_db->open()) {
        *error = m_db->lastError().text();
        // The handle must be gone before the connection is removed, as in the destructor. A null
        // m_db afterwards makes the savers return without writing.
        m_db.reset();
        QSqlDatabase::removeDatabase(m_connection);
        return false;
    }
    const char *schema[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS users(userID TEXT PRIMARY KEY, email TEXT UNIQUE, nickname TEXT, faceURL TEXT,"
        " ex TEXT, createTime INTEGER, salt BLOB, hash BLOB, iterations INTEGER, status TEXT, until INTEGER,"
        " reset INTEGER, devices TEXT, customID TEXT)",
        "CREATE TABLE IF NOT EXISTS tokens(jti TEXT PRIMARY KEY, userID TEXT, platform INTEGER, exp INTEGER, kicked INTEGER)",
        "CREATE TABLE IF NOT EXISTS friends(owner TEXT, friend TEXT, remark TEXT, createTime INTEGER, PRIMARY KEY(owner, friend))",
        "CREATE TABLE IF NOT EXISTS groups(groupID TEXT PRIMARY KEY, data TEXT)",
        "CREATE TABLE IF NOT EXISTS messages(conv TEXT, seq INTEGER, record BLOB, PRIMARY KEY(conv, seq))",
        "CREATE TABLE IF NOT EXISTS conv_users(conv TEXT, userID TEXT, hasReadSeq INTEGER, minSeq INTEGER, deleted TEXT,"
        " PRIMARY KEY(conv, userID))",
        "CREATE TABLE IF NOT EXISTS mail_lang(email TEXT PRIMARY KEY, lang TEXT)",
        "CREATE TABLE IF NOT EXISTS settings(k TEXT PRIMARY KEY, v BLOB)",
        "CREATE TABLE IF NOT EXISTS social(kind TEXT, k TEXT, v TEXT, PRIMARY KEY(kind, k))",
        "CREATE TABLE IF NOT EXISTS kept(kind TEXT, k TEXT, v BLOB, PRIMARY KEY(kind, k))",
    };
    for (const char *sql : schema) {
        if (!exec(QString::fromLatin1(sql))) {
            *error = m_db->lastError().text();
            return false;
        }
    }
    exec(QStringLiteral("ALTER TABLE users ADD COLUMN customID TEXT")); // fails harmlessly when present
    // The tokens table is created without this column, so on a new database this statement adds
    // it. Both ALTER statements must run before load(), whose queries name the two columns.
    exec(QStringLiteral("ALTER TABLE tokens ADD COLUMN device TEXT"));  // fails harmlessly when present
    load();
    return true;
}

// Sorted because a QSet has no fixed order; the same devices then give the same text.
static QString devicesText(const QSet<QString> &devices)
{
    QStringList list(devices.begin(), devices.end());
    list.sort();
    return QString::fromUtf8(toBytes(jstrList(list)));
}

// Fills the maps from the tables. It reads columns by position, so each SELECT list and the
// indexes below it must change together. Damaged JSON or records are skipped or left at defaults
// and do not stop the start.
void Store::load()
{
    QSqlQuery q(*m_db);
    q.exec(QStringLiteral("SELECT userID, email, nickname, faceURL, ex, createTime, salt, hash, iterations, status, until,"
                          " reset, devices, customID FROM users"));
    while (q.next()) {
        User u;
        u.userID = q.value(0).toString();
        u.email = q.value(1).toString();
        u.nickname = q.value(2).toString();
        u.faceURL = q.value(3).toString();
        u.ex = q.value(4).toString();
        u.createTime = q.value(5).toLongLong();
        u.salt = q.value(6).toByteArray();
        u.hash = q.value(7).toByteArray();
        u.iterations = q.value(8).toInt();
        u.status = q.value(9).toString();
        u.until = q.value(10).toLongLong();
        u.reset = q.value(11).toLongLong();
        // Text that is not a JSON array leaves the user with no known devices, and entries that
        // are not strings are passed over.
        if (const auto v = parseJson(q.value(12).toString().toUtf8()); v && v->is_array()) {
            for (const json::value &d : v->get_array()) {
                if (d.is_string())
                    u.knownDevices.insert(qstr(d.get_string()));
            }
        }
        u.customID = q.value(13).toString();
        userByEmail.insert(u.email, u.userID);
        // Indexed in lower case, so lookups must use lower case too. Users without a custom ID are
        // left out, as they would all share the empty key.
        if (!u.customID.isEmpty())
            userByCustomID.insert(u.customID.toLower(), u.userID);
        users.insert(u.userID, u);
    }
    q.exec(QStringLiteral("SELECT jti, userID, platform, exp, kicked, device FROM tokens"));
    while (q.next()) {
        TokenRecord t{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toLongLong(),
                      q.value(4).toBool(), q.value(5).toString()};
        tokens.insert(t.jti, t);
    }
    q.exec(QStringLiteral("SELECT owner, friend, remark, createTime FROM friends"));
    while (q.next())
        friends[q.value(0).toString()].insert(q.value(1).toString(), Friend{q.value(2).toString(), q.value(3).toLongLong()});
    q.exec(QStringLiteral("SELECT groupID, data FROM groups"));
    while (q.next()) {
        const auto v = parseJson(q.value(1).toString().toUtf8());
        // A group whose JSON cannot be read is left out of memory, while its row stays in the
        // table.
        if (!v || !v->is_object())
            continue;
        const json::object &o = v->get_object();
        // A missing key or a value of another type gives an empty string here, and 0 in the helper
        // for numbers. This lets rows without some of the keys load.
        auto text = [&o](const char *k) {
            const json::value *x = o.if_contains(k);
            return x && x->is_string() ? qstr(x->get_string()) : QString();
        };
        auto number = [&o](const char *k) {
            const json::value *x = o.if_contains(k);
            return x && x->is_int64() ? x->get_int64() : qint64(0);
        };
        Group g;
        g.groupID = q.value(0).toString();
        g.groupName = text("groupName");
        g.ownerUserID = text("ownerUserID");
        g.creatorUserID = text("creatorUserID");
        g.faceURL = text("faceURL");
        g.introduction = text("introduction");
        g.notification = text("notification");
        g.ex = text("ex");
        g.createTime = number("createTime");
        g.status = int(number("status"));
        g.notificationUpdateTime = number("notificationUpdateTime");
        g.notificationUserID = text("notificationUserID");
        g.linkCode = text("linkCode");
        g.isPublic = number("public") != 0;
        // A missing key counts as history being on, and only a stored 0 turns it off. The public
        // flag above works the other way: missing means not public.
        g.history = !o.contains("history") || number("history") != 0;
        if (const json::value *rs = o.if_contains("removed"); rs && rs->is_array()) {
            for (const json::value &r : rs->get_array()) {
                if (r.is_string())
                    g.removed.append(qstr(r.get_string()));
            }
        }
        if (const json::value *ms = o.if_contains("members"); ms && ms->is_array()) {
            for (const json::value &mv : ms->get_array()) {
                if (!mv.is_object())
                    continue;
                const json::object &mo = mv.get_object();
                Member m;
                const json::value *id = mo.if_contains("userID");
                // The user ID is the key in the group's member map, so an entry without one is
                // dropped. The other fields are optional and keep the Member defaults.
                if (!id || !id->is_string())
                    continue;
                m.userID = qstr(id->get_string());
                if (const json::value *x = mo.if_contains("roleLevel"); x && x->is_int64())
                    m.roleLevel = int(x->get_int64());
                if (const json::value *x = mo.if_contains("joinTime"); x && x->is_int64())
                    m.joinTime = x->get_int64();
                if (const json::value *x = mo.if_contains("nickname"); x && x->is_string())
                    m.nickname = qstr(x->get_string());
                if (const json::value *x = mo.if_contains("muteEndTime"); x && x->is_int64())
                    m.muteEndTime = x->get_int64();
                if (const json::value *x = mo.if_contains("joinSeq"); x && x->is_int64())
                    m.joinSeq = x->get_int64();
                // This flag is stored as a JSON boolean, unlike the group's public and history
                // flags, which are stored as 0 or 1.
                if (const json::value *x = mo.if_contains("heldByService"); x && x->is_bool())
                    m.heldByService = x->get_bool();
                g.members.insert(m.userID, m);
            }
        }
        groups.insert(g.groupID, g);
    }
    q.exec(QStringLiteral("SELECT conv, seq, record FROM messages ORDER BY conv, seq"));
    while (q.next()) {
        // A record that does not decode is skipped, so one damaged row does not cost the rest of
        // the conversation.
        try {
            MsgRecord m = MsgRecord::decode(q.value(2).toByteArray());
            Conversation &c = conversation(q.value(0).toString());
            // The seq column decides, whatever the decoded record holds, because the row is keyed
            // by it. maxSeq grows to the highest number loaded: rows 1, 2 and 5 give 5.
            m.seq = q.value(1).toLongLong();
            c.maxSeq = std::max(c.maxSeq, m.seq);
            // Maps sender and client message ID, joined by a line feed, to the seq. Messages
            // without a client ID are left out, since those of one sender would overwrite each
            // other. This comes before the record is moved into the map below.
            if (!m.clientMsgID.isEmpty())
                c.bySender.insert(m.sendID + QLatin1Char('\n') + m.clientMsgID, m.seq);
            c.messages[m.seq] = std::move(m);
        } catch (const wire::WireError &) {
        }
    }
    q.exec(QStringLiteral("SELECT conv, userID, hasReadSeq, minSeq, deleted FROM conv_users"));
    while (q.next()) {
        ConvUser cu;
        cu.hasReadSeq = q.value(2).toLongLong();
        cu.minSeq = q.value(3).toLongLong();
        if (const auto v = parseJson(q.value(4).toString().toUtf8()); v && v->is_array()) {
            for (const json::value &s : v->get_array()) {
                if (s.is_int64())
                    cu.deleted.insert(s.get_int64());
            }
        }
        // conversation() creates the entry when it has no readable messages, so read positions
        // survive without them.
        conversation(q.value(0).toString()).users.insert(q.value(1).toString(), cu);
    }
    q.exec(QStringLiteral("SELECT email, lang FROM mail_lang"));
    while (q.next())
        mailLang.insert(q.value(0).toString(), q.value(1).toString());
    q.exec(QStringLiteral("SELECT k, v FROM settings"));
    while (q.next())
        settings.insert(q.value(0).toString(), q.value(1).toByteArray());
    // Reuses the same query object; its next exec() discards the finished result.
    loadSocial(q);
    q.exec(QStringLiteral("SELECT kind, k, v FROM kept"));
    while (q.next())
        kept[q.value(0).toString()].insert(q.value(1).toString(), q.value(2).toByteArray());
}

// Finds a conversation or creates an empty one in memory. Nothing is written to the database here,
// and a caller that only wants to look should use find, as saveConvUser does, so that no empty
// entry is left behind.
Conversation &Store::conversation(const QString &conversationID)
{
    auto it = conversations.find(conversationID);
    if (it == conversations.end()) {
        it = conversations.insert(conversationID, Conversation{});
        it->conversationID = conversationID;
    }
    return *it;
}

// Replaces the user's whole row, so u must be complete and not just hold the changed fields. The
// email column is UNIQUE, and INSERT OR REPLACE deletes any row that conflicts: saving an email
// held by another user ID would remove that user's row.
void Store::saveUser(const User &u)
{
    if (!m_db)
        return;
    touch();
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO users(userID, email, nickname, faceURL, ex, createTime, salt,"
                             " hash, iterations, status, until, reset, devices, customID)"
                             " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // The values are bound by position and must stay in the order of the column list above.
    for (const QVariant &v : {QVariant(u.userID), QVariant(u.email), QVariant(u.nickname), QVariant(u.faceURL),
                              QVariant(u.ex), QVariant(u.createTime), QVariant(u.salt), QVariant(u.hash),
                              QVariant(u.iterations), QVariant(u.status), QVariant(u.until), QVariant(u.reset),
                              QVariant(devicesText(u.knownDevices)), QVariant(u.customID)})
        q.addBindValue(v);
    q.exec();
}

// The columns are named because device is added by ALTER TABLE. A token is saved again under the
// same jti when its kicked state changes, which replaces the row.
void Store::saveToken(const TokenRecord &t)
{
    if (!m_db)
        return;
    touch();
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO tokens(jti, userID, platform, exp, kicked, device)"
                             " VALUES(?,?,?,?,?,?)"));
    q.addBindValue(t.jti);
    q.addBindValue(t.userID);
    q.addBindValue(t.platform);
    q.addBindValue(t.exp);
    q.addBindValue(t.kicked ? 1 : 0);
    q.addBindValue(t.device);
    q.exec();
}

// Removes only the row; the entry in the tokens map is the caller's to remove, and the other way
// round a token left in the table would be loaded again at the next start.
void Store::dropToken(const QString &jti)
{
    if (!m_db)
        return;
    touch();
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("DELETE FROM tokens WHERE jti = ?"));
    q.addBindValue(jti);
    q.exec();
}

// Writes what the friends map holds now, so the caller changes the map first. A pair not in the
// map would be stored with an empty remark. Each row is one direction: owner to friend.
void Store::saveFriend(const QString &owner, const QString &friendID)
{
    if (!m_db)
        return;
    touch();
    const Friend f = friends.value(owner).value(friendID);
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO friends VALUES(?,?,?,?)"));
    q.addBindValue(owner);
    q.addBindValue(friendID);
    q.addBindValue(f.remark);
    q.addBindValue(f.createTime);
    q.exec();
}

// Deletes one direction only; the opposite pair has its own row and needs its own call.
void Store::dropFriend(const QString &owner, const QString &friendID)
{
    if (!m_db)
        return;
    touch();
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("DELETE FROM friends WHERE owner = ? AND friend = ?"));
    q.addBindValue(owner);
    q.addBindValue(friendID);
    q.exec();
}

// Stores the group as one JSON value, members included, so changing one member rewrites the whole
// row. The key names must match those load() reads, and the group ID is kept only in the row's
// key.
void Store::saveGroup(const Group &g)
{
    if (!m_db)
        return;
    touch();
    json::object o;
    o["groupName"] = jstr(g.groupName);
    o["ownerUserID"] = jstr(g.ownerUserID);
    o["creatorUserID"] = jstr(g.creatorUserID);
    o["faceURL"] = jstr(g.faceURL);
    o["introduction"] = jstr(g.introduction);
    o["notification"] = jstr(g.notification);
    o["ex"] = jstr(g.ex);
    o["createTime"] = g.createTime;
    o["status"] = g.status;
    o["notificationUpdateTime"] = g.notificationUpdateTime;
    o["notificationUserID"] = jstr(g.notificationUserID);
    o["linkCode"] = jstr(g.linkCode);
    // Written as integers, because load() reads both flags through its number helper, which gives
    // 0 for a JSON boolean.
    o["public"] = qint64(g.isPublic ? 1 : 0);
    o["history"] = qint64(g.history ? 1 : 0);
    json::array removed;
    for (const QString &id : g.removed)
        removed.push_back(jstr(id));
    o["removed"] = std::move(removed);
    json::array members;
    for (const Member &m : g.members)
        members.push_back(json::object{{"userID", jstr(m.userID)},
                                       {"roleLevel", m.roleLevel},
                                       {"joinTime", m.joinTime},
                                       {"nickname", jstr(m.nickname)},
                                       {"muteEndTime", m.muteEndTime},
                                       {"joinSeq", m.joinSeq},
                                       {"heldByService", m.heldByService}});
    o["members"] = std::move(members);
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO groups VALUES(?,?)"));
    q.addBindValue(g.groupID);
    q.addBindValue(QString::fromUtf8(toBytes(o)));
    q.exec();
}

// The row is keyed by conversation and seq, so saving a changed message under the same seq
// replaces the earlier record. m.seq must therefore be assigned before this call.
void Store::saveMessage(const QString &conversationID, const MsgRecord &m)
{
    if (!m_db)
        return;
    touch();
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO messages VALUES(?,?,?)"));
    q.addBindValue(conversationID);
    q.addBindValue(m.seq);
    q.addBindValue(m.encode());
    q.exec();
}

// Writes one user's read position, lower bound and deleted messages as they stand in memory. A
// conversation or user not found there is written with the default values.
void Store::saveConvUser(const QString &conversationID, const QString &userID)
{
    if (!m_db)
        return;
    touch();
    // Looked up in place: a copy of the conversation would copy all its messages.
    const auto conv = conversations.constFind(conversationID);
    const ConvUser cu = conv == conversations.constEnd() ? ConvUser() : conv->users.value(userID);
    // Sorted so that equal sets give equal text: {7, 3} is stored as [3,7].
    QList<qint64> deleted(cu.deleted.begin(), cu.deleted.end());
    std::sort(deleted.begin(), deleted.end());
    json::array list;
    for (qint64 s : deleted)
        list.push_back(s);
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO conv_users VALUES(?,?,?,?,?)"));
    q.addBindValue(conversationID);
    q.addBindValue(userID);
    q.addBindValue(cu.hasReadSeq);
    q.addBindValue(cu.minSeq);
    q.addBindValue(QString::fromUtf8(toBytes(list)));
    q.exec();
}

// Reads the language from mailLang, so the map must be set before the call.
void Store::saveMailLang(const QString &email)
{
    if (!m_db)
        return;
    touch();
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO mail_lang VALUES(?,?)"));
    q.addBindValue(email);
    q.addBindValue(mailLang.value(email));
    q.exec();
}

// Like saveMailLang, writes the value now in the settings map; a key that is not there is stored
// with an empty value.
void Store::saveSetting(const QString &key)
{
    if (!m_db)
        return;
    touch();
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings VALUES(?,?)"));
    q.addBindValue(key);
    q.addBindValue(settings.value(key));
    q.exec();
}

// ---------------------------------------------------------------- social graph
// Requests, blacklists, DM rules, offers and tickets: one table, one JSON value per row.

namespace {

// The short key names are the stored format and must agree with those read back in loadSocial().
json::object applyJson(const FriendApply &a)
{
    return json::object{{"from", jstr(a.fromUserID)}, {"to", jstr(a.toUserID)},   {"reqMsg", jstr(a.reqMsg)},
                        {"ex", jstr(a.ex)},           {"result", a.handleResult}, {"handleMsg", jstr(a.handleMsg)},
                        {"createTime", a.createTime}, {"handleTime", a.handleTime}};
}

// Gives 0 for a missing key or a value that is not a signed 64-bit integer, so a stored time of 0
// and an absent one look the same.
qint64 numberAt(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    return v && v->is_int64() ? v->get_int64() : 0;
}

} // namespace

// Sends each row to its map by the kind column. Rows that are not JSON objects and rows of an
// unknown kind are passed over and stay in the table.
void Store::loadSocial(QSqlQuery &q)
{
    q.exec(QStringLiteral("SELECT kind, k, v FROM social"));
    while (q.next()) {
        const QString kind = q.value(0).toString();
        const QString key = q.value(1).toString();
        const auto v = parseJson(q.value(2).toString().toUtf8());
        if (!v || !v->is_object())
            continue;
        const json::object &o = v->get_object();
        if (kind == QLatin1String("apply")) {
            FriendApply a{textAt(o, "from"),        textAt(o, "to"),           textAt(o, "reqMsg"),
                          textAt(o, "ex"),          int(numberAt(o, "result")), textAt(o, "handleMsg"),
                          numberAt(o, "createTime"), numberAt(o, "handleTime")};
            applies.insert(key, a);
        } else if (kind == QLatin1String("black")) {
            // Owner and user are read from the value, so the joined row key "owner|user" never has
            // to be split.
            blacks[textAt(o, "owner")].insert(textAt(o, "user"), numberAt(o, "at"));
        } else if (kind == QLatin1String("dm")) {
            dmAllow.insert(key, textAt(o, "allow"));
        } else if (kind == QLatin1String("offer")) {
            offers.insert(key, GroupOffer{textAt(o, "groupID"), textAt(o, "inviter"), textAt(o, "invitee"),
                                          numberAt(o, "expires")});
        } else if (kind == QLatin1String("ticket")) {
            // The ticket's own text is the row key and is not repeated in the value. The "kind"
            // read here is a field of the ticket, not the row's kind column, which is "ticket" for
            // all of these.
            tickets.insert(key, InviteTicket{key, textAt(o, "kind"), textAt(o, "id"), textAt(o, "to"),
                                             textAt(o, "maker"), numberAt(o, "expires")});
        }
    }
}

// Writes one row, or deletes it when value is null. It does not open a transaction itself: inside
// one begun by touch() the row is committed with the rest, and otherwise SQLite commits it at
// once.
void Store::saveSocial(const QString &kind, const QString &key, const json::object *value)
{
    if (!m_db)
        return;
    QSqlQuery q(*m_db);
    if (value) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO social VALUES(?,?,?)"));
        q.addBindValue(kind);
        q.addBindValue(key);
        q.addBindValue(QString::fromUtf8(toBytes(*value)));
    } else {
        q.prepare(QStringLiteral("DELETE FROM social WHERE kind = ? AND k = ?"));
        q.addBindValue(kind);
        q.addBindValue(key);
    }
    q.exec();
}

// The key joins sender and receiver, so a new request from "u1" to "u2" replaces the former
// "u1|u2", while "u2|u1" is a separate row.
void Store::saveApply(const FriendApply &apply)
{
    const json::object o = applyJson(apply);
    saveSocial(QStringLiteral("apply"), apply.fromUserID + QLatin1Char('|') + apply.toUserID, &o);
}

// The time comes from the blacks map, so the entry must be there before the call; otherwise 0 is
// stored.
void Store::saveBlack(const QString &owner, const QString &blocked)
{
    const json::object o{{"owner", jstr(owner)}, {"user", jstr(blocked)}, {"at", blacks.value(owner).value(blocked)}};
    saveSocial(QStringLiteral("black"), owner + QLatin1Char('|') + blocked, &o);
}

void Store::dropBlack(const QString &owner, const QString &blocked)
{
    saveSocial(QStringLiteral("black"), owner + QLatin1Char('|') + blocked, nullptr);
}

// Reads the rule from dmAllow, which must be set first. The row key is the plain user ID, as
// loadSocial() expects.
void Store::saveDmAllow(const QString &userID)
{
    const json::object o{{"allow", jstr(dmAllow.value(userID))}};
    saveSocial(QStringLiteral("dm"), userID, &o);
}

void Store::saveOffer(const GroupOffer &offer)
{
    const json::object o{{"groupID", jstr(offer.groupID)}, {"inviter", jstr(offer.inviterID)},
                         {"invitee", jstr(offer.inviteeID)}, {"expires", offer.expires}};
    saveSocial(QStringLiteral("offer"), offer.groupID + QLatin1Char('|') + offer.inviterID + QLatin1Char('|') + offer.inviteeID,
               &o);
}

// Takes the joined key that saveOffer() builds, such as "g1|u1|u2" for group, inviter and invitee.
void Store::dropOffer(const QString &key) { saveSocial(QStringLiteral("offer"), key, nullptr); }

void Store::dropTicket(const QString &ticket) { saveSocial(QStringLiteral("ticket"), ticket, nullptr); }

void Store::saveTicket(const InviteTicket &t)
{
    const json::object o{{"kind", jstr(t.kind)}, {"id", jstr(t.id)},       {"to", jstr(t.to)},
                         {"maker", jstr(t.maker)}, {"expires", t.expires}};
    saveSocial(QStringLiteral("ticket"), t.ticket, &o);
}

// ---------------------------------------------------------------- later services

void Store::keep(const QString &kind, const QString &key, const QByteArray &value)
{
    if (!m_db)
        return;
    // The map mirrors the table's rows of this kind, so an unchanged value needs no statement and
    // opens no transaction. Callers can therefore keep the same record repeatedly at little cost.
    // Without a database the map is not filled either.
    QMap<QString, QByteArray> &rows = kept[kind];
    if (const auto it = rows.constFind(key); it != rows.constEnd() && *it == value)
        return;
    rows.insert(key, value);
    touch();
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO kept VALUES(?,?,?)"));
    q.addBindValue(kind);
    q.addBindValue(key);
    q.addBindValue(value);
    q.exec();
}

// Removes the record from the map and the table. The map was filled from the table in load(), so a
// key that is absent there has no row to delete and the call ends early.
void Store::dropKept(const QString &kind, const QString &key)
{
    if (!m_db)
        return;
    const auto rows = kept.find(kind);
    if (rows == kept.end() || !rows->contains(key))
        return;
    rows->remove(key);
    touch();
    QSqlQuery q(*m_db);
    q.prepare(QStringLiteral("DELETE FROM kept WHERE kind = ? AND k = ?"));
    q.addBindValue(kind);
    q.addBindValue(key);
    q.exec();
}

// Makes the kept records of a kind equal to the given ones with the fewest writes. With a=1 and
// b=2 kept, and b=2 and c=3 given, a is deleted, b is left alone and c is inserted. An empty map
// deletes all records of the kind.
void Store::keepAll(const QString &kind, const QMap<QString, QByteArray> &records)
{
    if (!m_db)
        return;
    QStringList gone;
    // A copy, so the walk does not depend on the map that dropKept() changes; QMap shares its
    // data, which makes the copy cheap.
    const QMap<QString, QByteArray> before = kept.value(kind);
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!records.contains(it.key()))
            gone.append(it.key());
    }
    for (const QString &key : gone)
        dropKept(kind, key);
    // keep() compares each value with the one held, so only new or changed records reach the
    // database.
    for (auto it = records.constBegin(); it != records.constEnd(); ++it)
        keep(kind, it.key(), it.value());
}

} // namespace devserver
