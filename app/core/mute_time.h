#pragma once
// What the client knows about timed mutes of group members: the durations a moderator
// picks from, when a mute counts as forever, and how the time left is written. Every end
// time here is in epoch milliseconds (a member's stored end below 10^12 is in seconds and
// the caller multiplies it first). The live label is MuteCountdown (ui/kit).

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace mv {

// "永久": thirty years of 365 days.
inline constexpr int64_t kForeverMuteSeconds = 946'080'000;
// A mute ending more than 366 days from now is shown as forever.
inline constexpr int64_t kForeverMuteThresholdMs = 31'622'400'000;

struct MuteChoice {
    QString label; // source text
    int64_t seconds = 0;
    bool permanent = false;
};

// "10 分钟" … "永久", in menu order.
const QList<MuteChoice> &muteChoices();

// The time in epoch ms on the clock seam, or the time given (one reading for a whole step).
int64_t muteNow(std::optional<int64_t> at = std::nullopt);
bool muteIsForever(int64_t endMs, std::optional<int64_t> at = std::nullopt);
// The time left ("3 天 2 小时", "1 小时 5 分", "04:09"); empty when over or forever.
QString muteLeft(int64_t endMs, std::optional<int64_t> at = std::nullopt);
// The composer's note of a muted member: "你已被禁言，还剩 …", or "你已被禁言".
QString mutedNote(int64_t endMs, std::optional<int64_t> at = std::nullopt);
// A member's mute line: empty when over; "禁言中 · 还剩 …", or "禁言中" when forever.
QString muteStatus(int64_t endMs, std::optional<int64_t> at = std::nullopt);
// The label of the duration with exactly these seconds, else "永久" (source text).
QString muteChoiceLabel(int64_t seconds);

// When a countdown showing this end should next redraw: the wait in ms, or none when the
// label cannot change any more (over, or forever).
std::optional<int64_t> muteNextTick(int64_t endMs, int64_t nowMs);

} // namespace mv
