#pragma once
// The rules of the moments views that need no screen: the menus' entries by who
// owns a post or comment and whether it may be interacted with, the geometry of a
// post's pictures and video, a video's clock, the web links found in a text, what
// a link card may open, the likes and comment lines, and a post without one of its
// comments.

#include "services/moments_records.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

namespace mv {

// One entry of a moments menu. `icon` names the picture the view draws ("reply",
// "copy", "flag", "bin", "heart", "heart-filled", "comment", "share", "bell", "lock",
// "image"); `ticked`
// marks an entry that is on (the person page's moments menu).
struct MomentMenuItem {
    QString value;
    QString icon;
    QString label; // already translated
    bool danger = false;
    bool ticked = false;
    bool operator==(const MomentMenuItem &) const = default;
};

// The menu of a post's more button, in order.
QList<MomentMenuItem> momentMoreMenu(const Moment &post);
// The menu of a comment on the post, in order.
QList<MomentMenuItem> momentCommentMenu(const Moment &post, const MomentComment &comment);
// Where the one divider of a menu goes: the index of the first dangerous entry when
// it is not the first entry, else -1.
int momentMenuDivider(const QList<MomentMenuItem> &items);
// A tap on a comment replies to it (true) or opens its menu (false).
bool momentCommentTapReplies(const Moment &post, const MomentComment &comment);

// The boxes of a post's media for the available width (logical px; 300 when
// unbounded): the cells of a grid, or one box for a single picture or video.
struct MomentMediaLayout {
    int count = 0;     // items shown
    int columns = 0;   // 0 for a single item
    double cell = 0;   // a grid cell's side
    QSizeF size;       // the whole block
    QList<QRectF> boxes; // one per item, in the block
};
MomentMediaLayout momentMediaLayout(const QList<MomentImage> &images, const std::optional<MomentVideo> &video,
                                    int localPictures, double width);

// A duration in whole seconds as "m:ss" (minutes not padded).
QString momentClock(int64_t seconds);

// The web links of a post text: start and length of each match, in order.
struct MomentTextLink {
    int start = 0;
    int length = 0;
    bool operator==(const MomentTextLink &) const = default;
};
QList<MomentTextLink> momentTextLinks(const QString &text);

// Whether a link card may open the URL: only http and https addresses.
bool momentLinkOpens(const QString &url);

// "提醒了：%s" with the names joined by "、"; empty when the post is not the
// reader's own or mentions nobody.
QString momentMentionsLine(const Moment &post, const std::function<QString(const MomentPerson &)> &name);

// The post with the comment taken out of its own copy (through its JSON form).
Moment momentWithoutComment(const Moment &post, const QString &commentID);

} // namespace mv
