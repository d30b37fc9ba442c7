/*
 * Keeps the threads of one user in LocalStore as one JSON record per thread plus an index that
 * holds their order, and builds threads back from them. Saving compares each thread with a
 * snapshot of what was last written and rewrites just the records that differ; m_written holds
 * those snapshots and m_at finds them by key, so the two must change together. prime sets the
 * snapshots after a restore, saveOnly updates known threads, and save also handles added, removed
 * and reordered ones. An older single value holding all threads is read while the user has neither
 * records nor an index, and the first full save removes it.
 */
#include "threads/thread_store.h"

#include "core/json.h"
#include "core/local_store.h"
#include "core/push_decoder.h"
#include "core/stored_setting.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace mv {

namespace {

// Text member rule: absent or null give "", anything else its text form.
QString text(const json::object &o, std::string_view key) { return jsonText(o, key); }
// The tolerant reading, for members that may hold a number in another form; see storedInt.
int64_t integer(const json::object &o, std::string_view key) { return storedInt(jsonAt(o, key)); }
// Picture sizes take JSON integers alone.
int64_t strictInt(const json::object &o, std::string_view key)
{
    const json::value &v = jsonAt(o, key);
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    return 0;
}
// Tells a missing or null member from one that holds an empty text or 0, which applyStored must
// treat as a real value.
bool present(const json::object &o, std::string_view key)
{
    const json::value *v = o.if_contains(key);
    return v && !v->is_null();
}

bool isFriendNotice(const TextMessage &m)
{
    return m.clientMsgID().startsWith(QLatin1String("friend-")) || friendHelloText(m.text());
}

TextMessage asNotice(const TextMessage &m) { return m.copyWith({.serviceKind = QStringLiteral("notice")}); }

} // namespace

// Integers are taken as they are and null gives 0. Other values are read through their text form,
// and one that is no integer gives 0 rather than an error.
int64_t storedInt(const json::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    if (v.is_null())
        return 0;
    return parseIntText(textForm(v)).value_or(0);
}

// The member names are shared with messageFromStored. A new message field has to be added here,
// there and in sameMessage; left out of the last, a change to it alone would not cause the record
// to be written again.
json::object storedMessage(const TextMessage &m)
{
    json::object o;
    o.reserve(26);
    o["id"] = jstr(m.clientMsgID());
    o["sendID"] = jstr(m.sendID());
    o["recvID"] = jstr(m.recvID());
    o["groupID"] = jstr(m.groupID());
    o["text"] = jstr(m.text());
    o["time"] = m.sendTime();
    o["quoteName"] = jstr(m.quoteName());
    o["quoteText"] = jstr(m.quoteText());
    o["quoteMsgID"] = jstr(m.quoteMsgID());
    o["seq"] = m.seq();
    o["isRead"] = m.isRead();
    o["serviceKind"] = jstr(m.serviceKind());
    if (!m.card().isEmpty())
        o["card"] = jstr(m.card());
    o["mediaKind"] = jstr(m.mediaKind());
    o["mediaURL"] = jstr(m.mediaURL());
    o["mediaName"] = jstr(m.mediaName());
    o["mediaSize"] = m.mediaSize();
    o["mediaSeconds"] = m.mediaSeconds();
    if (m.mediaWidth() > 0)
        o["mediaWidth"] = m.mediaWidth();
    if (m.mediaHeight() > 0)
        o["mediaHeight"] = m.mediaHeight();
    // Index and count mean something only together with an album ID, so the three are written or
    // left out as a group.
    if (!m.mediaAlbumID().isEmpty()) {
        o["albumId"] = jstr(m.mediaAlbumID());
        o["albumIndex"] = m.mediaAlbumIndex();
        o["albumCount"] = m.mediaAlbumCount();
    }
    o["senderName"] = jstr(m.senderName());
    if (!m.localStatus().isEmpty())
        o["localStatus"] = jstr(m.localStatus());
    // Mentions become an object from user ID to name, which messageFromStored turns back with
    // mentionMap.
    if (!m.mentions().isEmpty()) {
        json::object at;
        for (const auto &[id, name] : m.mentions())
            at[jstr(id)] = jstr(name);
        o["at"] = std::move(at);
    }
    return o;
}

