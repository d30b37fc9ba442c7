#pragma once
// The open chat on screen: header (or the selection header, or the search bar), the
// notice and pin bars, the message area (the message list, the jump buttons and the
// mention panel) and the bottom area (composer, the one action of a read-only feed, or
// the selection bar), with the drop veil over everything. It is filled from the
// inputs (Conversation) on every rebuild and keeps its own state in ConversationState.

#include "chat/chat_widgets.h"
#include "chat/conversation_state.h"
#include "chat/message_list.h"
#include "chat/mic_hold_button.h"

#include <QPlainTextEdit>

class QLineEdit;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace mv {

class MuteCountdown;

class JbAvatar;
class AutoDeleteBadge;
class ConversationView;
class SmileSlot;
class StrangerBarView;

// The composer's text field: mirrors the MentionDraft both ways, hands keys to the
// state's handler first, never takes an input method's composition for a key, and
// colours mentions.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ComposerField(QWidget *parent = nullptr);
    void bind(std::shared_ptr<MentionDraft> draft, ConversationState *state);
    int lines() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // A pasted or dropped text above the send limit is refused with a notice.
    void insertFromMimeData(const QMimeData *source) override;

private:
    void pullFromDraft();
    void pushToDraft();
    void colourMentions();
    void fitHeight();

    std::shared_ptr<MentionDraft> m_draft;
    QPointer<ConversationState> m_state;
    QMetaObject::Connection m_link;
    QString m_lastText;
    bool m_syncing = false;
};

class ConversationView : public MvView {
    Q_OBJECT
public:
    explicit ConversationView(QWidget *parent = nullptr);
    ~ConversationView() override;

    // New inputs (the first call creates the state).
    void setInputs(Conversation inputs);
    ConversationState *state() const { return m_state; }
    ComposerField *composer() const { return m_field; }
    MvMessageList *messageList() const { return m_messages; }
    // The clipboard of the program (files first); none: the system clipboard's text only.
    std::function<QCoro::Task<QList<PickedFile>>()> clipboardFiles;

    // Its sections, for checks and pictures.
    QWidget *header() const { return m_header; }
    QWidget *searchBar() const { return m_searchBar; }
    ChatBar *pinBar() const { return m_pinBar; }
    ChatBar *noticeBar() const { return m_noticeBar; }
    StrangerBarView *strangerBar() const { return m_strangerBar; }
    MentionPanel *mentionPanel() const { return m_mentionPanel; }
    // The emoji panel's slot above the composer row, and the button that opens it.
    SmileSlot *smileSlot() const { return m_smile; }
    ChatIconButton *emojiButton() const { return m_emoji; }
    QWidget *composerArea() const { return m_composerArea; }
    QWidget *actionBar() const { return m_actionBar; }
    QWidget *selectionBar() const { return m_selectionBar; }
    DropVeil *dropVeil() const { return m_veil; }
    MicHoldButton *micButton() const { return m_mic; }
    RecordingBanner *recordingBanner() const { return m_banner; }
    QString actionText() const;
    bool sendShown() const;
    // How often the view was brought up to date with its inputs.
    int refreshes() const { return m_refreshes; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void refresh();
    MessageListInputs listInputs() const;
    void placeOverlays();
    void buildHeader(QVBoxLayout *column);
    void buildBottom(QVBoxLayout *column);
    void refreshHeader();
    void refreshBars();
    void refreshBottom();
    // The two jump buttons: shown, and their counts.
    void refreshJumps();
    // The member-mute note counting down to `until` (0: none).
    void showMuteNote(int64_t until);
    void pinLongPress();
    void insertEmoji(const QString &emoji);
    void followFocus(QWidget *old, QWidget *now);

    ConversationState *m_state = nullptr;
    bool m_refreshQueued = false;
    int m_refreshes = 0;

    QWidget *m_header = nullptr;
    ChatIconButton *m_back = nullptr;
    QWidget *m_avatarSlot = nullptr;
    QString m_avatarKey;
    QWidget *m_titleBlock = nullptr;
    TypingLine *m_typing = nullptr;
    QWidget *m_selectionHeader = nullptr;
    QLabel *m_selectionTitle = nullptr;
    QWidget *m_searchBar = nullptr;
    QLineEdit *m_searchField = nullptr;
    QLabel *m_searchStatus = nullptr;
    ChatIconButton *m_hitOlder = nullptr;
    ChatIconButton *m_hitNewer = nullptr;

    ChatBar *m_noticeBar = nullptr;
    ChatBar *m_pinBar = nullptr;
    PinMeter *m_pinMeter = nullptr;
    ChatIconButton *m_unpin = nullptr;
    StrangerBarView *m_strangerBar = nullptr;

    QWidget *m_messageArea = nullptr;
    MessageListState m_listState;
    MvMessageList *m_messages = nullptr;
    QWidget *m_list = nullptr;
    FloatJump *m_jumpMentions = nullptr;
    FloatJump *m_jumpBottom = nullptr;
    MentionPanel *m_mentionPanel = nullptr;

    QWidget *m_composerArea = nullptr;
    QWidget *m_editStrip = nullptr;
    QLabel *m_editText = nullptr;
    QWidget *m_replyStrip = nullptr;
    QLabel *m_replyText = nullptr;
    QWidget *m_inputRow = nullptr;
    ChatIconButton *m_attach = nullptr;
    ComposerField *m_field = nullptr;
    RecordingBanner *m_banner = nullptr;
    ChatIconButton *m_emoji = nullptr;
    SmileSlot *m_smile = nullptr;
    // The sticker strip for one emoji in the composer, and what it was made for.
    QWidget *m_hintSlot = nullptr;
    QString m_hintFor;
    void refreshStickerHints();
    ChatIconButton *m_send = nullptr;
    MicHoldButton *m_mic = nullptr;
    MicWaves *m_waves = nullptr;
    VoiceDraftBar *m_voiceBar = nullptr;
    QLabel *m_blockNote = nullptr;
    MuteCountdown *m_muteNote = nullptr; // the block note of a running member mute
    QWidget *m_friendRow = nullptr;
    QLabel *m_friendText = nullptr;
    QWidget *m_friendAdd = nullptr;

    QWidget *m_actionBar = nullptr;
    JbFocusPressable *m_action = nullptr;
    QWidget *m_selectionBar = nullptr;
    QLabel *m_selectionCount = nullptr;
    DropVeil *m_veil = nullptr;
};

} // namespace mv
