#include "core/local_store.h"

#include "core/clock.h"
#include "core/json.h"
#include "zindle/build_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mv {

namespace {

// How a value is kept: the type tag says which typed read may see it.
enum class Kind : int { string = 1, integer = 2, real = 3, boolean = 4, stringList = 5 };

struct Entry {
    Kind kind;
    QVariant value; // string: UTF-8 QByteArray; integer: qlonglong; real: double; boolean: bool; list: QStringList
};

constexpr char kConnection[] = "zindle.settings";

constexpr char kCheckpointConnection[] = "zindle.settings.checkpoint";

class Store;
Store &store();

// The store's folder lists the names of what the user keeps, and its file holds the
// user's chats: both are the user's alone from the moment they exist, never after a
// later chmod. A mode given at creation can only be narrowed by the umask.

// Makes the folder and whatever parents are missing, each private as it is made.
void makePrivateFolder(const QString &folder)
{
    QStringList missing;
    for (QString at = QDir::cleanPath(folder); !at.isEmpty() && !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    for (const QString &path : std::as_const(missing)) {
#ifdef Q_OS_UNIX
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return;
#else
        if (!QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return;
#endif
    }
}

// Creates the store's file, empty (SQLite takes an empty file as an empty database),
// before SQLite opens it; SQLite would create it with the umask's mode. Its log files
// take the mode of the file. An existing file is left as it is.
void makePrivateFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
#else
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.close();
#endif
}

// Copies the write-ahead log back into the database file on a thread of its own, so
// a write on the UI thread only appends to the log (no fsync, no copy). Once a copy
// has caught up, the next write starts the log from its beginning again.
class Checkpointer {
public:
    explicit Checkpointer(QString path) : m_path(std::move(path)), m_thread([this] { run(); }) {}
    ~Checkpointer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // A write finished: copy the log when the thread is free.
    void poke()
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending = true;
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kCheckpointConnection));
            db.setDatabaseName(m_path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
            const bool open = db.open();
            if (open) {
                QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            }
            while (true) {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_pending || m_stop; });
                if (m_stop)
                    break;
                m_pending = false;
                lock.unlock();
                if (open) {
                    QSqlQuery q(db);
                    q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QLatin1String(kCheckpointConnection));
    }

    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stop = false;
    std::thread m_thread;
};

// The one open store. While the database works every call goes to it; once it
// cannot be opened or a write fails, the store carries on in memory for the rest of
// the run (starting from whatever could still be read).
class Store {
public:
    void openAt(const QString &path)
    {
        static bool closesWithApp = false;
        if (!closesWithApp && QCoreApplication::instance()) {
            // Close the connection while Qt SQL is still there, not at static destruction.
            qAddPostRoutine([] { store().close(); });
            closesWithApp = true;
        }
        close();
        m_path = path;
        m_opened = true;
        m_memoryOnly = !openDatabase();
        if (m_memoryOnly)
            closeDatabase();
        // A damaged file would leave this and every later start memory-only (a new
        // device ID each time, no remembered accounts): it moves aside, a fresh store
        // starts in its place, and the fresh store notes the move under
        // "zindle.store.recovered" (the moved file's name) so the shell says so once.
        if (const std::optional<QString> aside = m_memoryOnly ? moveDamagedAside() : std::nullopt) {
            m_memoryOnly = !openDatabase();
            if (m_memoryOnly)
                closeDatabase();
            else
                put(QStringLiteral("zindle.store.recovered"), Entry{Kind::string, aside->toUtf8()});
        }
        if (m_memoryOnly)
            tellUnkept();
    }

    void setUnkeptNotice(std::function<void()> notice)
    {
        m_unkeptNotice = std::move(notice);
        m_unkeptTold = false;
        if (m_opened && m_memoryOnly)
            tellUnkept();
    }

