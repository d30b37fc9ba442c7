#include "local_messenger.h"

#include <QMetaObject>

#include <atomic>

namespace embed {

class LocalMessengerPair::Endpoint : public BinaryMessenger {
public:
    explicit Endpoint(LocalMessengerPair *owner) : m_owner(owner) {}

    Endpoint *peer = nullptr;

    void send(const QString &channel, const QByteArray &message, BinaryReply reply) override
    {
        QPointer<LocalMessengerPair> owner = m_owner;
        Endpoint *target = peer;
        QMetaObject::invokeMethod(
            m_owner,
            [owner, target, channel, message, reply = std::move(reply)]() mutable {
                if (!owner)
                    return;
                target->deliver(channel, message, std::move(reply));
            },
            Qt::QueuedConnection);
    }

    void setMessageHandler(const QString &channel, BinaryMessageHandler handler) override
    {
        if (handler)
            m_handlers.insert(channel, std::move(handler));
        else
            m_handlers.remove(channel);
    }

private:
    // Answers once; a reply that is dropped unanswered answers "not implemented",
    // so a caller never waits forever on a handler that lost its reply.
    struct ReplyState {
        QPointer<LocalMessengerPair> owner;
        BinaryReply reply;
        std::atomic_bool done{false};

        void answer(const QByteArray &bytes)
        {
            if (done.exchange(true) || !reply)
                return;
            QPointer<LocalMessengerPair> o = owner;
            if (!o)
                return;
            BinaryReply r = std::move(reply);
            QMetaObject::invokeMethod(
                o, [o, r = std::move(r), bytes]() {
                    if (o)
                        r(bytes);
                },
                Qt::QueuedConnection);
        }
        ~ReplyState() { answer(QByteArray()); }
    };

    void deliver(const QString &channel, const QByteArray &message, BinaryReply reply)
    {
        auto state = std::make_shared<ReplyState>();
        state->owner = m_owner;
        state->reply = std::move(reply);
        const auto it = m_handlers.constFind(channel);
        if (it == m_handlers.constEnd())
            return; // the state's destructor answers "not implemented"
        BinaryMessageHandler handler = it.value(); // copy: the handler may replace itself
        handler(message, [state](const QByteArray &bytes) { state->answer(bytes); });
    }

    LocalMessengerPair *m_owner;
    QHash<QString, BinaryMessageHandler> m_handlers;
};

LocalMessengerPair::LocalMessengerPair(QObject *parent)
    : QObject(parent), m_host(std::make_unique<Endpoint>(this)), m_app(std::make_unique<Endpoint>(this))
{
    m_host->peer = m_app.get();
    m_app->peer = m_host.get();
}

LocalMessengerPair::~LocalMessengerPair() = default;

BinaryMessenger *LocalMessengerPair::host() { return m_host.get(); }

BinaryMessenger *LocalMessengerPair::app() { return m_app.get(); }

} // namespace embed
