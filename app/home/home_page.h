#pragma once
// HomePage: the signed-in home screen of one session. It owns the home controller
// (HomePageState) and the frame the controller's builds update, answers the desktop
// keys window-wide (before focus traversal takes Ctrl+Tab) and the mouse's back
// button, and replaces itself when the account's e-mail changes.

#include "core/session.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/toolkit/navigator.h"

#include <functional>
#include <memory>

namespace mv {

class HomePageState;
class HomeFrame;

class HomePage : public MvPage {
    Q_OBJECT
public:
    // start: run the controller's start (initState); tests pass false to drive the
    // controller themselves.
    // `seams`: the application's seams, handed on to the screens that follow this one.
    HomePage(Seams seams, Session session, bool fresh, QString openKey = {}, bool start = true,
             QWidget *parent = nullptr);
    // Without them (a home screen on its own): the screens that follow get the defaults.
    HomePage(Session session, bool fresh, QString openKey = {}, bool start = true, QWidget *parent = nullptr)
        : HomePage(Seams(), std::move(session), fresh, std::move(openKey), start, parent)
    {
    }
    ~HomePage() override;
    HomePageState *home() const { return m_home.get(); }
    HomeFrame *frame() const { return m_frame; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool willPop() override;

private:
    std::unique_ptr<HomePageState> m_home;
    HomeFrame *m_frame;
};

} // namespace mv
