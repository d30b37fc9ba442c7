#pragma once

#include <QObject>

class QHttpServer;

namespace devserver {

class DevServer : public QObject {
    Q_OBJECT
public:
    explicit DevServer(QObject *parent = nullptr);
    ~DevServer() override;
    // Listens on loopback; port 0 picks a free one. Returns the port, or 0 on failure.
    quint16 listen(quint16 port);

private:
    QHttpServer *m_http;
};

} // namespace devserver
