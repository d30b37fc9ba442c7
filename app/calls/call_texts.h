#pragma once
// What the call views say: the status line of the full-screen view, the floating chip's
// line, the mute hints, the permission bar's text, and the link colours.

#include "calls/call_session.h"

#include <QColor>
#include <QList>
#include <QString>

namespace mv {

QString callStatusText(const CallSession &call);
QString voiceChipText(const CallSession &call);

struct MuteHint {
    QString text;
    QColor colour;
    bool camera = false; // camera-off icon, else microphone-off
};
QList<MuteHint> micHints(const CallSession &call);
// The permission bar's text; empty when nothing is blocked.
QString permissionText(const CallSession &call);
QColor linkColour(CallLink link);

inline const QColor kCallRed{0xE5, 0x39, 0x35};
inline const QColor kCallGreen{0x3D, 0xCC, 0x85};
inline const QColor kCallAmber{0xFF, 0xB7, 0x4D};
inline const QColor kCallNeutral{0x21, 0x30, 0x49};
inline const QColor kCallBlue{0x1A, 0x7F, 0xFB};

} // namespace mv
