#include "ui/kit/jb_wallpaper.h"

#include "ui/kit/jb_ink.h"
#include "ui/kit/jb_style.h"

#include <QPaintEvent>
#include <QPainter>

namespace mv {

namespace {
JbWallpaper::Backdrop &backdrop()
{
    static JbWallpaper::Backdrop b;
    return b;
}
// Counts the backdrops installed, so that a wallpaper knows its drawn copy is stale.
int &backdropSerial()
{
    static int serial = 0;
    return serial;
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
    ++backdropSerial();
    UiEnv::broadcastAll(UiChangeTheme);
}

QSize JbWallpaper::sizeHint() const { return m_child ? m_child->sizeHint() : QSize(dpi(320), dpi(480)); }

void JbWallpaper::resizeEvent(QResizeEvent *)
{
    if (m_child)
        m_child->setGeometry(rect());
    m_drawn = QPixmap();
}

void JbWallpaper::showEvent(QShowEvent *)
{
    // Outside a rounded card every pixel is painted: what lies under the wallpaper is
    // never painted for it. Inside one the corners show what is under them.
    bool rounded = false;
    for (const QWidget *w = parentWidget(); w && !rounded; w = w->parentWidget())
        rounded = dynamic_cast<const JbClipHost *>(w) != nullptr;
    setAttribute(Qt::WA_OpaquePaintEvent, !rounded);
}

void JbWallpaper::envChanged(int changes)
{
    Q_UNUSED(changes);
    m_drawn = QPixmap();
}

void JbWallpaper::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Inside a rounded card the wallpaper takes the card's corners; outside one (an
    // opaque wallpaper) the copy is a plain blit of the repainted rectangle, which a
    // clip path would turn into a masked blend of every pixel.
    if (!testAttribute(Qt::WA_OpaquePaintEvent)) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(inheritedClip(this));
    }
    if (!backdrop()) {
        p.fillRect(rect(), Jb::page(this));
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_drawn.size() != pixels || m_drawnSerial != backdropSerial() || m_drawn.devicePixelRatio() != ratio) {
        m_drawn = QPixmap(pixels);
        m_drawn.setDevicePixelRatio(ratio);
        // Laid on the surface colour, so every pixel is covered (see showEvent).
        m_drawn.fill(Jb::surface(this));
        QPainter d(&m_drawn);
        d.setRenderHint(QPainter::Antialiasing);
        backdrop()(d, QRectF(rect()), this);
        m_drawnSerial = backdropSerial();
    }
    const QRect r = event->rect();
    p.drawPixmap(r, m_drawn, QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toRect());
}

} // namespace mv
