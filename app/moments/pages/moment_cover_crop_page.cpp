/*
 * Lets the user place a picture inside the cover frame and hands back the framed part as PNG
 * bytes. cropMomentCover pushes the page and waits for its result. The page owns the image, zoom
 * and offset; CropFrame turns drag, wheel and pinch into moveBy and setZoom calls and paints from
 * the page's getters. Both setters pass the offset through coverClamp. Painting and save() use the
 * same coverLayout, so the crop matches the preview. rebuild() replaces the body when the page
 * starts saving or runs into an error.
 */
#include "moments/pages/moment_cover_crop_page.h"

#include "core/lang.h"
#include "moments/pages/moment_text_button.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

namespace mv {

namespace {

constexpr double kStep = 10; // an arrow key's move, logical px

// Encodes in memory; a failed write gives an empty array, which save() on the page treats as
// failure.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

// The frame: the picture at its placement, dragged with the pointer, zoomed with the
// wheel and a touchpad pinch; the owner row's preview over it.
class CropFrame : public QWidget {
public:
    CropFrame(MomentCoverCropPage *page, const QString &name, const QString &face) : m_page(page), m_name(name)
    {
        // Mouse events pass through the avatar, so a drag that starts on it still moves the
        // picture.
        auto *avatar = new JbAvatar(name, 34, face, std::nullopt, false, this);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_avatar = avatar;
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The avatar starts 50 px above the frame's lower edge and may reach past it: rebuild()
        // makes this widget 36 px taller than the frame.
        const double h = m_page->frame().height();
        m_avatar->move(int(width() - 16 - m_avatar->width()), int(h - 50));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QSizeF f = m_page->frame();
        const QImage &image = m_page->image();
        p.save();
        // A zoomed picture is larger than the frame and would otherwise paint over the strip below
        // it. The clip is lifted again for the circle and the name.
        p.setClipRect(QRectF(QPointF(0, 0), f));
        const CoverPlacement at = coverLayout(f, image.size(), m_page->zoom(), m_page->offset());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(at.left, at.top, image.width() * at.scale, image.height() * at.scale), image);
        p.restore();
        // The avatar's circle of the surface colour, then the name in white.
        const QRectF face = QRectF(m_avatar->geometry()).adjusted(-2, -2, 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::surface(this));
        p.drawEllipse(face);
        QFont font = uiFont(18, 700);
        p.setFont(font);
        const QFontMetrics fm(font);
        const QString name = fm.elidedText(m_name, Qt::ElideRight, int(width() * 0.55));
        const int w = fm.horizontalAdvance(name);
        // face.left() + 2 is the avatar's own left edge, and the text ends 12 px before it. With
        // the avatar at x = 300 and a name 80 px wide, the box starts at 208 and the text ends at
        // 288.
        const QRectF box(face.left() + 2 - 12 - w, f.height() - 50 + 14, w + 2, fm.height());
        p.setPen(QColor(0, 0, 0, 150));
        for (const QPointF d : {QPointF(0, 1), QPointF(1, 1), QPointF(0, 2)})
            p.drawText(box.translated(d), Qt::AlignLeft | Qt::AlignTop, name);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, name);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_last = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // m_last follows the pointer even when moveBy() clamps, so after a drag past the limit the
        // picture moves as soon as the pointer turns back.
        m_page->moveBy(event->position() - m_last);
        m_last = event->position();
    }
    void mouseReleaseEvent(QMouseEvent *) override { setCursor(Qt::OpenHandCursor); }
    void wheelEvent(QWheelEvent *event) override
    {
        // One wheel notch is 120 units and scales by 1.1; 240 units give 1.21 and -120 divide by
        // 1.1. Finer deltas give fractional steps, so 30 units scale by about 1.024.
        const double steps = event->angleDelta().y() / 120.0;
        m_page->setZoom(m_page->zoom() * std::pow(1.1, steps));
        event->accept();
    }
    bool event(QEvent *event) override
    {
        // A zoom gesture reports the change since its previous event, so it multiplies the current
        // zoom: a value of 0.05 turns 2.0 into 2.1.
        if (event->type() == QEvent::NativeGesture) {
            auto *g = static_cast<QNativeGestureEvent *>(event);
            if (g->gestureType() == Qt::BeginNativeGesture)
                m_startZoom = m_page->zoom();
            else if (g->gestureType() == Qt::ZoomNativeGesture)
                m_page->setZoom(m_page->zoom() * (1 + g->value()));
            return true;
        }
        return QWidget::event(event);
    }

private:
    MomentCoverCropPage *m_page;
    QString m_name;
    QWidget *m_avatar;
    QPointF m_last;
    double m_startZoom = 1;
};

} // namespace

