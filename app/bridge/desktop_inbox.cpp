#include "bridge/desktop_inbox.h"

#include "bridge/native_bridge.h"
#include "bridge/native_call.h"

#include <QFileInfo>
#include <QPointer>

namespace mv {
namespace {

QString inboxText(const embed::Value &map, const char *key)
{
    const embed::Value *v = map.find(QString::fromLatin1(key));
    return v && v->isString() ? v->toString() : QString();
}

int64_t sizeIn(const embed::Value &map)
{
    const embed::Value *v = map.find(QStringLiteral("size"));
    if (!v)
        return 0;
    if (v->isInt())
        return v->toInt();
    if (v->isString()) {
        bool ok = false;
        const qlonglong n = v->toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    if (v->isDouble()) {
        bool ok = false;
        const qlonglong n = QString::number(v->toDouble(), 'f', 0).toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// The listening conversation and the object its connections live on (a child of the
// conversation, so they end with it). Kept on the bridge, which owns the channel.
class InboxListener : public QObject {
public:
    using QObject::QObject;
    QPointer<QObject> owner;
    QPointer<QObject> connections;
};

InboxListener &listener(NativeBridge *bridge)
{
    const QString key = QStringLiteral("desktopInboxListener");
    auto *found = bridge->findChild<QObject *>(key, Qt::FindDirectChildrenOnly);
    if (found)
        return *static_cast<InboxListener *>(found);
    auto *made = new InboxListener(bridge);
    made->setObjectName(key);
    return *made;
}

} // namespace

QList<PickedFile> filesOf(const embed::Value &answer)
{
    QList<PickedFile> files;
    if (!answer.isList())
        return files;
    for (const embed::Value &item : answer.toList()) {
        if (!item.isMap())
            continue;
        const QString path = inboxText(item, "path");
        const QString name = inboxText(item, "name");
        if (path.isEmpty() && name.isEmpty())
            continue;
        int64_t size = sizeIn(item);
        if (size < 1 && !path.isEmpty()) {
            const QFileInfo info(path);
            size = info.isFile() ? int64_t(info.size()) : 0;
        }
        PickedFile file;
        file.name = name.isEmpty() ? QStringLiteral("file") : name;
        file.type = inboxText(item, "type");
        file.path = path;
        file.size = size;
        files << file;
    }
    return files;
}

void listenDesktopInbox(QObject *owner, std::function<void(const QList<PickedFile> &)> files,
                        std::function<void(bool hover)> hover)
{
    NativeBridge *bridge = NativeBridge::instance();
    if (!bridge)
        return;
    InboxListener &state = listener(bridge);
    delete state.connections.data();
    state.owner = owner;
    auto *connections = new QObject(owner ? owner : static_cast<QObject *>(bridge));
    state.connections = connections;
    QObject::connect(bridge, &NativeBridge::inboxHover, connections, [hover](bool on) {
        if (hover)
            hover(on);
    });
    QObject::connect(bridge, &NativeBridge::inboxFiles, connections, [files](const embed::Value &list) {
        const QList<PickedFile> dropped = filesOf(list);
        if (!dropped.isEmpty() && files)
            files(dropped);
    });
}

void stopDesktopInbox(QObject *owner)
{
    NativeBridge *bridge = NativeBridge::instance();
    if (!bridge || !owner)
        return;
    InboxListener &state = listener(bridge);
    if (state.owner != owner)
        return;
    state.owner = nullptr;
    delete state.connections.data();
}

QCoro::Task<QList<PickedFile>> pullClipboardFiles()
{
    const embed::MethodReply reply = co_await askNative(NativeChannel::InboxPull, QStringLiteral("paste"));
    if (!reply.isSuccess())
        co_return QList<PickedFile>();
    co_return filesOf(reply.value);
}

} // namespace mv
