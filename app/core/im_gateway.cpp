/*
 * Keeps one WebSocket link to a message gateway up and carries sends and pushed content over it.
 * connect() or waitOnline() marks the link as wanted, dial() shares one running attempt, open()
 * makes the socket, and a failed dial or lost() leads through later() and kick() to the next
 * attempt unless the session was kicked or refused. Incoming frames pass through frameArrived() to
 * handleFrame(), which settles the registered waits first and then queues pushes for the next turn
 * of the event loop. Sends take turns, each holding its turn until it is acknowledged or fails.
 * m_generation separates events of the current socket from those of earlier ones, and a CoGuard
 * tells code resumed after a wait or a signal whether the gateway still exists.
 */
#include "core/im_gateway.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/friendly_error.h"
#include "core/http_client.h"
#include "core/gateway_frames.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/outgoing_message.h"
#include "core/push_decoder.h"
#include "core/server_route.h"

#include <QPointer>
#include <QUrlQuery>
#include <QWebSocket>

#include <coroutine>
#include <deque>
#include <stdexcept>

namespace mv {

namespace {

constexpr int64_t kHeartbeatMs = 10'000;
// Must stay below kHeartbeatMs. Every beat that finds the link alive pings again and so restarts
// this window; with 12 s here and a beat each 10 s, beat() would see 10 s at most and not notice a
// silent link.
constexpr int64_t kDeadAfterPingMs = 8'000;
constexpr int64_t kDialTimeoutMs = 8'000;
constexpr int64_t kCheckTimeoutMs = 3'000;
constexpr int64_t kStableMs = 10'000;
constexpr int64_t kHoldMs = 800;
constexpr int64_t kFailAfterMs = 8'000;
constexpr int64_t kGraceMs = 1'500;
constexpr int64_t kSettleMs = 1'500;
constexpr int64_t kWaitOnlineMs = 15'000;
constexpr int64_t kTextAckMs = 8'000;
constexpr int64_t kMediaAckMs = 20'000;

} // namespace


namespace {

// A wait that ran out of time where running out is not itself a failure.
struct WaitTimedOut : std::runtime_error {
    WaitTimedOut() : std::runtime_error("wait timed out") {}
};

// The gateway drops the link on a frame over its limit, and a retry would write the
// same frame again: refuse it before it is queued.
void refuseOversized(const QByteArray &frame)
{
    if (frame.size() > kMaxGatewayFrameBytes)
        throw GatewayException(L("消息太长了，请分开发送"));
}

// The dial's error as the user reads it.
std::exception_ptr dialError(const QString &reason)
{
    QString text = friendlyError(reason);
    if (text.isEmpty())
        text = L("还没有连上消息网关");
    return std::make_exception_ptr(GatewayException(text, ErrorKind::NotConnected));
}

} // namespace

// One wait on incoming frames (or on the link coming up); ended by its match, its
// time-out or the gateway's close.
struct GatewayWait {
    // The result is opened at once, so it can be settled or failed before anybody waits on it, as
    // waitFrame() does on a closed gateway.
    GatewayWait() { result.begin(); }
    std::function<bool(const json::object *)> match;
    SharedResult<json::object> result;
    Clock::TimerId timer = 0;
};

ImGateway::ImGateway(Session session, QObject *parent) : ImGateway(session, Endpoints::webSocket(), parent) {}

// Only prepares the gateway: nothing is dialled until the link is wanted. The three timer
// callbacks hold a bare this, which is why the destructor stops all of them. The sender name
// starts out as the user id.
ImGateway::ImGateway(Session session, QUrl address, QObject *parent)
    : QObject(parent), m_session(std::move(session)), m_address(std::move(address)),
      m_lifetime(std::make_unique<QObject>())
{
    m_senderName = m_session.userID;
    m_heartbeatTimer.setCallback([this] { beat(); });
    m_redialTimer.setCallback([this] { kick(); });
    m_holdTimer.setCallback([this] { publish(); });
}

ImGateway::~ImGateway()
{
    m_lifetime.reset(); // steps resumed from here on touch nothing
    m_closed = true;
    m_channelsClosed = true;
    m_heartbeatTimer.stop();
    m_redialTimer.stop();
    m_holdTimer.stop();
    // abort() drops the connection without a closing handshake, and this object's handlers are cut
    // first so that no signal reaches a half-destroyed gateway. The socket itself goes by
    // deleteLater() because the destructor may be running inside one of its signals.
    if (QWebSocket *socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    endWaits();
}

// Builds prefix-microseconds-random-counter, for example "ping-1700000000000000-52341-7". The
// counter keeps ids from one object distinct even when two are made in the same microsecond; the
// random part is below 1048576.
QString RequestIds::next(const QString &prefix)
{
    ++m_counter;
    return prefix + QChar(u'-') + QString::number(nowUs()) + QChar(u'-') +
           QString::number(m_random.bounded(1u << 20)) + QChar(u'-') + QString::number(m_counter);
}

// ---------------------------------------------------------------- link

QCoro::Task<void> ImGateway::open()
{
    CoGuard self = guard();
    // Taking a new number disowns every earlier socket: its handlers carry the old number and are
    // ignored from here on. The same number tells this call, after its waits, whether something
    // else has ended the link meanwhile.
    const uint64_t g = ++m_generation;
    m_heartbeatTimer.stop();
    markAlive(false);
    if (!self)
        throw GatewayClosed();
    if (m_socket)
        shutSocket(std::exchange(m_socket, nullptr));

    QString query;
    const auto add = [&query](const char *key, const QString &value) {
        if (!query.isEmpty())
            query += QChar(u'&');
        // toPercentEncoding() leaves only letters, digits and - . _ ~ as they are, so a value
        // holding & or + cannot split or alter the query: a+b goes out as a%2Bb.
        query += QLatin1String(key) + QChar(u'=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    add("sendID", m_session.userID);
    add("token", m_session.token);
    add("platformID", QStringLiteral("5"));
    add("operationID", m_ids.next(QStringLiteral("conn")));
    add("sdkType", QStringLiteral("js"));
    add("isBackground", QStringLiteral("false"));
    QUrl url = m_address;
    url.setQuery(query);
    // The token rides in the query: plain ws only to this machine, wss everywhere else.
    // A refused address gets no byte and is not dialled again.
    if (!transportAllowed(url)) {
        const QString text = L("连接地址不安全，已停止连接");
        stopFor(text);
        throw GatewayException(text);
    }

    auto *socket = new QWebSocket();
    m_socket = socket;
    auto ready = std::make_shared<SharedResult<void>>();
    ready->begin();
    // The three dial handlers and the time-out feed one result, and they hold that result and the
    // socket rather than the gateway, so they touch no member if the gateway goes during the dial.
    const QMetaObject::Connection onUp =
        QObject::connect(socket, &QWebSocket::connected, socket, [ready] { ready->settle(); });
    const QMetaObject::Connection onError =
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                         [ready, socket](QAbstractSocket::SocketError) { ready->fail(dialError(socket->errorString())); });
    const QMetaObject::Connection onEnd = QObject::connect(socket, &QWebSocket::disconnected, socket, [ready, socket] {
        ready->fail(dialError(socket->errorString()));
    });
    const Clock::TimerId timeout =
        Clock::instance().schedule(kDialTimeoutMs, [ready] { ready->fail(dialError(QStringLiteral("timeout"))); });
    socket->open(url);

    std::exception_ptr failure;
    // The failure is only stored here because C++ allows no co_await inside a catch block, and the
    // handling below has to wait for the token probe and the route check.
    try {
        co_await ready->wait();
    } catch (...) {
        failure = std::current_exception();
    }
    Clock::instance().cancel(timeout);
    QObject::disconnect(onUp);
    QObject::disconnect(onError);
    QObject::disconnect(onEnd);
    // The destructor has already handed the socket to deleteLater() in this case, so neither the
    // gateway nor the socket may be used any more.
    if (!self)
        throw GatewayClosed();

    if (failure) {
        if (m_socket == socket)
            m_socket = nullptr;
        // QWebSocket reports a refused upgrade only through its error text. This text separates a
        // server that answered with an HTTP status from a connection that never came about.
        const bool answered = socket->errorString().contains(QLatin1String("http status code"), Qt::CaseInsensitive);
        shutSocket(socket);
        // The server answered the upgrade with an HTTP error: a refused token is final for
        // this session (its body names the token error), like a kick.
        if (answered) {
            const std::optional<QString> refusal = co_await tokenRefusal(url);
            if (!self)
                throw GatewayClosed();
            // The refusal is stored before the signal goes out, so a handler that calls connect()
            // already gets the refusal instead of a new dial. The guard is tested again since
            // stopFor() and the handler run between the steps.
            if (refusal) {
                stopFor(*refusal);
                if (self && !m_channelsClosed)
                    emit tokenRefused(*refusal);
                throw GatewayException(*refusal, ErrorKind::TokenRefused);
            }
        }
        const QString host = m_address.host();
        try {
            // The route check runs before the dial's failure is reported, and its own errors are
            // dropped so that the caller sees why the dial failed. Only the local failure is used
            // after this wait, so no guard test follows.
            co_await ServerRoute::check(host);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }

    // The socket connected, but close() or another loss of the link came first. This ends without
    // an error; runDial() then finds the link down and plans the next dial.
    if (m_closed || m_generation != g) {
        if (m_socket == socket)
            m_socket = nullptr;
        shutSocket(socket);
        co_return;
    }

    const int64_t now = nowMs();
    // lost() measures the life of the link from here to choose between an immediate and a delayed
    // redial. Clearing m_offlineSince ends the outage that publish() measures, and a link that
    // came up proves the network is there.
    m_connectedAt = now;
    m_lastFrameAt = now;
    m_pingSentAt.reset();
    m_offlineSince.reset();
    m_networkUp = true;

    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, g](const QByteArray &bytes) { frameArrived(g, bytes, true); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, g](const QString &text) { frameArrived(g, text.toUtf8(), false); });
    // A failing socket may give both error and disconnected. The first one runs lost(), which
    // raises m_generation, so the second no longer matches g and the loss is counted once.
    const auto ended = [this, g] {
        if (m_generation == g && !m_closed)
            lost();
    };
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, ended);
    QObject::connect(socket, &QWebSocket::disconnected, this, ended);

    // Comes after the frame handlers are connected, because senders waiting for the link are
    // released here and need those handlers for their acknowledgements. Handlers of the link
    // signal may also close, redial or destroy the gateway, hence the tests that follow.
    markAlive(true);
    if (!self || m_generation != g)
        co_return;
    publish();
    if (!self || m_generation != g)
        co_return;
    m_heartbeatTimer.start(kHeartbeatMs, true);
    // Pinging at once gives the first beat, 10 s later, something to judge the link by.
    ping();
}

// A call during a running dial waits for that one. A second open() would raise m_generation and
// shut the socket the first is still waiting for.
QCoro::Task<void> ImGateway::dial()
{
    if (m_dialing.pending()) {
        co_await m_dialing.wait();
        co_return;
    }
    m_redialTimer.stop();
    co_await m_dialing.join([this]() -> QCoro::Task<void> { return runDial(); });
}

// Runs one open() and plans what follows. A failure adds one to m_attempts, which both lengthens
// the record that publish() judges by and feeds the delay in later(); the error is then passed on
// to whoever awaits the dial. After close() nothing is counted or planned.
QCoro::Task<void> ImGateway::runDial()
{
    CoGuard self = guard();
    std::exception_ptr error;
    try {
        co_await open();
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        // The dial is over for later(): a redial may be scheduled now.
        m_dialDone = true;
        if (!error) {
            // open() can return without an error and without a link when it was overtaken, so
            // success alone does not mean that no redial is needed.
            if (!m_alive)
                later();
        } else if (!m_closed) {
            ++m_attempts;
            publish();
            if (self)
                later();
        }
        if (self)
            m_dialDone = false;
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> ImGateway::dialQuietly()
{
    try {
        co_await dial();
    } catch (...) {
        // A failed dial has already counted itself and scheduled the next one.
    }
}

QCoro::Task<std::optional<QString>> ImGateway::tokenRefusal(QUrl url)
{
    // The websocket client keeps the body of a refused upgrade to itself: ask the same
    // address once more as a plain request to read it.
    url.setScheme(url.scheme().compare(QLatin1String("wss"), Qt::CaseInsensitive) == 0 ? QStringLiteral("https")
                                                                                        : QStringLiteral("http"));
    try {
        const HttpResponse reply = co_await mvHttp().get(url, {}, kDialTimeoutMs);
        co_return tokenRefusalOf(reply.body);
    } catch (const std::exception &) {
        // A probe without an answer says nothing about the token, so the dial counts as an
        // ordinary failure and redialling goes on.
        co_return std::nullopt;
    }
}

// The stored text is what connect() and roundTrip() raise from now on; a redial already planned is
// cancelled.
void ImGateway::stopFor(const QString &text)
{
    m_refusal = text;
    m_redialTimer.stop();
}

// Starts a dial now, as the redial timer's callback and directly from lost() and wake(). If a dial
// is already running, dial() joins it, so an extra call does no harm.
void ImGateway::kick()
{
    if (!m_closed && m_wanted && !m_alive && !stopped())
        startDetached(dialQuietly());
}

void ImGateway::later()
{
    // While a dial runs, runDial() plans the next one itself when it ends, so a timer set here
    // would only double it. m_dialDone opens that gate for runDial(), whose own dial still counts
    // as pending at that moment.
    if (m_closed || !m_wanted || m_alive || (m_dialing.pending() && !m_dialDone) || stopped())
        return;
    m_redialTimer.start(backoffDelayMs(m_attempts, m_ids.unit()));
}

void ImGateway::beat()
{
    if (!m_alive || !m_socket || m_closed)
        return;
    // Any frame since the last ping proves the link, not just an answer to it, so frame counts are
    // compared. Ping at 0 s, no frame, beat at 10 s: 10000 > 8000 and the link is lost. If check()
    // pinged at 7 s, the beat at 10 s sees 3000, pings again, and the beat at 20 s decides.
    if (m_pingSentAt && m_frameCount == m_framesAtPing && nowMs() - *m_pingSentAt > kDeadAfterPingMs) {
        lost();
        return;
    }
    ping();
}

void ImGateway::ping()
{
    if (!m_socket)
        return;
    m_pingSentAt = nowMs();
    // Must be taken before the write, so that every frame arriving afterwards counts as a sign of
    // life.
    m_framesAtPing = m_frameCount;
    const QString operationID = m_ids.next(QStringLiteral("ping"));
    const QString msgIncr = m_ids.next(QStringLiteral("ping"));
    if (!writeFrame(heartbeatFrame(m_session.token, m_session.userID, operationID, msgIncr)))
        lost();
}

// Finds out within 3 s whether a link that seems up still carries frames. Calls during a running
// check share it, and without a link there is nothing to check.
QCoro::Task<void> ImGateway::check()
{
    if (m_checking.pending()) {
        co_await m_checking.wait();
        co_return;
    }
    if (!m_alive || !m_socket)
        co_return;
    co_await m_checking.join([this]() -> QCoro::Task<void> { return runCheck(); });
}

QCoro::Task<void> ImGateway::runCheck()
{
    CoGuard self = guard();
    const uint64_t framesAtStart = m_frameCount;
    // Any frame at all answers the check, also one that cannot be decoded.
    auto wait = waitFrame([](const json::object *) { return true; }, kCheckTimeoutMs,
                          [] { return std::make_exception_ptr(WaitTimedOut()); });
    // Sent after the wait is registered, so the answer cannot come too early. A failed write runs
    // lost(), whose signals may destroy the gateway, so the guard is tested before waiting.
    ping();
    if (self) {
        try {
            co_await wait->result.wait();
        } catch (...) {
        }
    }
    // The frame count decides, not the way the wait ended, because the wait's errors were dropped
    // above.
    if (self && m_alive && m_frameCount == framesAtStart)
        lost();
}

// Takes the link down and decides on the redial. The socket is taken out of the members and
// m_generation raised before anything is shut or signalled, so late events of that socket and
// calls made by signal handlers find a consistent offline state.
void ImGateway::lost()
{
    if (m_closed)
        return;
    CoGuard self = guard();
    QWebSocket *socket = std::exchange(m_socket, nullptr);
    const std::optional<int64_t> connectedAt = std::exchange(m_connectedAt, std::nullopt);
    ++m_generation;
    m_pingSentAt.reset();
    m_heartbeatTimer.stop();
    if (socket)
        shutSocket(socket);
    const int64_t now = nowMs();
    // Keeps the start of the outage when one is already running, so several short failures add up
    // to one outage for publish().
    if (!m_offlineSince)
        m_offlineSince = now;
    markAlive(false);
    if (!self || m_closed)
        return;
    // A link that held for 10 s or more is redialled at once with a clean count. One that lasted 4
    // s counts as a failed attempt and waits for the delay in later(), so a server that accepts
    // and then drops links is not dialled in a tight loop.
    if (connectedAt && now - *connectedAt >= kStableMs) {
        m_attempts = 0;
        publish();
        if (self)
            kick();
    } else {
        ++m_attempts;
        publish();
        if (self)
            later();
    }
}

// Derives the visible state from the link, the stop reasons, the attempts and the length of the
// outage. It runs after each change of these and again when the hold timer ends, so it must work
// from the members alone.
void ImGateway::publish()
{
    if (m_closed)
        return;
    if (m_alive) {
        m_holdTimer.stop();
        m_state.set(LinkState::online);
        return;
    }
    if (stopped()) {
        // Kicked off or refused: the link will not come back with this session.
        m_holdTimer.stop();
        m_state.set(LinkState::failed);
        return;
    }
    const int64_t now = nowMs();
    const int64_t outage = m_offlineSince ? now - *m_offlineSince : 0;
    const bool grace = m_graceUntil && now < *m_graceUntil;
    // With the network up, one failed dial 2 s into an outage still shows connecting; the third
    // failure, or a failure count above 0 after 8 s, shows failed. With the network down, the
    // first failure is enough. The grace period after wake() suppresses all of these.
    if (!grace && m_attempts > 0 && (!m_networkUp || m_attempts >= 3 || outage >= kFailAfterMs)) {
        m_holdTimer.stop();
        m_state.set(LinkState::failed);
        return;
    }
    // A short break stays invisible: 300 ms into an outage the state remains online and the timer
    // runs for the other 500 ms, then publish() decides anew. If the link is back by then,
    // observers saw no change.
    if (m_state.value() == LinkState::online && outage < kHoldMs) {
        if (!m_holdTimer.isActive())
            m_holdTimer.start(kHoldMs - outage);
        return;
    }
    m_state.set(LinkState::connecting);
}

// Acts only on a real change, so link is emitted once per transition. Coming up also releases
// everyone in waitOnline().
void ImGateway::markAlive(bool up)
{
    if (up == m_alive)
        return;
    m_alive = up;
    CoGuard self = guard();
    if (!m_channelsClosed)
        emit link(up);
    if (up && self) {
        // The list is moved out first: a resumed waiter may register new waits or destroy the
        // gateway, and the loop uses only its own copy.
        for (const auto &wait : std::exchange(m_linkWaits, {})) {
            if (wait->timer)
                Clock::instance().cancel(std::exchange(wait->timer, 0));
            wait->result.settle(json::object());
        }
    }
}

// Gives the link a fresh start: a live one is checked, a dead one is dialled now instead of after
// the remaining delay. Clearing m_attempts and the 1.5 s of grace keep an earlier run of failures,
// or one quick new failure, from showing as failed.
void ImGateway::wake()
{
    if (m_closed || !m_wanted || stopped())
        return;
    if (m_alive) {
        startDetached(check());
        return;
    }
    CoGuard self = guard();
    m_attempts = 0;
    m_graceUntil = nowMs() + kGraceMs;
    publish();
    if (self)
        kick();
}

void ImGateway::networkChanged(bool up)
{
    if (m_closed)
        return;
    m_networkUp = up;
    // Losing a network does not prove the link dead, so a live link is checked rather than
    // dropped. When it is already down, publishing again lets the changed m_networkUp take effect.
    if (up)
        wake();
    else if (m_alive)
        startDetached(check());
    else
        publish();
}

// Dials if needed and raises the dial's error; a failed dial has still planned its successor, so
// the link may come up later. A kicked or refused session raises at once without dialling.
QCoro::Task<void> ImGateway::connect()
{
    CoGuard self = guard();
    if (m_closed)
        co_return;
    if (m_kickedOut)
        throw GatewayException(friendlyError(QStringLiteral("TokenKickedError")), ErrorKind::TokenRefused);
    if (!m_refusal.isEmpty())
        throw GatewayException(m_refusal);
    m_wanted = true;
    if (!m_alive) {
        if (!m_offlineSince)
            m_offlineSince = nowMs();
        co_await dial();
        if (!self)
            co_return;
    }
    // Runs also when the link was already up, and raises GatewayClosed if the gateway closes
    // during the pause.
    co_await pause(kSettleMs);
}

// Waits up to 15 s for the link, across several dials if need be. It ends quietly either way, so
// callers must test m_alive afterwards, as roundTrip() does.
QCoro::Task<void> ImGateway::waitOnline()
{
    CoGuard self = guard();
    if (m_closed || m_alive || stopped())
        co_return;
    m_wanted = true;
    if (!m_offlineSince)
        m_offlineSince = nowMs();
    // Registered before wake(), because markAlive() releases only the waits it finds in the list.
    auto wait = waitLinkUp(kWaitOnlineMs);
    wake();
    if (!self)
        co_return;
    try {
        co_await wait->result.wait();
    } catch (...) {
    }
}

QCoro::Task<void> ImGateway::close()
{
    if (m_closed)
        co_return;
    CoGuard self = guard();
    // Set before the link signal so that a handler cannot start a new dial, while m_channelsClosed
    // follows later so that this signal still gets out. The waits end last: code they resume then
    // finds the gateway fully closed, and a new waitFrame() fails at once.
    m_closed = true;
    markAlive(false); // the owner still hears the link go down
    if (!self)
        co_return;
    m_heartbeatTimer.stop();
    m_redialTimer.stop();
    m_holdTimer.stop();
    if (QWebSocket *socket = std::exchange(m_socket, nullptr))
        shutSocket(socket);
    m_channelsClosed = true;
    endWaits();
}

// Cuts this gateway's handlers before closing, so the resulting disconnected signal is not taken
// for a loss of the link. Deletion is left to the event loop because this can run inside a signal
// of the same socket.
void ImGateway::shutSocket(QWebSocket *socket)
{
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
}

// ---------------------------------------------------------------- waits

std::shared_ptr<GatewayWait> ImGateway::waitFrame(std::function<bool(const json::object *)> match, int64_t timeoutMs,
                                                  std::function<std::exception_ptr()> onTimeout)
{
    auto wait = std::make_shared<GatewayWait>();
    wait->match = std::move(match);
    if (m_channelsClosed) {
        wait->result.fail(std::make_exception_ptr(GatewayClosed()));
        return wait;
    }
    QPointer<ImGateway> guard(this);
    // The clock holds only weak references, so a pending timer keeps neither the wait nor the
    // gateway alive.
    std::weak_ptr<GatewayWait> weak = wait;
    wait->timer = Clock::instance().schedule(timeoutMs, [guard, weak, onTimeout = std::move(onTimeout)] {
        const auto w = weak.lock();
        if (!w)
            return;
        // The timer has fired, so its id is cleared before dropWait() would cancel it. The wait
        // leaves the list before it fails, so resumed code does not meet it there.
        w->timer = 0;
        if (guard)
            guard->dropWait(w);
        w->result.fail(onTimeout());
    });
    m_frameWaits.push_back(wait);
    return wait;
}

QCoro::Task<void> ImGateway::pause(int64_t ms)
{
    // A wait on a frame that never matches: it ends with its time, or with GatewayClosed
    // when the gateway closes or goes before that.
    auto wait = waitFrame([](const json::object *) { return false; }, ms,
                          [] { return std::make_exception_ptr(WaitTimedOut()); });
    try {
        co_await wait->result.wait();
    } catch (const WaitTimedOut &) {
    }
}

std::shared_ptr<GatewayWait> ImGateway::waitLinkUp(int64_t timeoutMs)
{
    auto wait = std::make_shared<GatewayWait>();
    QPointer<ImGateway> guard(this);
    std::weak_ptr<GatewayWait> weak = wait;
    wait->timer = Clock::instance().schedule(timeoutMs, [guard, weak] {
        const auto w = weak.lock();
        if (!w)
            return;
        w->timer = 0;
        if (guard)
            guard->dropWait(w);
        w->result.fail(std::make_exception_ptr(WaitTimedOut()));
    });
    m_linkWaits.push_back(wait);
    return wait;
}

// Serves both lists; erasing from the one that does not hold the wait does nothing.
void ImGateway::dropWait(const std::shared_ptr<GatewayWait> &wait)
{
    std::erase(m_frameWaits, wait);
    std::erase(m_linkWaits, wait);
    if (wait->timer)
        Clock::instance().cancel(std::exchange(wait->timer, 0));
}

void ImGateway::endWaits()
{
    // Both lists are emptied before the first wait fails, since a resumed waiter may come back
    // into the gateway or destroy it.
    auto waits = std::exchange(m_frameWaits, {});
    for (auto &w : std::exchange(m_linkWaits, {}))
        waits.push_back(std::move(w));
    for (const auto &w : waits) {
        if (w->timer)
            Clock::instance().cancel(std::exchange(w->timer, 0));
        w->result.fail(std::make_exception_ptr(GatewayClosed()));
    }
}

// ---------------------------------------------------------------- frames

void ImGateway::frameArrived(uint64_t generation, const QByteArray &bytes, bool binary)
{
    Q_UNUSED(binary);
    if (m_closed || !m_lifetime || generation != m_generation)
        return;
    m_lastFrameAt = nowMs();
    // Counted before decoding, so even an unreadable frame shows beat() and runCheck() that the
    // link is alive.
    ++m_frameCount;
    try {
        handleFrame(decodeFrame(bytes));
    } catch (...) {
        // A frame that breaks its handler is dropped; the link stays up.
    }
}

void ImGateway::handleFrame(const std::optional<json::object> &frame)
{
    CoGuard self = guard();
    const json::object *decoded = frame ? &*frame : nullptr;
    // Works on a copy because settling a wait changes the list. The loop does not stop at the
    // first match: one acknowledgement can settle both its send and a running check. An unreadable
    // frame reaches the matchers as null.
    for (const auto &wait : std::vector(m_frameWaits)) {
        if (!wait->match(decoded))
            continue;
        dropWait(wait);
        wait->result.settle(decoded ? *decoded : json::object());
        if (!self)
            return;
    }
    if (!frame || m_channelsClosed)
        return;
    const int64_t req = frameReq(*frame);
    if (req == kReqPush) {
        emitPushed(jsonAt(*frame, "data"));
    } else if (req == kReqKicked) {
        // The server drops the link after a kick and may void the token: never redial.
        m_kickedOut = true;
        m_redialTimer.stop();
        emit kicked();
    }
}

void ImGateway::emitPushed(const json::value &data)
{
    const auto *text = data.if_string();
    if (!text || text->empty() || m_channelsClosed)
        return;
    // One bad character rejects the whole payload; without this option Qt skips such characters
    // and would hand shifted bytes to the decoders.
    const auto bytes = QByteArray::fromBase64Encoding(QByteArray(text->data(), qsizetype(text->size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return;
    QList<TextMessage> pushed;
    QStringList revokedIds;
    QList<PushedNotice> notices;
    try {
        pushed = decodePushedText(*bytes);
        revokedIds = decodeRevokedClientMsgIDs(*bytes);
        notices = decodePushedNoticeDetails(*bytes);
    } catch (const std::exception &) {
        // What decoded before the failure is still handed on; the rest is dropped.
    }
    if (pushed.isEmpty() && revokedIds.isEmpty() && notices.isEmpty())
        return;
    // Handed on at the next turn of the loop, frame after frame in arrival order; the
    // frames of one burst share one turn.
    m_pushQueue.push_back(PushBatch{std::move(pushed), std::move(revokedIds), std::move(notices)});
    // Only the batch that finds the queue empty posts a call; later ones of the burst join it. Qt
    // drops the posted call if the gateway is destroyed first.
    if (m_pushQueue.size() == 1)
        QMetaObject::invokeMethod(this, &ImGateway::deliverPushed, Qt::QueuedConnection);
}

void ImGateway::deliverPushed()
{
    CoGuard self = guard();
    // With the queue moved out, a frame arriving while handlers run starts a new queue and posts
    // its own call. Each handler may close or destroy the gateway, so both conditions are tested
    // before every signal.
    const std::vector<PushBatch> batches = std::exchange(m_pushQueue, {});
    for (const PushBatch &batch : batches) {
        for (const auto &m : batch.messages) {
            if (!self || m_channelsClosed)
                return;
            emit messages(m);
        }
        for (const auto &id : batch.revoked) {
            if (!self || m_channelsClosed)
                return;
            emit revoked(id);
        }
        for (const PushedNotice &notice : batch.notices) {
            if (!self || m_channelsClosed)
                return;
            emit noticed(notice.type, notice.conversationIDs, notice.groupID);
        }
    }
}

// True means that the socket took the whole frame, not that the gateway received it; that is known
// only from an acknowledgement or a later frame.
bool ImGateway::writeFrame(const QByteArray &frame)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    return m_socket->sendBinaryMessage(frame) == frame.size();
}

// ---------------------------------------------------------------- sends

QCoro::Task<SendAck> ImGateway::sendText(TextMessage message, QString forwardID)
{
    if (message.recvID().isEmpty() && message.groupID().isEmpty())
        throw GatewayException(L("没有发送对象"));
    // A group id wins when both targets are set, and the receiver is then left empty in the
    // record.
    const bool group = !message.groupID().isEmpty();
    // A message that already has an id keeps it, and the acknowledgement is matched on this id
    // rather than on the operation id made for the frame.
    const QString id = message.clientMsgID().isEmpty() ? m_ids.next(QStringLiteral("m")) : message.clientMsgID();

    OutgoingText record;
    record.clientMsgID = id;
    record.groupID = message.groupID();
    record.senderName = m_senderName;
    record.recvID = group ? QString() : message.recvID();
    record.sendID = m_session.userID;
    record.sendTime = message.sendTime() > 0 ? message.sendTime() : nowMs();
    record.sessionType = group ? 3 : 1;
    record.text = message.text();
    record.mentions = message.mentions();
    record.card = message.card();
    record.faceURL = m_senderFace;
    record.quote = message.quote();
    record.serviceKind = message.serviceKind();
    record.forwardId = forwardID;
    const QByteArray frame = sendFrame(m_session.token, m_session.userID, m_ids.next(QStringLiteral("send")), id,
                                       encodeTextMessage(record));
    refuseOversized(frame);
    const json::object ack = co_await enqueueSend(id, frame, kTextAckMs);
    if (const auto failure = ackFailure(ack))
        throw GatewayException(*failure, ackFailureKind(ack));
    co_return sendAckOf(ack);
}

QCoro::Task<TextMessage> ImGateway::sendMedia(SendMediaOptions o)
{
    if (o.recvUserID.isEmpty() && o.groupID.isEmpty())
        throw GatewayException(L("没有发送对象"));
    // Read once, so the frame and the message returned to the caller carry the same time.
    const int64_t sendTime = nowMs();
    const QString id = o.clientMsgID.isEmpty() ? m_ids.next(QStringLiteral("m")) : o.clientMsgID;
    const bool group = !o.groupID.isEmpty();
    const QString recv = group ? QString() : o.recvUserID;

    OutgoingMedia record;
    record.albumCount = o.albumCount;
    record.albumID = o.albumID;
    record.albumIndex = o.albumIndex;
    record.caption = o.caption;
    record.clientMsgID = id;
    record.faceURL = m_senderFace;
    record.forwardId = o.forwardId;
    record.groupID = o.groupID;
    record.height = o.height;
    record.mediaKind = o.mediaKind;
    record.mediaName = o.name;
    record.senderName = m_senderName;
    record.quote = o.quote;
    record.recvID = recv;
    record.seconds = o.seconds;
    record.sendID = m_session.userID;
    record.sendTime = sendTime;
    record.sessionType = group ? 3 : 1;
    record.size = o.size;
    record.url = o.url;
    record.width = o.width;
    const QByteArray frame = sendFrame(m_session.token, m_session.userID, m_ids.next(QStringLiteral("send")), id,
                                       encodeMediaMessage(record));
    refuseOversized(frame);

    TextMessageExtra extra;
    extra.quote = o.quote;
    extra.mediaKind = o.mediaKind;
    extra.mediaURL = o.url;
    extra.mediaName = o.name;
    extra.mediaSize = o.size;
    extra.mediaSeconds = o.seconds;
    extra.mediaWidth = o.width;
    extra.mediaHeight = o.height;
    extra.mediaAlbumID = o.albumID;
    extra.mediaAlbumIndex = o.albumIndex;
    extra.mediaAlbumCount = o.albumCount;
    // Built before sending but returned only after a good acknowledgement; a failed send raises
    // from submit() instead.
    TextMessage result(id, m_session.userID, recv, o.caption, sendTime, o.groupID, std::move(extra));
    co_return co_await submit(id, frame, kMediaAckMs, std::move(result));
}

// Best effort: it skips the send queue, waits for no acknowledgement and raises nothing. Without a
// link or a target, or with an oversized frame, the signal is dropped, and a failed write is
// ignored.
void ImGateway::sendSignal(const QString &recvID, const QString &groupID, const QString &presence)
{
    if (!m_socket || !m_alive || (recvID.isEmpty() && groupID.isEmpty()))
        return;
    const bool group = !groupID.isEmpty();
    const QString id = m_ids.next(QStringLiteral("t"));
    OutgoingText record;
    record.clientMsgID = id;
    record.groupID = groupID;
    record.senderName = m_senderName;
    record.recvID = group ? QString() : recvID;
    record.sendID = m_session.userID;
    record.sendTime = nowMs();
    record.sessionType = group ? 3 : 1;
    record.text = m_senderName;
    record.contentType = 113;
    record.onlineOnly = true;
    record.presence = presence;
    const QByteArray frame =
        sendFrame(m_session.token, m_session.userID, m_ids.next(QStringLiteral("type")), id, encodeTextMessage(record));
    if (frame.size() <= kMaxGatewayFrameBytes)
        writeFrame(frame);
}

QCoro::Task<TextMessage> ImGateway::submit(QString clientMsgID, QByteArray frame, int64_t timeoutMs,
                                           TextMessage result)
{
    const json::object ack = co_await enqueueSend(std::move(clientMsgID), std::move(frame), timeoutMs);
    if (const auto failure = ackFailure(ack))
        throw GatewayException(*failure, ackFailureKind(ack));
    co_return result;
}

QCoro::Task<json::object> ImGateway::enqueueSend(QString id, QByteArray frame, int64_t timeoutMs)
{
    CoGuard self = guard();
    // One send between writing and acknowledgement at a time, in call order; the next
    // starts whatever became of this one.
    const auto turn = co_await m_sends.lock();
    if (!self)
        throw GatewayClosed();
    // The turn is held across this wait, so the second write in ackSend() belongs to the same turn
    // and no later message can slip between the two.
    co_return co_await ackSend(std::move(id), std::move(frame), timeoutMs);
}

QCoro::Task<json::object> ImGateway::ackSend(QString id, QByteArray frame, int64_t timeoutMs)
{
    CoGuard self = guard();
    try {
        co_return co_await roundTrip(id, frame, timeoutMs);
    } catch (const GatewayException &e) {
        // Only a missing acknowledgement leads to a second write; a refusal or a missing link goes
        // straight to the caller. The retry stands after the block because co_await is not allowed
        // in a catch.
        if (e.kind != ErrorKind::TimedOut)
            throw;
    }
    // No acknowledgement in time: check the link, then write the same bytes once more.
    if (!self)
        throw GatewayClosed();
    co_await check();
    if (!self)
        throw GatewayClosed();
    // The bytes carry the same id, so a late acknowledgement of the first write settles this wait
    // too. On a link that stays up a text takes at most about 8 + 3 + 8 = 19 s; if check() found
    // it dead, this call first waits up to 15 s for a new one.
    co_return co_await roundTrip(id, frame, timeoutMs);
}

QCoro::Task<json::object> ImGateway::roundTrip(QString id, QByteArray frame, int64_t timeoutMs)
{
    CoGuard self = guard();
    if (!m_alive || !m_socket) {
        co_await waitOnline();
        if (!self)
            throw GatewayClosed();
    }
    if (!m_socket || !m_alive) {
        if (!m_refusal.isEmpty())
            throw GatewayException(m_refusal);
        throw GatewayException(L("还没有连上消息网关"), ErrorKind::NotConnected);
    }
    // Registered before the write so that a quick acknowledgement finds its wait.
    auto wait = waitFrame([id](const json::object *f) { return f && isSendAck(*f, id); }, timeoutMs,
                          [] { return std::make_exception_ptr(GatewayException(L("发送超时"), ErrorKind::TimedOut)); });
    if (!writeFrame(frame)) {
        // Nothing will answer a frame that was not written, so the wait and its timer go now. The
        // error kind is NotConnected, which ackSend() does not retry.
        dropWait(wait);
        lost();
        throw GatewayException(L("还没有连上消息网关"), ErrorKind::NotConnected);
    }
    co_return co_await wait->result.wait();
}

} // namespace mv
