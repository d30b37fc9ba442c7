#include "home/message_search_flow.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_page_state.h"
#include "home/home_people_openers.h"
#include "home/home_rules.h"
#include "services/social_api.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace mv {

namespace {

// The pause after the last key before the search runs.
constexpr int64_t kSearchPauseMs = 350;
// About this many held messages are read for the search in one turn of the event loop
// while the user types.
constexpr qsizetype kPrepareStep = 2000;

} // namespace

MessageSearchFlow::MessageSearchFlow(HomePageState &home) : m_home(home)
{
    const QPointer<HomePageState> owner = &home;
    findUser = [owner](const QString &userID) {
        if (owner)
            startDetached(owner->peopleOpeners().addFriend(userID));
    };
}

void MessageSearchFlow::clear()
{
    m_hits.clear();
    m_query.clear();
    m_more = false;
    m_busy = false;
    m_serverOldest = 0;
    ++m_serial; // an answer still on its way belongs to no search now
    m_heldTexts.clear();
}

void MessageSearchFlow::textChanged()
{
    const QString text = m_home.listSearchText().text().trimmed();
    if (text == m_seenText)
        return;
    m_seenText = text;
    m_searchTimer.stop();
    if (text.isEmpty()) {
        m_home.setState([this] { clear(); });
        return;
    }
    m_searchTimer.setCallback([this, text] { startDetached(findMessages(text)); });
    m_searchTimer.start(kSearchPauseMs);
    prepareHeldTexts();
}

std::vector<const Thread *> MessageSearchFlow::searchedChats() const
{
    std::vector<const Thread *> chats;
    chats.reserve(size_t(m_home.threads().size()));
    for (const auto &[key, thread] : m_home.threads()) {
        if (!thread || thread->hidden || (!thread->isGroup && isChannelID(thread->id)) || isAnnounceID(thread->id))
            continue;
        chats.push_back(thread.get());
    }
    return chats;
}

void MessageSearchFlow::prepareHeldTexts()
{
    if (m_preparing)
        return;
    m_preparing = true;
    QTimer::singleShot(0, &m_home, [this] {
        m_preparing = false;
        if (m_seenText.isEmpty())
            return; // the field was emptied meanwhile
        qsizetype read = 0;
        for (const Thread *thread : searchedChats()) {
            if (m_heldTexts.isReady(thread))
                continue;
            if (read >= kPrepareStep) {
                prepareHeldTexts(); // the rest in the next turn
                return;
            }
            m_heldTexts.prepare(thread);
            read += thread->messages.size() + 1;
        }
    });
}

QList<MessageHit> MessageSearchFlow::localHits(const QString &query) const
{
    QList<MessageHit> out;
    if (query.isEmpty())
        return out;
    const ThreadBook &book = m_home.account().threads();
    const TextQuery match(query);
    // The chats searched, in the list's order.
    const std::vector<const Thread *> chats = searchedChats();
    // The folded texts of the chats are kept between searches: only a chat whose messages
    // changed is read again.
    const std::vector<HeldTextIndex::Found> found = m_heldTexts.find(chats, match);
    // What the chat shows is worked out only for a chat with a match (the same messages as
    // walking Thread::shown, without copying every list).
    const Thread *current = nullptr;
    QString cid;
    std::optional<ShownInChat> shown;
    for (const auto &[c, i] : found) {
        const Thread &thread = *chats[c];
        if (&thread != current) {
            current = &thread;
            const bool hideCreated = std::any_of(thread.messages.cbegin(), thread.messages.cend(), [](const TextMessage &x) {
                return x.serviceKind() == QLatin1String("create");
            });
            shown.emplace(thread.messages, hideCreated);
            cid = book.conversationOf(thread);
        }
        const TextMessage &m = thread.messages.at(i);
        if ((*shown)(m))
            out.append(hitOf(m, cid));
    }
    return out;
}

HitScope MessageSearchFlow::scope() const
{
    ThreadBook &book = m_home.account().threads();
    const SocialBook &people = m_home.account().people();
    HitScope s;
    s.myID = m_home.myID();
    s.threads = &m_home.threads();
    s.leftGroup = [&book](const QString &id) { return book.leftGroups().contains(id); };
    s.erasedPeer = [&book](const QString &id) { return book.erasedPeers().contains(id); };
    s.blocked = [&people](const QString &id) { return people.isBlocked(id); };
    return s;
}

ThreadPtr MessageSearchFlow::hitThread(const MessageHit &hit) const { return mv::hitThread(scope(), hit); }

QList<MessageHit> MessageSearchFlow::visibleHits(const QList<MessageHit> &hits) const
{
    return mv::visibleHits(scope(), hits);
}

