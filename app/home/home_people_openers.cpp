/*
 * Opens the people, group and announcement pages and chats of the home screen, and acts on what
 * those pages answer. In a split window an opener records a side page in the screen model,
 * sidePage() builds it and afterSide() takes its answer; in a narrow window the opener pushes a
 * route and awaits the answer itself. Both paths meet in shared steps such as afterInfo() and
 * finishCreated(). The object keeps no chat data: it reads and changes the account's books and the
 * screen model through HomePageState. Coroutines take a mounted guard before they wait and test it
 * afterwards, because the home may be closed while a page is open.
 */
#include "home/channel_pages.h"
#include "home/home_people_openers.h"
#include "home/home_moments.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/group_pages_flow.h"
#include "home/home_announce.h"
#include "home/home_frame.h"
#include "home/home_detail_host.h"
#include "home/home_media.h"
#include "home/home_page_state.h"
#include "home/home_areas.h"
#include "home/home_calls.h"
#include "home/home_pages.h"
#include "home/home_people_rules.h"
#include "home/home_reload.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "home/home_standing.h"
#include "home/message_actions.h"
#include "home/home_stranger_gate.h"
#include "core/group_notice_texts.h"
#include "core/im_gateway.h"
#include "pages/channels/channel_info_page.h"
#include "pages/groups/auto_delete_page.h"
#include "home/group_admin.h"
#include "home/home_areas.h"
#include "pages/groups/create_group_page.h"
#include "pages/groups/group_list_page.h"
#include "pages/people/add_friend_page.h"
#include "pages/people/friend_applies_page.h"
#include "pages/people/peer_page.h"
#include "pages/people/saved_announce_info_pages.h"
#include "services/group_invite.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "session/account_session.h"
#include "session/social_book.h"
#include "session/thread_book.h"
#include "session/thread_sync.h"
#include "ui/toolkit/navigator.h"

#include <QPointer>
#include <QWidget>

