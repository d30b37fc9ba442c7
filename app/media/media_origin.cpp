/*
 * Keeps a process-wide table of where each message's thumbnails are drawn and answers which of
 * them a viewer should fly from or to. A MediaOriginAnchor puts its thumbnail in the table as a
 * set of functions, so the position is worked out when somebody asks, not when it is registered.
 * Separately, MediaInViewer holds the ID on show, and its change signal makes each anchor repaint
 * its host. The painter at the end stands apart from both.
 */
#include "media/media_origin.h"

#include "core/lang.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QEvent>
#include <QHash>
#include <QPainter>

#include <algorithm>

namespace mv {

namespace {

// Message ID -> its anchors in registration order.
QHash<QString, QList<MediaAnchorEntry>> &anchors()
{
    static QHash<QString, QList<MediaAnchorEntry>> map;
    return map;
}

} // namespace

QRectF containedRect(const QRectF &r, double ratio)
{
    if (ratio <= 0 || r.left() >= r.right() || r.top() >= r.bottom())
        return r;
    const double w = r.width();
    const double h = r.height();
    // A picture wider than the rectangle takes its full width, any other its full height. In 200
    // by 100, a ratio of 4 gives 200 by 50 moved down 25, and a ratio of 1 gives 100 by 100 moved
    // right 50.
    if (ratio > w / h) {
        const double fh = w / ratio;
        return QRectF(r.left(), r.top() + (h - fh) / 2, w, fh);
    }
    const double fw = ratio * h;
    return QRectF(r.left() + (w - fw) / 2, r.top(), fw, h);
}

void registerMediaOrigin(const QString &id, MediaAnchorEntry entry)
{
    if (id.isEmpty())
        return;
    QList<MediaAnchorEntry> &set = anchors()[id];
    const void *element = entry.element;
    // An element has at most one entry per ID. Dropping the old one first also moves it to the
    // end, which decides ties in peekMediaOrigin.
    set.removeIf([element](const MediaAnchorEntry &e) { return e.element == element; });
    set.append(std::move(entry));
}

void unregisterMediaOrigin(const QString &id, const void *element)
{
    // Uses find rather than the index operator, which would insert an empty list for an unknown
    // ID. With emptied lists erased as well, hasMediaOrigins can rely on the key alone.
    const auto it = anchors().find(id);
    if (it == anchors().end())
        return;
    it->removeIf([element](const MediaAnchorEntry &e) { return e.element == element; });
    if (it->isEmpty())
        anchors().erase(it);
}

QList<MediaAnchorEntry> mediaAnchorsOf(const QString &id) { return anchors().value(id); }

bool hasMediaOrigins(const QString &id) { return anchors().contains(id); }

std::optional<MediaOrigin> peekMediaOrigin(const QString &id, const QSizeF &screen)
{
    const auto it = anchors().constFind(id);
    if (it == anchors().constEnd() || it->isEmpty())
        return std::nullopt;
    // Starts below zero so that even a thumbnail with no visible area becomes a candidate; the
    // minimum at the end then turns it down.
    double best = -1;
    std::optional<MediaOrigin> candidate;
    for (const MediaAnchorEntry &a : *it) {
        const std::optional<QRectF> box = a.box ? a.box() : std::nullopt;
        if (!box)
            continue;
        const QRectF r = *box;
        if (r.width() < 4 || r.height() < 4)
            continue;
        // Negative extents are raised to 0. Otherwise a thumbnail off both the left and the top,
        // at -50 and -20, would count as 1000 visible.
        const double vw = std::clamp(std::min(r.right(), screen.width()) - std::max(r.left(), 0.0), 0.0, 4000.0);
        const double vh = std::clamp(std::min(r.bottom(), screen.height()) - std::max(r.top(), 0.0), 0.0, 4000.0);
        const double visible = vw * vh;
        if (visible < best)
            continue;
        best = visible;
        if (a.ratio) {
            const QRectF f = containedRect(r, *a.ratio);
            // Up to 3 % of empty margin still counts as filled. In a square of 100, a ratio of
            // 1.02 keeps the thumbnail's rectangle and radius, while a ratio of 2 gives the
            // picture's 100 by 50.
            if (f.width() < 0.97 * r.width() || f.height() < 0.97 * r.height()) {
                candidate = MediaOrigin{f, 0};
                continue;
            }
        }
        candidate = MediaOrigin{r, a.radius};
    }
    if (best < 24)
        return std::nullopt;
    return candidate;
}

MediaInViewer &MediaInViewer::instance()
{
    static MediaInViewer one;
    return one;
}

void MediaInViewer::set(const QString &id)
{
    if (id == m_id)
        return;
    // Stored before the signal, so that hosts repainting in response already see the new ID
    // through hides.
    m_id = id;
    emit changed();
}

// An empty ID must be ruled out, as it would equal the viewer's empty ID while nothing is shown.
bool MediaInViewer::hides(const QString &id) { return !id.isEmpty() && instance().id() == id; }

MediaOriginAnchor::MediaOriginAnchor(QWidget *host, std::function<QRectF()> rect, QObject *parent)
    : QObject(parent ? parent : host), m_host(host), m_rect(std::move(rect))
{
    connect(&MediaInViewer::instance(), &MediaInViewer::changed, this, [this] {
        if (m_host)
            m_host->update();
    });
}

MediaOriginAnchor::~MediaOriginAnchor() { unregisterMediaOrigin(m_id, this); }

void MediaOriginAnchor::set(const QString &id, double radius, std::optional<double> ratio)
{
    // Unchanged arguments are skipped, which also keeps the anchor's place in the order, unless
    // the registry no longer knows the ID.
    if (id == m_id && radius == m_radius && ratio == m_ratio && (id.isEmpty() || hasMediaOrigins(id)))
        return;
    // The old ID's entry has to go while m_id still names it; after the assignment it could not be
    // found again.
    if (id != m_id)
        unregisterMediaOrigin(m_id, this);
    m_id = id;
    m_radius = radius;
    m_ratio = ratio;
    registerNow();
}

void MediaOriginAnchor::setShape(std::function<QPainterPath()> shape)
{
    // The registry holds copies of the functions, so a new one takes effect once the entry is
    // replaced. Before an ID is set there is nothing to replace.
    m_shape = std::move(shape);
    if (!m_id.isEmpty())
        registerNow();
}

void MediaOriginAnchor::setPaintOver(std::function<void(QPainter &)> paintOver)
{
    m_paintOver = std::move(paintOver);
    if (!m_id.isEmpty())
        registerNow();
}

void MediaOriginAnchor::setCovers(bool covers)
{
    if (covers == m_covers)
        return;
    m_covers = covers;
    if (!m_id.isEmpty())
        registerNow();
}

void MediaOriginAnchor::registerNow()
{
    MediaAnchorEntry e;
    // Serves as the key for replacing and removing the entry. The functions below capture the host
    // and copies of the members, not this object, so a copied entry can outlive the anchor.
    e.element = this;
    e.covers = m_covers;
    e.radius = m_radius;
    e.ratio = m_ratio;
    e.host = m_host;
    e.rectInHost = m_rect;
    // The host's functions may be held past the host (a layer keeps what it draws over
    // its video): they do nothing once the host is gone.
    if (m_shape)
        e.shapeInHost = [host = m_host, shape = m_shape] { return host ? shape() : QPainterPath(); };
    if (m_paintOver)
        e.paintOverInHost = [host = m_host, paint = m_paintOver](QPainter &p) {
            if (host)
                paint(p);
        };
    // Positions come in logical pixels of the window, from the widget's last layout.
    e.box = [host = m_host, rect = m_rect]() -> std::optional<QRectF> {
        if (!host || !host->isVisible() || !host->window() || host->width() <= 0 || host->height() <= 0)
            return std::nullopt;
        const QRectF local = rect ? rect() : QRectF(host->rect());
        if (local.isEmpty())
            return std::nullopt;
        const QPointF topLeft = host->mapTo(host->window(), local.topLeft());
        // Dividing by dp(1) turns widget coordinates into logical pixels: at a scale of 1.5, x =
        // 300 becomes 200.
        const double s = dp(1);
        return QRectF(topLeft / s, local.size() / s);
    };
    registerMediaOrigin(m_id, std::move(e));
}

void paintMediaBrokenCover(QPainter &p, const QRectF &box, bool compact)
{
    p.save();
    p.fillRect(box, QColor(0, 0, 0, 153));
    TextBox text(L("打不开这个文件"), uiFont(compact ? 11 : 13, 600));
    text.setMaxLines(2);
    text.setAlignment(Qt::AlignHCenter);
    // Leaves 8 logical pixels on each side, but never less than 1 for the text's width in a very
    // narrow box.
    const double w = std::max(1.0, box.width() - dp(16));
    const QSizeF s = text.size(w);
    text.paint(p, QPointF(box.left() + dp(8), box.center().y() - s.height() / 2), w, Qt::white);
    p.restore();
}

} // namespace mv
