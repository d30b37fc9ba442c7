/*
 * Decides how the messages of a chat are ordered, which of them are shown, what labels they get
 * and how many delivery ticks they carry. A message enters a list through insertByTime or
 * replaceByID, and both leave its position to placeByTime, so the list stays in send-time order
 * without a full sort. The views then filter that list through ShownInChat, which looks at the
 * whole list as well as the single message, because one call can leave several records. The
 * remaining functions are rules on texts, times and service kinds.
 */
#include "threads/thread.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace mv {

namespace {

const QString kFriendNow = QStringLiteral("你们现在已经是好友了");
const QString kFriendBecame = QStringLiteral("你们现在成为了好友");

bool hasKind(const TextMessage &m, const char *kind) { return m.serviceKind() == QLatin1String(kind); }

std::optional<json::object> objectOf(const QString &text)
{
    return parseJsonObject(text.toUtf8());
}

// A positive time below 10^12 is taken as seconds and scaled: 1700000000 becomes 1700000000000.
// Zero, negative and larger values pass unchanged.
int64_t asMs(int64_t t) { return t > 0 && t < 1'000'000'000'000 ? t * 1000 : t; }

} // namespace

bool silentKind(const QString &kind)
{
    static const QStringList silent{QStringLiteral("react"), QStringLiteral("created"), QStringLiteral("edit"),
                                    QStringLiteral("pin"), QStringLiteral("group_join")};
    return silent.contains(kind);
}

bool isCallRecord(const TextMessage &m)
{
    const auto c = CallSignal::tryParse(m);
    return c && c->isTerminal();
}

QList<TextMessage> Thread::shown() const
{
    // Looked up over the whole list before filtering, since a "create" line hides "created" lines
    // on either side of it.
    const bool hideCreated =
        std::any_of(messages.cbegin(), messages.cend(), [](const TextMessage &m) { return hasKind(m, "create"); });
    QList<TextMessage> out;
    out.reserve(messages.size());
    const ShownInChat shown(messages, hideCreated);
    for (const auto &m : messages)
        if (shown(m))
            out.append(m);
    return out;
}

void Thread::visitShownFromEnd(const std::function<bool(const TextMessage &)> &visit) const
{
    const bool hideCreated =
        std::any_of(messages.cbegin(), messages.cend(), [](const TextMessage &m) { return hasKind(m, "create"); });
    const ShownInChat shown(messages, hideCreated);
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (shown(*it) && visit(*it))
            return;
}

std::optional<TextMessage> Thread::lastShown() const
{
    std::optional<TextMessage> last;
    // Answering true at the first call stops the walk, so the search ends at the newest shown
    // message.
    visitShownFromEnd([&last](const TextMessage &m) {
        last = m;
        return true;
    });
    return last;
}

qsizetype placeByTime(QList<TextMessage> &messages, qsizetype at)
{
    if (at < 0 || at >= messages.size())
        return at;
    const int64_t t = messages.at(at).sendTime();
    qsizetype to = at;
    // The strict comparison stops behind a message of equal time. With times 10, 20, 30, 15 and at
    // = 3, `to` falls to 1 and the list becomes 10, 15, 20, 30.
    while (to > 0 && messages.at(to - 1).sendTime() > t)
        --to;
    // Looks forward only when nothing earlier had to be passed. Here equal times are passed too,
    // so the message lands last among those of its time.
    if (to == at) {
        while (to + 1 < messages.size() && messages.at(to + 1).sendTime() <= t)
            ++to;
    }
    // Each rotation shifts the messages between the two places by one and keeps their relative
    // order.
    if (to < at)
        std::rotate(messages.begin() + to, messages.begin() + at, messages.begin() + at + 1);
    else if (to > at)
        std::rotate(messages.begin() + at, messages.begin() + at + 1, messages.begin() + to + 1);
    return to;
}

void insertByTime(QList<TextMessage> &messages, TextMessage message)
{
    messages.append(std::move(message));
    placeByTime(messages, messages.size() - 1);
}