namespace mv {

namespace {

// Origin written to chatOrigin by openSaved(), and by openAnnounce() when it is started from
// friends. openStranger() clears the origin instead, since it switches to tab 0.
const QString kFromFriends = QStringLiteral("friends");

// The person a direct thread's info page shows when the peer is not a friend.
Person placeholderPerson(const Thread &thread)
{
    // Starts from the default record for the ID and uses the chat's title as nickname, so the page
    // has a name to show without a friend record.
    Person p = Person::defaults(thread.id);
    p.nickname = thread.title;
    return p;
}

// Whether the user accepts my direct messages, asked afresh; none when unknown.
// The asking coroutine takes its values as parameters, which live in its own frame: the
// function object that starts it (a page's input) may be gone before it resumes.
QCoro::Task<std::optional<bool>> askAcceptsMyMessages(QPointer<HomePageState> home, QString userID)
{
    // A missing home gives nullopt, which means unknown and must stay distinct from false, a real
    // refusal.
    if (!home)
        co_return std::nullopt;
    co_await home->strangers().ensureDmOpen(userID, true);
    // Tested again because the home may have been destroyed during the wait; QPointer then reads
    // as null and the answer is unknown.
    co_return home ? home->strangers().dmOpen(userID) : std::nullopt;
}

// Binds the home and the user ID into the parameterless question PeerPage takes as canMessage. The
// returned lambda is a plain function that starts the coroutine, so nothing captured by it is read
// after a suspension.
std::function<QCoro::Task<std::optional<bool>>()> acceptsMyMessages(QPointer<HomePageState> owner, QString userID)
{
    return [owner, userID] { return askAcceptsMyMessages(owner, userID); };
}

} // namespace

// Adds the "ann:" prefix unless it is already there, so both forms lead to the same target: "42"
// becomes "ann:42", and "ann:42" stays as it is.
QString announceJumpTarget(const QString &jump)
{
    return jump.startsWith(QLatin1String("ann:")) ? jump : QStringLiteral("ann:") + jump;
}

// Decides what a tap on a group member leads to before any group data is needed. The order
// matters: one's own ID wins over the gone check, and the empty test in front keeps an empty
// memberID from matching an empty myID. The mention-all tag is not a person, so it opens nothing.
// The answer decide means openMember() still has to check the group's rule.
MemberOpen memberFirstStep(const QString &myID, const QString &memberID, bool memberGone)
{
    if (!memberID.isEmpty() && memberID == myID)
        return MemberOpen::ownProfile;
    if (memberID.isEmpty() || memberID == QLatin1String("AtAllTag"))
        return MemberOpen::nothing;
    return memberGone ? MemberOpen::gone : MemberOpen::decide;
}

bool memberPageAllowed(const GroupRoom &group, const QString &memberID, bool memberIsStaff, bool iLead, bool isFriend)
{
    return group.showsIdOf(memberID, memberIsStaff) || iLead || isFriend;
}

// Keeps a reference, not a copy, so the home must outlive this object.
PeopleOpeners::PeopleOpeners(HomePageState &home) : m_home(home) {}

// Null when the screen widget is gone or is not a QWidget; the callers test for that before they
// look up a navigator.
QWidget *PeopleOpeners::screen() const { return qobject_cast<QWidget *>(m_home.widget().screen.data()); }

bool PeopleOpeners::split() const { return m_home.screen().pane.split; }

// Pops the routes lying above the home screen and stops at the one whose page is the home widget.
// Without a screen or navigator it does nothing.
void PeopleOpeners::popToHome()
{
    QWidget *home = screen();
    if (Navigator *nav = home ? Navigator::of(home) : nullptr)
        nav->popUntil([home](Route *r) { return r->page() == home; });
}

// ---- Pages ----

QCoro::Task<> PeopleOpeners::addFriend(QString initialID)
{
    HomePageState &home = m_home;
    if (split()) {
        // The ID and the page are set in one change, because sidePage() reads sideUserID when it
        // builds the add-friend page.
        home.changeScreen([&](HomeScreenModel &s) {
            s.sideUserID = initialID;
            s.sidePage = SidePage::addFriend;
        });
        co_return;
    }
    Navigator *nav = screen() ? Navigator::of(screen()) : nullptr;
    if (!nav)
        co_return;
    CoGuard alive = home.mountedGuard();
    // The cast holds because sidePage() returns an AddFriendPage for this value.
    auto *page = static_cast<AddFriendPage *>(sidePage(SidePage::addFriend));
    // Set by hand on this path: sidePage() takes the ID from the screen model only while addFriend
    // is the current side page, and here the model was not changed.
    page->setInitialID(initialID);
    auto *self = this;
    RouteResult<bool> result = nav->push<bool>(page, RouteOptions::page(QStringLiteral("/add-friend")));
    const std::optional<bool> sent = co_await result;
    // A page closed without an answer counts as not sent. A sent request goes through afterSide(),
    // so both window layouts show the same toast and reload.
    if (alive && sent.value_or(false))
        self->afterSide(SidePage::addFriend, QVariant(true));
}

QCoro::Task<> PeopleOpeners::openApplies()
{
    HomePageState &home = m_home;
    if (split()) {
        home.changeScreen([&](HomeScreenModel &s) { s.sidePage = SidePage::applies; });
        co_return;
    }
    Navigator *nav = screen() ? Navigator::of(screen()) : nullptr;
    if (!nav)
        co_return;
    CoGuard alive = home.mountedGuard();
    RouteResult<std::any> result =
        nav->push<std::any>(sidePage(SidePage::applies), RouteOptions::page(QStringLiteral("/applies")));
    co_await result;
    // The page's answer is not looked at: requests may have been accepted or refused while it was
    // open, so the lists are reloaded however it was closed.
    if (alive)
        co_await home.reloads().reload();
}

// Builds a new page on each call from the current account and screen state, and returns null for a
// page this object does not build. The narrow openers use it too, for their routes.
QWidget *PeopleOpeners::sidePage(SidePage page)
{
    HomePageState &home = m_home;
    // Callbacks hold this weak pointer instead of the reference, since a page can still call back
    // after the home is destroyed.
    const QPointer<HomePageState> owner = &home;
    switch (page) {
    case SidePage::addFriend: {
        AddFriendPage::Inputs in;
        in.social = home.account().social();
        in.myID = home.myID();
        // The stored ID counts only while this page is the current one; otherwise a value left
        // from an earlier opening would fill the field.
        in.initialID = home.screen().sidePage == SidePage::addFriend ? home.screen().sideUserID : QString();
        in.onChat = [owner](const Person &p) {
            if (owner)
                owner->peopleOpeners().openStranger(p.userID, p.faceURL, p.title());
        };
        return new AddFriendPage(std::move(in));
    }
    case SidePage::applies: {
        FriendAppliesPage::Inputs in;
        in.api = home.account().social();
        in.userID = home.myID();
        in.respond = [owner](FriendRequest r, bool accept, bool block, bool quiet) -> QCoro::Task<bool> {
            if (!owner)
                co_return false;
            // The request is moved into a shared constant copy, which is the form respond() takes.
            // A home that is gone answers false.
            auto request = std::make_shared<const FriendRequest>(std::move(r));
            co_return co_await owner->strangers().respond(request, accept, block, quiet);
        };
        in.askRefuse = [](QWidget *context, QString name) -> QCoro::Task<std::optional<bool>> {
            const std::optional<RefuseChoice> choice = co_await askRefuseRequest(context, name);
            // Keeps three outcomes apart: nullopt when no choice was made, false for refusing, and
            // true for refusing and blocking as well.
            co_return choice ? std::optional<bool>(choice->block) : std::nullopt;
        };
        return new FriendAppliesPage(std::move(in));
    }
    case SidePage::info:
        // An unknown key yields a null thread, for which infoPage() returns an empty widget.
        return infoPage(home.threads().value(home.screen().sideThreadKey));
    case SidePage::createGroup: {
        CreateGroupPage::Inputs in;
        in.social = home.account().social();
        // Null entries are skipped and the rest copied, so the page works on its own list of
        // friends and not on the account's.
        for (const auto &f : home.account().people().friends())
            if (f)
                in.friends.append(*f);
        return new CreateGroupPage(std::move(in));
    }
    case SidePage::groups: {
        GroupListPage::Inputs in;
        for (const auto &g : home.account().people().groups())
            if (g)
                in.groups.append(*g);
        in.userID = home.myID();
        return new GroupListPage(std::move(in));
    }
    default:
        return nullptr;
    }
}

// Takes the answer of a side page. The reloads and follow-ups are started detached because this is
// a plain function that cannot wait for them.
void PeopleOpeners::afterSide(SidePage page, const QVariant &answer)
{
    HomePageState &home = m_home;
    switch (page) {
    case SidePage::addFriend:
        // The exact type is tested first, since QVariant would also turn numbers and strings into
        // a bool.
        if (answer.typeId() == QMetaType::Bool && answer.toBool()) {
            home.toast(L(QStringLiteral("已发送申请，对方同意后会出现在好友里")));
            startDetached(home.reloads().reload());
        }
        break;
    case SidePage::applies:
        startDetached(home.reloads().reload());
        break;
    case SidePage::createGroup:
        if (answer.canConvert<CreatedGroup>())
            startDetached(finishCreated(answer.value<CreatedGroup>()));
        break;
    case SidePage::groups:
        if (answer.canConvert<GroupRoom>())
            openGroup(answer.value<GroupRoom>(), true);
        break;
    case SidePage::info: {
        // The thread is looked up again by the key that openInfo() stored; if it has left the book
        // by now, the answer is dropped.
        const ThreadPtr thread = home.threads().value(home.screen().sideThreadKey);
        // Brings the answer types of the info pages down to the text afterInfo() reads: a string
        // stays as it is, true becomes "left", and a channel result becomes its key. Anything else
        // stays empty, which still leads to afterInfo().
        std::optional<QString> text;
        if (answer.typeId() == QMetaType::QString)
            text = answer.toString();
        else if (answer.typeId() == QMetaType::Bool && answer.toBool())
            text = QStringLiteral("left"); // a group left or dissolved from its page
        else if (answer.canConvert<ChannelPageResult>())
            text = channelPageResultKey(answer.value<ChannelPageResult>());
        if (thread)
            startDetached(afterInfo(thread, text));
        break;
    }
    default:
        break;
    }
}

// ---- Info pages ----

QCoro::Task<> PeopleOpeners::openInfo(ThreadPtr thread)
{
    HomePageState &home = m_home;
    if (!thread || !home.mounted())
        co_return;
    // Only direct chats are tested, because the ID of a group is not an account that can be
    // closed.
    if (!thread->isGroup && home.rules().isGone(thread->id)) {
        home.toast(L(QStringLiteral("该账号已注销")));
        co_return;
    }
    if (split()) {
        const QString k = home.key(thread->id, thread->isGroup);
        home.changeScreen([&](HomeScreenModel &s) {
            // The key must be in the model together with the page, as sidePage() and afterSide()
            // both find the thread through it.
            s.sideThreadKey = k;
            s.sidePage = SidePage::info;
        });
        co_return;
    }
    Navigator *nav = screen() ? Navigator::of(screen()) : nullptr;
    if (!nav)
        co_return;
    CoGuard alive = home.mountedGuard();
    auto *self = this;
    RouteResult<std::any> result = nav->push<std::any>(infoPage(thread), RouteOptions::page(QStringLiteral("/info")));
    const std::optional<std::any> answer = co_await result;
    if (!alive)
        co_return;
    std::optional<QString> text;
    if (answer) {
        // The pointer form of any_cast gives null on another type instead of throwing, so the
        // types can be tried in turn. A page closed with no answer leaves the text empty, and
        // afterInfo() still refreshes.
        if (const QString *s = std::any_cast<QString>(&*answer))
            text = *s;
        else if (const bool *left = std::any_cast<bool>(&*answer); left && *left)
            text = QStringLiteral("left"); // a group left or dissolved from its page
        else if (const QVariant *v = std::any_cast<QVariant>(&*answer); v && v->canConvert<ChannelPageResult>())
            text = channelPageResultKey(v->value<ChannelPageResult>());
    }
    co_await self->afterInfo(thread, text);
}

// Picks the page by kind of thread, special kinds first: channel, group, my own saved chat,
// announcements. What is left is treated as a chat with a person. A null thread gives an empty
// widget, so the caller has something to show.
QWidget *PeopleOpeners::infoPage(const ThreadPtr &thread)
{
    HomePageState &home = m_home;
    if (!thread)
        return new QWidget;
    const QPointer<HomePageState> owner = &home;
    if (isChannelThread(*thread))
        return home.areas().channelPages().infoPage(thread);
    if (thread->isGroup) {
        return home.areas().groups().infoPage(
            thread, [owner](QString userID) { return askAcceptsMyMessages(owner, std::move(userID)); });
    }
    if (thread->id == home.myID()) {
        return new SavedInfoPage(savedMessageCount(*thread), home.media().sharedTabsMaker(thread));
    }
    if (isAnnounceID(thread->id)) {
        // The parameter is a reference, so the callback needs its own shared pointer; it also
        // keeps the thread alive as long as the page can toggle the mute.
        const ThreadPtr t = thread;
        return new AnnounceInfoPage(int(thread->shown().size()), thread->muted, [owner, t](bool muted) {
            if (!owner)
                return;
            owner->setState([&] { owner->account().threads().setMuted(*t, muted); });
            owner->remember();
            owner->toast(muted ? L(QStringLiteral("已开启免打扰")) : L(QStringLiteral("已关闭免打扰")));
        }, home.media().sharedTabsMaker(thread));
    }
    const Person *known = home.account().people().friendOf(thread->id);
    // Copied by value, because the callbacks below use the person later, when the pointer from the
    // people book may no longer hold.
    const Person person = known ? *known : placeholderPerson(*thread);
    PeerPage::Inputs in;
    in.social = home.account().social();
    in.person = person;
    in.isFriend = known != nullptr;
    in.blocked = home.account().people().isBlocked(thread->id);
    in.myID = home.myID();
    in.autoDeleteDays = int(thread->autoDeleteDays);
    if (!isAnnounceID(thread->id)) {
        const ThreadPtr chat = thread;
        in.onAutoDelete = [owner, chat](int days) -> QCoro::Task<> {
            if (owner)
                co_await owner->areas().groupPages().commitAutoDelete(chat, days);
        };
        in.autoDeletePage = [](int days, std::function<QCoro::Task<>(int)> commit) -> QWidget * {
            AutoDeletePage::Inputs page;
            // The settings page gets the commit function passed in by the peer page, so a picked
            // number of days goes through that function and not straight to the home.
            page.days = days;
            page.canChange = true;
            page.onPick = std::move(commit);
            page.note = L(QStringLiteral("两个人共用这个时间，到期后消息和小提示都会清掉"));
            return new AutoDeletePage(std::move(page));
        };
    }
    in.requestText = QStringLiteral("申请添加您为好友");
    in.canCall = home.areas().calls().canCall(*thread);
    // Compares the thread pointers, so it is true only when this very thread is the active chat.
    in.fromOpenChat = home.active() == thread;
    const QString id = thread->id;
    in.onMessage = [owner, id, person] {
        if (owner)
            owner->peopleOpeners().openStranger(id, person.faceURL, person.title());
    };
    in.canMessage = acceptsMyMessages(owner, id);
    in.sharedTabs = home.media().sharedTabsMaker(thread);
    in.momentsRow = home.areas().moments().profileRow(person);
    in.momentsMenu = home.areas().moments().personMenu(id);
    return new PeerPage(std::move(in));
}

// Carries out what an info page answered. Channels leave first with their own handling, "search"
// serves groups and direct chats alike, then groups, and the remaining answers belong to direct
// chats. "chat", "search" and calls return without a reload; "wipe", "block" and an empty or
// unknown answer on a direct chat end in one.
QCoro::Task<> PeopleOpeners::afterInfo(ThreadPtr thread, std::optional<QString> answer)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    if (!alive || !thread)
        co_return;
    // One-shot flag: the exchange clears it as it is read, so one answer is skipped and the next
    // is handled as usual.
    if (std::exchange(m_skipAfterInfo, false))
        co_return;
    const QString said = answer.value_or(QString());
    if (isChannelThread(*thread)) {
        co_await home.areas().channelPages().afterChannelInfo(thread, said);
        co_return;
    }
    if (said == QLatin1String("search")) {
        // A counter and not a flag, so that a second request in a row, say from 3 to 4, is again a
        // visible change of the model.
        home.changeScreen([](HomeScreenModel &s) { ++s.searchSerial; });
        co_return;
    }
    if (thread->isGroup) {
        if (said == QLatin1String("left")) {
            const QString groupID = thread->id;
            // The group is removed locally first, and the reload follows once that is done.
            co_await home.areas().groups().leaveGroupLocal(groupID);
            if (alive)
                co_await home.reloads().reload();
            co_return;
        }
        co_await home.reloads().reload();
        if (alive)
            co_await home.reloads().pullHistory();
        co_return;
    }
    if (said.startsWith(QLatin1String("call:"))) {
        // The text after the five characters of "call:" is passed on, so "call:abc" starts
        // startCall("abc").
        co_await home.areas().calls().startCall(said.mid(5));
        co_return;
    }
    if (said == QLatin1String("chat")) {
        openHiddenPeer(thread->id);
        co_return;
    }
    if (said == QLatin1String("wipe")) {
        co_await home.messageActions().wipeDirectChat(thread);
        if (!alive)
            co_return;
        const QString id = thread->id;
        // Sealed after the wipe has finished, and only if the home is still mounted. The reload at
        // the end then runs with the seal in place.
        home.setState([&] { home.standing().sealPeer(id); });
    } else if (said == QLatin1String("block")) {
        const QString id = thread->id;
        home.setState([&] { home.standing().leaveBlockedChat(id); });
    }
    co_await home.reloads().reload();
}

