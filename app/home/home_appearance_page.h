#pragma once
// AppearancePage ("外观"): the settings section of the look of the whole application:
// the chat look (preview, bubble colour, corners, chat background) with the theme mode
// among its blocks, then the interface size. Every choice applies at once and is
// stored; the page keeps no state of its own and redraws its choices when they change.

#include "ui/toolkit/navigator.h"

class QVBoxLayout;

namespace mv {

class ChatSkinSection;
class PageBar;

class AppearancePage : public MvPage {
    Q_OBJECT
public:
    explicit AppearancePage(QWidget *parent = nullptr);

    ChatSkinSection *chatSkin() const { return m_skin; }
    // The titles of the theme and size choices in order, and the chosen one of each.
    QStringList themeChoices() const;
    QStringList scaleChoices() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fillTheme();
    void fillScale();

    PageBar *m_bar = nullptr;
    ChatSkinSection *m_skin = nullptr;
    QWidget *m_theme = nullptr; // holds the theme group, refilled on a change
    QWidget *m_scale = nullptr; // holds the size group, refilled on a change
};

} // namespace mv
