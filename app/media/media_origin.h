#pragma once
// Where a media thumbnail stands on screen, so that the media viewer can fly a picture
// out of the thumbnail that was tapped and back into it: every thumbnail that opens
// the viewer registers an anchor under its message ID, and peekMediaOrigin picks the
// best visible one. While the viewer shows a message (mediaInViewer), every thumbnail
// of that message draws invisible, as if it had lifted off into the viewer.
//
// Also the cover laid over a picture that cannot be shown.
//
// The registry and mediaInViewer belong to the process and are touched on the UI
// thread only.

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace mv {

// A thumbnail's rectangle in window coordinates and its corner radius.
struct MediaOrigin {
    QRectF rect;
    double radius = 0;
    bool operator==(const MediaOrigin &) const = default;
};

// The rectangle of the given ratio (width ÷ height) contained in r and centred in it;
// r itself for a ratio of 0 or less or an empty r.
QRectF containedRect(const QRectF &r, double ratio);

// One registered thumbnail: `box` gives its rectangle in window coordinates from the
// last completed layout, or none while it is not on screen (left the tree, hidden, no
// size yet).
struct MediaAnchorEntry {
    const void *element = nullptr;
    std::function<std::optional<QRectF>()> box;
    double radius = 0;
    std::optional<double> ratio;
    // The widget that draws the thumbnail and the thumbnail's place inside it (for
    // layers drawn over a thumbnail, e.g. an inline video); may be null.
    QPointer<QWidget> host;
    std::function<QRectF()> rectInHost;
    // The outline the thumbnail's drawing is cut to, in the host's coordinates (the
    // bubble's rounded corners); unset: its rectangle. A layer over the thumbnail keeps
    // to it.
    std::function<QPainterPath()> shapeInHost;
    // What the host draws over a layer laid on the thumbnail (a video's duration and
    // the time stamp), in the host's coordinates; unset: nothing.
    std::function<void(QPainter &)> paintOverInHost;
    // The thumbnail covers its rectangle with the picture, cropped (an album cell); else
    // the picture is fitted inside it. A layer over the thumbnail fills it the same way.
    bool covers = false;
};

// Registers (or re-registers at the end of the order) an element's anchor under the
// message ID; nothing for an empty ID.
void registerMediaOrigin(const QString &id, MediaAnchorEntry entry);
// Removes the element's anchors of the ID; the ID leaves the registry with its last one.
void unregisterMediaOrigin(const QString &id, const void *element);
// The anchors of the ID in registration order (empty when none).
QList<MediaAnchorEntry> mediaAnchorsOf(const QString &id);
// Whether the registry holds the ID.
bool hasMediaOrigins(const QString &id);

// The rectangle and radius of the best visible thumbnail of the message on a screen of
// the given size: the largest visible area (a tie goes to the later anchor), at least
// 24 square pixels; a picture letterboxed inside its thumbnail gives the picture's
// rectangle with radius 0.
std::optional<MediaOrigin> peekMediaOrigin(const QString &id, const QSizeF &screen);

// The message the media viewer shows now ("" when none). Written by the viewer only.
class MediaInViewer : public QObject {
    Q_OBJECT
public:
    static MediaInViewer &instance();
    const QString &id() const { return m_id; }
    void set(const QString &id);
    // Whether thumbnails of the ID draw invisible now.
    static bool hides(const QString &id);

signals:
    void changed();

private:
    QString m_id;
};

// The anchor of one thumbnail drawn by a widget: registered while the widget lives,
// moved to the new ID when the message changes, and the widget repainted whenever the
// viewer's message changes (paint the thumbnail at opacity 0 while hidden()).
class MediaOriginAnchor : public QObject {
    Q_OBJECT
public:
    // `rect`: the thumbnail's place inside the host, in the host's coordinates.
    MediaOriginAnchor(QWidget *host, std::function<QRectF()> rect, QObject *parent = nullptr);
    ~MediaOriginAnchor() override;

    // The arguments: the message ID (empty registers nothing), the corner radius, and the
    // picture's ratio when the thumbnail may show it letterboxed.
    void set(const QString &id, double radius, std::optional<double> ratio);
    // The outline the host cuts the thumbnail to, in the host's coordinates (unset: the
    // thumbnail's rectangle).
    void setShape(std::function<QPainterPath()> shape);
    // What the host draws over a layer laid on the thumbnail, in the host's coordinates.
    void setPaintOver(std::function<void(QPainter &)> paintOver);
    // Whether the thumbnail covers its rectangle, cropped (unset: it is fitted inside).
    void setCovers(bool covers);
    const QString &id() const { return m_id; }
    bool hidden() const { return MediaInViewer::hides(m_id); }

private:
    void registerNow();
    QPointer<QWidget> m_host;
    std::function<QRectF()> m_rect;
    std::function<QPainterPath()> m_shape;
    std::function<void(QPainter &)> m_paintOver;
    QString m_id;
    double m_radius = 0;
    std::optional<double> m_ratio;
    bool m_covers = false;
};

// The cover of a picture that cannot be shown: black at 60 % with "打不开这个文件" in
// white, centred (11 px when compact, as in album cells, else 13 px).
void paintMediaBrokenCover(QPainter &p, const QRectF &box, bool compact);

} // namespace mv
