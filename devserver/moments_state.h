#pragma once
// The moments service of the local service: posts with their audiences, likes
// and comments, each user's privacy settings and friend tags, and the inbox
// notices. Hangs off DevServerPrivate (made on first use); with a data folder it is
// kept there and read back at the next start (kept_state.h).

#include "json_util.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace devserver {

class DevServerPrivate;

struct MomentCommentRecord {
    QString id;
    QString userID;
    QString replyTo; // user ID of the person answered; "" for a comment on the post
    QString text;
    qint64 at = 0;
};

struct MomentRecord {
    QString id;
    QString author;
    QString clientID;
    QString text;
    json::array images;
    json::value video;
    json::value link;
    qint64 at = 0;
    QString visibility = QStringLiteral("public");
    QStringList users;
    QStringList tags;
    QStringList mentions;
    QStringList likes; // user IDs in the order they liked
    QList<MomentCommentRecord> comments;
    bool deleted = false;
};

struct MomentPrefsRecord {
    QString cover;
    QString range = QStringLiteral("all");
    bool strangers = true;
    QStringList block;
    QStringList mute;
};

struct MomentTagRecord {
    QString id;
    QString name;
    QStringList members;
};

struct MomentNoticeRecord {
    QString id;
    QString to;
    QString kind; // "like", "comment", "reply", "mention"
    QString from;
    QString postID;
    QString commentID;
    QString text;
    qint64 at = 0;
    bool read = false;
};

struct MomentsState {
    QList<MomentRecord> posts; // oldest first
    QHash<QString, MomentPrefsRecord> prefs; // userID ->
    QHash<QString, QList<MomentTagRecord>> tags; // owner -> tags in creation order
    QList<MomentNoticeRecord> notices; // oldest first
    QHash<QString, qint64> seenAt; // userID -> last "/seen"
    QList<QPair<QString, QString>> reports; // (reporter, post or comment ID)
    quint64 counter = 0;
};

MomentsState &momentsOf(DevServerPrivate &d);
// The one rule of who sees a post: used by every read and action.
bool momentVisible(DevServerPrivate &d, const MomentRecord &post, const QString &viewer);
// Demo posts for `make run`.
void loadMomentsDemo(DevServerPrivate &d);
// Public posts of one author, oldest first and a minute apart up to now, each with a
// picture when `pictures` is set (the one picture every seeded post shares); how many
// were made.
int seedMoments(DevServerPrivate &d, const QString &author, int count, bool pictures);

} // namespace devserver
