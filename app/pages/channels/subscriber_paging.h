#pragma once
// What the subscribers page knows of a channel's subscribers between page loads, and the
// rules that move it on: which page to ask for next, how an answer is taken in, what a
// removal changes and what ends the list. Widget-free.
//
// The service pages its list by position, so every removal moves the ones after it up by
// one place: asking for the next page as if nothing had moved would skip as many
// subscribers as were removed. After removals the next load asks again for the page that
// now holds the first subscriber not yet listed; the repeat check drops those already shown.

#include "services/channel_records.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace mv {

// How the end of the list reads, first match wins.
enum class SubscriberListEnd { error, loading, loadMore, space, none };

struct SubscriberPaging {
    static constexpr int64_t kPageSize = 50;

    QList<ChannelSubscriber> people;
    int64_t total = 0;
    int64_t page = 0;     // the last page loaded successfully
    bool loading = false;
    bool more = true;     // the last page loaded was full
    std::optional<QString> error;
    int64_t removedSince = 0; // removals since the last page was loaded

    // The page a load asks for (`again`: page 1 afresh), or none when no load starts
    // (one is running, or the list is complete).
    std::optional<int64_t> nextPage(bool again) const;
    // Takes in page `p` as the service answered it; `removalsAtStart` is removedSince when
    // the load started (removals made while it ran still count for the next one).
    void apply(int64_t p, bool again, const QList<ChannelSubscriber> &answer, int64_t answerTotal,
               int64_t removalsAtStart);
    // A removal went through.
    void removed(const QString &userID);
    SubscriberListEnd end() const;
    // "重试" starts again from page 1 only when nothing was listed.
    bool retryStartsAgain() const { return people.isEmpty(); }
};

// A subscriber's shown name: the trimmed nickname, else the user ID.
QString subscriberName(const ChannelSubscriber &s);

} // namespace mv
