#include "core/call_signal.h"

#include "core/json.h"
#include "core/lang.h"

#include <boost/json.hpp>

namespace mv {

namespace {

const json::value &at(const json::object &o, std::string_view key) { return jsonAt(o, key); }

} // namespace

bool isClosingCallAction(const QString &a)
{
    static const QStringList closing{QStringLiteral("reject"), QStringLiteral("cancel"),  QStringLiteral("hangup"),
                                     QStringLiteral("busy"),   QStringLiteral("timeout"), QStringLiteral("drop")};
    return closing.contains(a);
}

QString CallSignal::encode() const
{
    json::object o;
    o["v"] = v;
    o["action"] = jstr(action);
    o["callID"] = jstr(callID);
    o["room"] = jstr(room);
    o["kind"] = jstr(kind);
    o["from"] = jstr(from);
    o["to"] = jstr(to);
    if (!caller.isEmpty())
        o["caller"] = jstr(caller);
    if (seconds >= 1 || action == QLatin1String("drop"))
        o["seconds"] = seconds;
    return toJsonText(o);
}

std::optional<CallSignal> CallSignal::decode(const QString &text)
{
    const std::optional<json::value> parsed = parseJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const json::object &o = parsed->as_object();
    CallSignal s;
    s.action = jsonText(o, "action");
    s.callID = jsonText(o, "callID");
    s.from = jsonText(o, "from");
    s.to = jsonText(o, "to");
    if (s.action.isEmpty() || s.callID.isEmpty() || s.from.isEmpty() || s.to.isEmpty())
        return std::nullopt;
    s.v = int(parseIntText(jsonText(o, "v")).value_or(1));
    const json::value &room = at(o, "room");
    s.room = room.is_null() ? s.callID : jsonText(room);
    s.kind = jsonText(o, "kind") == QLatin1String("video") ? QStringLiteral("video") : QStringLiteral("voice");
    s.caller = jsonText(o, "caller");
    s.seconds = parseIntText(jsonText(o, "seconds")).value_or(0);
    return s;
}

std::optional<CallSignal> CallSignal::tryParse(const TextMessage &m)
{
    if (!isCallSignal(m))
        return std::nullopt;
    return decode(m.text());
}

CallSignal CallSignal::copyWith(const QString &a, const QString &c, const QString &f, const QString &t) const
{
    CallSignal s = *this;
    s.action = a;
    s.caller = c;
    s.from = f;
    s.to = t;
    s.seconds = 0;
    return s;
}

bool CallSignal::isTerminal() const { return isClosingCallAction(action); }

QString CallSignal::kindLabel() const { return isVideo() ? L("视频通话") : L("语音通话"); }

QString CallSignal::initiator() const
{
    if (!caller.isEmpty())
        return caller;
    return action == QLatin1String("reject") ? to : from;
}

QString CallSignal::line() const
{
    if (action == QLatin1String("hangup"))
        return seconds > 0 ? L("通话结束  通话时间 %s", CallSessionClock::format(seconds)) : L("未接听");
    if (action == QLatin1String("reject"))
        return L("已拒绝");
    if (action == QLatin1String("cancel"))
        return L("已取消");
    if (action == QLatin1String("timeout") || action == QLatin1String("busy"))
        return L("未接听");
    if (action == QLatin1String("drop"))
        return L("通话中断  通话时间 %s", CallSessionClock::format(seconds));
    return kindLabel();
}

namespace {

// How a call closed, as its record says it.
enum class CallEnd { ended, missed, declined, canceled, dropped, other };

CallEnd callEndOf(const CallSignal &s)
{
    if (s.action == QLatin1String("hangup"))
        return s.seconds > 0 ? CallEnd::ended : CallEnd::missed;
    if (s.action == QLatin1String("reject"))
        return CallEnd::declined;
    if (s.action == QLatin1String("cancel"))
        return CallEnd::canceled;
    if (s.action == QLatin1String("timeout") || s.action == QLatin1String("busy"))
        return CallEnd::missed;
    if (s.action == QLatin1String("drop"))
        return CallEnd::dropped;
    return CallEnd::other;
}

// The record's whole line, one text per case: a language words and orders the
// direction, the kind and the ending as it needs.
enum class CallWay { none, outgoing, incoming };

QString recordText(CallWay way, bool video, CallEnd end, int64_t seconds)
{
    const QString clock = CallSessionClock::format(seconds);
    switch (way) {
    case CallWay::none:
        switch (end) {
        case CallEnd::ended:
            return video ? L("视频通话 通话结束  通话时间 %s", clock) : L("语音通话 通话结束  通话时间 %s", clock);
        case CallEnd::missed: return video ? L("视频通话 未接听") : L("语音通话 未接听");
        case CallEnd::declined: return video ? L("视频通话 已拒绝") : L("语音通话 已拒绝");
        case CallEnd::canceled: return video ? L("视频通话 已取消") : L("语音通话 已取消");
        case CallEnd::dropped:
            return video ? L("视频通话 通话中断  通话时间 %s", clock) : L("语音通话 通话中断  通话时间 %s", clock);
        case CallEnd::other: return video ? L("视频通话 视频通话") : L("语音通话 语音通话");
        }
        break;
    case CallWay::outgoing:
        switch (end) {
        case CallEnd::ended:
            return video ? L("去电 视频通话 通话结束  通话时间 %s", clock)
                         : L("去电 语音通话 通话结束  通话时间 %s", clock);
        case CallEnd::missed: return video ? L("去电 视频通话 未接听") : L("去电 语音通话 未接听");
        case CallEnd::declined: return video ? L("去电 视频通话 已拒绝") : L("去电 语音通话 已拒绝");
        case CallEnd::canceled: return video ? L("去电 视频通话 已取消") : L("去电 语音通话 已取消");
        case CallEnd::dropped:
            return video ? L("去电 视频通话 通话中断  通话时间 %s", clock)
                         : L("去电 语音通话 通话中断  通话时间 %s", clock);
        case CallEnd::other: return video ? L("去电 视频通话 视频通话") : L("去电 语音通话 语音通话");
        }
        break;
    case CallWay::incoming:
        switch (end) {
        case CallEnd::ended:
            return video ? L("来电 视频通话 通话结束  通话时间 %s", clock)
                         : L("来电 语音通话 通话结束  通话时间 %s", clock);
        case CallEnd::missed: return video ? L("来电 视频通话 未接听") : L("来电 语音通话 未接听");
        case CallEnd::declined: return video ? L("来电 视频通话 已拒绝") : L("来电 语音通话 已拒绝");
        case CallEnd::canceled: return video ? L("来电 视频通话 已取消") : L("来电 语音通话 已取消");
        case CallEnd::dropped:
            return video ? L("来电 视频通话 通话中断  通话时间 %s", clock)
                         : L("来电 语音通话 通话中断  通话时间 %s", clock);
        case CallEnd::other: return video ? L("来电 视频通话 视频通话") : L("来电 语音通话 语音通话");
        }
        break;
    }
    return {};
}

} // namespace

QString CallSignal::preview() const { return recordText(CallWay::none, isVideo(), callEndOf(*this), seconds); }

QString CallSignal::listPreview(const QString &me) const
{
    return recordText(outgoingFor(me) ? CallWay::outgoing : CallWay::incoming, isVideo(), callEndOf(*this), seconds);
}

QString CallSignal::clientMsgID() const
{
    if (action == QLatin1String("drop"))
        return QStringLiteral("call-drop-") + callID;
    return QStringLiteral("call-") + action + QLatin1Char('-') + callID + QLatin1Char('-') + from;
}

CallSignal callReply(const CallSignal &received, const QString &action, const QString &me)
{
    const QString caller = received.caller.isEmpty() ? received.from : received.caller;
    return received.copyWith(action, caller, me, received.from);
}

QString callRoomName(const QString &a, const QString &b, int64_t ms)
{
    const bool inOrder = a < b; // code-unit order of the texts
    const QString &first = inOrder ? a : b;
    const QString &second = inOrder ? b : a;
    return QStringLiteral("call-") + first + QLatin1Char('-') + second + QLatin1Char('-') + QString::number(ms);
}

bool isCallSignal(const TextMessage &m) { return m.serviceKind() == QLatin1String("call"); }

bool isHiddenCall(const TextMessage &m)
{
    const auto s = CallSignal::tryParse(m);
    return s && !s->isTerminal();
}

int callKeepScore(const CallSignal &s)
{
    if (s.action == QLatin1String("hangup"))
        return 50 + int(s.seconds);
    if (s.action == QLatin1String("cancel") || s.action == QLatin1String("reject"))
        return 40;
    if (s.action == QLatin1String("timeout") || s.action == QLatin1String("busy"))
        return 30;
    if (s.action == QLatin1String("drop"))
        return 10 + int(s.seconds);
    return 0;
}

QHash<QString, QString> keptCallRecords(const QList<TextMessage> &messages)
{
    QHash<QString, QString> kept;
    QHash<QString, int> best;
    for (const TextMessage &m : messages) {
        const auto s = CallSignal::tryParse(m);
        if (!s || !s->isTerminal() || s->callID.isEmpty())
            continue;
        const int score = callKeepScore(*s);
        const auto at = best.constFind(s->callID);
        // A later record replaces the kept one only with a strictly higher score.
        if (at == best.cend() || score > *at) {
            best.insert(s->callID, score);
            kept.insert(s->callID, m.clientMsgID());
        }
    }
    return kept;
}

bool isRedundantCall(const TextMessage &m, const QList<TextMessage> &messages)
{
    const auto s = CallSignal::tryParse(m);
    if (!s || !s->isTerminal() || s->callID.isEmpty())
        return false;
    const QHash<QString, QString> kept = keptCallRecords(messages);
    const auto at = kept.constFind(s->callID);
    return at != kept.cend() && *at != m.clientMsgID();
}

QString callPreview(const TextMessage &m, const QString &me)
{
    const auto s = CallSignal::tryParse(m);
    if (!s)
        return m.text();
    return me.isEmpty() ? s->preview() : s->listPreview(me);
}

QString CallSessionClock::format(int64_t seconds)
{
    const int64_t s = std::max<int64_t>(0, seconds);
    return QString::number(s / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace mv
