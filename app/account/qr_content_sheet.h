#pragma once
// The sheet that shows what a scanned code holds when it is not one of the
// application's own: the kind's icon and heading, a note, the rows (their values can be
// selected and copied), for web links a warning, and two buttons: copy (the sheet stays)
// and close, or for web links "open in the browser" (only http and https open).

#include "account/qr_content.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

class QScrollArea;

namespace mv {

class QrButton;

class QrContentSheet : public MvPage {
    Q_OBJECT
public:
    explicit QrContentSheet(QrContent content, QWidget *parent = nullptr);

    const QrContent &content() const { return m_content; }
    QrButton *copyButton() const { return m_copy; }
    QrButton *mainButton() const { return m_main; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QWidget *initialFocus() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    int bodyHeight(int width) const;
    void showSurfaceThrough();
    void copy();
    void openOrClose();

    QrContent m_content;
    QWidget *m_body;
    QScrollArea *m_scroll;
    QrButton *m_copy;
    QrButton *m_main;
};

// Shows what the text holds in a sheet; completes when the sheet closes.
QCoro::Task<void> showQrContent(QWidget *context, QString text);

} // namespace mv
