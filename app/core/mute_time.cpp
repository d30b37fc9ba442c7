/*
 * Turns a mute's end time into the texts shown for it and into the wait until a countdown should
 * redraw. One reading of muteNow serves a whole call, so the parts of a text never come from two
 * different moments. muteLeft gives an empty text both for a mute that is over and for one that
 * counts as forever; muteStatus has to tell the two apart itself.
 */
#include "core/mute_time.h"

#include "core/clock.h"
#include "core/lang.h"

namespace mv {

const QList<MuteChoice> &muteChoices()
{
    // The permanent choice must stay last: muteChoiceLabel falls back to last().
    static const QList<MuteChoice> choices{
        {QStringLiteral("10 分钟"), 600},    {QStringLiteral("1 小时"), 3'600}, {QStringLiteral("4 小时"), 14'400},
        {QStringLiteral("24 小时"), 86'400}, {QStringLiteral("1 周"), 604'800},
        {QStringLiteral("永久"), kForeverMuteSeconds, true},
    };
    return choices;
}

int64_t muteNow(std::optional<int64_t> at)
{
    if (at)
        return *at;
    const int64_t us = Clock::instance().nowUs();
    // Rounds down before the epoch too, where plain division would round toward zero: -1 us gives
    // -1 ms, not 0.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

bool muteIsForever(int64_t endMs, std::optional<int64_t> at) { return endMs - muteNow(at) > kForeverMuteThresholdMs; }

QString muteLeft(int64_t endMs, std::optional<int64_t> at)
{
    const int64_t now = muteNow(at);
    const int64_t left = endMs - now;
    if (left <= 0 || muteIsForever(endMs, now))
        return QString();
    // Rounded up, so a running mute never shows 00:00: 248,001 ms left is 249 s, written 04:09.
    const int64_t s = (left + 999) / 1000;
    const int64_t days = s / 86'400;
    const int64_t hours = (s / 3'600) % 24;
    const int64_t minutes = (s / 60) % 60;
    const int64_t seconds = s % 60;
    if (days > 0)
        return hours == 0 ? L(QStringLiteral("%s 天"), days) : L(QStringLiteral("%s 天 %s 小时"), days, hours);
    if (hours > 0)
        return minutes == 0 ? L(QStringLiteral("%s 小时"), hours)
                            : L(QStringLiteral("%s 小时 %s 分"), hours, minutes);
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QChar(u'0')).arg(seconds, 2, 10, QChar(u'0'));
}

QString mutedNote(int64_t endMs, std::optional<int64_t> at)
{
    const QString left = muteLeft(endMs, at);
    return left.isEmpty() ? L(QStringLiteral("你已被禁言")) : L(QStringLiteral("你已被禁言，还剩 %s"), left);
}

QString muteStatus(int64_t endMs, std::optional<int64_t> at)
{
    const int64_t now = muteNow(at);
    // Ended mutes leave here, so an empty muteLeft below can only mean forever.
    if (now >= endMs)
        return QString();
    const QString left = muteLeft(endMs, now);
    return left.isEmpty() ? L(QStringLiteral("禁言中")) : L(QStringLiteral("禁言中 · 还剩 %s"), left);
}

QString muteChoiceLabel(int64_t seconds)
{
    for (const MuteChoice &c : muteChoices())
        if (c.seconds == seconds)
            return c.label;
    return muteChoices().last().label;
}

std::optional<int64_t> muteNextTick(int64_t endMs, int64_t nowMs)
{
    const int64_t left = endMs - nowMs;
    if (left <= 0 || muteIsForever(endMs, nowMs))
        return std::nullopt;
    // Above an hour no seconds are shown, so 30 s steps do, cut short to land on the hour:
    // 3,605,000 ms left waits 5,000.
    if (left > 3'601'000)
        return std::min<int64_t>(left - 3'600'000, 30'000);
    // Wakes 20 ms past the next whole second: 5,300 ms left shows 00:06, and 320 ms later 4,980 ms
    // shows 00:05.
    return left % 1000 + 20;
}

} // namespace mv
