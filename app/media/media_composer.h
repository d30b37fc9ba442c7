#pragma once
// MediaComposer: the review card shown over the chat between picking media and sending
// it: the items one at a time, the current item's edit menu (markup and crop for a
// picture, trim for a video), a video's sound and quality, one caption with its emoji
// grid, and the send button. It shows a MediaComposerState and closes its route once
// the send callback accepted everything.

#include "bridge/video_player.h"
#include "media/media_composer_state.h"
#include "ui/toolkit/ui_env.h"

#include <QPointer>

#include <functional>
#include <optional>

class QPainter;
class QPlainTextEdit;

namespace mv {

class EmojiCell;

// A speaker, drawn in the box (the sound is on).
void paintSpeaker(QPainter &p, const QRectF &box, const QColor &colour);

class MvPressable;

class MediaComposer : public MvView {
    Q_OBJECT
public:
    // The pages an item is edited on (each awaits its page; none: the user left it).
    // Unset: the action does nothing.
    using PictureEditor = std::function<QCoro::Task<std::optional<QByteArray>>(QWidget *, QByteArray)>;
    struct Editors {
        PictureEditor markup;
        PictureEditor crop;
        std::function<QCoro::Task<std::optional<TrimmedClip>>(QWidget *, ComposerDraft)> trim;
    };

    MediaComposer(QList<PickedFile> files, MediaComposerState::Sender onSend, Editors editors = {},
                  QWidget *parent = nullptr);
    ~MediaComposer() override;

    MediaComposerState &state() { return *m_state; }
    // The current video's player (none for other items, or while it opens).
    VideoPlayer *player() const { return m_player.get(); }
    // Test seam: how a player is made for a file (controllerForPath by default).
    void setPlayerMaker(std::function<VideoPlayerPtr(QString)> maker) { m_makePlayer = std::move(maker); }
    // Opens the current item's video (only the current page plays).
    QCoro::Task<> openVideo();
    QPlainTextEdit *captionField() const { return m_caption; }
    // The card's controls in Tab order (for tests and screen readers).
    QList<QWidget *> controls() const;

    // Edit actions of the current item.
    QCoro::Task<> markup();
    QCoro::Task<> crop();
    QCoro::Task<> trim();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void envChanged(int changes) override;

private:
    // Opens the editor on the current picture and takes its PNG.
    QCoro::Task<> editPicture(PictureEditor editor);
    void refresh();
    void layoutCard();
    void closeCard();
    void openMenu();
    void toggleEmoji();
    int previewHeight() const;
    double chromeHeight() const;
    QRectF cardRect() const;

    MediaComposerState *m_state;
    Editors m_editors;
    MvPressable *m_close = nullptr;
    MvPressable *m_menu = nullptr;
    MvView *m_pager = nullptr;
    MvPressable *m_sound = nullptr;
    QList<MvPressable *> m_qualities;
    QPlainTextEdit *m_caption = nullptr;
    MvPressable *m_emoji = nullptr;
    MvPressable *m_send = nullptr;
    MvView *m_grid = nullptr;
    QList<EmojiCell *> m_cells;
    bool m_holdEmoji = false;
    bool m_closed = false;
    std::function<VideoPlayerPtr(QString)> m_makePlayer;
    VideoPlayerPtr m_player;
    int m_shownIndex = 0;
    int m_opening = 0; // which openVideo is the latest
};

} // namespace mv
