/*
 * Holds the in-memory record of broadcast channels for one account and keeps it in step with the
 * service and the local store. A sync pass sends the versions it holds, then turns the answer into
 * channel records, thread rows, per-post marks and unread counts, and drops channels the answer no
 * longer lists. Posts become messages in the thread book, while reactions, edits and view counts
 * stay here, keyed by channel and post. When the thread book reports a save, the channel text is
 * built on a worker and written back on this thread. restore() has to run before marks can be
 * saved without loss.
 */
#include "session/channel_book.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "services/channel_api.h"
#include "session/account_session.h"
#include "session/thread_book.h"

#include <QFuture>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace mv {

namespace {

constexpr int64_t kRetryMs = 300;

// A role other than these two, the empty one included, counts as not joined. The sync, restore()
// and isPreview() all rely on this one test.
bool joinedRole(const QString &role) { return role == QLatin1String("owner") || role == QLatin1String("sub"); }

QString channelKey(const QString &channelID) { return threadKeyOf(channelID, false); }

// Mine and not yet on the service: a pending or failed post.
bool unsent(const TextMessage &m) { return m.seq() < 1 && !m.localStatus().isEmpty(); }

int64_t highestSeq(const Thread &thread)
{
    // The result is 0 for an empty thread or one holding only unsent posts, so the first post with
    // seq 1 already counts as higher.
    int64_t top = 0;
    for (const TextMessage &m : thread.messages)
        top = std::max(top, m.seq());
    return top;
}

std::optional<int64_t> storedCount(const json::value &v)
{
    // Null means "no count" and is kept apart from 0, which is a real value for views. Other
    // values pass through their text form, so a count held as a number or as digits reads the
    // same.
    if (v.is_null())
        return std::nullopt;
    return parseIntText(textForm(v));
}

} // namespace

ChannelBook::ChannelBook(AccountSession &session, QObject *parent) : QObject(parent), m_session(session)
{
    // This link is what writes the channel store: nothing in the sync calls save() directly, it
    // asks the thread book to save and the write follows from that signal.
    connect(&m_session.threads(), &ThreadBook::saved, this, [this] { save(); });
}

ChannelBook::~ChannelBook()
{
    // A write under way is not lost when the session ends.
    finishStoreWrite();
}

ChannelApi &ChannelBook::api()
{
    // The client carries the session it was made with, so a change of account replaces it. The
    // returned reference lasts only until the next replacement; code that waits on the client must
    // hold its own copy of the pointer, as syncOnce() does.
    if (!m_api || m_api->session().userID != m_session.session().userID)
        m_api = std::make_shared<ChannelApi>(m_session.session());
    return *m_api;
}

// ---- What is known ----

std::optional<ChannelInfo> ChannelBook::channelOf(const Thread *thread) const
{
    if (!thread || thread->isGroup || !isChannelID(thread->id))
        return std::nullopt;
    // The joined record wins over a preview of the same ID.
    if (const auto it = m_channels.constFind(thread->id); it != m_channels.constEnd())
        return *it;
    if (const auto it = m_previews.constFind(thread->id); it != m_previews.constEnd())
        return *it;
    return std::nullopt;
}

bool ChannelBook::isPreview(const Thread &thread) const
{
    if (thread.isGroup || !isChannelID(thread.id))
        return false;
    const auto it = m_channels.constFind(thread.id);
    // A channel ID the book has never seen also counts as a preview, so true does not promise that
    // channelOf() finds a record.
    return it == m_channels.constEnd() || !joinedRole(it->role);
}

void ChannelBook::putChannel(const ChannelInfo &channel)
{
    // An ID sits in one of the two maps, not both: joining removes the preview here, and
    // putPreview() refuses an ID that is already joined.
    m_channels.insert(channel.id, channel);
    m_previews.remove(channel.id);
}

void ChannelBook::putPreview(const ChannelInfo &channel)
{
    if (!m_channels.contains(channel.id))
        m_previews.insert(channel.id, channel);
}

void ChannelBook::dropPreview(const QString &channelID)
{
    if (!m_previews.contains(channelID) || m_channels.contains(channelID))
        return;
    m_previews.remove(channelID);
    m_reactions.remove(channelID);
    m_edited.remove(channelID);
    forgetViews(channelID);
    m_session.threads().remove(channelKey(channelID));
}

