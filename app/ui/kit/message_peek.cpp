#include "ui/kit/message_peek.h"

namespace mv {

MessagePeek messagePeekFor(QRectF bubbleRect, std::function<QWidget *()> bubble, bool own, bool service,
                           bool avatarBeside, bool staged, std::optional<QRectF> chatView, std::function<void()> lift,
                           std::function<void()> drop)
{
    MessagePeek p;
    p.bubbleRect = bubbleRect;
    p.bubble = std::move(bubble);
    p.own = own;
    p.service = service;
    p.staged = staged;
    p.sideInset = staged && !own && avatarBeside ? 48 : 12;
    if (staged) {
        p.stageArea = chatView && !chatView->isEmpty() ? chatView : std::nullopt;
        p.lift = std::move(lift);
        p.drop = std::move(drop);
    }
    return p;
}

} // namespace mv
