// Desktop keys of the home screen: chat stepping, search, settings, paste, Escape and
// typing straight into the composer, answered window-wide; the chat-list search
// field's Escape and the debounced message search behind it.

#include "home/home_keys.h"

#include "chat/conversation.h"
#include "chat/conversation_state.h"
#include "core/clock.h"
#include "core/detached.h"
#include "home/home_detail_host.h"
#include "home/home_lock_gate.h"
#include "home/home_nav.h"
#include "home/home_page_state.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/navigator.h"

#include <QApplication>
#include <QKeyEvent>

namespace mv {

HomeKeys::HomeKeys(HomePageState &home) : m_home(home) {}

bool HomeKeys::deskKey(QKeyEvent *event)
{
    // Behind the lock screen a key is left unused and does not count as input either.
    if (!event || m_home.lockShown())
        return false;
    // Noted before the type and page checks, so a key release, or a key pressed while another page
    // covers the home, still counts as input.
    m_home.presence().noteInput();
    if (event->type() != QEvent::KeyPress)
        return false;
    if (!m_home.mounted() || !screenOnTop())
        return false;
    const DeskKey what = deskKeyOf(event->key(), int(event->modifiers()), event->isAutoRepeat(), event->text());
    const HomeScreenModel &screen = m_home.screen();
    const bool split = m_home.pages().settingsSplit();
    // In the split layout a side page or an open settings section stands where the chat would.
    // With tab 2 and a section set, chatShown is false even with an active chat, so Find goes to
    // the chat list and Paste and Type do nothing.
    const bool detailShown = split && (screen.sidePage || (screen.tab == 2 && screen.settingsSection));
    const bool chatShown = m_home.active() && (split || screen.chatOpen) && !detailShown;
    switch (what) {
    case DeskKey::StepNext:
        stepChat(1);
        return true;
    case DeskKey::StepPrev:
        stepChat(-1);
        return true;
    case DeskKey::Find:
        if (chatShown) {
            m_home.changeScreen([](HomeScreenModel &s) { ++s.searchSerial; });
        } else {
            m_home.changeScreen([](HomeScreenModel &s) {
                s.tab = 0;
                s.sidePage.reset();
            });
            // The focus is given only after the frame that follows the tab change. By then the
            // controller may be gone or disposed, and dispose() drops the list search's focus
            // holder, so both are checked before it is read.
            const QPointer<HomePageState> self = &m_home;
            afterFrame(&m_home, [self] {
                if (self && self->mounted()) {
                    self->listSearch()->focused = true;
                    self->setState();
                }
            });
        }
        return true;
    case DeskKey::Settings:
        m_home.changeScreen([](HomeScreenModel &s) {
            s.tab = 2;
            s.sidePage.reset();
        });
        return true;
    case DeskKey::Paste:
        // chatDeskPaste comes last because it starts the paste. With the keyboard in a text field
        // the answer is false, which leaves the key to that field.
        return chatShown && !m_home.typingInField() && chatDeskPaste();
    case DeskKey::Escape:
        return !m_home.typingInField() && m_home.navigation().escape();
    case DeskKey::Type:
        // Space works the control the keyboard is on (a button, a sticker, a cell);
        // every other key types into the composer from anywhere in the chat.
        if (event->key() == Qt::Key_Space && focusWorksSpace())
            return false;
        return chatShown && !m_home.typingInField() && chatDeskType(event->text());
    case DeskKey::None:
        break;
    }
    return false;
}

void HomeKeys::stepChat(int step)
{
    const QList<ThreadPtr> list = m_home.sortedThreads();
    if (list.isEmpty())
        return;
    // Stays -1 when no chat is open or the open one is not in the list; stepIndex then picks the
    // row from that.
    int at = -1;
    const QString current = m_home.screen().activeKey.value_or(QString());
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->key() == current) {
            at = i;
            break;
        }
    }
    m_home.openThread(list.at(stepIndex(int(list.size()), at, step)), true);
}

bool HomeKeys::onListSearchKey(FocusHolder *node, QKeyEvent *event)
{
    if (!event || event->type() != QEvent::KeyPress || event->key() != Qt::Key_Escape)
        return false;
    // Escape works in two steps: the first press clears the typed text and runs the query again,
    // the next, on an empty field, gives up the focus. The key counts as used in either case.
    if (!m_home.listSearchText().text().isEmpty()) {
        m_home.setState([&] { m_home.listSearchText().clear(); });
        onChatQuery();
    } else if (node) {
        m_home.setState([&] { node->focused = false; });
    }
    return true;
}

void HomeKeys::onChatQuery()
{
    // The list filters by what is typed; the message search follows after a pause.
    m_home.setState();
    m_home.messageSearch().textChanged();
}

ConversationState *HomeKeys::liveChat() const
{
    // Both the hooks and their state may be null, so the callers check the result.
    const std::shared_ptr<ChatHooks> &hooks = m_home.chatHooks();
    return hooks ? hooks->state : nullptr;
}

bool HomeKeys::chatDeskEscape()
{
    ConversationState *state = liveChat();
    return state && state->deskEscape();
}

bool HomeKeys::chatDeskPaste()
{
    ConversationState *state = liveChat();
    if (!state)
        return false;
    // True means the paste was started; its outcome is not awaited.
    startDetached(state->deskPaste());
    return true;
}

bool HomeKeys::chatDeskType(const QString &text)
{
    ConversationState *state = liveChat();
    return state && state->deskType(text);
}

bool HomeKeys::focusWorksSpace()
{
    // Tests the Tab bit of the policy: Qt::StrongFocus contains it, Qt::ClickFocus does not, so a
    // widget focused only by clicking leaves Space to the composer.
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus->focusPolicy() & Qt::TabFocus);
}

bool HomeKeys::screenOnTop() const
{
    // With no screen widget, or one outside any route, nothing can be known to cover the home, so
    // it counts as on top.
    const auto *screen = qobject_cast<const QWidget *>(m_home.widget().screen.data());
    if (!screen)
        return true;
    const Route *route = Navigator::routeOf(screen);
    return !route || route->isCurrent();
}

} // namespace mv

namespace mv {

bool HomePageState::lockShown() const { return m_lockGate && m_lockGate->shown(); }

} // namespace mv