// ---- Chats with people ----

void PeopleOpeners::openStranger(const QString &userID, const QString &face, const QString &name, bool lead)
{
    HomePageState &home = m_home;
    if (userID.isEmpty() || userID == home.myID() || !home.mounted())
        return;
    // Open pages are popped first, otherwise the chat would open underneath them.
    popToHome();
    if (const Person *f = home.account().people().friendOf(userID)) {
        // Copied before the screen changes, so that openFriend() does not depend on a pointer into
        // the people book.
        const Person record = *f;
        home.changeScreen([](HomeScreenModel &s) {
            s.tab = 0;
            s.sidePage.reset();
            s.settingsSection.reset();
            s.chatOrigin.reset();
        });
        openFriend(record);
        return;
    }
    const QString k = home.key(userID, false);
    const QString trimmed = name.trimmed();
    // A blank name falls back to the one the rules know: "  Ann " gives "Ann", while spaces alone
    // give nameOf(userID).
    const QString shownName = trimmed.isEmpty() ? home.rules().nameOf(userID) : trimmed;
    ThreadPtr thread = home.threads().value(k);
    if (!thread)
        thread = std::make_shared<Thread>(userID, false, shownName);
    if (!face.isEmpty() && thread->face.isEmpty())
        thread->face = face;
    // A title is replaced only while it is empty or still the bare ID, and only by something
    // better than that ID. With user "u7", the title "u7" becomes "Ann", but an existing "Bob"
    // stays.
    if (shownName != userID && (thread->title.isEmpty() || thread->title == userID))
        thread->title = shownName;
    home.strangers().noteOpened(userID, lead);
    ThreadBook &book = home.account().threads();
    // The erased and sealed marks are lifted before the chat opens, since the user is now asking
    // for this peer. The erased list is saved only when the ID was really in it.
    if (book.erasedPeers().remove(userID))
        book.saveErasedPeers();
    home.account().people().sealed().remove(userID);
    home.changeScreen([](HomeScreenModel &s) {
        s.tab = 0;
        s.sidePage.reset();
        s.settingsSection.reset();
        s.chatOrigin.reset();
    });
    home.openThread(thread);
    // Runs beside the open chat, which does not wait for the answer on whether messages are
    // accepted.
    startDetached(home.strangers().ensureDmOpen(userID, true));
}

