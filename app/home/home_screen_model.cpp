// What the home frame reports to its controller: the geometry of a layout pass, the list
// width the user dragged, the banner dismissed. The frame reads the screen's state
// through screen() and changes it only through these.

#include "home/home_page_state.h"

#include <QWidget>

namespace mv {

void HomePageState::layoutChanged(const MvPane &pane, double listWidth)
{
    // A layout pass follows a build; it changes what the next one decides (split or
    // single pane), so it is recorded without asking for another build.
    m_screen.pane = pane;
    m_screen.listWidth = listWidth;
}

void HomePageState::setListWidth(double width)
{
    setState([&] { m_screen.savedListWidth = width; });
}

void HomePageState::dismissBanner()
{
    setState([&] { alerts().banner().reset(); });
}

void HomePageState::changeScreen(const std::function<void(HomeScreenModel &)> &change)
{
    setState([&] { change(m_screen); });
}

void HomePageState::attachFrame(QWidget *frame) { m_frameView = frame; }

void HomePageState::attachComposer(std::function<QString()> read, std::function<void(const QString &)> write)
{
    m_readComposer = std::move(read);
    m_writeComposer = std::move(write);
}

void HomePageState::setStanding(std::function<bool()> paneSplit, std::function<bool()> pageAbove)
{
    m_paneSplit = std::move(paneSplit);
    m_pageAbove = std::move(pageAbove);
}

} // namespace mv
