// The open chat as the home controller's own state: opening a chat from the list, a
// menu, a search hit, a notification or a link; closing and leaving it; the shown
// chat's read marking.

#include "home/home_page_state.h"

#include "bridge/bridge.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_detail_host.h"
#include "home/home_nav.h"
#include "home/home_rules.h"
#include "home/home_stranger_gate.h"
#include "session/channel_book.h"
#include "ui/kit/jb_dialogs.h"
#include "zindle/build_settings.h"

#include <QWidget>

#include <algorithm>

namespace mv {

namespace {

const QString kFriendsOrigin = QStringLiteral("friends");

int64_t highestSeq(const Thread &thread)
{
    int64_t top = 0;
    for (const TextMessage &m : thread.messages)
        top = std::max(top, m.seq());
    return top;
}

QWidget *screenOf(const HomePageState &home) { return qobject_cast<QWidget *>(home.widget().screen.data()); }

} // namespace

QString HomePageState::clock(int64_t time) const { return clockLabel(time); }

void HomePageState::openThread(const ThreadPtr &thread, bool keepTab)
{
    if (!thread || !m_mounted)
        return;
    if (thread->isGroup && m_account->standing().groupHolds().value(thread->id) == QLatin1String("locked")) {
        startDetached(showJbNotice(screenOf(*this), L(QStringLiteral("系统错误")),
                                   L(QStringLiteral("系统错误，请联系客服：%s"),
                                     QString::fromUtf8(zindle::build::kSupportEmail))));
        return;
    }
    const QString k = key(thread->id, thread->isGroup);
    if (k != m_screen.activeKey.value_or(QString())) {
        if (const ThreadPtr old = active()) {
            if (!m_screen.editing)
                old->draft = m_screen.heldDraft ? *m_screen.heldDraft : (m_readComposer ? m_readComposer() : old->draft);
            if (m_account->channels().isPreview(*old)) // a preview leaves with its marks and views
                m_account->channels().dropPreview(old->id);
        }
        m_screen.heldDraft.reset();
        m_screen.selection.clear();
        m_screen.editing.reset();
        m_screen.replyTo.reset();
        m_screen.activeKey = k;
        if (m_writeComposer)
            m_writeComposer(thread->draft);
    }
    setState([&] {
        m_screen.emojiOpen = false;
        if (m_screen.chatOrigin.value_or(QString()) != kGroupsOrigin)
            m_screen.sidePage.reset();
        m_screen.activeKey = k;
        m_account->threads().put(k, thread);
        thread->readSeq = std::max(thread->readSeq, highestSeq(*thread));
        m_account->threads().setUnread(*thread, 0);
        thread->greetAlert = false;
        thread->hidden = false;
        thread->dismissedAt = 0;
        m_screen.chatOpen = true;
        if (thread->isGroup && !keepTab && m_screen.chatOrigin.value_or(QString()) != kGroupsOrigin)
            m_screen.tab = 0;
        if (alerts().banner() && alerts().banner()->threadKey == k)
            alerts().banner().reset();
    });
    startDetached(markSeen(thread));
    bridgeClearAlerts(k);
    syncBadge();
    if (thread->isGroup) {
        startDetached(loadPinRole(thread->id));
        startDetached(loadSeen(thread->id));
    }
    if (m_strangers->isStrangerChat(*thread)) {
        startDetached(m_strangers->ensureDmOpen(thread->id));
        startDetached(m_account->threadSync().readOutgoing());
    }
    presence().tickPresence(true);
    remember();
}

void HomePageState::closeChat()
{
    if (const ThreadPtr old = active(); old && !m_screen.editing)
        old->draft = m_screen.heldDraft ? *m_screen.heldDraft : (m_readComposer ? m_readComposer() : old->draft);
    m_screen.heldDraft.reset();
    setState([&] {
        m_screen.selection.clear();
        m_screen.editing.reset();
        m_screen.replyTo.reset();
        m_screen.emojiOpen = false;
        m_screen.chatOpen = false;
        m_screen.activeKey.reset();
    });
    if (m_writeComposer)
        m_writeComposer(QString());
    presence().tickPresence();
    remember();
}

void HomePageState::leaveChat()
{
    setState([&] {
        m_screen.emojiOpen = false;
        m_screen.chatOpen = false;
        const QString origin = m_screen.chatOrigin.value_or(QString());
        m_screen.chatOrigin.reset();
        if (origin == kFriendsOrigin) {
            m_screen.tab = 1;
            m_screen.sidePage.reset();
            m_screen.activeKey.reset();
        } else if (origin == kGroupsOrigin) {
            m_screen.tab = 1;
            m_screen.activeKey.reset();
            if (m_pages->settingsSplit())
                m_screen.sidePage = m_pages->layerShowsChannels() ? SidePage::channels : SidePage::groups;
        }
    });
    presence().tickPresence();
}

void HomePageState::seeShownChat()
{
    if (!m_mounted)
        return;
    const ThreadPtr t = active();
    if (!t || t->unread <= 0 || !watching(*t))
        return;
    startDetached(markSeen(t));
    setRowsState({t->key()}, [&] { syncUnread(*t); });
    bridgeClearAlerts(t->key());
    syncBadge();
}

} // namespace mv
