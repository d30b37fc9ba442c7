#pragma once
// How pictures at network addresses reach the widgets. The image cache installs the
// loader (fetch through the disk cache, decode at the given width); without a loader
// nothing is loaded and widgets keep what they show while a picture is missing.

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

namespace mv {

// Delivers the decoded picture, or a null image when it failed. The callback must not
// run once the context is gone.
using NetImageLoader =
    std::function<void(const QString &url, int width, QObject *context, std::function<void(const QImage &)> done)>;

void setNetImageLoader(NetImageLoader loader);
// Starts a load; false when no loader is installed (done is then never called).
bool loadNetImage(const QString &url, int width, QObject *context, std::function<void(const QImage &)> done);

} // namespace mv
