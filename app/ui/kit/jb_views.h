#pragma once
// JbViews: a view counter: an eye icon and the count, in one colour.

#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

namespace mv {

class JbViews : public MvView {
    Q_OBJECT
public:
    JbViews(const QString &count, const QColor &colour, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    QColor m_colour;
    mutable TextBox m_count;
};

} // namespace mv
