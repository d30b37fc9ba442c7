#pragma once
// The column both media bubbles share (the picture and video bubble and the album): an
// optional sender line and quote box, the media body as wide as the bubble, and an
// optional caption carrying the stamp; all inside the bubble's rounded fill, on the
// right for own messages, 4 (beside an avatar) or 12 from the side and 4 above and
// below. The row's height for a width is computed once and kept until the content
// changes (relayout()).

#include "ui/kit/bubble_box.h"
#include "ui/kit/rich_text.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/ui_env.h"

#include <QPainterPath>

#include <functional>

namespace mv {

class SenderLine;
class StampedText;

struct MediaFrameInfo {
    bool mine = false;
    QColor color{};
    bool besideAvatar = false;
    QString senderName{};
    QString senderRole{};
    std::function<void()> onSender{};
    QString quoteName{};
    QString quoteText{};
    // The caption (empty: none) with its mentions and links; it carries the stamp.
    QString caption{};
    QList<TextRange> mentionRanges{};
    QStringList mentionIds{};
    std::function<void(const QString &)> onMention{};
    StampInfo stamp{};
    std::function<void()> onRetry{};
};

// The stamp of a media bubble's values (the picture bubble's or the album's).
template <typename Info> StampInfo mediaStampOf(const Info &i)
{
    StampInfo s;
    s.views = i.views;
    s.edited = i.edited;
    s.time = i.time;
    s.status = i.status;
    s.ticks = i.mine ? i.ticks : 0;
    s.mine = i.mine;
    return s;
}

// The column's values of a media bubble, with the quoted text and caption it shows.
template <typename Info> MediaFrameInfo mediaFrameOf(const Info &i, const QString &quoteText, const QString &caption)
{
    MediaFrameInfo f;
    f.mine = i.mine;
    f.color = i.color;
    f.besideAvatar = i.besideAvatar;
    f.senderName = i.senderName;
    f.senderRole = i.senderRole;
    f.onSender = i.onSender;
    f.quoteName = i.quoteName;
    f.quoteText = quoteText;
    f.caption = caption;
    // The mention ranges belong to the text they were made for.
    if (i.caption.trimmed().isEmpty() || i.caption.trimmed() == caption) {
        f.mentionRanges = i.mentionRanges;
        f.mentionIds = i.mentionIds;
    }
    f.onMention = i.onMention;
    f.stamp = mediaStampOf(i);
    f.onRetry = i.onRetry;
    return f;
}

class MediaBubbleFrame : public MvView {
    Q_OBJECT
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The bubble's rectangle in this widget.
    QRectF bubbleRect() const { return m_geometry.bubble; }
    // The bubble outline in the coordinates of a child.
    QPainterPath clipFor(const QWidget *child) const;
    // The bubble's fill colour, and the fill drawn in the coordinates of a child (a body
    // that draws the fill under itself, see setBody).
    QColor fillColour() const;
    void paintFillFor(QPainter &p, const QWidget *child) const;
    StampedText *captionView() const { return m_caption; }
    bool mine() const { return m_info.mine; }

protected:
    MediaBubbleFrame(MediaFrameInfo info, QWidget *parent);
    // The body (picture box or grid) is a child the subclass made. A body that draws the
    // bubble's fill under its own drawing (paintFillFor) covers its whole rectangle: the
    // frame leaves that rectangle to it, so that its pixels are blended once, not twice.
    void setBody(QWidget *body, bool drawsFill = false);
    // The bubble width for the granted row width, and the body height for a bubble width.
    virtual double bubbleWidthFor(double granted) const = 0;
    virtual double bodyHeightFor(double bubbleWidth) const = 0;
    // The content changed its size: measure again, and let the list know.
    void relayout();
    double sideMargin() const { return m_info.besideAvatar ? 4 : 12; }
    const MediaFrameInfo &frameInfo() const { return m_info; }

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    struct Geometry {
        int width = -1;
        int height = 0;
        QRectF bubble, sender, quote, body, caption;
    };
    Geometry geometryFor(int width) const;

    MediaFrameInfo m_info;
    SenderLine *m_sender = nullptr;
    QuoteBox *m_quote = nullptr;
    QWidget *m_body = nullptr;
    bool m_bodyDrawsFill = false;
    StampedText *m_caption = nullptr;
    mutable Geometry m_cached;
    Geometry m_geometry;
    // The bubble's antialiased shape, kept as a picture: a scrolling list repaints every
    // visible row each frame, and the shape only changes with its size and colour. With a
    // body that fills its own rectangle, the bands above and under the body.
    PaintCache m_fill;
    PaintCache m_fillBelow;
};

} // namespace mv
