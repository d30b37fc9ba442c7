#pragma once
// A kit text that wraps to the width it is given: its preferred height follows its
// width, so scroll areas and dialogs that size by hints still show every line.

#include "ui/kit/jb_text.h"

namespace mv::stickers {

class WrappedText : public JbText {
    Q_OBJECT
public:
    WrappedText(const QString &text, JbTextStyle style, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace mv::stickers