std::optional<int64_t> ChannelBook::viewsOf(const QString &channelID, const QString &postKey) const
{
    // Looked up with constFind, since operator[] on a map adds an empty entry for an unknown
    // channel. No value means unknown, which differs from a stored count of 0.
    const auto channel = m_views.constFind(channelID);
    if (channel == m_views.constEnd())
        return std::nullopt;
    const auto it = channel->constFind(postKey);
    if (it == channel->constEnd())
        return std::nullopt;
    return *it;
}

void ChannelBook::setMarks(const QString &channelID, const QString &postKey, const Marks &marks)
{
    // A post without reactions has no entry at all, so an empty record and a missing one mean the
    // same to readers.
    if (marks.counts.isEmpty() && marks.mine.isEmpty())
        m_reactions[channelID].remove(postKey);
    else
        m_reactions[channelID].insert(postKey, marks);
}

// ---- Threads and posts ----

ThreadPtr ChannelBook::channelThread(const ChannelInfo &channel)
{
    const ThreadPtr thread = m_session.threads().ensure(channel.id, false, channel.title());
    thread->title = channel.title();
    thread->face = channel.face;
    // The join time is the thread's base time only while joined; a preview gets 0.
    thread->baseTime = channel.joined() ? channel.joinedAt : 0;
    // Mute is taken from the record for followers only. For an owner or a preview the thread keeps
    // the setting it has.
    if (channel.role == QLatin1String("sub"))
        m_session.threads().setMuted(*thread, channel.muted);
    return thread;
}

std::optional<TextMessage> ChannelBook::applyPosts(Thread &thread, const ChannelInfo &channel,
                                                   const QList<ChannelPost> &posts, bool reset)
{
    const QString sender = channel.mine() ? m_session.session().userID : channel.id;
    // Taken before the reset empties the thread. Otherwise every post sent again by a reset would
    // look new and could raise an alert.
    const int64_t top = highestSeq(thread);
    if (reset) {
        thread.messages.removeIf([](const TextMessage &m) { return !unsent(m); });
        m_reactions.remove(channel.id);
        m_edited.remove(channel.id);
        m_views.remove(channel.id);
    }
    std::optional<TextMessage> newest;
    // Rows by ID, made again after a removal; new rows are placed by time once at the end.
    QHash<QString, qsizetype> at;
    bool indexed = false;
    QList<TextMessage> fresh;
    QSet<QString> freshIDs;
    for (const ChannelPost &post : posts) {
        if (post.gone) {
            thread.messages.removeIf([&post](const TextMessage &m) {
                // The seq is compared only from 1 up, because unsent rows have a seq below 1.
                // Without that guard, a removal carrying seq 0 would also delete every pending
                // post whose seq is 0.
                return m.clientMsgID() == post.id || (post.seq >= 1 && m.seq() == post.seq);
            });
            fresh.removeIf([&post](const TextMessage &m) {
                return m.clientMsgID() == post.id || (post.seq >= 1 && m.seq() == post.seq);
            });
            freshIDs.remove(post.id);
            // The index holds row positions, and a removal shifts them. It is rebuilt only when
            // the next live post needs it, so a run of removals costs no rebuilds.
            indexed = false;
            if (m_reactions.contains(channel.id))
                m_reactions[channel.id].remove(post.id);
            if (m_edited.contains(channel.id))
                m_edited[channel.id].remove(post.id);
            if (m_views.contains(channel.id))
                m_views[channel.id].remove(post.id);
            continue;
        }
        if (!indexed) {
            at.clear();
            for (qsizetype i = 0; i < thread.messages.size(); ++i)
                at.insert(thread.messages[i].clientMsgID(), i);
            indexed = true;
        }
        const TextMessage built = post.toMessage(sender);
        if (const auto held = at.constFind(post.id); held != at.constEnd()) {
            // A picture still shown from memory keeps its bytes; the row keeps its place
            // unless its time changed.
            TextMessage &row = thread.messages[*held];
            const TextMessage kept = row.localBytes() ? built.copyWith({.localBytes = *row.localBytes()}) : built;
            if (row.sendTime() == kept.sendTime()) {
                row = kept;
            } else {
                // A new time can move the row, so the positions in the index are stale afterwards
                // and it is marked for rebuilding.
                replaceByID(thread, kept);
                indexed = false;
            }
        } else if (freshIDs.contains(post.id)) {
            // The same post twice in one batch overwrites the waiting copy instead of adding a
            // second row.
            for (TextMessage &m : fresh) {
                if (m.clientMsgID() == post.id)
                    m = built;
            }
        } else {
            fresh.append(built);
            freshIDs.insert(post.id);
            // Only posts above the earlier highest seq qualify. With a top of 40 and new posts 38,
            // 42 and 41, the result is 42: 38 is older history and 41 does not beat 42.
            if (post.seq > top && (!newest || post.seq > newest->seq()))
                newest = built;
        }
        markPost(channel.id, post);
    }
    if (!fresh.isEmpty()) {
        // The stable sort keeps posts of equal time in the order the service gave them.
        std::stable_sort(fresh.begin(), fresh.end(),
                         [](const TextMessage &a, const TextMessage &b) { return a.sendTime() < b.sendTime(); });
        // The common case is a plain append. If the last row has time 1000, new posts at 1000 and
        // 1200 go straight to the end, while one at 900 sends the whole batch through placement by
        // time.
        if (thread.messages.isEmpty() || thread.messages.last().sendTime() <= fresh.first().sendTime()) {
            thread.messages.append(fresh);
        } else {
            for (TextMessage &m : fresh)
                insertByTime(thread.messages, std::move(m));
        }
    }
    return newest;
}

