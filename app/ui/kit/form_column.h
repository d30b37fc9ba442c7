#pragma once
// FormColumn: the column of a form page. Children are stacked top to bottom with a
// gap in logical px before each; each child is stretched across the column or placed
// at its preferred width at the start, centre or end. The column is at most
// `maxWidth` wide and centred in its area, with side margins; when the area is taller
// than the content it may centre the content vertically. Hidden children take no
// space. Sizes follow the interface scale.
//
// FormScroll puts a column into a vertically scrolling area with a thin scroll bar.

#include "ui/toolkit/ui_env.h"

#include <QScrollArea>

#include <vector>

namespace mv {

class FormColumn : public MvView {
    Q_OBJECT
public:
    enum class Align { Fill, Start, Centre, End };

    explicit FormColumn(double maxWidth = 400, QWidget *parent = nullptr);

    // Adds a child; the column takes ownership.
    void add(QWidget *child, double gapBefore = 0, Align align = Align::Fill);
    void setMargins(double side, double top, double bottom);
    void setCentredVertically(bool centred);
    // Children whose height does not move the centred content (a notice that comes
    // and goes grows the column downwards instead of shifting what is above it).
    void setCentreIgnores(QList<QWidget *> children) { m_centreIgnores = std::move(children); }
    // Lays the children out again (after one changed its size or visibility).
    void relayout();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Item {
        QWidget *widget;
        double gap;
        Align align;
    };
    double contentHeight(double innerWidth, bool forCentring = false) const;
    double innerWidth(int width) const;
    double smallestTop() const;

    std::vector<Item> m_items;
    double m_maxWidth;
    double m_side = 24;
    double m_top = 24;
    double m_bottom = 24;
    bool m_centred = false;
    QList<QWidget *> m_centreIgnores;
    bool m_placing = false;
};

class FormScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit FormScroll(FormColumn *column, QWidget *parent = nullptr);
    FormColumn *column() const { return m_column; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void restyle();
    FormColumn *m_column;
};

} // namespace mv
