/*
 * Keeps one handler for the whole program in a function-local static; a repeated set goes to it,
 * or to qFatal while it is empty.
 */
#include "home/home_holders.h"

#include <QtGlobal>

namespace mv {

namespace {
SetOnceHandler &handler()
{
    static SetOnceHandler h;
    return h;
}
} // namespace

void setOnceFailed(const char *field)
{
    if (handler()) {
        handler()(field);
        return;
    }
    qFatal("home controller: %s set a second time", field);
}

SetOnceHandler installSetOnceHandler(SetOnceHandler h) { return std::exchange(handler(), std::move(h)); }

} // namespace mv
