#include "ui/toolkit/net_image.h"

#include "core/co_guard.h"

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
    loader()(url, width, context, [alive = CoGuard(context), done = std::move(done)](const QImage &image) {
        if (alive)
            done(image);
    });
    return true;
}

} // namespace mv
