#pragma once
// The rules of the moments pages that need no screen: the end line of a person's
// moments page, the cover's height, the cover crop's placement, bounds and output
// size, and the media viewer's messages of a post.

#include "core/text_message.h"
#include "services/moments_records.h"

#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace mv {

// The line under a person's posts saying how much of them the reader may see:
// empty for the own page and before the first page; the non-friend limit; the
// friend range when it is not "all".
QString userMomentsFooter(const std::optional<MomentProfile> &profile, bool mine);

// The cover picture's height for a window this wide: 0.62 of it, within 200 and 300.
double momentCoverHeight(double windowWidth);

// Where a picture sits in the crop frame: frame pixels per picture pixel and the
// frame coordinates of the picture's top-left corner.
struct CoverPlacement {
    double scale = 1;
    double left = 0;
    double top = 0;
    bool operator==(const CoverPlacement &) const = default;
};
// The picture just covering the frame, zoomed and moved by `offset` from the centre.
CoverPlacement coverLayout(QSizeF frame, QSize picture, double zoom, QPointF offset);
// The nearest offset that keeps the frame covered.
QPointF coverClamp(QSizeF frame, QSize picture, double zoom, QPointF offset);
// The crop's size in pixels: the frame's proportions, at most 1600 wide, never
// larger than the picture's own resolution gives.
QSize coverOutputSize(QSizeF frame, double scale);

// The list a people page sends after the friend picker: the picked friends, and
// everyone already listed who is not a friend now (the picker shows only friends, so
// they were not for the user to drop there).
QStringList momentPeopleAfterPick(const QList<MomentPerson> &listed, const QStringList &picked,
                                  const QStringList &friendIDs);

// The viewer's messages of a post: one per picture ("moment-<id>-<i>"), or one for its
// video ("moment-<id>-v"), sent by the author under `name` when the nickname is blank.
QList<TextMessage> momentMediaMessages(const Moment &post, const QString &name);

} // namespace mv
