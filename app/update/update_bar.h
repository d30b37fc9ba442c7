#pragma once
// The update bar: a slim coloured bar any screen may place (sign-in page, home frame,
// version page). Invisible, taking no space, while no update is offered; otherwise red
// for a forced offer and blue for an optional one, with the action's label; a tap runs
// the update service's open(). Also the action label shared with the forced-update page and the
// line icons of the update and terms views.

#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QColor>
#include <QMarginsF>

class QPainter;

namespace mv {

class AppUpdate;

// Where the action's label is shown.
enum class UpdateLabelFor { Page, Bar };
// The label of the update action for the current state of the update service: the
// download percentage while a download runs, then the install label once an installer
// is ready, else the download (page) or update (bar) label.
QString updateActionLabel(const AppUpdate &updates, UpdateLabelFor where);

// Line icons of these views, drawn on a 24-unit grid like the kit's icons.
enum class ShellGlyph { Alert, Update, OpenInNew, Document };
void paintShellGlyph(QPainter &p, ShellGlyph glyph, const QRectF &box, const QColor &colour);

class AppUpdateBar : public MvPressable {
    Q_OBJECT
public:
    // The outer margin in logical pixels, chosen by the placing screen (home frame
    // 10, 6, 10, 6; sign-in page 16, 8, 16, 12; version page 16, 18, 16, 6).
    AppUpdateBar(AppUpdate &updates, QMarginsF margin, QWidget *parent = nullptr);

    bool forced() const { return m_forced; }
    // The bar's rectangle inside the margin (widget pixels).
    QRectF barRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Never visible without an offer, whatever the placing screen asks.
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitTest(const QPointF &at) const override { return barRect().contains(at); }
    void envChanged(int changes) override;

private:
    void sync();

    AppUpdate &m_updates;
    QMarginsF m_margin;
    TextBox m_label;
    bool m_forced = false;
    QColor m_fill;
    int m_fillRun = 0; // the fill animation that may still change the colour
};

} // namespace mv