void ChannelBook::markPost(const QString &channelID, const ChannelPost &post)
{
    setMarks(channelID, post.id, Marks{post.reacts, post.my});
    // An answer without an edit time also clears an older mark, so the set follows the latest
    // state of the post.
    if (post.edited >= 1)
        m_edited[channelID].insert(post.id);
    else if (m_edited.contains(channelID))
        m_edited[channelID].remove(post.id);
    m_views[channelID].insert(post.id, post.views);
}

void ChannelBook::placePost(Thread &thread, const ChannelPost &post)
{
    TextMessage built = post.toMessage(m_session.session().userID);
    // The row is looked up first only to carry over its in-memory picture bytes; replaceByID()
    // then does the replacing, and a post with no row yet is inserted by time.
    const auto held = std::find_if(thread.messages.begin(), thread.messages.end(),
                                   [&post](const TextMessage &m) { return m.clientMsgID() == post.id; });
    if (held != thread.messages.end() && held->localBytes())
        built = built.copyWith({.localBytes = *held->localBytes()});
    if (!replaceByID(thread, built))
        insertByTime(thread.messages, built);
    markPost(QString(thread.id), post);
}

void ChannelBook::forget(const QString &channelID)
{
    m_channels.remove(channelID);
    m_previews.remove(channelID);
    m_versions.remove(channelID);
    m_reactions.remove(channelID);
    m_edited.remove(channelID);
    forgetViews(channelID);
    const QString key = channelKey(channelID);
    m_session.threads().remove(key);
    // Runs last, so when the screen is told to close the chat, the book has already let go of the
    // channel. Each port function is tested first, since a session without a screen sets none.
    if (m_port.openKey && m_port.openKey() == key && m_port.closeOpen)
        m_port.closeOpen(key);
}

// ---- The sync ----

QCoro::Task<> ChannelBook::sync()
{
    co_await m_syncRun.join([this] { return syncOnce(); });
}

void ChannelBook::retryLater()
{
    if (m_retryQueued)
        return;
    // Several requests within the delay lead to one retry. The delay also matters because the
    // callers are inside a running pass: calling sync() there would only join that same pass.
    m_retryQueued = true;
    clock().schedule(kRetryMs, [this] {
        // Cleared before the pass starts, so that pass can queue a retry of its own.
        m_retryQueued = false;
        startDetached(sync());
    }, this);
}

