#pragma once
// PersonTile: one row of the people and group lists: an avatar, a title in semibold, a
// secondary subtitle of up to four lines, and an optional trailing widget or check box.
// With a tap action the row is a control (hover, keyboard, accessible name: its title).

#include "ui/toolkit/mv_pressable.h"

#include <QColor>

#include <optional>

namespace mv {

class JbText;

struct PersonTileInputs {
    QString title;
    QString subtitle;           // empty: one line
    QString avatarName;         // empty: the title
    QString face;
    std::optional<QColor> avatarColour;
    double avatarRadius = 22;
    std::optional<bool> checked; // a check box in front of the avatar
    QWidget *trailing = nullptr; // the row takes ownership
    std::function<void()> onTap;
};

class PersonTile : public MvPressable {
    Q_OBJECT
public:
    explicit PersonTile(PersonTileInputs in, QWidget *parent = nullptr);

    QString title() const { return m_in.title; }
    QString subtitle() const { return m_in.subtitle; }
    std::optional<bool> checked() const { return m_in.checked; }
    void setChecked(bool on);
    QWidget *trailing() const { return m_in.trailing; }

    QSize sizeHint() const override;
    // As tall as its lines at a width (a subtitle wraps and has up to four lines).
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRectF boxRect() const;
    PersonTileInputs m_in;
};

} // namespace mv