void PeopleOpeners::openFriend(const Person &friendRecord)
{
    HomePageState &home = m_home;
    const QString k = home.key(friendRecord.userID, false);
    ThreadPtr thread = home.threads().value(k);
    if (!thread)
        thread = std::make_shared<Thread>(friendRecord.userID, false, friendRecord.title());
    // The friend record wins over the stored title here, unlike in openStranger(), so a changed
    // name reaches an existing thread.
    thread->title = friendRecord.title();
    home.openThread(thread);
}

void PeopleOpeners::openHiddenPeer(const QString &userID)
{
    HomePageState &home = m_home;
    const QString k = home.key(userID, false);
    const ThreadPtr thread = home.threads().value(k);
    // Becomes true on the first message worth opening the chat for: one without a service kind, a
    // call, or a group invite. A chat holding nothing but other service lines gets the toast
    // instead. A missing thread leaves it false, so the code after the check has a thread to work
    // with.
    bool worth = false;
    if (thread) {
        for (const TextMessage &m : thread->messages)
            worth = worth || m.serviceKind().isEmpty() || m.serviceKind() == QLatin1String("call") || isGroupInvite(m);
    }
    if (!worth) {
        home.toast(L(QStringLiteral("没有会话记录")));
        return;
    }
    home.setState([&] { thread->hidden = true; });
    home.changeScreen([&](HomeScreenModel &s) {
        s.tab = 0;
        s.sidePage.reset();
        s.settingsSection.reset();
        s.activeKey = k;
        s.chatOpen = true;
    });
}

