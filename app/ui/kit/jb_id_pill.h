#pragma once
// JbIdPill: the stadium-shaped pill with a public ID: "ID", the value, a copy icon (a
// tap anywhere copies) and optionally a QR button of its own. Both are controls
// (keyboard, accessible names "复制" and "二维码").

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

class JbIdPill : public MvPressable {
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
    void resizeEvent(QResizeEvent *event) override;
    bool hitTest(const QPointF &at) const override { return rect().contains(at.toPoint()) && !qrRect().contains(at); }
    void envChanged(int changes) override;

private:
    struct Zones {
        QRectF id, value, copy, qr;
    };
    Zones zonesFor(double width) const;
    void refreshFonts();

    bool m_hasQr;
    MvPressable *m_qr = nullptr;
    mutable TextBox m_id;
    mutable TextBox m_value;
};

} // namespace mv
