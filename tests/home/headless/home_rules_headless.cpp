// Builds and runs the home rules without QtWidgets: this program links only the rules
// library and Qt Core, so a widget header reaching the rules breaks its build.

#include "core/json.h"
#include "home/home_rules.h"
#include "threads/ordered.h"
#include "threads/thread.h"
#include "threads/thread_store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    mv::Thread t(QStringLiteral("p"), false, QStringLiteral("P"));
    t.messages = {mv::TextMessage(QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("me"),
                                  QStringLiteral("hi"), 5, QString())};
    mv::Thread back(QStringLiteral("p"), false, QString());
    mv::applyStored(back, mv::storedThread(t));
    const bool ok = back.messages.size() == 1 && mv::threadActivity(back) == 5 && t.shown().size() == 1;
    std::printf("home rules without widgets: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
