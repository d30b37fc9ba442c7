/*
 * Lets the user cut a picture either to a square, by panning and zooming it behind a fixed window,
 * or freely, by dragging a frame over it. Each page keeps the decoded image and a few numbers, a
 * scale and offset or the frame's edges as fractions; its view draws from these and reports mouse
 * and key input back. The geometry functions keep no state and hold the numbers within their
 * limits. Saving maps them onto the image's own pixels, so the result does not depend on the
 * screen size, and passes the PNG to close(). Decoding waits for the event loop, so input may come
 * before there is an image.
 */
#include "media/crop_pages.h"

#include "core/lang.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/kit_surface.h"
#include "ui/kit/page_bar.h"

#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// Shared by the free crop's page, its bar and its view, so that they join without a visible seam.
const QColor kFramePage(0x0A, 0x10, 0x1A);

// Reads a single image, so an animated file yields its first frame. Bytes that cannot be decoded
// give a null image, which the pages turn into their error text.
QImage decodeFirst(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

// A bar action in text (the accent colour; dimmed while it may not be used).
class TextAction : public JbFocusPressable {
public:
    // An invalid colour, the default, means the theme's accent, looked up at each paint so that it
    // follows a theme change.
    TextAction(const QString &text, std::function<void()> onTap, QColor colour = {}, QWidget *parent = nullptr)
        : JbFocusPressable(text, std::move(onTap), parent), m_text(text), m_colour(colour)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setText(const QString &text)
    {
        // The text is used three times over: painted from m_text, passed on as the label, and
        // measured by sizeHint, which is why the geometry has to be updated too.
        m_text = text;
        setLabel(text);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        return QSize(QFontMetrics(uiFont(16, 600)).horizontalAdvance(m_text) + dpi(24), dpi(40));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isActive())
            p.setOpacity(0.4);
        p.setPen(m_colour.isValid() ? m_colour : Jb::accent(dark()));
        p.setFont(uiFont(16, 600));
        p.drawText(rect(), Qt::AlignCenter, m_text);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(2, 4, -2, -4), dp(8), dp(8));
        paintFocusRing(p, shape);
    }

private:
    QString m_text;
    QColor m_colour;
};

// The square window: the picture panned by dragging (or the arrow keys).
class SquareWindow : public KeyRingView {
public:
    // The window has a fixed size and keeps no crop state. It reads scale and offset from the page
    // at each paint and sends movements back through pan().
    SquareWindow(CropPage *page, QWidget *parent) : KeyRingView(parent), m_page(page)
    {
        setFixedSize(dpi(kSquareWindow), dpi(kSquareWindow));
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(L("拖动调整位置"));
    }
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), dp(12), dp(12));
        p.setClipPath(clip);
        p.fillRect(rect(), Jb::field(dark()));
        if (!image.isNull()) {
            // b turns image pixels into window units and k turns window units into widget pixels.
            // The page's offset is in window units, so it is added before multiplying by k.
            const double b = squareBase(image.size()) * m_page->scale();
            const double k = double(width()) / kSquareWindow;
            const double w = image.width() * b;
            const double h = image.height() * b;
            // Centres the picture and then shifts it by the offset. squareSource undoes this same
            // mapping, so a change to one must be made in the other or the saved square will
            // differ from the one shown.
            const QRectF box(((kSquareWindow - w) / 2 + m_page->offset().x()) * k,
                             ((kSquareWindow - h) / 2 + m_page->offset().y()) * k, w * k, h * k);
            p.drawImage(box, image);
        }
        if (showsRing()) {
            // The clip is lifted first, or the rounded corners would cut into the ring.
            p.setClipping(false);
            p.setPen(QPen(Jb::accent(dark()), dp(2)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), dp(12), dp(12));
        }
    }
    void mousePressEvent(QMouseEvent *event) override { m_last = event->position(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // The inverse of the factor used in painting: a drag in widget pixels becomes window
        // units, so the picture stays under the pointer at any interface scale.
        const double k = kSquareWindow / double(width());
        m_page->pan((event->position() - m_last) * k);
        m_last = event->position();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // In window units, so a key press moves the picture equally far on every scale. The keys
        // move the picture, not the window: Right shifts the picture right.
        const double step = 10;
        switch (event->key()) {
        case Qt::Key_Left: m_page->pan({-step, 0}); return;
        case Qt::Key_Right: m_page->pan({step, 0}); return;
        case Qt::Key_Up: m_page->pan({0, -step}); return;
        case Qt::Key_Down: m_page->pan({0, step}); return;
        default: KeyRingView::keyPressEvent(event);
        }
    }

private:
    CropPage *m_page;
    QPointF m_last;
};

