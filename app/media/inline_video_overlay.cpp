/*
 * Keeps one InlineVideoLayer per message ID over the pictures that the targets function reports.
 * inlineVideoTargetsOf builds such a list from messages and their registered media anchors. A
 * refresh matches the layers to the list: a layer whose message is still there is kept, and its
 * player with it while the address is the same; missing layers are made and the others deleted.
 * renew is the narrow path, taken when a layer about to paint finds its picture's widget gone: it
 * hands over the new picture, or queues a full refresh.
 */
#include "media/inline_video_overlay.h"

#include "media/media_origin.h"

#include <QPainter>
#include <QSet>

namespace mv {

bool wantsInlineVideo(const TextMessage &message)
{
    if (message.mediaKind() != QLatin1String("video") || message.mediaURL().isEmpty())
        return false;
    const QString &status = message.localStatus();
    return status != QLatin1String("pending") && status != QLatin1String("failed");
}

QList<InlineVideoTarget> inlineVideoTargetsOf(const QList<TextMessage> &messages, const QWidget *within)
{
    QList<InlineVideoTarget> out;
    QSet<QString> seen;
    for (const TextMessage &message : messages) {
        const QString &id = message.clientMsgID();
        if (!wantsInlineVideo(message) || seen.contains(id) || !hasMediaOrigins(id))
            continue;
        seen.insert(id);
        // The picture drawn inside `within` (the viewer may hold another).
        for (const MediaAnchorEntry &anchor : mediaAnchorsOf(id)) {
            QWidget *host = anchor.host.data();
            // mapTo below needs `within` to be an ancestor of the host, so this test must come
            // before it.
            if (!host || !anchor.rectInHost || !host->isVisible() || !within->isAncestorOf(host))
                continue;
            const QRectF inHost = anchor.rectInHost();
            if (inHost.isEmpty())
                continue;
            const QPoint topLeft = host->mapTo(within, inHost.topLeft().toPoint());
            // The shape comes in the host's coordinates and the layer wants its own. For a picture
            // at (12, 40) in its host, the outline point (12, 40) becomes (0, 0). The painter is
            // shifted by the same amount below.
            const QPainterPath shape = anchor.shapeInHost ? anchor.shapeInHost().translated(-inHost.topLeft()) : QPainterPath();
            std::function<void(QPainter &)> over;
            // The function and the offset are captured by value, so `over` does not depend on the
            // anchor entry outliving this loop.
            if (anchor.paintOverInHost)
                over = [paint = anchor.paintOverInHost, at = inHost.topLeft()](QPainter &p) {
                    p.translate(-at);
                    paint(p);
                };
            out.append({message, QRect(topLeft, inHost.size().toSize()),
                        anchor.covers ? InlineVideoFit::cover : InlineVideoFit::contain, shape, over, host});
            break;
        }
    }
    return out;
}

InlineVideoOverlay::InlineVideoOverlay(QWidget *parent, InlineVideos *videos)
    : QWidget(parent), m_videos(videos ? videos : &InlineVideos::instance())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void InlineVideoOverlay::refresh()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    const QList<InlineVideoTarget> targets = m_targets ? m_targets() : QList<InlineVideoTarget>{};
    QSet<QString> seen;
    for (const InlineVideoTarget &target : targets) {
        const QString &id = target.message.clientMsgID();
        // Layers are keyed by ID, so messages without one would all share a single layer.
        if (!wantsInlineVideo(target.message) || id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        InlineVideoLayer *layer = m_layers.value(id);
        if (!layer) {
            layer = new InlineVideoLayer(target.message.mediaURL(), target.fit, this, m_videos);
            layer->setRenew([this, id] { renew(id); });
            m_layers.insert(id, layer);
        } else {
            layer->setUrl(target.message.mediaURL());
            layer->setFit(target.fit);
        }
        layer->setPicture(target.shape, target.paintOver, target.host);
        layer->setGeometry(target.rect);
        layer->show();
    }
    for (auto it = m_layers.begin(); it != m_layers.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        // The layer's destructor drops its player and takes it off the coordinator's list.
        delete it.value();
        it = m_layers.erase(it);
    }
    raise();
}

void InlineVideoOverlay::renew(const QString &clientMsgID)
{
    InlineVideoLayer *layer = m_layers.value(clientMsgID);
    if (!layer || !m_targets)
        return;
    for (const InlineVideoTarget &target : m_targets())
        if (target.message.clientMsgID() == clientMsgID && target.host) {
            // Only the picture is swapped here, because the layer is in the middle of painting;
            // another place or address needs the full refresh.
            if (target.rect == layer->geometry() && target.message.mediaURL() == layer->url()) {
                layer->setPicture(target.shape, target.paintOver, target.host);
                return;
            }
            break;
        }
    // The picture moved (the row's new build draws it elsewhere: an album in another
    // order, marks for picking messages) or went: the sheet is read again once the
    // drawing is done, which places, or removes, the layer.
    refreshSoon();
}

void InlineVideoOverlay::refreshSoon()
{
    // Asks made before the queued call runs fold into one. The call has to be queued: refresh may
    // delete the very layer whose paint event asked for it.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the refresh, so that an ask made during it queues another.
        m_refreshQueued = false;
        refresh();
    }, Qt::QueuedConnection);
}

} // namespace mv
