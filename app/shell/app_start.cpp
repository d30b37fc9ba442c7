#include "shell/app_start.h"

#include "bridge/native_bridge.h"
#include "shell/root_view.h"

#include "embed/app_entry.h"

#include <QWidget>

namespace mv {

int appMain(const QList<QByteArray> &arguments, embed::BinaryMessenger *messenger, embed::HostView *host)
{
    Q_UNUSED(arguments);
    NativeBridge::bind(messenger);
    auto *root = new RootView(host->window());
    host->setContent(root);
    return 0;
}

} // namespace mv
