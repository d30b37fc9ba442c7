#include "ui/kit/jb_wallpaper.h"

#include "ui/kit/jb_ink.h"
#include "ui/kit/jb_style.h"

#include <QPainter>

namespace mv {

namespace {
JbWallpaper::Backdrop &backdrop()
{
    static JbWallpaper::Backdrop b;
    return b;
}
} // namespace

JbWallpaper::JbWallpaper(QWidget *child, QWidget *parent) : MvView(parent), m_child(child)
{
    setAttribute(Qt::WA_NoSystemBackground);
    if (child)
        child->setParent(this);
}

void JbWallpaper::setBackdrop(Backdrop b)
{
    backdrop() = std::move(b);
    UiEnv::broadcastAll(UiChangeTheme);
}

QSize JbWallpaper::sizeHint() const { return m_child ? m_child->sizeHint() : QSize(dpi(320), dpi(480)); }

void JbWallpaper::resizeEvent(QResizeEvent *)
{
    if (m_child)
        m_child->setGeometry(rect());
}

void JbWallpaper::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Inside a rounded card the wallpaper takes the card's corners.
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(inheritedClip(this));
    if (backdrop())
        backdrop()(p, QRectF(rect()), this);
    else
        p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
