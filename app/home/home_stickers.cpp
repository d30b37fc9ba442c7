#include "home/home_stickers.h"

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "chat/row_kinds.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/gateway_exception.h"
#include "core/chat_api_exception.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "home/home_people_rules.h"
#include "home/home_rules.h"
#include "home/home_stranger_gate.h"
#include "home/send_queue.h"
#include "services/group_invite.h"
#include "services/invite_api.h"
#include "session/account_session.h"
#include "session/thread_book.h"
#include "core/detached.h"
#include "stickers/import_dialog.h"
#include "stickers/my_stickers_page.h"
#include "stickers/pack_edit_page.h"
#include "stickers/sticker_add_flow.h"
#include "services/social_api.h"
#include "ui/kit/emoji_recent.h"
#include "core/account_scope.h"
#include "stickers/pack_sheet.h"
#include "stickers/sticker_credits_page.h"
#include "stickers/sticker_store_page.h"
#include "stickers/sticker_bubble.h"
#include "stickers/sticker_shelf.h"
#include "ui/toolkit/swipe_reply.h"

namespace mv {

HomeStickers::HomeStickers(HomePageState &home) : m_home(home)
{
    registerRows();
    openStickerPack = [this](const QString &idOrName) { startDetached(showPack(idOrName)); };
    openStickerStore = [this] { startDetached(showStore(sendToOpenChat())); };
    openMyStickers = [this] { startDetached(showMyStickers(sendToOpenChat())); };
}

QWidget *HomeStickers::myStickersPage(std::function<void(Sticker)> send)
{
    stickers::MyStickersInputs in;
    in.shelf = shelf();
    in.onSend = send;
    in.onStore = [this, send, alive = m_home.mountedGuard()] {
        if (alive)
            startDetached(showStore(send));
    };
    in.onCredits = [this, alive = m_home.mountedGuard()] {
        if (alive)
            startDetached(showCredits());
    };
    in.onEdit = [this, alive = m_home.mountedGuard()](StickerPack pack) -> QCoro::Task<> {
        if (alive)
            co_await editPack(pack);
    };
    in.onCreate = [this, alive = m_home.mountedGuard()]() -> QCoro::Task<> {
        if (alive)
            co_await createPack();
    };
    in.onImport = [this, alive = m_home.mountedGuard()] {
        if (alive)
            startDetached(importPack());
    };
    return new stickers::MyStickersPage(std::move(in));
}

QCoro::Task<> HomeStickers::showMyStickers(std::function<void(Sticker)> send)
{
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    Navigator *nav = screen ? Navigator::of(screen) : nullptr;
    if (!nav || !shelf())
        co_return;
    co_await nav->push<std::any>(myStickersPage(std::move(send)), RouteOptions::page(QStringLiteral("/stickers/mine")));
}

QCoro::Task<> HomeStickers::showStore(std::function<void(Sticker)> send)
{
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    Navigator *nav = screen ? Navigator::of(screen) : nullptr;
    const std::shared_ptr<StickerShelf> s = shelf();
    if (!nav || !s)
        co_return;
    stickers::StickerStoreInputs in;
    in.shelf = s;
    in.onSend = send;
    in.onMyStickers = [this, send, alive = m_home.mountedGuard()] {
        if (alive)
            startDetached(showMyStickers(send));
    };
    in.onCredits = [this, alive = m_home.mountedGuard()] {
        if (alive)
            startDetached(showCredits());
    };
    in.onCreate = [this, alive = m_home.mountedGuard()] {
        if (alive)
            startDetached(createPack());
    };
    in.onImport = [this, alive = m_home.mountedGuard()] {
        if (alive)
            startDetached(importPack());
    };
    co_await nav->push<std::any>(new stickers::StickerStorePage(std::move(in)),
                                 RouteOptions::page(QStringLiteral("/stickers/store")));
}

QCoro::Task<> HomeStickers::showCredits()
{
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    Navigator *nav = screen ? Navigator::of(screen) : nullptr;
    if (!nav)
        co_return;
    const RouteOptions options = RouteOptions::page(QStringLiteral("/stickers/credits"));
    co_await nav->push<std::any>(new stickers::StickerCreditsPage, options);
}

stickers::PackEditHooks HomeStickers::editHooks() const
{
    const std::shared_ptr<StickerShelf> s = shelf();
    if (!s)
        return {};
    RecentEmoji *recent = &m_home.account().scope().feature<RecentEmoji>();
    stickers::StickerAddInputs in{s->api()};
    in.recent = recent;
    in.upload = [social = m_home.account().social()](PickedFile file, int64_t timeoutMs) -> QCoro::Task<QString> {
        if (!social)
            throw ChatApiException(L(QStringLiteral("网络异常，请检查")));
        co_return co_await social->uploadBytes(file.bytes, file.type, file.name, file.path, file.size, timeoutMs);
    };
    stickers::PackEditHooks hooks;
    hooks.addSticker = [in](QWidget *context, StickerPack pack) { return stickers::addStickerTo(context, in, pack); };
    hooks.pickEmoji = [recent](QWidget *context, QString) { return stickers::pickStickerEmoji(context, *recent); };
    return hooks;
}

QCoro::Task<> HomeStickers::editPack(StickerPack pack)
{
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    const std::shared_ptr<StickerShelf> s = shelf();
    if (!screen || !s)
        co_return;
    co_await stickers::showPackEdit(screen, s, std::move(pack), editHooks());
}

QCoro::Task<> HomeStickers::createPack()
{
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    const std::shared_ptr<StickerShelf> s = shelf();
    if (!screen || !s)
        co_return;
    co_await stickers::createStickerPack(screen, s, editHooks());
}

QCoro::Task<> HomeStickers::importPack()
{
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    const std::shared_ptr<StickerShelf> s = shelf();
    if (!screen || !s)
        co_return;
    co_await stickers::importTelegramPack(screen, s);
}

std::function<void(Sticker)> HomeStickers::sendToOpenChat()
{
    const ThreadPtr thread = m_home.active();
    if (!thread || isChannelThread(*thread))
        return {};
    CoGuard alive = m_home.mountedGuard();
    return [this, alive](Sticker sticker) {
        if (alive)
            startDetached(sendSticker(std::move(sticker)));
    };
}

QCoro::Task<> HomeStickers::showPack(QString idOrName)
{
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    const std::shared_ptr<StickerShelf> s = shelf();
    if (!screen || !s || idOrName.trimmed().isEmpty())
        co_return;
    stickers::PackSheetArgs args;
    if (isStickerPackID(idOrName))
        args.packID = idOrName;
    else
        args.name = idOrName;
    args.onSend = sendToOpenChat();
    args.onEdit = [this, alive = m_home.mountedGuard()](StickerPack pack) -> QCoro::Task<> {
        if (alive)
            co_await editPack(pack);
    };
    co_await stickers::showStickerPack(screen, s, std::move(args));
}

std::shared_ptr<StickerShelf> HomeStickers::shelf() const { return m_home.account().stickers(); }

QCoro::Task<> HomeStickers::sendSticker(Sticker sticker)
{
    CoGuard alive = m_home.mountedGuard();
    const ThreadPtr thread = m_home.active();
    if (!thread)
        co_return;
    if (const auto note = m_home.rules().blockNote(*thread)) {
        m_home.toast(*note);
        co_return;
    }
    if (isChannelThread(*thread))
        co_return; // stickers are not offered in channels
    if (!m_home.strangers().strangerMayWrite(*thread)) {
        m_home.toast(L("对方只接收好友的消息"));
        co_return;
    }
    const std::optional<TextMessage> reply = m_home.screen().replyTo;
    const int64_t us = nowUs();
    TextMessageExtra x;
    if (reply)
        x.quote = MessageQuote{m_home.rules().nameOf(reply->sendID()), quoteLabel(*reply), reply->clientMsgID()};
    x.senderName = m_home.rules().myNickname();
    x.localStatus = QStringLiteral("pending");
    x.card = sticker.toCard();
    const TextMessage message(QStringLiteral("m") + QString::number(us) + QStringLiteral("s"),
                              m_home.account().session().userID, thread->isGroup ? QString() : thread->id,
                              sticker.fallback(), us / 1000, thread->isGroup ? thread->id : QString(), std::move(x));
    // The panel stays open and the typed text stays; only the reply goes.
    m_home.changeScreen([&](HomeScreenModel &screen) {
        screen.replyTo.reset();
        insertByTime(thread->messages, message);
    });
    if (const std::shared_ptr<StickerShelf> s = shelf())
        s->used(sticker);
    m_home.account().threads().saveNow();
    co_await m_home.sendQueue().dispatchText(thread, message);
}

QCoro::Task<bool> HomeStickers::sendPastedInvite(ThreadPtr thread, InviteLink invite, QString typed)
{
    CoGuard alive = m_home.mountedGuard();
    ImGateway *gateway = m_home.account().gateway().get();
    if (!gateway)
        co_return false;
    TextMessage out;
    try {
        if (invite.kind == QLatin1String("channel")) {
            if (!channelCardOf)
                co_return false; // no channel lookup here yet: the link goes out as typed
            const auto lookup = channelCardOf;
            const std::optional<ChannelCard> card = co_await lookup(invite.code);
            if (!alive)
                co_return true;
            // A private channel (no ticket here) or a public one without a join code is no card.
            if (!card || !card->isPublic || card->code.isEmpty())
                co_return false;
            out = TextMessage(gateway->newMessageID(), gateway->session().userID, thread->isGroup ? QString() : thread->id,
                              card->fallback(), nowMs(), thread->isGroup ? thread->id : QString(),
                              {.card = card->toCard()});
        } else {
            const std::shared_ptr<InviteApi> invites = m_home.account().invites();
            if (!invites)
                co_return false;
            const QString code = invite.code;
            const GroupInvite group = co_await invites->groupPublicInfo(code);
            if (!alive)
                co_return true;
            GroupCard card;
            card.groupID = group.groupID;
            card.name = group.title();
            card.face = group.face;
            card.members = group.members;
            card.isPublic = true;
            card.code = invite.code;
            out = TextMessage(gateway->newMessageID(), gateway->session().userID, thread->isGroup ? QString() : thread->id,
                              card.toText(), nowMs(), thread->isGroup ? thread->id : QString(),
                              {.serviceKind = QStringLiteral("group_invite")});
        }
    } catch (const ChatApiException &) {
        co_return false; // the lookup failed: the typed text goes out as it is
    }
    if (!alive)
        co_return true;
    try {
        ImGateway *now = m_home.account().gateway().get();
        if (!now)
            throw GatewayException(L("还没有连上消息网关"));
        const SendAck ack = co_await now->sendText(out);
        if (!alive)
            co_return true;
        const TextMessage sent = out.copyWith({.sendTime = ack.sendTime > 0 ? ack.sendTime : out.sendTime()});
        m_home.setState([&] {
            thread->hidden = false;
            const bool held = std::any_of(thread->messages.cbegin(), thread->messages.cend(),
                                          [&](const TextMessage &m) { return m.clientMsgID() == sent.clientMsgID(); });
            if (!held)
                insertByTime(thread->messages, sent);
        });
        m_home.remember();
    } catch (const GatewayException &e) {
        if (!alive)
            co_return true;
        m_home.toast(m_home.rules().blockedText(e.message));
        // The composer was emptied for the card: the typed link comes back, so nothing is lost.
        if (m_home.active() == thread && m_home.composer().text().trimmed().isEmpty()) {
            m_home.changeScreen([&](HomeScreenModel &) {
                thread->draft = typed;
                m_home.composer().draft().setText(typed);
            });
        }
    }
    co_return true;
}

void HomeStickers::registerRows()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    addCardLabelReader([](const QString &card) -> QString {
        if (const std::optional<Sticker> sticker = Sticker::fromCard(card))
            return sticker->label();
        return {};
    });
    setRowContentBuilder(RowKind::Sticker, [](const RowContext &c) -> QWidget * {
        const std::optional<Sticker> sticker = Sticker::fromCard(c.message->card());
        if (!sticker)
            return nullptr; // another card's row, or the plain text of an unreadable one
        const TextMessage &m = *c.message;
        const MessageListInputs *in = c.inputs;
        stickers::StickerBubbleInfo info;
        info.sticker = *sticker;
        info.mine = c.mine;
        info.time = c.time;
        info.quoteName = c.quoteName;
        info.quoteText = c.quoteStamp;
        info.ticks = c.ticks;
        info.status = m.localStatus();
        info.views = c.views;
        info.inGroup = !c.mine && in->isGroup;
        info.windowWidth = c.windowWidth;
        // A tap opens the sheet of the sticker's pack (not while picking messages).
        if (!c.selecting && in->onOpenStickerPack && !sticker->pack.isEmpty())
            info.onTap = [f = in->onOpenStickerPack, pack = sticker->pack] { f(pack); };
        if (m.localStatus() == QLatin1String("failed") && in->onRetry)
            info.onRetry = [f = in->onRetry, m] { f(m); };
        info.onQuoteTap = c.onQuoteTap;
        QWidget *bubble = new stickers::StickerBubble(std::move(info));
        if (c.replyAllowed && !c.selecting && in->onReply)
            return new JbSwipeReply(bubble, [f = in->onReply, m] { f(m); });
        return bubble;
    });
}

} // namespace mv
