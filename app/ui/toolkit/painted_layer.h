#pragma once

#include <QPainter>
#include <QWidget>

#include <functional>

namespace mv {

// A layer that paints with its owner's function and lets every pointer event through to
// what lies under it: marks, rings and bars drawn over a child that would cover them.
class PaintedLayer : public QWidget {
public:
    PaintedLayer(std::function<void(QPainter &)> paint, QWidget *parent, bool antialiased = true)
        : QWidget(parent), m_paint(std::move(paint)), m_antialiased(antialiased)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, m_antialiased);
        m_paint(p);
    }

private:
    std::function<void(QPainter &)> m_paint;
    bool m_antialiased;
};

} // namespace mv
