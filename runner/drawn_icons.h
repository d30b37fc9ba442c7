#pragma once
// Icons the program draws itself: its own mark, the red unread badge over it, the
// badge alone, and the square initials picture used when a sender has no picture.

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>

class QPainter;

namespace mv {

// The count in decimal below 100, else "99+".
QString BadgeText(int64_t count);
// Where the badge sits on a size × size icon: flush with the bottom-right corner, its
// height 0.62 × size, a circle for one character, else a pill of 1.45 × the height
// (at most the whole width).
QRectF BadgeRect(int64_t count, double size);
// Draws one badge into the rectangle: an ellipse when it is not wider than high, else a
// pill; the text white and bold, shrunk until it fits the width (at most 6 times).
void DrawBadge(QPainter &painter, const QRectF &rect, int64_t count);
// The font size (pixels) DrawBadge uses for the text in a rectangle of that size.
double BadgeFontPixels(QPainter &painter, const QRectF &rect, int64_t count);

// The program's own mark at size × size.
QImage ProgramIcon(int size);
// The mark as an icon of 16 to 256 pixels whose pictures are drawn when asked for and
// not kept: the program's windows take it at start, before anything needs a picture.
QIcon ProgramIconSet();
// The base icon scaled to size × size with the badge in its bottom-right corner
// (no badge for a count of 0 or less).
QImage DrawBadgeIcon(const QImage &base, int64_t count, int size);
// A transparent size × size picture holding only the badge; null for a count of 0 or
// less.
QImage BadgeOnlyIcon(int64_t count, int size);

// The square initials picture: rows from top to bottom, each width × 4 bytes in the
// order blue, green, red, alpha, without padding. Empty: width and height 0.
struct InitialsPicture {
    int width = 0;
    int height = 0;
    QByteArray pixels;
    bool isEmpty() const { return width == 0; }
};
// The first character of the name that is not a space, tab, carriage return or line
// feed (a whole surrogate pair), upper-cased; empty when there is none.
QString AvatarInitial(const QString &name);
// 0 to 6: the sum of every UTF-16 unit of the name modulo 7.
int InitialsColorIndex(const QString &name);
// The initial in white on the name's colour; empty for a blank name or size ≤ 0.
InitialsPicture DrawInitialsAvatar(const QString &name, int size);

} // namespace mv
