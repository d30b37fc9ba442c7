// The open chat's inputs: what the home controller gives the conversation view for the
// active thread.

#include "home/home_page_state.h"
#include "home/home_moments.h"
#include "services/moments_records.h"
#include "home/home_areas.h"
#include "home/home_calls.h"

#include "chat/conversation.h"
#include "chat/conversation_state.h"
#include "chat/dust_relay.h"
#include "core/account_scope.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/group_pages_flow.h"
#include "home/channel_flow.h"
#include "home/channel_pages.h"
#include "home/home_areas.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_people_openers.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "home/join_flow.h"
#include "home/home_stickers.h"
#include "pages/channels/channel_labels.h"
#include "services/group_invite.h"
#include "services/group_room.h"
#include "services/media_consent.h"
#include "services/person.h"
#include "services/sticker.h"
#include "services/voice_recorder.h"
#include "session/channel_book.h"
#include "threads/seen.h"
#include "threads/thread.h"
#include "ui/kit/emoji_recent.h"
#include "ui/kit/rich_text.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace mv {

void HomePageState::makeChatParts()
{
    if (!m_chatHooks)
        m_chatHooks = std::make_shared<ChatHooks>();
    if (!m_dustRelay)
        m_dustRelay = std::make_shared<DustRelay>();
    if (!m_voicePlayback) {
        auto player = std::make_shared<EngineVoicePlayback>();
        const QPointer<HomePageState> self = this;
        player->onError = [self](const QString &error) {
            if (self)
                self->toast(error == QLatin1String("blocked") ? L("浏览器没有让声音播放，请再点一下")
                                                              : L("这段语音放不了"));
        };
        m_voicePlayback = std::move(player);
    }
    m_composerFlow->draft();
}

