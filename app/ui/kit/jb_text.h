#pragma once
// Text and spacing blocks for laying out kit screens: JbText draws a text in a kit
// style (size, weight, palette colour, line height, line limit, alignment) and follows
// theme, scale and language changes; JbGap is a fixed logical-pixel gap.

#include "ui/kit/jb_style.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

// The line height the kit uses where none is given: a little airier than the Latin
// default, tighter than the CJK font's own metrics.
inline constexpr double kJbNaturalLine = 1.3;

struct JbTextStyle {
    double size = 15;
    int weight = 400;
    // The colour for a brightness (default: Jb::ink).
    std::function<QColor(bool dark)> colour{};
    double lineHeight = kJbNaturalLine;
    int maxLines = 0; // 0: unlimited
    Qt::Alignment alignment = Qt::AlignLeft;
    double letterSpacing = 0;
};

class JbText : public MvView {
    Q_OBJECT
public:
    JbText(const QString &text, JbTextStyle style, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_box.text(); }
    // The colour the text is drawn in now.
    QColor colour() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    JbTextStyle m_style;
    mutable TextBox m_box;
};

class JbGap : public MvView {
    Q_OBJECT
public:
    explicit JbGap(double logical, QWidget *parent = nullptr);
    QSize sizeHint() const override;

private:
    double m_size;
};

} // namespace mv
