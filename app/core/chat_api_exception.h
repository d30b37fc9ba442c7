#pragma once
// The error of every HTTP service call: a user text (already translated, shown as it
// stands), the reply's errCode where the client keeps it, and the raw server text.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>

namespace mv {

class ChatApiException : public std::exception {
public:
    explicit ChatApiException(QString message, int64_t code = 0, QString errMsg = {})
        : message(std::move(message)), code(code), errMsg(std::move(errMsg)), m_what(this->message.toUtf8())
    {
    }

    const char *what() const noexcept override { return m_what.constData(); }

    QString message; // user text, translated
    int64_t code;    // errCode of calls that keep it; 0 otherwise
    QString errMsg;  // raw server errMsg of calls that keep it; "" otherwise

private:
    QByteArray m_what;
};

} // namespace mv
