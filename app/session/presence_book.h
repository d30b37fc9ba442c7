#pragma once
// PresenceBook: who is typing in each chat of one account, who is here and when each
// person was last seen, and this device's own activity (last input, the desktop and
// last-seen flags, the own typing and "here" signals). It says when an indicator
// changed; the owner sends the signals it hands out.

#include "threads/ordered.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace mv {

class ClockTimer;
struct SeenInfo;
enum class SeenPrivacy;

class PresenceBook : public QObject {
    Q_OBJECT
public:
    explicit PresenceBook(QObject *parent = nullptr);
    ~PresenceBook() override;

    // ---- Typing in each chat ----
    // A typing signal of the sender in the thread, shown under the name for a few
    // seconds. A signal sent (sentAt, ms; 0: unknown) before that user's last real
    // message is stale: false, nothing shown.
    bool noteTyping(const QString &threadKey, const QString &sender, const QString &name, int64_t sentAt);
    // A real message of the sender (sent at sentAt): their typing is hidden at once and
    // for a short quiet period.
    void quietTyping(const QString &threadKey, const QString &sender, int64_t sentAt);
    // The names shown typing in the thread now (at most three).
    QStringList typingNames(const QString &threadKey) const;
    // Someone (that user) is on record as typing in the thread, shown or not.
    bool typingIn(const QString &threadKey) const { return m_typers.contains(threadKey); }
    bool typingIn(const QString &threadKey, const QString &user) const;
    // True (and noted) when the own typing signal may go out now: at most one per 3 s.
    bool takeOwnTyping();
    // Stops the typing sweep (the screen went).
    void stop();

    // ---- Others' presence and last seen ----
    // A "here" (true) or "left" signal of the user; true when the user was not here
    // before. A user known only by a band is not followed by signals.
    bool noteSignal(const QString &userID, bool here);
    // The last-seen service answered for the user.
    void noteLookup(const QString &userID, const SeenInfo &info);
    // Only a band is known of the user (from the profile when the service failed).
    void noteBand(const QString &userID, const QString &band);
    // The user was looked up (nothing more known).
    void noteLookedUp(const QString &userID) { m_seenLookedUp.insert(userID); }
    // Ends the "here" of users silent too long (their last seen is then the end of it).
    void expireHere();
    // True (and noted) when the user's last seen is due for a look-up (once a minute).
    bool takeLookup(const QString &userID);
    bool here(const QString &userID) const { return m_hereSeenAt.contains(userID); }
    int64_t lastSeen(const QString &userID) const { return m_lastSeenAt.value(userID, 0); }
    // The line under a direct chat's title: online, the exact last seen, or a band.
    QString line(const QString &userID) const;

    // ---- The own "here" to the watched friend ----
    // Who may see the user's own last seen (none: all).
    void setMyPrivacy(SeenPrivacy privacy);
    std::optional<SeenPrivacy> myPrivacy() const { return m_mySeenPrivacy; }
    // The peer told "here" last, taken off the record when it is not `peer` (then it is
    // owed a "left"); none otherwise.
    std::optional<QString> leaveHere(const std::optional<QString> &peer);
    // True (and noted) when a "here" goes to the peer now: a new peer, forced, or the
    // last one 20 s ago; never while the user hides their last seen.
    bool takeHere(const QString &peer, bool force);
    int64_t hereSentAt() const { return m_hereSentAt; }

    // ---- This device's activity ----
    void noteInput(int64_t atMs) { m_lastInputAt = atMs; }
    // The desktop-active flag: its new value when it is due to be told (a change, or
    // every 30 s while on); `usable`: in front and not stopped.
    std::optional<bool> takeDesk(bool usable);
    bool deskOn() const { return m_desk.on; }
    // Turns the desktop flag off; true when it was on (then it is owed an "off").
    bool dropDesk();
    // The last-seen activity flag, the same way (every 2 min while on).
    std::optional<bool> takeSeenFlag(bool usable);

Q_SIGNALS:
    // The typing shown in the thread changed.
    void typingChanged(const QString &threadKey);
    // What is shown of the user's presence changed.
    void presenceChanged(const QString &userID);

private:
    // A flag told to a service: told again when it changes, and every so often while on.
    struct ToldFlag {
        bool on = false;
        int64_t toldAt = 0;
        // The value to tell at atMs, or none when nothing is due.
        std::optional<bool> take(bool value, int64_t atMs, int64_t repeatMs);
    };

    void sweepTyping();

    OrderedMap<QString, OrderedMap<QString, QString>> m_typers;
    OrderedMap<QString, OrderedMap<QString, int64_t>> m_typingUntil;
    OrderedMap<QString, OrderedMap<QString, int64_t>> m_quietUntil;
    OrderedMap<QString, OrderedMap<QString, int64_t>> m_typedAt;
    std::unique_ptr<ClockTimer> m_typingTimer;
    std::optional<int64_t> m_typingSentAt;

    OrderedMap<QString, int64_t> m_hereSeenAt;
    OrderedMap<QString, int64_t> m_lastSeenAt;
    OrderedMap<QString, int64_t> m_seenCheckedAt;
    OrderedSet<QString> m_seenLookedUp;
    OrderedMap<QString, QString> m_seenBand;
    OrderedMap<QString, int64_t> m_onlineUntil;

    std::optional<SeenPrivacy> m_mySeenPrivacy; // none: "all"
    std::optional<QString> m_herePeer;
    int64_t m_hereSentAt = 0;

    int64_t m_lastInputAt = 0;
    ToldFlag m_desk;
    ToldFlag m_seenFlag;
};

} // namespace mv
