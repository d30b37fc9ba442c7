#pragma once
// The name line above a group message (SenderLine) and the role chip (RoleTag) that
// marks the group's owner and administrators. A text bubble draws its name line itself,
// in the one picture of its box: there the line is a control without pixels of its own
// (focus, pointer and screen readers) and its chip is no widget.

#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <functional>
#include <optional>

namespace mv {

// The chip's text and colours, for whichever widget draws it (`on` is a widget on the
// surface the chip sits on: its theme and whether that is an own bubble).
class RoleChip {
public:
    explicit RoleChip(const QString &role);
    const QString &role() const { return m_role; }
    // Purple for the owner's label, green for any other.
    bool isOwner() const;
    QColor colour(const QWidget *on) const;
    // The translucent fill under the text.
    QColor chipTint(const QWidget *on) const;
    QSize size() const;
    // Follows a change of the language or the scale.
    void restyle(int changes);
    void paint(QPainter &p, const QRectF &box, const QColor &colour, const QColor &tint) const;

private:
    QColor roleColour(bool dark) const;
    QString m_role;
    mutable TextBox m_text;
};

class RoleTag : public MvView {
    Q_OBJECT
public:
    explicit RoleTag(const QString &role, QWidget *parent = nullptr);

    // Purple for the owner's label, green for any other.
    bool isOwner() const;
    QColor colour() const;
    // The translucent fill under the text, and a translucent colour over an opaque one.
    QColor chipTint() const;
    static QColor over(const QColor &tint, const QColor &under);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    RoleChip m_chip;
    PaintCache m_cache;
};

class SenderLine : public MvPressable {
    Q_OBJECT
public:
    enum class Drawn { Self, ByOwner };
    SenderLine(const QString &name, const QColor &colour, const QString &role, std::function<void()> onTap,
               QWidget *parent = nullptr, Drawn drawn = Drawn::Self);

    // The colour the name is drawn in (deleted-account grey for deleted accounts).
    QColor nameColour() const;
    // The chip as a widget (a line that draws itself), else nullptr.
    RoleTag *roleTag() const { return m_tag; }
    bool hasRole() const { return m_tag || m_chip; }
    // The chip's colours as it is drawn, whichever draws it (none without a role).
    QColor roleColour() const;
    QColor roleTint() const;
    QRectF nameRect() const;
    // The chip's rectangle in this line (empty without a role).
    QRect roleRect() const;
    // Draws the name and the chip as the line's own widgets would, the line's top-left
    // corner at `origin` (for an owner that draws the line: Drawn::ByOwner).
    void paintOn(QPainter &p, QPoint origin) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitTest(const QPointF &at) const override { return nameRect().contains(at); }
    void envChanged(int changes) override;

private:
    QSize tagSize() const;
    QString m_name;
    QColor m_colour;
    RoleTag *m_tag = nullptr;
    std::optional<RoleChip> m_chip; // the chip drawn by the owner
    bool m_byOwner = false;
    mutable TextBox m_text;
    PaintCache m_cache;
};

} // namespace mv
