#pragma once
// The binary messenger between the program and the application library: named
// channels carrying opaque byte messages, each with at most one asynchronous reply.
//
// This header is the only interface that crosses the library boundary, so it holds
// nothing but pure virtual calls and standard types.

#include <QByteArray>
#include <QString>

#include <functional>

namespace embed {

// Receives the reply to one message. An empty reply means "not implemented"
// (no handler, or a handler that declined the message).
using BinaryReply = std::function<void(const QByteArray &reply)>;

// Handles one incoming message. The reply may be called later, from the UI thread,
// exactly once.
using BinaryMessageHandler = std::function<void(const QByteArray &message, BinaryReply reply)>;

class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    // Sends a message on a channel. The reply (when given) is always delivered on a
    // later turn of the event loop, never inside this call.
    virtual void send(const QString &channel, const QByteArray &message, BinaryReply reply = {}) = 0;

    // Installs (or with an empty handler removes) the handler of a channel on this side.
    virtual void setMessageHandler(const QString &channel, BinaryMessageHandler handler) = 0;
};

} // namespace embed
