#pragma once
// The application side of the program's channels: "zindle/media", "zindle/call",
// "zindle/inbox/pull" and the event channel "zindle/inbox".

#include "embed/method_channel.h"

#include <QObject>

#include <memory>

namespace mv {

class NativeBridge : public QObject {
    Q_OBJECT
public:
    // Binds the bridge to the program's messenger (once, at start-up).
    static void bind(embed::BinaryMessenger *messenger);
    static NativeBridge *instance();

    embed::MethodChannel *media() { return m_media.get(); }
    embed::MethodChannel *call() { return m_call.get(); }
    embed::MethodChannel *inboxPull() { return m_inboxPull.get(); }

signals:
    void openThread(const QString &key);
    void netChanged(bool online);
    void inboxHover(bool hover);
    void inboxFiles(const embed::Value &files);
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
