#pragma once
// The Jb kit's palette and colour rules: every screen takes its colours from here, so
// that a theme change switches every screen at once. Each accessor takes the widget it
// paints for (a subtree may be forced light or dark) or the brightness itself.

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace mv {

// A pair of colours used as a gradient behind white icons.
struct JbTone {
    QColor first;
    QColor second;

    // The linear gradient of the two colours from the top-left to the bottom-right corner.
    QLinearGradient gradient(const QRectF &rect) const;
    bool operator==(const JbTone &other) const = default;

    static JbTone violet() { return {QColor(0x7E93FF), QColor(0x4C61F0)}; }
    static JbTone blue() { return {QColor(0x39A4FD), QColor(0x1766F4)}; }
    static JbTone orange() { return {QColor(0xFFC25E), QColor(0xFF7B5A)}; }
    static JbTone pink() { return {QColor(0xFF8FB1), QColor(0xF2557F)}; }
    // Also the tone of every danger row.
    static JbTone red() { return {QColor(0xFF7B6B), QColor(0xEC3F62)}; }
    static JbTone grey() { return {QColor(0xA9B3C2), QColor(0x6E7A8C)}; }
    static JbTone teal() { return {QColor(0x3ADBB8), QColor(0x1FA3C8)}; }
    static JbTone green() { return {QColor(0x63DC8E), QColor(0x1FAE80)}; }
};

// The own-bubble colour the chat look puts into each theme (light and dark values).
struct MvBubbleSkin {
    QColor light;
    QColor dark;
};

class Jb {
public:
    // True when the widget draws dark.
    static bool darkOf(const QWidget *context);

#define MV_JB_COLOUR(name)                                                                                            \
    static QColor name(bool dark);                                                                                    \
    static QColor name(const QWidget *context) { return name(darkOf(context)); }
    MV_JB_COLOUR(line)       // hairlines, dividers, plain outlines
    MV_JB_COLOUR(surface)    // surfaces (also the ring around the muted badge)
    MV_JB_COLOUR(sub)        // secondary text, captions
    MV_JB_COLOUR(ink)        // primary text
    MV_JB_COLOUR(theirs)     // bubbles of other people
    MV_JB_COLOUR(mine)       // own bubbles (the bubble skin's colour when one is set)
    MV_JB_COLOUR(accent)     // links, icons, highlighted labels
    MV_JB_COLOUR(accentMine) // accent inside own bubbles
    MV_JB_COLOUR(field)      // input fields and round icon buttons
    MV_JB_COLOUR(faint)      // faint icons, chevrons
    MV_JB_COLOUR(page)       // page background
    MV_JB_COLOUR(card)       // cards and groups of rows
    MV_JB_COLOUR(hover)      // hovered row
    MV_JB_COLOUR(hoverWash)  // translucent hover wash
    MV_JB_COLOUR(pick)       // selected row
#undef MV_JB_COLOUR

    // Fixed colours, the same in both themes.
    static QColor danger() { return QColor(0xE53935); }
    static QColor brand() { return QColor(0x1A7FFB); }
    static QColor deletedGrey() { return QColor(0x9AA4AE); }
    // #39A4FD, #1A7FFB, #0B45EA from the top-left to the bottom-right corner.
    static QLinearGradient brandGradient(const QRectF &rect);
    // The colour at the given alpha (0..1).
    static QColor alpha(QColor colour, double a)
    {
        colour.setAlphaF(a);
        return colour;
    }

    // The seven avatar colours, index 0 to 6.
    static const QList<QColor> &avatarColors();
    // Index of a name's avatar colour: the sum of its UTF-16 code units modulo 7; the
    // name is used as it is (no trimming).
    static int avatarColorIndex(const QString &name);
    static QColor avatarColor(const QString &name) { return avatarColors().at(avatarColorIndex(name)); }
    // The first user-perceived character of the trimmed name, upper-cased; "?" for a
    // blank name.
    static QString initial(const QString &name);

    // The own-bubble colour of the chat look; nullopt: the palette's own pair.
    static void setBubbleSkin(std::optional<MvBubbleSkin> skin);
    static std::optional<MvBubbleSkin> bubbleSkin();
};

// The pixel width at which an avatar picture is requested: the diameter in physical
// pixels (2 × radius × pixel ratio) rounded up to 128, 256 or 512.
int avatarPixels(double radius, double pixelRatio);
// The same for a widget: its device pixel ratio times the interface scale.
int avatarPixels(const QWidget *context, double radius);

} // namespace mv
