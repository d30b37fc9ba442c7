#pragma once
// PageBar: the title bar of a pushed page, 56 high on the page's background: a round
// back button that closes the page, the title, and an optional action at the end.

#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

class JbRoundButton;

class PageBar : public MvView {
    Q_OBJECT
public:
    // `background` gives the bar's colour for a brightness; `onBack` runs on the back
    // button.
    PageBar(const QString &title, std::function<QColor(bool dark)> background, std::function<void()> onBack,
            QWidget *parent = nullptr);

    QString title() const { return m_title.text(); }
    void setTitle(const QString &title);
    // A widget at the end of the bar (the bar takes ownership).
    void setAction(QWidget *action);
    // The back button, as a person taps it.
    void tapBack();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The action is placed again when its size hint changes (a label that grows).
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    QRectF backRect() const;

    mutable TextBox m_title;
    std::function<QColor(bool)> m_background;
    std::function<void()> m_onBack;
    JbRoundButton *m_back = nullptr;
    QWidget *m_action = nullptr;
};

} // namespace mv
