#pragma once
// A text button of the moments screens ("完成", "重试", "删除", "从好友里选择"): text
// in a colour, optionally filled, a wash under the pointer and on keyboard focus.

#include "ui/toolkit/mv_pressable.h"

#include <QColor>

#include <functional>

namespace mv {

class MomentTextButton : public MvPressable {
    Q_OBJECT
public:
    // colour: the text's (or the fill's when filled); none: the accent.
    MomentTextButton(const QString &text, std::function<void()> onTap, std::optional<QColor> colour = std::nullopt,
                     bool filled = false, QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::optional<QColor> m_colour;
    bool m_filled;
};

} // namespace mv
