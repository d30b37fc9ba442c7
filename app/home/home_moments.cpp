#include "home/home_moments.h"

#include "home/home_page_state.h"
#include "home/message_actions.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_compose_page.h"
#include "moments/pages/moment_share_bubble.h"
#include "core/detached.h"
#include "core/account_scope.h"
#include "core/lang.h"
#include "home/home_people_openers.h"
#include "home/home_people_rules.h"
#include "home/home_reload.h"
#include "home/home_standing.h"
#include "moments/pages/moment_cover.h"
#include "moments/pages/moment_person_menu.h"
#include "moments/pages/moments_inbox_page.h"
#include "moments/pages/user_moments_page.h"
#include "pages/people/peer_page.h"
#include "session/account_session.h"
#include "session/my_profile.h"
#include "session/social_book.h"
#include "ui/kit/emoji_recent.h"
#include "ui/toolkit/navigator.h"

#include <any>

namespace mv {

HomeMoments::HomeMoments(HomePageState &home) : m_home(home)
{
    installMomentRows();
    // The compose page's emoji panel shares the account's recent emoji with the chats.
    m_compose = [this](QWidget *anchor, MomentsHub &hub) {
        startDetached(composeMoment(anchor, &hub, &m_home.account().scope().feature<RecentEmoji>()));
    };
}

MomentsHub *HomeMoments::hub() const { return m_home.account().moments(); }

void HomeMoments::follow()
{
    MomentsHub *h = hub();
    if (!h || h == m_followed)
        return;
    m_followed = h;
    HomePageState *home = &m_home;
    connect(h, &MomentsHub::badgeChanged, this, [home] { home->setState(); });
    connect(h, &MomentsHub::pendingChanged, this, [home] { home->setState(); });
    // My own name shows on my posts, my cover and my posts being published.
    connect(&m_home.account().me(), &MyProfile::changed, h, &MomentsHub::renamed);
    // "转发给朋友" from a card or the detail page goes through the chat forwarding.
    QPointer<HomePageState> owner(home);
    // Authors' names and taps in every moments view go through the home screen.
    h->inputs().nameOf = [this](const QString &userID, const QString &name) { return momentName(userID, name); };
    h->inputs().openPerson = [this](QObject *context, const QString &userID) {
        startDetached(momentPerson(QPointer<QObject>(context), userID));
    };
    h->inputs().forwardMany = [owner](QList<TextMessage> messages) -> QCoro::Task<void> {
        if (owner)
            co_await owner->messageActions().forwardMany(std::move(messages));
    };
}

void HomeMoments::started()
{
    follow();
    m_ticks = 0;
    if (MomentsHub *h = hub()) {
        h->refreshBadgeLater();
        // The own cover comes with the moments settings.
        QPointer<HomePageState> owner(&m_home);
        startDetached([](QPointer<MomentsHub> hub, QPointer<HomePageState> home) -> QCoro::Task<void> {
            try {
                if (hub)
                    co_await hub->prefs();
                if (home)
                    home->setState();
            } catch (const std::exception &) {
                // No settings yet: the cover shows its gradient.
            }
        }(QPointer<MomentsHub>(h), owner));
    }
}

void HomeMoments::syncTick()
{
    if (++m_ticks % 4 != 0)
        return;
    follow();
    if (MomentsHub *h = hub())
        h->refreshBadgeLater();
}

void HomeMoments::tabOpened()
{
    follow();
    if (MomentsHub *h = hub())
        h->refreshBadgeLater();
}

void HomeMoments::foreground() { tabOpened(); }

int64_t HomeMoments::railMomentsUnread() const
{
    const MomentsHub *h = hub();
    return h ? h->badge().unread : 0;
}

int64_t HomeMoments::railMomentsNew() const
{
    const MomentsHub *h = hub();
    return h ? h->badge().posts : 0;
}

MomentsPane::Inputs HomeMoments::paneInputs()
{
    MomentsPane::Inputs in;
    MomentsHub *h = hub();
    if (!h)
        return in;
    follow();
    in.hub = h;
    noteNames(*h);
    QPointer<MomentsHub> guard(h);
    in.unread = h->badge().unread;
    in.onInbox = [this] { openInbox(); };
    // The own cover over the feed: the cover saved in the moments settings.
    const QString myID = m_home.myID();
    const QString cover = h->cachedPrefs() ? h->cachedPrefs()->cover : QString();
    const auto me = h->inputs().me ? h->inputs().me() : std::pair<QString, QString>();
    const QString bio = m_home.account().me().bio();
    in.coverKey = QStringList{me.first, me.second, cover, bio}.join(QLatin1Char('\x1f'));
    in.cover = [this, guard, myID, me, cover, bio]() -> QWidget * {
        if (!guard)
            return new QWidget;
        MomentCover::Inputs c;
        c.hub = guard;
        c.userID = myID;
        c.name = me.second;
        c.face = me.first;
        c.cover = cover;
        c.bio = bio;
        c.onOwner = [this] { openOwnPage(); };
        c.onCover = [this](const QString &) { m_home.setState(); };
        return new MomentCover(c);
    };
    in.onCompose = composer(h);
    return in;
}

void HomeMoments::noteNames(MomentsHub &h)
{
    // What the moments views take names from: my name and my friends' titles. Cards
    // made before the friends came show the post's own name; they follow the change.
    size_t key = qHash(h.inputs().me ? h.inputs().me().second : QString());
    for (const auto &person : m_home.account().people().friends())
        if (person)
            key = qHashMulti(key, person->userID, person->title());
    if (key == m_namesKey)
        return;
    m_namesKey = key;
    h.renamed();
}

namespace {

// The navigator the home screen stands on.
Navigator *screenNavigator(HomePageState &home)
{
    auto *screen = qobject_cast<QWidget *>(home.widget().screen.data());
    return screen ? Navigator::of(screen) : nullptr;
}

Navigator *navigatorOf(QObject *context, HomePageState &home)
{
    if (auto *w = qobject_cast<QWidget *>(context))
        if (Navigator *nav = Navigator::of(w))
            return nav;
    return screenNavigator(home);
}

} // namespace

QString HomeMoments::momentName(const QString &userID, const QString &name) const
{
    if (userID == m_home.myID()) {
        const QString mine = m_home.account().me().nickname();
        if (!mine.isEmpty())
            return mine;
        return shownNickname(name.trimmed().isEmpty() ? userID : name);
    }
    if (const Person *known = m_home.account().people().friendOf(userID))
        return known->title();
    const QString given = name.trimmed();
    if (!given.isEmpty())
        return shownNickname(given);
    const QString looked = m_home.rules().nameOf(userID);
    return shownNickname(looked.isEmpty() ? userID : looked);
}

std::function<void(QWidget *)> HomeMoments::composer(MomentsHub *h)
{
    if (!m_compose)
        return {};
    QPointer<MomentsHub> guard(h);
    return [this, guard](QWidget *anchor) {
        if (guard && m_compose)
            m_compose(anchor, *guard);
    };
}

void HomeMoments::openOwnPage()
{
    MomentsHub *h = hub();
    Navigator *nav = screenNavigator(m_home);
    if (!h || !nav)
        return;
    UserMomentsPage::Inputs in;
    in.hub = h;
    in.userID = m_home.myID();
    in.bio = m_home.account().me().bio();
    in.onCompose = composer(h);
    nav->push(new UserMomentsPage(std::move(in)), RouteOptions::page(QStringLiteral("moments/user")));
}

void HomeMoments::openInbox()
{
    MomentsHub *h = hub();
    Navigator *nav = screenNavigator(m_home);
    if (h && nav)
        nav->push(new MomentsInboxPage(h), RouteOptions::page(QStringLiteral("moments/inbox")));
}

QCoro::Task<void> HomeMoments::momentPerson(QPointer<QObject> context, QString userID)
{
    HomePageState &home = m_home;
    if (userID.isEmpty() || !home.mounted())
        co_return;
    if (userID == home.myID()) {
        openOwnPage();
        co_return;
    }
    if (home.rules().isGone(userID)) {
        home.toast(L(QStringLiteral("该账号已注销")));
        co_return;
    }
    Navigator *nav = navigatorOf(context, home);
    if (!nav)
        co_return;
    SocialBook &people = home.account().people();
    const Person *known = people.friendOf(userID);
    Person person = known ? *known : Person::defaults(userID);
    if (!known)
        person.nickname = momentName(userID, QString());
    const QPointer<HomePageState> owner = &home;
    PeerPage::Inputs in;
    in.social = home.account().social();
    in.person = person;
    in.isFriend = known != nullptr;
    in.blocked = people.isBlocked(userID);
    in.myID = home.myID();
    in.requestText = L(QStringLiteral("来自朋友圈"));
    in.canCall = false;
    in.fromOpenChat = false;
    in.onMessage = [owner, userID, person] {
        if (owner)
            owner->peopleOpeners().openStranger(userID, person.faceURL, person.title());
    };
    in.momentsRow = profileRow(person);
    in.momentsMenu = personMenu(userID);
    CoGuard alive = home.mountedGuard();
    RouteResult<std::any> result =
        nav->push<std::any>(new PeerPage(std::move(in)), RouteOptions::page(QStringLiteral("/person")));
    const std::optional<std::any> answer = co_await result;
    if (!alive)
        co_return;
    const QString *said = answer ? std::any_cast<QString>(&*answer) : nullptr;
    const QString text = said ? *said : QString();
    if (!co_await home.peopleOpeners().applyPersonAnswer(userID, text))
        co_return;
    co_await home.reloads().reload();
}

std::function<QWidget *()> HomeMoments::profileRow(const Person &person)
{
    QPointer<MomentsHub> guard(hub());
    if (!guard)
        return {};
    QPointer<HomeMoments> self(this);
    return [self, guard, person]() -> QWidget * {
        auto *row = new MomentsProfileRow(guard, person.userID, {});
        QPointer<QWidget> at(row);
        row->setOnTap([self, guard, person, at] {
            if (!self || !guard || !at)
                return;
            Navigator *nav = Navigator::of(at);
            if (!nav)
                return;
            UserMomentsPage::Inputs in;
            in.hub = guard;
            in.userID = person.userID;
            in.name = person.nickname;
            in.face = person.faceURL;
            in.bio = person.bio;
            in.fromProfile = true;
            nav->push(new UserMomentsPage(std::move(in)), RouteOptions::page(QStringLiteral("moments/user")));
        });
        row->setActive(true); // made without its tap, which needs the row itself
        return row;
    };
}

std::function<void(QWidget *)> HomeMoments::personMenu(const QString &userID)
{
    QPointer<MomentsHub> guard(hub());
    if (!guard)
        return {};
    return [guard, userID](QWidget *button) {
        if (guard)
            startDetached(showMomentPersonMenu(button, guard, userID));
    };
}

void HomeMoments::openMoments()
{
    auto *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    if (Navigator *nav = screen ? Navigator::of(screen) : nullptr)
        nav->popUntil([screen](Route *r) { return r->page() == screen; });
    m_home.changeScreen([](HomeScreenModel &s) {
        s.sidePage.reset();
        s.chatOpen = false;
        s.tab = 3;
    });
    tabOpened();
}

void HomeMoments::openSharedMoment(const MomentShare &share)
{
    if (m_home.rules().isGone(share.userID)) {
        m_home.toast(L(QStringLiteral("该账号已注销")));
        return;
    }
    MomentsHub *h = hub();
    Navigator *nav = screenNavigator(m_home);
    if (!h || !nav)
        return;
    UserMomentsPage::Inputs in;
    in.hub = h;
    in.userID = share.userID;
    in.name = share.name;
    in.face = share.face;
    in.fromProfile = false;
    if (share.userID == m_home.myID())
        in.onCompose = composer(h);
    nav->push(new UserMomentsPage(std::move(in)), RouteOptions::page(QStringLiteral("moments/user")));
}

} // namespace mv
