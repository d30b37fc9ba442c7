#pragma once
// How the bridge reaches the program: a call on one of its method channels, either
// sent without waiting or awaited for its one reply. While the bridge is not bound to
// the program every awaited call answers "not implemented" at once.

#include "embed/standard_codec.h"

#include <QCoroTask>
#include <QString>

#include <exception>

namespace mv {

enum class NativeChannel { Media, Call, InboxPull };

// Sends the call; the reply, whatever it is, is dropped.
void sendNative(NativeChannel channel, const QString &method, embed::Value arguments = {});
// Sends the call and completes with its reply.
QCoro::Task<embed::MethodReply> askNative(NativeChannel channel, QString method, embed::Value arguments = {});

// The failure of a call whose caller handles failures itself: an error reply (with its
// code and message), "not implemented", or a reply of another kind than expected.
class NativeCallException : public std::exception {
public:
    enum class Kind { Error, NotImplemented, WrongKind };
    NativeCallException(Kind kind, QString code, QString message);
    static NativeCallException fromReply(const embed::MethodReply &reply);

    Kind kind() const { return m_kind; }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_code;
    QString m_message;
    QByteArray m_what;
};

} // namespace mv
