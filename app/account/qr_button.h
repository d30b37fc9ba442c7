#pragma once
// The buttons of the QR screens: a rounded button filled in the brand blue with white
// text, outlined in the brand blue, or white with brand-blue text (over the dark scan
// page), with an optional icon before the text. Disabled buttons fade and take no tap.

#include "ui/kit/jb_icons.h"
#include "ui/toolkit/mv_pressable.h"

namespace mv {

class QrButton : public MvPressable {
    Q_OBJECT
public:
    enum class Look { filled, outlined, light };
    QrButton(Look look, const QString &text, std::function<void()> onTap, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setIcon(JbIcon icon);
    void setHeight(double logical);
    // A tap, as a person makes it (nothing while inactive).
    void click() { tap(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(dpi(80), sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Look m_look;
    QString m_text;
    JbIcon m_icon = JbIcon::None;
    double m_height = 48;
};

} // namespace mv
