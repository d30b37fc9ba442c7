#pragma once
// The saved place of the main window: a 44-byte record of little-endian 32-bit signed
// integers (length 44, flags, show state, minimised x/y, maximised x/y, then the normal
// rectangle left, top, right, bottom), kept as the value "Window".

#include <QByteArray>
#include <QList>
#include <QRect>

#include <optional>

namespace mv {

struct WindowPlacement {
    static constexpr int kSize = 44;
    static constexpr int kRestoreToMaximized = 2;
    enum ShowState { Hidden = 0, Normal = 1, Minimized = 2, Maximized = 3 };

    int flags = 0;
    int showState = Normal;
    QPoint minPosition;
    QPoint maxPosition;
    QRect normal; // the window's normal (not maximised) geometry

    bool maximized() const { return showState == Maximized || (flags & kRestoreToMaximized); }

    QByteArray encode() const;
    // Nothing unless the bytes are exactly 44 long and the record says 44.
    static std::optional<WindowPlacement> decode(const QByteArray &bytes);
};

// The record is used only when its normal rectangle touches one of the screens.
bool PlacementOnScreen(const WindowPlacement &placement, const QList<QRect> &screens);

} // namespace mv
