#pragma once
// Pure rules of the home screen's navigation: what an alert or banner key names, the
// desktop key table, the chat step with wrap, the hour-and-minute stamp, count labels
// and the counts of the tab switcher. No widget and no controller state.

#include "threads/thread.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace mv {

// What a notification, banner or link key opens.
struct AlertKey {
    enum class Kind {
        None,      // empty key
        Account,   // "to:…" / "account:…": another saved account's key
        Announce,  // the announcements account
        Keepalive, // the background-delivery guide: the notification settings
        Link,      // "link:" + a link (rest)
        Applies,   // the friend requests
        Channel,   // a channel ID (id)
        Thread,    // a chat: id, isGroup
    };
    Kind kind = Kind::None;
    QString id;   // chat or channel ID
    bool isGroup = false;
    QString rest; // the link of a "link:" key
    bool operator==(const AlertKey &) const = default;
};
AlertKey parseAlertKey(const QString &key, const QString &myID);
// The peer of a direct key's ID joined by "_": the first non-empty segment that is not
// mine; every segment mine: the last; no segments: the ID unchanged.
QString peerOfJoinedID(const QString &id, const QString &myID);

// The desktop key table: what a key press or repeat does, before the screen's own
// conditions (chat shown, field focused) apply.
enum class DeskKey { None, StepNext, StepPrev, Find, Settings, Paste, Escape, Type };
DeskKey deskKeyOf(int key, int modifiers, bool repeat, const QString &text);
// The next chat of a list of n entries from position `at` (−1: none open).
int stepIndex(int count, int at, int step);

// Two-digit hour ":" two-digit minute in local time; stamps up to 999,999,999,999 are
// seconds, larger ones milliseconds; below 1 the empty text.
QString clockLabel(int64_t stamp);
// A badge count: the number, or "99+" from 100 on.
QString capCount(int64_t count);
// "[语音] m:ss" of a voice draft's seconds, as the row's draft line shows it.
QString voiceDraftLine(int64_t seconds);

// Counts and dots of the tab switcher, indexed by tab number (0 chats, 1 friends,
// 2 settings, 3 moments).
struct TabBadges {
    int64_t counts[4] = {0, 0, 0, 0};
    bool dots[4] = {false, false, false, false};
};
TabBadges tabBadges(const QList<ThreadPtr> &listed, int requests, int64_t momentsUnread, int64_t momentsNew);
// The same from the listed chats' unread already summed (see ChatOrder::unread).
TabBadges tabBadges(int64_t listedUnread, int requests, int64_t momentsUnread, int64_t momentsNew);
// Display position of a tab in the bar and rail (chats, friends, moments, settings).
int tabPosition(int tab);
int tabAtPosition(int position);

// Small rules of the open chat's inputs.
inline constexpr int kMaxPicks = 9;
// A recorded clip is kept as a voice draft from 600 bytes on.
bool keepsVoiceClip(int64_t bytes);
// The toast shown before the composer opens with n picked items, or "".
QString picksToast(int count);

} // namespace mv