Conversation HomePageState::conversationInputs(const ThreadPtr &thread, int64_t heldActions)
{
    makeChatParts();
    Conversation c;
    if (!thread)
        return c;
    const Thread &t = *thread;
    const ChatHead head = chatHeadOf(*this, t);
    const Ref<GroupRoom> group = t.isGroup ? m_account->people().groupOf(t.id) : nullptr;
    // What decides which actions the chat offers, and what they are bound to (the thread
    // record itself: a record put in its place gets actions of its own). A channel's
    // preview offers joining; once joined, the same chat offers muting.
    const QString binding = QStringList{t.key(), QString::number(quintptr(thread.get()), 16),
                                        QString::number(m_screen.pane.split),
                                        QString::number(m_account->channels().isPreview(t))}
                                .join(QLatin1Char('\n'));

    // The active thread's mention book resolves what is typed next.
    const Ref<MentionBook> book = rules().mentionBook(&t);
    m_composerFlow->draft().setBook(book);

    // Header.
    c.title = head.title;
    c.subtitle = head.subtitle;
    c.peerOnline = head.peerOnline;
    c.link = m_gateway ? m_gateway->state().value() : LinkState::connecting;
    c.catchingUp = m_account->sessionSync().catchUpShown();
    c.typingNames = m_account->presence().typingNames(t.key());
    // Counted on the back button, which only the single pane shows.
    if (!m_screen.pane.split)
        c.otherUnread = ReadState::unreadBesides(m_threads, t.key());
    c.face = t.face;
    c.colorIndex = t.color;
    c.isSaved = head.isSaved;
    c.autoDeleteDays = m_account->threads().autoDeleteOf(t);

    // Identity and kind.
    c.threadKey = t.key();
    c.isGroup = t.isGroup;
    c.myUserID = myID();
    c.readOnly = head.readOnly;
    c.muted = t.muted;

    // Messages and how they are drawn.
    c.messages = t.messages;
    c.faces.insert(myID(), Face{m_account->me().nickname(), m_account->me().face()});
    for (const auto &f : m_account->people().friends())
        if (f)
            c.faces.insert(f->userID, Face{f->title(), f->faceURL});
    if (t.isGroup) {
        const QList<Ref<Seen>> readers = m_account->reads().readers(t.id);
        for (const auto &r : readers)
            if (r)
                c.faces.insert(r->userID, Face{r->name, r->face});
        c.readers = readers;
        for (const auto &[user, role] : rules().rolesOf(t.id))
            c.roles.insert(user, role);
        c.mutedMembers = rules().mutedIn(t.id);
    }
    c.reactionsOn = head.reactionsOn;
    c.reactionCue = m_screen.reactionCue;
    c.reactionCueAt = m_screen.reactionCueAt;
    c.blocked = head.blocked;
    c.replyOff = m_composerFlow->replyOff(t);

    // Message actions.

    // Pins and the group notice.
    QList<GroupPin> plain;
    if (t.isGroup) {
        if (group)
            plain = group->settings.pins;
    } else {
        for (const auto &p : t.pins)
            if (p)
                plain.append(*p);
    }
    QList<Ref<GroupPin>> ordered;
    for (const GroupPin &p : pinsInChatOrder(plain, t.messages))
        ordered.append(std::make_shared<const GroupPin>(p));
    ordered.removeIf([&](const Ref<GroupPin> &p) { return m_account->threads().pinHidden(t.key(), p->id); });
    c.pins = ThreadBook::livePins(t, ordered);
    c.pinEditNote = m_sendQueue->pinEditNote(t.key());
    c.canManagePins = head.mayManagePins;
    // A channel's reaction chips, edited marks, view counts and pin come from its book.
    if (const std::optional<ChannelInfo> channel = m_account->channels().channelOf(&t)) {
        const ChannelBook &channels = m_account->channels();
        c.channelChips = areas().channels().chipsOf(*channel);
        c.editedPosts = channels.editedIn(channel->id);
        c.postViews = channels.viewsIn(channel->id);
        QList<Ref<GroupPin>> channelPinList;
        for (const GroupPin &p : channelPins(t, *channel))
            channelPinList.append(std::make_shared<const GroupPin>(p));
        c.pins = channelPinList;
        c.canManagePins = channel->mine();
        // Only the owner writes; the others get the mute or join action.
        c.channelID = channel->id;
        c.readOnly = !channel->mine();
        c.subtitle = channelKindLabel(channel->isPublic) + QStringLiteral(" · ") + channelSubsLine(channel->subs);
    }
    if (group) {
        c.notice = group->notification;
        for (const NoticeImage &image : group->settings.noticeImages)
            c.noticeImages.append(std::make_shared<const NoticeImage>(image));
    }

    // Paging, search, jumps and mentions.
    c.searchSerial = m_screen.searchSerial;
    c.jumpTarget = m_screen.jumpTarget;
    c.jumpTick = m_screen.jumpTick;
    if (t.isGroup)
        c.unreadMentions = rules().unreadMentions(t);

    // Selection.
    for (const QString &id : m_screen.selection)
        c.selection.insert(id);

    // Composer.
    c.composer = m_composerFlow->holder();
    c.mentionPeople = book ? book->people() : QList<Mention>{};
    c.sendBusy = m_sendQueue->busy();
    c.editing = m_screen.editing.has_value();
    c.editingText = m_screen.editing ? m_screen.editing->text() : QString();
    if (m_screen.replyTo) {
        c.replyName = rules().nameOf(m_screen.replyTo->sendID());
        c.replyLabel = quoteLabel(*m_screen.replyTo);
    }
    c.emojiOpen = m_screen.emojiOpen;
    c.recentEmoji = &m_account->scope().feature<RecentEmoji>();
    // Stickers are offered in every chat but channels.
    if (!isChannelThread(t))
        c.stickerShelf = areas().stickers().shelf();

    // Writing restrictions.
    c.blockNote = rules().blockNote(t).value_or(QString());
    c.mutedUntil = rules().mutedUntil(t);
    // A member's mute ran out: check the block again.
    const QPointer<HomePageState> owner = this;
    c.onMuteEnd = [owner] {
        if (owner)
            owner->setState();
    };
    c.needsFriend = head.dmClosed;
    c.needsFriendText = L("对方只接收好友的消息");
    c.strangerBar = m_strangers->strangerBar(thread);

    // Voice.
    c.recording = m_screen.recording;
    c.hasVoiceDraft = bool(t.voiceDraft);
    c.voiceDraftSeconds = t.voiceDraft ? int(t.voiceDraft->seconds) : 0;
    c.voicePlayback = m_voicePlayback;

    // Files and pictures follow the process's downloads and media caches.
    c.downloads = m_inputs.seams ? m_inputs.seams->downloads : nullptr;

    // Links to the controller.
    c.dustRelay = m_dustRelay;
    c.chatHooks = m_chatHooks;

    // The actions are bound once per open chat (and per what decides them); a view that
    // holds this binding keeps its actions and takes the values only.
    if (binding != m_chatActionsKey) {
        m_chatActionsKey = binding;
        m_chatActions = std::make_shared<const ConversationActions>(chatActions(thread));
        ++m_chatActionsSerial;
    }
    c.actionsSerial = m_chatActionsSerial;
    if (heldActions != m_chatActionsSerial)
        static_cast<ConversationActions &>(c) = *m_chatActions;
    return c;
}

