/*
 * Works out which page of 50 to load while removals shift the list. The caller asks nextPage for a
 * number, hands the reply to apply, and calls removed for each removal in between. end reads the
 * same state to tell what closes the list; loading and error are only read here, so the caller
 * sets them.
 */
#include "pages/channels/subscriber_paging.h"

#include <QSet>

#include <algorithm>

namespace mv {

std::optional<int64_t> SubscriberPaging::nextPage(bool again) const
{
    if (loading || (!more && !again))
        return std::nullopt;
    if (again)
        return 1;
    if (removedSince <= 0)
        return page + 1;
    // The first subscriber not yet listed stood at index page × size; each removal moved
    // it up by one.
    const int64_t firstUnseen = std::max<int64_t>(0, page * kPageSize - removedSince);
    // Indexes count from 0 and pages from 1. After page 2 with 3 removals, 100 - 3 = 97 and 97 /
    // 50 + 1 asks for page 2 again.
    return firstUnseen / kPageSize + 1;
}

void SubscriberPaging::apply(int64_t p, bool again, const QList<ChannelSubscriber> &answer, int64_t answerTotal,
                             int64_t removalsAtStart)
{
    if (again)
        people.clear();
    QSet<QString> seen;
    for (const ChannelSubscriber &s : std::as_const(people))
        seen.insert(s.userID);
    for (const ChannelSubscriber &s : answer) {
        if (!seen.contains(s.userID))
            people.append(s);
    }
    page = p;
    total = answerTotal;
    more = answer.size() >= kPageSize;
    // With 2 removals at the start and 3 now, 1 stays to shift the next request.
    removedSince = std::max<int64_t>(0, removedSince - removalsAtStart);
}

void SubscriberPaging::removed(const QString &userID)
{
    people.removeIf([&](const ChannelSubscriber &s) { return s.userID == userID; });
    total = std::max<int64_t>(0, total - 1);
    ++removedSince;
}

SubscriberListEnd SubscriberPaging::end() const
{
    if (error)
        return SubscriberListEnd::error;
    if (loading)
        return SubscriberListEnd::loading;
    if (!people.isEmpty() && more)
        return SubscriberListEnd::loadMore;
    if (!people.isEmpty())
        return SubscriberListEnd::space;
    return SubscriberListEnd::none;
}

QString subscriberName(const ChannelSubscriber &s)
{
    const QString name = s.nickname.trimmed();
    return name.isEmpty() ? s.userID : name;
}

} // namespace mv
