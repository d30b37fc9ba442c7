// Greetings and friend notices: a new friendship opens its direct chat with the
// request's text as a greeting line ahead of the became-friends notice. Both lines
// carry IDs derived from the request, so every step here can run again without
// adding anything twice, and the greeting stays first also across a wipe.

#include "home/home_page_state.h"

#include "core/clock.h"
#include "core/co_guard.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "core/chat_api_exception.h"
#include "services/dm_api.h"
#include "services/friend_request.h"
#include "services/person.h"
#include "services/social_api.h"

#include <algorithm>

namespace mv {

namespace {

const QString kNoticeKind = QStringLiteral("notice");

qsizetype indexOfMessage(const Thread &thread, const QString &id)
{
    for (qsizetype i = 0; i < thread.messages.size(); ++i)
        if (thread.messages[i].clientMsgID() == id)
            return i;
    return -1;
}

void sortBySendTime(Thread &thread)
{
    std::stable_sort(thread.messages.begin(), thread.messages.end(),
                     [](const TextMessage &a, const TextMessage &b) { return a.sendTime() < b.sendTime(); });
}

QString friendNoticeText() { return storeL(QStringLiteral("你们现在已经是好友了")); }

} // namespace

ThreadPtr HomePageState::peerThread(const QString &userID) const
{
    return userID.isEmpty() ? ThreadPtr() : m_threads.value(key(userID, false));
}

QString HomePageState::greetId(const FriendRequest &request) const
{
    return QStringLiteral("greet-%1-%2-%3").arg(request.fromUserID, request.toUserID).arg(request.createTime);
}

QString HomePageState::noticeId(const FriendRequest &request) const
{
    return QStringLiteral("friend-%1-%2-%3").arg(request.fromUserID, request.toUserID).arg(request.createTime);
}

QString HomePageState::greetText(const FriendRequest &request) const
{
    const QString text = request.message.trimmed();
    return text.isEmpty() ? L("申请添加您为好友") : text;
}

int64_t HomePageState::afterWipe(const Thread *thread, int64_t offsetMs) const
{
    return std::max((thread ? thread->wipeAt : 0) + 1, mv::nowMs() + offsetMs);
}

QCoro::Task<> HomePageState::openFriendship(Ref<FriendRequest> requestRef)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (!requestRef || !m_social)
        co_return;
    const FriendRequest request = *requestRef;
    const bool mine = request.fromUserID == myID();
    const QString friendID = mine ? request.toUserID : request.fromUserID;
    if (friendID.isEmpty() || m_account->people().isBlocked(friendID) || m_account->people().isBlockedBy(friendID))
        co_return;
    co_await m_social->clearFriendBreak(friendID);
    if (!alive || !m_social)
        co_return;
    std::optional<Person> profile;
    try {
        profile = co_await m_social->findUser(friendID);
    } catch (const ChatApiException &) {
        // The request's nickname stands in for the profile.
    }
    if (!shown)
        co_return;

    const bool fromProfile = profile && !profile->nickname.trimmed().isEmpty();
    QString name = fromProfile ? profile->title() : (mine ? request.toNickname : request.fromNickname).trimmed();
    if (name.isEmpty())
        name = friendID;
    const QString face = profile ? profile->faceURL : QString();
    if (name != friendID) {
        m_account->people().setName(friendID, name, fromProfile);
    }
    m_account->threads().sealedPeers().remove(friendID);
    m_account->threads().restoredPeers().remove(friendID);
    m_account->threads().erasedPeers().remove(friendID);
    m_account->threads().saveErasedPeers();

    const QString notice = noticeId(request);
    if (mine) {
        if (!isDmRequestEx(request.ex))
            co_await sendGreeting(request, face, name);
        if (!alive)
            co_return;
        publishFriendNotice(request, friendID, notice, friendNoticeText());
        const ThreadPtr thread = peerThread(friendID);
        if (thread && m_mounted) {
            setState([&] { showFriendThread(thread, name, face); });
            alertAccepted(thread, notice, face, name);
        }
        co_return;
    }

