// Desktop keys of the home screen: chat stepping, search, settings, paste, Escape and
// typing straight into the composer, answered window-wide; the chat-list search
// field's Escape and the debounced message search behind it.

#include "home/home_page_state.h"

#include "core/clock.h"
#include "core/detached.h"
#include "home/home_detail_host.h"
#include "home/home_lock_gate.h"
#include "home/home_nav.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/navigator.h"

#include <QKeyEvent>

namespace mv {

bool HomePageState::deskKey(QKeyEvent *event)
{
    if (!event || lockShown())
        return false;
    noteInput();
    if (event->type() != QEvent::KeyPress)
        return false;
    if (!m_mounted || !screenOnTop())
        return false;
    const DeskKey what = deskKeyOf(event->key(), int(event->modifiers()), event->isAutoRepeat(), event->text());
    const bool split = m_pages->settingsSplit();
    const bool detailShown = split && (m_screen.sidePage || (m_screen.tab == 2 && m_screen.settingsSection));
    const bool chatShown = active() && (split || m_screen.chatOpen) && !detailShown;
    switch (what) {
    case DeskKey::StepNext:
        stepChat(1);
        return true;
    case DeskKey::StepPrev:
        stepChat(-1);
        return true;
    case DeskKey::Find:
        if (chatShown) {
            setState([&] { ++m_screen.searchSerial; });
        } else {
            setState([&] {
                m_screen.tab = 0;
                m_screen.sidePage.reset();
            });
            const QPointer<HomePageState> self = this;
            afterFrame(this, [self] {
                if (self && self->m_mounted) {
                    self->listSearch()->focused = true;
                    self->setState();
                }
            });
        }
        return true;
    case DeskKey::Settings:
        setState([&] {
            m_screen.tab = 2;
            m_screen.sidePage.reset();
        });
        return true;
    case DeskKey::Paste:
        return chatShown && !typingInField() && chatDeskPaste();
    case DeskKey::Escape:
        return !typingInField() && escape();
    case DeskKey::Type:
        return chatShown && !typingInField() && chatDeskType(event->text());
    case DeskKey::None:
        break;
    }
    return false;
}

void HomePageState::stepChat(int step)
{
    const QList<ThreadPtr> list = sortedThreads();
    if (list.isEmpty())
        return;
    int at = -1;
    const QString current = m_screen.activeKey.value_or(QString());
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->key() == current) {
            at = i;
            break;
        }
    }
    openThread(list.at(stepIndex(int(list.size()), at, step)), true);
}

bool HomePageState::onListSearchKey(FocusHolder *node, QKeyEvent *event)
{
    if (!event || event->type() != QEvent::KeyPress || event->key() != Qt::Key_Escape)
        return false;
    if (!m_listSearchText.text().isEmpty()) {
        setState([&] { m_listSearchText.clear(); });
        onChatQuery();
    } else if (node) {
        setState([&] { node->focused = false; });
    }
    return true;
}

void HomePageState::onChatQuery()
{
    // The list filters by what is typed; the messages found on the server join it once
    // the message search exists.
    setState();
    if (m_listSearchText.text().trimmed().isEmpty())
        setState();
}

} // namespace mv

namespace mv {

bool HomePageState::lockShown() const { return m_lockGate && m_lockGate->shown(); }

bool HomePageState::screenOnTop() const
{
    const auto *screen = qobject_cast<const QWidget *>(m_inputs.screen.data());
    if (!screen)
        return true;
    const Route *route = Navigator::routeOf(screen);
    return !route || route->isCurrent();
}

} // namespace mv
