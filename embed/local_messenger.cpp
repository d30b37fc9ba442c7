#include "local_messenger.h"

#include <QMetaObject>

#include <atomic>
#include <optional>
#include <utility>

namespace embed {

// A reply asked for and not yet given; the pair holds it until it is paid. The answer,
// once the handler gave it, is on its way back.
struct LocalMessengerPair::Owed {
    BinaryReply reply;
    std::optional<QByteArray> answer;
};

class LocalMessengerPair::Endpoint : public BinaryMessenger {
public:
    explicit Endpoint(LocalMessengerPair *owner) : m_owner(owner) {}

    Endpoint *peer = nullptr;

    void send(const QString &channel, const QByteArray &message, BinaryReply reply) override
    {
        // Runs only while the pair lives; a reply still owed when it goes away is paid
        // by the pair's destructor.
        Endpoint *target = peer;
        QMetaObject::invokeMethod(
            m_owner,
            [target, channel, message, owed = m_owner->owe(std::move(reply))]() {
                target->deliver(channel, message, owed);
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
        std::shared_ptr<Owed> owed;
        std::atomic_bool done{false};

        void answer(const QByteArray &bytes)
        {
            if (done.exchange(true) || !owed)
                return;
            LocalMessengerPair *pair = owner;
            if (!pair)
                return; // the pair answered it when it went away
            owed->answer = bytes;
            QMetaObject::invokeMethod(
                pair, [pair, owed = owed, bytes]() { pair->pay(owed, bytes); }, Qt::QueuedConnection);
        }
        ~ReplyState() { answer(QByteArray()); }
    };

    void deliver(const QString &channel, const QByteArray &message, std::shared_ptr<Owed> owed)
    {
        auto state = std::make_shared<ReplyState>();
        state->owner = m_owner;
        state->owed = std::move(owed);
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

LocalMessengerPair::~LocalMessengerPair()
{
    // Each caller still waiting hears now instead of never: the answer on its way back,
    // or "not implemented" for a call not yet delivered or still held by a handler. A
    // reply may send again; what it asks for is answered in the same way.
    while (!m_owed.empty()) {
        const std::shared_ptr<Owed> owed = m_owed.front();
        pay(owed, owed->answer.value_or(QByteArray()));
    }
}

std::shared_ptr<LocalMessengerPair::Owed> LocalMessengerPair::owe(BinaryReply reply)
{
    if (!reply)
        return nullptr;
    auto owed = std::make_shared<Owed>();
    owed->reply = std::move(reply);
    m_owed.push_back(owed);
    return owed;
}

void LocalMessengerPair::pay(std::shared_ptr<Owed> owed, const QByteArray &bytes)
{
    if (!owed || !owed->reply)
        return;
    std::erase(m_owed, owed);
    const BinaryReply reply = std::exchange(owed->reply, nullptr);
    reply(bytes);
}

BinaryMessenger *LocalMessengerPair::host() { return m_host.get(); }

BinaryMessenger *LocalMessengerPair::app() { return m_app.get(); }

} // namespace embed