// Neither the ID nor the group flag is in the record, as both come from its key. Unread count,
// pins, voice draft, activity and base time are not stored either, so they have to be set by other
// means after a restore.
json::object storedThread(const Thread &t)
{
    json::object o;
    o.reserve(14);
    o["title"] = jstr(t.title);
    // Face and colour are left out when unset, so a record does not carry an empty value for them.
    if (!t.face.isEmpty())
        o["face"] = jstr(t.face);
    if (t.color >= 0)
        o["color"] = t.color;
    o["pinned"] = t.pinned;
    o["muted"] = t.muted;
    o["hidden"] = t.hidden;
    if (t.dismissedAt > 0)
        o["dismissedAt"] = t.dismissedAt;
    o["greetAlert"] = t.greetAlert;
    if (!t.mentions.isEmpty()) {
        json::array ids;
        for (const auto &id : t.mentions)
            ids.emplace_back(jstr(id));
        o["mentions"] = std::move(ids);
    }
    o["autoDeleteDays"] = t.autoDeleteDays;
    o["draft"] = jstr(t.draft);
    o["readSeq"] = t.readSeq;
    if (t.wipeAt > 0)
        o["wipeAt"] = t.wipeAt;
    json::array messages;
    // Keeps just the newest kStoredMessages: a list with five more than that starts at index 5,
    // and a shorter one starts at 0.
    const qsizetype from = std::max<qsizetype>(0, t.messages.size() - kStoredMessages);
    messages.reserve(size_t(t.messages.size() - from));
    for (qsizetype i = from; i < t.messages.size(); ++i)
        messages.emplace_back(storedMessage(t.messages[i]));
    o["messages"] = std::move(messages);
    return o;
}

TextMessage messageFromStored(const json::object &o)
{
    QString status = text(o, "localStatus");
    // A send that was under way when the record was written is no longer running once it is read
    // back, so it is shown as failed instead of waiting forever.
    if (status == QLatin1String("pending"))
        status = QStringLiteral("failed");
    TextMessage::Extra x;
    x.quote = MessageQuote{text(o, "quoteName"), text(o, "quoteText"), text(o, "quoteMsgID")};
    x.seq = integer(o, "seq");
    x.isRead = jsonTrue(o, "isRead");
    x.serviceKind = text(o, "serviceKind");
    x.mediaKind = text(o, "mediaKind");
    x.mediaURL = text(o, "mediaURL");
    x.mediaName = text(o, "mediaName");
    x.mediaSize = integer(o, "mediaSize");
    x.mediaSeconds = integer(o, "mediaSeconds");
    x.mediaWidth = strictInt(o, "mediaWidth");
    x.mediaHeight = strictInt(o, "mediaHeight");
    x.mediaAlbumID = text(o, "albumId");
    x.mediaAlbumIndex = integer(o, "albumIndex");
    x.mediaAlbumCount = integer(o, "albumCount");
    x.senderName = text(o, "senderName");
    x.localStatus = status;
    x.mentions = mentionMap(jsonAt(o, "at"));
    x.card = text(o, "card");
    return TextMessage(text(o, "id"), text(o, "sendID"), text(o, "recvID"), text(o, "text"), integer(o, "time"),
                       text(o, "groupID"), std::move(x));
}

// "g:42" gives "42" and true, "u:42" gives "42" and false. A key of two characters or fewer gives
// an empty ID, which decoded checks for.
std::pair<QString, bool> idOfThreadKey(const QString &key)
{
    return {key.mid(2), key.startsWith(QLatin1String("g:"))};
}

int64_t maxSeqOf(const QList<TextMessage> &messages)
{
    // Starting at 0 makes an empty list, or one without numbered messages, give 0.
    int64_t top = 0;
    for (const auto &m : messages)
        top = std::max(top, m.seq());
    return top;
}

