#pragma once
// Swipe to reply: a touch or pen user drags a message to the left; the message follows
// the finger (at most 84 px), a round reply badge grows in at the right edge, and a
// release beyond 56 px replies. Mouse pointers never swipe.
//
// LeftSwipeRecognizer is the gesture itself (one pointer at a time), free of widgets so
// that its thresholds are checked with plain numbers; JbSwipeReply wraps a child in it.

#include "ui/toolkit/ui_env.h"

#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

namespace mv {

enum class PointerKind { Mouse, Touch, Pen, Other };

class LeftSwipeRecognizer {
public:
    std::function<void()> onStart;
    std::function<void(double dx)> onUpdate;
    std::function<void()> onEnd;
    std::function<void()> onCancel;

    // The device's touch slop in logical px (18 when the device gives none).
    void setSlop(double slop) { m_slop = slop > 0 ? slop : 18; }
    double slop() const { return m_slop; }

    // A pointer went down; true when it is tracked (mouse pointers never are, nor a
    // second pointer while one is tracked).
    bool down(int pointer, PointerKind kind, QPointF at);
    void move(int pointer, QPointF at);
    void up(int pointer);
    void cancel(int pointer);
    // Another gesture won the pointer (a list scroll, a long press).
    void lose();

    bool tracking() const { return m_pointer.has_value(); }
    bool accepted() const { return m_accepted; }

private:
    void stop() { m_pointer.reset(), m_accepted = false; }
    std::optional<int> m_pointer;
    QPointF m_down;
    bool m_accepted = false;
    double m_slop = 18;
};

// The offset the child is drawn at for a drag distance: clamped to [-84, 0].
double swipeOffsetFor(double dx);
// Whether a release at this offset replies: strictly beyond -56.
bool swipeReplies(double offset);
// The badge's visibility at an offset: -offset / 64 clamped to [0, 1].
double swipeBadgeProgress(double offset);

class JbSwipeReply : public MvView {
    Q_OBJECT
public:
    JbSwipeReply(QWidget *child, std::function<void()> onReply, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    double offset() const { return m_offset; }
    LeftSwipeRecognizer &recognizer() { return m_swipe; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setOffset(double offset);
    QPointer<QWidget> m_child;
    std::function<void()> m_onReply;
    LeftSwipeRecognizer m_swipe;
    double m_offset = 0;
};

// What a gesture does with the pointers of touch and tablet events (global positions,
// logical px).
struct PointerTrack {
    std::function<void(int id, PointerKind kind, QPointF at)> down{};
    std::function<void(int id, QPointF at)> move{};
    std::function<void(int id)> up{};
    std::function<void(int id)> cancel{};
};
// Feeds a touch or tablet event to the track (a release moves, then lifts) and shares
// touches with the gesture wrappers around; false for any other event.
bool trackPointers(QWidget *self, QEvent *event, const PointerTrack &track);

// Passes a touch event on to the nearest ancestor that takes touches, so that nested
// gesture wrappers (a long press inside a swipe) all see the same pointer. The
// handlers read global positions only.
void shareTouch(QWidget *from, QEvent *event);
// The kind of the pointer that sent a touch or tablet event.
PointerKind pointerKindOf(const QEvent *event);

} // namespace mv
