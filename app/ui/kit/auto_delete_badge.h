#pragma once
// AutoDeleteBadge: the white pill with the auto-delete mark ("1d", "7d", "15d", "30d")
// that sits on a chat's avatar; nothing at all for other values. Hovering shows how
// long messages are kept.

#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

namespace mv {

class AutoDeleteBadge : public MvView {
    Q_OBJECT
public:
    AutoDeleteBadge(int days, bool large, QWidget *parent = nullptr);

    QString mark() const { return m_mark; }
    // The font size the mark is drawn at (logical px): 10 for short marks, 8 for "15d"
    // and "30d".
    double markSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    void refresh();
    int m_days;
    bool m_large;
    QString m_mark;
    mutable TextBox m_text;
};

} // namespace mv
