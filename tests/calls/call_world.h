#pragma once
// Accounts and devices for call tests: the local service on a loopback port, each device
// with its own gateway, scripted media and call session, on one virtual clock, and a
// fake program answering the call channel.

#include "http_round_trip.h"
#include "run_task.h"

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "calls/call_session.h"
#include "calls/scripted_room.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/im_gateway.h"
#include "services/social_api.h"
#include "threads/thread.h"

#include "dev_server.h"
#include "embed/local_messenger.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

namespace calltest {

struct Device {
    QString userID;
    QString name;
    std::unique_ptr<mv::ImGateway> gateway;
    std::shared_ptr<mv::ScriptedDevices> media;
    std::unique_ptr<mv::CallSession> call;

    mv::CallPhase phase() const { return call->phase(); }
};

class World {
public:
    World()
    {
        mv::Clock::install(&clock);
        port = server.listen(0);
        mv::Endpoints::setApiRootOverride(server.baseUrl());
        pair = std::make_unique<embed::LocalMessengerPair>();
        native = std::make_unique<mv::FakeNative>(pair->host());
        mv::NativeBridge::bind(pair->app());
        embed::Value::Map granted{{QStringLiteral("active"), true},
                                  {QStringLiteral("mic"), QStringLiteral("granted")},
                                  {QStringLiteral("cam"), QStringLiteral("granted")}};
        native->reply(QStringLiteral("zindle/call"), QStringLiteral("mediaStatus"),
                      embed::MethodReply::success(embed::Value(granted)));
        native->setDefaultReply(embed::MethodReply::success({}));
    }
    ~World()
    {
        std::vector<std::shared_ptr<zt::Outcome<void>>> closing;
        for (auto &d : devices) {
            d->media->releaseHanging(true);
            d->call.reset();
            if (d->gateway)
                closing.push_back(zt::launch(d->gateway->close()));
        }
        (void)until([&] {
            for (const auto &c : closing)
                if (!c->done)
                    return false;
            return true;
        });
        devices.clear();
        mv::NativeBridge::unbind();
        native.reset();
        pair.reset();
        mv::Endpoints::setApiRootOverride(std::nullopt);
        mv::Clock::install(nullptr);
    }

    QString account(const QString &name)
    {
        const QString id = server.addUser(name + QStringLiteral("@zindle.test"), QStringLiteral("Pass-1234"), name);
        names.insert(id, name);
        return id;
    }

    // A signed-in device of the account, its gateway up.
    Device &device(const QString &userID, const QString &deviceID = QStringLiteral("d1"))
    {
        auto d = std::make_unique<Device>();
        d->userID = userID;
        d->name = names.value(userID);
        const mv::Session session{userID, server.issueDeviceToken(userID, deviceID), QString(), QString()};
        d->gateway = std::make_unique<mv::ImGateway>(session);
        d->gateway->setSenderName(d->name);
        d->media = std::make_shared<mv::ScriptedDevices>(userID);
        d->call = std::make_unique<mv::CallSession>(d->gateway.get(), session, d->media);
        Device *raw = d.get();
        QObject::connect(d->gateway.get(), &mv::ImGateway::messages, d->call.get(),
                         [this, raw](const mv::TextMessage &m) {
                             const QString other = m.sendID() == raw->userID ? m.recvID() : m.sendID();
                             raw->call->handleMessage(m, QString(), names.value(other));
                         });
        auto up = zt::launch(d->gateway->connect());
        (void)zt::waitUntil([&] { return d->gateway->isAlive(); }, 5000);
        clock.advance(1500);
        (void)zt::waitUntil([&] { return up->done; }, 5000);
        devices.push_back(std::move(d));
        return *devices.back();
    }

    // Lets the loopback traffic run until the condition holds.
    static bool until(const std::function<bool()> &condition, int ms = 5000) { return zt::waitUntil(condition, ms); }
    // Moves the clock in steps of a second, letting the gateways answer their
    // heartbeats on the way.
    void pass(int64_t ms)
    {
        for (; ms > 1000; ms -= 1000) {
            clock.advance(1000);
            settle();
        }
        clock.advance(ms);
    }
    // Lets what is under way run out: the work queued for now (on the clock and in the
    // event loop), then one round trip on every live gateway and one on the HTTP client,
    // so that what a device wrote before has reached the service and what the service
    // sent back before has arrived.
    void settle()
    {
        drain();
        for (const auto &d : devices) {
            mv::ImGateway *g = d->gateway.get();
            if (!g || !g->isAlive())
                continue;
            const uint64_t before = g->framesReceived();
            g->wake(); // a live gateway checks its link: a heartbeat and its answer
            (void)until([&] { return g->framesReceived() > before || !g->isAlive(); });
        }
        (void)zt::httpRoundTrip(QUrl(server.baseUrl()));
        drain();
    }
    // Runs the work due now: zero-delay clock callbacks and posted events, a few rounds
    // deep (work queued by work).
    void drain()
    {
        for (int round = 0; round < 8; ++round) {
            clock.advance(0);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The call records the chat between the two shows, as the user sees them.
    QList<mv::CallSignal> shownRecords(const QString &viewer, const QString &other)
    {
        mv::SocialApi api(mv::Session{viewer, server.issueToken(viewer), QString(), QString()});
        const QString conv = QStringLiteral("si_") + (viewer < other ? viewer + QLatin1Char('_') + other
                                                                     : other + QLatin1Char('_') + viewer);
        auto out = zt::launch(api.pullSeqRange(conv, 1, 200));
        (void)zt::waitUntil([&] { return out->done; }, 5000);
        QList<mv::CallSignal> records;
        if (!out->value)
            return records;
        const QList<mv::TextMessage> &messages = *out->value;
        const mv::ShownInChat shown(messages, false);
        for (const mv::TextMessage &m : messages)
            if (const auto s = mv::CallSignal::tryParse(m); s && shown(m))
                records << *s;
        return records;
    }

    mv::VirtualClock clock;
    devserver::DevServer server;
    quint16 port = 0;
    std::unique_ptr<embed::LocalMessengerPair> pair;
    std::unique_ptr<mv::FakeNative> native;
    QHash<QString, QString> names;
    std::vector<std::unique_ptr<Device>> devices;
};

} // namespace calltest
