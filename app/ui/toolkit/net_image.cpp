#include "ui/toolkit/net_image.h"

#include <QPointer>

namespace mv {

namespace {
NetImageLoader &loader()
{
    static NetImageLoader l;
    return l;
}
} // namespace

void setNetImageLoader(NetImageLoader l) { loader() = std::move(l); }

bool loadNetImage(const QString &url, int width, QObject *context, std::function<void(const QImage &)> done)
{
    if (!loader())
        return false;
    QPointer<QObject> guard(context);
    loader()(url, width, context, [guard, done = std::move(done)](const QImage &image) {
        if (guard)
            done(image);
    });
    return true;
}

} // namespace mv
