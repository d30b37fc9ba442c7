#pragma once
// JbGroup: the card of rows that frames every settings list: rows stacked full width
// in a rounded card (radius 16) with hairline dividers between them, an optional
// caption above, and a margin around. Without rows it takes no space at all.

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QMargins>

namespace mv {

class JbGroup : public MvView, public JbClipHost {
    Q_OBJECT
public:
    // Margins in logical px; most screens use 12 left and right, 6 top and bottom.
    // Divider inset: 58 for rows with an icon tile, 16 for rows without.
    JbGroup(QList<QWidget *> rows, const QString &caption = QString(), double dividerInset = 16,
            QMarginsF margin = QMarginsF(12, 6, 12, 6), QWidget *parent = nullptr);

    QList<QWidget *> rows() const { return m_rows; }
    int dividerCount() const { return m_rows.size() > 1 ? int(m_rows.size()) - 1 : 0; }
    // The card's rectangle (widget pixels).
    QRectF cardRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QPainterPath clipShape() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void envChanged(int changes) override;

private:
    struct Layout {
        double captionTop = 0;
        QRectF card;
        std::vector<QRect> rows;
        std::vector<double> dividers; // y of each divider's top
        int height = 0;
    };
    Layout layoutFor(int width) const;
    void place();

    QList<QWidget *> m_rows;
    QString m_caption;
    double m_inset;
    QMarginsF m_margin;
    mutable TextBox m_captionBox;
};

} // namespace mv
