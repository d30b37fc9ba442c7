/*
 * Holds the palette as light and dark pairs picked by a brightness flag, and works out gradients,
 * a name's avatar colour and initial, and the pixel width for avatar pictures. The bubble skin is
 * the one setting that can change, and it is shared by the whole process: mine() reads it on each
 * call, and setBubbleSkin() stores it before it broadcasts a theme change, so views that repaint
 * in response already get the new colour.
 */
#include "ui/kit/jb_style.h"

#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QWidget>

namespace mv {

namespace {
std::optional<MvBubbleSkin> g_skin;

// A QColor built from a QRgb ignores the alpha byte and comes out opaque, so the alpha (0 to 255)
// is set on its own: 0x14 is 20 of 255, about 8 %.
QColor rgba(QRgb rgb, int alpha)
{
    QColor c(rgb);
    c.setAlpha(alpha);
    return c;
}
} // namespace

QLinearGradient JbTone::gradient(const QRectF &rect) const
{
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, first);
    g.setColorAt(1, second);
    return g;
}

bool Jb::darkOf(const QWidget *context) { return isDark(context); }

QColor Jb::line(bool dark) { return dark ? rgba(0xFFFFFF, 0x14) : QColor(0xE4E9F0); }
QColor Jb::surface(bool dark) { return dark ? QColor(0x0F1623) : QColor(0xFFFFFF); }
QColor Jb::sub(bool dark) { return dark ? QColor(0x8696AD) : QColor(0x687588); }
QColor Jb::ink(bool dark) { return dark ? QColor(0xEEF3FA) : QColor(0x15202D); }
QColor Jb::theirs(bool dark) { return dark ? QColor(0x1A2537) : QColor(0xFFFFFF); }
QColor Jb::mine(bool dark)
{
    if (g_skin) {
        const QColor c = dark ? g_skin->dark : g_skin->light;
        // A skin may lack a colour for one brightness; an invalid one falls through to the
        // palette's own pair.
        if (c.isValid())
            return c;
    }
    return dark ? QColor(0x1F5BCE) : QColor(0xDDEDFF);
}
QColor Jb::accent(bool dark) { return dark ? QColor(0x5CB2FF) : QColor(0x1A7FFB); }
QColor Jb::accentMine(bool dark) { return dark ? QColor(0xD3E8FF) : QColor(0x1A7FFB); }
QColor Jb::field(bool dark) { return dark ? QColor(0x1C2739) : QColor(0xEEF2F7); }
QColor Jb::faint(bool dark) { return dark ? QColor(0x54647C) : QColor(0xB2BCCA); }
QColor Jb::page(bool dark) { return dark ? QColor(0x0F1623) : QColor(0xF1F4F9); }
QColor Jb::card(bool dark) { return dark ? QColor(0x172235) : QColor(0xFFFFFF); }
QColor Jb::hover(bool dark) { return dark ? QColor(0x1A2639) : QColor(0xF0F4F9); }
QColor Jb::hoverWash(bool dark) { return dark ? rgba(0xFFFFFF, 0x12) : rgba(0x15202D, 0x0D); }
QColor Jb::pick(bool dark) { return dark ? QColor(0x1F5BCE) : QColor(0xE5F0FF); }

QLinearGradient Jb::brandGradient(const QRectF &rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, QColor(0x39A4FD));
    g.setColorAt(0.5, QColor(0x1A7FFB));
    g.setColorAt(1, QColor(0x0B45EA));
    return g;
}

const QList<QColor> &Jb::avatarColors()
{
    static const QList<QColor> colours{QColor(0xE17076), QColor(0xFAA774), QColor(0xA695E7), QColor(0x7BC862),
                                       QColor(0x6EC9CB), QColor(0x65AADD), QColor(0xEE7AAE)};
    return colours;
}

int Jb::avatarColorIndex(const QString &name)
{
    uint64_t sum = 0;
    for (const QChar c : name)
        sum += c.unicode();
    // The 7 has to match the length of avatarColors(), which avatarColor() indexes with the
    // result. "Ab" gives 65 + 98 = 163 and 163 % 7 = 2; an empty name gives 0.
    return int(sum % 7);
}

QString Jb::initial(const QString &name)
{
    const QString t = name.trimmed();
    if (t.isEmpty())
        return QStringLiteral("?");
    return firstGrapheme(t).toUpper();
}

void Jb::setBubbleSkin(std::optional<MvBubbleSkin> skin)
{
    g_skin = skin;
    UiEnv::broadcastAll(UiChangeTheme);
}

std::optional<MvBubbleSkin> Jb::bubbleSkin() { return g_skin; }

int avatarPixels(double radius, double pixelRatio)
{
    // Radius 40 at ratio 2 is 160 pixels and gives 256; anything above 256 gives 512, even a
    // diameter of 600.
    const double px = 2.0 * radius * pixelRatio;
    if (px <= 128)
        return 128;
    if (px <= 256)
        return 256;
    return 512;
}

int avatarPixels(const QWidget *context, double radius)
{
    const double ratio = (context ? context->devicePixelRatioF() : 1.0) * UiEnv::instance().scale();
    return avatarPixels(radius, ratio);
}

} // namespace mv