QCoro::Task<> PeopleOpeners::openMember(QString groupID, QString memberID)
{
    HomePageState &home = m_home;
    if (!home.mounted())
        co_return;
    // The gone check is skipped for an empty ID, which memberFirstStep() answers with nothing.
    switch (memberFirstStep(home.myID(), memberID, !memberID.isEmpty() && home.rules().isGone(memberID))) {
    case MemberOpen::ownProfile:
        co_await home.pages().openMyProfile();
        co_return;
    case MemberOpen::nothing:
        co_return;
    case MemberOpen::gone:
        home.toast(L(QStringLiteral("该账号已注销")));
        co_return;
    case MemberOpen::decide:
        break;
    }
    SocialBook &people = home.account().people();
    // Held as a copy, because the group list may change during the waits below. A group that is
    // not in the list opens no page.
    std::optional<GroupRoom> group;
    for (const Ref<GroupRoom> &g : people.groups()) {
        if (g && g->groupID == groupID)
            group = *g;
    }
    if (!group)
        co_return;
    CoGuard alive = home.mountedGuard();
    // Awaited before the member record and my own role are read below, so the decision rests on
    // what the book holds after loading.
    co_await home.loadPinRole(groupID);
    if (!alive)
        co_return;
    const Ref<GroupMember> member = people.memberOf(groupID, memberID);
    // Level 60 itself counts as staff and 59 does not; a member missing from the book is not
    // staff.
    const bool staff = member && member->roleLevel >= 60;
    const bool lead = group->ownerUserID == home.myID() || people.moderates(groupID);
    const Person *known = people.friendOf(memberID);
    if (!memberPageAllowed(*group, memberID, staff, lead, known != nullptr)) {
        home.toast(L(QStringLiteral("群主已设置禁止访问非好友成员资料")));
        co_return;
    }
    Person person = known ? *known : Person::defaults(memberID);
    if (!known) {
        // For someone who is not a friend, the name comes from the home's rules and the face from
        // the group's member record, if there is one.
        person.nickname = home.rules().nameOf(memberID);
        person.faceURL = member ? member->faceURL : QString();
    }
    Navigator *nav = screen() ? Navigator::of(screen()) : nullptr;
    if (!nav)
        co_return;
    const QPointer<HomePageState> owner = &home;
    PeerPage::Inputs in;
    in.social = home.account().social();
    in.person = person;
    in.isFriend = known != nullptr;
    in.blocked = people.isBlocked(memberID);
    in.myID = home.myID();
    // The title is put in after translation, so each language can place it where it fits: with the
    // title "Tea" the Chinese text reads "来自群 Tea".
    in.requestText = L(QStringLiteral("来自群 %s")).replace(QLatin1String("%s"), group->title());
    in.sharedTabs = home.media().sharedTabsMaker(home.threads().value(threadKeyOf(groupID, true)), memberID);
    in.canCall = false;
    in.fromOpenChat = false;
    in.onMessage = [owner, memberID, person, lead] {
        if (owner)
            owner->peopleOpeners().openStranger(memberID, person.faceURL, person.title(), lead);
    };
    in.canMessage = acceptsMyMessages(owner, memberID);
    in.momentsRow = home.areas().moments().profileRow(person);
    in.momentsMenu = home.areas().moments().personMenu(memberID);
    RouteResult<std::any> result = nav->push<std::any>(new PeerPage(std::move(in)), RouteOptions::page(QStringLiteral("/member")));
    const std::optional<std::any> answer = co_await result;
    if (!alive)
        co_return;
    // Another answer type, or none, becomes an empty text; that changes nothing in
    // applyPersonAnswer() and still ends in the reload.
    const QString *said = answer ? std::any_cast<QString>(&*answer) : nullptr;
    const QString text = said ? *said : QString();
    if (!co_await applyPersonAnswer(memberID, text))
        co_return;
    if (text == QLatin1String("chat")) {
        openHiddenPeer(memberID);
        co_return;
    }
    co_await home.reloads().reload();
}