QCoro::Task<> ChannelBook::syncOnce()
{
    // Remembered before the request and compared after it. If a join or leave raised it meanwhile,
    // the answer describes old membership and could remove a channel just joined.
    const int64_t generation = m_generation;
    QMap<QString, int64_t> vers;
    for (auto it = m_versions.cbegin(); it != m_versions.cend(); ++it) {
        // Only versions of channels still held are sent, so a leftover version cannot stand for a
        // channel whose record is missing.
        if (m_channels.contains(it.key()))
            vers.insert(it.key(), it.value());
    }
    // The comma makes sure a client exists for the current account, then copies the shared
    // pointer. The copy keeps the client alive across the waits even if setApi() or api() replaces
    // it.
    const std::shared_ptr<ChannelApi> client = (api(), m_api);
    CoGuard alive(this);
    ChannelSync answer;
    try {
        answer = co_await client->sync(vers);
    } catch (const std::exception &) {
        co_return; // a background pass: the next trigger tries again
    }
    if (!alive || m_session.stopped())
        co_return;
    if (generation != m_generation) {
        retryLater();
        co_return;
    }

    // Set only once an answer is accepted; until this or restore() has happened, save() refuses to
    // write.
    m_known = true;
    const QString openKey = m_port.openKey ? m_port.openKey() : QString();
    bool storeChanged = false;
    bool again = false;
    QSet<QString> stillJoined;
    std::optional<std::pair<ChannelInfo, TextMessage>> alertOf;
    for (const ChannelInfo &channel : std::as_const(answer.channels)) {
        if (!isChannelID(channel.id) || !joinedRole(channel.role))
            continue;
        stillJoined.insert(channel.id);
        const auto stored = m_channels.constFind(channel.id);
        const bool had = stored != m_channels.constEnd();
        // A channel without an applied version has its posts filled in quietly. restore() brings
        // back no versions, so the first pass after a start does not alert for posts the service
        // sends again.
        const bool known = had && m_versions.contains(channel.id);
        // Both this and the comparison below read the old record and must come before
        // putChannel(), which overwrites it and may leave the iterator invalid.
        const bool roleChanged = had && stored->mine() != channel.mine();
        if (!had || toJsonBytes(stored->toJson()) != toJsonBytes(channel.toJson()))
            storeChanged = true;
        putChannel(channel);
        const ThreadPtr thread = channelThread(channel);
        const QList<ChannelPost> posts = answer.posts.value(channel.id);
        const bool reset = answer.resets.contains(channel.id);
        if (!posts.isEmpty()) {
            storeChanged = true;
            const std::optional<TextMessage> newest = applyPosts(*thread, channel, posts, reset);
            if (newest && known && !channel.mine()) {
                // A new post brings a hidden or dismissed thread back even when the channel is
                // muted; muting only holds back the alert. If several channels have news, the last
                // one in the answer supplies it.
                thread->hidden = false;
                thread->dismissedAt = 0;
                if (!channel.muted)
                    alertOf = std::make_pair(channel, *newest);
            }
        } else if (reset) {
            // A reset without posts still has to clear the old rows and marks, so it goes through
            // the same path with an empty list.
            applyPosts(*thread, channel, {}, true);
        }
        if (roleChanged) {
            // Without a version the retry asks for this channel as if it were new, so its rows can
            // be rebuilt under the right sender.
            m_versions.remove(channel.id);
            again = true;
        } else {
            m_versions.insert(channel.id, channel.ver);
        }
        if (channel.mine() || (m_port.viewing && m_port.viewing(*thread))) {
            m_session.threads().setUnread(*thread, 0);
        } else {
            m_session.threads().setUnread(*thread, channel.unread);
            // Never lowered: if this device has read up to 50 and the service still says 45, it
            // stays at 50.
            thread->readSeq = std::max(thread->readSeq, channel.read);
        }
    }
    QString noticeText;
    // A copy of the keys, since forget() removes entries from the map during the loop.
    const QStringList held = m_channels.keys();
    for (const QString &id : held) {
        if (stillJoined.contains(id))
            continue;
        storeChanged = true;
        // Compared with the key taken at the start of the pass, because forget() may close the
        // chat and change what the port reports.
        if (channelKey(id) == openKey)
            noticeText = answer.gone.contains(id) ? L("这个频道已被博主删除") : L("你已不在这个频道里");
        forget(id);
    }
    for (const QString &id : std::as_const(answer.gone)) {
        try {
            co_await client->leave(id);
        } catch (const std::exception &) {
            // best effort: the service lists the channel again next time
        }
        // The book may be destroyed during each wait, so this is checked before any member is
        // touched again.
        if (!alive)
            co_return;
    }
    if (again)
        retryLater();
    if (storeChanged) {
        m_session.threads().saveSoon();
        emit changed();
    }
    if (!noticeText.isEmpty() && !openKey.isEmpty())
        emit notice(noticeText);
    if (alertOf)
        emit alert(alertOf->first, alertOf->second);
}

