#include "dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Loopback port (0 = any)."), QStringLiteral("port"), QStringLiteral("10080"));
    parser.addOption(portOption);
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder that keeps the state across restarts."), QStringLiteral("dir"));
    parser.addOption(dataOption);
    QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Start with the demo accounts."));
    parser.addOption(demoOption);
    parser.process(app);

    devserver::DevServer server;
    const quint16 port = server.listen(parser.value(portOption).toUShort());
    if (!port) {
        std::fprintf(stderr, "zindle-devserver: cannot listen on port %s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    std::printf("zindle-devserver listening on http://127.0.0.1:%u\n", port);
    std::fflush(stdout);
    return app.exec();
}
