// The texts of a chat-list row that come from the thread data: the preview line, the
// delivery ticks of my last message and the last sender of a group.

#include "home/home_row_texts.h"

#include "home/home_page_state.h"

#include "core/group_notice_texts.h"
#include "core/lang.h"
#include "ui/kit/rich_text.h"
#include "home/home_rules.h"
#include "moments/moment_share.h"
#include "services/cards.h"
#include "services/channel_info.h"
#include "services/group_invite.h"
#include "services/person.h"
#include "services/sticker.h"

namespace mv {

namespace {

bool skippedInPreview(const TextMessage &m, const QList<TextMessage> &messages)
{
    static const QStringList quiet{QStringLiteral("react"), QStringLiteral("typing"), QStringLiteral("edit"),
                                   QStringLiteral("pin"),   QStringLiteral("wipe"),   QStringLiteral("group_join")};
    if (quiet.contains(m.serviceKind()) || isHideNote(m))
        return true;
    return isHiddenCall(m) || isRedundantCall(m, messages);
}

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

QString RowTexts::preview(const Thread &thread) const
{
    const HomePageState &h = m_home;
    const TextMessage *pick = nullptr;
    for (auto it = thread.messages.crbegin(); it != thread.messages.crend(); ++it) {
        if (!skippedInPreview(*it, thread.messages)) {
            pick = &*it;
            break;
        }
    }
    if (!pick) {
        if (!isChannelThread(thread))
            return thread.isGroup ? L(QStringLiteral("群聊")) : L(QStringLiteral("开始聊天"));
        return L(QStringLiteral("频道"));
    }
    const TextMessage &m = *pick;
    // "Name：" in Chinese and Japanese, "Name: " where the colon is a narrow one.
    const QString prefix = thread.isGroup
        ? L(QStringLiteral("%s："), m.sendID() == h.myID() ? L(QStringLiteral("我")) : h.rules().nameOf(m.sendID()))
        : QString();
    if (isCallSignal(m))
        return callPreview(m, h.myID());
    if (const std::optional<ChannelCard> card = ChannelCard::from(m.card().isEmpty() ? m.text() : m.card())) {
        return prefix + (card->isPublic ? L(QStringLiteral("[公开频道] %s"), card->name)
                                        : L(QStringLiteral("[私有频道邀请] %s"), card->name));
    }
    if (isGroupInvite(m))
        return groupInvitePreview(m, m.sendID() == h.myID());
    if (const std::optional<Sticker> sticker = Sticker::fromCard(m.card()))
        return prefix + sticker->label();
    if (!m.serviceKind().isEmpty())
        return oneLine(serviceNoticeLabel(m));
    if (const QString post = momentCardLabel(m.card()); !post.isEmpty())
        return prefix + oneLine(post);
    if (!m.mediaKind().isEmpty())
        return prefix + m.mediaLabel();
    if (thread.isGroup) {
        if (const std::optional<QString> notice = groupNoticeBody(m))
            return prefix + oneLine(L(QStringLiteral("[群公告] %s"), *notice));
        return prefix + oneLine(h.rules().mentionsWritten(thread, m, {}).text);
    }
    return oneLine(m.text());
}

int RowTexts::checks(const Thread &thread) const
{
    const HomePageState &h = m_home;
    int out = 0;
    thread.visitShownFromEnd([&](const TextMessage &m) {
        // A group invitation is its sender's message and the row's preview: the ticks of
        // an older message of mine would read as the card's.
        if (!m.serviceKind().isEmpty() && !(m.serviceKind() == QLatin1String("call") && isCallRecord(m)) &&
            !isGroupInvite(m))
            return false;
        if (m.sendID() == h.myID() && m.localStatus() == QLatin1String("pending"))
            out = -1;
        else if (m.sendID() == h.myID() && m.localStatus() == QLatin1String("failed"))
            out = -2;
        else if (thread.isGroup)
            out = deliveryChecks(m, 0, h.myID(), {}); // group readers come with read receipts
        else
            out = deliveryChecks(m, 0, h.myID(), thread.messages);
        return true;
    });
    return out;
}

std::optional<GroupMarkLine> RowTexts::groupMark(const Thread &thread) const
{
    const HomePageState &h = m_home;
    if (!thread.isGroup)
        return std::nullopt;
    std::optional<GroupMarkLine> out;
    thread.visitShownFromEnd([&](const TextMessage &m) {
        if (!m.serviceKind().isEmpty())
            return false;
        const QString sender = m.sendID();
        GroupMarkLine line{h.rules().senderLabel(sender), {}};
        if (sender == h.myID())
            line.face = h.account().me().face();
        else if (const Person *p = h.account().people().friendOf(sender))
            line.face = p->faceURL;
        out = line;
        return true;
    });
    return out;
}

} // namespace mv