bool replaceByID(Thread &thread, const TextMessage &message)
{
    for (qsizetype i = 0; i < thread.messages.size(); ++i) {
        if (thread.messages.at(i).clientMsgID() != message.clientMsgID())
            continue;
        // Compared before the overwrite, while the old time is still there. An unchanged time must
        // skip placeByTime, which would push the message behind others of the same time.
        const bool moved = thread.messages.at(i).sendTime() != message.sendTime();
        thread.messages[i] = message;
        if (moved)
            placeByTime(thread.messages, i);
        return true;
    }
    return false;
}

bool shownInChat(const TextMessage &m, const QList<TextMessage> &messages, bool hideCreated)
{
    return ShownInChat(messages, hideCreated)(m);
}

ShownInChat::ShownInChat(QList<TextMessage> messages, bool hideCreated)
    : m_messages(std::move(messages)), m_hideCreated(hideCreated)
{
}

bool ShownInChat::operator()(const TextMessage &m) const
{
    static const QStringList controls{QStringLiteral("react"), QStringLiteral("typing"), QStringLiteral("edit"),
                                      QStringLiteral("pin"), QStringLiteral("wipe"), QStringLiteral("group_join")};
    if (controls.contains(m.serviceKind()))
        return false;
    if (isHideNote(m))
        return false;
    if (isHiddenCall(m))
        return false;
    if (const auto call = CallSignal::tryParse(m); call && !call->callID.isEmpty()) {
        // Of the closing records of one call only the kept one shows; the list is
        // looked through once, when the first call record is asked about.
        if (!m_keptCall)
            m_keptCall = keptCallRecords(m_messages);
        // A call without a kept record hides nothing here. Once one is kept, every other signal
        // with that call ID is dropped, not just the closing ones.
        const auto best = m_keptCall->constFind(call->callID);
        if (best != m_keptCall->cend() && *best != m.clientMsgID())
            return false;
    }
    if (m_hideCreated && hasKind(m, "created"))
        return false;
    return true;
}

namespace {

QList<CardLabelReader> &cardLabelReaders()
{
    // A static inside the function exists from its first use, so a reader can be added even while
    // other statics are being set up.
    static QList<CardLabelReader> readers;
    return readers;
}

} // namespace

void addCardLabelReader(CardLabelReader reader)
{
    if (!cardLabelReaders().contains(reader))
        cardLabelReaders().append(reader);
}

// Labels of sticker and shared-moment cards come from their owners' card readers
// (the stickers and the moments); a card none of them reads falls through.
QString quoteLabel(const TextMessage &m)
{
    if (!m.isMedia() && !m.card().isEmpty()) {
        // Readers are asked in the order they were added, and the first non-empty label wins.
        for (const CardLabelReader reader : cardLabelReaders()) {
            if (const QString label = reader(m.card()); !label.isEmpty())
                return label;
        }
    }
    if (!m.isMedia())
        return m.text();
    QString label;
    if (m.mediaKind() == QLatin1String("image"))
        label = L(QStringLiteral("[图片]"));
    else if (m.mediaKind() == QLatin1String("video"))
        label = L(QStringLiteral("[视频]"));
    else if (m.mediaKind() == QLatin1String("voice"))
        label = L(QStringLiteral("[语音]"));
    else
        label = L(QStringLiteral("[文件]"));
    // A caption of spaces alone counts as none; otherwise it follows the label, as in "[图片]
    // hello".
    const QString caption = m.text().trimmed();
    return caption.isEmpty() ? label : label + QLatin1Char(' ') + caption;
}

bool sameDay(int64_t a, int64_t b)
{
    // Days are those of the local time zone, and asMs lets a time in seconds be compared with one
    // in milliseconds.
    const QDate da = QDateTime::fromMSecsSinceEpoch(asMs(a)).date();
    const QDate db = QDateTime::fromMSecsSinceEpoch(asMs(b)).date();
    return da == db;
}

