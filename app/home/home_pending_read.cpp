// Smallest bodies of operations that other areas fill; each completes and does nothing
// (or gives the neutral answer) until its area lands.

#include "home/home_page_state.h"

#include "home/home_mention_display.h"

namespace mv {

// The open chat's composer text (the composer area fills this from m_composer).
QString HomePageState::composerText() const { return {}; }


// Candidates of the mention book at each "@" (the composer's mention index fills this).
QList<std::pair<QString, QString>> HomePageState::mentionsNear(const Thread &thread, const QString &text)
{
    Q_UNUSED(thread);
    Q_UNUSED(text);
    return {};
}

// The banner card over the window (the home frame's banner view fills this).
QWidget *HomePageState::bannerView() { return nullptr; }

// Reading a channel thread (the channels area fills this).
QCoro::Task<> HomePageState::markChannelSeen(ThreadPtr thread)
{
    Q_UNUSED(thread);
    co_return;
}

} // namespace mv
