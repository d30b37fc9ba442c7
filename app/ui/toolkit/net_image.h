#pragma once
// How pictures at network addresses reach the widgets. Start-up installs the disk image
// cache as the loader (fetch through the disk cache, decode at the given width);
// without a loader nothing is loaded and widgets keep what they show while a picture
// is missing.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mv {

class DiskImageCache;

// Delivers the decoded picture, or a null image when it failed. The callback must not
// run once the context is gone.
using NetImageLoader =
    std::function<void(const QString &url, int width, QObject *context, std::function<void(const QImage &)> done)>;

void setNetImageLoader(NetImageLoader loader);
// Installs the cache as the loader: a picture it holds decoded arrives at once, others
// when loaded (a null image when that failed; the next request tries again). Once the
// cache is gone nothing more is delivered.
void installNetImages(DiskImageCache *cache);
// The raw bytes at an address through the same cache (none when they could not be had).
using NetBytesLoader = std::function<void(const QString &url, std::function<void(std::optional<QByteArray>)> done)>;
void setNetBytesLoader(NetBytesLoader loader);
// Starts a read; false when no loader is installed (done is then never called).
bool loadNetBytes(const QString &url, QObject *context, std::function<void(std::optional<QByteArray>)> done);
// Starts a load; false when no loader is installed (done is then never called).
bool loadNetImage(const QString &url, int width, QObject *context, std::function<void(const QImage &)> done);

} // namespace mv
