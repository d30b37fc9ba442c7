#pragma once
// The inline video layers of one message list: a see-through sheet over the list that
// puts a layer over the picture of every video in view, where the list's visual
// bubbles say those pictures stand. A video still being sent, or whose sending failed,
// gets none.

#include "core/text_message.h"
#include "media/inline_video.h"

#include <QHash>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace mv {

// A video picture in view: its message and its rectangle in the sheet's coordinates;
// in the rectangle's coordinates, the outline its bubble cuts the picture to (empty:
// the whole rectangle) and what the bubble draws over the video (its duration and
// time stamp; unset: nothing).
struct InlineVideoTarget {
    TextMessage message;
    QRect rect;
    InlineVideoFit fit = InlineVideoFit::contain;
    QPainterPath shape{};
    std::function<void(QPainter &)> paintOver{};
    // The widget that draws the picture: the shape and paintOver hold while it lives.
    QPointer<QWidget> host{};
};

// Whether the message's picture gets an inline preview: a video with an address whose
// sending is neither under way nor failed.
bool wantsInlineVideo(const TextMessage &message);

// The video pictures drawn inside `within` for the messages of its rows in view (a
// row's own message, and an album's items): for each message that gets an inline
// preview, the first picture registered under its ID (Media origin anchors) that a
// shown widget inside `within` draws, in `within`'s coordinates. A message listed twice
// gives one target.
QList<InlineVideoTarget> inlineVideoTargetsOf(const QList<TextMessage> &messages, const QWidget *within);

class InlineVideoOverlay : public QWidget {
    Q_OBJECT
public:
    using Targets = std::function<QList<InlineVideoTarget>()>;

    explicit InlineVideoOverlay(QWidget *parent, InlineVideos *videos = nullptr);

    // The video pictures in view (empty function: none).
    void setTargets(Targets targets) { m_targets = std::move(targets); }
    // Reads the targets again: covers the parent, and makes, moves and removes layers.
    void refresh();
    // Reads the targets again for one layer whose picture's widget went (its row was
    // built again) and gives it the new outline and pills; when the new picture stands
    // elsewhere, or is gone, the whole sheet is read again after the current drawing.
    void renew(const QString &clientMsgID);

    // The layer over a message's picture, or nullptr.
    InlineVideoLayer *layerOf(const QString &clientMsgID) const { return m_layers.value(clientMsgID); }
    int layerCount() const { return int(m_layers.size()); }

private:
    // A refresh once the events now queued are handled (several asks make one).
    void refreshSoon();

    Targets m_targets;
    bool m_refreshQueued = false;
    InlineVideos *m_videos;
    QHash<QString, InlineVideoLayer *> m_layers;
};

} // namespace mv
