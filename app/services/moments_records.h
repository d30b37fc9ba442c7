#pragma once
// The records of moments: what the moments service sends (posts, people,
// pictures, videos, links, comments, pages, profiles, tags, inbox notices, the
// badge and the privacy settings), the card of a post shared into a chat, and
// the client's own memory-only records (a post being published, an audience, a
// change of a post). Readers are lenient and never fail: a missing or mistyped
// value reads as its default.

#include "bridge/picked_file.h"
#include "core/json_fwd.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace mv {

struct MomentPerson {
    QString userID;
    QString nickname;
    QString faceURL;
    bool gone = false; // the account is deleted

    static MomentPerson from(const json::value &v);
    json::object toJson() const;
    bool operator==(const MomentPerson &) const = default;
};

struct MomentImage {
    QString url;
    int64_t w = 0;
    int64_t h = 0;

    static MomentImage from(const json::value &v);
    json::object toJson() const;
    bool operator==(const MomentImage &) const = default;
};

struct MomentVideo {
    QString url;
    QString cover;
    double seconds = 0;
    int64_t w = 0;
    int64_t h = 0;

    // None when the URL is empty.
    static std::optional<MomentVideo> from(const json::value &v);
    json::object toJson() const;
    bool operator==(const MomentVideo &) const = default;
};

struct MomentLink {
    QString url;
    QString title;
    QString image;
    QString site;

    // None when the URL is empty.
    static std::optional<MomentLink> from(const json::value &v);
    json::object toJson() const;
    bool operator==(const MomentLink &) const = default;
};

struct MomentComment {
    QString id;
    MomentPerson user;
    std::optional<MomentPerson> reply; // the person this comment answers
    QString text;
    int64_t at = 0;
    bool mine = false;
    bool canDelete = false;

    static MomentComment from(const json::value &v);
    json::object toJson() const;
    bool operator==(const MomentComment &) const = default;
};

struct Moment {
    QString id;
    MomentPerson author;
    QString text;
    QList<MomentImage> images;
    std::optional<MomentVideo> video;
    std::optional<MomentLink> link;
    int64_t at = 0;
    bool mine = false;
    bool liked = false;
    QList<MomentPerson> likes;
    QList<MomentComment> comments;
    bool canInteract = false;
    QString visibility = QStringLiteral("public");
    QList<MomentPerson> users;
    QStringList tags;
    QList<MomentPerson> mentions;

    static Moment from(const json::value &v);
    json::object toJson() const;
    // The first picture's URL, else the video's cover, else "".
    QString thumb() const;
    bool operator==(const Moment &) const = default;
};

struct MomentProfile {
    QString nickname;
    QString faceURL;
    QString cover;
    QString range = QStringLiteral("all");
    bool limited = false;

    static MomentProfile from(const json::value &v);
    bool operator==(const MomentProfile &) const = default;
};

struct MomentPage {
    MomentProfile profile;
    QList<Moment> items;
    QString cursor; // "" when there is no further page

    static MomentPage from(const json::object &data);
};

struct MomentTag {
    QString id;
    QString name;
    QList<MomentPerson> members;

    static MomentTag from(const json::value &v);
    bool operator==(const MomentTag &) const = default;
};

struct MomentNotice {
    QString kind; // "like", "reply", "mention"; anything else is a comment
    MomentPerson from;
    QString postID;
    QString text;
    QString postText;
    QString thumb;
    bool postGone = false;
    int64_t at = 0;
    bool read = false;

    static MomentNotice fromJson(const json::value &v);
    bool operator==(const MomentNotice &) const = default;
};

struct MomentBadge {
    int64_t posts = 0; // new posts of friends
    QString userID; // latest poster
    QString faceURL;
    QString nickname;
    int64_t unread = 0; // unread inbox notices

    static MomentBadge from(const json::object &data);
    bool operator==(const MomentBadge &) const = default;
};

struct MomentPrefs {
    QString cover;
    QString range = QStringLiteral("all");
    bool strangers = true;
    QList<MomentPerson> block;
    QList<MomentPerson> mute;

    static MomentPrefs from(const json::object &data);
    bool mutes(const QString &userID) const;
    bool blocks(const QString &userID) const;
    bool operator==(const MomentPrefs &) const = default;
};

// The card of a post shared into a chat (carried in a message's card text).
struct MomentShare {
    QString postID;
    QString userID; // the author; never empty in a valid card
    QString name;
    QString face;
    QString text;
    QString thumb;
    QString media = QStringLiteral("text"); // "text", "image", "video" or "link"
    int64_t count = 0;

    static std::optional<MomentShare> from(const QString &card);
    QString toCard() const;
    bool operator==(const MomentShare &) const = default;
};

// A post being published; its upload fields change while it is sent.
struct MomentDraft {
    QString clientID;
    QString text;
    QList<PickedFile> pictures;
    std::optional<PickedFile> video;
    int64_t seconds = 0;
    int64_t width = 0;
    int64_t height = 0;
    QByteArray coverBytes;
    std::optional<MomentLink> link;
    QString visibility = QStringLiteral("public");
    QStringList users;
    QStringList tags;
    QStringList mentions;

    QMap<int, MomentImage> uploadedImages;
    std::optional<MomentVideo> uploadedVideo;
    QString videoURL;
    bool failed = false;
    QString error;
};

// Who may see a post.
struct MomentAudience {
    QString visibility = QStringLiteral("public");
    QStringList users;
    QStringList tags;
    QStringList tagNames;
    bool operator==(const MomentAudience &) const = default;
};

// One event of the hub's change stream: published, updated or removed.
struct MomentChange {
    bool created = false;
    std::optional<Moment> moment;
    QString id; // a removed post's ID
};

// The feed cache value: the JSON list of at most 50 posts, and its lenient
// reading.
QByteArray momentsCacheValue(const QList<Moment> &posts);
std::vector<json::object> readMomentsCacheValue(const QByteArray &value);

// The text cut at 120 grapheme clusters (with "…" when cut) after every run of
// white space became one space and the ends were trimmed.
QString momentShortText(const QString &text);

} // namespace mv
