/*
 * Draws a round avatar and loads its picture. The constructor asks for the picture, and the
 * callback stores it, drops the cached drawing and triggers a repaint, either of the widget itself
 * or through the owner's function. paintEvent() and paintOn() both end in the static paint(), so
 * an avatar looks the same whether the widget or its owner draws it. The cache is keyed by the
 * theme alone, so a change to any other input has to clear it.
 */
#include "ui/kit/jb_avatar.h"

#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/net_image.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace mv {

namespace {
// The case-sensitive prefix also covers https; any other text counts as no picture and leads to
// the initial.
bool isPictureAddress(const QString &url) { return url.trimmed().startsWith(QLatin1String("http")); }
} // namespace

JbAvatar::JbAvatar(const QString &name, double radius, const QString &picture, std::optional<QColor> colour,
                   bool muted, QWidget *parent)
    : MvView(parent), m_name(name), m_radius(radius), m_url(picture.trimmed()), m_colour(colour), m_muted(muted)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    requestPicture();
}

QSize JbAvatar::sizeHint() const
{
    const int d = dpi(2 * m_radius);
    return QSize(d, d);
}

// Tests in the same order as paint(): a deleted name wins over a picture address, and an address
// over the initial.
QString JbAvatar::shows() const
{
    if (isDeletedName(m_name))
        return QStringLiteral("deleted");
    if (isPictureAddress(m_url))
        return m_picture.isNull() ? QStringLiteral("pending") : QStringLiteral("picture");
    return QStringLiteral("initial");
}

void JbAvatar::requestPicture()
{
    if (isDeletedName(m_name) || !isPictureAddress(m_url))
        return;
    const int width = avatarPixels(this, m_radius);
    // The requested width only grows. After a request for 88 pixels, one for 66 returns here and
    // keeps the sharper picture, while 110 loads again. As the width is noted before the load, a
    // failed picture is not asked for again at the same size.
    if (width <= m_requestedWidth)
        return;
    m_requestedWidth = width;
    loadNetImage(m_url, width, this, [this](const QImage &image) {
        if (image.isNull())
            return; // a failed picture is ignored: the coloured circle stays
        m_picture = image;
        m_cache.clear();
        // While the owner draws the avatar, paintEvent() paints nothing, so update() would not
        // bring the new picture to the screen.
        if (m_ownerChanged)
            m_ownerChanged();
        else
            update();
    });
}

void JbAvatar::envChanged(int changes)
{
    m_cache.clear(); // the initial's font follows the language and the scale
    if (changes & UiChangeScale)
        requestPicture();
}

void JbAvatar::paint(QPainter &p, const QRectF &box, const QString &name, const QImage &picture,
                     std::optional<QColor> colour, bool muted, bool dark, bool pictureWanted)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double r = box.width() / 2;
    const QPointF c = box.center();
    p.setPen(Qt::NoPen);
    if (isDeletedName(name)) {
        p.setBrush(Jb::deletedGrey());
        p.drawEllipse(c, r, r);
        const double s = 1.1 * r;
        paintJbIcon(p, JbIcon::Block, QRectF(c.x() - s / 2, c.y() - s / 2, s, s), Qt::white);
    } else {
        p.setBrush(colour.value_or(Jb::avatarColor(name)));
        p.drawEllipse(c, r, r);
        // A wanted picture that is still missing leaves the plain circle, so no letter flashes up
        // before it arrives.
        if (pictureWanted) {
            if (!picture.isNull()) {
                QPainterPath clip;
                clip.addEllipse(c, r, r);
                p.setClipPath(clip);
                // Cover the circle, centred.
                const QSizeF img = picture.size();
                // The larger ratio makes the picture cover the box. A 200 x 100 picture in a 44 px
                // box has ratios 0.22 and 0.44; it is drawn 88 x 44 and loses 22 at either side.
                const double k = std::max(box.width() / img.width(), box.height() / img.height());
                const QSizeF drawn = img * k;
                p.drawImage(QRectF(c.x() - drawn.width() / 2, c.y() - drawn.height() / 2, drawn.width(), drawn.height()),
                            picture);
                // The badge reaches past the circle and would be cut by its clip.
                p.setClipping(false);
            }
        } else {
            const QString letter = Jb::initial(name);
            QFont f = p.font();
            // A radius of 22 gives 15.84, rounded to 16. Qt rejects a pixel size of 0, hence the
            // lower bound for tiny circles.
            f.setPixelSize(std::max(1, int(std::lround(0.72 * r))));
            f.setWeight(QFont::DemiBold);
            p.setFont(f);
            const QFontMetricsF fm(f);
            // Centre the letter's ink, not its line box.
            const QRectF ink = fm.tightBoundingRect(letter);
            const double x = c.x() - fm.horizontalAdvance(letter) / 2;
            // The ink rectangle is relative to the baseline, with negative y above it: ink from
            // -11 to 0 has its centre at -5.5, which puts the baseline 5.5 below the circle's
            // centre.
            const double y = c.y() - ink.center().y();
            p.setPen(Qt::white);
            p.drawText(QPointF(x, y), letter);
        }
    }
    if (muted) {
        const double badge = r >= dp(18) ? dp(18) : dp(14);
        const QRectF b(box.right() + dp(1) - badge, box.bottom() + dp(1) - badge, badge, badge);
        p.setPen(QPen(Jb::surface(dark), dp(1.4)));
        p.setBrush(Jb::danger());
        // Inset by half the pen's width, so the outer edge of the ring falls on the badge's box.
        p.drawEllipse(b.adjusted(dp(0.7), dp(0.7), -dp(0.7), -dp(0.7)));
        const double s = 0.62 * badge;
        paintJbIcon(p, JbIcon::VolumeOff, QRectF(b.center().x() - s / 2, b.center().y() - s / 2, s, s), Qt::white);
    }
    p.restore();
}

void JbAvatar::setDrawnByOwner(std::function<void()> changed)
{
    m_ownerChanged = std::move(changed);
    m_cache.clear();
}

void JbAvatar::paintOn(QPainter &p, QPoint origin) const
{
    // Laid over what is below, as the avatar's own picture is.
    drawAsLayer(p, origin, rect(), [&](QPainter &q) {
        // paint() takes the letter's font family from the painter, so the widget's own font is set
        // first.
        q.setFont(font());
        const double d = dp(2 * m_radius);
        paint(q, QRectF(0, 0, d, d), m_name, m_picture, m_colour, m_muted, dark(), isPictureAddress(m_url));
    });
}

void JbAvatar::paintEvent(QPaintEvent *)
{
    if (m_ownerChanged)
        return;
    QPainter p(this);
    const double d = dp(2 * m_radius);
    // Read once, so that the cache key and the drawing made under it agree on the theme.
    const bool isDarkNow = dark();
    // Drawn once into a picture: a list repaints every visible avatar while it scrolls.
    m_cache.draw(p, this, rect(), isDarkNow ? 1 : 0, [&](QPainter &q) {
        paint(q, QRectF(0, 0, d, d), m_name, m_picture, m_colour, m_muted, isDarkNow, isPictureAddress(m_url));
    });
}

} // namespace mv
