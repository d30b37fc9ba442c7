#pragma once
// The error of every HTTP service call: a user text (already translated, shown as it
// stands), the reply's errCode where the client keeps it, the raw server text, and the
// kind of the failure that callers decide on (never on the text).

#include "core/error_kind.h"
#include "core/friendly_error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>

namespace mv {

class ChatApiException : public std::exception {
public:
    // A server's refusal: the kind follows from the code and the server text.
    explicit ChatApiException(QString message, int64_t code = 0, QString errMsg = {})
        : message(std::move(message)), code(code), errMsg(std::move(errMsg)), kind(errorKindOf(code, this->errMsg)),
          m_what(this->message.toUtf8())
    {
    }
    // A failure of the given kind (the client's own check, the transport, or a service
    // whose code the exception does not keep).
    ChatApiException(ErrorKind kind, QString message)
        : message(std::move(message)), code(0), kind(kind), m_what(this->message.toUtf8())
    {
    }

    const char *what() const noexcept override { return m_what.constData(); }

    QString message; // user text, translated
    int64_t code;    // errCode of calls that keep it; 0 otherwise
    QString errMsg;  // raw server errMsg of calls that keep it; "" otherwise
    ErrorKind kind;

private:
    QByteArray m_what;
};

} // namespace mv
