/*
 * Collects read marks per group and sends them late, so that a burst becomes one receipt. A mark
 * raises the pending seq and starts a timer if none runs; the timer starts a detached coroutine
 * that takes the pending seq, posts it and records it as sent on success. Timers and coroutines
 * share the state with the object and may outlive it. The remaining functions fetch read times,
 * order readers and read settings.
 */
#include "services/read_times.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/http_client.h"
#include "core/json.h"
#include "services/receipt_time_label.h"

#include <algorithm>

namespace mv {

namespace {
constexpr int64_t kMarkDelayMs = 2'000;
constexpr int64_t kMarkTimeoutMs = 8'000;
constexpr int64_t kListTimeoutMs = 4'000;

// Accepts a number or its text, but only values from the allowed list: for the cap, "50" gives 50
// while 20 gives the fallback 100.
int settingOf(const json::value &value, std::initializer_list<int> allowed, int fallback)
{
    std::optional<int64_t> n;
    if (value.is_int64())
        n = value.get_int64();
    else if (value.is_uint64())
        n = int64_t(value.get_uint64());
    else
        n = parseIntText(textForm(value));
    if (n && std::find(allowed.begin(), allowed.end(), *n) != allowed.end())
        return int(*n);
    return fallback;
}
} // namespace

struct ReadTimes::State {
    Session session;
    // Highest seq accepted per group; a missing group reads as 0, which is below any valid mark.
    QHash<QString, int64_t> sent;
    QHash<QString, int64_t> pending;
    QHash<QString, Clock::TimerId> timers;
};

namespace {

QCoro::Task<void> sendReceipt(std::shared_ptr<ReadTimes::State> st, QString groupID)
{
    // The timer entry goes before the request starts, so a mark made while it is under way can
    // start a new timer.
    st->timers.remove(groupID);
    const int64_t seq = st->pending.take(groupID);
    if (st->sent.value(groupID) >= seq)
        co_return;
    json::object body;
    body["groupID"] = jstr(groupID);
    body["seq"] = seq;
    try {
        co_await mvService(st->session, QStringLiteral("/reads/mark"), std::move(body), kMarkTimeoutMs);
    } catch (const ChatApiException &) {
        // Nothing recorded: the next mark of this or a higher seq sends it again.
        co_return;
    }
    // Two receipts of a group can overlap. If 12 is accepted before 10, the late answer for 10
    // must not lower the record.
    if (st->sent.value(groupID) < seq)
        st->sent.insert(groupID, seq);
}

} // namespace

ReadTimes::ReadTimes(Session session) : m_state(std::make_shared<State>())
{
    m_state->session = std::move(session);
}

ReadTimes::~ReadTimes() { dispose(); }

void ReadTimes::mark(const QString &groupID, int64_t seq)
{
    if (groupID.isEmpty() || seq <= 0)
        return;
    State &st = *m_state;
    if (st.sent.value(groupID) >= seq || st.pending.value(groupID) >= seq)
        return;
    st.pending.insert(groupID, seq);
    // A running timer is not restarted, so steady reading cannot put the receipt off. Marks 5 and
    // then 8 within 2 s send one receipt with 8.
    if (st.timers.contains(groupID))
        return;
    // The callback holds the state and not this, so it stays valid without the ReadTimes object.
    const std::shared_ptr<State> keep = m_state;
    st.timers.insert(groupID, Clock::instance().schedule(kMarkDelayMs, [keep, groupID] {
                         startDetached(sendReceipt(keep, groupID));
                     }));
}

QCoro::Task<QHash<QString, int64_t>> ReadTimes::times(QString groupID, int64_t seq) const
{
    QHash<QString, int64_t> out;
    if (groupID.isEmpty() || seq < 1)
        co_return out;
    json::object body;
    body["groupID"] = jstr(groupID);
    body["seq"] = seq;
    json::object data;
    try {
        data = co_await mvService(m_state->session, QStringLiteral("/reads/list"), std::move(body), kListTimeoutMs);
    } catch (const ChatApiException &) {
        co_return out;
    }
    const json::value &times = jsonAt(data, "times");
    if (!times.is_object())
        co_return out;
    for (const auto &entry : times.get_object()) {
        const json::value &v = entry.value();
        if (!v.is_number())
            continue;
        const int64_t at = v.is_double() ? int64_t(v.get_double()) : jsonInt(v);
        if (v.is_double() ? v.get_double() > 0 : at > 0)
            out.insert(qstr(entry.key()), at);
    }
    co_return out;
}

void ReadTimes::dispose()
{
    // Stops only timers that have not fired; a receipt already being sent keeps its own reference
    // to the state.
    for (const Clock::TimerId id : std::as_const(m_state->timers))
        Clock::instance().cancel(id);
    m_state->timers.clear();
}

int64_t ReadTimes::sent(const QString &groupID) const { return m_state->sent.value(groupID); }

QList<SeenReader> orderReaders(const QList<GroupReader> &readers, int64_t messageSeq,
                               const QHash<QString, int64_t> &times)
{
    QList<SeenReader> timed;
    QList<SeenReader> untimed;
    for (const GroupReader &r : readers) {
        const int64_t at = times.value(r.userID);
        // A read time is enough even if the read position lags. For message 10, a reader with no
        // time and position 9 is left out, one with position 10 is listed untimed.
        if (at <= 0 && r.seenSeq < messageSeq)
            continue;
        SeenReader s{r.userID, r.name, r.face, at > 0 ? at : 0};
        (at >= 1 ? timed : untimed).append(s);
    }
    std::stable_sort(timed.begin(), timed.end(), [](const SeenReader &a, const SeenReader &b) { return a.at < b.at; });
    return timed + untimed;
}

QString readAtLabel(int64_t atMs)
{
    if (atMs < 1)
        return {};
    return receiptTimeLabel(atMs, nowMs(), false);
}

int seenCapOf(const json::value &value) { return settingOf(value, {0, 10, 50, 100, -1}, 100); }

int seenTopOf(const json::value &value) { return settingOf(value, {0, 10, 30, 50}, 10); }

} // namespace mv