void HomePageState::jumpTo(const QString &messageID)
{
    changeScreen([&](HomeScreenModel &screen) {
        screen.jumpTarget = messageID;
        ++screen.jumpTick;
    });
}

ConversationActions HomePageState::chatActions(const ThreadPtr &thread)
{
    ConversationActions c;
    const Thread &t = *thread;
    const QPointer<HomePageState> self = this;
    const ThreadPtr th = thread;
    const bool announce = !t.isGroup && isAnnounceID(t.id);
    c.onRetryLink = [self] {
        if (self)
            self->reloads().retryLink();
    };
    c.onOpenInfo = [self, th] {
        if (self)
            startDetached(self->peopleOpeners().openInfo(th));
    };
    c.onChatMenu = [self](QRectF anchor) {
        if (self)
            startDetached(self->menus().chatMenu(anchor));
    };
    if (!m_screen.pane.split)
        c.onBack = [self] {
            if (self)
                self->leaveChat();
        };
    // The announcements' own mute; a channel's mute, join and seen posts go to its flow.
    if (!th->isGroup && isChannelID(th->id)) {
        c.onToggleMute = [self, th] {
            if (self)
                startDetached(self->areas().channels().toggleMute(th));
        };
        if (m_account->channels().isPreview(*th))
            c.onJoinChannel = [self, th] {
                if (self)
                    startDetached(self->areas().channels().joinPreview(th));
            };
        c.onSawPost = [self, id = th->id](int64_t seq) {
            if (self)
                self->m_account->channels().sawPost(id, seq);
        };
    }
    if (announce) {
        c.onToggleMute = [self, th] {
            if (!self)
                return;
            self->setState([&] { th->muted = !th->muted; });
            self->remember();
            self->toast(th->muted ? L("已开启免打扰") : L("已关闭免打扰"));
        };
    }
    c.mentionView = [self, th](const TextMessage &m) {
        return self ? *self->rules().mentionView(*th, m) : MentionDisplay{};
    };
    c.senderLabel = [self](const QString &userID) { return self ? self->rules().senderLabel(userID) : QString(); };
    c.clock = [self](int64_t time) { return self ? self->clock(time) : QString(); };
    c.inGroup = [self](const QString &groupID) { return self && self->m_account->people().groupOf(groupID); };
    c.onMessageMenu = [self](const TextMessage &m, const MessagePeek &peek) {
        if (self)
            startDetached(self->messageActions().openMenu(m, peek));
    };
    c.onReact = [self](const TextMessage &m, const QString &emoji) {
        if (self)
            startDetached(self->messageActions().toggleReaction(m, emoji));
    };
    c.onPressAlbumTile = [self](const TextMessage &m, int) {
        if (self)
            self->messageActions().setPressedTile(m);
    };
    c.onUnpin = [self](CRef<GroupPin> pin) {
        if (self && pin)
            startDetached(self->messageActions().unpin(*pin));
    };
    c.onOpenPinned = [self](CRef<GroupPin> pin) {
        if (self && pin)
            startDetached(self->messageActions().openPinned(*pin));
    };
    c.onDeleteSelected = [self] {
        if (self)
            startDetached(self->messageActions().deleteSelected());
    };
    c.onForwardSelected = [self] {
        if (self)
            startDetached(self->messageActions().forwardSelected());
    };
    if (th->isGroup) {
        const QString gid = th->id;
        c.onOpenMember = [self, gid](const QString &userID) {
            if (self)
                startDetached(self->peopleOpeners().openMember(gid, userID));
        };
    }
    c.onOpenGroupCard = [self](const TextMessage &m) {
        if (self)
            startDetached(self->areas().joins().openGroupCard(m));
    };
    c.isJoinedChannel = [self](const QString &channelID) {
        return self && self->account().channels().channels().contains(channelID);
    };
    c.onOpenChannelCard = [self](CRef<ChannelCard> card) {
        if (self && card)
            self->areas().channelPages().openChannelCard(*card);
    };
    // onOpenAnnounce: set once the info pages exist.
    c.onCall = [self](const QString &kind) {
        if (self)
            startDetached(self->areas().calls().startCall(kind));
    };
    // Shared posts: the author's name as this account shows it, and the author's page.
    c.momentName = [self](const MomentShare &share) {
        return self ? self->areas().moments().momentName(share.userID, share.name) : share.name;
    };
    c.onOpenMoment = [self](const MomentShare &share) {
        if (self)
            self->areas().moments().openSharedMoment(share);
    };
    c.onOpenMedia = [self](const TextMessage &m) {
        if (self)
            startDetached(self->media().openMedia(m));
    };
    c.onReply = [self, th, announce](const TextMessage &m) {
        if (!self || announce || !m.serviceKind().isEmpty() || isGroupInvite(m))
            return;
        if (self->m_account->people().isBlocked(th->id) || self->m_account->people().isBlockedBy(th->id))
            return;
        self->setState([&] {
            self->m_screen.replyTo = m;
            self->m_screen.editing.reset();
        });
    };
    c.onRetry = [self](const TextMessage &m) {
        if (self)
            startDetached(self->sendQueue().retrySend(self->active(), m));
    };
    if (th->isGroup) {
        const QString gid = th->id;
        c.onOpenNotice = [self, gid] {
            if (self)
                startDetached(self->areas().groupPages().openGroupNotice(gid));
        };
    }
    if (!isChannelThread(*th) && !announce) {
        c.onOpenAutoDelete = [self, th] {
            if (self)
                startDetached(self->areas().groupPages().openAutoDelete(th));
        };
    }
    c.loadNeighbor = [self](int64_t seq, bool older) -> QCoro::Task<int> {
        if (!self)
            co_return 0;
        co_return co_await self->reloads().loadNeighbor(seq, older);
    };
    // The server search inside this chat and the loading of one of its hits.
    c.onSearchFar = [self, th](QString query) -> QCoro::Task<QList<CRef<MessageHit>>> {
        QList<CRef<MessageHit>> out;
        if (!self)
            co_return out;
        const QList<MessageHit> hits = co_await self->messageSearch().searchIn(th, query);
        for (const MessageHit &hit : hits)
            out.append(std::make_shared<const MessageHit>(hit));
        co_return out;
    };
    c.onLoadHit = [self, th](CRef<MessageHit> hit) -> QCoro::Task<> {
        const QPointer<HomePageState> home = self; // the lambda may be gone after the wait
        if (!home || !hit)
            co_return;
        const bool loaded = co_await home->messageSearch().loadHit(th, *hit);
        // A message fetched from far back joins the chat's list through a jump.
        if (loaded && home && home->mounted())
            home->messageSearch().requestJump(hit->clientMsgID);
    };
    c.onToggleSelect = [self](const TextMessage &m) {
        if (!self || m.localStatus() == QLatin1String("failed"))
            return;
        self->setState([&] {
            if (!self->m_screen.selection.remove(m.clientMsgID()))
                self->m_screen.selection.insert(m.clientMsgID());
        });
    };
    c.onClearSelection = [self] {
        if (self)
            self->setState([&] { self->m_screen.selection.clear(); });
    };
    if (t.isGroup) {
        const QString groupID = t.id;
        c.onLoadMentionPool = [self, groupID] {
            if (self)
                startDetached(self->m_account->mentions().load(groupID));
        };
    }
    c.onDraftChanged = [self, th](const QString &text) {
        if (!self || self->m_screen.editing || th->draft == text)
            return;
        self->setState([&] { th->draft = text; });
    };
    c.onTyping = [self] {
        if (self)
            self->presence().pulseTyping();
    };
    c.onSend = [self] {
        if (self)
            startDetached(self->composer().send());
    };
    c.onEscape = [self] { return self && self->navigation().escape(); };
    c.onEditLast = [self] { return self && self->composer().editLast(); };
    c.onCancelEdit = [self] {
        if (self)
            self->composer().cancelEdit();
    };
    c.onCancelReply = [self] {
        if (self)
            self->setState([&] { self->m_screen.replyTo.reset(); });
    };
    c.onAttach = [self](std::function<QRectF()> anchor) {
        if (self)
            startDetached(self->mediaEntry().attachSheet(std::move(anchor)));
    };
    c.onSendSticker = [self, th](CRef<Sticker> sticker) {
        if (self && sticker && !isChannelThread(*th))
            startDetached(self->areas().stickers().sendSticker(*sticker));
    };
    // The pack sheet, the store and my stickers page are not built yet: their openers
    // stay unset (the panel leaves out what needs them).
    c.onOpenStickerPack = areas().stickers().openStickerPack;
    c.onOpenStickerStore = areas().stickers().openStickerStore;
    c.onOpenMyStickers = areas().stickers().openMyStickers;
    c.onComposeFiles = [self](QList<PickedFile> files) {
        if (self)
            self->composer().composePicked(std::move(files));
    };
    c.onToggleEmoji = [self, th] {
        if (self && !th->voiceDraft && !self->m_screen.recording)
            self->setState([&] { self->m_screen.emojiOpen = !self->m_screen.emojiOpen; });
    };
    c.onCloseEmoji = [self] {
        if (self && self->m_screen.emojiOpen)
            self->setState([&] { self->m_screen.emojiOpen = false; });
    };
    c.onMuteEnded = [self] {
        if (self && self->mounted())
            self->setState();
    };
    c.onAddFriend = [self, th] {
        if (self && !th->isGroup)
            startDetached(self->peopleOpeners().addFriend(th->id));
    };
    c.onRecordStart = [self] {
        if (self)
            self->composer().recordStarted();
    };
    c.onRecordEnd = [self](CRef<PickedFile> clip, std::optional<QString> error) {
        if (self)
            self->composer().recordFinished(std::move(clip), error.value_or(QString()));
    };
    c.onPlayVoiceDraft = [self] {
        if (self)
            self->composer().playVoiceDraft();
    };
    c.onDiscardVoiceDraft = [self] {
        if (self)
            self->composer().discardVoiceDraft();
    };
    c.onSendVoiceDraft = [self] {
        if (self)
            startDetached(self->composer().sendVoiceDraft());
    };
    if (t.isGroup) {
        c.onSeeMention = [self, th](const QString &messageID) {
            if (self)
                self->seeMention(th, messageID);
        };
    }
    return c;
}

bool HomePageState::typingInField() const
{
    const QWidget *focus = QApplication::focusWidget();
    for (const QWidget *w = focus; w; w = w->parentWidget()) {
        if (const auto *line = qobject_cast<const QLineEdit *>(w))
            return !line->isReadOnly();
        if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
            return !plain->isReadOnly();
        if (const auto *rich = qobject_cast<const QTextEdit *>(w))
            return !rich->isReadOnly();
    }
    return false;
}

} // namespace mv
