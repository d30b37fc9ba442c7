#pragma once
// The parts the profile cards of the info pages share: the page's frame, a centred line
// of text and the card's avatar as a control.

#include "ui/kit/jb_text.h"
#include "ui/toolkit/mv_pressable.h"

#include <QColor>

#include <functional>

class QVBoxLayout;

namespace mv {

class FormColumn;
class MvPage;
class PageBar;

// The frame of an info page: its bar (the back arrow closes the page) over a scrolled
// column at most 640 wide, whose content the page fills.
struct CardPageFrame {
    PageBar *bar = nullptr;
    FormColumn *outer = nullptr; // the scrolled column holding `content` (for a section after it)
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
};
CardPageFrame cardPageFrame(MvPage *page, const QString &title);

// The end of an info page that shows what its chat shared: a separator band, then the
// shared-media tabs (which keep their tab bar at the top of the page's scroll view).
QWidget *sharedTabsSection(QWidget *tabs);

// A centred line of the card.
JbText *cardLine(const QString &text, double size, int weight, std::function<QColor(bool)> colour);

// The avatar of a card: a tap, Enter or Space runs onTap; without one it takes no focus.
class CardFace : public MvPressable {
    Q_OBJECT
public:
    CardFace(QWidget *avatar, std::function<void()> onTap, const QString &name, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace mv
