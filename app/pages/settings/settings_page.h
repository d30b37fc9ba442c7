#pragma once
// SettingsPage: what every settings page shares: the page colour, the title bar whose
// back arrow closes the page, and one body below it that the page builds again when
// what it shows changes (the keyboard stays on the control of the same name).

#include "ui/toolkit/navigator.h"

#include <QString>

class QVBoxLayout;

namespace mv {

class PageBar;

class SettingsPage : public MvPage {
    Q_OBJECT
public:
    explicit SettingsPage(const QString &title, QWidget *parent = nullptr);
    PageBar *pageBar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Puts the body in place of the one shown (deleted), the keyboard kept on the
    // control of the same accessible name.
    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }

private:
    PageBar *m_bar = nullptr;
    QWidget *m_body = nullptr;
};

} // namespace mv
