// The message menu: which menu a pressed message gets, the full menu with its reaction
// row and readers block, the announcement menu.

#include "home/message_actions.h"
#include "home/home_page_state.h"

#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/chat_api_exception.h"
#include "home/home_areas.h"
#include "home/home_media.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "home/home_rules.h"
#include "home/home_stickers.h"
#include "home/message_actions_readers.h"
#include "home/message_actions_rules.h"
#include "services/group_invite.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/read_times.h"
#include "services/sticker.h"
#include "stickers/sticker_shelf.h"
#include "threads/seen.h"
#include "ui/kit/emoji_panel.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_surface.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

namespace mv {

namespace {

// A hairline between groups of entries.
class MenuDivider : public QWidget {
public:
    // The 9 px height leaves 4 px above and 4 px below the 1 px line that paintEvent draws at y =
    // 4.
    MenuDivider() { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The line is inset 14 px on both sides, hence the width less 28.
        p.fillRect(QRectF(14, 4, width() - 28, 1), Jb::line(this));
    }
};

// The reaction row above the lifted bubble: the palette in one scrolling row of round
// 44 px targets; a tap closes the menu with the emoji.
QWidget *reactionRow()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("reactionRow"));
    scroll->setAccessibleName(L(QStringLiteral("表情回应")));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With resizing off, the scroll area leaves the strip at its own size, so the strip has to be
    // sized by adjustSize below before it is handed over.
    scroll->setWidgetResizable(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The strip paints the card's own fill: nothing of the chat behind the card may show
    // between the emoji.
    auto *body = new JbSurface([](bool d) { return JbMenuCard::fill(d); });
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    for (const QString &emoji : reactionPalette()) {
        // The tap handler is built before the cell it must refer to exists, so it captures a
        // shared slot that is filled right after construction. The slot holds a QPointer, which
        // turns null when the cell is destroyed, and the handler then does nothing.
        auto self = std::make_shared<QPointer<QWidget>>();
        auto *cell = new EmojiCell(emoji, [self, emoji] {
            if (*self)
                closeMenu(*self, std::any(emoji));
        });
        *self = cell;
        cell->setAccessibleName(emoji);
        QFont font = cell->font();
        font.setFamilies({QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
                          QStringLiteral("Noto Color Emoji")});
        font.setPixelSize(26);
        cell->setFont(font);
        cell->setFixedSize(44, 44);
        row->addWidget(cell);
    }
    body->adjustSize();
    scroll->setWidget(body);
    scroll->setFixedHeight(44);
    // The visible width is capped at eight whole cells plus the two 4 px margins: 8 * 44 + 8 = 360
    // px. The rest of the palette is reached by scrolling.
    scroll->setMinimumWidth(std::min(body->width(), 8 * 44 + 8));
    scroll->resize(std::min(body->width(), 8 * 44 + 8), 44);
    return scroll;
}

} // namespace

// Picks the menu by the kind of chat first and the kind of message second; the first match wins.
// The message and the peek are taken by value, so they live in the coroutine frame and last
// through the waits below.
QCoro::Task<> MessageActions::openMenu(TextMessage message, MessagePeek peek)
{
    const ThreadPtr thread = m_home.active();
    if (!thread)
        co_return;
    if (!thread->isGroup && isAnnounceID(thread->id)) {
        co_await announceMenu(message, peek);
        co_return;
    }
    // Tested ahead of the service checks, so an invitation card gets the full menu even where it
    // would also match one of those.
    if (isGroupInvite(message)) {
        co_await messageMenu(message, peek);
        co_return;
    }
    if (isCallRecord(message) || isNoticeKind(message.serviceKind())) {
        co_await noticeMenu(message, peek);
        co_return;
    }
    // Service messages other than call records and notices get no menu: the press ends here.
    if (message.isService())
        co_return;
    co_await messageMenu(message, peek);
}

