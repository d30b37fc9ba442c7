/*
 * Lets the user draw coloured freehand strokes on a picture, rub out whole strokes, and close with
 * the encoded result. The canvas passes each gesture to MarkupModel as begin, update and end, and
 * end decides whether it becomes an undo step. Strokes are held in canvas coordinates;
 * renderMarkup maps them to image pixels when the user finishes. The canvas, colour bar and tool
 * cells all work on the page's one model, and refresh brings the widgets into line with it and
 * with the busy flag. The picture is decoded only after the constructor has returned, so every
 * widget must cope with having none.
 */
#include "media/markup_page.h"

#include "core/lang.h"
#include "media/crop_pages.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/kit_pressable.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// Mixes each channel linearly, with t held to 0..1. The result is opaque whatever the alpha of the
// inputs. Halfway from black to 0xBDBDBD gives about 94 of 255 in each channel.
QColor blend(QColor a, QColor b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The stroke must have at least one point, since first() is taken unchecked; both callers skip
// strokes with fewer than two. The map lets one routine serve the screen, where it changes
// nothing, and the export, where it scales to image pixels.
QPainterPath strokePath(const Stroke &s, const std::function<QPointF(QPointF)> &map)
{
    QPainterPath path;
    path.moveTo(map(s.points.first()));
    for (int i = 1; i < s.points.size(); ++i)
        path.lineTo(map(s.points.at(i)));
    return path;
}

enum class Tool { cancel, undo, redo, brush, eraser, done };

// One cell of the tool bar.
class ToolCell : public JbFocusPressable {
public:
    ToolCell(Tool tool, const QString &label, std::function<void()> onTap, QWidget *parent)
        : JbFocusPressable(label, std::move(onTap), parent), m_tool(tool), m_text(label)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    bool selected = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = m_tool == Tool::done ? QColor(0x1A7FFB) : QColor(Qt::white);
        p.setOpacity(isActive() ? 1.0 : 0.24);
        const QRectF r(rect());
        const double s = dp(22);
        const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
        p.setPen(QPen(ink, dp(2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        switch (m_tool) {
        case Tool::cancel:
        case Tool::done:
            p.setFont(uiFont(17, 500));
            p.drawText(r, Qt::AlignCenter, m_text);
            break;
        case Tool::undo:
        case Tool::redo: {
            // One arrow serves both tools: every horizontal offset is multiplied by dir, so -1
            // mirrors the undo arrow into redo.
            const double dir = m_tool == Tool::undo ? 1 : -1;
            QPainterPath arc;
            const QPointF c = box.center();
            arc.moveTo(c.x() - dir * s * 0.3, c.y() - s * 0.15);
            arc.cubicTo(c.x() + dir * s * 0.45, c.y() - s * 0.35, c.x() + dir * s * 0.55, c.y() + s * 0.35,
                        c.x() - dir * s * 0.1, c.y() + s * 0.3);
            p.drawPath(arc);
            p.drawLine(QPointF(c.x() - dir * s * 0.3, c.y() - s * 0.15), QPointF(c.x() - dir * s * 0.1, c.y() - s * 0.38));
            p.drawLine(QPointF(c.x() - dir * s * 0.3, c.y() - s * 0.15), QPointF(c.x() - dir * s * 0.05, c.y() + s * 0.02));
            break;
        }
        case Tool::brush:
            paintJbIcon(p, JbIcon::Edit, box, ink);
            break;
        case Tool::eraser: {
            // The turn must not reach the selection mark and focus ring drawn after the switch,
            // hence the save and restore.
            p.save();
            p.translate(box.center());
            p.rotate(-40);
            p.drawRoundedRect(QRectF(-s * 0.42, -s * 0.2, s * 0.84, s * 0.4), dp(3), dp(3));
            p.drawLine(QPointF(0, -s * 0.2), QPointF(0, s * 0.2));
            p.restore();
            break;
        }
        }
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(r.center().x() - s / 2, r.bottom() - dp(8), s, dp(2)));
        }
        QPainterPath shape;
        shape.addRoundedRect(r.adjusted(2, 4, -2, -4), dp(8), dp(8));
        paintFocusRing(p, shape);
    }

private:
    Tool m_tool;
    QString m_text;
};

// The box the tool cells stand in, with the dividers between them.
class ToolBox : public MvView {
public:
    explicit ToolBox(QWidget *parent) : MvView(parent) { setFixedHeight(dpi(52)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2C2C2E));
        p.drawRoundedRect(QRectF(rect()), dp(14), dp(14));
        p.setBrush(QColor(0x4A4A4C));
        // Six equal cells, to line up with the layout that gives each tool the same stretch and no
        // spacing. At a width of 360 the dividers stand at 60, 120, 180, 240 and 300.
        const double cell = width() / 6.0;
        for (int i = 1; i < 6; ++i)
            p.drawRect(QRectF(i * cell - 0.5, (height() - dp(22)) / 2, 1, dp(22)));
    }
};

