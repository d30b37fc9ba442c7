/*
 * Shows one user's posts as a feed under a cover, with a title bar that gains compose and menu
 * buttons when the user is the signed-in one. The constructor hands the feed a set of callbacks
 * for fetching pages, filtering new posts and writing the end line. The name, face and cover may
 * become known only with the feed's profile, so showProfile() runs once at the start with the
 * values given and again when the list changes or somebody is renamed.
 */
#include "moments/pages/user_moments_page.h"

#include "core/detached.h"
#include "core/lang.h"
#include "moments/moment_page_rules.h"
#include "moments/pages/moment_cover.h"
#include "moments/pages/moment_views.h"
#include "moments/pages/moments_feed.h"
#include "moments/pages/moments_inbox_page.h"
#include "moments/pages/moments_privacy_page.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace mv {

UserMomentsPage::UserMomentsPage(Inputs inputs, QWidget *parent) : MomentPlainPage(parent), m_in(std::move(inputs))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // title() runs here before the feed exists, so ownerName() must cope with a null m_feed; it
    // then uses the name passed in.
    m_bar = new PageBar(title(), [](bool dark) { return Jb::page(dark); }, [this] { close(); });
    if (mine()) {
        auto *actions = new QWidget;
        auto *h = new QHBoxLayout(actions);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        if (m_in.onCompose) {
            auto *camera = new JbRoundButton(JbIcon::Camera, {});
            // Set after construction because the callback passes the button itself to onCompose.
            camera->setOnTap([this, camera] {
                if (m_in.onCompose)
                    m_in.onCompose(camera);
            });
            camera->setLabel(L(QStringLiteral("发朋友圈")));
            camera->setFixedSize(36, 36);
            h->addWidget(camera);
        }
        auto *more = new JbRoundButton(JbIcon::More, [this] { startDetached(ownMenu()); });
        more->setLabel(L(QStringLiteral("更多")));
        more->setFixedSize(36, 36);
        // Kept as the anchor of the menu; on another user's page it is not set here, and ownMenu()
        // returns at once without it.
        m_menu = more;
        h->addWidget(more);
        m_bar->setAction(actions);
    }
    column->addWidget(m_bar);
    m_feed = new MomentsFeed;
    column->addWidget(m_feed, 1);

    MomentsFeed::Source source;
    const QString userID = m_in.userID;
    QPointer<MomentsHub> hub = m_in.hub;
    // Captures the hub and the ID by value, not the page. They live in the lambda object, so that
    // object must last while a fetch is waiting.
    source.fetch = [hub, userID](QString cursor) -> QCoro::Task<MomentPage> {
        // With the hub gone the feed gets an empty page instead of an error.
        if (!hub)
            co_return MomentPage{};
        co_return co_await hub->api().user(userID, cursor);
    };
    // A newly created post enters this feed only if this user wrote it.
    source.acceptsCreated = [userID](const Moment &post) { return post.author.userID == userID; };
    source.emptyText = mine() ? L(QStringLiteral("还没有发过朋友圈。点右上角的相机发第一条。"))
                              : L(QStringLiteral("没有可以看的朋友圈"));
    source.endLine = [this] { return footer(); };
    source.ownerID = userID;
    source.onOwner = [this] { onOwner(); };
    source.pending = mine();
    m_feed->setSource(m_in.hub, std::move(source));
    if (m_feed->list())
        connect(m_feed->list(), &MomentList::changed, this, &UserMomentsPage::showProfile);
    connect(m_feed, &MomentsFeed::renamed, this, &UserMomentsPage::showProfile);
    // Puts up the title and cover before the first page of posts has arrived.
    showProfile();
}

bool UserMomentsPage::mine() const
{
    // True implies that the hub exists; ownerName() and ownerFace() use it unchecked on that
    // ground.
    return m_in.hub && m_in.userID == m_in.hub->session().userID;
}

QString UserMomentsPage::footer() const
{
    return userMomentsFooter(m_feed && m_feed->list() ? m_feed->list()->profile() : std::nullopt, mine());
}

