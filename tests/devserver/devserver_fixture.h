/*
 * Runs the service inside the test process and drives it from the client side over real HTTP and
 * websocket connections. Harness owns the service and makes accounts whose tokens go into request
 * headers or into the URL from dialUrl(); Link opens that URL, keeps the received frames in
 * arrival order and lets tests search them. Waiting means running a local QEventLoop, so sockets
 * and timers keep working while the caller blocks. encodeOut() builds the record that a frame
 * carries as base64, and readPush() takes pushed bytes apart again. Test classes call fresh()
 * before they touch h.
 */
#pragma once
// A local service started in process on a free loopback port, with blocking helpers for
// HTTP calls and gateway links, and a protobuf writer and reader of its own that follow
// the record tables field by field (independent of the service's codec).

#include "dev_server.h"
#include "json_util.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <optional>

namespace dstest {

namespace json = boost::json;
using devserver::jstr;
using devserver::qstr;

// Reply of one HTTP call.
struct Reply {
    // Stays 0 when no HTTP status arrived, for example after a timeout or a refused connection.
    int status = 0;
    QByteArray body;
    json::object object; // empty when the body is not a JSON object

    // -1 stands for a missing or non-integer errCode, so an empty or non-JSON reply can't pass for
    // the success value 0.
    qint64 errCode() const
    {
        const json::value *v = object.if_contains("errCode");
        return v && v->is_int64() ? v->get_int64() : -1;
    }
    QString errMsg() const
    {
        const json::value *v = object.if_contains("errMsg");
        return v && v->is_string() ? qstr(v->get_string()) : QString();
    }
    // Gives an empty object when data is absent, so text() on the result yields an empty string
    // instead of failing.
    json::object data() const
    {
        const json::value *v = object.if_contains("data");
        return v && v->is_object() ? v->get_object() : json::object{};
    }
};

// Accepts an integer written as a JSON number or as a decimal string. Other kinds give -999, and a
// string that isn't a number gives 0.
inline qint64 num(const json::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_string())
        return QString::fromUtf8(v.get_string().data(), qsizetype(v.get_string().size())).toLongLong();
    return -999;
}

// A missing key, a non-string value and an empty string all look the same to the caller.
inline QString text(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    return v && v->is_string() ? qstr(v->get_string()) : QString();
}

struct Account {
    QString userID;
    QString email;
    QString password;
    QString token;
};

class Harness {
public:
    // The comma expression turns testControls on in the parameter before server is built from it,
    // whatever the caller passed; the other options go through unchanged.
    explicit Harness(devserver::Options options = {})
        : server((options.testControls = true, options))
    {
        // Port 0 asks the system for a free port. A result of 0 is what fresh() takes as failure
        // to listen.
        port = server.listen(0);
    }

