#pragma once
// The navigation rail of the split layout (the tab strip beside the list pane) and the
// entry of the recent-chats menu that the rail host gives the quick actions.

#include "ui/toolkit/ui_env.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>

namespace mv {

enum class JbIcon;

// One entry of the recent-chats menu.
struct MvRailChat {
    QString key;   // "g:" or "u:" + ID
    QString title;
    QString face;
    int64_t unread = 0;
    int icon = 0;  // 0 none, 1 megaphone (announcements), 2 folder (saved messages)
    bool current = false;
};

// A rail button's label as drawn: the largest of the rail's label sizes in which it
// fits the width, cut with an ellipsis only below the smallest.
struct RailLabel {
    QFont font;
    QString text;
};
RailLabel fitRailLabel(const QString &label, double width, bool selected);

// The tab strip: logo, chats, friends, moments, and my avatar for the settings.
class TabRail : public MvView {
    Q_OBJECT
public:
    explicit TabRail(QWidget *parent = nullptr);
    struct Inputs {
        int tab = 0;
        int64_t counts[4] = {0, 0, 0, 0};
        bool dots[4] = {false, false, false, false};
        QString myName;
        QString myFace;
    };
    void set(const Inputs &inputs);
    std::function<void(int tab)> onTab;
    // The rail's button of a tab (tests).
    QWidget *buttonOf(int tab) const;
    // The label a tab's button draws at its present size (tests; empty for settings).
    QString labelShown(int tab) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<QWidget *> m_buttons; // chats, friends, moments, settings
    Inputs m_in;
};

} // namespace mv
