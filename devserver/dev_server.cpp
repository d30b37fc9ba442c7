#include "dev_server.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QJsonObject>

namespace devserver {

DevServer::DevServer(QObject *parent) : QObject(parent), m_http(new QHttpServer(this))
{
    m_http->route(QStringLiteral("/mv-version.json"), []() { return QHttpServerResponse(QJsonObject{}); });
}

DevServer::~DevServer() = default;

quint16 DevServer::listen(quint16 port) { return m_http->listen(QHostAddress::LocalHost, port); }

} // namespace devserver
