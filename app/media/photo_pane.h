#pragma once
// One picture page of the media viewer: the full picture of a message fitted into the
// page, the preview picture standing in until it has loaded, zoom between 1x and 5x
// (wheel, touchpad pinch, the viewer's keys through a ZoomRemote) while it is the
// current page, panning only while zoomed, and one direct fetch of the bytes when the
// picture fails to load.

#include "core/clock.h"
#include "media/visual_media.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QMargins>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <optional>

namespace mv {

class DownloadCenter;

// How the viewer's keyboard zooms the current page: the active pane puts its zoom here.
struct ZoomRemote {
    std::function<void(double factor)> zoom;
};

class PhotoPane : public QWidget {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QString url)>;
    // How long a grown page waits before reading its picture again for the new size.
    static constexpr int kRegrowMs = 150;

    // `url`: the address as the message stores it; `bytes`: the picture sent from this
    // device; `preview`: shown until the full picture has a frame. With `Later` the full
    // picture is read only once startLoading() is called (the viewer holds it back during
    // its opening flight, which shows the preview only).
    enum class Loading { Now, Later };
    PhotoPane(QString url, QByteArray bytes, std::optional<PictureSource> preview, DownloadCenter *downloads,
              Loading loading = Loading::Now, QWidget *parent = nullptr);
    ~PhotoPane() override;

    // Starts reading the full picture; later calls do nothing.
    void startLoading();
    // A preview picture the host already decoded (the viewer's flight picture): shown
    // until the full picture is there, in place of decoding the preview again.
    void setPreviewImage(const QImage &image);

    // What of the pane the viewer's bars cover: the picture fits between them at 1x,
    // and zoomed in it spreads under them over the whole pane.
    void setFitInsets(const QMarginsF &insets);
    QRectF fitArea() const;

    // The pane is the viewer's current page. Stopping being it resets the zoom.
    void setActive(bool active, ZoomRemote *remote = nullptr);
    bool active() const { return m_active; }
    // Told whenever the zoomed state changes.
    void setOnZoomed(std::function<void(bool)> onZoomed) { m_onZoomed = std::move(onZoomed); }
    // The direct fetch after a failed load (default fetchMediaBytes).
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

    // Zooms about the centre relative to the current scale (clamped to 1..5); a factor
    // of 0 or less goes back to 1.
    void zoomBy(double factor);
    // Zooms by the factor about a point of the pane (wheel and pinch).
    void zoomAt(const QPointF &at, double factor);

    double scale() const;
    bool zoomed() const { return m_zoomed; }
    const QTransform &transform() const { return m_transform; }
    // What the page shows now (the picture, else the preview), for the viewer's flights.
    QImage shownImage() const { return m_picture.isNull() ? m_preview : m_picture; }
    bool hasPicture() const { return !m_picture.isNull(); }
    // The full picture was decoded smaller than stored, to fit the page (a zoom reads it
    // again at its own size).
    bool pictureReduced() const { return m_reduced; }
    bool failed() const { return m_failed; }
    bool pulling() const { return m_pulling; }
    bool pullFailed() const { return m_pullFailed; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void load();
    void loadPreview();
    // The box, in device pixels, the full picture is decoded to fit: the page's, five
    // times over once zoomed; none before the page has a size (read at the stored size).
    QSize decodeBox() const;
    void readZoom();
    void setZoomed(bool zoomed);
    void pullIfNeeded();
    QCoro::Task<void> pull();
    std::optional<PictureSource> source() const;
    QRectF pictureRect(const QImage &image) const;
    void keepInside();
    void regrowIfLarger();

    QString m_url;
    QByteArray m_bytes;
    std::optional<PictureSource> m_previewSource;
    DownloadCenter *m_downloads;
    Fetch m_fetch;
    std::function<void(bool)> m_onZoomed;
    bool m_active = false;
    QTransform m_transform;
    QMarginsF m_fitInsets;
    bool m_zoomed = false;
    std::optional<QByteArray> m_pulled;
    bool m_pulling = false;
    bool m_pullFailed = false;
    bool m_failed = false;
    bool m_loading = false;
    QImage m_picture;
    QImage m_preview;
    bool m_previewAsked = false;
    bool m_reduced = false;    // the picture is smaller than stored
    bool m_fullSize = false;   // read at the stored size (for zooming)
    QSize m_decodedFor;        // the box the picture was decoded for
    ClockTimer m_regrow;
    uint64_t m_loadGeneration = 0;
    bool m_loadStarted = false;
    std::optional<QPointF> m_panFrom;
};

} // namespace mv
