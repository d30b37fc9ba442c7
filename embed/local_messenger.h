#pragma once
// Two connected messenger endpoints in one process: what one side sends reaches the
// handler installed on the other side on a later turn of the event loop, and the
// reply travels back the same way. Both sides live on the UI thread.

#include "binary_messenger.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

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
    std::unique_ptr<Endpoint> m_host;
    std::unique_ptr<Endpoint> m_app;
};

} // namespace embed