// Handles "wipe" and "block" for a person's page opened from a group. Other texts change nothing.
// The result is not whether something was done but whether the home is still mounted, so false
// tells the caller to stop.
QCoro::Task<bool> PeopleOpeners::applyPersonAnswer(QString userID, QString answer)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    if (answer == QLatin1String("wipe")) {
        // Without a direct chat with this person there is nothing to wipe, and the peer is not
        // sealed either.
        if (const ThreadPtr thread = home.threads().value(home.key(userID, false))) {
            co_await home.messageActions().wipeDirectChat(thread);
            if (!alive)
                co_return false;
            home.setState([&] { home.standing().sealPeer(userID); });
        }
    } else if (answer == QLatin1String("block")) {
        home.setState([&] { home.standing().leaveBlockedChat(userID); });
    }
    co_return bool(alive);
}

void PeopleOpeners::openSaved()
{
    HomePageState &home = m_home;
    const ThreadPtr saved = home.ensureSaved();
    if (!saved)
        return;
    home.changeScreen([](HomeScreenModel &s) { s.chatOrigin = kFromFriends; });
    // The second argument keeps the current tab, which fits the friends origin set just before.
    home.openThread(saved, true);
}

QCoro::Task<> PeopleOpeners::openAnnounce(bool fromFriends, QString jump)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    // The announcements are refreshed before the thread is fetched, so the chat opens on the state
    // after that attempt.
    co_await home.areas().announce().refresh(true);
    if (!alive)
        co_return;
    const ThreadPtr thread = home.areas().announce().ensure(true);
    home.changeScreen([&](HomeScreenModel &s) {
        // Started from friends, the chat keeps its tab and remembers the origin; from elsewhere it
        // moves to tab 0 and an older origin is cleared.
        if (fromFriends) {
            s.chatOrigin = kFromFriends;
        } else {
            s.chatOrigin.reset();
            s.tab = 0;
        }
    });
    home.openThread(thread, fromFriends);
    // The jump comes after openThread(), because its target lies in the chat that is opened there.
    if (!jump.isEmpty())
        m_home.jumpTo(announceJumpTarget(jump));
}

