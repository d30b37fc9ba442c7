#include "home/message_search_rules.h"

#include "home/home_rules.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace mv {

namespace {

// A first match further in than this shortens the line, keeping this much before it.
constexpr qsizetype kHitFarMatch = 12;
constexpr qsizetype kHitContextBefore = 8;

QString hitSearchedText(const TextMessage &message)
{
    if (message.mediaKind().isEmpty())
        return message.text();
    const bool file = message.mediaKind() == QLatin1String("file");
    return message.text() + QLatin1Char(' ') + (file ? message.mediaName() : QString());
}

// Every line break as one space ("\r\n" included).
QString hitOneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char(' ');
    }
    return text;
}

// The peer of a direct conversation ID ("si_" + the two user IDs, the smaller first).
QString hitPeerOf(const QString &rest, const QString &myID)
{
    const QString mine = myID + QLatin1Char('_');
    if (rest.startsWith(mine))
        return rest.mid(mine.size());
    const QString mineAfter = QLatin1Char('_') + myID;
    if (rest.endsWith(mineAfter))
        return rest.left(rest.size() - mineAfter.size());
    return {};
}

} // namespace

TextQuery::TextQuery(const QString &query) : m_query(query), m_matcher(query, Qt::CaseInsensitive) {}

qsizetype TextQuery::find(const QString &text, qsizetype from) const
{
    if (m_query.isEmpty() || from < 0 || from > text.size())
        return -1;
    return m_matcher.indexIn(text, from);
}

qsizetype findIgnoringCase(const QString &text, const QString &query, qsizetype from)
{
    return TextQuery(query).find(text, from);
}

bool messageSays(const TextMessage &message, const TextQuery &query)
{
    if (query.isEmpty() || !message.serviceKind().isEmpty())
        return false;
    if (message.mediaKind().isEmpty())
        return query.find(message.text()) >= 0;
    return query.find(hitSearchedText(message)) >= 0;
}

bool messageSays(const TextMessage &message, const QString &query) { return messageSays(message, TextQuery(query)); }

MessageHit hitOf(const TextMessage &message, const QString &conversationID)
{
    MessageHit hit;
    hit.conversationID = conversationID;
    hit.clientMsgID = message.clientMsgID();
    hit.seq = message.seq();
    hit.sendID = message.sendID();
    hit.sendTime = message.sendTime();
    const QString &media = message.mediaKind();
    if (media.isEmpty())
        hit.kind = QStringLiteral("text");
    else if (media == QLatin1String("file"))
        hit.kind = QStringLiteral("file");
    else if (media == QLatin1String("video"))
        hit.kind = QStringLiteral("video");
    else
        hit.kind = QStringLiteral("image");
    const bool nameOnly = hit.kind == QLatin1String("file") && message.text().trimmed().isEmpty();
    hit.text = nameOnly ? message.mediaName() : message.text();
    return hit;
}

QList<MarkedRun> markedRuns(const QString &text, const QString &query)
{
    QString line = hitOneLine(text);
    QList<MarkedRun> runs;
    if (query.isEmpty()) {
        if (!line.isEmpty())
            runs.append({line, false});
        return runs;
    }
    const TextQuery match(query);
    const qsizetype first = match.find(line);
    if (first > kHitFarMatch) {
        qsizetype from = first - kHitContextBefore;
        // Never start inside a surrogate pair (an emoji before the match).
        if (line.at(from).isLowSurrogate())
            --from;
        line = QStringLiteral("…") + line.mid(from);
    }
    qsizetype at = 0;
    while (at < line.size()) {
        const qsizetype i = match.find(line, at);
        if (i < 0)
            break;
        if (i > at)
            runs.append({line.mid(at, i - at), false});
        runs.append({line.mid(i, query.size()), true});
        at = i + query.size();
    }
    if (at < line.size())
        runs.append({line.mid(at), false});
    return runs;
}

ThreadPtr hitThread(const HitScope &scope, const MessageHit &hit)
{
    if (!scope.threads)
        return {};
    const QString &cid = hit.conversationID;
    QString key;
    if (cid.startsWith(QLatin1String("sg_"))) {
        const QString group = cid.mid(3);
        if (group.isEmpty() || (scope.leftGroup && scope.leftGroup(group)))
            return {};
        key = threadKeyOf(group, true);
    } else if (cid.startsWith(QLatin1String("si_"))) {
        const QString peer = hitPeerOf(cid.mid(3), scope.myID);
        if (peer.isEmpty() || (scope.erasedPeer && scope.erasedPeer(peer)) || (scope.blocked && scope.blocked(peer)))
            return {};
        key = threadKeyOf(peer, false);
    } else {
        return {};
    }
    const ThreadPtr *thread = scope.threads->find(key);
    if (!thread || !*thread || (*thread)->wipeAt >= hit.sendTime || isChannelThread(**thread))
        return {};
    return *thread;
}

QList<MessageHit> visibleHits(const HitScope &scope, const QList<MessageHit> &hits)
{
    QList<MessageHit> out;
    out.reserve(hits.size());
    for (const MessageHit &hit : hits) {
        const ThreadPtr thread = hitThread(scope, hit);
        if (thread && !thread->hidden)
            out.append(hit);
    }
    return out;
}

QList<MessageHit> mergeHits(const QList<MessageHit> &current, const QList<MessageHit> &local,
                            const QList<MessageHit> &server)
{
    OrderedMap<QString, MessageHit> byID;
    for (const QList<MessageHit> *part : {&current, &local, &server}) {
        for (const MessageHit &hit : *part)
            byID.insert(hit.clientMsgID, hit);
    }
    QList<MessageHit> out = byID.values();
    std::stable_sort(out.begin(), out.end(),
                     [](const MessageHit &a, const MessageHit &b) { return a.sendTime > b.sendTime; });
    return out;
}

bool looksLikeUserID(const QString &text)
{
    // Anchored at both ends: "$" alone would also let a final line break through.
    static const QRegularExpression id(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.\\-]{2,32}")));
    return id.match(text).hasMatch();
}

} // namespace mv
