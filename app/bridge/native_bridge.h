#pragma once
// The application side of the program's channels: "zindle/media", "zindle/call",
// "zindle/inbox/pull" and the event channel "zindle/inbox". The bridge functions
// (bridge.h, call_native.h) call through it; the program's calls into the application
// arrive here as signals.

#include "embed/method_channel.h"

#include <QObject>

#include <memory>

namespace mv {

class NativeBridge : public QObject {
    Q_OBJECT
public:
    // Binds the bridge to the program's messenger (at start-up; tests bind it anew).
    static void bind(embed::BinaryMessenger *messenger);
    // Drops the channels (before the messenger goes away).
    static void unbind();
    static NativeBridge *instance();

    embed::MethodChannel *media() { return m_media.get(); }
    embed::MethodChannel *call() { return m_call.get(); }
    embed::MethodChannel *inboxPull() { return m_inboxPull.get(); }

signals:
    // "openThread": a thread key or "link:" + deep link; the empty text without an argument.
    void openThread(const QString &key);
    // "netChanged": false only when the argument is exactly false.
    void netChanged(bool online);
    // "pushRead" with a map: its "thread" and "to" texts.
    void pushRead(const QString &thread, const QString &to);
    void inboxHover(bool hover);
    void inboxFiles(const embed::Value &files);
    // Every call the program makes on "zindle/call".
    void callAction(const QString &method, const embed::Value &arguments);

private:
    explicit NativeBridge(QObject *parent = nullptr);
    void attach(embed::BinaryMessenger *messenger);

    std::unique_ptr<embed::MethodChannel> m_media;
    std::unique_ptr<embed::MethodChannel> m_call;
    std::unique_ptr<embed::MethodChannel> m_inboxPull;
    std::unique_ptr<embed::EventChannel> m_inbox;
};

} // namespace mv
