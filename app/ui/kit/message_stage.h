#pragma once
// The message menu. After a right click it is the anchored popup at the bubble; after
// a long press it is the stage: the chat behind is blurred and dimmed, a copy of the
// pressed bubble is lifted and slides to where the menu fits below it, and the menu
// (with an optional header row above the bubble, such as reaction emoji) scales in.

#include "ui/kit/jb_menu.h"
#include "ui/kit/menu_placement.h"
#include "ui/kit/message_peek.h"

#include <QImage>

class QScrollArea;

namespace mv {

class MessageMenuStage : public JbMenuPage {
    Q_OBJECT
public:
    // The backdrop is the window as it looked when the stage opened.
    MessageMenuStage(MessagePeek peek, QWidget *header, QList<QWidget *> entries, QImage backdrop,
                     QWidget *parent = nullptr);

    const MessagePeek &peek() const { return m_peek; }
    StageLayout currentLayout() const;
    QWidget *bubble() const { return m_bubble; }
    JbMenuCard *menuCard() const { return m_menu; }
    QWidget *headerCard() const { return m_header; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QWidget *initialFocus() override;
    void takeShots() override;
    void setLive(bool live) override;
    void settled() override { place(); }

private:
    class BackdropBody;
    void paintBackdrop(QPainter &p) const;
    void place();
    QPointF origin() const; // this page's top-left in window coordinates, logical px
    QRectF toLocal(QRectF windowRect) const;

    MessagePeek m_peek;
    QWidget *m_bubble = nullptr;
    QWidget *m_header = nullptr;
    JbMenuCard *m_menu = nullptr;
    QScrollArea *m_column = nullptr;
    QWidget *m_columnBody = nullptr;
    QImage m_backdrop;
    QImage m_blurred;
    QPixmap m_bubbleShot, m_menuShot, m_headerShot;
    bool m_pressed = false;
};

QCoro::Task<std::optional<std::any>> showMessageMenuAny(QWidget *context, QList<QWidget *> entries, MessagePeek peek,
                                                        QWidget *header = nullptr);
template <typename T>
QCoro::Task<std::optional<T>> showMessageMenu(QWidget *context, QList<QWidget *> entries, MessagePeek peek,
                                              QWidget *header = nullptr)
{
    co_return menuValueAs<T>(co_await showMessageMenuAny(context, std::move(entries), std::move(peek), header));
}

// A soft blur of a picture (the stage's backdrop).
QImage blurredBackdrop(const QImage &image, double sigma);

} // namespace mv
