#pragma once
// Where the kit's menus go: the anchored popup beside a clicked element and the cards
// of the message menu stage, as pure functions of the anchor, the window and the menu
// sizes (logical px, window coordinates).

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace mv {

// The widest the anchored panel grows to fit its longest entry.
inline constexpr double kAnchoredMenuMaxWidth = 360;
// The panel's size limits: at least 220 wide, else as wide as its longest entry up to
// kAnchoredMenuMaxWidth and the window's width less 8 px each side; at most
// max(window height − top and bottom safe insets − 16, 120) high.
QSizeF anchoredMenuSize(QSizeF content, QSizeF window, QMarginsF safe);
// The panel's rectangle for an anchor: below the anchor (6 px), or above it when it
// would end below the safe area; aligned to the anchor's left edge, or its right edge
// when the anchor's centre lies right of 55 % of the width; kept 8 px inside the safe
// area (the top/left bound wins when the range is empty). When it fits neither below
// nor above: beside the anchor (right, else left) when there is room, else shortened
// on the roomier side when that leaves at least 120; only then over the anchor.
QRectF anchoredMenuRect(QRectF anchor, QSizeF panel, QSizeF window, QMarginsF safe);

struct StageInput {
    QRectF bubble;                // the pressed bubble, window coordinates
    QSizeF window;
    std::optional<QRectF> area{}; // the chat view; none: the whole window
    QMarginsF safe{};
    double keyboard = 0;          // keyboard inset at the bottom
    bool own = false;
    bool service = false;
    double sideInset = 12;
    QSizeF header{};              // measured header card (empty: no header)
    QSizeF menu{};                // measured menu card
};

struct StageLayout {
    QRectF area;         // A
    double top = 0;      // T
    double bottom = 0;   // B
    double menuWidth = 0;
    double menuLeft = 0;
    double headerLeft = 0;
    double gap = 0;      // G: header height + 8, or 0
    bool fits = true;
    double startTop = 0; // the bubble's top in the chat (Y0)
    double targetTop = 0; // where the bubble goes when it fits (Y)
    // When it does not fit: the column from T to B, shifted down by shift × (1 − e).
    QRectF column;
    double columnShift = 0;

    // The bubble's top at eased progress e (fitting stage).
    double bubbleTopAt(double e) const { return startTop + (targetTop - startTop) * e; }
};

// The stage area: the given area, or the whole window when there is none or it spans
// the window's width.
QRectF stageArea(const std::optional<QRectF> &area, QSizeF window);
// The left edge of a card of width w beside the bubble (centred for service rows,
// right-aligned for own messages), kept between A's left + 8 and A's right − 8 − w.
double stageCardLeft(double w, const QRectF &bubble, const QRectF &area, bool own, bool service, double sideInset);
StageLayout stageLayout(const StageInput &in);

// Eased curves of the menus' motion.
double easeOutCubic(double v);
double easeOutBack(double v);

} // namespace mv
