#include "session/presence_book.h"

#include "core/clock.h"
#include "core/lang.h"
#include "services/seen_api.h"

namespace mv {

namespace {

constexpr int64_t kTypingMs = 4000;    // a typing signal shows this long
constexpr int64_t kQuietMs = 2000;     // typing hidden after a real message
constexpr int64_t kSweepMs = 1000;
constexpr int64_t kOwnTypingMs = 3000; // own typing signal at most this often
constexpr int kTypingNames = 3;
constexpr int64_t kHereMs = 50'000;    // a "here" counts this long
constexpr int64_t kOnlineMs = 75'000;  // a lookup saying "online" counts this long
constexpr int64_t kHereRepeatMs = 20'000;
constexpr int64_t kSeenLookMs = 60'000;
constexpr int64_t kDeskInputMs = 60'000;
constexpr int64_t kDeskRepeatMs = 30'000;
constexpr int64_t kSeenInputMs = 300'000;
constexpr int64_t kSeenRepeatMs = 120'000;

} // namespace

PresenceBook::PresenceBook(QObject *parent) : QObject(parent) {}

PresenceBook::~PresenceBook() = default;

bool PresenceBook::noteTyping(const QString &threadKey, const QString &sender, const QString &name, int64_t sentAt)
{
    if (sentAt > 0) {
        const auto *typed = m_typedAt.find(threadKey);
        if (typed && typed->contains(sender) && typed->value(sender) >= sentAt)
            return false;
    }
    m_typers[threadKey].insert(sender, name);
    m_typingUntil[threadKey].insert(sender, mv::nowMs() + kTypingMs);
    if (!m_typingTimer) {
        m_typingTimer = std::make_unique<ClockTimer>([this] { sweepTyping(); });
        m_typingTimer->start(kSweepMs, true);
    }
    emit typingChanged(threadKey);
    return true;
}

void PresenceBook::sweepTyping()
{
    const int64_t at = mv::nowMs();
    QStringList changed;
    for (auto &[k, until] : m_typingUntil) {
        until.removeIf([&](const QString &, int64_t end) { return end <= at; });
        if (OrderedMap<QString, QString> *typers = m_typers.find(k)) {
            const qsizetype before = typers->size();
            typers->removeIf([&](const QString &user, const QString &) { return !until.contains(user); });
            if (typers->isEmpty() && before > 0)
                changed.append(k);
        }
    }
    for (const QString &k : std::as_const(changed)) {
        m_typers.remove(k);
        m_typingUntil.remove(k);
    }
    for (auto &[k, quiet] : m_quietUntil) {
        const OrderedMap<QString, int64_t> typing = m_typingUntil.value(k);
        quiet.removeIf([&](const QString &user, int64_t end) {
            if (end > at)
                return false;
            // The quiet period is over while the user still types: show them again.
            if (typing.contains(user) && !changed.contains(k))
                changed.append(k);
            return true;
        });
    }
    m_quietUntil.removeIf([](const QString &, const OrderedMap<QString, int64_t> &q) { return q.isEmpty(); });
    for (const QString &k : std::as_const(changed))
        emit typingChanged(k);
}

void PresenceBook::quietTyping(const QString &threadKey, const QString &sender, int64_t sentAt)
{
    if (auto *typers = m_typers.find(threadKey))
        typers->remove(sender);
    if (auto *until = m_typingUntil.find(threadKey))
        until->remove(sender);
    m_quietUntil[threadKey].insert(sender, mv::nowMs() + kQuietMs);
    int64_t &typed = m_typedAt[threadKey][sender];
    typed = std::max(typed, sentAt);
}

QStringList PresenceBook::typingNames(const QString &threadKey) const
{
    const OrderedMap<QString, int64_t> until = m_typingUntil.value(threadKey);
    const OrderedMap<QString, int64_t> quiet = m_quietUntil.value(threadKey);
    const int64_t at = mv::nowMs();
    QStringList names;
    for (const auto &[user, name] : m_typers.value(threadKey)) {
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

bool PresenceBook::typingIn(const QString &threadKey, const QString &user) const
{
    const auto *typers = m_typers.find(threadKey);
    return typers && typers->contains(user);
}

bool PresenceBook::takeOwnTyping()
{
    const int64_t now = mv::nowMs();
    if (m_typingSentAt && now - *m_typingSentAt < kOwnTypingMs)
        return false;
    m_typingSentAt = now;
    return true;
}

void PresenceBook::stop() { m_typingTimer.reset(); }

bool PresenceBook::noteSignal(const QString &userID, bool here)
{
    if (userID.isEmpty() || m_seenBand.contains(userID))
        return false;
    const bool known = m_hereSeenAt.contains(userID);
    if (here) {
        m_hereSeenAt.insert(userID, mv::nowMs());
    } else {
        m_hereSeenAt.remove(userID);
        m_lastSeenAt.insert(userID, mv::nowMs());
    }
    emit presenceChanged(userID);
    return here && !known;
}

void PresenceBook::noteLookup(const QString &userID, const SeenInfo &info)
{
    m_seenLookedUp.insert(userID);
    if (!info.band.isEmpty() || info.at <= 0) {
        m_seenBand.insert(userID, info.band);
        m_lastSeenAt.remove(userID);
        m_hereSeenAt.remove(userID);
    } else {
        m_seenBand.remove(userID);
        m_lastSeenAt.insert(userID, std::max(m_lastSeenAt.value(userID, 0), info.at));
        if (info.online)
            m_onlineUntil.insert(userID, mv::nowMs() + kOnlineMs);
        else
            m_onlineUntil.remove(userID);
    }
    emit presenceChanged(userID);
}

void PresenceBook::noteBand(const QString &userID, const QString &band)
{
    m_seenLookedUp.insert(userID);
    m_seenBand.insert(userID, band);
    emit presenceChanged(userID);
}

void PresenceBook::expireHere()
{
    const int64_t now = mv::nowMs();
    QStringList quiet;
    for (const auto &[user, at] : m_hereSeenAt)
        if (now - at > kHereMs)
            quiet.append(user);
    const int64_t floor = now - kHereMs;
    for (const QString &user : std::as_const(quiet)) {
        m_hereSeenAt.remove(user);
        m_lastSeenAt.insert(user, std::max(m_lastSeenAt.value(user, 0), floor));
    }
    for (const QString &user : std::as_const(quiet))
        emit presenceChanged(user);
}

bool PresenceBook::takeLookup(const QString &userID)
{
    const int64_t now = mv::nowMs();
    const int64_t *looked = m_seenCheckedAt.find(userID);
    if (looked && now - *looked <= kSeenLookMs)
        return false;
    m_seenCheckedAt.insert(userID, now);
    return true;
}

QString PresenceBook::line(const QString &userID) const
{
    const QString band = m_seenBand.value(userID);
    if (!band.isEmpty())
        return seenBandLine(band);
    const int64_t nowAt = mv::nowMs();
    const int64_t *here = m_hereSeenAt.find(userID);
    if ((here && nowAt - *here < kHereMs) || m_onlineUntil.value(userID, 0) > nowAt)
        return L(QStringLiteral("在线"));
    const int64_t seenAt = m_lastSeenAt.value(userID, 0);
    if (seenAt > 0)
        return seenExactLine(seenAt, nowAt);
    return m_seenLookedUp.contains(userID) ? L(QStringLiteral("很久没上线")) : L(QStringLiteral("最近上线"));
}

void PresenceBook::setMyPrivacy(SeenPrivacy privacy) { m_mySeenPrivacy = privacy; }

std::optional<QString> PresenceBook::leaveHere(const std::optional<QString> &peer)
{
    if (!m_herePeer || m_herePeer == peer)
        return std::nullopt;
    return std::exchange(m_herePeer, std::nullopt);
}

bool PresenceBook::takeHere(const QString &peer, bool force)
{
    if (m_mySeenPrivacy && *m_mySeenPrivacy == SeenPrivacy::none)
        return false;
    const int64_t now = mv::nowMs();
    if (!force && m_herePeer == peer && now - m_hereSentAt < kHereRepeatMs)
        return false;
    m_herePeer = peer;
    m_hereSentAt = now;
    return true;
}

std::optional<bool> PresenceBook::ToldFlag::take(bool value, int64_t atMs, int64_t repeatMs)
{
    if (value == on && !(value && atMs - toldAt >= repeatMs))
        return std::nullopt;
    on = value;
    toldAt = atMs;
    return value;
}

std::optional<bool> PresenceBook::takeDesk(bool usable)
{
    const int64_t now = mv::nowMs();
    return m_desk.take(usable && now - m_lastInputAt < kDeskInputMs, now, kDeskRepeatMs);
}

bool PresenceBook::dropDesk() { return std::exchange(m_desk.on, false); }

std::optional<bool> PresenceBook::takeSeenFlag(bool usable)
{
    const int64_t now = mv::nowMs();
    return m_seenFlag.take(usable && now - m_lastInputAt < kSeenInputMs, now, kSeenRepeatMs);
}

} // namespace mv
