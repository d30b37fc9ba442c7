#include "window_placement.h"

#include <QtEndian>

namespace mv {

QByteArray WindowPlacement::encode() const
{
    const qint32 fields[11] = {kSize,
                               flags,
                               showState,
                               minPosition.x(),
                               minPosition.y(),
                               maxPosition.x(),
                               maxPosition.y(),
                               normal.left(),
                               normal.top(),
                               normal.left() + normal.width(),
                               normal.top() + normal.height()};
    QByteArray out(kSize, '\0');
    for (int i = 0; i < 11; ++i)
        qToLittleEndian<qint32>(fields[i], out.data() + 4 * i);
    return out;
}

std::optional<WindowPlacement> WindowPlacement::decode(const QByteArray &bytes)
{
    if (bytes.size() != kSize)
        return std::nullopt;
    qint32 f[11];
    for (int i = 0; i < 11; ++i)
        f[i] = qFromLittleEndian<qint32>(bytes.constData() + 4 * i);
    if (f[0] != kSize)
        return std::nullopt;
    WindowPlacement p;
    p.flags = f[1];
    p.showState = f[2];
    p.minPosition = QPoint(f[3], f[4]);
    p.maxPosition = QPoint(f[5], f[6]);
    // Right and bottom are exclusive; a rectangle turned inside out is empty.
    const qint64 width = qint64(f[9]) - f[7];
    const qint64 height = qint64(f[10]) - f[8];
    if (width <= 0 || height <= 0 || width > 1'000'000 || height > 1'000'000)
        p.normal = QRect();
    else
        p.normal = QRect(f[7], f[8], int(width), int(height));
    return p;
}

bool PlacementOnScreen(const WindowPlacement &placement, const QList<QRect> &screens)
{
    if (placement.normal.isEmpty())
        return false;
    for (const QRect &screen : screens) {
        if (screen.intersects(placement.normal))
            return true;
    }
    return false;
}

} // namespace mv
