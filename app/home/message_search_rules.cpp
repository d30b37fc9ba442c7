/*
 * Decides what a message search matches, how a match is displayed and which hits may be seen. Case
 * folding leaves every character at its offset, so a position found in folded text is used
 * directly on the original, both when a line is cut into plain and marked runs and when
 * HeldTextIndex traces a match back to its message. That index keeps folded texts between searches
 * and rereads a chat once its message list changes. Hits are resolved to chats through a HitScope,
 * and those from several sources are merged newest first.
 */
#include "home/message_search_rules.h"

#include "home/home_rules.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace mv {

namespace {

// A first match further in than this shortens the line, keeping this much before it.
constexpr qsizetype kHitFarMatch = 12;
// Must stay below kHitFarMatch: a shortened line has its match at 13 or later, so the cut falls at
// 5 or later and can step back one more without going negative.
constexpr qsizetype kHitContextBefore = 8;

// Every line break as one space ("\r\n" included).
QString hitOneLine(QString text)
{
    // Done before the loop, which would otherwise turn "\r\n" into two spaces.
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
    // The underscore is part of the comparison so that ID "12" is not taken for the start of
    // "123_5". For "12", the rest "12_40" gives "40" and "05_12" gives "05".
    const QString mine = myID + QLatin1Char('_');
    if (rest.startsWith(mine))
        return rest.mid(mine.size());
    const QString mineAfter = QLatin1Char('_') + myID;
    if (rest.endsWith(mineAfter))
        return rest.left(rest.size() - mineAfter.size());
    // The user is on neither side; hitThread treats the empty peer as no chat.
    return {};
}

} // namespace

// Folds in place and never changes the length: a folded form needing a different number of UTF-16
// units is not written. The offsets in markedRuns and HeldTextIndex depend on this.
void foldCase(QChar *begin, QChar *end)
{
    for (QChar *c = begin; c < end; ++c) {
        const char16_t u = c->unicode();
        if (u < 0x80) {
            if (u >= u'A' && u <= u'Z')
                *c = QChar(char16_t(u + (u'a' - u'A')));
            continue;
        }
        // A surrogate pair is folded as one code point, and the extra step past its second half
        // keeps that half from being folded alone.
        if (QChar::isHighSurrogate(u) && c + 1 < end && c[1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(u, c[1].unicode()));
            if (QChar::requiresSurrogates(folded)) {
                c[0] = QChar(QChar::highSurrogate(folded));
                c[1] = QChar(QChar::lowSurrogate(folded));
            }
            ++c;
            continue;
        }
        const char32_t folded = QChar::toCaseFolded(char32_t(u));
        if (!QChar::requiresSurrogates(folded))
            *c = QChar(char16_t(folded));
    }
}

QString foldedCase(QString text)
{
    QChar *begin = text.data();
    foldCase(begin, begin + text.size());
    return text;
}

// The matcher can compare case-sensitively, which is cheaper, because both the query and the text
// are folded beforehand.
TextQuery::TextQuery(const QString &query) : m_folded(foldedCase(query)), m_matcher(m_folded, Qt::CaseSensitive) {}

qsizetype TextQuery::find(const QString &text, qsizetype from) const
{
    if (m_folded.isEmpty() || from < 0 || from > text.size())
        return -1;
    return findFolded(foldedCase(text), from);
}

// The caller must pass text already folded; an unfolded capital would never match.
qsizetype TextQuery::findFolded(QStringView folded, qsizetype from) const
{
    if (m_folded.isEmpty() || from < 0 || from > folded.size())
        return -1;
    return m_matcher.indexIn(folded, from);
}

qsizetype findIgnoringCase(const QString &text, const QString &query, qsizetype from)
{
    return TextQuery(query).find(text, from);
}

QString searchedText(const TextMessage &message)
{
    if (!message.serviceKind().isEmpty())
        return {};
    if (message.mediaKind().isEmpty())
        return message.text();
    // Only a file contributes its name. Caption "Q3" with file "plan.pdf" is searched as "Q3
    // plan.pdf", so "q3 plan" matches across the space.
    const bool file = message.mediaKind() == QLatin1String("file");
    return message.text() + QLatin1Char(' ') + (file ? message.mediaName() : QString());
}

