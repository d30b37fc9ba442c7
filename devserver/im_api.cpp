// The IM server's HTTP API (/api): every endpoint is a route of its family's file
// (msg_routes.cpp, social_*.cpp, storage and services files); what reaches this
// function is a path no family knows.

#include "core.h"

namespace devserver {

HttpResponse DevServerPrivate::imApi(const HttpRequest &request, const QString &path)
{
    Q_UNUSED(request);
    Q_UNUSED(path);
    return HttpResponse{404, "text/plain", "404 page not found"};
}

} // namespace devserver
