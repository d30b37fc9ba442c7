// Unread counts and alerts: how many messages of a thread are unread, whether a new
// message is announced and how (banner and sound in front, a desktop notification in
// the background), the alert texts and faces, and the application badge.

#include "home/home_alerts.h"

#include "home/home_page_state.h"

#include "bridge/bridge.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/saved_accounts.h"
#include "home/home_people_rules.h"
#include "home/home_rules.h"
#include "home/home_shadow_inbox.h"
#include "services/person.h"
#include "session/read_state.h"
#include "threads/thread_store.h"
#include "ui/kit/alert_line.h"
#include "ui/kit/rich_text.h"
#include "ui/toolkit/after_frame.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QWidget>

namespace mv {

namespace {

// Alerts are cut after this many user-perceived characters.
constexpr int kAlertChars = 42;

} // namespace

HomeAlerts::HomeAlerts(HomePageState &home) : QObject(&home), m_home(home) {}

HomeAlerts::~HomeAlerts() = default;

void HomePageState::syncUnread(Thread &thread)
{
    m_account->reads().syncUnread(thread, watching(thread));
    m_account->threads().noteUnread(thread);
}

QString HomeAlerts::alertBody(const Thread &thread, const TextMessage &message) const
{
    if (const auto line = alertCardLine(message, m_home.myID()))
        return *line;
    return m_home.rules().mentionsWritten(thread, message, {}).text;
}

QString HomeAlerts::clipAlert(const QString &text)
{
    QString one = text;
    one.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar c : {QChar(u'\n'), QChar(u'\r'), QChar(u'\u2028'), QChar(u'\u2029')})
        one.replace(c, QLatin1Char(' '));
    one = one.trimmed();
    // Counted and cut by user-perceived characters, so that an emoji, a flag or a
    // letter with its marks is never split.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, one);
    int seen = 0;
    qsizetype cut = -1;
    for (qsizetype at = graphemes.toNextBoundary(); at != -1; at = graphemes.toNextBoundary()) {
        ++seen;
        if (seen == kAlertChars)
            cut = at;
        else if (seen > kAlertChars)
            return one.left(cut) + QStringLiteral("…");
    }
    return one;
}

QString HomeAlerts::alertFace(const Thread &thread, const QString &senderID) const
{
    const QString sender = senderID.isEmpty() ? thread.id : senderID;
    if (sender == m_home.myID())
        return m_home.account().me().face();
    if (const Person *f = m_home.account().people().friendOf(sender); f && !f->faceURL.isEmpty())
        return f->faceURL;
    const QString face = m_home.rules().faceOf(sender);
    return face.isEmpty() ? thread.face : face;
}

void HomeAlerts::fireAlert(const QString &body, const QString &threadKey, const QString &title, AlertOpts opts)
{
    HomePageState &h = m_home;
    if (h.resumed()) {
        // The chat on screen needs no announcement at all.
        if (h.showing(threadKey) || !h.mounted())
            return;
        const HomeBanner banner{body, opts.faceName, opts.iconURL, threadKey, title};
        // The banner lies over the chat list and changes none of its rows.
        h.setRowsState({}, [&] { m_banner = banner; });
        // The clear leaves a later banner of another chat alone.
        mv::clock().schedule(kBannerMs, [this, threadKey, title] {
            if (!m_home.mounted() || !m_banner || m_banner->threadKey != threadKey || m_banner->title != title)
                return;
            m_home.setRowsState({}, [&] { m_banner.reset(); });
        }, this);
        if (h.account().me().alertsOn())
            bridgePing(h.account().me().alertSound());
        return;
    }
    if (h.account().me().bannersOn()) {
        // A passcode keeps what the message says and who may answer off the desktop.
        const bool locked = h.widget().passcodeSet();
        bridgeNotify(title, locked ? L(QStringLiteral("有新消息")) : body, opts.iconURL, threadKey,
                     h.account().me().alertsOn() ? h.account().me().alertSound() : QStringLiteral("none"), opts.faceName,
                     locked ? QString() : opts.replyAs);
        return;
    }
    if (h.account().me().alertsOn())
        bridgePing(QStringLiteral("default"));
}

