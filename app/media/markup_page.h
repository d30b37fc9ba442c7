#pragma once
// MarkupPage: freehand strokes over a picture before it is sent: a colour bar, brush
// and eraser, undo and redo. Its result is a PNG at the picture's own resolution with
// the strokes burnt in as they looked on screen, or the very bytes it was given when
// nothing was drawn; nothing when the user cancels or leaves.

#include "ui/toolkit/navigator.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

namespace mv {

inline constexpr double kStrokeWidth = 4.2;
inline constexpr double kEraseReach = 22;

// The colour at a position of the colour bar (0 … 1): the spectrum, then brown, black,
// grey and white.
QColor markupColor(double x);

struct Stroke {
    QColor color;
    QList<QPointF> points; // view pixels, in drawing order
    bool operator==(const Stroke &) const = default;
};

// The drawing: strokes, the gesture under way, and the undo and redo steps.
class MarkupModel {
public:
    QList<Stroke> strokes;
    QList<QList<Stroke>> undo;
    QList<QList<Stroke>> redo;
    QRectF imageRect;
    bool eraser = false;
    double colorPos = 0;

    // A drag starts at p (ignored outside the picture).
    void begin(QPointF p);
    void update(QPointF p);
    void end();
    bool undoStep();
    bool redoStep();
    bool drawing() const { return m_before.has_value(); }

private:
    void eraseAt(QPointF p);

    std::optional<QList<Stroke>> m_before;
    int m_current = -1; // index of the stroke being drawn
};

// The picture with the strokes burnt in at its own size (strokes are in the view's
// pixels over imageRect).
QImage renderMarkup(const QImage &image, const QRectF &imageRect, const QList<Stroke> &strokes);

class MarkupPage : public MvPage {
    Q_OBJECT
public:
    explicit MarkupPage(QByteArray bytes, QWidget *parent = nullptr);

    MarkupModel &model() { return m_model; }
    bool loaded() const { return !m_image.isNull(); }
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }
    QWidget *canvas() const { return m_canvas; }
    QWidget *colorBar() const { return m_bar; }
    QList<QWidget *> tools() const { return m_tools; }
    // Encodes the result (PNG unless a test replaces it).
    void setEncoder(std::function<QByteArray(const QImage &)> encoder) { m_encode = std::move(encoder); }

    void finish();
    void refresh();
    void layoutImage(QSizeF space);

private:
    QByteArray m_bytes;
    QImage m_image;
    QString m_error;
    bool m_busy = false;
    MarkupModel m_model;
    std::function<QByteArray(const QImage &)> m_encode;
    QWidget *m_canvas = nullptr;
    QWidget *m_bar = nullptr;
    QList<QWidget *> m_tools;
};

} // namespace mv