// Offers Forward, and Copy when the text is more than white space. A null header is passed, so
// this menu has no reaction row.
QCoro::Task<> MessageActions::announceMenu(TextMessage message, MessagePeek peek)
{
    CoGuard alive = m_home.mountedGuard();
    QList<QWidget *> rows;
    rows << JbMenuAction::returning(JbIcon::Share, L(QStringLiteral("转发")), MenuEntry::Forward);
    if (!message.text().trimmed().isEmpty())
        rows << JbMenuAction::returning(JbIcon::Copy, L(QStringLiteral("复制")), MenuEntry::Copy);
    const std::optional<std::any> answer = co_await m_port.menu(rows, peek, nullptr);
    // An empty answer means nothing was chosen. The guard is tested first because the page may
    // have gone away while the menu was open, and m_home must not be touched after that.
    if (!alive || !answer)
        co_return;
    const std::optional<MenuEntry> entry = menuValueAs<MenuEntry>(answer);
    if (entry == MenuEntry::Forward) {
        co_await forward(message, true);
    } else if (entry == MenuEntry::Copy) {
        if (m_port.copyText)
            m_port.copyText(message.text());
        m_home.toast(L(QStringLiteral("已复制")));
    }
}

// Works in three stages: it gathers the facts about the message and my rights, lets
// planMessageMenu turn them into an ordered list of entries, then builds one row per entry and
// carries out the one chosen. The conditions for an entry belong in the facts and the plan; the
// switch below only gives each entry its icon and label.
QCoro::Task<> MessageActions::messageMenu(TextMessage message, MessagePeek peek)
{
    const ThreadPtr thread = m_home.active();
    if (!thread)
        co_return;
    // Taken before the first wait and tested after the waits that are followed by more work on the
    // page.
    CoGuard alive = m_home.mountedGuard();
    const QString me = m_home.myID();
    SocialBook &people = m_home.account().people();
    MenuFacts f;
    f.failed = message.localStatus() == QLatin1String("failed");
    f.channel = isChannelThread(*thread);
    // Exactly one of peer and groupID is filled: the peer in a direct chat, the group ID in a
    // group. The block and gone tests are therefore skipped in groups, while a locked card shuts
    // the message out in both.
    const QString peer = thread->isGroup ? QString() : thread->id;
    f.shutOut = (!peer.isEmpty() &&
                 (people.isBlocked(peer) || people.isBlockedBy(peer) || m_home.rules().isGone(peer))) ||
                lockedCard(message);
    const QString groupID = thread->isGroup ? thread->id : QString();
    f.group = thread->isGroup;
    f.mine = message.sendID() == me;
    f.seq = message.seq();
    // The role matters only for a full group menu. For failed, channel and shut-out messages
    // planMessageMenu returns before it looks at the rights, so the wait is spared.
    if (!f.failed && !f.channel && !f.shutOut && f.group) {
        // With the roster held this returns at once: the menu shows without waiting.
        co_await m_home.loadPinRole(groupID);
        if (!alive)
            co_return;
    }
    // Fetched after the wait above. It can still be null when the group is not held, so later uses
    // test it or fall back to a default.
    std::shared_ptr<const GroupRoom> room = f.group ? people.groupOf(groupID) : nullptr;
    // In a direct chat pinning is open to me without a role; in a group it takes a moderator.
    f.mayPin = !f.group || people.moderates(groupID);
    bool pinned = f.mayPin && isPinned(*thread, message.clientMsgID());
    f.reactionsOpen = reactionsOpen(groupID);
    // Readers are shown for my own group messages that have a sequence number. A group whose room
    // is not held counts as showing them.
    f.showReaders = f.group && f.mine && f.seq >= 1 && (!room || room->showsReaders());
    QList<SeenReader> readers;
    if (f.showReaders && !f.failed && !f.channel && !f.shutOut) {
        const QString seqGroup = groupID;
        const int64_t seq = f.seq;
        // A QCoro task starts running as soon as it is called, so the times are already being
        // fetched while loadSeen is awaited. Awaiting this task first would make the two loads run
        // one after the other.
        QCoro::Task<QHash<QString, int64_t>> timesTask = m_home.account().readTimes()->times(seqGroup, seq);
        co_await m_home.loadSeen(seqGroup);
        const QHash<QString, int64_t> times = co_await std::move(timesTask);
        // One test after both waits is enough, because the page is not used between them.
        if (!alive)
            co_return;
        QList<GroupReader> entries;
        for (const auto &s : m_home.account().reads().readers(seqGroup))
            if (s)
                entries << GroupReader{s->face, s->name, s->seq, s->userID};
        readers = orderReaders(entries, seq, times);
    }
    // The group's own limit for the readers dialog, or 10 when the room is not held.
    const int readersLimit = room ? int(room->settings.seenTop) : 10;
    // Stays null for my own messages and in direct chats, which also turns off mayKick and mayMute
    // below.
    std::shared_ptr<const GroupMember> member;
    if (f.group && !f.mine)
        member = people.memberOf(groupID, message.sendID());
    f.mayKick = room && member && m_home.rules().canDrop(*room, *member, true);
    f.mayMute = room && member && m_home.rules().canDrop(*room, *member, false);
    f.senderGone = f.group && !f.mine && m_home.rules().isGone(message.sendID());
    f.invitation = isGroupInvite(message);
    f.replyOff = m_home.composer().replyOff(*thread);
    f.copyText = !copyTextOf(message).trimmed().isEmpty();
    // Sticker entries: the favourite always, the pack once the pack sheet exists.
    const std::optional<Sticker> sticker = Sticker::fromCard(message.card());
    const std::shared_ptr<StickerShelf> shelf = sticker ? m_home.areas().stickers().shelf() : nullptr;
    // Needs both the sticker and the shelf. The StickerFavourite cases below dereference the two
    // without a test and rely on this fact.
    f.sticker = sticker && shelf;
    f.stickerPack = sticker && !sticker->pack.isEmpty() && m_home.areas().stickers().openStickerPack;
    const TextMessage tile = tileOf(message);
    const auto visual = [](const TextMessage &m) {
        return (m.mediaKind() == QLatin1String("image") || m.mediaKind() == QLatin1String("video")) &&
               !m.mediaURL().isEmpty();
    };
    // Saving covers every picture or video with a URL that withAlbums gives for this message,
    // while copying below looks at the single tile.
    QList<TextMessage> album = withAlbums({message});
    album.removeIf([&](const TextMessage &m) { return !visual(m); });
    f.saveAlbum = m_port.saveAlbum && !album.isEmpty();
    f.copyMedia = visual(tile);
    f.canCorrect = m_home.composer().canCorrect(message);

    MenuPlan plan = planMessageMenu(f);
    // A channel post's menu: entries by my role and the channel's forward rule.
    const std::optional<ChannelInfo> channel = f.channel ? m_home.areas().channels().book().channelOf(thread.get()) : std::nullopt;
    // planMessageMenu returns this kind with no entries, so the plan is replaced here. A failed
    // post keeps its Failed plan and never enters this branch. Without the channel's record there
    // is nothing to base the entries on, and no menu opens.
    if (plan.kind == MenuPlan::Kind::Channel) {
        if (!channel)
            co_return;
        plan = planChannelPostMenu(*channel, f);
        // Zero stands for no pinned post, as the unpin call below sends it. Without the test for a
        // positive pin, a message whose sequence number is 0 would look pinned in a channel that
        // has no pin.
        pinned = channel->pin > 0 && channel->pin == message.seq();
    }
    const bool video = tile.mediaKind() == QLatin1String("video");
    const bool mutedNow = member && mutedAt(member->muteEndTime, nowMs());
    QList<QWidget *> rows;
    // Every row made here closes the menu with its MenuEntry, which the second switch receives as
    // the answer.
    auto add = [&](JbGlyph icon, const QString &label, MenuEntry entry, bool danger = false) {
        rows << JbMenuAction::returning(std::move(icon), label, entry, danger);
    };
    for (const MenuEntry e : plan.entries) {
        switch (e) {
        case MenuEntry::Resend: add(JbIcon::Send, L(QStringLiteral("重新发送")), e); break;
        case MenuEntry::Reply: add(JbIcon::Chat, L(QStringLiteral("回复")), e); break;
        case MenuEntry::Forward: add(JbIcon::Share, L(QStringLiteral("转发")), e); break;
        case MenuEntry::StickerFavourite: {
            const bool fav = shelf->isFav(*sticker);
            add(JbIcon::Star, fav ? L(QStringLiteral("取消收藏")) : L(QStringLiteral("收藏表情")), e);
            break;
        }
        case MenuEntry::StickerPack: add(JbIcon::Image, L(QStringLiteral("查看表情包")), e); break;
        case MenuEntry::Copy: add(JbIcon::Copy, L(QStringLiteral("复制")), e); break;
        case MenuEntry::SaveAlbum: add(JbIcon::Download, MediaActions::saveAlbumLabel(album), e); break;
        case MenuEntry::CopyMedia:
            add(JbIcon::Copy, video ? L(QStringLiteral("复制视频")) : L(QStringLiteral("复制图片")), e);
            break;
        case MenuEntry::Edit: add(JbIcon::Edit, L(QStringLiteral("修改")), e); break;
        case MenuEntry::Readers: {
            rows << new MenuDivider;
            // The same late-filled slot as in reactionRow: the handler needs the block that is
            // still being constructed.
            auto self = std::make_shared<QPointer<QWidget>>();
            QWidget *block = new MenuReadersBlock(readers, [self] {
                if (*self)
                    closeMenu(*self, std::any(MenuEntry::Readers));
            });
            *self = block;
            rows << block;
            break;
        }
        case MenuEntry::Pin:
            add(JbIcon::Pin,
                pinned ? L(QStringLiteral("取消置顶"))
                       : (f.group ? L(QStringLiteral("在群里置顶")) : L(QStringLiteral("置顶"))),
                e);
            break;
        case MenuEntry::Select: add(JbIcon::Check, L(QStringLiteral("选择")), e); break;
        case MenuEntry::Kick: add(JbIcon::Person, L(QStringLiteral("踢出群聊")), e, true); break;
        case MenuEntry::Mute:
            add(mutedNow ? JbIcon::Bell : JbIcon::VolumeOff,
                member && member->isMuted() ? L(QStringLiteral("解除禁言")) : L(QStringLiteral("独立禁言")), e);
            break;
        case MenuEntry::Report: add(JbIcon::Shield, L(QStringLiteral("举报")), e); break;
        case MenuEntry::Delete:
            // Only the full menu sets Delete apart with a line; the short plans list it with the
            // rest.
            if (plan.kind == MenuPlan::Kind::Full)
                rows << new MenuDivider;
            add(JbIcon::Trash, L(QStringLiteral("删除")), e, true);
            break;
        }
    }
    QWidget *header = plan.reactionRow ? reactionRow() : nullptr;
    const std::optional<std::any> answer = co_await m_port.menu(rows, peek, header);
    if (!alive || !answer)
        co_return;
    // Only Pin and Report differ for a channel post. Other picks drop through to the common
    // handling below.
    if (channel) {
        // What a channel post's entries do differently: the channel's pin, its report.
        const std::optional<MenuEntry> picked = menuValueAs<MenuEntry>(answer);
        if (picked == MenuEntry::Pin) {
            // A pin call with 0 takes the pin away. With message 57 pinned, choosing the entry on
            // it sends 0; choosing it on message 60 sends 60.
            const int64_t pinSeq = pinned ? 0 : message.seq();
            co_await m_home.areas().channels().pin(thread, pinSeq);
            co_return;
        }
        if (picked == MenuEntry::Report) {
            const QString title = L(QStringLiteral("举报这条内容"));
            const std::optional<QString> reason = co_await m_port.reportReason(title);
            // An empty reason means the question was dismissed, and nothing is reported.
            if (alive && reason)
                co_await m_home.areas().channels().report(thread, message, *reason);
            co_return;
        }
    }
    // The answer holds either a QString from the reaction row or a MenuEntry from a row, so the
    // type decides which path runs.
    if (const std::optional<QString> emoji = menuValueAs<QString>(answer)) {
        co_await toggleReaction(message, *emoji);
        co_return;
    }
    const std::optional<MenuEntry> entry = menuValueAs<MenuEntry>(answer);
    if (!entry)
        co_return;
    switch (*entry) {
    case MenuEntry::Resend: co_await m_home.sendQueue().retrySend(thread, message); break;
    case MenuEntry::Reply:
        // Setting the reply also ends an edit in progress, in one screen change, so the composer
        // is never left with both.
        m_home.changeScreen([&](HomeScreenModel &screen) {
            screen.replyTo = message;
            screen.editing.reset();
        });
        break;
    case MenuEntry::Forward: co_await forward(message, true); break;
    case MenuEntry::StickerFavourite: {
        // Read before the toggle, so it names the state being moved to. Read afterwards, the toast
        // would say the opposite.
        const bool on = !shelf->isFav(*sticker);
        try {
            co_await shelf->toggleFav(*sticker);
            if (alive)
                m_home.toast(on ? L(QStringLiteral("已收藏")) : L(QStringLiteral("已取消收藏")));
        } catch (const ChatApiException &e) {
            // A chat API error carries its own text for the toast; other exceptions get the
            // general network message. Both are caught here, so a failed toggle does not leave
            // this coroutine as an exception.
            if (alive)
                m_home.toast(e.message);
        } catch (const std::exception &) {
            if (alive)
                m_home.toast(L(QStringLiteral("网络异常，请检查")));
        }
        break;
    }
    case MenuEntry::StickerPack:
        if (m_home.areas().stickers().openStickerPack)
            m_home.areas().stickers().openStickerPack(sticker->pack);
        break;
    case MenuEntry::Copy:
        if (m_port.copyText)
            m_port.copyText(copyTextOf(message));
        m_home.toast(L(QStringLiteral("已复制")));
        break;
    case MenuEntry::SaveAlbum:
        if (m_port.saveAlbum)
            m_port.saveAlbum(album);
        break;
    case MenuEntry::CopyMedia: co_await copyMediaOf(message); break;
    case MenuEntry::Edit: m_home.composer().beginEdit(message); break;
    case MenuEntry::Readers: {
        // Uses the readers collected before the menu opened, so the dialog lists the same people
        // in the same order as the block.
        QList<ReaderEntry> list;
        for (const SeenReader &r : std::as_const(readers))
            list << ReaderEntry{r.userID, r.name, r.face, r.at};
        if (m_port.readers)
            co_await m_port.readers(list, readersLimit);
        break;
    }
    case MenuEntry::Pin:
        if (pinned) {
            // Unpinning needs the whole pin record, not just the message ID, so it is looked up by
            // client message ID: in the room settings when the room is held, otherwise in the
            // thread's own pins. If no record matches, nothing is sent.
            std::optional<GroupPin> found;
            if (room) {
                for (const GroupPin &p : room->settings.pins)
                    if (p.id == message.clientMsgID())
                        found = p;
            } else {
                for (const auto &p : std::as_const(thread->pins))
                    if (p && p->id == message.clientMsgID())
                        found = *p;
            }
            if (found)
                co_await unpin(*found);
        } else {
            co_await pinMessage(message);
        }
        break;
    case MenuEntry::Select:
        m_home.changeScreen([&](HomeScreenModel &screen) {
            // Selection mode starts afresh: an earlier selection is dropped and the pressed
            // message is the only one chosen.
            screen.selection.clear();
            screen.selection.insert(message.clientMsgID());
        });
        break;
    case MenuEntry::Kick:
        if (room && member)
            co_await kickMember(*room, *member);
        break;
    case MenuEntry::Mute:
        if (room && member)
            co_await memberMenuMute(*room, *member, peek);
        break;
    case MenuEntry::Report: co_await reportMessage(groupID, message); break;
    case MenuEntry::Delete: {
        const QList<TextMessage> one{message};
        co_await deleteMessages(one);
    } break;
    }
}

} // namespace mv
