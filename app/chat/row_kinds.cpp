/*
 * Turns a message row into the widget that shows its content. buildRowContent looks the kind up in
 * a table of registered builders and otherwise goes to defaultContent, which copies the row's
 * values from RowContext into the info struct of the matching bubble and binds the message to the
 * list's actions. A null result tells the caller that the kind does not take this message. The
 * table is one static for the whole process, so a builder must be registered before rows of its
 * kind are built; registering one later leaves existing rows as they are.
 */
#include "chat/row_kinds.h"
#include "services/moments_records.h"

#include "core/lang.h"
#include "media/file_views.h"
#include "services/cards.h"
#include "services/group_invite.h"
#include "ui/kit/call_bubble.h"
#include "ui/kit/invite_bubble.h"
#include "ui/kit/jb_bubble.h"
#include "media/album_mosaic.h"
#include "media/visual_bubble.h"
#include "ui/kit/media_bubbles.h"
#include "ui/kit/rich_text.h"
#include "ui/toolkit/swipe_reply.h"

#include <QHash>

namespace mv {

namespace {

QHash<int, RowContentBuilder> &builders()
{
    // Made on the first call, so a registration that runs during static initialisation finds it
    // ready. It has no lock: registering and building belong on the one GUI thread.
    static QHash<int, RowContentBuilder> table;
    return table;
}

QWidget *swipeWrapped(QWidget *w, const RowContext &c, const TextMessage &m)
{
    const MessageListInputs *in = c.inputs;
    // The handler and the message are captured by value, so a swipe long after the build does not
    // reach back into the context. The caller must use the returned pointer, which is either the
    // wrapper or w itself.
    if (c.replyAllowed && in->onReply)
        return new JbSwipeReply(w, [f = in->onReply, m] { f(m); });
    return w;
}

// The caption of a media message as shown (mentions turned into names), or none.
MentionDisplay captionOf(const RowContext &c, const TextMessage &m)
{
    // Trimming only decides whether there is a caption: a text of blanks counts as none, while a
    // real caption keeps its outer spaces.
    if (m.text().trimmed().isEmpty())
        return {};
    return c.inputs->mentionView ? c.inputs->mentionView(m) : MentionDisplay{{}, {}, m.text()};
}

QWidget *visualContent(const RowContext &c)
{
    const TextMessage &m = *c.message;
    const MessageListInputs *in = c.inputs;
    VisualBubbleInfo info;
    info.message = m;
    info.time = c.time;
    info.mine = c.mine;
    info.senderName = c.senderLabel;
    info.senderRole = c.roleLabel;
    info.quoteName = c.quoteName;
    info.quoteText = c.quoteStamp;
    info.ticks = c.ticks;
    info.status = m.localStatus();
    info.edited = c.edited;
    info.views = c.views;
    info.besideAvatar = c.showFace;
    const MentionDisplay caption = captionOf(c, m);
    info.caption = caption.text;
    info.mentionRanges = caption.marks;
    info.mentionIds = caption.ids;
    info.onMention = in->onOpenMember;
    // The retry action stays empty unless the message has failed and the list has a handler for
    // it.
    if (m.localStatus() == QLatin1String("failed") && in->onRetry)
        info.onRetry = [f = in->onRetry, m] { f(m); };
    if (!c.selecting && in->onOpenMedia)
        info.onOpen = [f = in->onOpenMedia, m] { f(m); };
    if (!c.senderLabel.isEmpty() && in->onOpenMember)
        info.onSender = [f = in->onOpenMember, id = m.sendID()] { f(id); };
    return swipeWrapped(new VisualBubble(info, in->downloads), c, m);
}

QWidget *albumContent(const RowContext &c)
{
    const TextMessage &m = *c.message;
    const MessageListInputs *in = c.inputs;
    AlbumMosaicInfo info;
    info.items = c.albumItems;
    info.time = c.time;
    info.mine = c.mine;
    info.senderName = c.senderLabel;
    info.senderRole = c.roleLabel;
    info.quoteName = c.quoteName;
    info.ticks = c.ticks;
    info.status = m.localStatus();
    info.edited = c.edited;
    info.views = c.views;
    info.besideAvatar = c.showFace;
    // The caption is the first item text, with its mentions shown as names.
    for (const TextMessage &item : c.albumItems) {
        // The ranges and ids belong to this one text, so all three are taken from the same item.
        // Items with the texts "", "Beach" and "Sunset" give "Beach" with its mentions, and the
        // loop ends there.
        const MentionDisplay caption = captionOf(c, item);
        if (!caption.text.trimmed().isEmpty()) {
            info.caption = caption.text;
            info.mentionRanges = caption.marks;
            info.mentionIds = caption.ids;
            break;
        }
    }
    info.onMention = in->onOpenMember;
    // Status, ticks, retry and the swipe reply follow the row's own message, not the single items
    // of the album.
    if (m.localStatus() == QLatin1String("failed") && in->onRetry)
        info.onRetry = [f = in->onRetry, m] { f(m); };
    // Unlike in visualContent, no message is bound here: the handler goes over as it is, and
    // whoever calls it supplies the message to open.
    if (!c.selecting && in->onOpenMedia)
        info.onOpen = in->onOpenMedia;
    if (!c.senderLabel.isEmpty() && in->onOpenMember)
        info.onSender = [f = in->onOpenMember, id = m.sendID()] { f(id); };
    return swipeWrapped(new AlbumMosaic(info, in->downloads), c, m);
}

QWidget *defaultContent(RowKind kind, const RowContext &c)
{
    const TextMessage &m = *c.message;
    switch (kind) {
    case RowKind::Sticker: // registered by the home screen's stickers
        return nullptr;
    case RowKind::ChannelCard:
        // Stickers, channel cards and shared moments are all carried in the card field;
        // stickers and shared moments have their own bubbles, a channel's card a placeholder.
        if (m.card().isEmpty() || MomentShare::from(m.card()))
            return nullptr;
        return placeholderContent(c, L("[卡片]"));
    // There is no default bubble for this kind, so it shows only through a registered builder.
    case RowKind::Moment:
        return nullptr;
    case RowKind::Invitation: {
        const std::optional<GroupInvitePayload> payload = invitationOf(m);
        if (!payload)
            return nullptr;
        // The same text is read a second time for the join details. If they cannot be read, the
        // card stays empty and the bubble is still built from the payload.
        std::optional<InviteCard> card;
        if (const std::optional<GroupCard> g = GroupCard::from(m.text()))
            card = InviteCard{g->isPublic, g->code, g->ticket};
        const MessageListInputs *in = c.inputs;
        // Without an inGroup handler the user counts as not joined.
        const bool joined = in->inGroup && in->inGroup(payload->groupID);
        std::function<void()> tap;
        if (!in->blocked && !c.selecting && in->onOpenGroupCard)
            tap = [f = in->onOpenGroupCard, m] { f(m); };
        return new GroupInviteBubble(payload->name, payload->face, payload->members, c.mine, c.time, joined, card,
                                     tap);
    }
    case RowKind::Call: {
        if (!c.call)
            return nullptr;
        std::function<void()> tap;
        if (!c.inputs->blocked && c.inputs->onCall) {
            const auto onCall = c.inputs->onCall;
            const QString kindName = c.call->info.kind;
            tap = [onCall, kindName] { onCall(kindName); };
        }
        return new CallBubble(c.call->info, c.mine, c.time, c.ticks, tap);
    }
    case RowKind::Album:
        return albumContent(c);
    case RowKind::Media: {
        // Visual media leave here for their own bubble; the info below serves the remaining forms,
        // such as files.
        if (mediaFormOf(m) == MediaForm::Visual)
            return visualContent(c);
        MediaBubbleInfo info;
        info.message = m;
        info.time = c.time;
        info.mine = c.mine;
        info.senderName = c.senderLabel;
        info.roleTag = c.roleLabel;
        info.quoteHeading = c.quoteName;
        info.quoteShown = c.quoteStamp;
        info.ticks = c.ticks;
        info.status = m.localStatus();
        info.avatarBeside = c.showFace;
        info.edited = c.edited;
        info.views = c.views;
        info.playback = c.inputs->voicePlayback;
        info.windowWidth = c.windowWidth;
        const MessageListInputs *in = c.inputs;
        if (m.localStatus() == QLatin1String("failed") && in->onRetry)
            info.onRetry = [f = in->onRetry, m] { f(m); };
        if (!c.selecting && in->onOpenMedia)
            info.onOpen = [f = in->onOpenMedia, m] { f(m); };
        // Reply goes in as an action of the bubble here, instead of through swipeWrapped.
        if (c.replyAllowed && in->onReply)
            info.onReply = [f = in->onReply, m] { f(m); };
        if (!c.senderLabel.isEmpty() && in->onOpenMember)
            info.onSenderTap = [f = in->onOpenMember, id = m.sendID()] { f(id); };
        // This must stay below the onOpen assignment, because the lambda copies info.onOpen as it
        // is at this point; moved above it, the file row would get an empty action. The row is
        // made only when the bubble calls with a width, hence the captures by value. Missing local
        // bytes become an empty array.
        if (mediaFormOf(m) == MediaForm::File)
            info.fileRow = [center = in->downloads, m, open = info.onOpen, mine = c.mine](double width) -> QWidget * {
                auto *row = new FileRow(center, m.mediaURL(), m.mediaName(), m.mediaSize(),
                                        m.localBytes().value_or(QByteArray()), width, open);
                row->setOnOwnBubble(mine);
                return row;
            };
        return makeMediaBubble(info);
    }
    }
    // Each case above returns, so only a value outside the enum gets here.
    return nullptr;
}

} // namespace

std::optional<GroupInvitePayload> invitationOf(const TextMessage &message)
{
    // Every row asks, on every new set of inputs: a text that cannot be a JSON object
    // is not read as one.
    for (const QChar ch : message.text()) {
        // The first character that is not blank decides: a text starting with a line break and
        // then "{" goes on to the real check, while "hi {" is turned down at the "h".
        if (ch == QLatin1Char('{'))
            break;
        if (ch != QLatin1Char(' ') && ch != QLatin1Char('\t') && ch != QLatin1Char('\n') && ch != QLatin1Char('\r'))
            return std::nullopt;
    }
    // An empty text passes the loop above untouched and is stopped here, before the invitation
    // check runs.
    if (message.text().isEmpty() || !isGroupInvite(message))
        return std::nullopt;
    return groupInvitePayload(message.text());
}

void setRowContentBuilder(RowKind kind, RowContentBuilder builder)
{
    // Inserting replaces an earlier builder of the same kind, so the last registration counts.
    if (builder)
        builders().insert(int(kind), std::move(builder));
    else
        builders().remove(int(kind));
}

QWidget *buildRowContent(RowKind kind, const RowContext &context)
{
    const auto it = builders().constFind(int(kind));
    // The answer of a registered builder is final: if it returns nullptr, the default is not
    // tried. The iterator points into the table during the call, so a builder must not register or
    // remove builders while it runs.
    if (it != builders().constEnd())
        return (*it)(context);
    return defaultContent(kind, context);
}

QWidget *placeholderContent(const RowContext &c, const QString &label)
{
    // Only values are filled in. With no action set, this bubble gets no retry, open, reply or
    // sender handler from here.
    JbBubbleInfo info;
    info.text = label;
    info.time = c.time;
    info.mine = c.mine;
    info.senderName = c.senderLabel;
    info.roleTag = c.roleLabel;
    info.ticks = c.ticks;
    info.status = c.message->localStatus();
    info.avatarBeside = c.showFace;
    info.edited = c.edited;
    info.views = c.views;
    return new JbBubble(info);
}

} // namespace mv
