/*
 * Keeps a wrapping text's height in step with its width: the hints derive the height from the
 * current width, and a resize asks for a new layout when they disagree.
 */
#include "stickers/wrapped_text.h"

#include <QResizeEvent>

namespace mv::stickers {

namespace {
constexpr double kFirstWidth = 240; // logical px, before the first layout
}

WrappedText::WrappedText(const QString &text, JbTextStyle style, QWidget *parent) : JbText(text, std::move(style), parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize WrappedText::sizeHint() const
{
    const int w = width() > 0 ? width() : dpi(kFirstWidth);
    return QSize(dpi(kFirstWidth), heightForWidth(w));
}

QSize WrappedText::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void WrappedText::resizeEvent(QResizeEvent *event)
{
    JbText::resizeEvent(event);
    // Height-only resizes and heights that already fit request nothing, which lets the layout
    // settle.
    if (event->oldSize().width() != width() && height() != heightForWidth(width()))
        updateGeometry();
}

} // namespace mv::stickers