// The free crop's view: the picture, the scrim outside the frame, the frame, its grid
// and corner marks; drags move what the press took hold of.
class FrameView : public KeyRingView {
public:
    // Draws in widget coordinates from the page's imageRect and cropRect. The page owns the frame;
    // this view only reports where a drag begins, how far it goes and when it ends.
    FrameView(FrameCropPage *page, QWidget *parent) : KeyRingView(parent), m_page(page)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(L("拖动裁剪线调整范围"));
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QImage image;

protected:
    // Only the image rectangle has to be worked out again, because the crop is kept as fractions
    // of the picture and keeps its place through a resize.
    void resizeEvent(QResizeEvent *) override { m_page->layoutImage(QSizeF(size())); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), kFramePage);
        if (image.isNull())
            return;
        const QRectF imageRect = m_page->imageRect();
        const QRectF crop = m_page->cropRect();
        p.drawImage(imageRect, image);
        QPainterPath scrim;
        // With the odd-even rule the crop lies inside two rectangles and is left out of the fill,
        // so only the area around it darkens.
        scrim.setFillRule(Qt::OddEvenFill);
        scrim.addRect(QRectF(rect()));
        scrim.addRect(crop);
        p.fillPath(scrim, QColor(0, 0, 0, 0xB3));
        p.setPen(QPen(Qt::white, dp(1.2)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(crop);
        p.setPen(QPen(QColor(255, 255, 255, 0x88), dp(0.8)));
        for (int i = 1; i <= 2; ++i) {
            const double x = crop.left() + crop.width() * i / 3;
            const double y = crop.top() + crop.height() * i / 3;
            p.drawLine(QPointF(x, crop.top()), QPointF(x, crop.bottom()));
            p.drawLine(QPointF(crop.left(), y), QPointF(crop.right(), y));
        }
        p.setPen(QPen(Qt::white, dp(3), Qt::SolidLine, Qt::RoundCap));
        const double m = dp(18);
        const QPointF corners[] = {crop.topLeft(), crop.topRight(), crop.bottomLeft(), crop.bottomRight()};
        for (const QPointF &c : corners) {
            // The signs point each mark inward: the top left corner gets +1 and +1, the bottom
            // right -1 and -1. The exact comparison works because the corners come from the same
            // rectangle.
            const double sx = c.x() == crop.left() ? 1 : -1;
            const double sy = c.y() == crop.top() ? 1 : -1;
            p.drawLine(c, c + QPointF(sx * m, 0));
            p.drawLine(c, c + QPointF(0, sy * m));
        }
        if (showsRing()) {
            p.setPen(QPen(Jb::accent(true), dp(2)));
            p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_last = event->position();
        m_page->beginDrag(m_last);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_page->dragBy(event->position() - m_last);
        // Moves the reference point along, so each call to dragBy gets only the distance since the
        // previous event.
        m_last = event->position();
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_page->endDrag(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The arrow keys move the whole frame; with Shift they move its bottom right corner.
        const double step = dp(10);
        QPointF delta;
        switch (event->key()) {
        case Qt::Key_Left: delta = {-step, 0}; break;
        case Qt::Key_Right: delta = {step, 0}; break;
        case Qt::Key_Up: delta = {0, -step}; break;
        case Qt::Key_Down: delta = {0, step}; break;
        default: KeyRingView::keyPressEvent(event); return;
        }
        const QRectF crop = m_page->cropRect();
        // A key press is played as a complete short drag. The point handed to beginDrag selects
        // what moves, so the keys obey the same limits as the mouse.
        m_page->beginDrag(event->modifiers() & Qt::ShiftModifier ? crop.bottomRight() : crop.center());
        m_page->dragBy(delta);
        m_page->endDrag();
    }

private:
    FrameCropPage *m_page;
    QPointF m_last;
};

// A hint line under the picture.
class HintLine : public MvView {
public:
    HintLine(QString text, QColor colour, QWidget *parent = nullptr)
        : MvView(parent), m_text(std::move(text)), m_colour(colour)
    {
        setFixedHeight(dpi(36));
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QString text;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(m_colour.isValid() ? m_colour : Jb::sub(dark()));
        p.setFont(uiFont(14));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    QColor m_colour;
};

} // namespace

void KeyRingView::focusInEvent(QFocusEvent *event)
{
    // Only focus that arrives by Tab or Backtab counts as keyboard focus; a click focuses the view
    // without setting the flag.
    m_keyFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    MvView::focusInEvent(event);
    update();
}

void KeyRingView::focusOutEvent(QFocusEvent *event)
{
    m_keyFocus = false;
    MvView::focusOutEvent(event);
    update();
}

// ---- Geometry ----------------------------------------------------------------------------------

QRectF fitImageRect(QSize image, QSizeF space)
{
    // An empty picture or space gives an empty rectangle, which also keeps the divisions below
    // away from zero. dragBy refuses to work while the rectangle is empty.
    if (image.isEmpty() || space.width() <= 0 || space.height() <= 0)
        return {};
    // The side that is relatively longer fills the space. A 400 by 200 picture in 300 by 300 has r
    // = 2, above 1, so it becomes 300 by 150 and is centred at (0, 75).
    const double r = double(image.width()) / image.height();
    QSizeF fitted = r > space.width() / space.height() ? QSizeF(space.width(), space.width() / r)
                                                       : QSizeF(space.height() * r, space.height());
    return QRectF((space.width() - fitted.width()) / 2, (space.height() - fitted.height()) / 2, fitted.width(),
                  fitted.height());
}

QRectF cropRectIn(const QRectF &r, const CropFrac &c)
{
    // All four fractions count from the left or top edge, right and bottom included. In a
    // rectangle 300 wide starting at 0, left 0.1 and right 0.9 give 30 and 270.
    return QRectF(QPointF(r.left() + c.left * r.width(), r.top() + c.top * r.height()),
                  QPointF(r.left() + c.right * r.width(), r.top() + c.bottom * r.height()));
}

CropHandle frameHit(const QRectF &r, QPointF at)
{
    // A press may miss an edge by up to g on either side, so the frame can be taken from slightly
    // outside as well.
    const double g = kFrameGrab;
    const bool nearLeft = std::abs(at.x() - r.left()) <= g;
    const bool nearRight = std::abs(at.x() - r.right()) <= g;
    const bool nearTop = std::abs(at.y() - r.top()) <= g;
    const bool nearBottom = std::abs(at.y() - r.bottom()) <= g;
    const bool withinX = r.left() - g <= at.x() && at.x() <= r.right() + g;
    const bool withinY = r.top() - g <= at.y() && at.y() <= r.bottom() + g;
    // Corners are tested before edges because a point near a corner is near two edges too; tested
    // later, the corners could never be taken. The inside comes last, so that edges win over
    // moving.
    if (nearLeft && nearTop)
        return CropHandle::topLeft;
    if (nearRight && nearTop)
        return CropHandle::topRight;
    if (nearLeft && nearBottom)
        return CropHandle::bottomLeft;
    if (nearRight && nearBottom)
        return CropHandle::bottomRight;
    if (nearLeft && withinY)
        return CropHandle::left;
    if (nearRight && withinY)
        return CropHandle::right;
    if (nearTop && withinX)
        return CropHandle::top;
    if (nearBottom && withinX)
        return CropHandle::bottom;
    if (r.contains(at))
        return CropHandle::move;
    return CropHandle::none;
}

CropFrac frameDrag(const CropFrac &c, CropHandle h, double dx, double dy)
{
    // Reads from c and writes to n, so a corner drag can apply two edges without one affecting the
    // other.
    CropFrac n = c;
    // Each edge stops at the picture's border on one side and at kFrameMin from the opposite edge
    // on the other. std::clamp needs its low bound not above its high one, so c must already lie
    // within 0 to 1 and be at least kFrameMin wide and high.
    const auto left = [&] { n.left = std::clamp(c.left + dx, 0.0, c.right - kFrameMin); };
    const auto right = [&] { n.right = std::clamp(c.right + dx, c.left + kFrameMin, 1.0); };
    const auto top = [&] { n.top = std::clamp(c.top + dy, 0.0, c.bottom - kFrameMin); };
    const auto bottom = [&] { n.bottom = std::clamp(c.bottom + dy, c.top + kFrameMin, 1.0); };
    switch (h) {
    case CropHandle::none: break;
    case CropHandle::left: left(); break;
    case CropHandle::right: right(); break;
    case CropHandle::top: top(); break;
    case CropHandle::bottom: bottom(); break;
    case CropHandle::topLeft: left(); top(); break;
    case CropHandle::topRight: right(); top(); break;
    case CropHandle::bottomLeft: left(); bottom(); break;
    case CropHandle::bottomRight: right(); bottom(); break;
    case CropHandle::move: {
        // Moves all edges first, then shifts the frame back by whatever it sticks out, which keeps
        // its size. From 0.1 to 0.5 with dx = -0.3 the edges become -0.2 and 0.2; adding 0.2 to
        // both gives 0 and 0.4.
        n = CropFrac{c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
        if (n.left < 0) {
            n.right -= n.left;
            n.left = 0;
        }
        if (n.top < 0) {
            n.bottom -= n.top;
            n.top = 0;
        }
        if (n.right > 1) {
            n.left -= n.right - 1;
            n.right = 1;
        }
        if (n.bottom > 1) {
            n.top -= n.bottom - 1;
            n.bottom = 1;
        }
        break;
    }
    }
    return n;
}

QByteArray encodePng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // An empty array stands for failure; both save() methods test for it.
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

namespace {

// Draws the source rectangle, given in image pixels, scaled to fill an image of size out.
QImage renderPart(const QImage &image, const QRectF &source, QSize out)
{
    QImage canvas(out, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is cleared before painting. Transparent also
    // keeps the picture's own alpha in the result.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(out)), image, source);
    return canvas;
}

} // namespace

namespace {

QImage frameCropImage(const QImage &image, const CropFrac &c)
{
    const double w = image.width();
    const double h = image.height();
    const QRectF source(QPointF(c.left * w, c.top * h), QPointF(c.right * w, c.bottom * h));
    // Keeps the picture's own resolution: fractions 0.1 to 0.35 of a width of 1000 give 250
    // pixels. The lower limit of 1 keeps a very thin picture from rounding to an empty image.
    const QSize out(std::max(1, int(std::lround((c.right - c.left) * w))),
                    std::max(1, int(std::lround((c.bottom - c.top) * h))));
    return renderPart(image, source, out);
}

QImage squareCropImage(const QImage &image, double scale, QPointF offset)
{
    // The output has a fixed size, so a closer zoom enlarges fewer source pixels rather than
    // giving a smaller file image.
    return renderPart(image, squareSource(image.size(), scale, offset), QSize(kSquareOut, kSquareOut));
}

} // namespace

QByteArray frameCropPng(const QImage &image, const CropFrac &c) { return encodePng(frameCropImage(image, c)); }

double squareBase(QSize image)
{
    // The value 1 avoids dividing by zero and leaves callers with a usable factor.
    if (image.isEmpty())
        return 1;
    // The larger ratio makes the shorter side just fill the window, so no gap shows at scale 1 and
    // only the longer side overflows.
    return std::max(kSquareWindow / image.width(), kSquareWindow / image.height());
}

QPointF squarePan(QSize image, double scale, QPointF offset, QPointF delta)
{
    if (image.isEmpty())
        return offset;
    const double b = squareBase(image) * scale;
    // Half the overflow on each side is how far the picture may move before a gap opens. For a
    // window of W units, a picture of 2W by W pixels at scale 1 overflows by W, so X is W / 2 and
    // Y is 0.
    const double X = std::max(0.0, (image.width() * b - kSquareWindow) / 2);
    const double Y = std::max(0.0, (image.height() * b - kSquareWindow) / 2);
    return QPointF(std::clamp(offset.x() + delta.x(), -X, X), std::clamp(offset.y() + delta.y(), -Y, Y));
}

QRectF squareSource(QSize image, double scale, QPointF offset)
{
    const double a = squareBase(image) * scale;
    // Finds the image pixel under the window's top left corner by undoing the centring, the offset
    // and then the scale. With the 2W by W picture, offset 0 gives left = W / 2, the middle
    // square; an offset of W / 2 gives left = 0.
    const double left = -((kSquareWindow - image.width() * a) / 2 + offset.x()) / a;
    const double top = -((kSquareWindow - image.height() * a) / 2 + offset.y()) / a;
    return QRectF(left, top, kSquareWindow / a, kSquareWindow / a);
}

QByteArray squareCropPng(const QImage &image, double scale, QPointF offset)
{
    return encodePng(squareCropImage(image, scale, offset));
}

// ---- CropPage -----------------------------------------------------------------------------------

CropPage::CropPage(QByteArray bytes, QString title, QWidget *parent)
    : MvPage(parent), m_title(std::move(title)), m_encode(encodePng)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar's callbacks hold a guarded pointer and do nothing once the page is gone.
    const QPointer<CropPage> self(this);
    m_bar = new PageBar(L(m_title), [](bool dark) { return Jb::page(dark); }, [self] {
        if (self)
            self->close();
    });
    auto *action = new TextAction(L("裁剪"), [self] {
        if (self)
            self->save();
    });
    m_action = action;
    m_bar->setAction(action);
    layout->addWidget(m_bar);
    auto *body = new JbSurface([](bool dark) { return Jb::page(dark); });
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dpi(16), dpi(24), dpi(16), dpi(16));
    column->setSpacing(dpi(16));
    auto *window = new SquareWindow(this, body);
    m_window = window;
    column->addWidget(window, 0, Qt::AlignHCenter);
    auto *slider = new QSlider(Qt::Horizontal, body);
    // The slider works in whole percent, so its range of 100 to 300 matches the limits 1.0 to 3.0
    // in setScale.
    slider->setRange(100, 300);
    slider->setValue(100);
    slider->setAccessibleName(L("缩放"));
    slider->setFixedWidth(dpi(kSquareWindow - 40));
    connect(slider, &QSlider::valueChanged, this, [this](int v) { setScale(v / 100.0); });
    m_slider = slider;
    column->addWidget(slider, 0, Qt::AlignHCenter);
    column->addWidget(new HintLine(L("拖动调整位置"), QColor(), body));
    column->addStretch(1);
    layout->addWidget(body, 1);

    // Loading: decoded once the page is shown.
    QTimer::singleShot(0, this, [this, copy = bytes] {
        // The lambda has its own copy of the bytes because the constructor's argument is gone by
        // now. With the page as context object, the call is dropped if the page is destroyed
        // first.
        m_image = decodeFirst(copy);
        if (m_image.isNull())
            m_error = L("这张图片打不开");
        static_cast<SquareWindow *>(m_window)->image = m_image;
        refresh();
    });
    // Runs before the image exists, so the page first appears with its action inactive.
    refresh();
}

void CropPage::refresh()
{
    m_action->setEnabled(true);
    // Both the action and the window must exist before refresh() is called. The action stays
    // enabled as a widget, and its availability is expressed through setActive instead.
    static_cast<MvPressable *>(m_action)->setActive(loaded() && !m_busy);
    static_cast<TextAction *>(m_action)->setText(m_busy ? L("处理中") : L("裁剪"));
    m_window->setToolTip(m_error);
    m_window->update();
    if (!m_error.isEmpty())
        m_window->setAccessibleName(m_error);
}

void CropPage::pan(QPointF delta)
{
    if (!loaded())
        return;
    // The stored offset is always the clamped one, so pushing against a border builds up no hidden
    // distance that would have to be dragged back.
    m_offset = squarePan(m_image.size(), m_scale, m_offset, delta);
    m_window->update();
}

void CropPage::setScale(double scale)
{
    m_scale = std::clamp(scale, 1.0, 3.0);
    // An empty pan clamps the offset again, as zooming out shrinks the room to move. A square
    // picture may sit W / 2 off centre at scale 2 but must return to 0 at scale 1.
    pan({0, 0});
}

void CropPage::save()
{
    // Ignores a second tap while one save is running, and any tap before there is an image.
    if (m_busy || !loaded())
        return;
    m_busy = true;
    refresh();
    const QByteArray png = m_encode(squareCropImage(m_image, m_scale, m_offset));
    if (png.isEmpty()) {
        // Nothing came out: the user may try again or leave.
        m_busy = false;
        refresh();
        showCenterToast(this, L("处理失败，请稍后再试"));
        return;
    }
    // m_busy stays set on success, so a further tap while the page closes cannot produce a second
    // result.
    close(png);
}

// ---- FrameCropPage ------------------------------------------------------------------------------

FrameCropPage::FrameCropPage(QByteArray bytes, QWidget *parent) : MvPage(parent), m_encode(encodePng)
{
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The window colour of the palette is what the automatic background fill uses.
    pal.setColor(QPalette::Window, kFramePage);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<FrameCropPage> self(this);
    m_bar = new PageBar(L("裁剪"), [](bool) { return kFramePage; }, [self] {
        if (self)
            self->close();
    });
    // A dark page in either theme: the bar's back arrow and title read white.
    setThemeOverride(this, true);
    auto *action = new TextAction(L("完成"), [self] {
        // The accent for dark surfaces is given explicitly, because this page is dark in the light
        // theme too.
        if (self)
            self->save();
    }, Jb::accent(true));
    m_action = action;
    m_bar->setAction(action);
    layout->addWidget(m_bar);
    auto *view = new FrameView(this, this);
    m_view = view;
    layout->addWidget(view, 1);
    layout->addWidget(new HintLine(L("拖动裁剪线调整范围"), QColor(255, 255, 255, 178), this));
    QTimer::singleShot(0, this, [this, copy = bytes] {
        m_image = decodeFirst(copy);
        if (m_image.isNull())
            m_error = L("这张图片打不开");
        static_cast<FrameView *>(m_view)->image = m_image;
        // The view may have been resized before the image was there, and layoutImage then kept no
        // rectangle. It is therefore called again now, after m_image is set.
        layoutImage(QSizeF(m_view->size()));
        refresh();
    });
    refresh();
}

void FrameCropPage::refresh()
{
    static_cast<MvPressable *>(m_action)->setActive(loaded() && !m_busy);
    static_cast<TextAction *>(m_action)->setText(m_busy ? L("处理中") : L("完成"));
    if (!m_error.isEmpty())
        m_view->setAccessibleName(m_error);
    m_view->update();
}

void FrameCropPage::layoutImage(QSizeF space)
{
    if (loaded())
        m_imageRect = fitImageRect(m_image.size(), space);
    m_view->update();
}

// The handle is chosen once, at the press, and holds until endDrag, so the pointer may leave the
// edge it took without losing it.
void FrameCropPage::beginDrag(QPointF at) { m_handle = frameHit(cropRect(), at); }

void FrameCropPage::dragBy(QPointF delta)
{
    // Without a laid-out picture there is nothing to divide by, and a press that took hold of
    // nothing moves nothing.
    if (m_imageRect.width() <= 0 || m_handle == CropHandle::none)
        return;
    // Turns view pixels into fractions of the shown picture: 30 pixels on a picture shown 300 wide
    // move an edge by 0.1.
    m_crop = frameDrag(m_crop, m_handle, delta.x() / m_imageRect.width(), delta.y() / m_imageRect.height());
    m_view->update();
}

void FrameCropPage::endDrag() { m_handle = CropHandle::none; }

void FrameCropPage::save()
{
    if (m_busy || !loaded())
        return;
    m_busy = true;
    refresh();
    const QByteArray png = m_encode(frameCropImage(m_image, m_crop));
    if (png.isEmpty()) {
        // Clearing the flag before refresh() makes the action usable again, and the frame is left
        // untouched for another try.
        m_busy = false;
        refresh();
        showCenterToast(this, L("处理失败，请稍后再试"));
        return;
    }
    close(png);
}

} // namespace mv
