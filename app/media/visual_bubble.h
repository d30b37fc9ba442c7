#pragma once
// VisualBubble: one picture or video message in the open chat. The picture (or the
// video's first frame) sits in a box sized from its aspect ratio (visualBoxSize), fitted
// inside it over a soft backdrop when their shapes differ, with the play badge, the
// duration, the stamp (on the picture, or under the caption), the failure mark and the
// broken-media cover over it. The box is the message's origin for the media viewer.
//
// Its source: the bytes sent from this device, else a remembered local file, else the
// network picture; a video's first frame comes from the visual caches (one job per
// message). Until the ratio is known the box is 4:3; a ratio learnt later (the first
// decoded picture, a video's frame) resizes the box and the row.

#include "core/text_message.h"
#include "media/download_center.h"
#include "media/media_bubble_frame.h"
#include "media/media_marks.h"
#include "media/visual_media.h"
#include "ui/kit/kit_pressable.h"

#include <QImage>
#include <QPointer>

#include <optional>

class QPainter;

namespace mv {

class DownloadCenter;
class MediaOriginAnchor;
class StampRetry;

struct VisualBubbleInfo {
    TextMessage message{};
    QString time{};
    bool mine = false;
    QColor color{}; // none: the theme's bubble colour
    QString senderName{};
    QString senderRole{};
    QString quoteName{};
    QString quoteText{};
    int ticks = 0;
    QString status{}; // "pending", "failed" or ""
    bool edited = false;
    QString views{};
    bool besideAvatar = false;
    std::function<void()> onRetry{};
    std::function<void()> onOpen{};
    QList<TextRange> mentionRanges{};
    QStringList mentionIds{};
    std::function<void(const QString &)> onMention{};
    std::function<void()> onSender{};
    QString caption{}; // shown instead of the message text when not blank
};

class VisualPictureBox;

class VisualBubble : public MediaBubbleFrame {
    Q_OBJECT
public:
    // `center`: the process's download center (remembered files, visual caches); none
    // in views that do without (then nothing is shared between bubbles).
    VisualBubble(VisualBubbleInfo info, DownloadCenter *center, QWidget *parent = nullptr);
    ~VisualBubble() override;

    // A new state of the message: the source is resolved again when its client message
    // ID, media URL, local bytes or media cache key changed.
    void setMessage(const TextMessage &message);

    // What the picture box shows now: "picture", "spinner", "broken" (the broken mark)
    // or "empty" (the bare placeholder); and whether the broken-media cover lies over it.
    QString shows() const;
    bool showsCover() const;
    bool showsBackdrop() const;
    std::optional<double> ratio() const { return m_ratio; }
    bool frameFailed() const { return m_frameFailed; }
    // The picture box (a control: Tab, Enter, Space) in this widget's coordinates.
    QRectF pictureRect() const;
    VisualPictureBox *pictureBox() const { return m_box; }
    // The failure mark's control on the picture (none with a caption or when not failed).
    StampRetry *retryOnPicture() const;
    // Whether a video here may play inline (a video with an address, not failed).
    bool playsInline() const;
    const VisualBubbleInfo &info() const { return m_info; }

protected:
    double bubbleWidthFor(double granted) const override;
    double bodyHeightFor(double bubbleWidth) const override;

private:
    friend class VisualPictureBox;
    void resolve();
    void adoptRatio(double ratio);
    void setSource(std::optional<PictureSource> source);
    // The widest the box is drawn now, in device pixels; and a new scale or pixel ratio.
    int drawWidth() const;
    void scaleChanged();
    QString shownCaption() const;

    VisualBubbleInfo m_info;
    QPointer<DownloadCenter> m_center;
    VisualPictureBox *m_box = nullptr;
    QString m_key;
    std::optional<PictureSource> m_source;
    int m_loadWidth = 0; // the draw width the picture was asked at
    QImage m_picture;
    QString m_pictureKey; // the recipe m_picture was decoded from (source key and width)
    bool m_decodeFailed = false;
    std::optional<double> m_ratio;
    bool m_frameFailed = false;
    bool m_resolving = true;
    int m_generation = 0;
};

// The picture box: picture, backdrop and overlays, drawn in a layer of its own; a
// control that opens the viewer.
class VisualPictureBox : public JbFocusPressable {
    Q_OBJECT
public:
    VisualPictureBox(VisualBubble *bubble);
    MediaOriginAnchor *anchor() const { return m_anchor; }
    StampRetry *retry() const { return m_retry; }
    // The spinner over a loading picture (shown only while it loads).
    MediaSpinner *spinner() const { return m_spinner; }
    void refresh();
    // How many times the box's drawing was made with the picture in it (for tests: a
    // picture is drawn once, at its drawn size, not plainly and then smoothly).
    int pictureDraws() const { return m_pictureDraws; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void paintUnder(QPainter &p);
    void paintOver(QPainter &p);
    // The duration and the time stamp on the picture (also drawn over an inline video).
    void paintPills(QPainter &p) const;
    // The picture at exactly `want` pixels: the decoded one when it has that size, else
    // its smooth scaling (this box's, or one another box of that size made); null while
    // the scaling is being made.
    QImage pictureAt(const QSize &want);
    void scaleSmoothly(const QSize &want);
    VisualBubble *m_bubble;
    MediaOriginAnchor *m_anchor;
    MediaSpinner *m_spinner;
    StampRetry *m_retry = nullptr;
    ShapedLayer m_layer; // the drawing as last made
    QRgb m_layerFill = 0; // the bubble's fill colour the layer was made with
    QImage m_smooth;    // the picture smoothly scaled to its drawn size
    qint64 m_smoothFrom = 0;
    std::pair<qint64, QSize> m_scaling{};
    int m_pictureDraws = 0;
};

} // namespace mv
