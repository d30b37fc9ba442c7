// The pure navigation rules of home_nav.h.

#include "home/home_nav.h"

#include "core/day_label.h"
#include "core/lang.h"
#include "home/home_rules.h"

#include <QDateTime>
#include <QTimeZone>

#include <array>
#include <limits>

namespace mv {

QString peerOfJoinedID(const QString &id, const QString &myID)
{
    const QStringList segments = id.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return id;
    for (const QString &s : segments) {
        if (s != myID)
            return s;
    }
    return segments.last();
}

AlertKey parseAlertKey(const QString &key, const QString &myID)
{
    AlertKey out;
    if (key.isEmpty())
        return out;
    if (key.startsWith(QLatin1String("to:")) || key.startsWith(QLatin1String("account:"))) {
        out.kind = AlertKey::Kind::Account;
        return out;
    }
    if (key == QLatin1String("a:zindle-official") || key == QLatin1String("u:zindle-official") || isAnnounceID(key)) {
        out.kind = AlertKey::Kind::Announce;
        return out;
    }
    if (key.startsWith(QLatin1String("link:"))) {
        out.kind = AlertKey::Kind::Link;
        out.rest = key.mid(5);
        return out;
    }
    if (key == QLatin1String("applies")) {
        out.kind = AlertKey::Kind::Applies;
        return out;
    }
    // The background-delivery reminder names no chat: it leads to the notification settings.
    if (key == QLatin1String("keepalive")) {
        out.kind = AlertKey::Kind::Keepalive;
        return out;
    }
    out.isGroup = key.startsWith(QLatin1String("g:"));
    out.id = key.contains(QLatin1Char(':')) ? key.mid(2) : key;
    if (!out.isGroup && isChannelID(out.id)) {
        out.kind = AlertKey::Kind::Channel;
        return out;
    }
    if (!out.isGroup && out.id.contains(QLatin1Char('_')))
        out.id = peerOfJoinedID(out.id, myID);
    out.kind = AlertKey::Kind::Thread;
    return out;
}

DeskKey deskKeyOf(int key, int modifiers, bool repeat, const QString &text)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool meta = modifiers & Qt::MetaModifier;
    // Chat stepping counts presses and repeats, in a field or not.
    if (ctrl && (key == Qt::Key_Tab || key == Qt::Key_Backtab))
        return (shift || key == Qt::Key_Backtab) ? DeskKey::StepPrev : DeskKey::StepNext;
    if (ctrl && key == Qt::Key_PageDown)
        return DeskKey::StepNext;
    if (ctrl && key == Qt::Key_PageUp)
        return DeskKey::StepPrev;
    if (alt && !ctrl && key == Qt::Key_Down)
        return DeskKey::StepNext;
    if (alt && !ctrl && key == Qt::Key_Up)
        return DeskKey::StepPrev;
    if (repeat)
        return DeskKey::None;
    if (ctrl) {
        if (shift || alt)
            return DeskKey::None;
        switch (key) {
        case Qt::Key_F:
            return DeskKey::Find;
        case Qt::Key_Comma:
            return DeskKey::Settings;
        case Qt::Key_V:
            return DeskKey::Paste;
        default:
            return DeskKey::None;
        }
    }
    if (key == Qt::Key_Escape)
        return DeskKey::Escape;
    if (!text.isEmpty() && !alt && !meta) {
        const ushort first = text.at(0).unicode();
        if (first > 31 && first != 127)
            return DeskKey::Type;
    }
    return DeskKey::None;
}

int stepIndex(int count, int at, int step)
{
    if (count <= 0)
        return -1;
    if (at < 0 || at >= count)
        return step < 0 ? count - 1 : 0;
    return ((at + step) % count + count) % count;
}


QString clockLabel(int64_t stamp)
{
    if (stamp < 1)
        return {};
    const int64_t ms = stamp <= 999'999'999'999LL ? stamp * 1000 : stamp;
    // Converting each stamp to local time would read the zone anew for every row.
    constexpr int64_t kMinute = 60'000;
    constexpr int64_t kDayMinutes = 24 * 60;
    const int64_t local = ms + localOffsetMs(ms);
    const int64_t minutes = local / kMinute - (local % kMinute < 0 ? 1 : 0);
    const int64_t ofDay = (minutes % kDayMinutes + kDayMinutes) % kDayMinutes;
    // Every visible row asks for its time on every change of the list: five characters
    // written out, not a formatted string.
    const int h = int(ofDay / 60), m = int(ofDay % 60);
    const char16_t text[5] = {char16_t(u'0' + h / 10), char16_t(u'0' + h % 10), u':', char16_t(u'0' + m / 10),
                              char16_t(u'0' + m % 10)};
    return QString(reinterpret_cast<const QChar *>(text), 5);
}

QString capCount(int64_t count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString voiceDraftLine(int64_t seconds)
{
    const int64_t s = std::max<int64_t>(seconds, 0);
    const QString mmss = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return L(QStringLiteral("[语音] %s"), mmss);
}

TabBadges tabBadges(const QList<ThreadPtr> &listed, int requests, int64_t momentsUnread, int64_t momentsNew)
{
    int64_t unread = 0;
    for (const ThreadPtr &t : listed) {
        if (t && !t->muted)
            unread += t->unread;
    }
    return tabBadges(unread, requests, momentsUnread, momentsNew);
}

TabBadges tabBadges(int64_t listedUnread, int requests, int64_t momentsUnread, int64_t momentsNew)
{
    TabBadges out;
    out.counts[0] = listedUnread;
    out.counts[1] = requests;
    out.counts[3] = momentsUnread;
    out.dots[3] = momentsNew > 0;
    return out;
}

int tabPosition(int tab)
{
    switch (tab) {
    case 1:
        return 1;
    case 3:
        return 2;
    case 2:
        return 3;
    default:
        return 0;
    }
}

int tabAtPosition(int position)
{
    static const int tabs[4] = {0, 1, 3, 2};
    return tabs[std::clamp(position, 0, 3)];
}

bool keepsVoiceClip(int64_t bytes) { return bytes >= 600; }

QString picksToast(int count) { return count > kMaxPicks ? L(QStringLiteral("一次最多 %s 个"), kMaxPicks) : QString(); }

} // namespace mv
