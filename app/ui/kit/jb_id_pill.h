#pragma once
// JbIdPill: the stadium-shaped pill with a public ID: "ID", the value, a copy icon (a
// tap anywhere copies) and optionally a QR button of its own.

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

class JbIdPill : public MvView {
    Q_OBJECT
public:
    JbIdPill(const QString &value, std::function<void()> onCopy, std::function<void()> onQr = {},
             QWidget *parent = nullptr);

    // The QR button's rectangle (empty without a QR action).
    QRectF qrRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void envChanged(int changes) override;

private:
    struct Zones {
        QRectF id, value, copy, qr;
    };
    Zones zonesFor(double width) const;
    void refreshFonts();

    std::function<void()> m_onCopy;
    std::function<void()> m_onQr;
    mutable TextBox m_id;
    mutable TextBox m_value;
    int m_pressed = 0; // 1 pill, 2 QR
    bool m_qrHover = false;
};

} // namespace mv