void PeopleOpeners::openGroup(const GroupRoom &group, bool keepTab)
{
    HomePageState &home = m_home;
    const QString k = home.key(group.groupID, true);
    ThreadPtr thread = home.threads().value(k);
    if (!thread)
        thread = std::make_shared<Thread>(group.groupID, true, group.title());
    thread->title = group.title();
    home.openThread(thread, keepTab);
    // Older messages are filled in detached, so the group opens at once with what is already
    // loaded.
    startDetached(home.account().threadSync().fillGroupPast(group.groupID));
}

// ---- Groups ----

QCoro::Task<> PeopleOpeners::createGroup()
{
    HomePageState &home = m_home;
    if (split()) {
        // In a split window the new group comes back through afterSide(), which also ends in
        // finishCreated().
        home.changeScreen([](HomeScreenModel &s) { s.sidePage = SidePage::createGroup; });
        co_return;
    }
    Navigator *nav = screen() ? Navigator::of(screen()) : nullptr;
    if (!nav)
        co_return;
    CoGuard alive = home.mountedGuard();
    auto *self = this;
    RouteResult<QVariant> result =
        nav->push<QVariant>(sidePage(SidePage::createGroup), RouteOptions::page(QStringLiteral("/create-group")));
    const std::optional<QVariant> answer = co_await result;
    if (alive && answer && answer->canConvert<CreatedGroup>())
        co_await self->finishCreated(answer->value<CreatedGroup>());
}