void HomeAlerts::alertAfterFrame(const TextMessage &message)
{
    const ThreadPtr *found = m_home.threads().find(m_home.account().threads().threadKey(message));
    // The first message of a frame starts the wait; the others join it.
    const bool waiting = !m_queued.isEmpty();
    m_queued.append({message, found && m_home.watching(**found)});
    if (waiting)
        return;
    // The build of this change is queued for this turn already: the alerts follow it,
    // then wait for the frame that build asked for. Neither the read mark's request nor
    // the sound, the notification or the banner's timer stands in that frame's way.
    const QPointer<HomeAlerts> self = this;
    mv::clock().schedule(0, [self] {
        afterFrameShown(self, [self] {
            if (self)
                self->alertQueued();
        });
    }, this);
}

void HomeAlerts::alertQueued()
{
    const QList<Queued> queued = std::exchange(m_queued, {});
    QSet<QString> marked;
    for (const Queued &q : queued) {
        // The screen went meanwhile: nothing is announced or marked for it.
        if (!m_home.mounted())
            return;
        if (q.watched)
            markOnce(m_home.account().threads().threadKey(q.message), marked);
        else
            alertFor(q.message, marked);
    }
}

void HomeAlerts::markOnce(const QString &threadKey, QSet<QString> &marked)
{
    if (marked.contains(threadKey))
        return;
    marked.insert(threadKey);
    if (const ThreadPtr *found = m_home.threads().find(threadKey))
        mv::startDetached(m_home.markSeen(*found));
}

void HomeAlerts::alertFor(const TextMessage &message)
{
    QSet<QString> marked;
    alertFor(message, marked);
}

void HomeAlerts::alertFor(const TextMessage &message, QSet<QString> &marked)
{
    HomePageState &h = m_home;
    const QString k = h.account().threads().threadKey(message);
    const ThreadPtr *found = h.threads().find(k);
    if (!found)
        return;
    const ThreadPtr thread = *found;
    if (h.watching(*thread)) {
        markOnce(k, marked);
        return;
    }
    const QString sender = message.sendID();
    if (sender == h.myID() || h.account().people().isBlocked(thread->id) || (!h.account().me().alertsOn() && !h.account().me().bannersOn()) ||
        h.account().threads().friendNotice(message) || message.serviceKind() == QLatin1String("call") ||
        !h.rules().shouldAlert(*thread, message))
        return;
    const QString body = alertBody(*thread, message);
    const QString name = h.rules().nameOf(sender);
    const QString title = thread->isGroup ? thread->title : name;
    const QString text = thread->isGroup ? L(QStringLiteral("%s："), name) + clipAlert(body) : clipAlert(body);
    const bool announcements = !thread->isGroup && isAnnounceID(thread->id);
    AlertOpts opts;
    opts.iconURL = alertFace(*thread, sender);
    opts.faceName = announcements ? QString() : name;
    opts.replyAs = announcements || isChannelThread(*thread) ? QString() : h.myID();
    fireAlert(text, k, title, opts);
}

void HomeAlerts::placeBanner()
{
    if (!m_home.mounted())
        return;
    m_bannerPlaced = m_banner;
    if (!m_banner) {
        if (m_bannerEntry)
            m_bannerEntry->deleteLater();
        m_bannerEntry.clear();
        return;
    }
    // A new card replaces the old one; it goes over the window that holds the screen.
    if (m_bannerEntry)
        m_bannerEntry->deleteLater();
    m_bannerEntry.clear();
    const auto *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    QWidget *window = screen ? screen->window() : nullptr;
    if (!window)
        return;
    // The card itself goes over the window once the home frame's banner view exists.
}

void HomeAlerts::dropEntry()
{
    if (m_bannerEntry)
        m_bannerEntry->deleteLater();
    m_bannerEntry = nullptr;
}

void HomePageState::syncBadge()
{
    if (!m_mounted)
        return;
    // The accounts in the background as their running sessions count them now.
    const int64_t total = m_accountSwitch->shadowInbox().total() + ReadState::unreadBesides(m_threads, {});
    if (m_account->reads().takeBadge(total))
        setPushBadge(total);
}

} // namespace mv
