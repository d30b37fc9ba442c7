#pragma once
// The picture tools that hand bytes back: the square crop (pan and zoom a picture under
// a 320 × 320 window, a 512 × 512 PNG out) and the free crop (drag a frame's edges,
// corners or the whole of it over the fitted picture, a PNG of that part at the
// picture's own resolution out). Both return nothing when the user leaves with Back or
// Escape. The geometry is plain functions beside them.

#include "ui/toolkit/navigator.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>

namespace mv {

class PageBar;

// ---- Geometry ----

inline constexpr double kSquareWindow = 320;
inline constexpr int kSquareOut = 512;
inline constexpr double kFrameGrab = 28;
inline constexpr double kFrameMin = 0.12;

enum class CropHandle { none, move, left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight };

// A crop in fractions of the picture (each 0 to 1).
struct CropFrac {
    double left = 0.06;
    double top = 0.06;
    double right = 0.94;
    double bottom = 0.94;
    bool operator==(const CropFrac &) const = default;
};

// The picture fitted inside the space, centred.
QRectF fitImageRect(QSize image, QSizeF space);
// The crop mapped into the picture's rectangle.
QRectF cropRectIn(const QRectF &imageRect, const CropFrac &crop);
// What a press at the point takes hold of (corners before edges, edges before the inside).
CropHandle frameHit(const QRectF &cropRect, QPointF at);
// One drag step of the handle by a movement in fractions of the picture.
CropFrac frameDrag(const CropFrac &crop, CropHandle handle, double dx, double dy);
// The crop at the picture's own resolution, as a PNG (empty when the encoder gives nothing).
QByteArray frameCropPng(const QImage &image, const CropFrac &crop);

// The factor at which the picture covers the square window at zoom 1.
double squareBase(QSize image);
// The offset after a pan by the delta, kept where the picture still covers the window.
QPointF squarePan(QSize image, double scale, QPointF offset, QPointF delta);
// The part of the picture (in its pixels) the window shows.
QRectF squareSource(QSize image, double scale, QPointF offset);
// What the window shows as a 512 × 512 PNG (empty when the encoder gives nothing).
QByteArray squareCropPng(const QImage &image, double scale, QPointF offset);

// Encodes a picture as PNG (the pages' encoder unless a test replaces it).
using PngEncoder = std::function<QByteArray(const QImage &)>;
QByteArray encodePng(const QImage &image);

// A view of the edit pages that takes the keyboard: it shows its focus ring only when
// the keyboard brought the focus, not after a press of the mouse.
class KeyRingView : public MvView {
public:
    using MvView::MvView;

protected:
    bool showsRing() const { return hasFocus() && m_keyFocus; }
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_keyFocus = false;
};

// ---- Pages ----

class CropPage : public MvPage {
    Q_OBJECT
public:
    // `title`: a source text, shown through L.
    CropPage(QByteArray bytes, QString title, QWidget *parent = nullptr);

    bool loaded() const { return !m_image.isNull(); }
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }
    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    QSize imageSize() const { return m_image.size(); }
    void pan(QPointF delta);
    void setScale(double scale);
    // The action: the PNG as the page's result.
    void save();
    void setEncoder(PngEncoder encoder) { m_encode = std::move(encoder); }
    QWidget *window320() const { return m_window; }
    QWidget *action() const { return m_action; }

private:
    void refresh();

    QImage m_image;
    QString m_error;
    QString m_title;
    double m_scale = 1;
    QPointF m_offset;
    bool m_busy = false;
    PngEncoder m_encode;
    PageBar *m_bar = nullptr;
    QWidget *m_action = nullptr;
    QWidget *m_window = nullptr;
    QWidget *m_slider = nullptr;
};

class FrameCropPage : public MvPage {
    Q_OBJECT
public:
    explicit FrameCropPage(QByteArray bytes, QWidget *parent = nullptr);

    bool loaded() const { return !m_image.isNull(); }
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }
    CropFrac crop() const { return m_crop; }
    QRectF imageRect() const { return m_imageRect; }
    QRectF cropRect() const { return cropRectIn(m_imageRect, m_crop); }
    CropHandle handle() const { return m_handle; }
    // Drags as the pointer does (view coordinates of the crop view).
    void beginDrag(QPointF at);
    void dragBy(QPointF delta);
    void endDrag();
    void save();
    void setEncoder(PngEncoder encoder) { m_encode = std::move(encoder); }
    QWidget *view() const { return m_view; }
    QWidget *action() const { return m_action; }
    // Lays the picture out in the view's size.
    void layoutImage(QSizeF space);

private:
    void refresh();

    QImage m_image;
    QString m_error;
    bool m_busy = false;
    CropFrac m_crop;
    CropHandle m_handle = CropHandle::none;
    QRectF m_imageRect;
    PngEncoder m_encode;
    PageBar *m_bar = nullptr;
    QWidget *m_action = nullptr;
    QWidget *m_view = nullptr;
};

} // namespace mv