// Order of steps: reload the lists, send the creation line, pull the history, then open the group.
// A line that could not be sent does not stop the later steps, but a home closed at any wait does.
QCoro::Task<> PeopleOpeners::finishCreated(CreatedGroup created)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    auto *self = this;
    co_await home.reloads().reload();
    if (!alive)
        co_return;
    co_await self->announceCreated(created);
    if (!alive)
        co_return;
    co_await home.reloads().pullHistory();
    if (alive)
        self->openGroup(created.group);
}

QCoro::Task<> PeopleOpeners::announceCreated(CreatedGroup created)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    const std::shared_ptr<ImGateway> gateway = home.gateway();
    if (!gateway)
        co_return;
    // The creation line needs a name for its maker; a blank nickname is replaced by my ID.
    const QString mine = home.account().me().nickname().trimmed();
    const QString line =
        groupCreatedLine(mine.isEmpty() ? home.myID() : mine, created.group.name.trimmed(), created.memberNames);
    // The ID is made once here, so the message sent and the message staged below carry the same
    // one.
    const TextMessage message(gateway->newMessageID(), home.myID(), QString(), line, nowMs(), created.group.groupID,
                              {.serviceKind = QStringLiteral("create")});
    try {
        co_await gateway->sendText(message);
    } catch (const std::exception &) {
        co_return; // the group stays made and opens without its line
    }
    if (!alive)
        co_return;
    // Staged after the send has succeeded, so a line that failed to go out does not show up in the
    // local chat.
    home.setState([&] { home.account().threads().stage(message, true); });
    home.remember();
}

void PeopleOpeners::openGroups()
{
    HomePageState &home = m_home;
    if (split()) {
        home.changeScreen([](HomeScreenModel &s) {
            // The layer is switched off in the same change, so the list is not shown both as a
            // layer and as a side page.
            s.groupsLayer = false;
            s.sidePage = SidePage::groups;
            s.chatOrigin = kGroupsOrigin;
        });
        return;
    }
    home.changeScreen([](HomeScreenModel &s) {
        s.groupsLayer = true;
        s.tab = 1;
    });
}

void PeopleOpeners::pickGroupInLayer(const GroupRoom &group)
{
    // The origin is set before the group opens, and groupsLayer is left alone, so the list is
    // still there when the chat is closed.
    m_home.changeScreen([](HomeScreenModel &s) {
        s.chatOrigin = kGroupsOrigin;
        s.tab = 1;
    });
    openGroup(group, true);
}

void PeopleOpeners::closeGroupsLayer()
{
    m_home.changeScreen([](HomeScreenModel &s) {
        // Closing a layer that is not open must not touch the origin, which may belong to a chat
        // opened from elsewhere.
        if (!s.groupsLayer)
            return;
        s.groupsLayer = false;
        // The origin is kept while a chat is open, since that chat may have been picked from this
        // list. With no chat open it has no use and is cleared.
        if (s.chatOrigin.value_or(QString()) == kGroupsOrigin && !s.chatOpen)
            s.chatOrigin.reset();
    });
}

// Builds the list for the narrow layer. Unlike the side page, which reports its pick through
// afterSide(), this one works through callbacks, because a pick leaves the layer in place and
// closing is a step of its own.
QWidget *PeopleOpeners::groupsLayerPage()
{
    HomePageState &home = m_home;
    const QPointer<HomePageState> owner = &home;
    GroupListPage::Inputs in;
    for (const auto &g : home.account().people().groups())
        if (g)
            in.groups.append(*g);
    in.userID = home.myID();
    in.onPick = [owner](const GroupRoom &g) {
        if (owner)
            owner->peopleOpeners().pickGroupInLayer(g);
    };
    in.onClose = [owner] {
        if (owner)
            owner->peopleOpeners().closeGroupsLayer();
    };
    return new GroupListPage(std::move(in));
}

} // namespace mv
