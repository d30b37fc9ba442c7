#pragma once
// The panel under the chat composer: the emoji picker and the sticker grid, with two
// chips at its foot to switch between them. The choice is remembered across chats and
// starts. Without a shelf (channels) the panel is the emoji picker alone.

#include "stickers/sticker_grid.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/ui_env.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace mv {
class EmojiPanel;
class RecentEmoji;
class StickerShelf;
} // namespace mv

namespace mv::stickers {

// The remembered mode: true when the panel last showed stickers.
bool rememberedStickerMode();
void rememberStickerMode(bool stickers);
// Forgets the mode read in this process (tests).
void forgetStickerModeRead();

class ChatSmilePanel : public MvView {
    Q_OBJECT
public:
    ChatSmilePanel(RecentEmoji &recent, std::function<void(const QString &)> onInput,
                   std::shared_ptr<StickerShelf> shelf, GridActions actions, QWidget *parent = nullptr);

    bool showsStickers() const { return m_stickers; }
    // Shows the other mode at once; while shown, the old body fades out over it (180 ms).
    void switchTo(bool stickers);
    // The old body is still fading out.
    bool fading() const;
    EmojiPanel *emojiPanel() const { return m_emoji; }
    StickerGrid *grid() const { return m_grid; }
    QList<MvPressable *> chips() const { return m_chips; }
    void focusFirst();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showMode(bool stickers);
    void place();

    RecentEmoji &m_recent;
    std::function<void(const QString &)> m_onInput;
    std::shared_ptr<StickerShelf> m_shelf;
    GridActions m_actions;
    bool m_stickers = false;
    EmojiPanel *m_emoji = nullptr;
    StickerGrid *m_grid = nullptr;
    QList<MvPressable *> m_chips;
    QPointer<QWidget> m_fade; // the old body fading out after a switch
};

} // namespace mv::stickers
