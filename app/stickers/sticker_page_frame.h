#pragma once
// The frame the full sticker pages share: a bar with the title and the back arrow over
// a scrolling body that the page builds again on every change, keeping the scroll place
// and the keyboard focus (found again by object and accessible name).

#include <QString>

class QScrollArea;
class QWidget;

namespace mv {
class MvPage;
class PageBar;
} // namespace mv

namespace mv::stickers {

struct StickerPageFrame {
    PageBar *bar = nullptr;
    QScrollArea *scroll = nullptr;
};

StickerPageFrame buildStickerPageFrame(MvPage *page, const QString &title);
// Puts a new body in place of the old one.
void replaceStickerPageBody(QScrollArea *scroll, QWidget *body);

} // namespace mv::stickers
