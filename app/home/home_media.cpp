// Opening a media message of the open chat: a file that is neither a picture nor a
// video opens the file page over the home screen.

#include "home/home_page_state.h"

#include "core/co_guard.h"
#include "core/lang.h"
#include "home/home_people_rules.h"
#include "media/file_labels.h"
#include "media/file_page.h"
#include "ui/toolkit/navigator.h"

#include <QWidget>

#include <any>

namespace mv {

QCoro::Task<> HomePageState::openMedia(TextMessage message)
{
    // Local paths of media sent from this device are not recorded yet: a message has
    // content through its address or its bytes.
    const bool hasBytes = message.localBytes() && !message.localBytes()->isEmpty();
    const bool hasURL = !message.mediaURL().isEmpty();
    if (!hasURL && !hasBytes) {
        toast(message.localStatus() == QLatin1String("pending") ? L(QStringLiteral("还在上传"))
                                                                : L(QStringLiteral("打不开这个文件")));
        co_return;
    }
    const bool file = message.mediaKind() == QLatin1String("file");
    const QString viewerKind = file ? viewableKind(message.mediaName()) : message.mediaKind();
    if (!file || !viewerKind.isEmpty()) {
        // Pictures and videos (also a picture or video sent as a file) open in the media
        // viewer, which is not built yet: nothing opens for them.
        co_return;
    }
    if (!hasURL) {
        toast(L(QStringLiteral("文件还在上传")));
        co_return;
    }
    auto *screen = qobject_cast<QWidget *>(m_inputs.screen.data());
    Navigator *nav = screen ? Navigator::of(screen) : nullptr;
    if (!nav)
        co_return;
    FilePageInfo info;
    info.url = message.mediaURL();
    info.name = message.mediaName();
    info.size = message.mediaSize();
    info.senderName = rules().senderLabel(message.sendID());
    info.time = clock(message.sendTime());
    info.text = message.text();
    // info.onOpenDownloads stays unset: the downloads page is not built yet, so the
    // page's "查看下载列表" link does nothing.
    DownloadCenter *downloads = m_inputs.seams ? m_inputs.seams->downloads : nullptr;
    RouteResult<std::any> closed = nav->push<std::any>(new FilePage(downloads, info), RouteOptions::page(QStringLiteral("/file")));
    (void)co_await closed;
}

} // namespace mv
