#pragma once
// The motion of the home frame's panes.
//
// ChatSlide: in the single pane a view slides in over the list from the right (the open
// chat). Its position runs from 0 (hidden) to 1 (shown) over 280 ms, and only a change of
// `open` starts it. A strip 44 px wide along the sliding view's left edge takes horizontal
// drags while other presses pass through to what lies under it: released below 72 %
// shown, or flung to the right faster than 700 px/s, the view goes back (`onBack`);
// otherwise it springs back to fully shown in 180 ms.
//
// Pane switches: in the split layout the detail area cross-fades from what it showed to
// what it shows now (260 ms, each sliding 6 % of the width); in the single pane another
// chat pushes in over the open one (300 ms, with a soft shadow on its left edge).

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace mv {

class ChatSlide : public QObject {
public:
    // The strip along the sliding view's left edge that takes drags, in logical px.
    static constexpr double kEdge = 44;

    explicit ChatSlide(QWidget *over, QObject *parent = nullptr);
    ~ChatSlide() override;

    // Called when a drag released the view; the owner then sets `open` to false.
    std::function<void()> onBack;

    // Turns the slide on (single pane) or off (split: the owner places the view).
    // Turned on, it starts where `open` says, without motion.
    void setActive(bool active, bool open);
    bool active() const { return m_active; }
    // The area the view fills when fully shown, in its parent's coordinates.
    void setArea(const QRect &area);
    // Slides the view in or out when `open` changes.
    void setOpen(bool open);
    bool open() const { return m_open; }
    double value() const { return m_value; }
    bool dragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void runTo(double to, int ms, bool easeOut);
    void setValue(double value);
    bool inStrip(QWidget *widget, const QPointF &globalPos) const;
    void endDrag(bool cancelled);

    QPointer<QWidget> m_over;
    QRect m_area;
    double m_value = 0;
    bool m_open = false;
    bool m_active = false;
    bool m_dragging = false;
    int m_serial = 0;
    // The press that may become a drag, and the latest moves for the release velocity.
    bool m_tracking = false;
    QPointF m_pressAt;
    QPointF m_lastAt;
    QPointer<QWidget> m_pressed;
    struct Sample {
        qreal x;
        quint64 ms;
    };
    QList<Sample> m_samples;
};

// The 260-ms switch of the detail area: `leaving` (a picture of what the area showed)
// stands in `incoming`'s place just under it and fades out sliding right with an ease-in
// curve, while `incoming`, already placed, fades in from 6 % to the right with an
// ease-out curve. Returns the picture's widget, which deletes itself when the switch
// ends; deleting it earlier ends the switch with `incoming` settled.
QWidget *playDetailSwitch(const QPixmap &leaving, QWidget *incoming);

// The 300-ms push-in of the single pane's chat switch: `leaving` (a picture of the old
// chat) stays in place under `incoming`, which enters from the right edge with an
// ease-out curve and a shadow along its left edge. Returns the picture's widget, as above.
QWidget *playPushIn(const QPixmap &leaving, QWidget *incoming);

} // namespace mv
