#pragma once
// MvMessageList: the open chat's message list. Newest at the bottom, rows built lazily
// on the toolkit's LazyList, older pages loaded at the top as the user scrolls (newer
// ones at the bottom while a jump slice shows), jumps to any message with a highlight,
// arrivals counted while scrolled up, mentions cleared once seen, and the delete
// animation. The state (MessageListState) is held by the owner and survives rebuilds.
//
//     auto *list = new MvMessageList(&m_listState, this);
//     list->setInputs(inputs);          // on every change of the chat
//     m_listState.jumpShown(), m_listState.arrivals()   // the jump button
//     mv::startDetached(list->goBottom());

#include "chat/message_list_inputs.h"
#include "chat/message_window.h"
#include "ui/toolkit/ui_env.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>

namespace mv {

class LazyList;
class MessageListSource;
class TextSelectionArea;
struct InlineVideoTarget;

class MvMessageList : public MvView {
    Q_OBJECT
public:
    explicit MvMessageList(MessageListState *state, QWidget *parent = nullptr);
    ~MvMessageList() override;

    void setInputs(const MessageListInputs &in);
    MessageListState *state() const { return m_state; }
    LazyList *list() const { return m_list; }
    TextSelectionArea *selection() const { return m_selection; }
    ScrollMetrics metrics() const;

    // Brings the message into view and highlights it, or shows the not-found toast.
    QCoro::Task<void> jumpTo(QString id);
    // Reveals and highlights a built row; false when it is not built.
    QCoro::Task<bool> revealJumped(QString id);
    // A tap on the quote strip of the message.
    QCoro::Task<void> jumpToQuote(TextMessage message);
    // The jump-to-bottom button.
    QCoro::Task<void> goBottom();
    // The next-mention button.
    QCoro::Task<void> nextMention();
    // The delete animation: rows photographed and crumbled; completes after 320 ms.
    QCoro::Task<void> disintegrate(QStringList ids);

    // The selection's copy menu at a point in window coordinates (logical px): copy the
    // selected text, or select the text of every message of the window.
    void openCopyMenu(QPointF windowPos);
    QCoro::Task<void> copyMenu(QPointF windowPos);
    void selectAllText();

    // The built row widget of a message (a MessageRow), or nullptr.
    QWidget *rowWidget(const QString &id) const;
    // Rows built since the list was made (for measurements).
    int64_t rowsBuilt() const;
    // Built rows built again because what they show changed (for measurements and tests).
    int64_t rowsRebuilt() const;

    // The video pictures of the rows in view, where their bubbles draw them.
    QList<InlineVideoTarget> videoTargets() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class MessageListSource;
    void onOffset();
    void reloadRows();
    void refreshMarks();
    void requestPages();
    QCoro::Task<void> runPage(PageRequest request);
    void rememberAnchor();
    void restoreAnchor();
    void queueMentionCheck();
    void checkMentionsInView();
    void attachRelay(DustRelay *relay);
    void toast(const QString &text);

    QPointer<MessageListState> m_state;
    LazyList *m_list = nullptr;
    MessageListSource *m_source = nullptr;
    TextSelectionArea *m_selection = nullptr;
    class InlineVideoOverlay *m_videos = nullptr;
    DustRelay *m_relay = nullptr;
    std::shared_ptr<void> m_relayToken;
    bool m_mentionQueued = false;
    bool m_started = false;
};

} // namespace mv
