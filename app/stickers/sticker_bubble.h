#pragma once
// The chat row of a sticker message: the sticker without a bubble, the quote box above
// it, and a stamp over its lower right corner with the time and the delivery state. A
// double tap on a moving sticker plays it again from the start.

#include "services/sticker.h"
#include "ui/toolkit/ui_env.h"

#include <QString>

class QPainter;

#include <functional>

namespace mv::stickers {

class StickerView;

struct StickerBubbleInfo {
    Sticker sticker;
    bool mine = false;
    QString time;
    QString quoteName;
    QString quoteText;
    int ticks = 0;
    QString status; // "pending", "failed" or ""
    QString views;
    bool inGroup = false;
    int windowWidth = 1200;
    std::function<void()> onTap;
    std::function<void()> onRetry;
    std::function<void()> onQuoteTap;
};

class StickerBubble : public MvView {
    Q_OBJECT
public:
    explicit StickerBubble(StickerBubbleInfo info, QWidget *parent = nullptr);

    const StickerBubbleInfo &info() const { return m_info; }
    int replays() const { return m_replays; }
    StickerView *view() const { return m_view; }
    // The boxes of the parts (widget coordinates), for hits and tests.
    QRectF stickerBox() const;
    QRectF quoteBox() const;
    QRectF stampBox() const;
    QRectF retryBox() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The chat's rows lay their content out by height for width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void envChanged(int changes) override;

private:
    void replay();
    void place();
    void paintStamp(QPainter &p);
    double side() const;
    double quoteHeight() const;
    double quoteWidth() const;
    double quoteTextWidth() const;
    QString stampText() const;

    StickerBubbleInfo m_info;
    StickerView *m_view = nullptr;
    QWidget *m_stamp = nullptr; // the layer painting the stamp over the view
    int m_replays = 0;
    bool m_tapPending = false;
    bool m_endsDoubleTap = false; // the next release ends a double tap
    bool m_keyFocus = false;
    int m_tapSerial = 0;
};

} // namespace mv::stickers