MomentCoverCropPage::MomentCoverCropPage(QByteArray bytes, QString name, QString face, QWidget *parent)
    : MomentPlainPage(parent), m_name(std::move(name)), m_face(std::move(face))
{
    encode = pngOf;
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(L(QStringLiteral("调整封面")));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new PageBar(L(QStringLiteral("调整封面")), [](bool dark) { return Jb::page(dark); }, [this] { close(); });
    m_use = new MomentTextButton(L(QStringLiteral("使用")), [this] { save(); });
    m_use->setLabel(m_use->text());
    m_bar->setAction(m_use);
    column->addWidget(m_bar);
    m_body = new QWidget;
    new QVBoxLayout(m_body);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body, 1);
    // Must come last: load() calls rebuild(), which uses m_use and m_body.
    load(bytes);
}

void MomentCoverCropPage::load(const QByteArray &bytes)
{
    // Empty or undecodable bytes leave m_image null, so rebuild() shows the message and keeps the
    // use button disabled.
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes) || image.isNull())
        m_error = L(QStringLiteral("这张图片打不开"));
    else
        m_image = image;
    rebuild();
}

QSizeF MomentCoverCropPage::frame() const
{
    // The height follows the window's width, while the width is the page's own; the minimum of 1
    // rules out a frame of zero width.
    const QWidget *w = window();
    const double windowWidth = w && w != this ? w->width() : width();
    return QSizeF(std::max(1, width()), momentCoverHeight(windowWidth));
}

void MomentCoverCropPage::rebuild()
{
    QLayout *l = m_body->layout();
    // takeAt() only detaches an item, so its widget is deleted separately, and later, in case it
    // is still handling an event.
    while (QLayoutItem *item = l->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // The old widgets can outlive this call; with the pointers cleared, setZoom() and moveBy() no
    // longer reach them.
    m_frame = nullptr;
    m_slider = nullptr;
    m_use->setText(m_saving ? L(QStringLiteral("处理中")) : L(QStringLiteral("使用")));
    m_use->setLabel(m_use->text());
    m_use->setEnabled(!m_image.isNull() && !m_saving);
    auto sub = [this](QLabel *label) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(uiFont(14));
        label->setStyleSheet(QStringLiteral("color:%1").arg(Jb::sub(this).name()));
    };
    if (m_error || m_image.isNull()) {
        auto *text = new QLabel(m_error.value_or(QString()));
        sub(text);
        l->addWidget(text);
        return;
    }
    auto *frame = new CropFrame(this, m_name, m_face);
    frame->setFixedHeight(int(this->frame().height() + 36));
    m_frame = frame;
    l->addWidget(frame);
    auto *zoomRow = new QWidget;
    auto *h = new QHBoxLayout(zoomRow);
    h->setContentsMargins(16, 4, 16, 4);
    auto icon = [this](const QString &sign) {
        auto *label = new QLabel(sign);
        label->setFont(uiFont(18, 600));
        label->setStyleSheet(QStringLiteral("color:%1").arg(Jb::sub(this).name()));
        return label;
    };
    h->addWidget(icon(QStringLiteral("−")));
    m_slider = new QSlider(Qt::Horizontal);
    // Whole percents: 100 to 400 stand for the zoom range 1.0 to 4.0 that setZoom() allows.
    m_slider->setRange(100, 400);
    m_slider->setValue(int(std::lround(m_zoom * 100)));
    m_slider->setAccessibleName(L(QStringLiteral("缩放")));
    // The theme's track with the zoomed part in the accent and a round knob.
    const QColor accent = Jb::accent(this);
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:4px;background:%1;border-radius:2px;}"
                       "QSlider::sub-page:horizontal{background:%2;border-radius:2px;}"
                       "QSlider::handle:horizontal{background:%3;width:16px;height:16px;margin:-7px 0;"
                       "border-radius:9px;border:1px solid %2;}"
                       "QSlider::handle:horizontal:focus{border:2px solid %2;}")
            .arg(Jb::line(this).name(QColor::HexArgb), accent.name(), Jb::surface(isDark(this)).name()));
    m_slider->setMinimumHeight(24);
    // Ignores values written by setZoom() itself. A pinch to 1.234 puts the slider at 123, which
    // equals the rounded zoom, so the zoom is not snapped to 1.23.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (std::lround(m_zoom * 100) != value)
            setZoom(value / 100.0);
    });
    h->addWidget(m_slider, 1);
    h->addWidget(icon(QStringLiteral("+")));
    l->addWidget(zoomRow);
    auto *hint = new QLabel(L(QStringLiteral("拖动、双指缩放调整位置。上面就是朋友们看到的样子。")));
    sub(hint);
    hint->setContentsMargins(16, 8, 16, 8);
    l->addWidget(hint);
    static_cast<QVBoxLayout *>(l)->addStretch(1);
}

