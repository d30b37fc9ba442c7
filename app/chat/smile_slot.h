#pragma once
// The slot above the composer row that holds the emoji panel while it is open: it
// grows to the panel's height when the panel opens and shrinks to nothing when it
// closes (280 ms, easing out), anchored at its bottom edge. The panel is made when the
// slot opens and dropped when it has closed, so each opening shows the account's
// recent list as it stands then.

#include "stickers/chat_smile_panel.h"
#include "ui/kit/emoji_panel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace mv {


class SmileSlot : public QWidget {
    Q_OBJECT
public:
    explicit SmileSlot(QWidget *parent = nullptr);

    // Opens the panel for this recent list at this height (logical px) or closes it.
    // Opening again while open changes nothing.
    void setOpen(bool open, RecentEmoji *recent, double height);
    bool isOpen() const { return m_open; }
    // The emoji picker shown (none while the stickers show or the slot is closed).
    EmojiPanel *panel() const;
    // The panel with its sticker grid, when a shelf was given.
    stickers::ChatSmilePanel *stickerPanel() const;
    // The stickers of the next opening (no shelf: the emoji picker alone).
    void setStickers(std::shared_ptr<StickerShelf> shelf, stickers::GridActions actions);
    void focusFirst();

    // A picked emoji.
    std::function<void(const QString &emoji)> onPick;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanel();
    bool m_open = false;
    double m_height = 0; // the panel's full height, device px
    int m_serial = 0;
    QPointer<QWidget> m_panel;
    std::shared_ptr<StickerShelf> m_shelf;
    stickers::GridActions m_actions;
};

} // namespace mv
