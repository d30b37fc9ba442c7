#include "media/inline_video_overlay.h"

#include <QSet>

namespace mv {

bool wantsInlineVideo(const TextMessage &message)
{
    if (message.mediaKind() != QLatin1String("video") || message.mediaURL().isEmpty())
        return false;
    const QString &status = message.localStatus();
    return status != QLatin1String("pending") && status != QLatin1String("failed");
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
            layer->setPicture(target.shape, target.paintOver, target.host);
            return;
        }
}

} // namespace mv
