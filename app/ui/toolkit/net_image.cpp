#include "ui/toolkit/net_image.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/disk_images.h"

#include <QPointer>
#include <QWidget>

namespace mv {

namespace {
NetImageLoader &loader()
{
    static NetImageLoader l;
    return l;
}
NetBytesLoader &bytesLoader()
{
    static NetBytesLoader l;
    return l;
}
// Whether any of the widget is inside its window, clipped by every widget it sits in
// (asked for each waiting picture when a decoding thread is free, so no regions).
bool onScreen(const QWidget *widget)
{
    if (!widget->isVisible())
        return false;
    QRect r = widget->rect();
    for (const QWidget *at = widget; !at->isWindow(); at = at->parentWidget()) {
        r.translate(at->pos());
        if (!at->parentWidget())
            break;
        r &= at->parentWidget()->rect();
        if (r.isEmpty())
            return false;
    }
    return !r.isEmpty();
}

} // namespace

void setNetBytesLoader(NetBytesLoader l) { bytesLoader() = std::move(l); }

bool loadNetBytes(const QString &url, QObject *context, std::function<void(std::optional<QByteArray>)> done)
{
    if (!bytesLoader())
        return false;
    bytesLoader()(url, [alive = CoGuard(context), done = std::move(done)](std::optional<QByteArray> bytes) {
        if (alive)
            done(std::move(bytes));
    });
    return true;
}

void setNetImageLoader(NetImageLoader l) { loader() = std::move(l); }

void installNetImages(DiskImageCache *cache)
{
    setNetBytesLoader([cache = QPointer<DiskImageCache>(cache)](const QString &url,
                                                                  std::function<void(std::optional<QByteArray>)> done) {
        if (!cache)
            return;
        startDetached([](QPointer<DiskImageCache> cache, QString url,
                         std::function<void(std::optional<QByteArray>)> done) -> QCoro::Task<void> {
            std::optional<QByteArray> bytes;
            try {
                QCoro::Task<QByteArray> read = cache->netBytesOf(url);
                bytes = co_await std::move(read);
            } catch (const std::exception &) {
                bytes.reset(); // the caller shows its broken look; the next read tries again
            }
            if (cache)
                done(std::move(bytes));
        }(cache, url, std::move(done)));
    });
    // A picture whose view is on screen is decoded before those of views still ahead.
    if (cache)
        cache->setInView([](QObject *view) {
            const auto *widget = qobject_cast<QWidget *>(view);
            return widget && onScreen(widget);
        });
    setNetImageLoader([cache = QPointer<DiskImageCache>(cache)](const QString &url, int width, QObject *context,
                                                                  std::function<void(const QImage &)> done) {
        if (!cache)
            return;
        const DiskImage image = netImageSized(url, width);
        if (const QImage hit = cache->decoded(image); !hit.isNull()) {
            done(hit);
            return;
        }
        startDetached([](QPointer<DiskImageCache> cache, DiskImage image, QPointer<QObject> context,
                         std::function<void(const QImage &)> done) -> QCoro::Task<void> {
            QImage picture;
            try {
                // The view that asked: once it is gone its decode waits behind those still wanted.
                QCoro::Task<QImage> load = cache->load(image, context.data());
                picture = co_await std::move(load);
            } catch (const std::exception &) {
                picture = QImage(); // the view keeps its look for a missing picture
            }
            if (cache)
                done(picture);
        }(cache, image, QPointer<QObject>(context), std::move(done)));
    });
}

bool loadNetImage(const QString &url, int width, QObject *context, std::function<void(const QImage &)> done)
{
    if (!loader())
        return false;
    loader()(url, width, context, [alive = CoGuard(context), done = std::move(done)](const QImage &image) {
        if (alive)
            done(image);
    });
    return true;
}

} // namespace mv
