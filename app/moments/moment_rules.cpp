/*
 * Decides what the moments views offer and how they lay out a post, from the records alone and
 * without keeping state. The two menu builders order their entries so that a dangerous one comes
 * last, which lets momentMenuDivider place a single line before it. momentMediaLayout turns a
 * media count and the stored sizes into boxes. The text functions find links, gate what may open
 * and build the mentions line.
 */
#include "moments/moment_rules.h"

#include "core/json.h"
#include "core/lang.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace mv {

QList<MomentMenuItem> momentMoreMenu(const Moment &post)
{
    QList<MomentMenuItem> items;
    if (post.canInteract) {
        items.append({QStringLiteral("like"), post.liked ? QStringLiteral("heart-filled") : QStringLiteral("heart"),
                      post.liked ? L(QStringLiteral("取消赞")) : L(QStringLiteral("赞")), false});
        items.append({QStringLiteral("comment"), QStringLiteral("comment"), L(QStringLiteral("评论")), false});
    }
    // Forwarding is offered for each post, so the dangerous last entry is never the first. Another
    // person's post with text that can be interacted with has five entries, and its divider index
    // is 4.
    items.append({QStringLiteral("forward"), QStringLiteral("share"), L(QStringLiteral("转发给朋友")), false});
    if (!post.text.trimmed().isEmpty())
        items.append({QStringLiteral("copy"), QStringLiteral("copy"), L(QStringLiteral("复制文字")), false});
    if (!post.mine)
        items.append({QStringLiteral("report"), QStringLiteral("flag"), L(QStringLiteral("举报")), true});
    else
        items.append({QStringLiteral("delete"), QStringLiteral("bin"), L(QStringLiteral("删除")), true});
    return items;
}

QList<MomentMenuItem> momentCommentMenu(const Moment &post, const MomentComment &comment)
{
    QList<MomentMenuItem> items;
    if (!comment.mine && post.canInteract)
        items.append({QStringLiteral("reply"), QStringLiteral("reply"), L(QStringLiteral("回复")), false});
    items.append({QStringLiteral("copy"), QStringLiteral("copy"), L(QStringLiteral("复制")), false});
    if (!comment.mine)
        items.append({QStringLiteral("report"), QStringLiteral("flag"), L(QStringLiteral("举报")), false});
    // Deleting depends on canDelete, not on `mine`, so another person's comment can carry both
    // report and delete. Report is not marked dangerous here, which keeps the divider directly
    // above delete.
    if (comment.canDelete)
        items.append({QStringLiteral("delete"), QStringLiteral("bin"), L(QStringLiteral("删除")), true});
    return items;
}

int momentMenuDivider(const QList<MomentMenuItem> &items)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].danger)
            return i > 0 ? i : -1;
    return -1;
}

bool momentCommentTapReplies(const Moment &post, const MomentComment &comment)
{
    // The same condition as the reply entry in momentCommentMenu; change both together, or a tap
    // and the menu will disagree.
    return !comment.mine && post.canInteract;
}

MomentMediaLayout momentMediaLayout(const QList<MomentImage> &images, const std::optional<MomentVideo> &video,
                                    int localPictures, double width)
{
    MomentMediaLayout out;
    const double w = std::isfinite(width) ? width : 300.0;
    // A video counts as the one item whatever pictures exist. `localPictures` only counts while
    // the post has no stored images.
    out.count = video ? 1 : int(images.isEmpty() ? localPictures : images.size());
    if (out.count <= 0) {
        out.count = 0;
        return out;
    }
    if (!video && out.count >= 2) {
        // Four items form a 2x2 block; other counts from two up use three columns.
        out.columns = out.count == 4 ? 2 : 3;
        // The cell is sized for three columns and two 4 px gaps even when two columns are used:
        // width 300 gives floor(292 / 3) = 97, so four items fill 198x198 and five fill 299x198.
        // The next line keeps the side from going negative in widths under 8.
        out.cell = std::floor((std::clamp(w, 0.0, 300.0) - 8.0) / 3.0);
        out.cell = std::max(0.0, out.cell);
        const int rows = (out.count + out.columns - 1) / out.columns;
        out.size = QSizeF(out.columns * out.cell + (out.columns - 1) * 4.0, rows * out.cell + (rows - 1) * 4.0);
        for (int i = 0; i < out.count; ++i)
            out.boxes.append(
                QRectF((i % out.columns) * (out.cell + 4.0), (i / out.columns) * (out.cell + 4.0), out.cell, out.cell));
        return out;
    }
    double nw = 0, nh = 0;
    if (video) {
        nw = double(video->w);
        nh = double(video->h);
    } else if (!images.isEmpty()) {
        nw = double(images.first().w);
        nh = double(images.first().h);
    }
    // The longer side is 220 from a width of 240 up, else 0.8 of the width, so 200 gives 160.
    const double longest = w >= 240 ? 220.0 : 0.8 * w;
    QSizeF box(longest, longest);
    // Without a usable size, as for a single local picture, the box stays square.
    if (nw >= 1 && nh >= 1) {
        // The lower bound keeps very long or flat media visible: with a longest side of 220, a
        // 1000x100 picture would be 22 high and is raised to 99. A 1920x1080 video gets 123.75,
        // above its bound of 73.3.
        const double shortest = video ? longest / 3.0 : 0.45 * longest;
        if (nw < nh)
            box = QSizeF(std::clamp(nw * longest / nh, shortest, longest), longest);
        else
            box = QSizeF(longest, std::clamp(nh * longest / nw, shortest, longest));
    }
    out.size = box;
    out.boxes.append(QRectF(QPointF(0, 0), box));
    return out;
}

QString momentClock(int64_t seconds)
{
    const int64_t s = std::max<int64_t>(0, seconds);
    // 75 becomes "1:15" and 3600 becomes "60:00", as there is no hour part; negative input shows
    // "0:00".
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QList<MomentTextLink> momentTextLinks(const QString &text)
{
    // A match ends at white space or at one of the listed full-width marks, so Chinese text can
    // follow a link without a space. ASCII punctuation stays in the link.
    static const QRegularExpression pattern(QStringLiteral("https?://[^\\s，。！？、；：“”（）《》【】]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    QList<MomentTextLink> links;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        links.append({int(m.capturedStart()), int(m.capturedLength())});
    }
    return links;
}

bool momentLinkOpens(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    // The host test refuses text that parses as a relative address or has only a scheme.
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString momentMentionsLine(const Moment &post, const std::function<QString(const MomentPerson &)> &name)
{
    if (!post.mine || post.mentions.isEmpty())
        return {};
    QStringList names;
    // Without a `name` function the stored nickname is used.
    for (const MomentPerson &p : post.mentions)
        names << (name ? name(p) : p.nickname);
    return L(QStringLiteral("提醒了：%s"), names.join(QStringLiteral("、")));
}

Moment momentWithoutComment(const Moment &post, const QString &commentID)
{
    // Rebuilding from JSON leaves the given post untouched; an unknown comment ID gives back a
    // post with all its comments.
    json::object o = post.toJson();
    json::array rest;
    for (const MomentComment &c : post.comments)
        if (c.id != commentID)
            rest.push_back(c.toJson());
    o["comments"] = std::move(rest);
    return Moment::from(json::value(std::move(o)));
}

} // namespace mv