// Merges a record into a thread that may already hold newer data. Face and colour fill gaps only,
// wipeAt only rises and messages are added to those present, while the flags, the draft and the
// dismissal time are overwritten. The result tells whether the record carried a readSeq, so that a
// caller can tell a stored 0 from a missing one.
bool applyStored(Thread &t, const json::object &o)
{
    if (present(o, "title"))
        t.title = text(o, "title");
    if (t.face.isEmpty()) {
        const QString face = text(o, "face");
        // A stored face counts only when it starts with "http"; other values leave the thread
        // without one.
        if (face.startsWith(QLatin1String("http")))
            t.face = face;
    }
    if (t.color < 0) {
        const json::value &c = jsonAt(o, "color");
        if (c.is_int64())
            t.color = int(c.get_int64());
        else if (c.is_uint64())
            t.color = int(c.get_uint64());
    }
    t.pinned = jsonTrue(o, "pinned");
    t.muted = jsonTrue(o, "muted");
    t.hidden = jsonTrue(o, "hidden");
    t.dismissedAt = integer(o, "dismissedAt");
    // A dismissed chat is hidden even if its record says otherwise.
    if (t.dismissedAt > 0)
        t.hidden = true;
    t.greetAlert = jsonTrue(o, "greetAlert");
    // Without a list in the record the thread keeps the mentions it has; an empty list clears
    // them.
    if (const auto *list = jsonAt(o, "mentions").if_array()) {
        QStringList ids;
        for (const auto &v : *list)
            ids << jsonText(v);
        t.mentions = ids;
    }
    const int64_t days = integer(o, "autoDeleteDays");
    // Only the offered periods are accepted: 7 stays 7, while 3 becomes 0, which turns auto-delete
    // off.
    t.autoDeleteDays = (days == 1 || days == 7 || days == 15 || days == 30) ? int(days) : 0;
    t.draft = text(o, "draft");
    const bool carriesReadSeq = present(o, "readSeq");
    if (carriesReadSeq)
        t.readSeq = integer(o, "readSeq");
    // Taking the larger value keeps an older record from undoing a wipe the thread already knows
    // of.
    t.wipeAt = std::max(t.wipeAt, integer(o, "wipeAt"));

    if (const auto *list = jsonAt(o, "messages").if_array()) {
        QSet<QString> ids;
        // The IDs already present let the message in memory win over its stored copy.
        // std::as_const keeps this loop from detaching the shared list.
        for (const auto &m : std::as_const(t.messages))
            ids.insert(m.clientMsgID());
        // A thread that holds messages keeps its list (shared with what the store wrote)
        // unless a stored message is added to it.
        const bool held = !t.messages.isEmpty();
        if (!held)
            t.messages.reserve(qsizetype(list->size()));
        for (const auto &v : *list) {
            const auto *mo = v.if_object();
            if (!mo)
                continue;
            TextMessage m = messageFromStored(*mo);
            // A friend notice becomes a notice line in direct chats only: in a group a
            // "friend-" ID is an ordinary message.
            if (!t.isGroup && isFriendNotice(m) && m.serviceKind() != QLatin1String("notice"))
                m = asNotice(m);
            // A message with neither text nor media has nothing to show, so it is not restored.
            if (m.text().isEmpty() && m.mediaKind().isEmpty())
                continue;
            if (ids.contains(m.clientMsgID()))
                continue;
            static const QStringList bytesGone{QStringLiteral("image"), QStringLiteral("video"),
                                               QStringLiteral("voice")};
            // A failed picture, video or voice message cannot be sent again once its bytes are
            // gone, so it is dropped. This includes uploads that messageFromStored has just turned
            // from pending to failed. Failed texts and other files stay.
            if (m.localStatus() == QLatin1String("failed") && bytesGone.contains(m.mediaKind()))
                continue;
            // Recorded at once, so a second copy of the same ID within the record is skipped as
            // well.
            ids.insert(m.clientMsgID());
            t.messages.append(std::move(m));
        }
        const auto earlier = [](const TextMessage &a, const TextMessage &b) { return a.sendTime() < b.sendTime(); };
        // Checked through const iterators first, because begin() on a shared list would copy it
        // even when the order is already right. The stable sort keeps messages of equal time in
        // the order they had.
        if (!std::is_sorted(t.messages.cbegin(), t.messages.cend(), earlier))
            std::stable_sort(t.messages.begin(), t.messages.end(), earlier);
    }
    return carriesReadSeq;
}

