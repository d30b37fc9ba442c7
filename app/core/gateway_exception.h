#pragma once
// The errors of gateway sends. GatewayException carries a user text (already
// translated, shown as it stands) and the kind of the failure that callers decide on
// (never on the text). GatewayClosed ends a wait that the gateway's close
// cut short: the session is over, there is nothing to tell the user.

#include "core/error_kind.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace mv {

class GatewayException : public std::exception {
public:
    explicit GatewayException(QString message, ErrorKind kind = ErrorKind::Other)
        : message(std::move(message)), kind(kind), m_what(this->message.toUtf8())
    {
    }

    const char *what() const noexcept override { return m_what.constData(); }

    QString message; // user text, translated
    ErrorKind kind;

private:
    QByteArray m_what;
};

class GatewayClosed : public std::exception {
public:
    const char *what() const noexcept override { return "gateway closed"; }
};

} // namespace mv
