#pragma once
// JbHeroCard: the large card at the top of profile pages: a column of content on a
// rounded card (radius 24) lit by a soft brand-blue glow from above, an optional tap
// action with the ink ripple (its accessible name: the names of its content), and a
// brand-blue border while selected.

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

class JbHeroCard : public JbPressable, public JbClipHost {
    Q_OBJECT
public:
    // Content is stacked top to bottom; a widget whose horizontal size policy expands
    // takes the full width, others their preferred width, centred.
    JbHeroCard(QList<QWidget *> content, std::function<void()> onTap = {}, bool selected = false,
               QMarginsF margin = QMarginsF(12, 6, 12, 6), QWidget *parent = nullptr);

    QRectF cardRect() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QPainterPath clipShape() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool hitTest(const QPointF &at) const override { return cardRect().contains(at); }
    void envChanged(int changes) override;

private:
    int place(int width, bool apply) const;

    QList<QWidget *> m_content;
    bool m_selected;
    QMarginsF m_margin;
};

} // namespace mv
