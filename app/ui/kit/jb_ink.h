#pragma once
// Touch feedback of the kit's tappable blocks: the hover wash and the ink ripple that
// spreads from the press point, clipped to the rounded card the block sits in.

#include "ui/toolkit/mv_pressable.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>

class QWidget;
class QPainter;
class QVariantAnimation;

namespace mv {

// A widget with a rounded shape that clips what its descendants paint as background
// (row highlights, ripples): JbGroup's card, JbHeroCard.
class JbClipHost {
public:
    virtual ~JbClipHost() = default;
    // The shape, in the host's own coordinates.
    virtual QPainterPath clipShape() const = 0;
};

// The clip of the nearest JbClipHost around the widget, in the widget's coordinates;
// the widget's rectangle when there is none.
QPainterPath inheritedClip(const QWidget *widget);

class JbInk {
public:
    explicit JbInk(QWidget *owner);
    ~JbInk();

    void setEnabled(bool enabled) { m_enabled = enabled; }
    void hoverEnter();
    void hoverLeave();
    void press(const QPointF &at);
    void release();
    void cancel();
    bool hovered() const { return m_hover; }
    bool pressed() const { return m_pressed; }

    // Paints the hover wash and the ripple inside the shape.
    void paint(QPainter &p, const QPainterPath &shape, bool dark);

private:
    QWidget *m_owner;
    bool m_enabled = true;
    bool m_hover = false;
    bool m_pressed = false;
    QPointF m_at;
    double m_spread = 0;  // 0..1 radius of the ripple
    double m_fade = 1.0;  // opacity of the ripple
    QPointer<QVariantAnimation> m_grow;
    QPointer<QVariantAnimation> m_out;
};

// A tappable block of the kit: MvPressable (mouse, keyboard, accessible name) with the
// ink feedback. Subclasses paint ink() inside their shape.
class JbPressable : public MvPressable {
    Q_OBJECT
public:
    explicit JbPressable(std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    JbInk &ink() { return m_ink; }
    void feedback(Feedback kind, const QPointF &at) override;

private:
    JbInk m_ink;
};

} // namespace mv
