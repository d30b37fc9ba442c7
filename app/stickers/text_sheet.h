#pragma once
// The sheet that adds, edits and deletes one text layer: the text (at most 40
// characters, with its counter), the palette, the size, the outline, and the buttons.
// It closes with a new layer of the trimmed text at (0.5, 0.82), with a layer of empty
// text for "删除文字" (the editor deletes the layer), or with nothing.

#include "stickers/sticker_texts.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <optional>

class QLineEdit;
class QSlider;

namespace mv::stickers {

class TextSheet : public MvPage {
    Q_OBJECT
public:
    // `editing`: the layer being edited, or none for a new one.
    explicit TextSheet(std::optional<StickerText> editing, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QSlider *sizeSlider() const { return m_size; }
    QColor colour() const { return m_colour; }
    double size() const { return m_sizeValue; }
    bool outline() const { return m_outline; }
    bool canConfirm() const;
    QWidget *confirmButton() const { return m_confirm; }
    QWidget *deleteButton() const { return m_delete; }
    QWidget *outlineSwitch() const { return m_outlineSwitch; }
    QList<QWidget *> swatches() const { return m_swatches; }

    void pick(const QColor &colour);
    void setOutline(bool on);
    void confirm();

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;
    QWidget *initialFocus() override;

private:
    void refresh();
    // The field's text and hint colours for the theme (its backdrop is painted here).
    void styleField();

    bool m_editing = false;
    QColor m_colour = Qt::white;
    double m_sizeValue = 0.13;
    bool m_outline = true;
    QLineEdit *m_field = nullptr;
    QWidget *m_counter = nullptr;
    QSlider *m_size = nullptr;
    QWidget *m_confirm = nullptr;
    QWidget *m_delete = nullptr;
    QWidget *m_outlineSwitch = nullptr;
    QList<QWidget *> m_swatches;
};

// Shows the sheet over the context's page: the layer, or none when dismissed.
QCoro::Task<std::optional<StickerText>> showTextSheet(QWidget *context, std::optional<StickerText> editing);

} // namespace mv::stickers
