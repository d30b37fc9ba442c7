#include "home/home_media_entry.h"

#include "home/home_page_state.h"
#include "home/send_queue.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "media/crop_pages.h"
#include "media/markup_page.h"
#include "media/media_composer.h"
#include "media/video_trim_page.h"
#include "services/pickers.h"
#include "ui/kit/jb_menu.h"
#include "ui/toolkit/navigator.h"

#include <QWidget>

namespace mv {

namespace {

// Pushes an edit page over the context's navigator and gives its result (none: left).
template <typename T> QCoro::Task<std::optional<T>> editOn(QWidget *context, QWidget *page, QString name)
{
    Navigator *on = context ? Navigator::of(context) : nullptr;
    if (!on) {
        delete page;
        co_return std::nullopt;
    }
    RouteResult<T> done = on->push<T>(page, RouteOptions::page(name));
    co_return co_await done;
}

} // namespace

MediaEntry::MediaEntry(HomePageState &home)
    : pickAlbum([](QWidget *context, int max) { return pickFromAlbum(context, max); }),
      pickFile([](QString kind) { return pickLocalFile(std::move(kind)); }), m_home(home)
{
}

QWidget *MediaEntry::screen() const { return qobject_cast<QWidget *>(m_home.widget().screen.data()); }

QCoro::Task<> MediaEntry::attachSheet(std::function<QRectF()> anchor)
{
    // A desktop has no on-screen keyboard to move out of the way first.
    CoGuard alive = m_home.mountedGuard();
    const QRectF at = anchor ? anchor() : QRectF();
    QWidget *context = screen();
    if (at.isNull() || !context)
        co_return;
    const QList<QWidget *> rows{
        JbMenuAction::returning(JbIcon::Image, L("图片和视频"), QStringLiteral("album")),
        JbMenuAction::returning(JbIcon::File, L("文件"), QStringLiteral("file")),
    };
    const std::optional<QString> chosen = co_await showAnchoredMenu<QString>(context, at, rows);
    if (!alive || !chosen)
        co_return;
    if (*chosen == QLatin1String("album")) {
        const QList<PickedFile> files = co_await pickAlbum(screen(), kAlbumLimit);
        if (alive && !files.isEmpty())
            co_await openComposer(files);
        co_return;
    }
    std::optional<PickedFile> file;
    QString error;
    try {
        file = co_await pickFile(QStringLiteral("*/*"));
    } catch (const PickException &e) {
        error = e.message;
    } catch (const std::exception &) {
        error = L("打不开这个文件");
    }
    if (alive)
        usePicked(std::move(file), error);
}

void MediaEntry::usePicked(std::optional<PickedFile> file, const QString &error)
{
    if (file) {
        startDetached(openComposer({*file}));
        return;
    }
    if (!error.isEmpty())
        m_home.toast(error);
}

QCoro::Task<> MediaEntry::openComposer(QList<PickedFile> files)
{
    QWidget *context = screen();
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    const ThreadPtr thread = m_home.active();
    if (!m_home.mounted() || files.isEmpty() || !nav || !thread)
        co_return;
    HomePageState *home = &m_home;
    CoGuard alive = m_home.mountedGuard();
    auto send = [home, alive, thread](QString caption, QList<PickedFile> picked) -> QCoro::Task<std::optional<QString>> {
        if (!alive)
            co_return std::nullopt;
        co_return co_await home->sendQueue().sendAlbum(thread, std::move(picked), std::move(caption));
    };
    // The edit pages open over the card.
    MediaComposer::Editors editors;
    editors.trim = [](QWidget *context, ComposerDraft d) {
        return editOn<TrimmedClip>(context, new VideoTrimPage(d.path, d.quality, d.length(), 0), QStringLiteral("/trim"));
    };
    editors.markup = [](QWidget *context, QByteArray bytes) {
        return editOn<QByteArray>(context, new MarkupPage(std::move(bytes)), QStringLiteral("/markup"));
    };
    editors.crop = [](QWidget *context, QByteArray bytes) {
        return editOn<QByteArray>(context, new FrameCropPage(std::move(bytes)), QStringLiteral("/crop"));
    };
    auto *card = new MediaComposer(std::move(files), std::move(send), std::move(editors));
    RouteOptions options = RouteOptions::dialog(QColor(0, 0, 0, 138), false);
    options.placement = RoutePlacement::Fill;
    options.insets = QMargins();
    RouteResult<std::any> closed = nav->push<std::any>(card, options);
    (void)co_await closed;
}

} // namespace mv
