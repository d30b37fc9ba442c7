#pragma once
// Helpers of the message list tests: messages made in one line, inputs filled with the
// thread's own display rules (as the conversation view fills them), and a fake history
// that hands out pages of a long thread and can be told to fail.

#include "chat/message_list.h"
#include "chat/message_window.h"
#include "threads/thread.h"

#include <QCoroTask>

#include <functional>

namespace chattest {

using namespace mv;

inline TextMessage msg(const QString &id, const QString &from, const QString &text, int64_t seq, int64_t time = 0,
                       TextMessage::Extra x = {})
{
    x.seq = seq;
    return TextMessage(id, from, QStringLiteral("me"), text, time ? time : 1'700'000'000'000 + seq * 60'000,
                       QString(), std::move(x));
}

inline TextMessage service(const QString &id, const QString &from, const QString &kind, const QString &text,
                           int64_t seq = 0)
{
    TextMessage::Extra x;
    x.serviceKind = kind;
    return msg(id, from, text, seq, 0, x);
}

// The rules of the thread library, as the conversation view passes them.
inline MessageRules threadRules(const QString &myID = QStringLiteral("me"))
{
    MessageRules r;
    r.shown = [](const QList<TextMessage> &all, bool hide) -> ShownTest { return ShownInChat(all, hide); };
    r.reaction = [](const QString &text) -> std::optional<ReactionNote> {
        const auto p = reactPayload(text);
        if (!p)
            return std::nullopt;
        return ReactionNote{p->emoji, p->target};
    };
    r.serviceLabel = [](const TextMessage &m) { return serviceNoticeLabel(m); };
    r.ticks = [myID](const TextMessage &m) { return deliveryChecks(m, 0, myID, {}); };
    r.quoteLabel = [](const TextMessage &m) { return quoteLabel(m); };
    return r;
}

inline MessageListInputs inputs(QList<TextMessage> messages, const QString &key = QStringLiteral("u:peer"))
{
    MessageListInputs in;
    in.threadKey = key;
    in.messages = std::move(messages);
    in.myUserID = QStringLiteral("me");
    in.rules = threadRules();
    return in;
}

// seqs from..to, one text message each, from the peer; ID "s<seq>".
inline QList<TextMessage> run(int64_t from, int64_t to, const QString &sender = QStringLiteral("peer"))
{
    QList<TextMessage> out;
    for (int64_t s = from; s <= to; ++s)
        out << msg(QStringLiteral("s%1").arg(s), sender, QStringLiteral("message %1").arg(s), s);
    return out;
}

} // namespace chattest
