/*
 * Stateless calculations for the moments pages. The crop functions share one geometry: coverBase
 * gives the smallest scale that covers the frame, coverLayout places the picture with it,
 * coverClamp bounds the drag with it, and coverOutputSize works back from frame pixels to picture
 * pixels. The rest picks a footer line, merges a picked people list and turns a post's media into
 * viewer messages.
 */
#include "moments/moment_page_rules.h"

#include "core/lang.h"
#include "moments/moment_labels.h"

#include <algorithm>
#include <cmath>

namespace mv {

QString userMomentsFooter(const std::optional<MomentProfile> &profile, bool mine)
{
    if (!profile || mine)
        return {};
    // The limit is tested before the range, so a limited profile gets the ten-post line even when
    // its range is not "all".
    if (profile->limited)
        return L(QStringLiteral("非朋友最多显示最近十条朋友圈"));
    if (profile->range != QLatin1String("all"))
        return L(QStringLiteral("朋友仅展示%s的朋友圈"), momentRangeLabel(profile->range));
    return {};
}

double momentCoverHeight(double windowWidth)
{
    // A width of 400 gives 248, while 300 gives 186 and is raised to 200.
    return std::clamp(windowWidth * 0.62, 200.0, 300.0);
}

namespace {

double coverBase(QSizeF frame, QSize picture)
{
    if (picture.width() < 1 || picture.height() < 1)
        return 1;
    // The larger ratio covers both sides: a 600x600 picture in a 300x200 frame takes 0.5, since
    // 0.33 would leave the width uncovered.
    return std::max(frame.width() / picture.width(), frame.height() / picture.height());
}

} // namespace

CoverPlacement coverLayout(QSizeF frame, QSize picture, double zoom, QPointF offset)
{
    CoverPlacement out;
    out.scale = coverBase(frame, picture) * zoom;
    out.left = (frame.width() - picture.width() * out.scale) / 2 + offset.x();
    out.top = (frame.height() - picture.height() * out.scale) / 2 + offset.y();
    return out;
}

QPointF coverClamp(QSizeF frame, QSize picture, double zoom, QPointF offset)
{
    if (picture.isEmpty())
        return offset;
    const double base = coverBase(frame, picture);
    // Half the overhang is the furthest move either way: that 600x600 picture at zoom 1 may shift
    // 0 across and 50 up or down. A side without overhang gets the bound 0, which centres it.
    const double mx = std::max(0.0, (picture.width() * base * zoom - frame.width()) / 2);
    const double my = std::max(0.0, (picture.height() * base * zoom - frame.height()) / 2);
    return QPointF(std::clamp(offset.x(), -mx, mx), std::clamp(offset.y(), -my, my));
}

QSize coverOutputSize(QSizeF frame, double scale)
{
    if (frame.width() <= 0 || frame.height() <= 0 || scale <= 0)
        return QSize(1, 1);
    // A 300-wide frame at scale 0.25 gives 1200; at 0.1 the 3000 is cut to 1600. The height is
    // taken from the cut width, so the proportions hold.
    const int w = std::clamp(int(std::lround(frame.width() / scale)), 1, 1600);
    const int h = std::max(1, int(std::lround(w * frame.height() / frame.width())));
    return QSize(w, h);
}

QStringList momentPeopleAfterPick(const QList<MomentPerson> &listed, const QStringList &picked,
                                  const QStringList &friendIDs)
{
    QStringList out = picked;
    // The picks stay first in their order; the contains test on `out` also keeps an ID listed
    // twice from being added twice.
    for (const MomentPerson &p : listed) {
        if (!friendIDs.contains(p.userID) && !out.contains(p.userID))
            out.append(p.userID);
    }
    return out;
}

QList<TextMessage> momentMediaMessages(const Moment &post, const QString &name)
{
    const QString nickname = post.author.nickname.trimmed();
    const QString sender = nickname.isEmpty() ? name : nickname;
    const QString base = QStringLiteral("moment-") + post.id;
    QList<TextMessage> out;
    auto make = [&](const QString &id, const QString &kind, const QString &url, const QString &file, int64_t seconds,
                    int64_t w, int64_t h) {
        TextMessage::Extra x;
        x.mediaKind = kind;
        x.mediaURL = url;
        x.mediaName = file;
        x.mediaSeconds = seconds;
        x.mediaWidth = w;
        x.mediaHeight = h;
        x.senderName = sender;
        out.append(TextMessage(id, post.author.userID, QString(), QString(), post.at, QString(), std::move(x)));
    };
    // A video wins over pictures, so a post with both yields one message.
    if (post.video) {
        make(base + QStringLiteral("-v"), QStringLiteral("video"), post.video->url, QStringLiteral("moment.mp4"),
             std::llround(post.video->seconds), post.video->w, post.video->h);
        return out;
    }
    for (int i = 0; i < post.images.size(); ++i) {
        const MomentImage &image = post.images[i];
        make(base + QStringLiteral("-%1").arg(i), QStringLiteral("image"), image.url,
             QStringLiteral("moment-%1.jpg").arg(i + 1), 0, image.w, image.h);
    }
    return out;
}

} // namespace mv
