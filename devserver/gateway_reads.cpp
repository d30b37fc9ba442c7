// The gateway's requests besides sends and heartbeats: pulls by range (1002) and by seq
// list (1005), the read and newest seqs of conversations (1006, which a client asks right
// after connecting), their last messages (1007), signals (1004), sign-out (2003) and the
// background state (2004). Each is answered on the link with the request's identifier,
// operationID and msgIncr; a refusal is an error code and name with null data and keeps
// the link open. The user named in a request must be the link's own, and a conversation
// read must be one of theirs.

#include "args.h"
#include "core.h"
#include "wire.h"

#include <QWebSocket>

namespace devserver {

namespace {

// As many conversations or ranges as the HTTP API takes in one request.
constexpr qsizetype kMaxItems = 1000;

void requireLinkUser(const GatewayLink &link, const QString &userID)
{
    if (userID.isEmpty())
        argsError(QStringLiteral("userID is required"));
    if (userID != link.userID)
        throw ApiError{Err::NoPermission, QStringLiteral("userID differs from the link's user")};
}

void requireFewer(qsizetype count, const char *what)
{
    if (count > kMaxItems)
        argsError(QStringLiteral("too many %1").arg(QLatin1String(what)));
}

bool descendingOrder(qint64 order)
{
    if (order != 0 && order != 1)
        argsError(QStringLiteral("order must be 0 or 1"));
    return order == 1;
}

} // namespace

void DevServerPrivate::handleGatewayRead(GatewayLink *link, int reqIdentifier, const json::object &frame,
                                         const QByteArray &data)
{
    const QString op = textAt(frame, "operationID");
    const QString incr = textAt(frame, "msgIncr");
    const QString me = link->userID;
    std::optional<QByteArray> reply;
    bool closeAfter = false;
    try {
        switch (reqIdentifier) {
        case GatewayReq::PullByRanges: {
            const PullRangesRequest req = decodePullRangesRequest(data);
            requireLinkUser(*link, req.userID);
            const bool descending = descendingOrder(req.order);
            if (req.ranges.isEmpty())
                argsError(QStringLiteral("seqRanges is required"));
            requireFewer(req.ranges.size(), "seqRanges");
            QList<std::pair<QString, PulledMsgs>> msgs;
            QList<std::pair<QString, PulledMsgs>> notices;
            for (const SeqWindow &w : req.ranges) {
                Window pulled = pullWindow(me, w);
                // A conversation with nothing in the range is left out of the reply.
                if (pulled.msgs.isEmpty())
                    continue;
                if (descending)
                    std::reverse(pulled.msgs.begin(), pulled.msgs.end());
                const bool isEnd = descending ? w.begin <= pulled.floor : pulled.maxSeq <= w.end;
                (pulled.notification ? notices : msgs).append({w.conversationID, PulledMsgs{pulled.msgs, isEnd, 0}});
            }
            reply = encodePullReply(msgs, notices);
            break;
        }
        case GatewayReq::PullBySeqs: {
            const PullSeqsRequest req = decodePullSeqsRequest(data);
            requireLinkUser(*link, req.userID);
            const bool descending = descendingOrder(req.order);
            requireFewer(req.conversations.size(), "conversations");
            QList<std::pair<QString, PulledMsgs>> msgs;
            QList<std::pair<QString, PulledMsgs>> notices;
            for (const auto &[conversationID, seqs] : req.conversations) {
                requireFewer(seqs.size(), "seqs");
                bool notification = false;
                const PulledMsgs pulled = pullSeqs(me, conversationID, seqs, descending, &notification);
                (notification ? notices : msgs).append({conversationID, pulled});
            }
            reply = encodePullReply(msgs, notices);
            break;
        }
        case GatewayReq::ReadAndMaxSeqs: {
            const ConversationsRequest req = decodeConversationsRequest(data);
            requireLinkUser(*link, req.userID);
            requireFewer(req.conversationIDs.size(), "conversationIDs");
            // None named: every conversation of the user (its notification side is read
            // through the newest seqs, not listed here).
            const QStringList ids = req.conversationIDs.isEmpty() ? chatConversationsOf(me) : req.conversationIDs;
            QList<std::pair<QString, ReadState>> states;
            for (const QString &id : ids)
                states.append({id, readState(me, id)});
            reply = encodeReadStatesReply(states);
            break;
        }
        case GatewayReq::LastMessages: {
            const ConversationsRequest req = decodeConversationsRequest(data);
            requireLinkUser(*link, req.userID);
            requireFewer(req.conversationIDs.size(), "conversationIDs");
            QList<std::pair<QString, MsgRecord>> last;
            for (const QString &id : req.conversationIDs) {
                if (const std::optional<MsgRecord> m = lastMessage(me, id))
                    last.append({id, *m});
            }
            reply = encodeLastMessagesReply(last);
            break;
        }
        case GatewayReq::SendSignal:
            // The real gateway hands this identifier no message and its message service
            // refuses it: signals travel as online-only messages of the send (1003).
            throw ApiError{Err::Args, QStringLiteral("signals are sent as messages (1003)")};
        case GatewayReq::SignOut: {
            const UserFlagRequest req = decodeUserFlagRequest(data);
            requireLinkUser(*link, req.userID);
            // Answered with the empty record, then the link is closed.
            reply = QByteArray();
            closeAfter = true;
            break;
        }
        case GatewayReq::Background: {
            const UserFlagRequest req = decodeUserFlagRequest(data);
            requireLinkUser(*link, req.userID);
            break; // answered without a record
        }
        default:
            throw ApiError{Err::Args, QStringLiteral("unknown request")};
        }
    } catch (const ApiError &e) {
        const ErrInfo info = errInfo(e.err);
        sendFrame(link, reqIdentifier, op, incr, info.code, QString::fromLatin1(info.name), std::nullopt);
        return;
    } catch (const wire::WireError &) {
        const ErrInfo info = errInfo(Err::Args);
        sendFrame(link, reqIdentifier, op, incr, info.code, QString::fromLatin1(info.name), std::nullopt);
        return;
    }
    sendFrame(link, reqIdentifier, op, incr, 0, QString(), reply);
    if (closeAfter) {
        QWebSocket *socket = link->socket;
        dropLink(link->key);
        if (socket)
            socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

} // namespace devserver
