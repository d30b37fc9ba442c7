#pragma once
// The name line above a group message (SenderLine) and the role chip (RoleTag) that
// marks the group's owner and administrators.

#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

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
    QColor roleColour() const;
    QString m_role;
    mutable TextBox m_text;
    PaintCache m_cache;
};

class SenderLine : public MvPressable {
    Q_OBJECT
public:
    SenderLine(const QString &name, const QColor &colour, const QString &role, std::function<void()> onTap,
               QWidget *parent = nullptr);

    // The colour the name is drawn in (deleted-account grey for deleted accounts).
    QColor nameColour() const;
    RoleTag *roleTag() const { return m_tag; }
    QRectF nameRect() const;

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
    QString m_name;
    QColor m_colour;
    RoleTag *m_tag = nullptr;
    mutable TextBox m_text;
    PaintCache m_cache;
};

} // namespace mv