    const ThreadPtr known = peerThread(friendID);
    if (known && indexOfMessage(*known, notice) >= 0) {
        setState([&] { showFriendThread(known, name, face); });
        co_return;
    }
    if (!request.fromChat()) {
        plantGreeting(request, face, name);
        keepGreetingFirst(request);
    }
    std::optional<TextMessage> sent;
    if (m_gateway) {
        try {
            // The options are made in their own statement: GCC 12 destroys a braced
            // temporary inside a co_await expression twice.
            const SendTextOptions options{.recvUserID = friendID, .clientMsgID = notice, .serviceKind = kNoticeKind};
            sent = co_await m_gateway->sendText(friendNoticeText(), options);
        } catch (const GatewayException &) {
        } catch (const GatewayClosed &) {
        }
        if (!alive)
            co_return;
    }
    // A notice the gateway did not take is still shown here.
    const TextMessage line = sent ? *sent
                                  : TextMessage(notice, myID(), friendID, friendNoticeText(), mv::nowMs(), QString(),
                                                {.serviceKind = kNoticeKind});
    if (!m_mounted)
        co_return;
    setState([&] {
        m_account->threads().stage(line, true);
        showFriendThread(m_account->threads().ensure(friendID, false, name), name, face);
    });
    remember();
    keepGreetingFirst(request);
}

QCoro::Task<> HomePageState::sendGreeting(FriendRequest mine, QString face, QString name)
{
    CoGuard alive = mountedGuard();
    const QString to = mine.toUserID;
    if (to.isEmpty() || !m_gateway)
        co_return;
    const QString id = greetId(mine);
    const ThreadPtr known = peerThread(to);
    if (known && indexOfMessage(*known, id) >= 0)
        co_return;
    TextMessage sent;
    try {
        const SendTextOptions options{.recvUserID = to, .clientMsgID = id}; // not a temporary in the co_await (GCC 12)
        sent = co_await m_gateway->sendText(greetText(mine), options);
    } catch (const GatewayException &) {
        co_return; // a greeting that did not go out is dropped
    } catch (const GatewayClosed &) {
        co_return;
    }
    if (!alive)
        co_return;
    setState([&] {
        m_account->threads().stage(sent, true);
        showFriendThread(m_account->threads().ensure(to, false, name), name, face);
    });
    remember();
}

void HomePageState::publishFriendNotice(const FriendRequest &request, const QString &friendID,
                                        const QString &noticeID, const QString &text)
{
    const ThreadPtr thread = peerThread(friendID);
    if (!thread || indexOfMessage(*thread, noticeID) < 0) {
        const TextMessage local(noticeID, request.toUserID, request.fromUserID, text, mv::nowMs(), QString(),
                                {.serviceKind = kNoticeKind});
        if (m_mounted) {
            setState([&] {
                m_account->threads().stage(local, true);
                if (const ThreadPtr t = peerThread(friendID))
                    t->hidden = false;
            });
        }
        remember();
        keepGreetingFirst(request);
        return;
    }
    if (!m_mounted)
        return;
    setState([&] {
        thread->hidden = false;
        for (TextMessage &m : thread->messages)
            if (isFriendHello(m) && m.serviceKind() != kNoticeKind)
                m = m.copyWith({.serviceKind = kNoticeKind});
    });
    keepGreetingFirst(request);
}

void HomePageState::plantGreeting(const FriendRequest &toMe, const QString &face, const QString &name)
{
    const QString from = toMe.fromUserID;
    const QString id = greetId(toMe);
    const ThreadPtr had = peerThread(from);
    if (had && indexOfMessage(*had, id) >= 0)
        return;
    const QString text = greetText(toMe);
    const TextMessage line(id, from, myID(), text, afterWipe(had.get(), -1000), QString(), {.senderName = name});
    ThreadPtr thread;
    setState([&] {
        m_account->threads().stage(line, true);
        thread = m_account->threads().ensure(from, false, name);
        showFriendThread(thread, name, face);
        if (!watching(*thread))
            thread->unread = std::max<int64_t>(thread->unread, 1);
    });
    remember();
    announceGreeting(thread, text, face, name);
}

