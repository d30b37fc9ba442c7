#pragma once
// One sticker in a square box: still (a thumbnail, a picture decoded at its drawn size,
// or a vector animation's frame at 0.33) or moving (the shared frames of the sticker at
// this size). A placeholder shows while it loads, a broken mark when it cannot be shown.

#include "services/sticker.h"
#include "ui/toolkit/ui_env.h"

#include <QImage>
#include <QMetaObject>

#include <memory>

namespace mv::stickers {

class FrameSource;

// The side of a sticker in a chat bubble for a window of this width (logical pixels).
int stickerSide(int windowWidth);

// Where the content of a w × h sticker sits in a box of the side: fitted, centred.
QRectF stickerContentRect(const QRectF &box, int w, int h);

class StickerView : public MvView {
    Q_OBJECT
public:
    StickerView(const Sticker &sticker, double size, bool still, QWidget *parent = nullptr);
    ~StickerView() override;

    const Sticker &sticker() const { return m_sticker; }
    bool still() const { return m_still; }
    double side() const { return m_size; }
    // Another sticker or mode; prepares again only when the key or the mode changed.
    void setSticker(const Sticker &sticker, bool still);
    void setStill(bool still) { setSticker(m_sticker, still); }
    // Another sticker in a view taken again: nothing of the previous one shows while it
    // loads.
    void showAnother(const Sticker &sticker, bool still);
    // A moving view starts its animation from the first frame.
    void replay();

    enum class Look { Placeholder, Picture, Broken };
    Look look() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void envChanged(int changes) override;

private:
    void prepare();
    void release();
    int pixels() const;

    Sticker m_sticker;
    double m_size;
    bool m_still;
    QImage m_picture;
    bool m_broken = false;
    std::shared_ptr<FrameSource> m_source;
    QMetaObject::Connection m_sourceLink;
    int m_serial = 0;
};

// Paints the placeholder circle and the broken mark (shared with the preview).
void paintStickerPlaceholder(QPainter &p, const QRectF &box, bool dark);
void paintStickerBroken(QPainter &p, const QRectF &box, const QColor &sub);

} // namespace mv::stickers
