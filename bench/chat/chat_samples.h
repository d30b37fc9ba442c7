/*
 * Generates a repeatable conversation and wraps it in the inputs a message list needs. makeChat
 * draws its texts from texts() with a seeded generator and appends service messages (reactions, a
 * timer notice, edits) next to the messages they concern. inputsFor copies that chat and installs
 * the callbacks of threadRules, which turn those service messages into what is shown. The user IDs
 * "me" and "bob" and the group ID "g1" are written out in several functions and have to stay the
 * same in all of them.
 */
#pragma once
// Sample chats for the benchmark and the gallery: mixed texts (Chinese, English,
// emoji, links, mentions, long lines, quotes), reactions and edits, in a direct or a
// group chat, and the inputs filled with the thread's own display rules.

#include "chat/message_list_inputs.h"
#include "core/call_signal.h"
#include "threads/thread.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/rich_text.h"

#include <QRandomGenerator>

namespace samples {

using namespace mv;

// The ID is captured by value, so the rules stay usable after the caller's string is gone.
inline MessageRules threadRules(const QString &me)
{
    MessageRules r;
    // The declared return type converts the ShownInChat built from the whole list into the
    // ShownTest the rule hands out.
    r.shown = [](const QList<TextMessage> &all, bool hide) -> ShownTest { return ShownInChat(all, hide); };
    // A text that does not parse as a reaction payload gives an empty result, not an error.
    r.reaction = [](const QString &text) -> std::optional<ReactionNote> {
        const auto p = reactPayload(text);
        return p ? std::optional(ReactionNote{p->emoji, p->target}) : std::nullopt;
    };
    // A ttl message carries JSON in its text, so ttlLine gets the text; other kinds are labelled
    // from the whole message.
    r.serviceLabel = [](const TextMessage &m) {
        return m.serviceKind() == QLatin1String("ttl") ? ttlLine(m.text()) : serviceNoticeLabel(m);
    };
    r.ticks = [me](const TextMessage &m) { return deliveryChecks(m, 0, me, {}); };
    r.quoteLabel = [](const TextMessage &m) { return quoteLabel(m); };
    // A call gets a row once its signal is terminal; an earlier signal, or a message that is no
    // call signal, gives none.
    r.callRow = [](const TextMessage &m) -> std::optional<CallRow> {
        const auto c = CallSignal::tryParse(m);
        if (!c || !c->isTerminal())
            return std::nullopt;
        return CallRow{CallRecordInfo{c->action, QStringLiteral("voice"), c->seconds}, c->outgoingFor(QStringLiteral("me"))};
    };
    return r;
}

// Built on the first call and shared afterwards. makeChat picks by index below the list's size, so
// adding, removing or moving an entry changes the generated chats.
inline const QStringList &texts()
{
    static const QStringList t{
        QStringLiteral("好的，明天下午三点会议室见"),
        QStringLiteral("Sounds good — see you there 👍"),
        QStringLiteral("方案我看过了，整体没问题，细节上还有几处要再对一下：第一是时间线，第二是预算，第三是谁来负责对接供应商。"),
        QStringLiteral("Docs are at https://docs.example.com/guide/start.html, the API at api.example.io/v2."),
        QStringLiteral("哈哈哈 😂😂"),
        QStringLiteral("🎉🎉🎉"),
        QStringLiteral("周末去爬山吗？天气预报说是晴天 ☀️"),
        QStringLiteral("Could you send me the slides from yesterday? I want to reuse the charts for the quarterly "
                       "review and I can't find them in the shared folder."),
        QStringLiteral("收到"),
        QStringLiteral("Flags: 🇨🇳 🇯🇵 🇺🇸, family 👨‍👩‍👧, keycap 1️⃣"),
        QStringLiteral("看一下这个 1.2.3.4:8080/status （内网）"),
        QStringLiteral("thanks!"),
    };
    return t;
}

// Messages stand in the order they were appended, service messages included; faces are keyed by
// user ID.
struct Chat {
    QList<TextMessage> messages;
    QHash<QString, Face> faces;
};

// A chat of `count` messages: others and me in turn, every few messages a quote, some
// reactions and an edit; in a group three other members write.
inline Chat makeChat(int count, bool group, int64_t startMs = 1'765'000'000'000)
{
    Chat c;
    // The fixed seed makes equal arguments give equal chats. An extra draw anywhere in the loop
    // shifts the draws after it and so changes the rest of the chat.
    QRandomGenerator rng(20241214);
    const QStringList others = group ? QStringList{"ann", "bob", "chen"} : QStringList{"bob"};
    c.faces.insert("me", {"我", ""});
    c.faces.insert("ann", {"Ann", ""});
    c.faces.insert("bob", {"Bob", ""});
    c.faces.insert("chen", {"陈晓", ""});
    const QString gid = group ? QStringLiteral("g1") : QString();
    int64_t t = startMs;
    for (int i = 0; i < count; ++i) {
        // The clock moves on 1 to 30 minutes, plus a day at i = 39, 79 and so on, so that the chat
        // spans several dates. A draw of 4 at i = 39 adds 300,000 + 86,400,000 ms.
        t += 60'000 * (1 + rng.bounded(30)) + (i % 40 == 39 ? 86'400'000 : 0);
        // About one message in three is mine, by chance, so one side can write several in a row.
        const bool mine = rng.bounded(3) == 0;
        const QString from = mine ? QStringLiteral("me") : others[rng.bounded(int(others.size()))];
        TextMessage::Extra x;
        x.seq = i + 1;
        QString text = texts()[rng.bounded(int(texts().size()))];
        // The text is replaced after its draw, so this branch leaves the random sequence as it
        // was.
        if (group && !mine && i % 7 == 3) {
            text = QStringLiteral("@我 这个你来看一下？");
            x.mentions.insert(QStringLiteral("me"), QStringLiteral("我"));
        }
        // The i > 0 test keeps last() off an empty list. The last entry may be a service message:
        // at i = 5 it is the reaction appended at i = 4.
        if (i % 9 == 5 && i > 0 && !c.messages.last().isService()) {
            const auto &q = c.messages.last();
            x.quote = {c.faces.value(q.sendID()).name, q.text().left(60), q.clientMsgID()};
        }
        c.messages << TextMessage(QStringLiteral("m%1").arg(i + 1), from, mine ? QStringLiteral("bob") : QStringLiteral("me"),
                                  text, t, gid, x);
        // The target ID is copied first, because after the first append last() is the reaction
        // itself.
        if (i % 11 == 4) {
            TextMessage::Extra r;
            r.serviceKind = QStringLiteral("react");
            const QString target = c.messages.last().clientMsgID();
            c.messages << TextMessage(QStringLiteral("r%1a").arg(i), QStringLiteral("me"), QString(),
                                      QStringLiteral("{\"emoji\":\"👍\",\"target\":\"%1\"}").arg(target), t, gid, r);
            c.messages << TextMessage(QStringLiteral("r%1b").arg(i), others.first(), QString(),
                                      QStringLiteral("{\"emoji\":\"❤️\",\"target\":\"%1\"}").arg(target), t, gid, r);
        }
        // Added once, near the end; with fewer than 9 messages i never matches and there is no
        // notice. The extra second still leaves it before the next message, which comes at least a
        // minute after t.
        if (i == count - 9) {
            TextMessage::Extra n;
            n.serviceKind = QStringLiteral("ttl");
            c.messages << TextMessage(QStringLiteral("ttl%1").arg(i), others.first(), QString(),
                                      QStringLiteral("{\"days\":7,\"name\":\"Bob\"}"), t + 1000, gid, n);
        }
        // The target is built from i, not taken from last(), since reactions or the notice may
        // have been appended since. At i = 19 it is m20.
        if (i % 13 == 6 && mine) {
            TextMessage::Extra e;
            e.serviceKind = QStringLiteral("edit");
            c.messages << TextMessage(QStringLiteral("e%1").arg(i), QStringLiteral("me"), QString(),
                                      QStringLiteral("{\"target\":\"m%1\"}").arg(i + 1), t, gid, e);
        }
    }
    return c;
}

// `group` must be the value given to makeChat, or the thread key will not fit the group ID in the
// messages.
inline MessageListInputs inputsFor(const Chat &chat, bool group)
{
    MessageListInputs in;
    in.threadKey = group ? QStringLiteral("g:g1") : QStringLiteral("u:bob");
    in.messages = chat.messages;
    in.myUserID = QStringLiteral("me");
    in.isGroup = group;
    in.rules = threadRules(in.myUserID);
    in.faces = chat.faces;
    if (group)
        in.roles.insert(QStringLiteral("ann"), QStringLiteral("群主"));
    // The callbacks below hold their own copy of the faces, so they do not depend on the lifetime
    // of `chat`. An unknown ID yields a default Face.
    const auto faces = chat.faces;
    in.senderLabel = [faces](const QString &id) { return faces.value(id).name; };
    in.mentionView = [faces](const TextMessage &m) {
        QList<std::pair<QString, QString>> pairs;
        for (const auto &[k, v] : m.mentions())
            pairs.append({k, v});
        return mentionDisplay(m.text(), pairs, [faces](const QString &id) { return faces.value(id).name; });
    };
    in.onOpenMember = [](const QString &) {};
    in.onReply = [](const TextMessage &) {};
    in.onReact = [](const TextMessage &, const QString &) {};
    return in;
}

} // namespace samples
