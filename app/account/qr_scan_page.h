#pragma once
// The scan page: a dark full page with the scan window (236 × 236, rounded, its four
// corners marked) in a dimmed mask, the close button and the title "扫一扫" on top, and
// near the bottom the hint, the error line and the button "从相册选择". This desktop
// has no camera scanner, so codes come from a picked picture, decoded on a worker and
// handled by QrScanFlow; the page closes with the flow's result.

#include "account/qr_scan.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace mv {

class QrButton;
class MvPressable;

class QrScanPage : public MvPage {
    Q_OBJECT
public:
    // `cardOwner` gives the user ID of a contact card's owner (or throws ChatApiException).
    explicit QrScanPage(std::function<QCoro::Task<QString>(QString code)> cardOwner, QWidget *parent = nullptr);

    QrScanFlow *flow() const { return m_flow; }
    QrButton *pickButton() const { return m_pick; }
    MvPressable *closeButton() const { return m_close; }
    // The scan window, page coordinates.
    QRectF scanWindow() const;

    // "从相册选择": one picture through the picker, then what it holds.
    QCoro::Task<void> pickPicture();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QrScanFlow *m_flow;
    QrButton *m_pick;
    MvPressable *m_close;
};

// Pushes the scan page as a full page; its result ("join:…", "group:…", "expired:" or
// a user ID), or nothing when the user left without one.
QCoro::Task<std::optional<QString>> scanMvQr(QWidget *context, std::function<QCoro::Task<QString>(QString code)> cardOwner);

} // namespace mv
