#pragma once
// JbBubble, the text bubble of a chat: a rounded box on the own or the other side that
// holds, top to bottom, the sender line, a group-notice heading with its pictures, the
// quote, and the message text with its stamp (views, edited, time, spinner, retry or
// ticks) tucked into the end of the text. StampedText is that text with its stamp: the
// stamp shares the last line when it fits there after a 10 px gap, else it takes a line
// of its own. Heights are computed from the width and cached per width.

#include "ui/kit/bubble_box.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/kit/rich_text.h"
#include "ui/kit/service_line.h"
#include "ui/toolkit/ui_env.h"

#include <QPixmap>
#include <QPointer>

#include <functional>
#include <optional>

namespace mv {

class JbAvatar;
class SenderLine;

// The radius of the sender's face beside a message, drawn by its bubble or by the row.
inline constexpr double kFaceBesideRadius = 16;
class TextSelectionArea;

// Where the stamp goes for a body laid out in at most `maxWidth`: the size of the whole
// and the stamp's top-left corner.
struct StampedFit {
    QSizeF size;
    QPointF stampAt;
    bool ownLine = false;
};
StampedFit fitStamp(double maxWidth, QSizeF body, double lastLineEnd, QSizeF stamp, double gap = 10);

class StampedText : public MvView {
    Q_OBJECT
public:
    StampedText(QString text, QList<RichRun> runs, StampInfo stamp, bool mine, QWidget *parent = nullptr);

    void setMentionTap(std::function<void(const QString &userID)> onTap) { m_onMention = std::move(onTap); }
    // The retry action of a failed message: a control over the stamp's retry icon.
    void setRetry(std::function<void()> onRetry);
    StampRetry *retry() const { return m_retry; }
    // The stamp with the colours it is drawn in.
    const StampInfo &stamp() const { return m_stamp; }
    // Joins a selection area as the body of the given ordinal.
    void setSelectionArea(TextSelectionArea *area, int ordinal);
    // The owner (the bubble) draws the text and its stamp in its own picture while they
    // are still; the body draws them itself while a selection is in it or its spinner
    // turns, and the owner leaves them out then.
    void setDrawnByOwner(bool byOwner);
    bool drawsItself() const;
    // Draws the text and the stamp as the body's own picture shows them, the body's
    // top-left corner at `origin`.
    void paintOn(QPainter &p, QPoint origin);
    const QString &text() const { return m_layout.text(); }

    // Size for a maximum width, and the width the content needs at most.
    StampedFit fitFor(double maxWidth) const;
    double naturalWidth(double maxWidth) const;
    QRectF stampRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void restyle();
    void placeRetry();
    // The stamp's width, measured once for the stamp as it is styled (its time and
    // labels in the current scale and language).
    double stampWidthNow() const;
    TextRange selected() const;
    void paintContent(QPainter &p, TextRange selected);
    void selectionChanged();
    int positionAt(QPointF local) const;
    mutable RichTextLayout m_layout;
    // The width the text's lines were broken at. A body measured at the bubble's widest
    // and then given its natural width keeps those lines (see fitFor).
    mutable double m_laidAt = -1;
    // Only left-to-right text: a narrower width leaves its lines where they are.
    bool m_leftToRight = true;
    PaintCache m_cache;
    StampInfo m_stamp;
    mutable double m_stampWidth = -1;
    bool m_mine;
    bool m_styledDark = false;
    bool m_byOwner = false;
    bool m_selectedShown = false; // whether the last paint showed a selection
    std::function<void(const QString &)> m_onMention;
    StampRetry *m_retry = nullptr;
    QPointer<TextSelectionArea> m_area;
    int m_ordinal = 0;
    QPointF m_pressAt;
    bool m_dragging = false;
    std::optional<RichRun> m_pressedRun;
};

struct JbBubbleInfo {
    QString text{};
    QString time{};
    bool mine = false;
    QString noticeHeading{};
    QList<NoticePicture> noticePictures{};
    QString quoteHeading{};
    QString quoteText{};
    QString senderName{};
    QString roleTag{};
    int ticks = 0;
    QString status{};
    QString views{};
    bool edited = false;
    bool avatarBeside = false;
    // The sender's face left of the box, drawn by the bubble (others' messages in a group,
    // with avatarBeside): the name its initial and colour come from, the picture's
    // address, the muted badge and the name screen readers read. No faceName: no face.
    QString faceName{};
    QString faceURL{};
    bool faceMuted = false;
    QString faceLabel{};
    QList<TextRange> mentionRanges{};
    QStringList mentionIDs{};
    std::function<void()> onRetry{};
    std::function<void()> onReply{};
    std::function<void()> onQuoteTap{};
    std::function<void(const QString &)> onMentionTap{};
    std::function<void()> onSenderTap{};
    std::function<void(int)> onOpenNotice{};
};

class JbBubble : public MvView {
    Q_OBJECT
public:
    explicit JbBubble(JbBubbleInfo info, QWidget *parent = nullptr);

    const JbBubbleInfo &info() const { return m_info; }
    StampedText *body() const { return m_body; }
    // The sender's name line (a group's message from someone else), else nullptr.
    SenderLine *senderLine() const { return m_sender; }
    // The sender's face beside the box (drawn by the bubble), else nullptr; and the
    // width the face's column takes at the bubble's left (0 without a face).
    JbAvatar *face() const { return m_face; }
    int faceSide() const;
    // The quoted message as a control (with a quote and its tap action), else nullptr.
    MvPressable *quoteControl() const { return m_quoteTap; }
    // The rounded box in this widget's coordinates.
    QRect boxRect() const;
    // The shade the quote box lays over the bubble.
    QColor quoteShade() const;
    // The colour of the notice heading, the sender and the forward label (on an own bubble
    // its accent); the quote box's colour (the bubble under its shade) and the colours of
    // the quote's heading and text.
    QColor labelColour() const;
    QColor quoteBoxColour() const;
    QColor quoteHeadColour() const;
    QColor quoteTextColour() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    struct Geometry {
        QRect box;
        QList<std::pair<QWidget *, QRect>> children;
        QRectF heading;
        QRectF forward;
        QRectF quote;
        QRect face;
        int height = 0;
    };
    Geometry geometryFor(int width) const;
    // The geometry for a width, kept until the width or the environment changes.
    const Geometry &geometryAt(int width) const;
    JbBubbleInfo m_info;
    SenderLine *m_sender = nullptr;
    JbAvatar *m_face = nullptr;
    NoticeThumbs *m_thumbs = nullptr;
    StampedText *m_body = nullptr;
    mutable TextBox m_quoteHead;
    mutable TextBox m_quoteBody;
    MvPressable *m_quoteTap = nullptr;
    mutable int m_cachedWidth = -1;
    mutable Geometry m_geometry;
    PaintCache m_cache;
};

// The width the text bubble's box takes at most, logical px.
inline constexpr double kBubbleMaxWidth = 480;

} // namespace mv
