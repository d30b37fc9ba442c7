#include "single_instance.h"
#include "runner_identity.h"

#include "platform/instance_channel.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

namespace mv {
namespace {

struct InstanceState {
    std::unique_ptr<platform::InstanceLock> lock;
    std::unique_ptr<platform::InstanceServer> server;
    std::function<void(const QStringList &)> handler;
    QList<QStringList> waiting;
};

InstanceState &instance()
{
    static InstanceState s;
    return s;
}

void deliver(const QStringList &commandLine)
{
    auto &s = instance();
    if (s.handler) {
        auto handler = s.handler; // the handler may replace itself
        handler(commandLine);
    } else if (s.waiting.size() < 16) {
        s.waiting << commandLine;
    }
}

QString socketPathIn(const QString &folder)
{
    return QDir(folder).filePath(QString::fromUtf8(kAppUserModelId) + QStringLiteral(".Main"));
}

} // namespace

bool ClaimSingleInstance(const QStringList &commandLine)
{
    auto &s = instance();
    const QString folder = platform::PrivateRuntimeFolder();
    if (folder.isEmpty())
        return true;
    s.lock = std::make_unique<platform::InstanceLock>(folder);
    if (!s.lock->claim()) {
        s.lock.reset();
        platform::ForwardCommandLine(socketPathIn(folder), commandLine);
        return false;
    }
    s.server = std::make_unique<platform::InstanceServer>();
    QObject::connect(s.server.get(), &platform::InstanceServer::commandLineReceived, s.server.get(), deliver);
    s.server->listen(socketPathIn(folder));
    return true;
}

void SetForwardedCommandLineHandler(std::function<void(const QStringList &)> handler)
{
    auto &s = instance();
    s.handler = std::move(handler);
    if (!s.handler)
        return;
    const auto waiting = std::exchange(s.waiting, {});
    for (const QStringList &commandLine : waiting)
        deliver(commandLine);
}

void ReleaseSingleInstance()
{
    auto &s = instance();
    s.server.reset();
    s.lock.reset();
    s.waiting.clear();
}

} // namespace mv
