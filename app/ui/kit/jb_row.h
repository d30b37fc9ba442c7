#pragma once
// JbRow: one settings row (at least 52 px high): an optional icon tile, the title with
// an optional subtitle (wrapping where one line is too short for it), an optional value
// at the right, then a trailing element or a chevron. With a tap action the whole row
// is a control (ink, keyboard, accessible name: its title).

#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_ink.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

struct JbRowOptions {
    JbGlyph icon{};        // none: no tile
    JbTone tone = JbTone::blue();
    QString title{};
    QString subtitle{};    // empty: one line
    QString value{};       // empty: none
    QWidget *trailing = nullptr; // the row takes ownership
    std::function<void()> onTap{};
    bool danger = false;
    bool accent = false;
    bool selected = false;
    bool dim = false; // the title in the secondary colour (a row that only explains why not)
};

class JbRow : public JbPressable {
    Q_OBJECT
public:
    explicit JbRow(JbRowOptions options, QWidget *parent = nullptr);

    const JbRowOptions &options() const { return m_opt; }
    // Whether the chevron is drawn (no trailing element; not danger, accent or selected).
    bool showsChevron() const;
    // The tone the tile is drawn with (red for danger rows).
    JbTone tileTone() const;
    // Colour of the title for the current theme.
    QColor titleColour() const;
    // Whether the subtitle is cut short (with "…") at the row's width: each of its lines
    // wraps to three before it is.
    bool subtitleCut() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    struct Geometry {
        QRectF tile;
        QRectF title;
        QRectF subtitle;
        QRectF value;
        QRectF trailing;
        QRectF chevron;
        int height = 0;
    };
    Geometry layoutFor(int width) const;
    void refreshFonts();

    JbRowOptions m_opt;
    mutable TextBox m_title;
    mutable TextBox m_subtitle;
    mutable TextBox m_value;
};

} // namespace mv
