/*
 * Turns one picked picture, GIF or video into a sticker: the page loads the source, lets the user
 * edit it on a square stage and sends the result to the sticker service. The page holds the state
 * (picture or player, trim window, text layers, chosen index, status), while the stage and the
 * tool bar draw from it and call back into its methods. A still is composed into a PNG here; a
 * moving source is uploaded as picked, with the crop, the trim window and a transparent text
 * overlay beside it. The long steps are coroutines that check a guard after each wait, since the
 * page may be closed meanwhile. State changes that affect the controls end in refresh(), which
 * sets the tools, sliders and done button again.
 */
#include "stickers/sticker_editor_page.h"

#include "bridge/video_export.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "media/crop_pages.h"
#include "stickers/editor_controls.h"
#include "stickers/sticker_buttons.h"
#include "stickers/sticker_add_rules.h"
#include "stickers/text_sheet.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mv::stickers {

namespace {

// How often loopTick() compares the playing position with the trim window, in milliseconds. The
// preview can run past the window's end by about this much before it jumps back.
constexpr int kLoopMs = 120;
// The limits of the trim window, in seconds. The sliders work in whole milliseconds, so values are
// multiplied by 1000 on the way in and divided on the way out.
constexpr double kMinLength = 0.5;
constexpr double kMaxLength = 3;

// Decodes the first frame, turned upright by the orientation stored in the file. A null image
// means the bytes could not be read, and callers test for that. The reader opens the buffer
// itself. A default QSize is invalid, so without a target the frame keeps its own size.
QImage readFirst(const QByteArray &bytes, QSize target = {})
{
    QBuffer in;
    in.setData(bytes);
    QImageReader reader(&in);
    reader.setAutoTransform(true);
    if (target.isValid())
        reader.setScaledSize(target);
    return reader.read();
}

// Encodes to PNG in memory, which keeps transparency. Gives empty bytes when encoding fails;
// done() treats that as an error for a still.
QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

// The source fitted into a box: covering it (cut at the sides) or contained in it.
QRectF fitted(QSizeF source, const QRectF &box, bool cover)
{
    // An empty source would divide by zero below, so the box itself is the answer.
    if (source.isEmpty())
        return box;
    // The larger ratio fills the box and spills over, the smaller one stays inside. For a 16:9
    // source given as 1.778 x 1 and a 420 x 420 box the ratios are 236.25 and 420: covering gives
    // about 747 x 420, containing gives 420 x 236.25. Both are centred on the box.
    const double k = cover ? std::max(box.width() / source.width(), box.height() / source.height())
                           : std::min(box.width() / source.width(), box.height() / source.height());
    const QSizeF s = source * k;
    return QRectF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height());
}

// One decimal whatever the value, so 3 shows as "3.0s" and the label keeps its width while a
// slider moves.
QString seconds(double s)
{
    return QString::number(s, 'f', 1) + QLatin1Char('s');
}

} // namespace

// ---- Pure parts ----

bool gifSource(const PickedFile &file)
{
    // Either sign is enough: a file named "A.GIF" with no type counts, and so does one of type
    // image/gif under another name.
    return file.name.toLower().endsWith(QLatin1String(".gif")) || file.type == QLatin1String("image/gif");
}

// Decides which half of the editor is used: moving sources get the square tool and are uploaded,
// the others get crop and cutout and are composed locally.
bool animatedSource(const PickedFile &file)
{
    return mediaKindOf(file) == QLatin1String("video") || gifSource(file);
}

// The latest start at which the window still fits in the clip. A 10 s clip with a 3 s window gives
// 7; a clip shorter than its window gives 0 rather than a negative start.
double trimStartEnd(double duration, double length)
{
    return std::max(0.0, duration - length);
}

// The upper end of the length slider. A 10 s clip gives 3 and a 1.2 s clip gives 1.2. A 0.3 s clip
// gives 0.5001, just over the minimum, so the range never turns round; in milliseconds it rounds
// to 500, the same as the slider's lower end.
double trimLengthEnd(double duration)
{
    return std::max(kMinLength + 0.0001, std::min(duration, kMaxLength));
}

