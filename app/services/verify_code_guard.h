#pragma once
// The one way verification codes are requested: applies the device's send limits,
// refuses addresses that are deleted, tells the service the mail language, records
// the request, then runs the caller's send operation.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <QList>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace mv {

// The device's send limits refused a code request; message is the user text.
class CodeSendRefused : public std::exception {
public:
    explicit CodeSendRefused(QString message) : message(std::move(message)), m_what(this->message.toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }
    QString message;

private:
    QByteArray m_what;
};

// --- The device's send log (for any e-mail address), kept under "zindle.code.sends.device"
// as a JSON list of ms times; entries older than two hours are dropped when it is written.
QList<int64_t> codeSendTimes();
void rememberCodeSend();
int codeCooldownLeft(); // whole seconds until the next code may be requested, rounded up
int codeHourCount();    // codes requested within the last hour
// The text that forbids requesting a code now, or nullopt.
std::optional<QString> codeSendBlocked();

// Raises CodeSendRefused when the send log forbids a request now, ChatApiException
// when the address's standing is "deleted" (nothing sent or recorded in either case),
// and whatever the send operation raises (the request then stays recorded).
QCoro::Task<void> sendVerifyCodeGuarded(QString email, std::function<QCoro::Task<void>()> send);

} // namespace mv
