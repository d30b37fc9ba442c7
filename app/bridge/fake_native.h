#pragma once
// A scriptable stand-in for the program, for the application's tests. It serves the
// program's channels on the host end of a messenger pair, records every call, answers
// from a script, and makes the program's calls into the application.
//
//   embed::LocalMessengerPair pair;
//   FakeNative native(pair.host());
//   NativeBridge::bind(pair.app());
//   native.reply("zindle/media", "takeAlert", embed::MethodReply::success("u:42"));
//   ...
//   NativeBridge::unbind();   // before the pair goes away
//
// Methods without a script answer the default reply ("not implemented" unless set).

#include "embed/method_channel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace mv {

class FakeNative : public QObject {
    Q_OBJECT
public:
    struct Call {
        QString channel;
        QString method;
        embed::Value arguments;
    };
    using Script = std::function<embed::MethodReply(const embed::Value &arguments)>;

    explicit FakeNative(embed::BinaryMessenger *host, QObject *parent = nullptr);
    ~FakeNative() override;

    // Every later call of the method gets this reply (until replaced).
    void reply(const QString &channel, const QString &method, embed::MethodReply reply);
    // The next call of the method gets this reply; queued before the lasting one.
    void replyOnce(const QString &channel, const QString &method, embed::MethodReply reply);
    // The reply is made from the call's arguments.
    void replyWith(const QString &channel, const QString &method, Script script);
    // Calls of the method wait unanswered until answerHeld().
    void hold(const QString &channel, const QString &method);
    // Answers every held call of the method; returns how many there were.
    int answerHeld(const QString &channel, const QString &method, const embed::MethodReply &reply);
    void setDefaultReply(embed::MethodReply reply);

    const QList<Call> &calls() const { return m_calls; }
    QList<Call> callsOf(const QString &channel, const QString &method) const;
    int count(const QString &channel, const QString &method) const { return int(callsOf(channel, method).size()); }
    void clearCalls() { m_calls.clear(); }

    // The program's calls into the application (no reply awaited).
    void invokeOnApp(const QString &channel, const QString &method, embed::Value arguments = {});
    // An event on "zindle/inbox" while the application listens; false when it does not.
    bool emitInbox(const embed::Value &event);
    bool appListensOnInbox() const { return bool(m_sink); }

signals:
    void called(const QString &channel, const QString &method);

private:
    void handle(const QString &channel, const embed::MethodCall &call, const embed::MethodResult &result);
    static QString key(const QString &channel, const QString &method) { return channel + QLatin1Char('\n') + method; }

    embed::BinaryMessenger *m_host;
    std::vector<std::unique_ptr<embed::MethodChannel>> m_channels;
    std::unique_ptr<embed::EventChannel> m_inbox;
    std::unique_ptr<embed::EventSink> m_sink;
    QHash<QString, Script> m_lasting;
    QHash<QString, QList<embed::MethodReply>> m_once;
    QHash<QString, QList<embed::MethodResult>> m_held;
    QSet<QString> m_holding;
    embed::MethodReply m_default = embed::MethodReply::notImplemented();
    QList<Call> m_calls;
};

} // namespace mv
