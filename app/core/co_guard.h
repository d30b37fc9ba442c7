#pragma once
// The one guard of a coroutine step: after each co_await, a screen, controller or
// service step goes on only while the objects it works for still exist: the widget or
// controller itself, and the account's session scope (AccountScope) where the step
// belongs to one signed-in account.
//
//     mv::CoGuard alive({this, scope});
//     const auto answer = co_await showJbConfirm(this, title, body);
//     if (!alive)
//         co_return;

#include <QObject>
#include <QPointer>

#include <initializer_list>
#include <vector>

namespace mv {

class CoGuard {
public:
    CoGuard(std::initializer_list<const QObject *> objects)
    {
        for (const QObject *o : objects)
            m_objects.emplace_back(const_cast<QObject *>(o));
    }
    explicit CoGuard(const QObject *object) : CoGuard({object}) {}

    // Also guards this object from now on.
    void watch(const QObject *object) { m_objects.emplace_back(const_cast<QObject *>(object)); }
    // Ends the guard: alive() is false from now on (a step that was superseded).
    void revoke() { m_revoked = true; }

    bool alive() const
    {
        if (m_revoked)
            return false;
        for (const auto &o : m_objects)
            if (!o)
                return false;
        return true;
    }
    explicit operator bool() const { return alive(); }

private:
    std::vector<QPointer<QObject>> m_objects;
    bool m_revoked = false;
};

} // namespace mv
