// Mentions in group chats: who may mention everyone, whether a message mentions me,
// how mentions inside texts are shown, the full member lists of large groups and each
// thread's list of unread mentions of me.

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "chat/mention.h"
#include "home/home_mention_book.h"
#include "ui/kit/rich_text.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "services/social_api.h"

namespace mv {

namespace {
constexpr auto kEveryone = "AtAllTag";
// The roster holds the first 100 members; larger groups load their full list.
constexpr int kRosterSize = 100;
// A full member list is loaded at most once in this time.
constexpr int64_t kPoolMs = 300'000;
} // namespace

QList<Ref<GroupMember>> HomePageState::mentionPool(const QString &groupID) const
{
    if (const auto *full = m_mentionPools.find(groupID))
        return *full;
    return m_account->people().roster(groupID);
}

bool HomePageState::maySummonAll(const QString &groupID, const QString &userID) const
{
    if (groupID.isEmpty() || userID.isEmpty())
        return false;
    if (const Ref<GroupRoom> group = m_account->people().groupOf(groupID); group && group->ownerUserID == userID)
        return true;
    if (userID == myID() && m_account->people().moderates(groupID))
        return true;
    for (const auto &m : mentionPool(groupID))
        if (m && m->userID == userID)
            return m->roleLevel >= 60;
    // Someone missing from the lists may have joined since; I know my own standing.
    return userID != myID();
}

bool HomePageState::mentionsMe(const TextMessage &message) const
{
    if (message.isService())
        return false;
    const MentionMap &mentions = message.mentions();
    if (!myID().isEmpty() && mentions.contains(myID()))
        return true;
    if (mentions.contains(QLatin1String(kEveryone)) && message.sendID() != myID() &&
        maySummonAll(message.groupID(), message.sendID()))
        return true;
    const QString nick = m_account->me().nickname().trimmed();
    return mentions.isEmpty() && !nick.isEmpty() && message.text().contains(QLatin1Char('@') + nick);
}

Ref<MentionBook> HomePageState::mentionBook(const Thread *thread)
{
    if (!thread || !thread->isGroup)
        return MentionBook::empty();
    const bool everyone = maySummonAll(thread->id, myID());
    const QString signature = mentionBookSignature(*this, thread->id, everyone);
    if (m_mentionBookCache && m_mentionBookKey == signature)
        return m_mentionBookCache;
    Ref<MentionBook> book = buildMentionBook(*this, thread->id, everyone);
    m_mentionBookKey = signature;
    m_mentionBookCache = book;
    return book;
}

QList<std::pair<QString, QString>> HomePageState::mentionsNear(const Thread &thread, const QString &text)
{
    QList<std::pair<QString, QString>> out;
    if (!thread.isGroup || !text.contains(QLatin1Char('@')))
        return out;
    // Only entries written as the person's name: what another client would have put
    // after "@" had it listed the mention.
    for (const MentionEntry &e : mentionBook(&thread)->near(text)) {
        if (e.key == e.nick)
            out.append({e.userID, e.nick});
    }
    return out;
}

QString HomePageState::mentionLabel(const QString &userID, const QString &fallback) const
{
    if (userID == QLatin1String(kEveryone))
        return L(QStringLiteral("所有人"));
    if (!userID.isEmpty() && userID == myID()) {
        const QString mine = m_account->me().nickname().trimmed();
        return mine.isEmpty() ? fallback : mine;
    }
    const Person *f = m_account->people().friendOf(userID);
    if (f && !f->remark.trimmed().isEmpty())
        return f->remark.trimmed();
    const QString learned = m_account->people().learnedName(userID).trimmed();
    if (!learned.isEmpty() && learned != userID)
        return learned;
    if (f && !f->nickname.trimmed().isEmpty())
        return f->nickname.trimmed();
    return fallback;
}

QString HomePageState::mentionName(const GroupMember &member) const
{
    const QString learned = m_account->people().learnedName(member.userID).trimmed();
    if (!learned.isEmpty() && learned != member.userID)
        return learned;
    return member.title();
}

MentionDisplay HomePageState::mentionsWritten(const Thread &thread, const TextMessage &message,
                                              const QList<std::pair<QString, QString>> &found) const
{
    if (!thread.isGroup || message.isService() || !message.text().contains(QLatin1Char('@')))
        return MentionDisplay{{}, {}, message.text()};
    QList<std::pair<QString, QString>> pairs(message.mentions().begin(), message.mentions().end());
    QHash<QString, QString> sent;
    for (const auto &[id, name] : std::as_const(pairs))
        sent.insert(id, name);
    for (const auto &p : found) {
        if (!sent.contains(p.first)) {
            pairs.append(p);
            sent.insert(p.first, QString()); // found, not sent: no name of its own
        }
    }
    return mentionDisplay(message.text(), pairs,
                          [&](const QString &id) { return mentionLabel(id, sent.value(id)); });
}

Ref<MentionDisplay> HomePageState::mentionView(const Thread &thread, const TextMessage &message, bool lookup)
{
    QList<std::pair<QString, QString>> found;
    if (lookup && thread.isGroup && !message.isService() && message.text().contains(QLatin1Char('@')))
        found = mentionsNear(thread, message.text());
    return std::make_shared<const MentionDisplay>(mentionsWritten(thread, message, found));
}

QCoro::Task<> HomePageState::loadMentionPool(QString groupID)
{
    if (groupID.isEmpty() || !m_social)
        co_return;
    const qsizetype held = m_account->people().roster(groupID).size();
    bool needed = held >= kRosterSize;
    if (const Ref<GroupRoom> group = m_account->people().groupOf(groupID); group && group->memberCount > held)
        needed = true;
    if (!needed || m_mentionPoolLoading.contains(groupID))
        co_return;
    if (const int64_t *at = m_mentionPoolAt.find(groupID); at && mv::nowMs() - *at < kPoolMs)
        co_return;
    m_mentionPoolLoading.insert(groupID);
    CoGuard alive(this);
    std::optional<QList<GroupMember>> members;
    try {
        members = co_await m_social->allMembers(groupID);
    } catch (const ChatApiException &) {
        // The time is not kept, so the next use tries again.
    }
    if (!alive)
        co_return;
    m_mentionPoolLoading.remove(groupID);
    if (!members || !m_mounted)
        co_return;
    QList<Ref<GroupMember>> pool;
    pool.reserve(members->size());
    for (const GroupMember &m : std::as_const(*members))
        pool.append(std::make_shared<const GroupMember>(m));
    setState([&] {
        m_mentionPools.insert(groupID, std::move(pool));
        m_mentionPoolAt.insert(groupID, mv::nowMs());
    });
}

QStringList HomePageState::unreadMentions(const Thread &thread) const
{
    QSet<QString> present;
    for (const TextMessage &m : thread.messages)
        present.insert(m.clientMsgID());
    QStringList out;
    for (auto it = thread.mentions.crbegin(); it != thread.mentions.crend(); ++it)
        if (present.contains(*it))
            out.append(*it);
    return out;
}

void HomePageState::seeMention(const ThreadPtr &thread, const QString &messageID)
{
    if (!thread || !thread->mentions.contains(messageID))
        return;
    setState([&] { thread->mentions.removeOne(messageID); });
    remember();
}

} // namespace mv
