#pragma once
// Waiting on the application's HTTP client instead of on the clock: a request sent now
// through the shared client goes out behind every request handed to it before, so once
// its answer is back the service has had those too ("nothing more was sent" checks).

#include "core/http_client.h"

#include "run_task.h"

#include <QTest>
#include <QUrl>

namespace zt {

// Asks the service at `base` for its version manifest through the shared client and
// waits for the answer (any status). False when none came.
inline bool httpRoundTrip(const QUrl &base)
{
    QUrl url = base;
    url.setPath(url.path() + QStringLiteral("/mv-version.json"));
    auto out = launch(mv::mvHttp().get(url));
    return waitUntil([&out] { return out->done; }, 10'000) && out->value.has_value();
}

} // namespace zt
