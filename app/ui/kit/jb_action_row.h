#pragma once
// JbActionRow: a row of equal-width action buttons (62 px high, radius 16, icon over a
// label), 10 px apart. With the primary flag the first button is drawn on the brand
// gradient with a blue shadow; an action without a tap action is disabled.

#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_ink.h"
#include "ui/toolkit/soft_shadow.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace mv {

struct JbAction {
    JbGlyph icon{};
    QString label{};
    std::function<void()> onTap{}; // none: disabled
    bool highlighted = false;
};

// One button of the row.
class ActionButton : public JbPressable {
    Q_OBJECT
public:
    enum class Look { Primary, Highlighted, Plain };
    ActionButton(JbAction action, Look look, QWidget *parent = nullptr);

    Look look() const { return m_look; }
    bool isActionEnabled() const { return bool(m_action.onTap); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void envChanged(int changes) override;

private:
    JbAction m_action;
    Look m_look;
    TextBox m_label;
};

class JbActionRow : public MvView {
    Q_OBJECT
public:
    JbActionRow(std::vector<JbAction> actions, bool primary, QWidget *parent = nullptr);

    QList<ActionButton *> buttons() const { return m_buttons; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    void place();
    QList<ActionButton *> m_buttons;
    QPointer<CastShadow> m_shadow;
};

} // namespace mv
