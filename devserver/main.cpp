/*
 * Turns the command line into a running local server. The options are parsed first, the port is
 * checked, and the server is built from the data folder and the two switches. The call service
 * settings are put in place before listening starts, so they are set by the time the first request
 * can arrive. A bad port ends the program with 2, a failed start with 1; otherwise the result is
 * that of the event loop.
 */
#include "dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local service of Zindle: IM server, account service, own "
                                                    "services and update manifest on one loopback port."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Loopback port (0 = any)."), QStringLiteral("port"), QStringLiteral("10080"));
    parser.addOption(portOption);
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder that keeps the state across restarts."), QStringLiteral("dir"));
    parser.addOption(dataOption);
    QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Start with the demo accounts."));
    parser.addOption(demoOption);
    QCommandLineOption controlsOption(QStringLiteral("test-controls"),
                                      QStringLiteral("Serve the test controls under /_test (loopback only)."));
    parser.addOption(controlsOption);
    QCommandLineOption mediaUrlOption(QStringLiteral("media-url"), QStringLiteral("Media server address handed out with call tickets."), QStringLiteral("url"));
    QCommandLineOption mediaKeyOption(QStringLiteral("media-key"), QStringLiteral("API key of the media server (token issuer)."), QStringLiteral("key"));
    QCommandLineOption mediaSecretOption(QStringLiteral("media-secret"), QStringLiteral("API secret of the media server (token key)."), QStringLiteral("secret"));
    parser.addOptions({mediaUrlOption, mediaKeyOption, mediaSecretOption});
    parser.process(app);

    bool portOk = false;
    // Text that is not a number, such as "-1" or "abc", clears portOk. The upper limit matters
    // because the later cast to quint16 would turn 65536 into 0, which asks for any port.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "zindle-devserver: invalid port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    devserver::Options options;
    options.dataDir = parser.value(dataOption);
    options.demo = parser.isSet(demoOption);
    options.testControls = parser.isSet(controlsOption);
    devserver::DevServer server(options);
    if (!server.errorString().isEmpty()) {
        std::fprintf(stderr, "zindle-devserver: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // Start from the server's own settings, so a key or secret left off the command line keeps its
    // value there.
    devserver::CallServiceSettings calls = server.callService();
    calls.url = parser.value(mediaUrlOption);
    if (parser.isSet(mediaKeyOption))
        calls.apiKey = parser.value(mediaKeyOption);
    if (parser.isSet(mediaSecretOption))
        calls.apiSecret = parser.value(mediaSecretOption).toUtf8();
    server.setCallService(calls);
    const quint16 listening = server.listen(quint16(port));
    if (!listening) {
        std::fprintf(stderr, "zindle-devserver: cannot listen on port %u\n", port);
        return 1;
    }
    std::printf("zindle-devserver listening on %s\n", qPrintable(server.baseUrl()));
    // Output to a pipe is buffered, so without the flush a waiting parent process might not see
    // the line.
    std::fflush(stdout);
    return app.exec();
}
