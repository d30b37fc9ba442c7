#pragma once
// JbWallpaper: puts a child on the user's chat background. The chat look installs the
// painter of that background; until then the page colour shows.

#include "ui/toolkit/ui_env.h"

#include <QPixmap>
#include <QPointer>

#include <functional>

namespace mv {

class JbWallpaper : public MvView {
    Q_OBJECT
public:
    using Backdrop = std::function<void(QPainter &, const QRectF &, const QWidget *)>;

    explicit JbWallpaper(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // Installed by the chat look; repaints every wallpaper.
    static void setBackdrop(Backdrop backdrop);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void envChanged(int changes) override;

private:
    QPointer<QWidget> m_child;
    // The backdrop drawn once at this size and scale: a new message repaints part of the
    // chat, and the backdrop under it is copied rather than drawn again. Made anew after a
    // resize, a theme change or a new backdrop.
    QPixmap m_drawn;
    int m_drawnSerial = -1;
};

} // namespace mv
