#pragma once
// The calls of the shown account: its call session (made for the account's gateway on
// first use, left when the account changes), the signals pushed to it, whether a chat
// may place a call, and placing one.

#include "calls/call_session.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

namespace mv {

class HomePageState;
class CallStage;
class ImGateway;

class HomeCalls : public QObject {
    Q_OBJECT
public:
    explicit HomeCalls(HomePageState &home);
    ~HomeCalls() override;

    // The call of the shown account (its AccountSession's); null while it has no link.
    CallSession *session();
    // The media client of calls: the LiveKit client core unless replaced (tests).
    void setMediaDevices(std::shared_ptr<MediaDevices> devices) { m_devices = std::move(devices); }

    bool canCall(const Thread &thread) const;
    QCoro::Task<void> startCall(QString kind);
    // A message the gateway pushed.
    void onPushed(const TextMessage &message);
    // Every few seconds while a call runs on another device: its closing record in the
    // chat ends it here.
    void settleAway();

signals:
    // The call session was made or replaced.
    void sessionChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The call views over the home screen, for the current session.
    void mountStage();
    // A call that ends on a failure says why once its view has gone: the notice the
    // idle session keeps shows as a toast, once per call.
    void tellEnding();

    HomePageState &m_home;
    std::shared_ptr<MediaDevices> m_devices;
    QPointer<CallSession> m_session; // the account's, on this screen
    QPointer<CallStage> m_stage;
    bool m_callShown = false; // a call was on since the last notice told
};

} // namespace mv
