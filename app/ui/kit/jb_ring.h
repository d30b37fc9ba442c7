#pragma once
// JbRing: a circle outline in the brand gradient around a child (usually an avatar),
// the child inset by stroke + gap on every side.

#include "ui/toolkit/ui_env.h"

#include <QPointer>

namespace mv {

class JbRing : public MvView {
    Q_OBJECT
public:
    JbRing(QWidget *child, double stroke, double gap, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QPointer<QWidget> m_child;
    double m_stroke;
    double m_gap;
};

} // namespace mv
