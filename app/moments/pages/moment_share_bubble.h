#pragma once
// MomentShareBubble: a post shared into a chat, as the conversation shows it:
// the "朋友圈" header, the author's avatar and name, the post's text, its
// thumbnail, and a footer with "查看 TA 的朋友圈", the time and the message's
// status. A tap runs onTap.

#include "services/moments_records.h"
#include "ui/kit/kit_pressable.h"

#include <QImage>

#include <functional>

namespace mv {

class JbAvatar;
class StampRetry;

class MomentShareBubble : public JbFocusPressable {
    Q_OBJECT
public:
    struct Fields {
        MomentShare share;
        QString name; // the author as the conversation names them
        QString sender; // the sender line of group chats; "" for none
        bool mine = false;
        QString time;
        int ticks = 0;
        QString status; // "pending", "failed" or ""
        std::function<void()> onRetry;
        std::function<void()> onTap; // none while messages are selected
    };

    explicit MomentShareBubble(Fields fields, QWidget *parent = nullptr);
    QRect boxRect() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return sizeHint().height(); }
    // The text shown under the name ("[视频]" / "[图片]" for a post without
    // text).
    QString bodyText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double boxHeight() const;

    Fields m_f;
    JbAvatar *m_avatar;
    StampRetry *m_retry = nullptr;
    QImage m_thumb;
};

// Shows moment cards in chats through the row-content seam, and lets quotes and chat
// previews label them (once per process).
void installMomentRows();

} // namespace mv
