/*
 * Turns a window's size and folds into split or single-pane geometry. A fold with room on both
 * sides wins over the size rule, and the resulting pane supplies the list width unless a saved one
 * applies. No state is kept between calls.
 */
#include "home/home_pane.h"

#include <algorithm>

namespace mv {

std::optional<DisplayFeature> MvPane::bookFold(QSizeF window, const QList<DisplayFeature> &features)
{
    std::optional<DisplayFeature> kept;
    for (const DisplayFeature &f : features) {
        if (f.kind != DisplayFeature::Kind::Hinge && f.kind != DisplayFeature::Kind::Fold)
            continue;
        if (f.bounds.height() < 0.55 * window.height() || f.bounds.width() > 80)
            continue;
        if (!kept || f.bounds.width() < kept->bounds.width())
            kept = f;
    }
    return kept;
}

MvPane MvPane::from(QSizeF window, const QList<DisplayFeature> &features)
{
    const double w = window.width();
    const double h = window.height();
    if (const auto hinge = bookFold(window, features)) {
        const double x1 = hinge->bounds.left();
        const double x2 = hinge->bounds.right();
        // If either side is under 260 px, the fold is ignored and the size rule below decides.
        if (x1 >= kMinListWidth && w - x2 >= kMinListWidth)
            return MvPane{true, x1, std::max(x2 - x1, 1.0), true};
    }
    if (w >= 640 && h >= 560) {
        // A 1000 px window gives 400; 640 gives 256, raised to 300.
        const double list = std::clamp(0.4 * w, 300.0, 420.0);
        if (w - list >= kMinListWidth)
            return MvPane{true, list, 1, false};
    }
    return MvPane{false, w, 1, false};
}

// Windows under 640 still yield 260, so the callers' clamps never get an upper bound below their
// lower one.
double maxListWidth(double windowWidth) { return std::clamp(windowWidth - 380, kMinListWidth, 640.0); }

double splitListWidth(const MvPane &pane, double windowWidth, std::optional<double> saved)
{
    if (!pane.fold && saved)
        return std::clamp(*saved, kMinListWidth, maxListWidth(windowWidth));
    return pane.listWidth;
}

double dragListWidth(double listWidth, double dx, double windowWidth)
{
    return std::clamp(listWidth + dx, kMinListWidth, maxListWidth(windowWidth));
}

bool slideReleaseCloses(double value, double velocityRight) { return value < 0.72 || velocityRight > 700; }

TabBarInsets tabBarInsets(double bottomPadding)
{
    TabBarInsets out;
    // Padding 34 gives offset 28 and inset 100; padding 10 gives 8 and 80.
    out.barOffset = bottomPadding > 0 ? std::max(bottomPadding - 6, 8.0) : 10;
    out.contentInset = out.barOffset + 62 + 10;
    return out;
}

} // namespace mv
