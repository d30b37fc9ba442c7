#pragma once
// Soft shadows of rounded shapes (cards, buttons, toasts, dialogs). A shadow is given
// as its shape, colour, blur and offset in logical-pixel terms of the screens (blur as
// a blur radius: sigma = blur × 0.577 + 0.5); the blurred masks are cached per size.
// CastShadow lets a widget cast shadows outside its own rectangle, over whatever lies
// around it.

#include <QColor>
#include <QWidget>
#include <QRectF>

#include <functional>
#include <vector>

class QPainter;

namespace mv {

struct SoftShadow {
    QRectF rect{};      // the casting shape, widget pixels
    double radius = 0;  // its corner radius, widget pixels
    QColor colour{};
    double blur = 0;    // blur radius, widget pixels
    QPointF offset{};   // widget pixels
};

void paintSoftShadow(QPainter &p, const SoftShadow &shadow);

// Implemented by pages shown in a modal route that cast a shadow: the route paints the
// shadows (in the page's coordinates) under the page.
class ShadowCaster {
public:
    virtual ~ShadowCaster() = default;
    virtual std::vector<SoftShadow> castShadows() const = 0;
};

// A shadow cast by a widget over what lies around it: a sibling placed just under the
// widget that follows its geometry and visibility and paints the shadows (given in the
// widget's coordinates) outside the widget's own rectangle. Owned by the widget.
class CastShadow : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<std::vector<SoftShadow>()>;
    CastShadow(QWidget *caster, Source source);

    // Repaints after the shadows changed.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    QRect bleedRect() const;
    QWidget *m_caster;
    Source m_source;
};

} // namespace mv
