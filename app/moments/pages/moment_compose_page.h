#pragma once
// MomentComposePage ("发朋友圈"): the text, up to nine pictures or one video, the link
// preview, the people to remind and the audience; "发表" hands the draft to the hub
// and closes at once (the upload runs in the background). composeMoment opens it from
// the camera button after the media menu.

#include "moments/moment_compose.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QSet>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace mv {

class MomentsHub;
class MomentTextButton;
class JbRow;
class EmojiPanel;
class RecentEmoji;
class MomentComposeCell;
class MomentLinkCard;
class MvPressable;

// The media menu beside `opener`, the control that was tapped (kept inside the window):
// "从相册选择" (at most `max` files) and, with onText, "纯文字". Empty when nothing was
// picked. `context` outlives the menu (the opener may be rebuilt meanwhile); without
// it the opener is the context.
QCoro::Task<QList<PickedFile>> pickMomentMedia(QWidget *opener, int max, bool allowVideo = true,
                                               std::function<void()> onText = {}, QWidget *context = nullptr);
// The camera button's flow (`context` is the button): the media menu, then the compose page.
// `recent`: the account's recently used emoji, shared with the chats' panels.
QCoro::Task<void> composeMoment(QWidget *context, MomentsHub *hub, RecentEmoji *recent = nullptr);

class MomentComposePage : public MvPage {
    Q_OBJECT
public:
    MomentComposePage(MomentsHub &hub, QList<PickedFile> files, QWidget *parent = nullptr);
    ~MomentComposePage() override;

    // Opens picture i full size (the media viewer's preview of drafts is not built yet:
    // none leaves a tap on a picture without effect).
    std::function<void(int)> preview;
    // The account's recently used emoji (set by the opener; without it the page keeps
    // its own list under the account's key).
    RecentEmoji *recentEmoji = nullptr;

    MomentComposeState &state() { return *m_state; }
    QPlainTextEdit *editor() const { return m_editor; }
    MomentTextButton *publishButton() const { return m_publish; }
    void publish();
    QCoro::Task<bool> confirmLeave();
    QCoro::Task<void> pickAudience();
    QCoro::Task<void> pickMentions();
    // The media menu beside the add cell, then the picked files into the draft.
    QCoro::Task<void> addMore();
    // The emoji panel in place of the keyboard, or the keyboard back.
    void toggleEmoji();
    bool emojiShown() const;
    EmojiPanel *emojiPanel() const { return m_emojiPanel; }
    QWidget *emojiSwitch() const { return m_emojiSwitch; }
    // The link preview's card while one is shown (tests).
    MomentLinkCard *linkCard() const { return m_linkCard; }
    JbRow *remindRow() const { return m_remind; }
    JbRow *audienceRow() const { return m_audience; }
    // Every picture cell shows its decoded picture (pictures decode on a worker).
    bool picturesDecoded() const;
    // Picture i as its cell shows it (null until decoded).
    QImage cellPicture(int index) const;
    // The side cell pictures are decoded at: twice the cell's.
    int decodedSide() const { return m_cellSide; }

protected:
    bool willPop() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void envChanged(int changes) override;
    QWidget *initialFocus() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    // Shows, replaces or drops the link preview's card for the state's link.
    void showLink();
    void orderFocus();
    void onEdited();
    QCoro::Task<void> decodeCell(QString key, PickedFile file, int side);
    void hideEmoji();
    void settleLayout();
    void pickEmoji(const QString &emoji);
    MomentComposeCell *pictureCellAt(QPoint global) const;
    void dragMoved(MomentComposeCell *cell, QPoint global);
    void dragEnded(MomentComposeCell *cell, QPoint global);

    MomentsHub &m_hub;
    std::unique_ptr<MomentComposeState> m_state;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_counter = nullptr;
    QWidget *m_grid = nullptr;
    // Holds the link preview's card (m_linkCard) while one is shown.
    QWidget *m_linkBox = nullptr;
    MomentLinkCard *m_linkCard = nullptr;
    QWidget *m_rowsBox = nullptr;
    JbRow *m_remind = nullptr;
    JbRow *m_audience = nullptr;
    QVBoxLayout *m_column = nullptr;
    QScrollArea *m_scroll = nullptr;
    MomentTextButton *m_publish = nullptr;
    bool m_leaving = false;
    QString m_lastText;
    QStringList m_shownKey;
    // Decoded cell pictures by cellKey, and the keys being decoded.
    QHash<QString, QImage> m_cellImages;
    QSet<QString> m_decoding;
    int m_cellSide = 0;
    QWidget *m_ghost = nullptr; // the dragged picture under the pointer
    QWidget *m_emojiSwitch = nullptr;
    EmojiPanel *m_emojiPanel = nullptr;
    QVBoxLayout *m_emojiSlot = nullptr;
    std::unique_ptr<RecentEmoji> m_ownRecent;
    // The files the page was opened with, added once it is shown.
    QList<PickedFile> m_opening;
};

} // namespace mv
