#pragma once
// AlbumMosaic: the pictures and videos sent together as one album, drawn as one bubble:
// a grid of up to nine cells in rows (albumRows), each a MediaThumb with its play badge,
// duration and broken cover, and the stamp on the last cell, or under the caption when
// the album has one. Every cell is a control (Tab, Enter, Space) and the origin of its
// item for the media viewer.

#include "core/text_message.h"
#include "media/download_center.h"
#include "media/media_bubble_frame.h"
#include "media/media_marks.h"
#include "media/visual_bubble.h"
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

// The number of cells in each row, top to bottom, for an album of n items (n clamped to
// 1..9; items beyond the ninth are not drawn).
QList<int> albumRows(int n);
// The album bubble's width for the width the chat grants: minus the side margin (4
// beside an avatar, else 12) and 56, within 160..340.
double albumBubbleWidth(double granted, bool besideAvatar);
// The height of a row of k cells in a bubble of width w: min(0.62 w, 220) for one cell,
// square cells for more (1.5 px gaps).
double albumRowHeight(double w, int k);
// The width in device pixels the picture of the cell at `index` of an album of `count`
// items is decoded at to cover the cell at the album's greatest width, whichever way up
// a picture of the ratio (width ÷ height) stands; 0 when the ratio is unknown (then the
// picture's own decode width holds).
int albumCellDecodeWidth(int count, int index, double ratio, double pixelsPerLogical);
// The grid's height for n items: the rows with 1.5 px between them.
double albumGridHeight(double w, int n);
inline constexpr double kAlbumGap = 1.5;
// A cell's duration: minutes without padding ":" two-digit seconds (65 → "1:05").
QString albumClock(int64_t seconds);

struct AlbumMosaicInfo {
    QList<TextMessage> items{}; // drawn in album order (by album index)
    QString time{};
    bool mine = false;
    QColor color{};
    QString senderName{};
    QString senderRole{};
    QString quoteName{};
    int ticks = 0;
    QString status{};
    bool edited = false;
    QString views{};
    bool besideAvatar = false;
    std::function<void()> onRetry{};
    std::function<void(const TextMessage &)> onOpen{};
    QList<TextRange> mentionRanges{};
    QStringList mentionIds{};
    std::function<void(const QString &)> onMention{};
    std::function<void()> onSender{};
    QString caption{}; // blank: the first item text that is not blank
};

// The caption an album shows: its own caption, else the first item text (trimmed).
QString albumCaption(const AlbumMosaicInfo &info);

class MediaThumb;

class AlbumMosaic : public MediaBubbleFrame {
    Q_OBJECT
public:
    AlbumMosaic(AlbumMosaicInfo info, DownloadCenter *center, QWidget *parent = nullptr);

    // The cells in album order (at most nine).
    const QList<MediaThumb *> &cells() const { return m_cells; }
    // Whether the stamp sits on the last cell (no caption).
    bool stampOnCell() const;
    const AlbumMosaicInfo &info() const { return m_info; }
    DownloadCenter *center() const { return m_center; }

protected:
    double bubbleWidthFor(double granted) const override;
    double bodyHeightFor(double bubbleWidth) const override;

private:
    friend class MediaThumb;
    AlbumMosaicInfo m_info;
    QPointer<DownloadCenter> m_center;
    QList<MediaThumb *> m_cells;
};

// One cell: the item's picture covering the cell, cropped.
class MediaThumb : public JbFocusPressable {
    Q_OBJECT
public:
    MediaThumb(AlbumMosaic *album, TextMessage message, int index, QWidget *parent);
    const TextMessage &message() const { return m_message; }
    // The cell's place in the album, 0-based.
    int index() const { return m_index; }
    // "picture" or "placeholder"; and whether the compact broken cover lies over it.
    // "picture" once the picture is cropped to the cell and drawn; until then the cell
    // shows its placeholder colour.
    QString shows() const
    {
        return !m_picture.isNull() && m_coverFrom == m_picture.cacheKey() ? QStringLiteral("picture")
                                                                           : QStringLiteral("placeholder");
    }
    bool showsCover() const;
    bool stampHere() const { return m_stampHere; }
    void setStampHere(bool here);
    StampRetry *retry() const { return m_retry; }
    MediaOriginAnchor *anchor() const { return m_anchor; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void paintUnder(QPainter &p);
    void paintOver(QPainter &p);
    // The duration and the stamp (also drawn over the cell's inline video).
    void paintPills(QPainter &p) const;
    void resolve();
    void show(const PictureSource &source);
    QSize coverSize() const;
    void cropCover();
    int decodeWidth() const;

    AlbumMosaic *m_album;
    TextMessage m_message;
    int m_index;
    MediaOriginAnchor *m_anchor;
    StampRetry *m_retry = nullptr;
    bool m_stampHere = false;
    QImage m_picture;
    // The picture cropped to cover the cell at its pixel size, made on the thread pool.
    QImage m_cover;
    qint64 m_coverFrom = 0;                      // the picture's cacheKey the cover was made from
    std::pair<qint64, QSize> m_covering{0, {}}; // the crop asked last
    ShapedLayer m_layer; // the drawing as last made
    int m_generation = 0;
    std::optional<PictureSource> m_shown; // the source as asked, before sizing
    int m_loadWidth = 0;
};

} // namespace mv
