#pragma once
// The strip of stickers above the composer when its text is one emoji: a tap sends the
// sticker instead of the emoji.

#include "services/sticker.h"
#include "ui/toolkit/ui_env.h"

#include <QList>

#include <functional>
#include <memory>

class QScrollArea;

namespace mv {
class StickerShelf;
}

namespace mv::stickers {

// The stickers the strip offers for the composer's text: none unless the trimmed text is
// one grapheme cluster holding an emoji, the panel is closed and nothing is being edited.
QList<Sticker> suggestionsFor(const StickerShelf *shelf, const QString &composerText, bool panelOpen, bool editing);

class StickerSuggestions : public MvView {
    Q_OBJECT
public:
    StickerSuggestions(QList<Sticker> stickers, std::function<void(const Sticker &)> onSend, QWidget *parent = nullptr);
    const QList<Sticker> &stickers() const { return m_stickers; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<Sticker> m_stickers;
    QScrollArea *m_scroll;
};

} // namespace mv::stickers