void HomePageState::keepGreetingFirst(const FriendRequest &request)
{
    const QString other = request.fromUserID == myID() ? request.toUserID : request.fromUserID;
    const ThreadPtr thread = peerThread(other);
    if (!thread)
        return;
    const qsizetype at = indexOfMessage(*thread, greetId(request));
    if (at < 0)
        return;
    Thread &t = *thread;
    const int64_t floor = t.wipeAt + 1;
    const int64_t candidate = std::max(t.messages[at].sendTime(), floor);
    int64_t noticeTime = 0;
    for (const TextMessage &m : std::as_const(t.messages))
        if (isFriendHello(m) && (noticeTime == 0 || m.sendTime() < noticeTime))
            noticeTime = m.sendTime();
    int64_t next = candidate;
    bool changed = false;
    if (noticeTime >= 1 && candidate >= noticeTime) {
        if (noticeTime - 1 >= floor) {
            next = noticeTime - 1;
        } else {
            next = floor;
            for (TextMessage &m : t.messages) {
                if (isFriendHello(m) && m.sendTime() <= floor) {
                    m = m.copyWith({.sendTime = t.wipeAt + 2});
                    changed = true;
                }
            }
        }
    }
    if (t.messages[at].sendTime() != next) {
        t.messages[at] = t.messages[at].copyWith({.sendTime = next});
        changed = true;
    }
    sortBySendTime(t);
    if (changed && m_mounted) {
        setState();
        remember();
    }
}

void HomePageState::pinGreetings(Thread &thread)
{
    if (thread.isGroup)
        return;
    int64_t mark = 0;
    for (const TextMessage &m : std::as_const(thread.messages))
        if (isFriendHello(m) && (mark == 0 || m.sendTime() < mark))
            mark = m.sendTime();
    if (mark < 1)
        return;
    bool moved = false;
    for (qsizetype i = 0; i < thread.messages.size(); ++i) {
        const TextMessage &m = thread.messages[i];
        if (!m.clientMsgID().startsWith(QLatin1String("greet-")) || m.sendTime() < mark)
            continue;
        int64_t next = mark - 1;
        if (next <= thread.wipeAt) {
            next = thread.wipeAt + 1;
            for (TextMessage &n : thread.messages)
                if (isFriendHello(n) && n.sendTime() < thread.wipeAt + 2)
                    n = n.copyWith({.sendTime = thread.wipeAt + 2});
        }
        thread.messages[i] = thread.messages[i].copyWith({.sendTime = next});
        mark = next + 1;
        moved = true;
    }
    if (moved)
        sortBySendTime(thread);
}

void HomePageState::showFriendThread(const ThreadPtr &thread, const QString &name, const QString &face)
{
    if (!thread)
        return;
    thread->hidden = false;
    if (!name.trimmed().isEmpty() && name != thread->id)
        thread->title = name;
    if (!face.isEmpty())
        thread->face = face;
}

void HomePageState::alertAccepted(const ThreadPtr &thread, const QString &noticeID, const QString &face,
                                  const QString &name)
{
    if (!thread || !m_acceptedAlerts.insert(noticeID))
        return;
    const QString title = name.trimmed().isEmpty() ? thread->title : name.trimmed();
    announceGreeting(thread, L("%s通过了您的好友申请", title), face, title);
}

void HomePageState::announceGreeting(const ThreadPtr &thread, const QString &text, const QString &face,
                                     const QString &title)
{
    if (!thread || watching(*thread) || (!m_alertsOn && !m_bannersOn) || thread->muted)
        return;
    const QString shownTitle = title.trimmed().isEmpty() ? thread->title : title.trimmed();
    AlertOpts opts;
    opts.faceName = isAnnounceID(thread->id) ? QString() : shownTitle;
    opts.iconURL = face.isEmpty() ? alertFace(*thread, thread->id) : face;
    fireAlert(clipAlert(text), thread->key(), shownTitle, opts);
}

} // namespace mv
