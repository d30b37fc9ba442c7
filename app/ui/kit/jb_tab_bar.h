#pragma once
// JbTabBar: the floating tab bar of a single-pane window: a rounded card with one
// button per tab (icon over label, a count pill or a red dot) and a pill behind the
// selected one. Each tab is a pressable of its own, so Tab reaches it, Enter and Space
// choose it, and screen readers read its label.

#include "ui/kit/jb_icons.h"
#include "ui/toolkit/ui_env.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace mv {

class MvPressable;

// One tab as shown.
struct JbTab {
    JbIcon icon = JbIcon::None;
    QString label;
    int64_t count = 0; // a pill when above 0 ("99+" from 100)
    bool dot = false;  // a red dot when there is no count
};

class JbTabBar : public MvView {
    Q_OBJECT
public:
    // `onTab` gets the position of the chosen tab (0 = first).
    explicit JbTabBar(std::function<void(int position)> onTab, QWidget *parent = nullptr);

    // The tabs in order and the selected position.
    void set(const QList<JbTab> &tabs, int selected);
    int selected() const { return m_selected; }
    // The button of a position (tests), or nullptr.
    MvPressable *button(int position) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF barRect() const;
    void place();

    std::function<void(int)> m_onTab;
    QList<MvPressable *> m_buttons;
    int m_selected = 0;
};

} // namespace mv
