#pragma once
// What the send tests watch while a send is under way: a check run before every event
// the application delivers, and everything one account's own gateway receives.

#include "core/im_gateway.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>

#include <functional>

namespace hometest {

// Runs a check before every event the application delivers while it lives.
class EveryEvent : public QObject {
public:
    explicit EveryEvent(std::function<void()> check) : m_check(std::move(check)) { qApp->installEventFilter(this); }
    ~EveryEvent() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *) override
    {
        m_check();
        return false;
    }

private:
    std::function<void()> m_check;
};

// Everything an account's own gateway receives.
struct Inbox {
    QList<mv::TextMessage> got;
    QMetaObject::Connection link;
    explicit Inbox(mv::ImGateway &gw)
    {
        link = QObject::connect(&gw, &mv::ImGateway::messages, [this](const mv::TextMessage &m) { got << m; });
    }
    ~Inbox() { QObject::disconnect(link); }
    Inbox(const Inbox &) = delete;
    Inbox &operator=(const Inbox &) = delete;
    // The texts among them (no service messages).
    QList<mv::TextMessage> texts() const
    {
        QList<mv::TextMessage> out;
        for (const mv::TextMessage &m : got) {
            if (m.serviceKind().isEmpty())
                out << m;
        }
        return out;
    }
    int count(const QString &clientMsgID) const
    {
        int n = 0;
        for (const mv::TextMessage &m : got)
            n += m.clientMsgID() == clientMsgID ? 1 : 0;
        return n;
    }
};

} // namespace hometest