// ---- The store ----

namespace {

// What the store holds, copied from the book (the maps are shared until the book changes
// them), so that its text can be made away from the UI thread.
struct StoreCopy {
    // Both users fill this by position, so the field order has to match theirs.
    QMap<QString, ChannelInfo> channels;
    QMap<QString, QMap<QString, ChannelBook::Marks>> reactions;
    QMap<QString, QSet<QString>> edited;
    QMap<QString, QHash<QString, int64_t>> views;
};

QString storeText(const StoreCopy &s)
{
    static const QMap<QString, ChannelBook::Marks> noMarks;
    static const QSet<QString> noEdits;
    static const QHash<QString, int64_t> noViews;
    json::array channels;
    json::object marks;
    // Only joined channels are walked, so marks held for previews do not reach the store.
    for (const ChannelInfo &c : s.channels) {
        channels.push_back(c.toJson());
        const auto r = s.reactions.constFind(c.id);
        const auto e = s.edited.constFind(c.id);
        const auto v = s.views.constFind(c.id);
        const QMap<QString, ChannelBook::Marks> &reacts = r == s.reactions.cend() ? noMarks : *r;
        const QSet<QString> &edits = e == s.edited.cend() ? noEdits : *e;
        const QHash<QString, int64_t> &views = v == s.views.cend() ? noViews : *v;
        // Post keys in order: the same marks always give the same text.
        QStringList keys;
        keys.reserve(reacts.size() + edits.size() + views.size());
        for (auto it = reacts.cbegin(); it != reacts.cend(); ++it)
            keys.append(it.key());
        keys.append(QStringList(edits.cbegin(), edits.cend()));
        for (auto it = views.cbegin(); it != views.cend(); ++it)
            keys.append(it.key());
        std::sort(keys.begin(), keys.end());
        // A post that is edited, viewed and has reactions appears in all three lists, so
        // duplicates are removed after the sort.
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        json::object posts;
        posts.reserve(std::size_t(keys.size()));
        for (const QString &k : keys) {
            // A post with 3 of reaction A, my own A, an edit and 120 views becomes
            // {"r":{"A":3},"m":"A","e":true,"v":120}. Fields without a value are left out, and
            // restore() reads the same four letters.
            json::object mark;
            if (const auto m = reacts.constFind(k); m != reacts.cend()) {
                json::object counts;
                for (auto n = m->counts.cbegin(); n != m->counts.cend(); ++n)
                    counts[n.key().toStdString()] = n.value();
                mark["r"] = std::move(counts);
                if (!m->mine.isEmpty())
                    mark["m"] = jstr(m->mine);
            }
            if (edits.contains(k))
                mark["e"] = true;
            if (const auto n = views.constFind(k); n != views.cend())
                mark["v"] = *n;
            posts[k.toStdString()] = std::move(mark);
        }
        if (!posts.empty())
            marks[c.id.toStdString()] = std::move(posts);
    }
    json::object all{{"channels", std::move(channels)}, {"marks", std::move(marks)}};
    return toJsonText(all);
}

} // namespace

QString ChannelBook::storedText() const { return storeText({m_channels, m_reactions, m_edited, m_views}); }