bool isHideNote(const TextMessage &m)
{
    // Only the service kind makes a hide note: a typed text of the same shape is text.
    return hasKind(m, "hide");
}

std::optional<ReactPayload> reactPayload(const QString &text)
{
    const auto o = objectOf(text);
    if (!o)
        return std::nullopt;
    ReactPayload p{jsonText(*o, "emoji"), jsonText(*o, "target")};
    // A reaction needs both members; with either one empty there is no payload.
    if (p.emoji.isEmpty() || p.target.isEmpty())
        return std::nullopt;
    return p;
}

bool friendHelloText(const QString &text)
{
    // Both wordings in the source language and every table: the current language is
    // one of them, so the answer never depends on it and the forms are made once.
    static const QStringList forms = [] {
        QStringList out;
        for (const QString &source : {kFriendNow, kFriendBecame}) {
            out << source;
            for (const MvLang table : {MvLang::en, MvLang::zhHant, MvLang::ja}) {
                const QString form = tableL(table, source);
                // A table without an entry gives an empty form, which must stay out: every text
                // contains the empty string.
                if (!form.isEmpty() && !out.contains(form))
                    out << form;
            }
        }
        return out;
    }();
    if (text.isEmpty())
        return false;
    for (const QString &form : forms)
        if (text.contains(form))
            return true;
    return false;
}

QString serviceNoticeLabel(const TextMessage &m)
{
    if (hasKind(m, "ttl")) // the auto-delete line reader of the notice texts fills this
        return relocalizeService(m.text());
    if (isFriendHello(m))
        return L(kFriendNow);
    return relocalizeService(m.text());
}

bool isFriendHello(const TextMessage &message)
{
    return message.clientMsgID().startsWith(QLatin1String("friend-")) || friendHelloText(message.text());
}

// 3000 ms elapsed leaves 5000; 7900 would leave 100 and is raised to 600; a negative elapsed time
// is held at 8000.
int64_t socialNoticeWait(int64_t elapsedMs) { return std::clamp<int64_t>(8000 - elapsedMs, 600, 8000); }

int deliveryChecks(const TextMessage &m, int64_t maxSeen, const QString &myID, const QList<TextMessage> &messages)
{
    const auto call = CallSignal::tryParse(m);
    if (call && call->isTerminal()) {
        if (!call->outgoingFor(myID))
            return 0;
        // A rejection, or a call that lasted at least a second, shows that the other side noticed
        // it, whatever the read state says.
        if (call->action == QLatin1String("reject"))
            return 2;
        if ((call->action == QLatin1String("hangup") || call->action == QLatin1String("drop")) && call->seconds >= 1)
            return 2;
        if (m.isRead())
            return 2;
        // The sequence must be at least 1, or an unnumbered record would match a maxSeen of 0.
        if (m.seq() >= 1 && maxSeen >= m.seq())
            return 2;
        for (const auto &o : messages) {
            if (o.seq() < m.seq() || o.sendID() == myID)
                continue;
            // Besides ordinary messages, a call signal or a became-friends notice from the other
            // side counts as a sign that they were there.
            const bool answer = !o.isService() || CallSignal::tryParse(o).has_value() || friendHelloText(o.text()) ||
                                (hasKind(o, "notice") && o.clientMsgID().startsWith(QLatin1String("friend-")));
            if (answer)
                return 2;
        }
        return 1;
    }
    if (m.isService() || m.sendID() != myID)
        return 0;
    if (m.isRead())
        return 2;
    // No sequence yet means there is nothing to compare with the readers, so the message stays at
    // sent.
    if (m.seq() < 1)
        return 1;
    if (maxSeen >= m.seq())
        return 2;
    // A later ordinary message from someone else implies reading: for sequence 12, a reply with 14
    // gives 2 even when maxSeen is 0.
    for (const auto &o : messages)
        if (o.sendID() != myID && !o.isService() && o.seq() >= m.seq())
            return 2;
    return 1;
}

} // namespace mv