    Reply send(const QByteArray &method, const QString &path, const QByteArray &body,
               const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(QUrl(server.baseUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Applied after the content type and in list order, so a later header replaces an earlier
        // one of the same name.
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = nam.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Bounds the wait at ten seconds. The loop is the timer's receiver, so a timer still
        // pending after the call returns has nothing left to quit.
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        if (const auto v = devserver::parseJson(out.body); v && v->is_object())
            out.object = v->get_object();
        // Without this, replies would pile up in the access manager until the harness goes.
        reply->deleteLater();
        return out;
    }

    Reply post(const QString &path, const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return send("POST", path, body, headers);
    }
    Reply get(const QString &path) { return send("GET", path, {}); }

    // A POST with operationID, and the token when one is given.
    Reply call(const QString &path, const json::object &body, const QString &token = {},
               const QList<QPair<QByteArray, QByteArray>> &extra = {})
    {
        // Pre-increment gives each call its own number, starting at 1000001.
        QList<QPair<QByteArray, QByteArray>> headers{{"operationID", QByteArray::number(++m_op)}};
        if (!token.isEmpty())
            headers.append({"token", token.toLatin1()});
        // Added last, so a test can override operationID or token through extra.
        headers.append(extra);
        return post(path, devserver::toBytes(body), headers);
    }

    Account account(const QString &name)
    {
        Account a;
        a.email = name + QStringLiteral("@test.example");
        a.password = QStringLiteral("Pass-") + name;
        a.userID = server.addUser(a.email, a.password, name);
        a.token = server.issueToken(a.userID);
        return a;
    }

    // Passing sendID opens a link whose claimed user differs from the token's owner. The single
    // arg() call fills all four places in one pass, so a percent sign inside a value isn't taken
    // for a placeholder.
    QString dialUrl(const Account &a, const QString &platform = QStringLiteral("5"),
                    const QString &sdkType = QStringLiteral("js"), const QString &sendID = {}) const
    {
        return server.gatewayUrl() + QStringLiteral("?sendID=%1&token=%2&platformID=%3&operationID=conn-1&sdkType=%4"
                                                    "&isBackground=false")
                                         .arg(sendID.isEmpty() ? a.userID : sendID, a.token, platform, sdkType);
    }

    devserver::DevServer server;
    QNetworkAccessManager nam;
    quint16 port = 0;

private:
    qint64 m_op = 1'000'000;
};

// The base of the test classes that talk to the service: each test function gets a fresh
// service and the accounts it asks for (fresh() in the class's init(); cleanup() drops
// the service).
class ServiceTest : public QObject {
protected:
    // A fresh service with the first `accounts` of alice, bob and carol made; false when
    // it cannot listen.
    [[nodiscard]] bool fresh(int accounts, devserver::Options options = {})
    {
        // The new harness is built before the old one is destroyed; both can exist at once because
        // each listens on its own free port.
        h = std::make_unique<Harness>(std::move(options));
        if (h->port == 0)
            return false;
        const std::pair<Account *, const char *> made[] = {{&alice, "alice"}, {&bob, "bob"}, {&carol, "carol"}};
        // The order is fixed: 1 makes alice, 2 adds bob, 3 adds carol. Accounts beyond the count
        // are left as they were, and a count above 3 makes no more.
        for (int i = 0; i < accounts && i < 3; ++i)
            *made[i].first = h->account(QString::fromLatin1(made[i].second));
        return true;
    }

    std::unique_ptr<Harness> h;
    Account alice;
    Account bob;
    Account carol;
};

// One websocket link with everything it received.
class Link : public QObject {
public:
    Link()
    {
        // Connected here, before any waiting helper connects its loop. Qt calls slots in
        // connection order, so frames already holds the new entry when a wait wakes up.
        QObject::connect(&ws, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
            if (const auto v = devserver::parseJson(bytes); v && v->is_object())
                frames.append(v->get_object());
            else
                frames.append(json::object{{"undecodable", true}});
        });
        QObject::connect(&ws, &QWebSocket::disconnected, this, [this] {
            closed = true;
            closeCode = int(ws.closeCode());
        });
    }

    bool open(const QString &url)
    {
        QEventLoop loop;
        QObject::connect(&ws, &QWebSocket::connected, &loop, &QEventLoop::quit);
        // Ends the wait early if the connection drops; the socket state then decides the result,
        // not the signal that woke the loop.
        QObject::connect(&ws, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(5'000, &loop, &QEventLoop::quit);
        ws.open(QUrl(url));
        loop.exec();
        return ws.state() == QAbstractSocket::ConnectedState;
    }

    void send(const json::object &frame) { ws.sendBinaryMessage(devserver::toBytes(frame)); }

    // Only builds the frame; send() transmits it. The record is base64-encoded because raw
    // protobuf bytes can't stand in a JSON string.
    json::object frame(int req, const QString &sendID, const QString &msgIncr, const QByteArray &data,
                       const QString &token = QStringLiteral("t"))
    {
        return json::object{{"reqIdentifier", req},
                            {"token", jstr(token)},
                            {"sendID", jstr(sendID)},
                            {"operationID", jstr(QStringLiteral("op-") + msgIncr)},
                            {"msgIncr", jstr(msgIncr)},
                            {"data", jstr(QString::fromLatin1(data.toBase64()))}};
    }

    // Waits until a frame (counted from `from`) satisfies the test; gives its index.
    std::optional<qsizetype> waitFor(const std::function<bool(const json::object &)> &test, int timeoutMs = 5'000,
                                     qsizetype from = 0)
    {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Started once, outside the loop, so the timeout covers the whole wait and unrelated
        // frames don't extend it.
        timer.start(timeoutMs);
        for (;;) {
            // The list is searched before waiting, so a frame that has already arrived is found at
            // once. Pass from to leave out older frames.
            for (qsizetype i = from; i < frames.size(); ++i) {
                if (test(frames[i]))
                    return i;
            }
            // Checked after the search, so a frame that came just before the timeout or the close
            // still counts.
            if (!timer.isActive() || closed)
                return std::nullopt;
            // Single-shot connections are made anew each round, since a permanent one would be
            // added again on every pass.
            QObject::connect(&ws, &QWebSocket::binaryMessageReceived, &loop, &QEventLoop::quit,
                             Qt::SingleShotConnection);
            QObject::connect(&ws, &QWebSocket::disconnected, &loop, &QEventLoop::quit, Qt::SingleShotConnection);
            loop.exec();
        }
    }

    // Returns a copy of the first match. With from at 0 that may be an old frame with the same
    // identifier; pass the earlier frames.size() to get a new one.
    std::optional<json::object> waitReq(int req, int timeoutMs = 5'000, qsizetype from = 0)
    {
        const auto i = waitFor([req](const json::object &f) {
            const json::value *v = f.if_contains("reqIdentifier");
            return v && v->is_int64() && v->get_int64() == req;
        }, timeoutMs, from);
        return i ? std::optional(frames[*i]) : std::nullopt;
    }

    bool waitClosed(int timeoutMs = 5'000)
    {
        // If the link has already closed, the signal won't come again and waiting would run to the
        // timeout.
        if (closed)
            return true;
        QEventLoop loop;
        QObject::connect(&ws, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        return closed;
    }

    // Lets the event loop run for a while (to show that nothing arrives).
    static void settle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QWebSocket ws;
    QList<json::object> frames;
    // Never set back to false, so a Link serves one connection; a second one needs a new object.
    bool closed = false;
    int closeCode = -1;
};

// ---- protobuf written and read by hand, after the record tables ----

inline QByteArray varint(quint64 v)
{
    QByteArray out;
    // Writes seven bits at a time, lowest first, with the high bit set while more follow. 300
    // becomes AC 02: 300 & 7F is 2C, plus the high bit AC, then 300 >> 7 is 2. Zero still gives
    // one byte.
    while (v > 0x7F) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
    return out;
}
// The key is the field number shifted by three, plus wire type 2; then come the length in bytes
// and the content. Field 1 with "hi" gives 0A 02 68 69. Empty content is written too, unlike in
// pbText().
inline QByteArray pbBytes(int field, const QByteArray &bytes) { return varint(quint64(field) << 3 | 2) + varint(quint64(bytes.size())) + bytes; }
inline QByteArray pbText(int field, const QString &text) { return text.isEmpty() ? QByteArray() : pbBytes(field, text.toUtf8()); }
// Zero is left out, as proto3 does for default values; a zero that must appear on the wire has to
// be written by hand.
inline QByteArray pbInt(int field, quint64 value) { return value ? varint(quint64(field) << 3) + varint(value) : QByteArray(); }

struct OutMsg {
    OutMsg(QString sendID_, QString recvID_, QString groupID_, QString clientMsgID_, QString text_)
        : sendID(std::move(sendID_)), recvID(std::move(recvID_)), groupID(std::move(groupID_)),
          clientMsgID(std::move(clientMsgID_)), text(std::move(text_))
    {
    }
    QString sendID;
    QString recvID;
    QString groupID;
    QString clientMsgID;
    QString text;
    int contentType = 101;
    bool onlineOnly = false;
    QByteArray rawContent; // used instead of the text's JSON when set
};

inline QByteArray encodeOut(const OutMsg &m)
{
    // An empty rawContent means "use the text", so "hi" is sent as {"content":"hi"}.
    QByteArray content = m.rawContent;
    if (content.isEmpty())
        content = devserver::toBytes(json::object{{"content", jstr(m.text)}});
    // Field 9 depends on groupID alone: 1 when it is empty, 3 otherwise. Empty IDs vanish from the
    // record because pbText() skips them.
    QByteArray r = pbText(1, m.sendID) + pbText(2, m.recvID) + pbText(3, m.groupID) + pbText(4, m.clientMsgID)
                   + pbInt(6, 5) + pbText(7, m.sendID) + pbInt(9, m.groupID.isEmpty() ? 1 : 3) + pbInt(10, 100)
                   + pbInt(11, quint64(m.contentType)) + pbBytes(12, content) + pbInt(15, 1700000000000)
                   + pbInt(16, 1700000000000);
    if (m.onlineOnly) {
        // Each name becomes one field 19 entry with the name as field 1 and the value as field 2,
        // the shape protobuf gives a map. The value 0 is written out because pbInt() would drop
        // it.
        for (const char *name : {"history", "persistent", "unreadCount", "offlinePush"})
            r += pbBytes(19, pbText(1, QString::fromLatin1(name)) + varint(2 << 3) + varint(0));
    }
    return r;
}

// type is the wire type: value is filled for type 0 and bytes for type 2; the other one keeps its
// default.
struct Field {
    int number = 0;
    int type = 0;
    quint64 value = 0;
    QByteArray bytes;
};

inline QList<Field> readFields(const QByteArray &data)
{
    QList<Field> out;
    qsizetype pos = 0;
    // Reads at pos and moves it on. Ten groups of seven bits are enough for 64 bits; longer or
    // cut-off input gives nothing.
    auto readVarint = [&]() -> std::optional<quint64> {
        quint64 v = 0;
        for (int i = 0; i < 10 && pos < data.size(); ++i) {
            const auto b = quint8(data[pos++]);
            v |= quint64(b & 0x7F) << (7 * i);
            if (!(b & 0x80))
                return v;
        }
        return std::nullopt;
    };
    while (pos < data.size()) {
        const auto key = readVarint();
        // Malformed input discards the whole record instead of returning the fields read so far,
        // so an empty list means either empty or unreadable data.
        if (!key)
            return {};
        Field f{int(*key >> 3), int(*key & 7), 0, {}};
        if (f.type == 0) {
            const auto v = readVarint();
            if (!v)
                return {};
            f.value = *v;
        } else if (f.type == 2) {
            const auto len = readVarint();
            // Checked before mid(), which would silently return fewer bytes when the length runs
            // past the end.
            if (!len || qsizetype(*len) > data.size() - pos)
                return {};
            f.bytes = data.mid(pos, qsizetype(*len));
            pos += qsizetype(*len);
        } else {
            // Other wire types have no reader here, so the position of the next field would be
            // unknown.
            return {};
        }
        out.append(f);
    }
    return out;
}

inline QByteArray fieldBytes(const QList<Field> &fields, int number)
{
    // Gives the first match only. Repeated fields need a walk over the list, as in readPush().
    for (const Field &f : fields) {
        if (f.number == number && f.type == 2)
            return f.bytes;
    }
    return {};
}
inline quint64 fieldValue(const QList<Field> &fields, int number)
{
    for (const Field &f : fields) {
        if (f.number == number && f.type == 0)
            return f.value;
    }
    // An absent field reads as 0, which matches writers that leave zeros out.
    return 0;
}

struct PushedMsg {
    QString conversationID;
    bool notification = false;
    QList<Field> fields;
    QString text(int n) const { return QString::fromUtf8(fieldBytes(fields, n)); }
    quint64 value(int n) const { return fieldValue(fields, n); }
};

// The message records of a push record (field 1 messages, field 2 notifications).
inline QList<PushedMsg> readPush(const QByteArray &push)
{
    QList<PushedMsg> out;
    // Unpacks three levels: an entry holds the conversation ID in field 1 and a list record in
    // field 2, and each field 1 of that list is one message. An entry with two messages gives two
    // results with the same conversation ID.
    for (const Field &entry : readFields(push)) {
        if ((entry.number != 1 && entry.number != 2) || entry.type != 2)
            continue;
        const QList<Field> e = readFields(entry.bytes);
        const QString conv = QString::fromUtf8(fieldBytes(e, 1));
        for (const Field &m : readFields(fieldBytes(e, 2))) {
            if (m.number == 1 && m.type == 2)
                out.append(PushedMsg{conv, entry.number == 2, readFields(m.bytes)});
        }
    }
    return out;
}

inline QByteArray frameData(const json::object &frame)
{
    return QByteArray::fromBase64(text(frame, "data").toLatin1());
}

// Sends one message record over the link and waits for the acknowledgement whose msgIncr
// is the client message ID.
inline std::optional<json::object> sendMessage(Link &link, const OutMsg &m, int timeoutMs = 5'000)
{
    // Taken before sending, so the acknowledgement of an earlier message with the same ID isn't
    // matched.
    const qsizetype from = link.frames.size();
    link.send(link.frame(1003, m.sendID, m.clientMsgID, encodeOut(m)));
    const auto i = link.waitFor([&m](const json::object &f) {
        const json::value *req = f.if_contains("reqIdentifier");
        // The identifier alone isn't enough, because acknowledgements of other messages carry 1003
        // as well.
        return req && req->is_int64() && req->get_int64() == 1003 && text(f, "msgIncr") == m.clientMsgID;
    }, timeoutMs, from);
    return i ? std::optional(link.frames[*i]) : std::nullopt;
}

} // namespace dstest