// --- Records ---

ThreadStore::ThreadStore(QString userID)
    : m_userID(std::move(userID)),
      m_prefix(QLatin1String(keys::threadsPrefix) + m_userID + QStringLiteral("/t/")),
      m_index(QLatin1String(keys::threadsPrefix) + m_userID + QStringLiteral("/order"))
{
}

// The bare user key, without the "/t/" or "/order" that the records and the index add to it.
QString ThreadStore::legacyKey() const { return QLatin1String(keys::threadsPrefix) + m_userID; }

namespace {

StoredSetting<json::object, setting_format::JsonObject> legacyThreads(const QString &userID)
{
    return StoredSetting<json::object, setting_format::JsonObject>(QLatin1String(keys::threadsPrefix) + userID);
}

} // namespace

json::object ThreadStore::readLegacy(const QString &userID) { return legacyThreads(userID).read(); }

void ThreadStore::writeLegacy(const QString &userID, const json::object &threads) { legacyThreads(userID).save(threads); }

// Gives the texts of the records in list order, still unparsed. `legacy` is filled only when there
// is neither a record nor an index; callers take a filled value as the sign to use it instead of
// the list.
QList<std::pair<QString, QString>> ThreadStore::rawRecords(std::optional<json::object> *legacy) const
{
    QList<std::pair<QString, QString>> out;
    QStringList recordKeys;
    for (const QString &k : LocalStore::allKeys())
        if (k.startsWith(m_prefix))
            recordKeys << k.mid(m_prefix.size());
    const auto indexText = LocalStore::getString(m_index);
    // An index with no records still counts as the new form: it stands for an empty chat list, and
    // the old value must not come back.
    if (recordKeys.isEmpty() && !indexText) {
        *legacy = readLegacy(m_userID);
        return out;
    }
    // The index gives the order; a record the index does not name (a save cut short
    // between the two writes) follows in key order.
    QStringList order;
    if (indexText) {
        if (const auto v = parseJson(*indexText))
            order = jsonTexts(*v);
    }
    const QSet<QString> have(recordKeys.cbegin(), recordKeys.cend());
    QSet<QString> taken;
    QStringList all;
    for (const QString &k : std::as_const(order)) {
        // Skips index entries without a record and repeated ones. An index of a, b, b, c over
        // records b, c, d gives b, c here, and d is added by the next loop.
        if (have.contains(k) && !taken.contains(k)) {
            taken.insert(k);
            all << k;
        }
    }
    for (const QString &k : std::as_const(recordKeys))
        if (!taken.contains(k))
            all << k;
    out.reserve(all.size());
    for (const QString &k : std::as_const(all))
        if (auto raw = LocalStore::getString(m_prefix + k))
            out.append({k, std::move(*raw)});
    return out;
}

QList<std::pair<QString, json::object>> ThreadStore::read() const
{
    QList<std::pair<QString, json::object>> out;
    std::optional<json::object> legacy;
    const auto raw = rawRecords(&legacy);
    if (legacy) {
        for (const auto &entry : *legacy)
            if (const auto *o = entry.value().if_object())
                out.append({qstr(entry.key()), *o});
        return out;
    }
    // A record that does not parse as an object is left out, and the others are still returned.
    for (const auto &[k, text] : raw)
        if (auto o = parseJsonObject(text.toUtf8()))
            out.append({k, std::move(*o)});
    return out;
}

std::optional<json::object> ThreadStore::readOne(const QString &threadKey) const
{
    // An existing record decides the answer even when it does not parse; the old value is not
    // tried after it.
    if (const auto text = LocalStore::getString(recordKey(threadKey)))
        return parseJsonObject(text->toUtf8());
    // The old single value counts only while the account has no records at all.
    if (LocalStore::getString(m_index))
        return std::nullopt;
    // Reached only without an index: any record at all, even of another thread, already rules out
    // the old value.
    for (const QString &k : LocalStore::allKeys())
        if (k.startsWith(m_prefix))
            return std::nullopt;
    const json::object legacy = readLegacy(m_userID);
    if (const auto *entry = legacy.if_contains(threadKey.toStdString()); entry && entry->is_object())
        return entry->as_object();
    return std::nullopt;
}

