#pragma once
// PersonTile: one row of the people and group lists: an avatar, a title in semibold, a
// secondary subtitle of up to four lines, and an optional trailing widget or check box.
// With a tap action the row is a control (hover, keyboard, accessible name: its title).

#include "ui/toolkit/mv_pressable.h"

#include <QColor>
#include <QStringList>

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

// One character of each script the texts hold, in the order met, and beyond ASCII one of
// each small block of the characters common to all scripts (where emoji and symbols
// fall): a short text that meets every face the texts need. Marks, spaces and controls
// are left out; at most `max` characters.
QString scriptSamples(const QStringList &texts, int max = 24);

// Readies, off screen, the faces that tiles with these titles and subtitles need. A text
// in a face not met before (a script's fallback font, in a size and weight) has the face
// looked up, loaded and its tables read while it is laid out and drawn, 10 to 20 ms,
// which the first row showing it would pay in its frame. Lays out and draws a tile with
// a sample of each script of the titles and subtitles, and the avatar of an initial of
// each script, at the pixel ratio of `like`. About a millisecond once the faces are met.
void warmPersonTiles(const QStringList &titles, const QStringList &subtitles, const QWidget *like);

} // namespace mv
