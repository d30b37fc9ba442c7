#pragma once
// The frame the channel pages share: a column with the title bar, whose back button closes
// the page, over a body on the page's own background.

#include <QString>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace mv {

class MvPage;
class PageBar;

// The page's column, the bar already in it.
QVBoxLayout *channelPageColumn(MvPage *page, const QString &title, PageBar **bar = nullptr);
// A frameless scroll area that leaves the background to the page, holding `body`.
QScrollArea *channelPageScroll(QWidget *body);

} // namespace mv