namespace {
// Builds one thread from its record and touches nothing shared, so it can run on pool threads. A
// key without an ID comes back with its key but a null thread, which users of the result have to
// expect.
RestoredThread decoded(QString key, json::object stored, const QSet<QString> &keepStored)
{
    RestoredThread r{std::move(key), {}, nullptr, false};
    const auto [id, isGroup] = idOfThreadKey(r.key);
    if (id.isEmpty())
        return r;
    const json::value *title = stored.if_contains("title");
    // Without a stored title the ID serves as title, so the thread has something to show.
    r.thread = std::make_shared<Thread>(id, isGroup, title && !title->is_null() ? jsonText(*title) : id);
    r.carriesReadSeq = applyStored(*r.thread, stored);
    // The JSON is kept just for the keys asked for; for the rest it is released once the thread is
    // built.
    if (keepStored.contains(r.key))
        r.stored = std::move(stored);
    return r;
}
} // namespace

// LocalStore is read here, on the calling thread; only parsing and building go to the pool. The
// tasks capture their data by value and not this object, so they do not depend on the store
// staying alive.
QFuture<QList<RestoredThread>> ThreadStore::restoreLater(QSet<QString> keepStored) const
{
    std::optional<json::object> legacy;
    auto raw = rawRecords(&legacy);
    friendHelloText(QStringLiteral("-")); // its forms are made here, not on the pool
    if (legacy) {
        return QtConcurrent::run([legacy = std::move(*legacy), keepStored]() mutable {
            QList<std::pair<QString, json::object>> entries;
            for (auto &entry : legacy)
                if (auto *o = entry.value().if_object())
                    entries.append({qstr(entry.key()), std::move(*o)});
            // The mapped results keep the order of the entries. The lambda may capture by
            // reference because the call blocks until the last entry is done.
            return QtConcurrent::blockingMapped<QList<RestoredThread>>(
                entries, [&](const std::pair<QString, json::object> &e) { return decoded(e.first, e.second, keepStored); });
        });
    }
    return QtConcurrent::run([raw = std::move(raw), keepStored] {
        QList<RestoredThread> out = QtConcurrent::blockingMapped<QList<RestoredThread>>(
            raw, [&](const std::pair<QString, QString> &r) {
                auto o = parseJsonObject(r.second.toUtf8());
                // A record that fails to parse yields an empty key, the mark by which the removal
                // below finds it.
                return o ? decoded(r.first, std::move(*o), keepStored) : RestoredThread{};
            });
        out.removeIf([](const RestoredThread &r) { return r.key.isEmpty(); });
        return out;
    });
}

// Holds the thread fields that storedThread writes. A field added there belongs here and in
// sameStored too, or its changes would go unnoticed by the saves.
ThreadStore::Snapshot ThreadStore::snapshotOf(const Thread &t)
{
    Snapshot s;
    s.title = t.title;
    s.face = t.face;
    s.draft = t.draft;
    s.color = t.color;
    s.pinned = t.pinned;
    s.muted = t.muted;
    s.hidden = t.hidden;
    s.greetAlert = t.greetAlert;
    s.dismissedAt = t.dismissedAt;
    s.readSeq = t.readSeq;
    s.wipeAt = t.wipeAt;
    s.autoDeleteDays = t.autoDeleteDays;
    s.mentions = t.mentions;
    // The shared list costs no copy, and it lets sameStored recognise an untouched list at once.
    s.messages = t.messages; // shared, not copied
    return s;
}

