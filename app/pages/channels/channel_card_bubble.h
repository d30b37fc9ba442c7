#pragma once
// ChannelCardBubble: how a chat shows a channel's card (a public channel shared, or a
// private channel's invitation): the kind line, the channel's picture, name and
// subscribers, its about text, a button text by what the viewer may do, and the
// message's time and marks. It only draws; a tap anywhere runs `onTap`.

#include "services/cards.h"
#include "ui/toolkit/mv_pressable.h"

#include <functional>

namespace mv {

// The texts and the button style of a card for the viewer.
struct ChannelCardLook {
    QString title;
    QString kindLine;
    QString button;
    bool muted = false; // the grey button; else the accent one
    bool operator==(const ChannelCardLook &) const = default;
};
ChannelCardLook channelCardLook(const ChannelCard &card, bool mine, bool joined);

// The marks of the meta row: none for others' messages; for one's own "failed", else
// "pending", else the ticks ("sent" for 1, "read" for 2 or more), else none.
QString channelCardMark(bool mine, const QString &status, int checks);

class ChannelCardBubble : public MvPressable {
    Q_OBJECT
public:
    struct Inputs {
        ChannelCard card;
        bool mine = false;
        QString time;
        QString sender;
        bool joined = false;
        int checks = 0;
        QString status;
        std::function<void()> onRetry;
        std::function<void()> onTap; // none while selecting
    };
    explicit ChannelCardBubble(Inputs in, QWidget *parent = nullptr);

    const ChannelCardLook &look() const { return m_look; }
    QString mark() const { return channelCardMark(m_in.mine, m_in.status, m_in.checks); }
    // The retry mark's tap (only for a failed own message).
    void tapRetry();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF bubbleRect() const;
    QRectF retryRect() const;

    Inputs m_in;
    ChannelCardLook m_look;
    QWidget *m_body = nullptr;
    QWidget *m_button = nullptr;
};

// Puts the bubble in the chat rows that carry a channel card (once per process).
void registerChannelCardBubble();

} // namespace mv
