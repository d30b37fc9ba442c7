#pragma once
// MessagePeek: what a chat row hands to the message menu when the user long-presses or
// right-clicks a bubble: where the bubble is, how to build its lifted copy, which side
// it stands on, and the row's lift and drop actions.

#include <QRectF>

#include <functional>
#include <optional>

class QWidget;

namespace mv {

struct MessagePeek {
    QRectF bubbleRect{};                   // window coordinates, logical px
    std::function<QWidget *()> bubble{};   // builds the lifted copy of the bubble
    bool own = false;
    bool service = false;                  // a centred service line
    double sideInset = 12;                 // how far the menu keeps from the bubble's outer edge
    bool staged = false;                   // long press: the stage; right click: the popup
    std::optional<QRectF> stageArea{};     // the chat view, window coordinates
    std::function<void()> lift{};          // before the stage opens
    std::function<void()> drop{};          // after it has fully closed
};

// The peek a chat row fills in. A long press (staged) keeps 48 px from others'
// messages that have an avatar beside them, stages over the chat view (when laid out)
// and runs the lift and drop actions; a right click opens the popup with none of them.
MessagePeek messagePeekFor(QRectF bubbleRect, std::function<QWidget *()> bubble, bool own, bool service,
                           bool avatarBeside, bool staged, std::optional<QRectF> chatView,
                           std::function<void()> lift = {}, std::function<void()> drop = {});

} // namespace mv