void MomentCoverCropPage::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 1.0, 4.0);
    // The allowed offset depends on the zoom: after zooming out, the old offset could uncover part
    // of the frame.
    m_offset = coverClamp(frame(), m_image.size(), m_zoom, m_offset);
    if (m_slider && std::lround(m_zoom * 100) != m_slider->value())
        m_slider->setValue(int(std::lround(m_zoom * 100)));
    if (m_frame)
        m_frame->update();
}

void MomentCoverCropPage::moveBy(QPointF delta)
{
    m_offset = coverClamp(frame(), m_image.size(), m_zoom, m_offset + delta);
    if (m_frame)
        m_frame->update();
}

void MomentCoverCropPage::save()
{
    if (m_image.isNull() || m_saving)
        return;
    // Set before rebuild(), which reads it for the button's text and enabled state.
    m_saving = true;
    rebuild();
    const QSizeF f = frame();
    const CoverPlacement at = coverLayout(f, m_image.size(), m_zoom, m_offset);
    // Maps the frame back into image pixels. With scale 0.5, left -100 and a frame 400 wide, the
    // source starts at x = 200 and is 800 pixels wide.
    const QRectF source(-at.left / at.scale, -at.top / at.scale, f.width() / at.scale, f.height() / at.scale);
    const QSize out = coverOutputSize(f, at.scale);
    QImage crop(out, QImage::Format_ARGB32_Premultiplied);
    // Transparent parts of the picture come out over black.
    crop.fill(Qt::black);
    {
        QPainter p(&crop);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(out)), m_image, source);
    }
    const QByteArray png = encode ? encode(crop) : QByteArray();
    // A missing encoder ends here too. m_saving is reset, or a later save() would return at once.
    if (png.isEmpty()) {
        m_saving = false;
        m_error = L(QStringLiteral("这张图片打不开"));
        rebuild();
        m_use->setEnabled(true);
        return;
    }
    close(png);
}

void MomentCoverCropPage::keyPressEvent(QKeyEvent *event)
{
    const QHash<int, QPointF> moves{{Qt::Key_Left, QPointF(-kStep, 0)},
                                    {Qt::Key_Right, QPointF(kStep, 0)},
                                    {Qt::Key_Up, QPointF(0, -kStep)},
                                    {Qt::Key_Down, QPointF(0, kStep)}};
    // Arrows move the picture, not the frame: Right shifts it 10 px to the right. While the slider
    // has focus, it takes the arrows for itself.
    if (moves.contains(event->key()) && !m_image.isNull()) {
        moveBy(moves.value(event->key()));
        event->accept();
        return;
    }
    MomentPlainPage::keyPressEvent(event);
}


QCoro::Task<std::optional<QByteArray>> cropMomentCover(QWidget *context, QByteArray bytes, QString name, QString face)
{
    Navigator *nav = Navigator::rootOf(context);
    if (!nav)
        co_return std::nullopt;
    RouteResult<std::any> result =
        nav->push<std::any>(new MomentCoverCropPage(std::move(bytes), std::move(name), std::move(face)),
                            RouteOptions::page(QStringLiteral("moments/cover")));
    const std::optional<std::any> answer = co_await result;
    // The pointer form of any_cast gives null for a value of another type instead of throwing, so
    // only real PNG bytes count as an answer.
    const QByteArray *png = answer ? std::any_cast<QByteArray>(&*answer) : nullptr;
    if (!png)
        co_return std::nullopt;
    co_return *png;
}

} // namespace mv
