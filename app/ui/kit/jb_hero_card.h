#pragma once
// JbHeroCard: the large card at the top of profile pages: a column of content on a
// rounded card (radius 24) lit by a soft brand-blue glow from above, an optional tap
// action with the ink ripple, and a brand-blue border while selected.

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

class JbHeroCard : public MvView, public JbClipHost {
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
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void envChanged(int changes) override;

private:
    int place(int width, bool apply) const;

    QList<QWidget *> m_content;
    std::function<void()> m_onTap;
    bool m_selected;
    QMarginsF m_margin;
    JbInk m_ink;
};

} // namespace mv
