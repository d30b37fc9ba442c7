#pragma once
// Scrolling surfaces of the kit: JbSurface fills itself with a palette colour (the body
// of a scroll area, whose viewport paints nothing of its own), and jbScrollArea makes
// a frameless scroll area with the kit's thin scroll bars.

#include "ui/toolkit/ui_env.h"

#include <functional>

class QScrollArea;

namespace mv {

class JbSurface : public MvView {
    Q_OBJECT
public:
    explicit JbSurface(std::function<QColor(bool dark)> colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor(bool)> m_colour;
};

// A frameless scroll area; `horizontal` scrolls sideways instead of down.
QScrollArea *jbScrollArea(bool horizontal = false);

} // namespace mv
