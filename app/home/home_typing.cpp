// Typing indicators, presence and last seen: who is shown typing in each chat, the
// user's own typing signal, "here"/"left" signals of the watched friend, the last-seen
// lookup and the line under a direct chat's title.

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "services/person.h"
#include "services/seen_api.h"
#include "services/social_api.h"

namespace mv {

namespace {
constexpr int64_t kTypingMs = 4000;    // a typing signal shows this long
constexpr int64_t kQuietMs = 2000;     // typing hidden after a real message
constexpr int64_t kSweepMs = 1000;
constexpr int64_t kOwnTypingMs = 3000; // own typing signal at most this often
constexpr int64_t kHereMs = 50'000;    // a "here" counts this long
constexpr int64_t kOnlineMs = 75'000;  // a lookup saying "online" counts this long
constexpr int kTypingNames = 3;

QDateTime now() { return QDateTime::fromMSecsSinceEpoch(mv::nowMs()); }
} // namespace

void HomePageState::noteTyping(const TextMessage &signal)
{
    const QString sender = signal.sendID();
    if (sender.isEmpty() || sender == myID())
        return;
    const QString carried = signal.text();
    const bool named = !carried.isEmpty() && carried != sender;
    if (named && !m_namesLookedUp.contains(sender))
        m_names.insert(sender, carried);
    const QString k = threadKey(signal);
    // A signal sent before that user's last real message is stale.
    if (signal.sendTime() > 0) {
        const auto *typed = m_typedAt.find(k);
        if (typed && typed->contains(sender) && typed->value(sender) >= signal.sendTime())
            return;
    }
    const QString shown = named ? carried : nameOf(sender);
    setState([&] {
        m_typers[k].insert(sender, shown);
        m_typingUntil[k].insert(sender, now().addMSecs(kTypingMs));
    });
    if (!m_typingTimer) {
        m_typingTimer = std::make_unique<ClockTimer>([this] { sweepTyping(); });
        m_typingTimer->start(kSweepMs, true);
    }
}

void HomePageState::sweepTyping()
{
    if (!m_mounted)
        return;
    const QDateTime at = now();
    QStringList emptied;
    for (auto &[k, until] : m_typingUntil) {
        until.removeIf([&](const QString &, const QDateTime &end) { return end <= at; });
        if (OrderedMap<QString, QString> *typers = m_typers.find(k)) {
            const qsizetype before = typers->size();
            typers->removeIf([&](const QString &user, const QString &) { return !until.contains(user); });
            if (typers->isEmpty() && before > 0)
                emptied.append(k);
        }
    }
    bool refresh = false;
    for (auto &[k, quiet] : m_quietUntil) {
        const OrderedMap<QString, QDateTime> typing = m_typingUntil.value(k);
        quiet.removeIf([&](const QString &user, const QDateTime &end) {
            if (end > at)
                return false;
            // The quiet period is over while the user still types: show them again.
            if (typing.contains(user))
                refresh = true;
            return true;
        });
    }
    m_quietUntil.removeIf([](const QString &, const OrderedMap<QString, QDateTime> &q) { return q.isEmpty(); });
    if (emptied.isEmpty() && !refresh)
        return;
    setState([&] {
        for (const QString &k : std::as_const(emptied)) {
            m_typers.remove(k);
            m_typingUntil.remove(k);
        }
    });
}

void HomePageState::quietTyping(const TextMessage &message)
{
    const QString sender = message.sendID();
    if (sender.isEmpty() || sender == myID())
        return;
    const QString k = threadKey(message);
    if (auto *typers = m_typers.find(k))
        typers->remove(sender);
    if (auto *until = m_typingUntil.find(k))
        until->remove(sender);
    m_quietUntil[k].insert(sender, now().addMSecs(kQuietMs));
    int64_t &typed = m_typedAt[k][sender];
    typed = std::max(typed, message.sendTime());
}

QStringList HomePageState::typingNames(const Thread &thread) const
{
    const QString k = thread.key();
    const OrderedMap<QString, QDateTime> until = m_typingUntil.value(k);
    const OrderedMap<QString, QDateTime> quiet = m_quietUntil.value(k);
    const QDateTime at = now();
    QStringList names;
    for (const auto &[user, name] : m_typers.value(k)) {
        if (!until.contains(user) || until.value(user) <= at)
            continue;
        if (quiet.contains(user) && quiet.value(user) > at)
            continue;
        const QString shown = name.trimmed();
        if (shown.isEmpty())
            continue;
        names.append(shown);
        if (names.size() == kTypingNames)
            break;
    }
    return names;
}

void HomePageState::pulseTyping()
{
    const ThreadPtr t = active();
    if (!t || isChannelThread(*t) || composerText().trimmed().isEmpty() || !m_gateway)
        return;
    if (m_typingSentAt && m_typingSentAt->msecsTo(now()) < kOwnTypingMs)
        return;
    m_typingSentAt = now();
    if (t->isGroup)
        m_gateway->sendSignal(QString(), t->id);
    else
        m_gateway->sendSignal(t->id);
}

QCoro::Task<> HomePageState::refreshSeen(QString userID)
{
    if (userID.isEmpty())
        co_return;
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    bool failed = false;
    try {
        const QStringList asked{userID};
        const SeenStates states = co_await seen()->look(asked);
        if (!shown)
            co_return;
        const SeenInfo info = states.users.value(userID, SeenInfo::unknown());
        setState([&] {
            m_mySeenPrivacy = states.me;
            m_seenLookedUp.insert(userID);
            if (!info.band.isEmpty() || info.at <= 0) {
                m_seenBand.insert(userID, info.band);
                m_lastSeenAt.remove(userID);
                m_hereSeenAt.remove(userID);
                return;
            }
            m_seenBand.remove(userID);
            m_lastSeenAt.insert(userID, std::max(m_lastSeenAt.value(userID, 0), info.at));
            if (info.online)
                m_onlineUntil.insert(userID, mv::nowMs() + kOnlineMs);
            else
                m_onlineUntil.remove(userID);
        });
    } catch (const ChatApiException &) {
        failed = true;
    }
    if (!alive || !failed || !m_social)
        co_return;
    // Without the last-seen service the profile still tells roughly when.
    try {
        const std::optional<Person> person = co_await m_social->userByID(userID);
        if (!shown || !person)
            co_return;
        int64_t at = person->lastSeen;
        if (at <= 0)
            for (const auto &d : person->devices)
                at = std::max(at, d.at);
        setState([&] {
            m_seenLookedUp.insert(userID);
            m_seenBand.insert(userID, seenBandOf(at, mv::nowMs()));
        });
    } catch (const ChatApiException &) {
        // Looked up again at the next pulse.
    }
}

QString HomePageState::presenceLine(const QString &userID) const
{
    const QString band = m_seenBand.value(userID);
    if (!band.isEmpty())
        return seenBandLine(band);
    const int64_t nowAt = mv::nowMs();
    const QDateTime *here = m_hereSeenAt.find(userID);
    if ((here && here->msecsTo(now()) < kHereMs) || m_onlineUntil.value(userID, 0) > nowAt)
        return L(QStringLiteral("在线"));
    const int64_t seenAt = m_lastSeenAt.value(userID, 0);
    if (seenAt > 0)
        return seenExactLine(seenAt, nowAt);
    return m_seenLookedUp.contains(userID) ? L(QStringLiteral("很久没上线")) : L(QStringLiteral("最近上线"));
}

} // namespace mv
