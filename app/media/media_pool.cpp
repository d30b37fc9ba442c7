#include "media/media_pool.h"

#include <QThreadPool>

namespace mv {

QThreadPool &mediaPool()
{
    // One pool for the process: decodes of every account's chats share the machine's
    // cores the same way.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        pool.setExpiryTimeout(30'000);
        return true;
    }();
    (void)configured;
    return pool;
}

} // namespace mv