    // Moves the store's file (with its log files) to "<name>.damaged", "<name>.damaged-2"...
    // when SQLite finds it damaged or no database at all; gives the new file name.
    // A file that is only busy or unreadable stays where it is.
    std::optional<QString> moveDamagedAside() const
    {
        if (!QFileInfo::exists(m_path))
            return std::nullopt;
        const QString probe = QStringLiteral("zindle.settings.probe");
        bool damaged = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe);
            db.setDatabaseName(m_path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("PRAGMA quick_check"))) {
                    damaged = q.next() && q.value(0).toString() != QLatin1String("ok");
                } else {
                    // SQLITE_CORRUPT (11) and SQLITE_NOTADB (26).
                    const QString code = q.lastError().nativeErrorCode();
                    damaged = code == QLatin1String("11") || code == QLatin1String("26");
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(probe);
        if (!damaged)
            return std::nullopt;
        QString aside = m_path + QStringLiteral(".damaged");
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = m_path + QStringLiteral(".damaged-") + QString::number(n);
        if (!QFile::rename(m_path, aside))
            return std::nullopt;
        for (const QLatin1String log : {QLatin1String("-wal"), QLatin1String("-shm")}) {
            if (QFileInfo::exists(m_path + log))
                QFile::rename(m_path + log, aside + log);
        }
        qWarning("settings store: %s was damaged; moved to %s and started afresh", qPrintable(m_path),
                 qPrintable(aside));
        return QFileInfo(aside).fileName();
    }

    void ensureOpen()
    {
        if (!m_opened)
            openAt(LocalStore::defaultPath());
    }

    void close()
    {
        closeDatabase();
        m_memory.clear();
        m_opened = false;
        m_memoryOnly = false;
    }

    bool usable()
    {
        ensureOpen();
        return !m_memoryOnly;
    }

    std::optional<Entry> get(const QString &key)
    {
        ensureOpen();
        if (m_memoryOnly) {
            const auto it = m_memory.constFind(key);
            if (it == m_memory.constEnd())
                return std::nullopt;
            return *it;
        }
        QSqlQuery &q = *m_select;
        q.bindValue(0, key);
        if (!q.exec()) {
            q.finish();
            return std::nullopt;
        }
        std::optional<Entry> out;
        if (q.next())
            out = decode(q.value(0).toInt(), q.value(1));
        q.finish();
        return out;
    }

    void put(const QString &key, Entry entry)
    {
        ensureOpen();
        if (!m_memoryOnly) {
            QSqlQuery &q = *m_upsert;
            q.bindValue(0, key);
            q.bindValue(1, int(entry.kind));
            q.bindValue(2, encode(entry));
            const bool ok = q.exec();
            q.finish();
            if (ok) {
                wrote();
                return;
            }
            fallBackToMemory();
        }
        m_memory.insert(key, std::move(entry));
    }

    void remove(const QStringList &keys)
    {
        ensureOpen();
        if (keys.isEmpty())
            return;
        if (!m_memoryOnly) {
            bool ok = true;
            const bool many = keys.size() > 1;
            if (many)
                ok = m_db.transaction();
            for (const QString &key : keys) {
                if (!ok)
                    break;
                QSqlQuery &q = *m_delete;
                q.bindValue(0, key);
                ok = q.exec();
                q.finish();
            }
            if (many)
                ok = ok ? m_db.commit() : (m_db.rollback(), false);
            if (ok) {
                wrote();
                return;
            }
            fallBackToMemory();
        }
        for (const QString &key : keys)
            m_memory.remove(key);
    }

    QStringList keys()
    {
        ensureOpen();
        QStringList out;
        if (m_memoryOnly) {
            out = m_memory.keys();
        } else {
            QSqlQuery q(m_db);
            q.setForwardOnly(true);
            if (q.exec(QStringLiteral("SELECT key FROM settings"))) {
                while (q.next())
                    out << q.value(0).toString();
            }
        }
        out.sort();
        return out;
    }

