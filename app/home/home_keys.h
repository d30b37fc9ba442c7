#pragma once
// HomeKeys: the desktop keys of the home screen, answered window-wide: stepping through
// the chats, search, settings, paste, Escape and typing straight into the open chat's
// composer; the chat-list search field's Escape and the search behind it. The
// controller owns it and it works through the controller's public operations and its
// screen record.

#include <QString>

class QKeyEvent;

namespace mv {

class ConversationState;
class HomePageState;
struct FocusHolder;

class HomeKeys {
public:
    // Made with the controller, which outlives it.
    explicit HomeKeys(HomePageState &home);

    // ---- Window-wide keys ----
    // A key the window saw; true when the home screen used it.
    bool deskKey(QKeyEvent *event);
    // Opens the chat `step` rows below (negative: above) the open one, wrapping round.
    void stepChat(int step);

    // ---- The chat-list search field ----
    bool onListSearchKey(FocusHolder *node, QKeyEvent *event);
    void onChatQuery();

    // ---- The live conversation's desk actions (Escape closing its search, paste, typing) ----
    bool chatDeskEscape();
    bool chatDeskPaste();
    bool chatDeskType(const QString &text);

private:
    // The home screen is the top page of its navigator (no page, dialog or menu over it).
    bool screenOnTop() const;
    // The widget with the keyboard focus is a control that Space works.
    static bool focusWorksSpace();
    // The open chat's live conversation (none: no chat view up).
    ConversationState *liveChat() const;

    HomePageState &m_home;
};

} // namespace mv