QString UserMomentsPage::ownerName() const
{
    if (mine()) {
        const auto &me = m_in.hub->inputs().me;
        // The callback gives a pair of face and name; without it the user ID stands in for the
        // name.
        return me ? me().second : m_in.userID;
    }
    const std::optional<MomentProfile> profile = m_feed && m_feed->list() ? m_feed->list()->profile() : std::nullopt;
    MomentPerson person;
    person.userID = m_in.userID;
    // The loaded profile's nickname goes before the name the page was opened with.
    person.nickname = profile ? profile->nickname : m_in.name;
    return m_in.hub ? m_in.hub->name(person) : person.nickname;
}

QString UserMomentsPage::ownerFace() const
{
    if (mine()) {
        const auto &me = m_in.hub->inputs().me;
        return me ? me().first : QString();
    }
    const std::optional<MomentProfile> profile = m_feed && m_feed->list() ? m_feed->list()->profile() : std::nullopt;
    // An empty face in the profile does not count, and the one the page was opened with is used.
    return profile && !profile->faceURL.isEmpty() ? profile->faceURL : m_in.face;
}

QString UserMomentsPage::title() const
{
    return mine() ? L(QStringLiteral("我的朋友圈")) : ownerName();
}

void UserMomentsPage::showProfile()
{
    m_bar->setTitle(title());
    const std::optional<MomentProfile> profile = m_feed->list() ? m_feed->list()->profile() : std::nullopt;
    const QString name = ownerName();
    const QString face = ownerFace();
    const QString cover = profile ? profile->cover : QString();
    // The key changes when one of the three parts does. The separator keeps them apart: name "a"
    // with face "b" would otherwise give the same key as name "ab" with no face.
    const QString key = QStringList{name, face, cover}.join(QLatin1Char('\x1f'));
    QPointer<UserMomentsPage> self(this);
    m_feed->setLead(key, [self, name, face, cover]() -> QWidget * {
        // A widget has to be returned even when the page is gone.
        if (!self)
            return new QWidget;
        MomentCover::Inputs in;
        in.hub = self->m_in.hub;
        in.userID = self->m_in.userID;
        in.name = name;
        in.face = face;
        in.cover = cover;
        in.bio = self->m_in.bio;
        // On the user's own page the callback stays empty, as there is no other profile to go to.
        in.onOwner = self->mine() ? std::function<void()>() : [self] {
            if (self)
                self->onOwner();
        };
        in.onCover = [self](const QString &url) {
            if (!self || !self->m_feed->list())
                return;
            const std::optional<MomentProfile> shown = self->m_feed->list()->profile();
            // Only the cover is new; the nickname and face are carried over, since setProfile()
            // takes a whole profile.
            MomentProfile next;
            next.nickname = shown ? shown->nickname : QString();
            next.faceURL = shown ? shown->faceURL : QString();
            next.cover = url;
            self->m_feed->list()->setProfile(next);
        };
        return new MomentCover(in);
    });
}

void UserMomentsPage::onOwner()
{
    if (mine())
        return;
    // Opened from the person's profile, going back leads there, so no second profile is pushed on
    // top. Nothing else is tried if there is nothing to pop.
    if (m_in.fromProfile) {
        if (Navigator *nav = Navigator::of(this); nav && nav->canPop())
            nav->pop();
        return;
    }
    if (m_in.hub && m_in.hub->inputs().openPerson)
        m_in.hub->inputs().openPerson(this, m_in.userID);
}

QCoro::Task<void> UserMomentsPage::ownMenu()
{
    if (!m_menu)
        co_return;
    QPointer<UserMomentsPage> self(this);
    const QList<MomentMenuItem> items{
        MomentMenuItem{QStringLiteral("inbox"), QStringLiteral("bell"), L(QStringLiteral("消息"))},
        MomentMenuItem{QStringLiteral("privacy"), QStringLiteral("lock"), L(QStringLiteral("朋友圈设置"))}};
    const std::optional<QString> chosen = co_await showMomentMenu(this, momentAnchor(m_menu), items);
    // The page may have closed while the menu was open, so self is checked before the navigator is
    // looked up.
    if (!self || !chosen)
        co_return;
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    if (*chosen == QLatin1String("inbox")) {
        nav->push(new MomentsInboxPage(m_in.hub), RouteOptions::page(QStringLiteral("moments/inbox")));
    } else {
        // The menu has two entries, so what is not "inbox" is "privacy"; a third entry would need
        // its own branch.
        nav->push(new MomentsPrivacyPage(m_in.hub), RouteOptions::page(QStringLiteral("moments/privacy")));
    }
}



} // namespace mv
