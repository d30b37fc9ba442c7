/*
 * Turns a friend request into the first lines of a chat: the request's text as a greeting, then
 * the notice that the two are friends. openFriendship() drives this and splits by who made the
 * request. The account that made it sends the greeting and adds the notice locally; the other
 * account adds the greeting locally and sends the notice. Line IDs are built from the request, so
 * a repeated run finds the lines already there. Order within a chat rests on send times, which
 * keepGreetingFirst() and pinGreetings() adjust. The guards are tested after a wait, before
 * members are used again.
 */
#include "home/greetings.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "home/home_social.h"
#include "services/dm_api.h"
#include "services/friend_request.h"
#include "services/person.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "session/social_book.h"
#include "session/thread_book.h"

#include <algorithm>
#include <optional>

namespace mv {

namespace {

const QString kGreetNoticeKind = QStringLiteral("notice");

qsizetype greetIndexOf(const Thread &thread, const QString &id)
{
    for (qsizetype i = 0; i < thread.messages.size(); ++i)
        if (thread.messages[i].clientMsgID() == id)
            return i;
    return -1;
}

void greetSortBySendTime(Thread &thread)
{
    // The sort is stable, so lines with equal times keep their order.
    std::stable_sort(thread.messages.begin(), thread.messages.end(),
                     [](const TextMessage &a, const TextMessage &b) { return a.sendTime() < b.sendTime(); });
}

// The became-friends notice, by its ID or its text in any language.
bool greetIsHello(const TextMessage &message)
{
    // The prefix is the one noticeId() builds; the text test finds notices that carry another ID.
    return message.clientMsgID().startsWith(QLatin1String("friend-")) || friendHelloText(message.text());
}

QString greetNoticeText() { return storeL(QStringLiteral("你们现在已经是好友了")); }

// The time for a line that must come after the thread's wipe.
int64_t greetAfterWipe(const Thread *thread, int64_t offsetMs)
{
    // Wiped up to 5000, at 5500 with an offset of -1000, this gives 5001 and not 4500, which would
    // fall before the wipe.
    return std::max((thread ? thread->wipeAt : 0) + 1, mv::nowMs() + offsetMs);
}

} // namespace

Greetings::Greetings(AccountSession &account, Port port, QObject *parent)
    : QObject(parent), m_account(account), m_port(std::move(port))
{
}

Greetings::~Greetings() = default;

const QString &Greetings::myID() const { return m_account.session().userID; }

bool Greetings::shown() const { return bool(m_port.shown()); }

ThreadPtr Greetings::peerThread(const QString &userID) const
{
    // The lookup creates nothing: without such a chat the result is null, and callers must test
    // it.
    return userID.isEmpty() ? ThreadPtr() : m_account.threads().all().value(threadKeyOf(userID, false));
}

QString Greetings::greetId(const FriendRequest &request)
{
    // Built from the request's own sender, receiver and create time, not from who is signed in, so
    // both accounts arrive at the same ID.
    return QStringLiteral("greet-%1-%2-%3").arg(request.fromUserID, request.toUserID).arg(request.createTime);
}

QString Greetings::noticeId(const FriendRequest &request)
{
    return QStringLiteral("friend-%1-%2-%3").arg(request.fromUserID, request.toUserID).arg(request.createTime);
}

QString Greetings::greetText(const FriendRequest &request)
{
    const QString text = request.message.trimmed();
    return text.isEmpty() ? L("申请添加您为好友") : text;
}

// Every co_await may outlast the object, the session or what is shown, so state is looked up again
// or a guard is tested before going on.
QCoro::Task<> Greetings::openFriendship(std::shared_ptr<const FriendRequest> requestRef)
{
    CoGuard alive(this);
    CoGuard shownNow = m_port.shown();
    shownNow.watch(this);
    SocialApi *social = m_account.social().get();
    if (!requestRef || !social)
        co_return;
    const FriendRequest request = *requestRef;
    const bool mine = request.fromUserID == myID();
    const QString friendID = mine ? request.toUserID : request.fromUserID;
    SocialBook &people = m_account.people();
    // A block in either direction ends the run before anything is changed or sent.
    if (friendID.isEmpty() || people.isBlocked(friendID) || people.isBlockedBy(friendID))
        co_return;
    co_await social->clearFriendBreak(friendID);
    // alive has to be tested first, since m_account is a member. The social service is asked for
    // again because it may be gone after the wait.
    if (!alive || !m_account.social())
        co_return;
    std::optional<Person> profile;
    try {
        profile = co_await m_account.social()->findUser(friendID);
    } catch (const ChatApiException &) {
        // The request's nickname stands in for the profile.
    }
    if (!shownNow)
        co_return;

    const bool fromProfile = profile && !profile->nickname.trimmed().isEmpty();
    // The name falls back in steps: the profile's title, the nickname in the request, then the
    // bare ID.
    QString name = fromProfile ? profile->title() : (mine ? request.toNickname : request.fromNickname).trimmed();
    if (name.isEmpty())
        name = friendID;
    const QString face = profile ? profile->faceURL : QString();
    // A bare ID is not stored as a name. The last argument tells whether the name came from the
    // profile or only from the request.
    if (name != friendID) {
        people.setName(friendID, name, fromProfile);
    }
    m_port.mended(friendID);

    const QString notice = noticeId(request);
    if (mine) {
        // The greeting goes before the notice, so it normally gets the earlier time. Requests that
        // isDmRequestEx() recognises get the notice alone.
        if (!isDmRequestEx(request.ex))
            co_await sendGreeting(request, face, name);
        if (!alive)
            co_return;
        publishFriendNotice(request, friendID, notice, greetNoticeText());
        const ThreadPtr thread = peerThread(friendID);
        if (thread && shown()) {
            showFriendThread(thread, name, face);
            emit changed({thread->key()});
            alertAccepted(thread, notice, face, name);
        }
        co_return;
    }

    const ThreadPtr known = peerThread(friendID);
    // The notice is already in the chat, so it is not sent a second time; the thread is only
    // brought back into view.
    if (known && greetIndexOf(*known, notice) >= 0) {
        showFriendThread(known, name, face);
        emit changed({known->key()});
        co_return;
    }
    // A request that came from a chat gets no planted greeting.
    if (!request.fromChat()) {
        plantGreeting(request, face, name);
        keepGreetingFirst(request);
    }
    std::optional<TextMessage> sent;
    if (ImGateway *gateway = m_account.gateway().get()) {
        try {
            // The record is made in its own statement: GCC 12 destroys a braced
            // temporary inside a co_await expression twice.
            const TextMessage record(notice, myID(), friendID, greetNoticeText(), mv::nowMs(), QString(),
                                     {.serviceKind = kGreetNoticeKind});
            co_await gateway->sendText(record);
            // Set only once sendText() has returned, so the line staged below is the very record
            // that went out, with the same time.
            sent = record;
        } catch (const GatewayException &) {
        } catch (const GatewayClosed &) {
        }
        if (!alive)
            co_return;
    }
    // A notice the gateway did not take is still shown here.
    const TextMessage line = sent ? *sent
                                  : TextMessage(notice, myID(), friendID, greetNoticeText(), mv::nowMs(), QString(),
                                                {.serviceKind = kGreetNoticeKind});
    if (!shown())
        co_return;
    m_port.stage(line);
    showFriendThread(m_account.threads().ensure(friendID, false, name), name, face);
    emit changed({threadKeyOf(friendID, false)});
    m_account.threads().saveSoon();
    // Runs after staging, because it compares the greeting with the notices the thread holds.
    keepGreetingFirst(request);
}

// The parameters are taken by value, so the coroutine owns copies that stay valid across the wait.
QCoro::Task<> Greetings::sendGreeting(FriendRequest mine, QString face, QString name)
{
    CoGuard alive = m_port.shown();
    alive.watch(this);
    const QString to = mine.toUserID;
    ImGateway *gateway = m_account.gateway().get();
    if (to.isEmpty() || !gateway)
        co_return;
    const QString id = greetId(mine);
    const ThreadPtr known = peerThread(to);
    // A greeting already in the chat is not sent again.
    if (known && greetIndexOf(*known, id) >= 0)
        co_return;
    const TextMessage sent(id, myID(), to, greetText(mine), mv::nowMs(), QString()); // not a temporary in the co_await
    try {
        co_await gateway->sendText(sent);
    } catch (const GatewayException &) {
        co_return; // a greeting that did not go out is dropped
    } catch (const GatewayClosed &) {
        co_return;
    }
    if (!alive)
        co_return;
    // Staged only after a successful send, so a failed greeting leaves no line in the chat.
    m_port.stage(sent);
    showFriendThread(m_account.threads().ensure(to, false, name), name, face);
    emit changed({threadKeyOf(to, false)});
    m_account.threads().saveSoon();
}

void Greetings::publishFriendNotice(const FriendRequest &request, const QString &friendID, const QString &noticeID,
                                    const QString &text)
{
    const ThreadPtr thread = peerThread(friendID);
    // Two cases: without the notice a local line is made; with it, the thread is shown again and
    // its notices are brought to the notice kind.
    if (!thread || greetIndexOf(*thread, noticeID) < 0) {
        // The request's receiver is the sender of this line, so it reads as coming from the friend
        // although it is made here and not sent.
        const TextMessage local(noticeID, request.toUserID, request.fromUserID, text, mv::nowMs(), QString(),
                                {.serviceKind = kGreetNoticeKind});
        if (shown()) {
            m_port.stage(local);
            // Looked up afresh, since the pointer taken at the top may be null.
            if (const ThreadPtr t = peerThread(friendID))
                t->hidden = false;
            emit changed({threadKeyOf(friendID, false)});
        }
        m_account.threads().saveSoon();
        keepGreetingFirst(request);
        return;
    }
    if (!shown())
        return;
    thread->hidden = false;
    // Lines that count as the notice by ID or text but have another kind are retagged; the rest
    // stay as they are.
    for (TextMessage &m : thread->messages)
        if (greetIsHello(m) && m.serviceKind() != kGreetNoticeKind)
            m = m.copyWith({.serviceKind = kGreetNoticeKind});
    emit changed({thread->key()});
    keepGreetingFirst(request);
}

// Writes the other person's request text into the chat as a line from them. Nothing goes through
// the gateway, and a line with the same ID ends the call early, so there is no second alert
// either.
void Greetings::plantGreeting(const FriendRequest &toMe, const QString &face, const QString &name)
{
    const QString from = toMe.fromUserID;
    const QString id = greetId(toMe);
    const ThreadPtr had = peerThread(from);
    if (had && greetIndexOf(*had, id) >= 0)
        return;
    const QString text = greetText(toMe);
    // One second back puts the greeting ahead of a notice stamped with the current time, unless
    // the wipe forces a later time.
    const TextMessage line(id, from, myID(), text, greetAfterWipe(had.get(), -1000), QString(), {.senderName = name});
    m_port.stage(line);
    const ThreadPtr thread = m_account.threads().ensure(from, false, name);
    showFriendThread(thread, name, face);
    // An unwatched chat shows at least one unread line; a higher count, say 5, stays 5.
    if (!m_port.watching(*thread))
        m_account.threads().setUnread(*thread, std::max<int64_t>(thread->unread, 1));
    emit changed({thread->key()});
    m_account.threads().saveSoon();
    m_port.announce(thread, text, face, name);
}

// Moves the request's greeting to just before the earliest notice. It does nothing when the chat
// or the greeting is not there, so it can be called whether or not one was planted.
void Greetings::keepGreetingFirst(const FriendRequest &request)
{
    const QString other = request.fromUserID == myID() ? request.toUserID : request.fromUserID;
    const ThreadPtr thread = peerThread(other);
    if (!thread)
        return;
    const qsizetype at = greetIndexOf(*thread, greetId(request));
    if (at < 0)
        return;
    Thread &t = *thread;
    // The earliest time a line can have and still come after the wipe.
    const int64_t floor = t.wipeAt + 1;
    const int64_t candidate = std::max(t.messages[at].sendTime(), floor);
    int64_t noticeTime = 0;
    // Finds the earliest notice; 0 stands for none found.
    for (const TextMessage &m : std::as_const(t.messages))
        if (greetIsHello(m) && (noticeTime == 0 || m.sendTime() < noticeTime))
            noticeTime = m.sendTime();
    int64_t next = candidate;
    bool moved = false;
    if (noticeTime >= 1 && candidate >= noticeTime) {
        if (noticeTime - 1 >= floor) {
            // A greeting at 5000 and a notice at 4000, with no wipe near, puts the greeting at
            // 3999.
            next = noticeTime - 1;
        } else {
            // No room between wipe and notice. Wiped up to 4000 with a notice at 4001, the
            // greeting takes 4001 and the notice moves to 4002.
            next = floor;
            for (TextMessage &m : t.messages) {
                if (greetIsHello(m) && m.sendTime() <= floor) {
                    m = m.copyWith({.sendTime = t.wipeAt + 2});
                    moved = true;
                }
            }
        }
    }
    // This also lifts a greeting from before the wipe to the floor when there is no notice. It
    // must come before the sort, which can make the index stale.
    if (t.messages[at].sendTime() != next) {
        t.messages[at] = t.messages[at].copyWith({.sendTime = next});
        moved = true;
    }
    greetSortBySendTime(t);
    if (moved && shown()) {
        emit changed({t.key()});
        m_account.threads().saveSoon();
    }
}

// Does for all "greet-" lines of one thread what keepGreetingFirst() does for one request, but
// neither emits changed() nor saves; that is left to the caller.
void Greetings::pinGreetings(Thread &thread)
{
    if (thread.isGroup)
        return;
    int64_t mark = 0;
    for (const TextMessage &m : std::as_const(thread.messages))
        if (greetIsHello(m) && (mark == 0 || m.sendTime() < mark))
            mark = m.sendTime();
    if (mark < 1)
        return;
    bool moved = false;
    for (qsizetype i = 0; i < thread.messages.size(); ++i) {
        const TextMessage &m = thread.messages[i];
        // Greetings already before the earliest notice keep their time.
        if (!m.clientMsgID().startsWith(QLatin1String("greet-")) || m.sendTime() < mark)
            continue;
        int64_t next = mark - 1;
        // With the wipe at 999 and the notice at 1000, 999 is not after the wipe, so the greeting
        // gets 1000 and the notice 1001.
        if (next <= thread.wipeAt) {
            next = thread.wipeAt + 1;
            for (TextMessage &n : thread.messages)
                if (greetIsHello(n) && n.sendTime() < thread.wipeAt + 2)
                    n = n.copyWith({.sendTime = thread.wipeAt + 2});
        }
        thread.messages[i] = thread.messages[i].copyWith({.sendTime = next});
        // Keeps mark on the earliest notice, which may just have moved. Later greetings are
        // measured against it; those given equal times keep their order through the stable sort.
        mark = next + 1;
        moved = true;
    }
    if (moved)
        greetSortBySendTime(thread);
}

void Greetings::showFriendThread(const ThreadPtr &thread, const QString &name, const QString &face)
{
    if (!thread)
        return;
    thread->hidden = false;
    // A name that is only the ID does not replace a title, and an empty face leaves the old one.
    // Callers emit changed() themselves.
    if (!name.trimmed().isEmpty() && name != thread->id)
        thread->title = name;
    if (!face.isEmpty())
        thread->face = face;
}

void Greetings::alertAccepted(const ThreadPtr &thread, const QString &noticeID, const QString &face,
                              const QString &name)
{
    // The thread is tested first, so a call without one does not use up the notice's ID, which
    // allows a single alert.
    if (!thread || !m_acceptedAlerts.insert(noticeID))
        return;
    const QString title = name.trimmed().isEmpty() ? thread->title : name.trimmed();
    m_port.announce(thread, L("%s通过了您的好友申请", title), face, title);
}

} // namespace mv