void MessageSearchFlow::ensureThreads(const QList<MessageHit> &hits)
{
    ThreadBook &book = m_home.account().threads();
    for (const MessageHit &hit : hits) {
        // Only a chat not held at all is made: making a held one again would bring a chat
        // the user removed from the list back into it.
        if (!book.threadForConversation(hit.conversationID))
            book.ensureFromConversation(hit.conversationID);
    }
}

QCoro::Task<> MessageSearchFlow::findMessages(QString query, bool more)
{
    if (!m_home.mounted())
        co_return;
    CoGuard alive = m_home.mountedGuard();
    const QList<MessageHit> local = more ? QList<MessageHit>{} : localHits(query);
    const int64_t serial = ++m_serial;
    m_home.setState([&] {
        m_busy = true;
        if (!more) {
            m_query = query;
            m_hits = mergeHits({}, visibleHits(local), {}); // newest first, as every list of hits
            m_more = false;
            m_serverOldest = 0;
        }
    });
    // The next page starts below the oldest hit the service gave: a held hit older than
    // that page must not make the pages in between be skipped.
    int64_t before = 0;
    if (more) {
        const QList<MessageHit> shown = visibleHits(m_hits);
        before = m_serverOldest > 0 ? m_serverOldest : (shown.isEmpty() ? 0 : shown.last().sendTime);
    }
    MessageHits found;
    try {
        const MessageSearch service(m_home.widget().session);
        const QString everyChat;
        found = co_await service.find(query, everyChat, before);
    } catch (const ChatApiException &) {
        found = {}; // the service's failure counts as no hits from it; the held ones stay
    }
    if (!alive || serial != m_serial || m_home.listSearchText().text().trimmed() != query)
        co_return; // a newer search (or none) owns the fields now
    m_home.setState([&] {
        ensureThreads(found.hits);
        m_hits = mergeHits(m_hits, visibleHits(local), found.hits);
        for (const MessageHit &hit : std::as_const(found.hits)) {
            if (m_serverOldest <= 0 || hit.sendTime < m_serverOldest)
                m_serverOldest = hit.sendTime;
        }
        m_more = found.more;
        m_busy = false;
    });
}

QCoro::Task<> MessageSearchFlow::openHit(MessageHit hit)
{
    const ThreadPtr thread = hitThread(hit);
    if (!thread || !m_home.mounted())
        co_return;
    CoGuard alive = m_home.mountedGuard();
    m_home.openThread(thread);
    const bool loaded = co_await loadHit(thread, hit);
    if (!alive || !loaded || !m_home.mounted())
        co_return;
    requestJump(hit.clientMsgID);
}

void MessageSearchFlow::requestJump(const QString &clientMsgID)
{
    m_home.jumpTo(clientMsgID);
}

const QString &MessageSearchFlow::jumpTarget() const
{
    return m_home.screen().jumpTarget;
}

int64_t MessageSearchFlow::jumpTick() const
{
    return m_home.screen().jumpTick;
}

QCoro::Task<bool> MessageSearchFlow::loadHit(ThreadPtr thread, MessageHit hit)
{
    if (!thread)
        co_return false;
    const auto holds = [&hit](const QList<TextMessage> &messages) {
        return std::any_of(messages.cbegin(), messages.cend(),
                           [&](const TextMessage &m) { return m.clientMsgID() == hit.clientMsgID; });
    };
    if (holds(thread->messages))
        co_return true;
    CoGuard alive = m_home.mountedGuard();
    QList<TextMessage> fetched;
    try {
        const std::shared_ptr<SocialApi> social = m_home.social();
        fetched = co_await social->messagesAround(hit.conversationID, hit.clientMsgID, hit.seq);
    } catch (const ChatApiException &e) {
        if (alive)
            m_home.toast(e.message);
        co_return false;
    }
    if (!alive || !m_home.mounted())
        co_return false;
    if (!holds(fetched)) {
        m_home.toast(L(QStringLiteral("这条内容不在当前记录里")));
        co_return false;
    }
    m_home.setState([&] { ThreadBook::mergeMessages(thread, fetched); });
    m_home.remember();
    co_return true;
}

QCoro::Task<QList<MessageHit>> MessageSearchFlow::searchIn(ThreadPtr thread, QString query)
{
    const QString q = query.trimmed();
    if (!thread || q.isEmpty() || isChannelThread(*thread) || isAnnounceID(thread->id))
        co_return {};
    const QString conversationID = m_home.account().threads().conversationOf(*thread);
    MessageHits found;
    try {
        const MessageSearch service(m_home.widget().session);
        found = co_await service.find(q, conversationID, 0);
    } catch (const ChatApiException &) {
        co_return {};
    }
    QList<MessageHit> out;
    for (const MessageHit &hit : std::as_const(found.hits)) {
        if (hit.sendTime > thread->wipeAt)
            out.append(hit);
    }
    co_return out;
}

} // namespace mv