bool messageSays(const TextMessage &message, const TextQuery &query)
{
    if (query.isEmpty() || !message.serviceKind().isEmpty())
        return false;
    return query.find(searchedText(message)) >= 0;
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
    // A file sent with a blank caption shows its name, so that the hit's line is not empty.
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
    QString folded = foldedCase(line);
    const qsizetype first = match.findFolded(folded);
    if (first > kHitFarMatch) {
        qsizetype from = first - kHitContextBefore;
        // Never start inside a surrogate pair (an emoji before the match).
        if (line.at(from).isLowSurrogate())
            --from;
        // The ellipsis goes on both strings to keep their offsets equal. With the first match at
        // 20, the cut is at 12 and the match moves to 9.
        line = QStringLiteral("…") + line.mid(from);
        folded = QStringLiteral("…") + folded.mid(from);
    }
    qsizetype at = 0;
    while (at < line.size()) {
        const qsizetype i = match.findFolded(folded, at);
        if (i < 0)
            break;
        if (i > at)
            runs.append({line.mid(at, i - at), false});
        runs.append({line.mid(i, match.size()), true});
        // Matches do not overlap: "aa" in "aaa" marks the first two letters and leaves the last
        // one plain.
        at = i + match.size();
    }
    if (at < line.size())
        runs.append({line.mid(at), false});
    return runs;
}

// Compares the buffer address and size, not the messages. The index holds a shared copy of the
// list, so the old buffer stays alive and a change made through the thread's QList detaches to a
// new address.
bool HeldTextIndex::isReady(const Thread *thread) const
{
    const auto held = m_chats.constFind(thread);
    return held != m_chats.cend() && held->read.constData() == thread->messages.constData() &&
           held->read.size() == thread->messages.size();
}

HeldTextIndex::Chat &HeldTextIndex::chatOf(const Thread *thread)
{
    if (isReady(thread))
        return *m_chats.find(thread);
    ++m_reads;
    const QList<TextMessage> &messages = thread->messages;
    Chat chat;
    chat.read = messages;
    chat.starts.reserve(size_t(messages.size()));
    chat.messages.reserve(size_t(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const TextMessage &m = messages.at(i);
        // Skipped messages get no entry, so entry numbers differ from message positions;
        // chat.messages maps one to the other.
        if (m.seq() <= 0 || !m.serviceKind().isEmpty())
            continue;
        chat.starts.push_back(chat.folded.size());
        chat.messages.push_back(i);
        if (m.mediaKind().isEmpty())
            chat.folded += m.text();
        else
            chat.folded += searchedText(m);
        // Ends each entry, so that a query of ordinary text cannot match across two messages.
        chat.folded += QChar(0);
    }
    QChar *begin = chat.folded.data();
    foldCase(begin, begin + chat.folded.size());
    chat.folded.squeeze();
    Chat &kept = m_chats[thread];
    kept = std::move(chat);
    return kept;
}

// For messages "ab" and "cab" the folded text is "ab", NUL, "cab", NUL, with starts 0 and 3. Query
// "ab" matches at 0 in entry 0, whose end is 2; the search resumes at 3, matches at 4 in entry 1,
// whose end is 6, and then stops at 7.
std::vector<HeldTextIndex::Found> HeldTextIndex::find(const std::vector<const Thread *> &chats, const TextQuery &query)
{
    std::vector<Found> out;
    // Marks the chats visited by this call; those left with an older stamp are removed at the end.
    const uint64_t stamp = ++m_finds;
    const qsizetype length = query.size();
    for (size_t c = 0; c < chats.size(); ++c) {
        Chat &chat = chatOf(chats[c]);
        chat.used = stamp;
        qsizetype from = 0;
        while (length > 0) {
            const qsizetype at = query.findFolded(chat.folded, from);
            if (at < 0)
                break;
            // The entry the match starts in; it counts only when it ends there too.
            const size_t entry = size_t(std::upper_bound(chat.starts.cbegin(), chat.starts.cend(), at) - chat.starts.cbegin()) - 1;
            const qsizetype end = (entry + 1 < chat.starts.size() ? chat.starts[entry + 1] : chat.folded.size()) - 1;
            if (at + length <= end) {
                out.push_back({c, chat.messages[entry]});
                from = end + 1; // one find per message
            } else {
                from = at + 1;
            }
        }
    }
    // A chat no longer searched (removed, hidden, another account's) is let go.
    m_chats.removeIf([stamp](const auto &held) { return held.value().used != stamp; });
    return out;
}

// Returns null when the hit must not show. Hidden chats are still returned, so callers that list
// hits test hidden themselves.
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
    // A message sent exactly at the wipe time counts as wiped, in line with searchIn, which keeps
    // only later ones.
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
    // Keyed by message ID, so a message found both locally and by the service gives one hit.
    OrderedMap<QString, MessageHit> byID;
    for (const QList<MessageHit> *part : {&current, &local, &server}) {
        for (const MessageHit &hit : *part)
            byID.insert(hit.clientMsgID, hit);
    }
    QList<MessageHit> out = byID.values();
    // findMessages takes the last hit as the oldest, so this order matters; the stable sort keeps
    // hits with equal times in map order.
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
