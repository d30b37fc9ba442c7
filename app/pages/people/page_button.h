#pragma once
// PageButton: the full-width button of the people and group pages, 46 high with a
// corner radius of 14: filled (white text on the accent colour) or outlined (the label
// in the accent colour inside an accent border, or a plain border while it is
// disabled). Enter and Space press it from the keyboard; its label is its accessible
// name.

#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"

namespace mv {

class PageButton : public MvPressable {
    Q_OBJECT
public:
    enum class Look { filled, outlined };
    PageButton(const QString &label, Look look, std::function<void()> onTap, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString text() const { return m_text.text(); }
    // A disabled button ignores taps and draws faded (filled) or with a plain border.
    void setEnabledLook(bool enabled);
    bool enabledLook() const { return m_enabled; }
    Look look() const { return m_look; }

    // The width that shows the whole label with the button's side room.
    int fittingWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void envChanged(int changes) override;

private:
    Look m_look;
    bool m_enabled = true;
    mutable TextBox m_text;
};

} // namespace mv