private:
    static std::optional<Entry> decode(int kind, const QVariant &raw)
    {
        switch (Kind(kind)) {
        case Kind::string:
            return Entry{Kind::string, raw.toByteArray()};
        case Kind::integer:
            return Entry{Kind::integer, raw.toLongLong()};
        case Kind::real:
            return Entry{Kind::real, raw.toDouble()};
        case Kind::boolean:
            return Entry{Kind::boolean, raw.toLongLong() != 0};
        case Kind::stringList: {
            QStringList list;
            if (auto v = parseJson(raw.toByteArray()); v && v->is_array()) {
                for (const auto &item : v->get_array())
                    if (item.is_string())
                        list << qstr(item.get_string());
            }
            return Entry{Kind::stringList, list};
        }
        }
        return std::nullopt;
    }

    static QVariant encode(const Entry &e)
    {
        switch (e.kind) {
        case Kind::string:
            return e.value; // UTF-8 bytes, stored as a blob without conversion
        case Kind::integer:
            return e.value.toLongLong();
        case Kind::real:
            return e.value.toDouble();
        case Kind::boolean:
            return qlonglong(e.value.toBool() ? 1 : 0);
        case Kind::stringList: {
            json::array a;
            for (const QString &s : e.value.toStringList())
                a.emplace_back(jstr(s));
            return toJsonBytes(a);
        }
        }
        return {};
    }

    void wrote()
    {
        if (!m_wal)
            return;
        if (!m_checkpointer)
            m_checkpointer = std::make_unique<Checkpointer>(m_path);
        m_checkpointer->poke();
    }

    bool exec(const QString &sql)
    {
        QSqlQuery q(m_db);
        return q.exec(sql);
    }

    bool openDatabase()
    {
        makePrivateFolder(QFileInfo(m_path).absolutePath());
        makePrivateFile(m_path);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnection));
        m_db.setDatabaseName(m_path);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (!m_db.open())
            return false;
        // Write-ahead log with NORMAL sync: a finished write is in the log file before
        // the call returns (a crash of the program loses nothing) without an fsync per
        // write; the log is copied back by the checkpoint thread (the automatic copy
        // stays as a backstop should that thread fall behind). Pages of 16 KiB keep a
        // multi-megabyte value in few pages. A folder that does not allow the log keeps
        // the default journal.
        exec(QStringLiteral("PRAGMA page_size=16384"));
        {
            QSqlQuery q(m_db);
            m_wal = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next()
                && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        }
        exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        exec(QStringLiteral("PRAGMA wal_autocheckpoint=2048"));
        exec(QStringLiteral("PRAGMA journal_size_limit=67108864"));
        // Room for a multi-megabyte value in the page cache: reading it back, and
        // freeing its old pages when it is overwritten, then needs no file reads.
        exec(QStringLiteral("PRAGMA cache_size=-16384"));
        if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS settings("
                                 "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)")))
            return false;
        // A damaged file may open; reading it tells.
        if (!exec(QStringLiteral("SELECT count(*) FROM settings")))
            return false;
        m_select.emplace(m_db);
        m_upsert.emplace(m_db);
        m_delete.emplace(m_db);
        m_select->setForwardOnly(true);
        return m_select->prepare(QStringLiteral("SELECT type, value FROM settings WHERE key = ?"))
            && m_upsert->prepare(QStringLiteral("INSERT INTO settings(key, type, value) VALUES(?, ?, ?) "
                                                "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value"))
            && m_delete->prepare(QStringLiteral("DELETE FROM settings WHERE key = ?"));
    }

    void closeDatabase()
    {
        m_checkpointer.reset();
        m_wal = false;
        m_select.reset();
        m_upsert.reset();
        m_delete.reset();
        if (m_db.isValid()) {
            m_db.close();
            m_db = QSqlDatabase();
        }
        if (QSqlDatabase::contains(QLatin1String(kConnection)))
            QSqlDatabase::removeDatabase(QLatin1String(kConnection));
    }

    // A write failed (full disk, read-only folder): keep what can still be read and
    // go on in memory, so this run sees its own changes.
    void fallBackToMemory()
    {
        m_memory.clear();
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT key, type, value FROM settings"))) {
            while (q.next()) {
                if (auto e = decode(q.value(1).toInt(), q.value(2)))
                    m_memory.insert(q.value(0).toString(), *e);
            }
        }
        q.finish();
        closeDatabase();
        m_memoryOnly = true;
        tellUnkept();
    }

    // Changes stay in memory from now on: the user hears it once.
    void tellUnkept()
    {
        if (m_unkeptTold || !m_unkeptNotice)
            return;
        m_unkeptTold = true;
        const std::function<void()> notice = m_unkeptNotice; // may replace itself
        notice();
    }

    QString m_path;
    bool m_opened = false;
    bool m_memoryOnly = false;
    QSqlDatabase m_db;
    std::optional<QSqlQuery> m_select, m_upsert, m_delete;
    bool m_wal = false;
    std::unique_ptr<Checkpointer> m_checkpointer;
    QHash<QString, Entry> m_memory;
    std::function<void()> m_unkeptNotice;
    bool m_unkeptTold = false;
};

Store &store()
{
    // Never destroyed: Qt SQL is gone by the time static objects die. The connection
    // is closed with the application (or by LocalStore::close()).
    static Store *s = new Store;
    return *s;
}

std::function<void()> &accountForgetter()
{
    static std::function<void()> fn;
    return fn;
}

void putString(const QString &key, const QByteArray &utf8) { store().put(key, Entry{Kind::string, utf8}); }

} // namespace

// --- The store itself ---

QString LocalStore::defaultPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return base + QStringLiteral("/Zindle Test/settings.sqlite");
}

void LocalStore::openAt(const QString &filePath) { store().openAt(filePath); }
void LocalStore::close() { store().close(); }
bool LocalStore::isUsable() { return store().usable(); }
void LocalStore::setUnkeptNotice(std::function<void()> notice) { store().setUnkeptNotice(std::move(notice)); }

