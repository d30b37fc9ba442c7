#pragma once
// LockGate: the app lock as the signed-in home meets it. While the lock screen is up the
// home answers no key or pointer event of its own, counts no chat as seen and opens
// none; a chat or link the user asked for behind it (a tapped desktop alert) is kept and
// opened once the lock opens. One per home controller, widget-free; it follows the
// application's lock through the seams.

#include "ui/toolkit/shell_seams.h"

#include <QObject>

#include <functional>

namespace mv {

class LockGate : public QObject {
    Q_OBJECT
public:
    // `changed` runs after every change of the lock (on opening, after the kept action).
    LockGate(Seams seams, std::function<void()> changed, QObject *parent = nullptr);

    // The lock screen is up.
    bool shown() const;
    // Runs the action now while the lock screen is not up; otherwise keeps it until the
    // lock opens, in place of one kept before (the latest request is the one wanted).
    void whenOpen(std::function<void()> action);
    bool holding() const { return bool(m_held); }

private:
    void lockChanged();

    Seams m_seams;
    std::function<void()> m_changed;
    std::function<void()> m_held;
};

} // namespace mv