// The colour bar: tap or drag sets the position; Left and Right step it.
class ColorBar : public KeyRingView {
public:
    ColorBar(MarkupPage *page, QWidget *parent) : KeyRingView(parent), m_page(page)
    {
        setFixedHeight(dpi(28));
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(L("颜色"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        QLinearGradient g(r.topLeft(), r.topRight());
        // The gradient samples markupColor at 25 evenly spaced stops and runs straight between
        // them, so the bar is an approximation there. The dot in the knob shows the exact colour a
        // stroke will get.
        for (int i = 0; i <= 24; ++i)
            g.setColorAt(i / 24.0, markupColor(i / 24.0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, dp(14), dp(14));
        const double knob = dp(28);
        // The knob travels the bar's width less its own, which keeps it inside at both ends. With
        // a bar of 300 and a knob of 28, position 0.5 puts its left edge at 136 and its centre at
        // 150.
        const double left = std::clamp(m_page->model().colorPos * (r.width() - knob), 0.0, r.width() - knob);
        const QRectF k(left, 0, knob, knob);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(k.adjusted(-1, 0, 1, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(k.adjusted(1, 1, -1, -1));
        p.setBrush(markupColor(m_page->model().colorPos));
        p.drawEllipse(QRectF(k.center().x() - dp(6), k.center().y() - dp(6), dp(12), dp(12)));
        if (showsRing()) {
            p.setPen(QPen(QColor(0x1A7FFB), dp(2)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), dp(14), dp(14));
        }
    }
    void mousePressEvent(QMouseEvent *e) override { setAt(e->position().x()); }
    void mouseMoveEvent(QMouseEvent *e) override { setAt(e->position().x()); }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
            // While the page is busy the arrow keys are still swallowed, but the position stays.
            // Otherwise a press moves it by 0.04, so crossing the whole bar takes about 25
            // presses.
            if (!m_page->busy())
                m_page->model().colorPos =
                    std::clamp(m_page->model().colorPos + (e->key() == Qt::Key_Left ? -0.04 : 0.04), 0.0, 1.0);
            update();
            return;
        }
        KeyRingView::keyPressEvent(e);
    }

private:
    void setAt(double x)
    {
        // The width check also guards the division below. A drag past either end is clamped to 0
        // or 1.
        if (m_page->busy() || width() <= 0)
            return;
        m_page->model().colorPos = std::clamp(x / width(), 0.0, 1.0);
        update();
    }
    MarkupPage *m_page;
};

// The drawing area.
class MarkupCanvas : public MvView {
public:
    MarkupCanvas(MarkupPage *page, QWidget *parent) : MvView(parent), m_page(page)
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QImage image;
    QString note;

protected:
    // The image's rectangle depends on the canvas size, so it is worked out again at every resize.
    void resizeEvent(QResizeEvent *) override { m_page->layoutImage(QSizeF(size())); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), Qt::black);
        // Without an image the note is shown instead: the opening text at first, then the error if
        // decoding failed.
        if (image.isNull()) {
            p.setPen(QColor(255, 255, 255, 178));
            p.setFont(uiFont(15));
            p.drawText(rect(), Qt::AlignCenter, note);
            return;
        }
        const MarkupModel &m = m_page->model();
        p.drawImage(m.imageRect, image);
        for (const Stroke &s : m.strokes) {
            // A stroke just begun holds one point and is not drawn until a move or the release
            // adds a second.
            if (s.points.size() < 2)
                continue;
            p.setPen(QPen(s.color, dp(kStrokeWidth), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(strokePath(s, [](QPointF q) { return q; }));
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (m_page->busy())
            return;
        m_page->model().begin(e->position());
        update();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // No busy check is needed here: the model ignores moves unless begin accepted the press.
        m_page->model().update(e->position());
        update();
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        m_page->model().end();
        // A finished gesture may have changed the undo and redo lists, so the tool cells are
        // brought up to date as well as the canvas.
        m_page->refresh();
    }

private:
    MarkupPage *m_page;
};

// Gives a null image when the bytes cannot be read; the page turns that into its error note.
QImage decodeMarkup(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

} // namespace

// Maps a bar position to a colour. The first 78% runs through the hues from 0 to 330 degrees, so
// 0.39 gives hue 165. The rest goes from brown to black, to light grey, to white: 0.89 gives t =
// 0.5, which is (0.5 - 0.35) / 0.35, or about 43% of the way from black to the grey.
QColor markupColor(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    if (x < 0.78)
        return QColor::fromHsvF(float(x / 0.78 * 330.0 / 360.0), 0.86f, 1.0f);
    const double t = (x - 0.78) / 0.22;
    if (t < 0.35)
        return blend(QColor(0x5A3A22), Qt::black, t / 0.35);
    if (t < 0.7)
        return blend(Qt::black, QColor(0xBDBDBD), (t - 0.35) / 0.35);
    return blend(QColor(0xBDBDBD), Qt::white, (t - 0.7) / 0.3);
}

// Starts a gesture. A press outside the image is ignored and leaves m_before empty, which is how
// update and end know that no gesture is running.
void MarkupModel::begin(QPointF p)
{
    if (!imageRect.contains(p))
        return;
    // The copy must be taken before the first change, since a press with the eraser can already
    // remove strokes.
    m_before = strokes;
    if (eraser) {
        m_current = -1;
        eraseAt(p);
        return;
    }
    // The colour is fixed when the stroke starts; moving the colour bar later affects only new
    // strokes.
    strokes.append(Stroke{markupColor(colorPos), {p}});
    m_current = int(strokes.size()) - 1;
}

// Extends the current stroke or goes on erasing. Points are not held to the image's rectangle
// here; what lies outside it falls off the edge in renderMarkup.
void MarkupModel::update(QPointF p)
{
    if (!m_before)
        return;
    if (eraser)
        eraseAt(p);
    else if (m_current >= 0 && m_current < strokes.size())
        strokes[m_current].points.append(p);
}

void MarkupModel::end()
{
    // A press without a move leaves a single point. It is doubled so that the stroke meets the
    // two-point minimum of the canvas and renderMarkup.
    if (m_current >= 0 && m_current < strokes.size() && strokes[m_current].points.size() == 1)
        strokes[m_current].points.append(strokes[m_current].points.first());
    // Taking the copy out also ends the gesture, so a second end without a new begin changes
    // nothing.
    const std::optional<QList<Stroke>> before = std::exchange(m_before, std::nullopt);
    m_current = -1;
    if (!before)
        return;
    // Comparing counts is enough: a pen gesture adds a stroke and an erasing one can only remove
    // some. An erasing gesture that touched nothing therefore leaves no undo step.
    bool differs = before->size() != strokes.size();
    for (int i = 0; !differs && i < strokes.size(); ++i)
        differs = before->at(i).points.size() != strokes.at(i).points.size();
    if (differs) {
        undo.append(*before);
        // The undone states no longer follow from the strokes as they now are.
        redo.clear();
    }
}

// Removes every whole stroke with a recorded point within kEraseReach of p, the limit included.
// The distance is measured to the recorded points, not to the lines between them, and in canvas
// coordinates.
void MarkupModel::eraseAt(QPointF p)
{
    strokes.removeIf([&](const Stroke &s) {
        return std::any_of(s.points.begin(), s.points.end(),
                           [&](const QPointF &q) { return QLineF(p, q).length() <= kEraseReach; });
    });
}

// Undo and redo hold complete stroke lists, not single changes. After drawing A and then B, undo
// holds [] and [A]; one step makes [A] current, leaves [] in undo and puts [A, B] on redo. Returns
// false when there is nothing to undo.
bool MarkupModel::undoStep()
{
    if (undo.isEmpty())
        return false;
    redo.append(strokes);
    strokes = undo.takeLast();
    return true;
}

bool MarkupModel::redoStep()
{
    if (redo.isEmpty())
        return false;
    // The mirror of undoStep. The redo list is not cleared here, so several steps can be redone in
    // a row.
    undo.append(strokes);
    strokes = redo.takeLast();
    return true;
}

// Draws the picture at its full size with the strokes over it, where r is the rectangle it filled
// on the canvas. For a 3000 x 2000 image shown in 600 x 400 at (0, 100), both scales are 5 and the
// canvas point (300, 300) lands on pixel (1500, 1000). Later strokes cover earlier ones, as on the
// canvas.
QImage renderMarkup(const QImage &image, const QRectF &r, const QList<Stroke> &strokes)
{
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // An empty rectangle would mean dividing by zero below; the result is then a transparent image
    // without the picture.
    if (r.width() <= 0 || r.height() <= 0)
        return out;
    const double c = image.width() / r.width();
    const double d = image.height() / r.height();
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QPointF(0, 0), image);
    for (const Stroke &s : strokes) {
        if (s.points.size() < 2)
            continue;
        // The pen is scaled along with the points, or lines would come out too thin on an image
        // larger than its view.
        p.setPen(QPen(s.color, kStrokeWidth * c, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(strokePath(s, [&](QPointF q) { return QPointF((q.x() - r.left()) * c, (q.y() - r.top()) * d); }));
    }
    return out;
}

MarkupPage::MarkupPage(QByteArray bytes, QWidget *parent) : MvPage(parent), m_bytes(std::move(bytes)), m_encode(encodePng)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setThemeOverride(this, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, dpi(12));
    layout->setSpacing(dpi(12));
    auto *canvas = new MarkupCanvas(this, this);
    canvas->note = L("正在打开图片");
    m_canvas = canvas;
    layout->addWidget(canvas, 1);
    auto *bar = new ColorBar(this, this);
    m_bar = bar;
    auto *barRow = new QHBoxLayout;
    barRow->setContentsMargins(dpi(18), 0, dpi(18), 0);
    barRow->addWidget(bar);
    layout->addLayout(barRow);
    auto *box = new ToolBox(this);
    auto *cells = new QHBoxLayout(box);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    const QPointer<MarkupPage> self(this);
    const auto cell = [&](Tool tool, const QString &label, std::function<void()> tap) {
        // The guard keeps a tap from running once the page is gone, since the actions below
        // capture the bare page pointer.
        auto *c = new ToolCell(tool, label, [self, tap] {
            if (self)
                tap();
        }, box);
        cells->addWidget(c, 1);
        m_tools << c;
    };
    // The order of these calls sets both the places on the bar and the indexes in m_tools; refresh
    // reaches the tools by number, so the two must change together.
    cell(Tool::cancel, L("取消"), [this] { close(); });
    cell(Tool::undo, L("撤销"), [this] {
        if (!m_busy && m_model.undoStep())
            refresh();
    });
    cell(Tool::redo, L("重做"), [this] {
        if (!m_busy && m_model.redoStep())
            refresh();
    });
    cell(Tool::brush, L("画笔"), [this] {
        m_model.eraser = false;
        refresh();
    });
    cell(Tool::eraser, L("橡皮擦"), [this] {
        m_model.eraser = true;
        refresh();
    });
    cell(Tool::done, L("完成"), [this] { finish(); });
    auto *boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(dpi(12), 0, dpi(12), 0);
    boxRow->addWidget(box);
    layout->addLayout(boxRow);
    // Decoding waits for the event loop, so building the page is not held up by a large picture.
    // With the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_image = decodeMarkup(m_bytes);
        if (m_image.isNull())
            m_error = L("这张图片打不开");
        auto *c = static_cast<MarkupCanvas *>(m_canvas);
        c->image = m_image;
        c->note = m_error;
        // The canvas may already have had its resize while there was no image to fit, so the
        // rectangle is worked out now.
        layoutImage(QSizeF(m_canvas->size()));
        refresh();
    });
    // Sets the tools' first state, before the picture is decoded.
    refresh();
}

// Fits the image into the canvas. Without a loaded image or a usable size the former rectangle
// stays.
void MarkupPage::layoutImage(QSizeF space)
{
    if (loaded() && space.width() > 0 && space.height() > 0)
        m_model.imageRect = fitImageRect(m_image.size(), space);
    m_canvas->update();
}

// Sets what can be tapped from the model and the busy flag. Cancel stays active throughout; undo
// and redo need a step to take, and done needs a loaded picture.
void MarkupPage::refresh()
{
    const bool idle = !m_busy;
    static_cast<MvPressable *>(m_tools[0])->setActive(true);
    static_cast<MvPressable *>(m_tools[1])->setActive(idle && !m_model.undo.isEmpty());
    static_cast<MvPressable *>(m_tools[2])->setActive(idle && !m_model.redo.isEmpty());
    static_cast<MvPressable *>(m_tools[3])->setActive(idle);
    static_cast<MvPressable *>(m_tools[4])->setActive(idle);
    static_cast<MvPressable *>(m_tools[5])->setActive(idle && loaded());
    static_cast<ToolCell *>(m_tools[3])->selected = !m_model.eraser;
    static_cast<ToolCell *>(m_tools[4])->selected = m_model.eraser;
    for (QWidget *t : std::as_const(m_tools))
        t->update();
    m_canvas->update();
    m_bar->update();
}

void MarkupPage::finish()
{
    if (!loaded() || m_busy)
        return;
    if (m_model.strokes.isEmpty()) {
        // With nothing drawn the original bytes go back untouched, which avoids encoding the
        // picture again.
        close(m_bytes);
        return;
    }
    // Shuts out drawing, colour changes, undo, redo and a second finish. It is cleared only if
    // encoding fails; on success the page closes with it still set.
    m_busy = true;
    refresh();
    const QByteArray png = m_encode(renderMarkup(m_image, m_model.imageRect, m_model.strokes));
    if (png.isEmpty()) {
        // Nothing came out: the drawing stays, to try again or cancel.
        m_busy = false;
        refresh();
        showCenterToast(this, L("批注没有保存下来"));
        return;
    }
    close(png);
}

} // namespace mv
