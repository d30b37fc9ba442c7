#include "stickers/sticker_page_frame.h"

#include "ui/kit/jb_style.h"
#include "ui/kit/kit_surface.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/navigator.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mv::stickers {

namespace {

// Paints the page's colour under a page body, in the look of the moment.
class PageFill : public QObject {
public:
    explicit PageFill(QWidget *body) : QObject(body) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *body = static_cast<QWidget *>(watched);
            QPainter p(body);
            p.fillRect(static_cast<QPaintEvent *>(event)->rect(), Jb::page(Jb::darkOf(body)));
        }
        return false;
    }
};

} // namespace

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
    f.scroll = jbScrollArea(); // the kit's thin bar, not the platform's
    f.scroll->setWidgetResizable(true);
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
    // The body paints the page's colour itself: an opaque body scrolls by moving its
    // pixels, and only the strip that comes into view is painted.
    body->setAutoFillBackground(false);
    body->setAttribute(Qt::WA_OpaquePaintEvent);
    body->installEventFilter(new PageFill(body));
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
