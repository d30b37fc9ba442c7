#pragma once
// Two connected messenger endpoints in one process: what one side sends reaches the
// handler installed on the other side on a later turn of the event loop, and the
// reply travels back the same way. Both sides live on the UI thread.
//
// Every reply asked for is answered exactly once: a reply still owed when the pair
// goes away is given while it is destroyed (the handler's answer when there was one,
// else "not implemented"), so no caller waits for ever on a messenger that no longer
// exists.

#include "binary_messenger.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace embed {

class LocalMessengerPair : public QObject {
    Q_OBJECT
public:
    explicit LocalMessengerPair(QObject *parent = nullptr);
    ~LocalMessengerPair() override;

    BinaryMessenger *host();
    BinaryMessenger *app();

private:
    class Endpoint;
    struct Owed;
    std::shared_ptr<Owed> owe(BinaryReply reply);
    void pay(std::shared_ptr<Owed> owed, const QByteArray &bytes); // by value: it may be the list's own

    std::unique_ptr<Endpoint> m_host;
    std::unique_ptr<Endpoint> m_app;
    std::vector<std::shared_ptr<Owed>> m_owed;
};

} // namespace embed
