// Unread counts and alerts: how many messages of a thread are unread, whether a new
// message is announced and how (banner and sound in front, a desktop notification in
// the background), the alert texts and faces, and the application badge.

#include "home/home_page_state.h"

#include "bridge/bridge.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/saved_accounts.h"
#include "home/home_rules.h"
#include "home/home_shadow_inbox.h"
#include "services/person.h"
#include "session/read_state.h"
#include "threads/thread_store.h"
#include "ui/kit/alert_line.h"
#include "ui/kit/rich_text.h"

#include <QTextBoundaryFinder>
#include <QWidget>

namespace mv {

namespace {

// Alerts are cut after this many user-perceived characters.
constexpr int kAlertChars = 42;

} // namespace

void HomePageState::syncUnread(Thread &thread) { m_account->reads().syncUnread(thread, watching(thread)); }

bool HomePageState::shouldAlert(const Thread &thread, const TextMessage &message) const
{
    if (!thread.muted)
        return true;
    if (!thread.isGroup)
        return false;
    return repliesToMe(message) || mentionsMe(message);
}

bool HomePageState::repliesToMe(const TextMessage &message) const
{
    if (message.quoteMsgID().isEmpty() && message.quoteName().isEmpty() && message.quoteText().isEmpty())
        return false;
    if (!message.quoteMsgID().isEmpty()) {
        if (const ThreadPtr *t = m_threads.find(m_account->threads().threadKey(message))) {
            for (const TextMessage &m : (*t)->messages)
                if (m.clientMsgID() == message.quoteMsgID())
                    return m.sendID() == myID();
        }
    }
    const QString name = message.quoteName();
    const QString mine = m_myNickname.trimmed();
    return (!mine.isEmpty() && name == mine) || (!myID().isEmpty() && name == myID());
}

QString HomePageState::alertBody(const Thread &thread, const TextMessage &message) const
{
    if (const auto line = alertCardLine(message, myID()))
        return *line;
    return mentionsWritten(thread, message, {}).text;
}

QString HomePageState::clipAlert(const QString &text) const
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

QString HomePageState::faceOf(const QString &userID) const
{
    if (const Person *f = m_account->people().friendOf(userID))
        return f->faceURL;
    if (const ThreadPtr *t = m_threads.find(key(userID, false)))
        return (*t)->face;
    return {};
}

QString HomePageState::alertFace(const Thread &thread, const QString &senderID) const
{
    const QString sender = senderID.isEmpty() ? thread.id : senderID;
    if (sender == myID())
        return m_myFace;
    if (const Person *f = m_account->people().friendOf(sender); f && !f->faceURL.isEmpty())
        return f->faceURL;
    const QString face = faceOf(sender);
    return face.isEmpty() ? thread.face : face;
}

void HomePageState::fireAlert(const QString &body, const QString &threadKey, const QString &title, AlertOpts opts)
{
    if (m_resumed) {
        // The chat on screen needs no announcement at all.
        if (showing(threadKey) || !m_mounted)
            return;
        const HomeBanner banner{body, opts.faceName, opts.iconURL, threadKey, title};
        // The banner lies over the chat list and changes none of its rows.
        setRowsState({}, [&] { m_banner = banner; });
        // The clear leaves a later banner of another chat alone.
        mv::clock().schedule(kBannerMs, [this, threadKey, title] {
            if (!m_mounted || !m_banner || m_banner->threadKey != threadKey || m_banner->title != title)
                return;
            setRowsState({}, [&] { m_banner.reset(); });
        }, this);
        if (m_alertsOn)
            bridgePing(m_alertSound);
        return;
    }
    if (m_bannersOn) {
        // A passcode keeps what the message says and who may answer off the desktop.
        const bool locked = m_inputs.passcodeSet();
        bridgeNotify(title, locked ? L(QStringLiteral("有新消息")) : body, opts.iconURL, threadKey,
                     m_alertsOn ? m_alertSound : QStringLiteral("none"), opts.faceName,
                     locked ? QString() : opts.replyAs);
        return;
    }
    if (m_alertsOn)
        bridgePing(QStringLiteral("default"));
}

void HomePageState::alertFor(const TextMessage &message)
{
    const QString k = m_account->threads().threadKey(message);
    const ThreadPtr *found = m_threads.find(k);
    if (!found)
        return;
    const ThreadPtr thread = *found;
    if (watching(*thread)) {
        mv::startDetached(markSeen(thread));
        return;
    }
    const QString sender = message.sendID();
    if (sender == myID() || m_account->people().isBlocked(thread->id) || (!m_alertsOn && !m_bannersOn) ||
        m_account->threads().friendNotice(message) || message.serviceKind() == QLatin1String("call") || !shouldAlert(*thread, message))
        return;
    const QString body = alertBody(*thread, message);
    const QString name = nameOf(sender);
    const QString title = thread->isGroup ? thread->title : name;
    const QString text = thread->isGroup ? L(QStringLiteral("%s："), name) + clipAlert(body) : clipAlert(body);
    const bool announcements = !thread->isGroup && isAnnounceID(thread->id);
    AlertOpts opts;
    opts.iconURL = alertFace(*thread, sender);
    opts.faceName = announcements ? QString() : name;
    opts.replyAs = announcements || isChannelThread(*thread) ? QString() : myID();
    fireAlert(text, k, title, opts);
}

void HomePageState::placeBanner()
{
    if (!m_mounted)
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
    const auto *screen = qobject_cast<QWidget *>(m_inputs.screen.data());
    QWidget *window = screen ? screen->window() : nullptr;
    if (!window)
        return;
    if (QWidget *view = bannerView()) {
        view->setParent(window);
        view->show();
        view->raise();
        m_bannerEntry = view;
    }
}

void HomePageState::syncBadge()
{
    if (!m_mounted)
        return;
    // The accounts in the background as their running sessions count them now.
    const int64_t total = shadowInbox().total() + ReadState::unreadBesides(m_threads, {});
    if (m_account->reads().takeBadge(total))
        setPushBadge(total);
}

} // namespace mv
