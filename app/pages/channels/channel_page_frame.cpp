/*
 * Builds the two parts of a channel page's frame: the outer column with its title bar, and a
 * see-through scroll area for the body. The caller adds its content to the returned column, below
 * the bar.
 */
#include "pages/channels/channel_page_frame.h"

#include "ui/kit/jb_style.h"
#include "ui/kit/kit_surface.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/navigator.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mv {

QVBoxLayout *channelPageColumn(MvPage *page, const QString &title, PageBar **bar)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Guarded, so the back button's handler does nothing once the page is gone.
    const QPointer<MvPage> self = page;
    auto *made = new PageBar(title, [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(made);
    // For callers that later change the title or add an action button.
    if (bar)
        *bar = made;
    return layout;
}

QScrollArea *channelPageScroll(QWidget *body)
{
    QScrollArea *scroll = jbScrollArea(); // the slim themed bar of the other pages
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(body);
    body->setAutoFillBackground(false); // after setWidget, which turns it on
    return scroll;
}

} // namespace mv
