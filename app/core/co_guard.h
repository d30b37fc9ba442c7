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
//
// An object also counts as gone once it, or an object it sits in, is marked ended
// (markEnded): a page that has left its navigator is still destroyed later, but a step
// working for it stops now.

#include <QObject>
#include <QPointer>
#include <QVariant>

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
            if (!o || endedWithin(o.data()))
                return false;
        return true;
    }
    explicit operator bool() const { return alive(); }

    // Marks an object ended: guards watching it, or anything inside it, read false.
    static void markEnded(QObject *object)
    {
        if (object)
            object->setProperty(kEnded, true);
    }

private:
    static constexpr const char *kEnded = "mvEnded";
    static bool endedWithin(const QObject *object)
    {
        for (const QObject *o = object; o; o = o->parent())
            if (o->property(kEnded).toBool())
                return true;
        return false;
    }

    std::vector<QPointer<QObject>> m_objects;
    bool m_revoked = false;
};

} // namespace mv
