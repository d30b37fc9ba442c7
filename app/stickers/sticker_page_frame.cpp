#include "stickers/sticker_page_frame.h"

#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/navigator.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mv::stickers {

StickerPageFrame buildStickerPageFrame(MvPage *page, const QString &title)
{
    page->setAccessibleName(title);
    page->setAttribute(Qt::WA_OpaquePaintEvent);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QPointer<MvPage> self = page;
    StickerPageFrame f;
    f.bar = new PageBar(title, [](bool d) { return Jb::page(d); }, [self] {
        if (self && self->route())
            self->route()->dismiss();
    });
    column->addWidget(f.bar);
    f.scroll = new QScrollArea;
    f.scroll->setFrameShape(QFrame::NoFrame);
    f.scroll->setWidgetResizable(true);
    f.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f.scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(f.scroll, 1);
    return f;
}

void replaceStickerPageBody(QScrollArea *scroll, QWidget *body)
{
    const QWidget *focused = scroll->widget() ? scroll->widget()->focusWidget() : nullptr;
    if (focused && !scroll->widget()->isAncestorOf(focused))
        focused = nullptr;
    const QString focusName = focused ? focused->objectName() + QLatin1Char('|') + focused->accessibleName() : QString();
    const int scrolled = scroll->verticalScrollBar()->value();
    delete scroll->takeWidget();
    scroll->setWidget(body);
    body->setAutoFillBackground(false); // the page's colour shows through
    scroll->verticalScrollBar()->setValue(scrolled);
    if (focusName.isEmpty())
        return;
    for (QWidget *w : body->findChildren<QWidget *>())
        if (w->focusPolicy() != Qt::NoFocus && w->objectName() + QLatin1Char('|') + w->accessibleName() == focusName) {
            w->setFocus();
            return;
        }
}

} // namespace mv::stickers