namespace {
// Compares the fields that storedMessage writes, so two equal messages give the same stored
// object.
bool sameMessage(const TextMessage &a, const TextMessage &b)
{
    return a.clientMsgID() == b.clientMsgID() && a.sendID() == b.sendID() && a.recvID() == b.recvID() &&
           a.groupID() == b.groupID() && a.text() == b.text() && a.sendTime() == b.sendTime() &&
           a.quoteName() == b.quoteName() && a.quoteText() == b.quoteText() && a.quoteMsgID() == b.quoteMsgID() &&
           a.seq() == b.seq() && a.isRead() == b.isRead() && a.serviceKind() == b.serviceKind() &&
           a.card() == b.card() && a.mediaKind() == b.mediaKind() && a.mediaURL() == b.mediaURL() &&
           a.mediaName() == b.mediaName() && a.mediaSize() == b.mediaSize() &&
           a.mediaSeconds() == b.mediaSeconds() && a.mediaWidth() == b.mediaWidth() &&
           a.mediaHeight() == b.mediaHeight() && a.mediaAlbumID() == b.mediaAlbumID() &&
           a.mediaAlbumIndex() == b.mediaAlbumIndex() && a.mediaAlbumCount() == b.mediaAlbumCount() &&
           a.senderName() == b.senderName() && a.localStatus() == b.localStatus() && a.mentions() == b.mentions();
}
} // namespace

bool ThreadStore::sameStored(const Snapshot &a, const Thread &b)
{
    if (a.title != b.title || a.face != b.face || a.draft != b.draft || a.color != b.color || a.pinned != b.pinned ||
        a.muted != b.muted || a.hidden != b.hidden || a.greetAlert != b.greetAlert ||
        a.dismissedAt != b.dismissedAt || a.readSeq != b.readSeq || a.wipeAt != b.wipeAt ||
        a.autoDeleteDays != b.autoDeleteDays || a.mentions != b.mentions)
        return false;
    // Messages are replaced, never changed in place: an untouched list is still shared.
    if (a.messages.isSharedWith(b.messages))
        return true;
    // A different length means messages came or went, so the record is written again without
    // comparing them.
    if (a.messages.size() != b.messages.size())
        return false;
    // Only the stored tail is compared; a change in an older message would not alter the record.
    const qsizetype from = std::max<qsizetype>(0, a.messages.size() - kStoredMessages);
    for (qsizetype i = from; i < a.messages.size(); ++i)
        if (!sameMessage(a.messages[i], b.messages[i]))
            return false;
    return true;
}

// Takes the threads as they are now for what the records hold. Call it when the two agree: a
// difference present at this moment counts as written and is not saved until the thread changes
// again.
void ThreadStore::prime(const QList<ThreadPtr> &threads)
{
    if (!m_recordsKnown) {
        // Still the old single value (or nothing): the first save writes every record.
        if (!LocalStore::contains(m_index))
            return;
        m_recordsKnown = true;
    }
    m_written.clear();
    m_written.reserve(threads.size());
    for (const auto &t : threads)
        m_written.append({t->key(), snapshotOf(*t)});
    indexWritten();
}

// Positions in m_written shift when it is rebuilt, so this has to follow each rebuild before
// saveOnly looks anything up.
void ThreadStore::indexWritten()
{
    m_at.clear();
    m_at.reserve(m_written.size());
    for (qsizetype i = 0; i < m_written.size(); ++i)
        m_at.insert(m_written[i].key, i);
}

// Saves the given threads without looking at the rest of the list, leaving the index alone. False
// means that save is needed instead, because the records are not known yet or a thread has none.
bool ThreadStore::saveOnly(const QList<ThreadPtr> &threads)
{
    if (!m_recordsKnown)
        return false;
    // All threads are checked before the first write, so a false answer leaves the store and the
    // last-save counters untouched.
    for (const auto &t : threads)
        if (!m_at.contains(t->key()))
            return false;
    m_lastWritten = 0;
    m_lastChanged.clear();
    for (const auto &t : threads) {
        // The reference stays valid through the write, which replaces the snapshot in place and
        // does not resize m_written.
        Snapshot &slot = m_written[m_at.value(t->key())].snapshot;
        if (!sameStored(slot, *t))
            write(*t, slot);
    }
    return true;
}

bool ThreadStore::hasRecords() const
{
    // The two direct lookups come first; the scan over all keys finds records whose index was not
    // written.
    if (LocalStore::contains(m_index) || LocalStore::contains(legacyKey()))
        return true;
    const QStringList keys = LocalStore::allKeys();
    return std::any_of(keys.cbegin(), keys.cend(), [&](const QString &k) { return k.startsWith(m_prefix); });
}

