#pragma once
// The bar above a chat with someone who is not a friend: who asked whom, and for a
// request of the other side the "拒绝" and "通过" buttons. The home controller decides
// the state and supplies the actions; the view only shows them.

#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/ui_env.h"

#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace mv {

// The state of a chat with someone who is not a friend, in this order.
enum class StrangerState : int {
    asked,   // the stranger asked me
    waiting, // my request to the stranger is pending
    refused, // the stranger refused my latest request
    fresh,   // no request either way, or my latest request was accepted
};

// The bar above a stranger chat.
struct StrangerBar {
    StrangerState state = StrangerState::fresh;
    QString name;
    bool busy = false;
    std::function<void()> onAccept;
    std::function<void()> onRefuse;
};

// The bar's line for a state (the person's name fills the request line).
QString strangerBarText(StrangerState state, const QString &name);

// One of the bar's two buttons: the red text "拒绝" or the filled pill "通过", which
// shows a small white progress ring instead of its label while busy.
class StrangerButton : public JbFocusPressable {
    Q_OBJECT
public:
    enum class Kind { refuse, accept };
    StrangerButton(Kind kind, std::function<void()> onTap, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    bool m_busy = false;
    int m_spin = 0;
    QTimer *m_turn = nullptr;
};

class StrangerBarView : public MvView {
    Q_OBJECT
public:
    explicit StrangerBarView(QWidget *parent = nullptr);

    // The bar to show; none hides the view. A change of state fades in over 200 ms.
    void setBar(std::shared_ptr<const StrangerBar> bar);
    std::shared_ptr<const StrangerBar> bar() const { return m_bar; }
    QString text() const;
    QString secondLine() const;
    StrangerButton *acceptButton() const { return m_accept; }
    StrangerButton *refuseButton() const { return m_refuse; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    bool asked() const;

    std::shared_ptr<const StrangerBar> m_bar;
    StrangerButton *m_refuse = nullptr;
    StrangerButton *m_accept = nullptr;
    double m_fade = 1.0;
};

} // namespace mv
