#pragma once
// MvPane: the pane geometry of a home window, decided from its size and the display's
// hinges and folds. Every view that adapts to the window's width asks it. Also the
// width rules of the split row, the list width the user drags, the release rules of
// the single-pane slide and the floating tab bar's offsets. Pure: no widget.

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace mv {

// A display feature as the platform reports it (none on this platform today).
struct DisplayFeature {
    enum class Kind { Hinge, Fold, Cutout };
    Kind kind = Kind::Hinge;
    QRectF bounds;
};

struct MvPane {
    bool split = false;
    double listWidth = 0;    // default width of the list pane; the window width in single pane
    double dividerWidth = 1; // 1, or the width of the hinge the split follows
    bool fold = false;       // the split follows a hinge or fold

    // The hinge or fold to split along: tall (≥ 0.55 × height) and narrow (≤ 80 px);
    // the narrowest wins, the first listed among equally narrow ones.
    static std::optional<DisplayFeature> bookFold(QSizeF window, const QList<DisplayFeature> &features);
    static MvPane from(QSizeF window, const QList<DisplayFeature> &features = {});
    bool operator==(const MvPane &) const = default;
};

// Width rules of the split row (logical px).
inline constexpr double kMinListWidth = 260;
inline constexpr double kRailColumn = 73; // 72-px rail and its 1-px divider
// W − 380, clamped to 260..640.
double maxListWidth(double windowWidth);
// The list width a layout pass uses: the stored width clamped to 260..max unless the
// layout follows a fold; else the pane's own width.
double splitListWidth(const MvPane &pane, double windowWidth, std::optional<double> saved);
// One drag update of the grip: the new stored width.
double dragListWidth(double listWidth, double dx, double windowWidth);

// Release of the single-pane edge swipe: true closes the sliding view.
bool slideReleaseCloses(double value, double velocityRight);

// The floating tab bar of the single pane: its offset from the bottom and the inset
// the lists add below their last row, from the window's bottom padding.
struct TabBarInsets {
    double barOffset = 10;
    double contentInset = 82;
};
TabBarInsets tabBarInsets(double bottomPadding);

} // namespace mv