std::optional<QString> LocalStore::getString(const QString &key)
{
    const auto e = store().get(key);
    if (!e || e->kind != Kind::string)
        return std::nullopt;
    return QString::fromUtf8(e->value.toByteArray());
}

std::optional<int64_t> LocalStore::getInt(const QString &key)
{
    const auto e = store().get(key);
    if (!e || e->kind != Kind::integer)
        return std::nullopt;
    return int64_t(e->value.toLongLong());
}

std::optional<double> LocalStore::getDouble(const QString &key)
{
    const auto e = store().get(key);
    if (!e || e->kind != Kind::real)
        return std::nullopt;
    return e->value.toDouble();
}

std::optional<bool> LocalStore::getBool(const QString &key)
{
    const auto e = store().get(key);
    if (!e || e->kind != Kind::boolean)
        return std::nullopt;
    return e->value.toBool();
}

std::optional<QStringList> LocalStore::getStringList(const QString &key)
{
    const auto e = store().get(key);
    if (!e || e->kind != Kind::stringList)
        return std::nullopt;
    return e->value.toStringList();
}

bool LocalStore::contains(const QString &key) { return store().get(key).has_value(); }

void LocalStore::setString(const QString &key, const QString &value) { putString(key, value.toUtf8()); }
void LocalStore::setInt(const QString &key, int64_t value) { store().put(key, Entry{Kind::integer, qlonglong(value)}); }
void LocalStore::setDouble(const QString &key, double value) { store().put(key, Entry{Kind::real, value}); }
void LocalStore::setBool(const QString &key, bool value) { store().put(key, Entry{Kind::boolean, value}); }
void LocalStore::setStringList(const QString &key, const QStringList &value)
{
    store().put(key, Entry{Kind::stringList, value});
}
void LocalStore::remove(const QString &key) { store().remove({key}); }
QStringList LocalStore::allKeys() { return store().keys(); }

void LocalStore::removeWithPrefixes(const QStringList &prefixes)
{
    QStringList doomed;
    for (const QString &k : store().keys()) {
        if (std::any_of(prefixes.begin(), prefixes.end(), [&](const QString &p) { return k.startsWith(p); }))
            doomed << k;
    }
    store().remove(doomed);
}

// --- Device ---

QString LocalStore::deviceID()
{
    const QString stored = getString(QLatin1String(keys::device)).value_or(QString());
    if (!stored.isEmpty())
        return stored;
    const QString id = QString::number(nowUs()) + QLatin1Char('-')
        + QString::number(QRandomGenerator::global()->bounded(quint32(1) << 30));
    setString(QLatin1String(keys::device), id);
    return id;
}

// --- Forgetting and environment ---

const QStringList &LocalStore::forgetPrefixes()
{
    static const QStringList prefixes{
        QLatin1String(keys::sessionPrefix),      QLatin1String(keys::threadsPrefix),
        QLatin1String(keys::deviceJoinedPrefix), QLatin1String(keys::leftGroupsPrefix),
        QLatin1String(keys::friendNoticePrefix), QLatin1String(keys::erasedPeersPrefix),
        QLatin1String(keys::channelsPrefix),     QLatin1String(keys::momentsFeedPrefix),
        QLatin1String(keys::hiddenPinsPrefix),
        QStringLiteral("zindle.code.sends"),
        // The recently used emoji of each account ("zindle.emoji.recent." + user ID).
        QLatin1String(keys::recentEmoji) + QLatin1Char('.'),
    };
    return prefixes;
}

void LocalStore::forgetEverything()
{
    if (const auto &forget = accountForgetter())
        forget();
    // The plain-settings step of writing an empty account list with no active account.
    setString(QLatin1String(keys::accounts), QStringLiteral("[]"));
    store().remove(
        {QLatin1String(keys::active), QLatin1String(keys::legacyEmail), QLatin1String(keys::legacyPassword)});
    removeWithPrefixes(forgetPrefixes());
}

void LocalStore::adoptEnvironment()
{
    const QString build = QString::fromUtf8(zindle::build::kEnvironment);
    const std::optional<QString> stored = getString(QLatin1String(keys::env));
    if (stored.value_or(build) != build) {
        forgetEverything();
        store().remove({QLatin1String(keys::legacyEmail), QLatin1String(keys::legacyPassword)});
    }
    if (stored != build)
        setString(QLatin1String(keys::env), build);
}

void LocalStore::setAccountForgetter(std::function<void()> forgetAccounts)
{
    accountForgetter() = std::move(forgetAccounts);
}

} // namespace mv
