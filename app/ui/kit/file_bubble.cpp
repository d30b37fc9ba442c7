/*
 * Draws a file message's row by hand: a page-shaped badge with the extension, then the name above
 * the size. The two text helpers work out the badge label and the size text, and the row calls
 * them on each paint.
 */
#include "ui/kit/file_bubble.h"

#include "ui/kit/jb_style.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace mv {

QString fileSizeText(int64_t bytes)
{
    // Negative sizes show as "0 B". Kilobytes are rounded to whole numbers and larger units keep
    // one decimal: 2048 bytes give "2 KB", 1572864 give "1.5 MB".
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(std::max<int64_t>(0, bytes));
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(qRound(bytes / 1024.0));
    if (bytes < int64_t(1024) * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(bytes / (1024.0 * 1024.0 * 1024.0), 0, 'f', 1);
}

QString fileBadgeText(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot must not be the first character, so ".profile" gives "FILE", as does a name ending
    // in a dot. "archive.tar.gz" gives "GZ".
    const QString ext = dot > 0 ? name.mid(dot + 1).left(4).toUpper() : QString();
    return ext.isEmpty() ? QStringLiteral("FILE") : ext;
}

FileRow::FileRow(const QString &, const QString &name, int64_t size, double width, std::function<void()> onOpen,
                 QWidget *parent)
    : JbFocusPressable(name, std::move(onOpen), parent), m_name(name), m_size(size), m_width(width)
{
    // A row that isn't active shows the plain arrow, so it doesn't look clickable.
    if (!isActive())
        setCursor(Qt::ArrowCursor);
}

// The width is given in unscaled units and scaled here.
QSize FileRow::sizeHint() const { return QSize(dpi(m_width + 8), dpi(52)); }

void FileRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath tapShape;
    tapShape.addRoundedRect(QRectF(rect()), dp(10), dp(10));
    if (isHovered() || isPressed())
        p.fillPath(tapShape, Jb::hoverWash(d));
    const QRectF badge(dp(2) + dp(2), (height() - dp(44)) / 2, dp(44), dp(44));
    QLinearGradient g(badge.topLeft(), badge.bottomRight());
    g.setColorAt(0, QColor(0x39A4FD));
    g.setColorAt(1, QColor(0x1766F4));
    // A page with a folded corner.
    QPainterPath page;
    // The outline runs clockwise from the top left, with three rounded corners and the top right
    // one cut off diagonally by the fold.
    const double fold = dp(12);
    page.moveTo(badge.left() + dp(8), badge.top());
    page.lineTo(badge.right() - fold, badge.top());
    page.lineTo(badge.right(), badge.top() + fold);
    page.lineTo(badge.right(), badge.bottom() - dp(8));
    page.quadTo(badge.right(), badge.bottom(), badge.right() - dp(8), badge.bottom());
    page.lineTo(badge.left() + dp(8), badge.bottom());
    page.quadTo(badge.left(), badge.bottom(), badge.left(), badge.bottom() - dp(8));
    page.lineTo(badge.left(), badge.top() + dp(8));
    page.quadTo(badge.left(), badge.top(), badge.left() + dp(8), badge.top());
    p.fillPath(page, g);
    // The flap lies just inside the cut; its translucent white lightens the gradient beneath it.
    QPainterPath corner;
    corner.moveTo(badge.right() - fold, badge.top());
    corner.lineTo(badge.right() - fold, badge.top() + fold - dp(3));
    corner.quadTo(badge.right() - fold, badge.top() + fold, badge.right() - dp(3), badge.top() + fold);
    corner.lineTo(badge.right(), badge.top() + fold);
    corner.closeSubpath();
    p.fillPath(corner, QColor(255, 255, 255, 90));
    p.setPen(Qt::white);
    p.setFont(uiFont(11, 700));
    // Lowering the top edge by 8 units moves the centred label down by 4, away from the fold.
    p.drawText(badge.adjusted(0, dp(8), 0, 0), Qt::AlignCenter, fileBadgeText(m_name));
    const double x = badge.right() + dp(10);
    // With dp(1) at one pixel and a row 260 wide, x is 4 + 44 + 10 = 58 and the text gets 260 - 58
    // - 6 = 196.
    const double w = width() - x - dp(6);
    // The name shortened in the middle so that the extension stays in view.
    const QFontMetricsF fm(uiFont(15, 500));
    p.setPen(Jb::ink(d));
    p.setFont(uiFont(15, 500));
    // The two lines stand on either side of the middle: in a row 52 high, the name takes 6 to 26
    // and the size 27 to 45.
    p.drawText(QRectF(x, height() / 2.0 - dp(20), w, dp(20)), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_name, Qt::ElideMiddle, w));
    p.setPen(Jb::sub(d));
    p.setFont(uiFont(13));
    p.drawText(QRectF(x, height() / 2.0 + dp(1), w, dp(18)), Qt::AlignLeft | Qt::AlignVCenter, fileSizeText(m_size));
    paintFocusRing(p, tapShape);
}

} // namespace mv
