#pragma once
// The kit's icons: line icons drawn on a 24-unit grid with round strokes, in any colour
// and size, crisp at every scale. JbGlyph is the icon input of the building blocks: a
// built-in icon or a painter of one's own.

#include "ui/toolkit/ui_env.h"

#include <QColor>
#include <QRectF>

#include <functional>

class QPainter;

namespace mv {

enum class JbIcon {
    None,
    ChevronRight,
    ChevronLeft,
    Close,
    Check,
    DoubleCheck,
    Copy,
    QrCode,
    Eye,
    Block,
    VolumeOff,
    Person,
    People,
    Bell,
    BellOff,
    Lock,
    Shield,
    Palette,
    Globe,
    Download,
    Info,
    Logout,
    Trash,
    Devices,
    Search,
    Settings,
    Star,
    Bookmark,
    File, // a page with its corner folded
    Link,
    Camera,
    Image,
    Edit,
    Phone,
    Video,
    Chat,
    Plus,
    Megaphone,
    Moon,
    Sun,
    Timer,
    Share,
    Mail,
    Key,
    Help,
    Smile,
    Pin,
    More,
    Send,
    PersonAdd,
    Heart,       // an outline: a like not given
    HeartFilled, // filled: a like given
};

// Draws the icon centred in the box, as large as the box's shorter side.
void paintJbIcon(QPainter &p, JbIcon icon, const QRectF &box, const QColor &colour);

class JbGlyph {
public:
    using Painter = std::function<void(QPainter &, const QRectF &, const QColor &)>;

    JbGlyph() = default;
    JbGlyph(JbIcon icon) : m_icon(icon) {}
    explicit JbGlyph(Painter painter) : m_painter(std::move(painter)) {}

    bool isNull() const { return m_icon == JbIcon::None && !m_painter; }
    JbIcon icon() const { return m_icon; }
    void paint(QPainter &p, const QRectF &box, const QColor &colour) const;

private:
    JbIcon m_icon = JbIcon::None;
    Painter m_painter;
};

// One icon standing alone in a layout, at a fixed side, in a colour for the brightness
// (default: the accent). It takes no keyboard focus and no clicks.
class JbIconView : public MvView {
public:
    JbIconView(JbIcon icon, int side, std::function<QColor(bool dark)> colour = {}, QWidget *parent = nullptr);
    JbIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JbIcon m_icon;
    std::function<QColor(bool dark)> m_colour;
};

} // namespace mv