// Makes the smaller JPEG that toggleCutout() sends. Empty bytes mean that the picture could not be
// read or written.
QByteArray shrinkForCutout(const QByteArray &bytes)
{
    QImage image = readFirst(bytes);
    if (image.isNull())
        return {};
    // The first read tells the size; a second, scaled read happens just when the longer side is
    // over 1280. A side of exactly 1280 is left as it is.
    if (std::max(image.width(), image.height()) > 1280)
        image = readFirst(bytes, fitBox(image.width(), image.height(), 1280));
    if (image.isNull())
        return {};
    // JPEG has no alpha channel, so transparent parts are laid over white first. A picture that
    // was cut out or has clear edges would otherwise lose its transparency in an undefined colour.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        // The painter lives in its own block so that it has ended before the picture is encoded.
        p.drawImage(0, 0, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(88);
    if (!writer.write(flat))
        return {};
    return jpeg;
}

// ---- The stage ----

// The square with the checkerboard, the source, the text layers with their selection
// frame and drag handles, and the busy cover. With the keyboard: Tab moves between the
// layers, the arrows move the chosen one, Enter or Space edits it, Escape lets it go.
class EditorStage : public MvView {
public:
    explicit EditorStage(StickerEditorPage *page) : m_page(page)
    {
        // Takes focus by click as well as by Tab; without it the layer keys in keyPressEvent()
        // would not arrive.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(L(QStringLiteral("制作表情")));
        setMinimumSize(dpi(160), dpi(160));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // The square's side and place.
    QRectF square() const
    {
        // The smallest of the two free lengths and dp(420), but at least dp(80). With dp(1) equal
        // to one pixel, a 500 x 400 stage gives min(452, 380, 420) = 380.
        const double s = std::max(dp(80), std::min({width() - dp(48), height() - dp(20), dp(420)}));
        return QRectF((width() - s) / 2, (height() - s) / 2, s, s);
    }
    // The sticker's own area inside the square. Output sizes are counted against a 512 edge, so a
    // 512 x 256 output on a 420 wide square shows as 420 x 210. Painting, hit testing and dragging
    // all measure from this box, which keeps them in step.
    QRectF box() const
    {
        const QRectF sq = square();
        const QSizeF b = QSizeF(m_page->outputBox()) * (sq.width() / 512.0);
        return QRectF(sq.center().x() - b.width() / 2, sq.center().y() - b.height() / 2, b.width(), b.height());
    }
    // Where a layer shows on the stage: its selection frame, which holds what it draws,
    // and a little more for the frame's pen and the edges' smoothing.
    QRect layerArea(const StickerText &layer) const
    {
        const QRectF b = box();
        return stickerTextFrame(layer, b.size()).translated(b.topLeft()).toAlignedRect().adjusted(-4, -4, 4, 4);
    }
    // Searches from the last layer to the first, because later layers are painted over earlier
    // ones and the topmost must win. Gives -1 when the point is on no layer.
    int layerAt(QPointF at) const
    {
        const QRectF b = box();
        const QList<StickerText> &texts = m_page->texts();
        for (int i = int(texts.size()) - 1; i >= 0; --i) {
            if (stickerTextFrame(texts.at(i), b.size()).translated(b.topLeft()).contains(at))
                return i;
        }
        return -1;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const bool d = dark();
        const QRectF sq = square();
        QPainterPath round;
        round.addRoundedRect(sq, dp(18), dp(18));
        p.fillPath(round.translated(0, dp(6)), QColor(0, 0, 0, 0x1A));
        p.save();
        // The outer save holds the rounded clip, the inner one adds the box clip and later the
        // shift to the box. They are undone in turn, so the busy cover fills the whole square and
        // the focus outline is drawn without a clip.
        p.setClipPath(round);
        p.drawPixmap(sq.topLeft(), checker(sq.size().toSize(), d));
        const QRectF b = box();
        p.save();
        p.setClipRect(b, Qt::IntersectClip);
        // A moving source set to square fills the box and is cut at the sides; in the other cases
        // it is contained.
        const bool cover = m_page->animated() && m_page->square();
        QImage shown;
        QSizeF shape;
        if (m_page->m_video) {
            shown = m_page->m_video->frame();
            // The video's shape comes from the player's aspect ratio, not from the frame's pixels,
            // so the picture is scaled to the ratio the player reports.
            shape = QSizeF(m_page->m_video->value().aspectRatio(), 1);
        } else if (m_page->m_movie && m_page->gif()) {
            shown = m_page->m_movie->currentImage();
            shape = shown.size();
        } else {
            shown = m_page->image();
            shape = shown.size();
        }
        if (!shown.isNull()) {
            const QRectF target = fitted(shape, b, cover);
            // The target may be larger than the box when covering; the box clip set above cuts the
            // rest.
            p.drawPixmap(target.topLeft(), scaledSource(shown, target.size(), m_page->animated()));
        } else if (!m_page->busy()) {
            // Nothing to show yet and no busy cover with its own ring: the source is still
            // loading.
            paintRing(p, b.center(), dp(10), Jb::sub(d));
        }
        // From here the origin is the box's corner, the space in which text layers are placed.
        p.translate(b.topLeft());
        paintLayers(p, b.size());
        const int sel = m_page->selected();
        if (sel >= 0 && sel < m_page->texts().size()) {
            p.setPen(QPen(Jb::brand(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(stickerTextFrame(m_page->texts().at(sel), b.size()), 8, 8);
        }
        p.restore();
        if (m_page->busy()) {
            p.fillRect(sq, QColor(0, 0, 0, 102));
            paintRing(p, QPointF(sq.center().x(), sq.center().y() - dp(14)), dp(14), Qt::white);
            p.setPen(Qt::white);
            p.setFont(uiFont(14));
            p.drawText(QRectF(sq.left(), sq.center().y() + dp(8), sq.width(), dp(24)), Qt::AlignCenter, m_page->status());
        }
        p.restore();
        if (hasFocus()) {
            p.setPen(QPen(Jb::brand(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(round);
        }
    }
    // Pressing a layer selects it and pressing beside the layers clears the choice. Whether it was
    // already chosen is noted before select() changes that, so the release can tell a first click
    // from a second one.
    void mousePressEvent(QMouseEvent *e) override
    {
        if (m_page->busy())
            return;
        m_pressAt = e->position();
        m_moved = false;
        m_held = layerAt(e->position());
        m_wasSelected = m_held >= 0 && m_held == m_page->selected();
        if (m_held < 0)
            m_page->select(-1);
        else
            m_page->select(m_held); // a drag starts by selecting
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (m_held < 0 || !(e->buttons() & Qt::LeftButton))
            return;
        const QPointF delta = e->position() - m_pressAt;
        // Less than 3 pixels of travel still counts as a click, so a shaky hand does not move the
        // layer. Once the drag has begun, small steps pass as well.
        if (!m_moved && delta.manhattanLength() < 3)
            return;
        m_moved = true;
        m_page->moveLayer(m_held, delta);
        // The start point follows the pointer, so each event hands moveLayer() just the step since
        // the previous one. Without this the distance would be added again each time.
        m_pressAt = e->position();
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        const int held = m_held;
        m_held = -1;
        // A click without a drag on a layer that was already chosen opens its text; the first
        // click merely chooses it.
        if (held >= 0 && !m_moved && m_wasSelected)
            startDetached(m_page->editText());
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        const int sel = m_page->selected();
        // Stage pixels per key press: 2 for fine placing, 10 with Shift.
        const double step = e->modifiers() & Qt::ShiftModifier ? 10 : 2;
        switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // With no layer to move, or while busy, the arrow goes on to the base class instead of
            // being swallowed.
            if (sel < 0 || m_page->busy())
                break;
            m_page->moveLayer(sel, e->key() == Qt::Key_Left    ? QPointF(-step, 0)
                                   : e->key() == Qt::Key_Right ? QPointF(step, 0)
                                   : e->key() == Qt::Key_Up    ? QPointF(0, -step)
                                                               : QPointF(0, step));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // editText() works on the chosen layer, or starts a new one when none is chosen.
            if (!m_page->busy())
                startDetached(m_page->editText());
            return;
        case Qt::Key_Escape:
            // Escape is used up here just while a layer is chosen. Otherwise it is passed on, so
            // it keeps its usual meaning.
            if (sel >= 0) {
                m_page->select(-1);
                return;
            }
            break;
        default:
            break;
        }
        MvView::keyPressEvent(e);
    }
    bool focusNextPrevChild(bool next) override
    {
        // Tab walks through the layers before it leaves the stage.
        const int n = int(m_page->texts().size());
        const int sel = m_page->selected();
        // With two layers and none chosen, Tab goes to 0, then 1, and then 2 is out of range, so
        // focus leaves. Backwards it enters at layer 1, then 0, then leaves.
        const int to = next ? sel + 1 : (sel < 0 ? n - 1 : sel - 1);
        if (n > 0 && to >= 0 && to < n) {
            m_page->select(to);
            return true;
        }
        // Clearing the choice on the way out makes the next walk start from an end again.
        m_page->select(-1);
        return MvView::focusNextPrevChild(next);
    }

private:
    // The checkerboard, made again only when its size or the dark flag changes.
    const QPixmap &checker(QSize size, bool d)
    {
        if (m_checker.size() != size || m_checkerDark != d) {
            m_checker = QPixmap(size);
            m_checker.fill(d ? QColor(0x1E2A36) : QColor(Qt::white));
            QPainter c(&m_checker);
            const QColor second = d ? QColor(0x243240) : QColor(0xE9ECF0);
            // Cells are coloured where column plus row is odd. The loops run until a cell would
            // start outside, so the last row and column may be cut by the pixmap's edge.
            const int cell = 14;
            for (int y = 0; y * cell < size.height(); ++y)
                for (int x = 0; x * cell < size.width(); ++x)
                    if ((x + y) % 2 == 1)
                        c.fillRect(QRect(x * cell, y * cell, cell, cell), second);
            m_checkerDark = d;
        }
        return m_checker;
    }
    // The layers as paintStickerTexts paints them: each layer is painted once centred on
    // a canvas of the stage's size and moved into place, so a drag only moves a picture.
    void paintLayers(QPainter &p, QSizeF size)
    {
        const QList<StickerText> &texts = m_page->texts();
        const QSize px = size.toSize();
        const qreal ratio = devicePixelRatioF();
        // The cache goes by index. Pictures beyond the last layer are dropped; after a removal in
        // the middle the following entries differ from their layers and are painted again below.
        while (m_layers.size() > texts.size())
            m_layers.removeLast();
        for (int i = 0; i < texts.size(); ++i) {
            // The copy used as cache key has its position fixed at the centre, so two layers that
            // differ just in place compare equal. This is why dragging does not repaint the text.
            StickerText centred = texts.at(i);
            centred.x = 0.5;
            centred.y = 0.5;
            if (i >= m_layers.size())
                m_layers.append(Layer{});
            Layer &cached = m_layers[i];
            // Besides the layer itself, a new stage size or pixel ratio also makes the cached
            // picture stale.
            if (!(cached.layer == centred) || cached.image.size() != px * ratio) {
                cached.layer = centred;
                cached.image = QImage(px * ratio, QImage::Format_ARGB32_Premultiplied);
                cached.image.setDevicePixelRatio(ratio);
                cached.image.fill(Qt::transparent);
                QPainter c(&cached.image);
                paintStickerTexts(c, size, {centred});
            }
            // Positions are fractions of the box and the cached picture has the text at 0.5. A
            // layer at x = 0.75 in a 400 wide box is therefore drawn 100 to the right.
            const QPointF shift((texts.at(i).x - 0.5) * size.width(), (texts.at(i).y - 0.5) * size.height());
            p.drawImage(shift, cached.image);
        }
    }
    // The source scaled to its place, made again only for a new frame or a new size.
    // A moving source changes its frame all the time: its frames are scaled by the
    // painter's cheaper filter.
    const QPixmap &scaledSource(const QImage &frame, QSizeF size, bool moving)
    {
        const QSize target = size.toSize();
        // The cache key changes whenever the image's contents do, so an unchanged frame is
        // recognised without comparing pixels, for instance while a layer is dragged over a still.
        if (frame.cacheKey() != m_sourceKey || target != m_scaled.size()) {
            if (moving) {
                if (m_scaled.size() != target)
                    m_scaled = QPixmap(target);
                // The pixmap is reused from frame to frame, so the previous one must be wiped or
                // it would show through transparent parts of the new one.
                m_scaled.fill(Qt::transparent);
                QPainter s(&m_scaled);
                s.setRenderHint(QPainter::SmoothPixmapTransform);
                s.drawImage(QRect(QPoint(0, 0), target), frame);
            } else {
                m_scaled = QPixmap::fromImage(frame.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
            m_sourceKey = frame.cacheKey();
        }
        return m_scaled;
    }
    static void paintRing(QPainter &p, QPointF c, double r, const QColor &colour)
    {
        p.setPen(QPen(colour, dp(2.4), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts in sixteenths of a degree and anticlockwise: the arc starts at the top and
        // runs 270 degrees clockwise, which leaves the upper left quarter open.
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90 * 16, -270 * 16);
    }

    StickerEditorPage *m_page;
    QPixmap m_checker;
    bool m_checkerDark = false;
    QPixmap m_scaled;
    // The cache key of the frame that m_scaled was made from.
    qint64 m_sourceKey = 0;
    struct Layer {
        StickerText layer;
        QImage image;
    };
    // Cached text pictures, one for each layer in the page's order.
    QList<Layer> m_layers;
    QPointF m_pressAt;
    // The layer under the pressed button, or -1. It keeps moves and releases without a layer from
    // doing anything.
    int m_held = -1;
    bool m_moved = false;
    bool m_wasSelected = false;
};

// One tool of the tool bar: an icon (or the chosen emoji) over a label.
class EditorTool : public JbFocusPressable {
public:
    enum class Icon { crop, wand, undo, square, free, text, emoji };
    EditorTool(QString name, std::function<void()> onTap) : JbFocusPressable(QString(), std::move(onTap)), m_name(name)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        // The object name is the tool's identity: refresh() and tool() find a tool by it.
        setObjectName(name);
        setMinimumSize(dpi(60), dpi(64));
    }
    // Sets the whole look at once, and is called from refresh() each time, so no part of an
    // earlier state is left over. A non-empty glyph takes the place of the drawn icon and is added
    // to the label given to the base class.
    void show(Icon icon, const QString &label, bool highlighted, bool enabled, const QString &glyph = {})
    {
        m_icon = icon;
        m_label = label;
        m_highlighted = highlighted;
        m_glyph = glyph;
        setLabel(glyph.isEmpty() ? label : label + QLatin1Char(' ') + glyph);
        setActive(enabled);
        update();
    }
    QString label() const { return m_label; }
    bool highlighted() const { return m_highlighted; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), dp(12), dp(12));
        if (isActive() && (isPressed() || isHovered()))
            p.fillPath(shape, Jb::hoverWash(d));
        // Disabled wins over highlighted: a switched-on tool is also greyed while it cannot be
        // used.
        const QColor c = !isActive()  ? Jb::alpha(Jb::sub(d), 0.4)
                         : m_highlighted ? Jb::brand()
                                         : Jb::ink(d);
        const QRectF icon(width() / 2.0 - dp(12), dp(6), dp(24), dp(24));
        if (!m_glyph.isEmpty()) {
            QFont f = uiFont(22);
            // The emoji font is tried first; the interface font stays as the fallback for glyphs
            // it lacks.
            f.setFamilies({QStringLiteral("Noto Color Emoji"), f.family()});
            p.setFont(f);
            p.setPen(c);
            p.drawText(icon.adjusted(-dp(6), -dp(4), dp(6), dp(4)), Qt::AlignCenter, m_glyph);
        } else {
            paintIcon(p, icon, c);
        }
        p.setPen(c);
        p.setFont(uiFont(12));
        p.drawText(QRectF(dp(2), icon.bottom() + dp(4), width() - dp(4), height() - icon.bottom() - dp(4)),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_label);
        paintFocusRing(p, shape);
    }

private:
    // Draws the icons as strokes in a 24 dp square, with 3 dp kept free at each side, so they take
    // the tool's colour and stay sharp at any scale.
    void paintIcon(QPainter &p, const QRectF &r, const QColor &c) const
    {
        p.setPen(QPen(c, dp(2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QRectF in = r.adjusted(dp(3), dp(3), -dp(3), -dp(3));
        switch (m_icon) {
        case Icon::crop:
            p.drawPolyline(QPolygonF{QPointF(in.left() + dp(4), in.top()), QPointF(in.left() + dp(4), in.bottom() - dp(4)),
                                     QPointF(in.right(), in.bottom() - dp(4))});
            p.drawPolyline(QPolygonF{QPointF(in.left(), in.top() + dp(4)), QPointF(in.right() - dp(4), in.top() + dp(4)),
                                     QPointF(in.right() - dp(4), in.bottom())});
            break;
        case Icon::wand:
            p.drawLine(in.bottomLeft(), in.center() + QPointF(dp(3), -dp(3)));
            p.drawLine(QPointF(in.right() - dp(4), in.top()), QPointF(in.right() - dp(4), in.top() + dp(8)));
            p.drawLine(QPointF(in.right() - dp(8), in.top() + dp(4)), QPointF(in.right(), in.top() + dp(4)));
            break;
        case Icon::undo: {
            QPainterPath path;
            path.moveTo(in.left() + dp(2), in.center().y());
            // Starts at the left and sweeps 200 degrees clockwise; the two short lines below form
            // the arrow head at that starting end.
            path.arcTo(in.adjusted(dp(2), dp(2), -dp(2), -dp(2)), 180, -200);
            p.drawPath(path);
            p.drawPolyline(QPolygonF{QPointF(in.left() - dp(1), in.center().y() - dp(4)),
                                     QPointF(in.left() + dp(2), in.center().y()),
                                     QPointF(in.left() + dp(6), in.center().y() - dp(3))});
            break;
        }
        case Icon::square:
            p.drawRoundedRect(in, dp(2), dp(2));
            break;
        case Icon::free:
            p.drawRoundedRect(in.adjusted(0, dp(3), 0, -dp(3)), dp(2), dp(2));
            p.setPen(QPen(c, dp(1.2), Qt::DashLine));
            p.drawRoundedRect(in, dp(2), dp(2));
            break;
        case Icon::text:
            p.drawLine(in.topLeft() + QPointF(dp(1), dp(1)), in.topRight() + QPointF(-dp(1), dp(1)));
            p.drawLine(QPointF(in.center().x(), in.top() + dp(1)), QPointF(in.center().x(), in.bottom()));
            break;
        case Icon::emoji:
            p.drawEllipse(in.adjusted(0, dp(2), -dp(4), 0));
            p.drawArc(in.adjusted(dp(4), dp(7), -dp(8), -dp(3)), 200 * 16, 140 * 16);
            p.drawLine(QPointF(in.right() - dp(1), in.top() - dp(2)), QPointF(in.right() - dp(1), in.top() + dp(6)));
            p.drawLine(QPointF(in.right() - dp(5), in.top() + dp(2)), QPointF(in.right() + dp(3), in.top() + dp(2)));
            break;
        }
    }

    QString m_name;
    Icon m_icon = Icon::text;
    QString m_label;
    QString m_glyph;
    bool m_highlighted = false;
};

// ---- The page ----

StickerEditorPage::StickerEditorPage(StickerEditorInputs in, StickerPack pack, PickedFile file, QWidget *parent)
    : MvPage(parent), m_in(std::move(in)), m_pack(std::move(pack)), m_file(std::move(file))
{
    setObjectName(QStringLiteral("stickerEditor"));
    // Both are settled once from the picked file, before any widget is made, because they decide
    // which controls exist. A GIF is also animated, so code for videos has to test both.
    m_animated = animatedSource(m_file);
    m_gif = gifSource(m_file);
    // The caller may supply its own player factory; otherwise the player is made from the file's
    // path.
    if (!m_in.makePlayer)
        m_in.makePlayer = [](const QString &path) { return controllerForPath(path); };
    // The tap callbacks hold this weak pointer and test it, so one that runs after the page has
    // been deleted does nothing.
    const QPointer<StickerEditorPage> self(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, dpi(10));
    column->setSpacing(0);
    m_bar = new PageBar(L(QStringLiteral("制作表情")),
                        [](bool dark) { return dark ? QColor(0x0A101A) : QColor(0xF1F2F5); }, [self] {
                            if (self)
                                self->close();
                        });
    auto *doneButton = new EditorButton(L(QStringLiteral("完成")), EditorButton::Look::bold, [self] {
        if (self)
            startDetached(self->done());
    });
    m_done = doneButton;
    m_bar->setAction(doneButton);
    column->addWidget(m_bar);
    m_stage = new EditorStage(this);
    column->addWidget(m_stage, 1);

    // Just videos can be trimmed. For the others the sliders are not made, which is why refresh()
    // tests m_startSlider first.
    if (m_animated && !m_gif) {
        m_trim = new QWidget;
        auto *grid = new QVBoxLayout(m_trim);
        grid->setContentsMargins(dpi(20), dpi(4), dpi(20), dpi(4));
        // Builds one line of label, slider and value, and hands the slider and value label back
        // through the reference parameters.
        const auto row = [&](const QString &label, QSlider *&slider, QWidget *&value) {
            auto *r = new QHBoxLayout;
            auto *name = new JbText(label, [] {
                JbTextStyle s;
                s.size = 13;
                s.colour = [](bool dark) { return Jb::sub(dark); };
                return s;
            }());
            name->setFixedWidth(dpi(64));
            r->addWidget(name);
            slider = new QSlider(Qt::Horizontal);
            slider->setAccessibleName(label);
            styleStickerSlider(slider);
            r->addWidget(slider, 1);
            JbTextStyle right;
            right.size = 13;
            right.alignment = Qt::AlignRight;
            value = new JbText(QString(), right);
            value->setFixedWidth(dpi(48));
            r->addWidget(value);
            grid->addLayout(r);
        };
        row(L(QStringLiteral("开始")), m_startSlider, m_startValue);
        row(L(QStringLiteral("时长")), m_lengthSlider, m_lengthValue);
        // Slider units are milliseconds: an arrow key moves 0.1 s and a page step 0.5 s.
        m_startSlider->setSingleStep(100);
        m_startSlider->setPageStep(500);
        m_lengthSlider->setSingleStep(100);
        m_lengthSlider->setPageStep(500);
        connect(m_startSlider, &QSlider::valueChanged, this, [this](int ms) {
            if (!m_startSlider->signalsBlocked())
                setStart(ms / 1000.0);
        });
        connect(m_lengthSlider, &QSlider::valueChanged, this, [this](int ms) { setLength(ms / 1000.0); });
        column->addWidget(m_trim);
    }

    auto *tools = new QWidget;
    tools->setObjectName(QStringLiteral("stickerEditorTools"));
    auto *toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(dpi(24), dpi(8), dpi(24), dpi(8));
    const auto addTool = [&](const QString &name, std::function<void()> tap) {
        auto *t = new EditorTool(name, std::move(tap));
        m_tools.append(t);
        toolRow->addWidget(t, 1);
    };
    // Stills can be cropped and cut out here. A moving source gets the choice between square and
    // its own shape instead, which is sent with the upload as a crop.
    if (!m_animated) {
        addTool(QStringLiteral("crop"), [self] {
            if (self)
                startDetached(self->crop());
        });
        addTool(QStringLiteral("cutout"), [self] {
            if (self)
                startDetached(self->toggleCutout());
        });
    } else {
        addTool(QStringLiteral("square"), [self] {
            if (self)
                self->toggleSquare();
        });
    }
    addTool(QStringLiteral("text"), [self] {
        if (self)
            startDetached(self->editText());
    });
    addTool(QStringLiteral("emoji"), [self] {
        if (self)
            startDetached(self->chooseEmoji());
    });
    column->addSpacing(dpi(8));
    auto *toolCard = new QHBoxLayout;
    toolCard->setContentsMargins(dpi(16), 0, dpi(16), 0);
    toolCard->addWidget(tools);
    column->addLayout(toolCard);

    m_loop = new QTimer(this);
    m_loop->setInterval(kLoopMs);
    connect(m_loop, &QTimer::timeout, this, [this] { loopTick(); });
    // Has to come after the stage, done button, sliders and tools are made, since it touches all
    // of them.
    refresh();
    // Loading starts once the page's first frame is up.
    QTimer::singleShot(0, this, [self] {
        if (self)
            startDetached(self->load());
    });
}

// Stops the loop and lets go of the player while the stage still exists; child widgets are deleted
// later, by the base class.
StickerEditorPage::~StickerEditorPage()
{
    if (m_loop)
        m_loop->stop();
    m_video.reset();
}

// The size of the finished sticker in pixels, used both for the stage and for composing, so what
// is shown matches what is made. Before a still is decoded it is a full square, which gives the
// empty stage a shape.
QSize StickerEditorPage::outputBox() const
{
    if (!m_animated)
        return m_image.isNull() ? QSize(kStickerEdge, kStickerEdge) : fitBox(m_image.width(), m_image.height());
    return stickerOutputBox(true, m_sourceSize, m_square);
}

// Whether done() may run. A still needs its decoded picture and a video an opened player;
// refresh() enables the done button by the same test.
bool StickerEditorPage::ready() const
{
    if (busy())
        return false;
    if (m_gif)
        return true;
    if (m_animated)
        return m_video && m_video->value().initialized;
    return !m_image.isNull();
}

QRectF StickerEditorPage::stageBox() const
{
    return m_stage->box();
}

QWidget *StickerEditorPage::stage() const
{
    return m_stage;
}

QWidget *StickerEditorPage::doneButton() const
{
    return m_done;
}

// Gives null for a tool this kind of source does not have, such as "crop" for a video.
QWidget *StickerEditorPage::tool(const QString &name) const
{
    for (EditorTool *t : m_tools)
        if (t->objectName() == name)
            return t;
    return nullptr;
}

QWidget *StickerEditorPage::initialFocus()
{
    return m_tools.isEmpty() ? nullptr : m_tools.first();
}

void StickerEditorPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = Jb::darkOf(this);
    p.fillRect(rect(), d ? QColor(0x0A101A) : QColor(0xF1F2F5));
    // The tool bar's card.
    if (!m_tools.isEmpty()) {
        // The card is painted by the page behind the tools. Its geometry can be used directly
        // because the tools' container is a direct child of the page.
        QWidget *card = m_tools.first()->parentWidget();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::surface(d));
        p.drawRoundedRect(QRectF(card->geometry()), dp(16), dp(16));
    }
}

void StickerEditorPage::envChanged(int)
{
    update();
}

// Brings the controls in line with the page's state. Square and emoji stay enabled while busy;
// done() copies what it needs from them before it waits.
void StickerEditorPage::refresh()
{
    const bool idle = !busy();
    for (EditorTool *t : std::as_const(m_tools)) {
        const QString name = t->objectName();
        if (name == QLatin1String("crop"))
            t->show(EditorTool::Icon::crop, L(QStringLiteral("裁剪")), false, !m_image.isNull() && idle);
        else if (name == QLatin1String("cutout"))
            t->show(m_cutout ? EditorTool::Icon::undo : EditorTool::Icon::wand,
                    L(m_cutout ? QStringLiteral("恢复背景") : QStringLiteral("去背景")), m_cutout,
                    !m_image.isNull() && idle);
        else if (name == QLatin1String("square"))
            t->show(m_square ? EditorTool::Icon::square : EditorTool::Icon::free,
                    L(m_square ? QStringLiteral("正方形") : QStringLiteral("原比例")), m_square, true);
        else if (name == QLatin1String("text"))
            t->show(EditorTool::Icon::text, L(QStringLiteral("文字")), false, idle);
        else if (name == QLatin1String("emoji"))
            t->show(EditorTool::Icon::emoji, L(m_emoji.isEmpty() ? QStringLiteral("表情符号") : QStringLiteral("对应表情")),
                    false, true, m_emoji);
    }
    static_cast<MvPressable *>(m_done)->setActive(ready());
    if (m_startSlider) {
        const double end = trimStartEnd(m_duration, m_length);
        // The signals are blocked because setRange() and setValue() would report a change, which
        // would come back through setStart() as a seek and another refresh.
        const QSignalBlocker block(m_startSlider);
        // The range is set before the value, as a slider cuts its value to the range in force. A
        // 10 s clip with a 3 s window allows 0 to 7000; a 2 s clip used whole allows 0 to 0, and
        // the slider is disabled.
        m_startSlider->setRange(0, end > 0 ? int(std::lround(end * 1000)) : 0);
        m_startSlider->setValue(int(std::lround(std::clamp(m_start, 0.0, end) * 1000)));
        m_startSlider->setEnabled(end > 0 && !busy());
        static_cast<JbText *>(m_startValue)->setText(seconds(m_start));
        const QSignalBlocker blockLength(m_lengthSlider);
        m_lengthSlider->setRange(int(kMinLength * 1000), int(std::lround(trimLengthEnd(m_duration) * 1000)));
        m_lengthSlider->setValue(int(std::lround(m_length * 1000)));
        m_lengthSlider->setEnabled(!busy());
        static_cast<JbText *>(m_lengthValue)->setText(seconds(m_length));
    }
    m_stage->update();
}

// The text is stored before refresh(), so the stage repaints with the new words on its cover.
void StickerEditorPage::setStatus(const QString &status)
{
    m_status = status;
    refresh();
}

// For a source that cannot be used: says why and closes the page without a result.
void StickerEditorPage::fail(const QString &text)
{
    showCenterToast(this, text);
    close();
}

// Takes new picture bytes, from the file, the cropper or the cut-out. The encoded bytes and the
// decoded frame change together: the bytes feed the next crop or cut-out, the frame is painted and
// composed. Bytes that do not decode leave both as they were and close the page.
bool StickerEditorPage::decode(const QByteArray &bytes)
{
    const QImage frame = readFirst(bytes);
    if (frame.isNull()) {
        fail(L(QStringLiteral("读不出这张图片")));
        return false;
    }
    m_current = bytes;
    m_image = frame;
    refresh();
    return true;
}

// Videos are opened from the path, pictures and GIFs from the bytes in memory. m_source keeps the
// picked bytes unchanged, so that toggleCutout() can return to them.
QCoro::Task<> StickerEditorPage::load()
{
    if (m_animated && !m_gif) {
        co_await loadVideo();
        co_return;
    }
    if (m_file.bytes.isEmpty()) {
        fail(L(QStringLiteral("读不出这张图片")));
        co_return;
    }
    m_source = m_file.bytes;
    if (!decode(m_source))
        co_return;
    if (m_gif) {
        // A GIF is first decoded as a still for its size, then played. The buffer belongs to the
        // page because QMovie reads from it for as long as it plays.
        m_sourceSize = m_image.size();
        auto *buffer = new QBuffer(this);
        buffer->setData(m_source);
        m_movie = new QMovie(buffer, QByteArray(), this);
        // A sticker's GIF is short: its frames are decoded once, not on every loop.
        m_movie->setCacheMode(QMovie::CacheAll);
        connect(m_movie, &QMovie::frameChanged, m_stage, [this] { m_stage->update(); });
        m_movie->start();
        refresh();
    }
}

QCoro::Task<> StickerEditorPage::loadVideo()
{
    CoGuard alive(this);
    if (m_file.path.isEmpty()) {
        fail(L(QStringLiteral("读不出这个视频")));
        co_return;
    }
    // The player stays in a local variable until it has opened, so m_video is never seen half
    // opened.
    VideoPlayerPtr player = m_in.makePlayer(m_file.path);
    if (!player) {
        fail(L(QStringLiteral("读不出这个视频")));
        co_return;
    }
    bool opened = true;
    try {
        co_await player->initialize();
    } catch (const std::exception &) {
        // Just a flag is set here: fail() uses the page, and whether the page is still there is
        // tested first, below.
        opened = false;
    }
    if (!alive)
        co_return; // the player goes with `player`
    if (!opened) {
        fail(L(QStringLiteral("读不出这个视频")));
        co_return;
    }
    player->setVolume(0);
    player->setLooping(true); // the loop below keeps it inside the window
    m_video = std::move(player);
    const VideoPlayerValue v = m_video->value();
    m_duration = double(v.durationMs) / 1000.0;
    // Starts with the longest window allowed: 3 s of a 10 s clip, all of a 1.2 s clip.
    m_length = std::clamp(m_duration, kMinLength, kMaxLength);
    if (v.size.isValid() && !v.size.isEmpty())
        m_sourceSize = v.size;
    connect(m_video.get(), &VideoPlayer::frameChanged, m_stage, [this] { m_stage->update(); });
    // The player may report its size later, or a different one. The output box depends on it, so
    // the page follows; invalid sizes and repeats are ignored.
    connect(m_video.get(), &VideoPlayer::changed, this, [this] {
        const QSize s = m_video ? m_video->value().size : QSize();
        if (s.isValid() && !s.isEmpty() && s != m_sourceSize) {
            m_sourceSize = s;
            refresh();
        }
    });
    m_video->play();
    if (isVisible())
        m_loop->start();
    refresh();
}

// Keeps playback inside the window. With a start of 2 s and a length of 3 s, reaching 5 s jumps
// back to 2 s, as does any position before 1.8 s. The 0.2 s of slack lets a seek that lands
// slightly early stand, where it would otherwise be repeated on each tick.
void StickerEditorPage::loopTick()
{
    if (!m_video)
        return;
    const double p = double(m_video->value().positionMs) / 1000.0;
    if (p >= m_start + m_length || p < m_start - 0.2)
        m_video->seekTo(std::llround(m_start * 1000));
}

// Holds the start where the window still fits, and seeks at once so the preview shows the new
// first frame.
void StickerEditorPage::setStart(double s)
{
    m_start = std::clamp(s, 0.0, trimStartEnd(m_duration, m_length));
    if (m_video)
        m_video->seekTo(std::llround(m_start * 1000));
    refresh();
}

void StickerEditorPage::setLength(double s)
{
    // The inner max() keeps the upper limit from falling below the lower one for clips under half
    // a second, which std::clamp does not allow.
    m_length = std::clamp(s, kMinLength, std::max(kMinLength, std::min(m_duration, kMaxLength)));
    // The window stays inside the clip.
    m_start = std::clamp(m_start, 0.0, trimStartEnd(m_duration, m_length));
    refresh();
}

void StickerEditorPage::toggleSquare()
{
    m_square = !m_square;
    refresh();
}

// An index outside the list means no choice, stored as -1.
void StickerEditorPage::select(int index)
{
    m_selected = index >= 0 && index < m_texts.size() ? index : -1;
    m_stage->update();
}

// Moves a layer by a distance in stage pixels; the box's size goes along because positions are
// stored as fractions of it. The old area must be taken before the change, or the layer would
// leave a trace there.
void StickerEditorPage::moveLayer(int index, QPointF delta)
{
    if (index < 0 || index >= m_texts.size())
        return;
    // Only where the layer was and where it goes are painted again.
    const QRect was = m_stage->layerArea(m_texts.at(index));
    m_texts[index] = stickerTextMoved(m_texts.at(index), delta, m_stage->box().size());
    m_stage->update(QRegion(was) + m_stage->layerArea(m_texts.at(index)));
}

// Applies what the text sheet gave back. No value means it was dismissed and nothing changes. For
// an existing layer, empty text removes it; otherwise just the text and its style are taken over,
// so the layer stays where it was put. Without a valid index, non-empty text becomes a new, chosen
// layer.
void StickerEditorPage::tookText(int index, std::optional<StickerText> layer)
{
    if (!layer)
        return;
    if (index >= 0 && index < m_texts.size()) {
        if (layer->text.isEmpty()) {
            m_texts.removeAt(index);
            m_selected = -1;
        } else {
            StickerText kept = m_texts.at(index);
            kept.text = layer->text;
            kept.color = layer->color;
            kept.size = layer->size;
            kept.outline = layer->outline;
            m_texts[index] = kept;
        }
    } else if (!layer->text.isEmpty()) {
        m_texts.append(*layer);
        m_selected = int(m_texts.size()) - 1;
    }
    refresh();
}

QCoro::Task<> StickerEditorPage::editText()
{
    CoGuard alive(this);
    if (busy())
        co_return;
    // The index is noted before the sheet opens, so the answer goes to the layer that was being
    // edited.
    const int index = m_selected;
    std::optional<StickerText> editing;
    if (index >= 0 && index < m_texts.size())
        editing = m_texts.at(index);
    const std::optional<StickerText> got = co_await showTextSheet(this, editing);
    if (!alive)
        co_return;
    tookText(index, got);
}

QCoro::Task<> StickerEditorPage::chooseEmoji()
{
    CoGuard alive(this);
    if (!m_in.pickEmoji)
        co_return;
    // The function is copied into the coroutine: if the page is deleted during the wait, m_in goes
    // with it, and the running call must not lose its callable. The cropper, the service and the
    // upload are copied for the same reason.
    const auto pick = m_in.pickEmoji;
    const std::optional<QString> got = co_await pick(this);
    if (!alive || !got)
        co_return;
    m_emoji = *got;
    refresh();
}

// Works on the current picture, so crops build on one another and on a cut-out. The caller's
// cropper is preferred, else the crop page is opened. No result, or an empty one, leaves the
// picture alone.
QCoro::Task<> StickerEditorPage::crop()
{
    CoGuard alive(this);
    if (busy() || m_image.isNull())
        co_return;
    std::optional<QByteArray> png;
    if (m_in.crop) {
        const auto cropper = m_in.crop;
        png = co_await cropper(this, m_current);
    } else if (Navigator *nav = navigator()) {
        png = co_await nav->push<QByteArray>(new CropPage(m_current, QStringLiteral("裁剪表情")),
                                             RouteOptions::page(QStringLiteral("/stickers/editor/crop")));
    }
    if (!alive || !png || png->isEmpty())
        co_return;
    decode(*png);
}

QCoro::Task<> StickerEditorPage::toggleCutout()
{
    CoGuard alive(this);
    if (busy() || m_image.isNull())
        co_return;
    if (m_cutout) {
        // Switching back needs no request: the picked file's own bytes are decoded again. The flag
        // is cleared first because decode() refreshes the tool's label from it.
        m_cutout = false;
        decode(m_source);
        co_return;
    }
    const QByteArray picture = m_current.isEmpty() ? m_source : m_current;
    setStatus(L(QStringLiteral("正在去除背景…")));
    const StickerApi api = m_in.api;
    try {
        const QByteArray jpeg = shrinkForCutout(picture);
        if (jpeg.isEmpty())
            throw std::runtime_error("unreadable");
        // The service takes the picture as base64 text and answers with image bytes, which must
        // pass the read test below before anything on the page changes.
        const QByteArray png = co_await api.cutout(QString::fromLatin1(jpeg.toBase64()));
        if (!alive)
            co_return;
        // The cut-out must read before it replaces the picture.
        if (readFirst(png).isNull())
            throw ChatApiException(L(QStringLiteral("处理失败，请稍后再试")), 0, QString());
        // Flag and status are set before decode(), whose refresh() then shows the finished state
        // in one go.
        m_cutout = true;
        m_status.clear();
        decode(png);
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    } catch (const std::exception &) {
        if (alive)
            showCenterToast(this, L(QStringLiteral("去除背景失败")));
    }
    // Reached after success and after both kinds of error, so the busy cover does not stay up when
    // the request fails.
    if (alive)
        setStatus(QString());
}

// Draws the sticker afresh at output size from the decoded picture, not from the stage's scaled
// copy, so the window's size does not affect quality. The same text painter is used as on the
// stage, and layer positions are fractions, so the layout carries over.
QByteArray StickerEditorPage::composeStill() const
{
    const QSize box = outputBox();
    QImage canvas(box, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(QRectF(0, 0, box.width(), box.height()), m_image);
        paintStickerTexts(p, box, m_texts);
    }
    return pngOf(canvas);
}

// The text of a moving sticker as a transparent picture in the output size, without the source
// beneath. Layers holding nothing but spaces do not count; with no visible text the result is
// empty, and an empty string is sent for it.
QByteArray StickerEditorPage::overlayPng() const
{
    bool any = false;
    for (const StickerText &t : m_texts)
        any = any || !t.text.trimmed().isEmpty();
    if (!any)
        return {};
    const QSize box = outputBox();
    QImage canvas(box, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        paintStickerTexts(p, box, m_texts);
    }
    return pngOf(canvas);
}

QCoro::Task<> StickerEditorPage::done()
{
    CoGuard alive(this);
    if (busy() || !ready())
        co_return;
    // A sticker needs an emoji. If none was chosen yet it is asked for now, and dismissing the
    // picker just ends the attempt with the edits kept.
    if (m_emoji.isEmpty()) {
        if (!m_in.pickEmoji)
            co_return;
        const auto pick = m_in.pickEmoji;
        const std::optional<QString> got = co_await pick(this);
        if (!alive || !got || got->isEmpty())
            co_return;
        m_emoji = *got;
        refresh();
        // The page was not busy while the picker was open, so another step may have begun
        // meanwhile.
        if (busy())
            co_return;
    }
    setStatus(L(QStringLiteral("正在制作表情…")));
    const StickerApi api = m_in.api;
    const QString packID = m_pack.id;
    // A copy, since the emoji tool can still be used while the upload runs.
    const QString emoji = m_emoji;
    std::optional<StickerPack> made;
    try {
        // Stills go to the service as base64 without a URL; moving sources are uploaded first and
        // named by URL, without picture data.
        if (!m_animated) {
            const QByteArray png = composeStill();
            if (png.isEmpty())
                throw std::runtime_error("compose");
            made = co_await api.add(packID, QString(), QString::fromLatin1(png.toBase64()), emoji, StickerAddParams{},
                                    QString());
        } else {
            if (!m_in.upload)
                throw std::runtime_error("no upload");
            const auto upload = m_in.upload;
            PickedFile file = m_file;
            if (file.type.isEmpty()) {
                // The storage takes a type with every upload: the name's, or a GIF's.
                const QMimeType byName = QMimeDatabase().mimeTypeForFile(file.name, QMimeDatabase::MatchExtension);
                // For example, "clip.mp4" gives video/mp4. The type is found from the extension
                // alone, without opening the file, and an unknown extension falls back to plain
                // binary.
                file.type = m_gif ? QStringLiteral("image/gif")
                            : byName.isDefault() ? QStringLiteral("application/octet-stream")
                                                 : byName.name();
            }
            StickerAddParams params;
            // Crop, trim window and overlay are all fixed before the upload waits. The square tool
            // stays enabled, and a tap during the upload would otherwise leave the crop and the
            // overlay made for different shapes.
            params.crop = squareCrop(m_sourceSize, m_square);
            if (!m_gif) {
                params.start = m_start;
                params.length = m_length;
            }
            const QByteArray overlay = overlayPng();
            const QString url = co_await upload(file);
            if (!alive)
                co_return;
            made = co_await api.add(packID, url, QString(), emoji, params, QString::fromLatin1(overlay.toBase64()));
        }
    } catch (const ChatApiException &e) {
        if (alive)
            showCenterToast(this, e.message);
    } catch (const std::exception &) {
        if (alive)
            showCenterToast(this, L(QStringLiteral("处理失败，请稍后再试")));
    }
    // On failure the toast has been shown and the page stays open with its edits, ready for
    // another try. On success the page closes and hands the updated pack to whoever opened it.
    if (!alive)
        co_return;
    setStatus(QString());
    if (made)
        close(*made);
}

} // namespace mv::stickers
