#pragma once
// What the moments pages share: the scrolling column over the page's own background,
// and emptying a list of rows that may hold the control whose tap is being handled.

class QLayout;
class QScrollArea;
class QWidget;

namespace mv {

// A frameless scroll area showing `content`, transparent over the page's background.
QScrollArea *scrollingColumn(QWidget *content);
// Takes every item out of the layout; its widgets are hidden now and deleted once the
// event being handled is done.
void clearRows(QLayout *layout);

} // namespace mv