void ChannelBook::save()
{
    const QString userID = m_session.session().userID;
    // A session that never read the store nor synced knows nothing to write over it.
    if (userID.isEmpty() || !m_known)
        return;
    // The text of a few thousand marks is made on a worker; the write itself stays on
    // this thread (the settings store has one connection). Writes land in the order they
    // were asked: a newer one supersedes a text still being made.
    const QString key = QString::fromLatin1(keys::channelsPrefix) + userID;
    // Every thread-store write comes here; most of them leave the channels as they were.
    if (key == m_storeKey && m_storedChannels.isSharedWith(m_channels) && m_storedReactions.isSharedWith(m_reactions)
        && m_storedEdited.isSharedWith(m_edited) && m_storedViews.isSharedWith(m_views))
        return;
    // These copies are cheap because the maps share their data. The first later change to a book
    // map detaches it from its copy, which is how the test above notices that a write is needed.
    m_storedChannels = m_channels;
    m_storedReactions = m_reactions;
    m_storedEdited = m_edited;
    m_storedViews = m_views;
    // The number decides which text may land. If write 8 is asked while text 7 is still being
    // made, text 7 finds 8 here and is dropped.
    const uint64_t serial = ++m_storeSerial;
    m_storeWriting = true;
    m_storeText = QtConcurrent::run(storeText, StoreCopy{m_channels, m_reactions, m_edited, m_views});
    m_storeKey = key;
    // The lambda captures nothing and takes its values as parameters, which the coroutine copies
    // into its own frame. Captures would be gone with the lambda object after the first wait.
    startDetached([](ChannelBook *self, QFuture<QString> text, QString key, uint64_t serial) -> QCoro::Task<> {
        CoGuard alive(self);
        const QString value = co_await text;
        if (!alive || serial != self->m_storeSerial)
            co_return; // written by the destructor, or a newer text is on its way
        self->m_storeWriting = false;
        LocalStore::setString(key, value);
    }(this, m_storeText, key, serial));
}

void ChannelBook::finishStoreWrite()
{
    if (!m_storeWriting)
        return;
    m_storeWriting = false;
    ++m_storeSerial; // the waiting write lands here, not again later
    // result() blocks until the worker is done. The key is the one saved with the text, so the
    // text lands under the account it was made for even if the session's user has changed.
    LocalStore::setString(m_storeKey, m_storeText.result());
}

void ChannelBook::restore()
{
    const QString userID = m_session.session().userID;
    if (userID.isEmpty())
        return;
    // A write still under way must land first, or the read below would return the older text.
    finishStoreWrite();
    // Set even when nothing is stored, so a new account can write its first store.
    m_known = true;
    const std::optional<QString> text = LocalStore::getString(QString::fromLatin1(keys::channelsPrefix) + userID);
    const std::optional<json::object> all = text ? parseJsonObject(text->toUtf8()) : std::nullopt;
    if (!all)
        return;
    for (const json::object &o : jsonMaps(*all, "channels")) {
        const ChannelInfo c = ChannelInfo::fromJson(o);
        if (isChannelID(c.id) && joinedRole(c.role))
            m_channels.insert(c.id, c);
    }
    const json::value &marks = jsonAt(*all, "marks");
    if (!marks.is_object())
        return;
    for (const auto &channel : marks.get_object()) {
        const QString id = QString::fromUtf8(channel.key().data(), qsizetype(channel.key().size()));
        // Marks are kept only for channels the book holds, so those of a channel rejected above
        // are skipped with it.
        if (!m_channels.contains(id) || !channel.value().is_object())
            continue;
        for (const auto &post : channel.value().get_object()) {
            if (!post.value().is_object())
                continue;
            const QString key = QString::fromUtf8(post.key().data(), qsizetype(post.key().size()));
            const json::object &mark = post.value().get_object();
            Marks m;
            if (const json::value &r = jsonAt(mark, "r"); r.is_object()) {
                for (const auto &e : r.get_object()) {
                    const std::optional<int64_t> n = storedCount(e.value());
                    // Reaction counts below 1 are dropped to keep the rule that each listed
                    // reaction has at least one user. Views below accept 0, because a post nobody
                    // has seen is still a known count.
                    if (n && *n >= 1)
                        m.counts.insert(QString::fromUtf8(e.key().data(), qsizetype(e.key().size())), *n);
                }
            }
            m.mine = jsonText(mark, "m");
            setMarks(id, key, m);
            if (jsonTrue(mark, "e"))
                m_edited[id].insert(key);
            if (const std::optional<int64_t> v = storedCount(jsonAt(mark, "v")); v && *v >= 0)
                m_views[id].insert(key, *v);
        }
    }
}

} // namespace mv
