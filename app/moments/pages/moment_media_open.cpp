/*
 * Turns a post into the viewer's list of media messages, pushes the viewer on the root navigator
 * and waits until its route closes. The callbacks given to the viewer run later, so they hold
 * copies, or guarded pointers to the hub and the viewer that turn null when these go.
 */
#include "moments/pages/moment_media_open.h"

#include "core/detached.h"
#include "core/text_message.h"
#include "media/media_origin.h"
#include "media/media_viewer.h"
#include "moments/moment_labels.h"
#include "moments/moment_page_rules.h"
#include "moments/pages/moment_views.h"
#include "ui/toolkit/navigator.h"

#include <QPointer>

#include <algorithm>
#include <any>
#include <memory>

namespace mv {

QCoro::Task<void> openMomentMedia(QWidget *context, MomentsHub *hub, Moment post, int index)
{
    Navigator *nav = context ? Navigator::rootOf(context) : nullptr;
    if (!nav || !hub)
        co_return;
    const QString name = hub->name(post.author);
    const QList<TextMessage> messages = momentMediaMessages(post, name);
    if (messages.isEmpty())
        co_return;
    MediaViewerArgs args;
    args.messages = messages;
    // An index of 7 in a list of three becomes 2, and -1 becomes 0. The list must not be empty
    // here, or the upper bound would fall below the lower.
    args.initialIndex = std::clamp(index, 0, int(messages.size()) - 1);
    args.nameOf = [name](const QString &) { return name; };
    args.when = [](int64_t ms) { return momentTime(ms); };
    // The pictures already shown stand in, at once, while the full ones load.
    for (const TextMessage &m : messages) {
        // A video is stood in for by its cover, a picture by its own URL; one with no known shown
        // width gets no preview.
        const QString url = post.video ? post.video->cover : m.mediaURL();
        if (const int width = MomentShownPictures::instance().widthOf(url); !url.isEmpty() && width > 0)
            args.previews.insert(m.clientMsgID(), PictureSource{QStringLiteral("u:") + url, {}, {}, url, width});
    }
    const QString start = messages.at(args.initialIndex).clientMsgID();
    const QWidget *top = nav->window();
    args.origin = peekMediaOrigin(start, QSizeF(top->size()));
    // With the navigator at (200, 40) in the window, an origin at (300, 100) becomes (100, 60).
    if (args.origin && top != nav) {
        // The viewer fills the navigator: its coordinates are the window's less the
        // navigator's place.
        args.origin->rect.translate(-QPointF(nav->mapTo(top, QPoint(0, 0))));
    }
    // The forward callback goes into the arguments before the viewer exists, so it shares a slot
    // that is filled right after the viewer is made.
    auto viewer = std::make_shared<QPointer<MediaViewer>>();
    QPointer<MomentsHub> guard(hub);
    args.onForward = [viewer, guard](const TextMessage &m) {
        if (Route *route = *viewer ? Navigator::routeOf(*viewer) : nullptr)
            route->close();
        if (guard && guard->inputs().forwardMany)
            startDetached(guard->inputs().forwardMany(QList<TextMessage>{m}));
    };
    auto *made = new MediaViewer(std::move(args));
    *viewer = made;
    Route *route = pushMediaViewer(nav, made);
    RouteResult<std::any> closed = route->result<std::any>();
    (void)co_await closed;
}

} // namespace mv
