#include "home/home_rules.h"

#include "core/conversation_id.h"
#include "core/lang.h"

#include <algorithm>

namespace mv {


QString threadKeyOfMessage(const TextMessage &m, const QString &myID)
{
    if (!m.groupID().isEmpty())
        return threadKeyOf(m.groupID(), true);
    return threadKeyOf(m.sendID() == myID ? m.recvID() : m.sendID(), false);
}

QString conversationOfThread(const Thread &t, const QString &myID)
{
    return t.isGroup ? groupConversationID(t.id) : directConversationID(myID, t.id);
}

bool isAnnounceID(const QString &id) { return id == QLatin1String(kAnnounceID); }

bool isChannelThread(const Thread &thread) { return !thread.isGroup && isChannelID(thread.id); }

bool isChannelPreview(const Thread &thread)
{
    // A channel thread whose channel is not joined; the role check ("owner" or "sub")
    // reads the channel record once it lands.
    return isChannelThread(thread);
}

bool isNoticeKind(const QString &k)
{
    static const QStringList kinds{QStringLiteral("notice"), QStringLiteral("ttl"),    QStringLiteral("create"),
                                   QStringLiteral("wipe"),   QStringLiteral("invite"), QStringLiteral("created")};
    return kinds.contains(k);
}

int64_t threadActivity(const Thread &t)
{
    // The last shown message: walk back to the first one the chat shows.
    const bool hideCreated = std::any_of(t.messages.cbegin(), t.messages.cend(), [](const TextMessage &m) {
        return m.serviceKind() == QLatin1String("create");
    });
    int64_t last = 0;
    const ShownInChat shown(t.messages, hideCreated);
    for (qsizetype i = t.messages.size() - 1; i >= 0; --i) {
        if (shown(t.messages[i])) {
            last = t.messages[i].sendTime();
            break;
        }
    }
    return std::max(last, t.baseTime);
}

bool listsBefore(const Thread &a, int64_t activityA, const Thread &b, int64_t activityB)
{
    if (a.pinned != b.pinned)
        return a.pinned;
    if (activityA != activityB)
        return activityA > activityB;
    return a.title < b.title;
}

void ChatOrder::reset(QList<Entry> listed)
{
    std::stable_sort(listed.begin(), listed.end(), [](const Entry &a, const Entry &b) {
        return listsBefore(*a.thread, a.activity, *b.thread, b.activity);
    });
    m_entries = std::move(listed);
    m_keys.clear();
    m_keys.reserve(m_entries.size());
    for (const Entry &e : std::as_const(m_entries))
        m_keys.append(e.thread->key());
}

void ChatOrder::move(const QString &key, const std::optional<Entry> &listed)
{
    const auto before = [](const Entry &a, const Entry &b) {
        return listsBefore(*a.thread, a.activity, *b.thread, b.activity);
    };
    const qsizetype found = m_keys.indexOf(key);
    // A chat that keeps its place (the chat on top gets another message) is updated where
    // it is: the list of keys, shared with the chat list's inputs, is not copied.
    if (found >= 0 && listed && (found == 0 || !before(*listed, m_entries.at(found - 1)))
        && (found + 1 == m_entries.size() || before(*listed, m_entries.at(found + 1)))) {
        m_entries[found] = *listed;
        return;
    }
    if (const qsizetype at = found; at >= 0) {
        m_entries.remove(at);
        m_keys.remove(at);
    }
    if (!listed)
        return;
    // After the chats it does not list before, as a stable sort of the whole list would.
    const auto place = std::upper_bound(m_entries.cbegin(), m_entries.cend(), *listed, before);
    const qsizetype at = place - m_entries.cbegin();
    m_entries.insert(at, *listed);
    m_keys.insert(at, key);
}

QList<ThreadPtr> ChatOrder::threads() const
{
    QList<ThreadPtr> out;
    out.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        out.append(e.thread);
    return out;
}

int64_t ChatOrder::unread() const
{
    int64_t sum = 0;
    for (const Entry &e : m_entries)
        if (e.thread && !e.thread->muted)
            sum += e.thread->unread;
    return sum;
}

int64_t muteEndMs(int64_t raw)
{
    if (raw <= 0)
        return 0;
    return raw < 1'000'000'000'000 ? raw * 1000 : raw;
}

OrderedMap<QString, QString> roleLabels(const QList<MemberFacts> &roster, const QString &ownerID)
{
    OrderedMap<QString, QString> out;
    for (const auto &m : roster) {
        if (m.roleLevel >= 100)
            out.insert(m.userID, L(QStringLiteral("群主")));
        else if (m.roleLevel >= 60)
            out.insert(m.userID, L(QStringLiteral("管理员")));
    }
    if (!ownerID.isEmpty())
        out.insert(ownerID, L(QStringLiteral("群主")));
    return out;
}

QSet<QString> mutedMembers(const QList<MemberFacts> &roster, int64_t nowMs)
{
    QSet<QString> out;
    for (const auto &m : roster)
        if (muteEndMs(m.muteEnd) > nowMs)
            out.insert(m.userID);
    return out;
}

bool mayModerate(const GroupFacts &g, const QString &myID, bool iModerate, bool removal)
{
    if (!myID.isEmpty() && g.ownerID == myID)
        return true;
    const QString &policy = removal ? g.kickPolicy : g.mutePolicy;
    return policy == QLatin1String("admin") && iModerate;
}

bool mayDrop(const GroupFacts &g, const MemberFacts &m, const QString &myID, bool iModerate, bool removal,
             const QSet<QString> &holdMembers)
{
    if (m.userID == myID || m.roleLevel >= 100)
        return false;
    if (!mayModerate(g, myID, iModerate, removal))
        return false;
    const bool owner = g.ownerID == myID;
    if (!removal && !owner && holdMembers.contains(m.userID))
        return false;
    return owner || m.roleLevel < 60;
}

} // namespace mv