void ThreadStore::forget()
{
    LocalStore::removeWithPrefixes({m_prefix, m_index});
    // Removed by its exact key: used as a prefix it would also match the keys of users whose IDs
    // begin with this one.
    LocalStore::remove(legacyKey());
    m_written.clear();
    m_at.clear();
    // The next save then finds no snapshots to rely on and writes every thread again.
    m_recordsKnown = false;
}

// Stores the record and brings its snapshot up to date in one step, so the next comparison starts
// from what was written. It also counts the write and notes the key, which is why saveOnly and
// save reset both before they begin.
void ThreadStore::write(const Thread &t, Snapshot &slot)
{
    LocalStore::setString(m_prefix + t.key(), QString::fromUtf8(toJsonBytes(storedThread(t))));
    slot = snapshotOf(t);
    ++m_lastWritten;
    m_lastChanged.append(t.key());
}

void ThreadStore::save(const QList<ThreadPtr> &threads)
{
    m_lastWritten = 0;
    m_lastChanged.clear();
    if (!m_recordsKnown && LocalStore::contains(m_index))
        m_recordsKnown = true; // records of an earlier run: rewrite only what differs from them
    // The usual case: the same threads in the same order, so each one is compared with
    // its own record's snapshot in place.
    bool sameList = m_recordsKnown && threads.size() == m_written.size();
    for (qsizetype i = 0; sameList && i < threads.size(); ++i) {
        const Thread &t = *threads[i];
        const QString &k = m_written[i].key;
        // Compares the key piece by piece instead of building t.key() for every thread: for ID
        // "42" it must be 4 long, end in "42" and start with g or u.
        sameList = k.size() == t.id.size() + 2 && k.endsWith(t.id) && k.startsWith(t.isGroup ? u'g' : u'u');
    }
    if (sameList) {
        for (qsizetype i = 0; i < threads.size(); ++i)
            if (!sameStored(m_written[i].snapshot, *threads[i]))
                write(*threads[i], m_written[i].snapshot);
        // Same threads in the same order, so the index and m_at still hold and need no writing.
        return;
    }

    QHash<QString, qsizetype> before;
    for (qsizetype i = 0; i < m_written.size(); ++i)
        before.insert(m_written[i].key, i);
    QList<Written> now;
    now.reserve(threads.size());
    QSet<QString> keep;
    for (const auto &t : threads) {
        const QString k = t->key();
        // A thread listed twice is stored once, at its first place.
        if (keep.contains(k))
            continue;
        keep.insert(k);
        const auto it = before.constFind(k);
        Written w{k, {}};
        // Moves the old snapshot over when nothing changed. Only the snapshot is emptied; the
        // entry's key remains for the removal loop below.
        if (it != before.cend() && sameStored(m_written[*it].snapshot, *t))
            w.snapshot = std::move(m_written[*it].snapshot);
        else
            write(*t, w.snapshot);
        now.append(std::move(w));
    }
    // Records of threads that left the list.
    for (const auto &w : std::as_const(m_written))
        if (!keep.contains(w.key)) {
            LocalStore::remove(m_prefix + w.key);
            // Removed threads are reported among the changed keys, though they do not count as
            // written.
            m_lastChanged.append(w.key);
        }
    if (!m_recordsKnown) {
        // Records written from scratch: drop leftovers of an earlier run and the old value.
        for (const QString &k : LocalStore::allKeys())
            if (k.startsWith(m_prefix) && !keep.contains(k.mid(m_prefix.size())))
                LocalStore::remove(k);
    }
    json::array index;
    for (const auto &w : std::as_const(now))
        index.emplace_back(jstr(w.key));
    // The index follows the records, so the names in it already have their record when it is
    // stored. It is written on this path even when no record changed, as the order alone may
    // differ.
    LocalStore::setString(m_index, toJsonText(index));
    m_written = std::move(now);
    // Has to come after the move, since it reads the new m_written.
    indexWritten();
    if (!m_recordsKnown) {
        // The old value goes last, after the records and the index that take its place. The flag
        // is set only now because the clean-up of leftovers above still depends on it.
        LocalStore::remove(legacyKey());
        m_recordsKnown = true;
    }
}

} // namespace mv
