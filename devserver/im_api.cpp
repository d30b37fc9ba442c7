// The IM server's HTTP API (/api): every endpoint is a route of its family's file
// (msg_routes.cpp, social_*.cpp, storage and services files); what reaches this
// function is a path no family knows.

#include "core.h"

#include <cstdio>

namespace devserver {

HttpResponse DevServerPrivate::imApi(const HttpRequest &request, const QString &path)
{
    // Told on the console, so that a client calling a route this service lacks is seen at once.
    // Control characters are shown as '?': a request cannot write lines of its own there.
    QString shown = path.left(200);
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    std::fprintf(stderr, "zindle-devserver: no route for %s /api%s\n", request.method.left(16).constData(),
                 qPrintable(shown));
    return HttpResponse{404, "text/plain", "404 page not found"};
}

} // namespace devserver
