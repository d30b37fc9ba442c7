/*
 * Opens the channel pages (list, info, create, join sheet, subscriber page) from the home screen
 * and carries their answers back into the account's channel book. A card or ticket leads to a
 * known channel, a preview or the join sheet; joining and creating pass through
 * HomeChannels::adopt, and a sync follows. Sharing picks one target, gets a ticket when the
 * channel is private, and sends a card as a message. Work that waits takes a mounted guard or a
 * QPointer first and tests it before touching the home state again, because the screen may close
 * during the wait.
 */
#include "home/channel_pages.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "core/clock.h"
#include "home/channel_flow.h"
#include "home/forward_picker.h"
#include "home/home_navigation.h"
#include "home/home_people_rules.h"
#include "home/home_stickers.h"
#include "home/home_stranger_gate.h"
#include "home/join_flow.h"
#include "home/home_areas.h"
#include "home/home_detail_host.h"
#include "home/home_media.h"
#include "home/home_page_state.h"
#include "home/home_pages.h"
#include "home/home_people_openers.h"
#include "media/crop_pages.h"
#include "pages/channels/channel_card_bubble.h"
#include "pages/channels/channel_info_page.h"
#include "pages/channels/channel_join_sheet.h"
#include "pages/channels/channel_list_page.h"
#include "pages/channels/create_channel_page.h"
#include "services/cards.h"
#include "pages/people/peer_page.h"
#include "services/channel_api.h"
#include "services/invite_api.h"
#include "services/person.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "session/social_book.h"
#include "ui/toolkit/navigator.h"

#include <QPointer>

namespace mv {

namespace {

// The picked picture cut square on the crop page; none when the user backs out.
SquarePicture cropPageSquare()
{
    // A null context or one without a navigator gives the same empty answer as backing out, so the
    // pages that get this function have a single no-picture case to handle.
    return [](QWidget *context, QByteArray bytes, QString title) -> QCoro::Task<std::optional<QByteArray>> {
        Navigator *nav = context ? Navigator::of(context) : nullptr;
        if (!nav)
            co_return std::nullopt;
        RouteResult<QByteArray> result =
            nav->push<QByteArray>(new CropPage(std::move(bytes), std::move(title)), RouteOptions::page(QStringLiteral("/crop")));
        const std::optional<QByteArray> png = co_await result;
        co_return png;
    };
}

} // namespace

ChannelPages::ChannelPages(HomePageState &home) : m_home(home) { registerChannelCardBubble(); }

// Both hooks hold a plain pointer to the home state, so they must not be called once it is gone.
// They look up the areas when called, not while wiring.
void ChannelPages::wire(JoinFlow &joins, HomeStickers &stickers)
{
    HomePageState *home = &m_home;
    joins.openChannelInvite = [home](QString code) { return home->areas().channels().openRef(QString(), code); };
    stickers.channelCardOf = [home](QString code) { return home->areas().channelPages().cardOfCode(code); };
}

// Resolves the code by a service call without opening anything. A refusal of the service is not
// caught here and reaches whoever awaits the task.
QCoro::Task<std::optional<ChannelCard>> ChannelPages::cardOfCode(QString code)
{
    ChannelApi api(m_home.account().channels().api().session());
    const QString noID;
    const ChannelInfo found = co_await api.info(noID, code);
    co_return ChannelCard::of(found);
}

// The detached task takes its own copy of the card, so the caller's reference may end as soon as
// this returns.
void ChannelPages::openChannelCard(const ChannelCard &card)
{
    startDetached(openCard(card));
}

// Tries the cheapest way first: a channel already in the book is shown without a call, then a card
// without its key is turned down, and what is left goes to the service.
QCoro::Task<> ChannelPages::openCard(ChannelCard card)
{
    HomePageState &home = m_home;
    if (!home.mounted())
        co_return;
    const auto known = home.account().channels().channels().constFind(card.channelID);
    if (known != home.account().channels().channels().constEnd()) {
        home.navigation().pushNext(threadKeyOf(known->id, false));
        home.areas().channels().show(*known);
        co_return;
    }
    // The key depends on the card's kind. A private card with code "abc" and an empty ticket still
    // gives an empty key and the expired notice, as the code does not count for it.
    const QString key = card.isPublic ? card.code : card.ticket;
    if (key.isEmpty()) {
        home.toast(L(QStringLiteral("该邀请已过期")));
        co_return;
    }
    if (card.isPublic)
        co_await home.areas().channels().openRef(card.channelID, card.code);
    else
        co_await openPrivateCard(card);
}

// Asks the service what the ticket leads to, then either shows the channel (already joined) or
// offers the join sheet. Without an invite service it ends silently; a refusal of the ticket is
// shown as a toast.
QCoro::Task<> ChannelPages::openPrivateCard(ChannelCard card)
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    std::shared_ptr<InviteApi> invites = home.account().invites();
    if (!invites)
        co_return;
    const QString ticket = card.ticket;
    std::optional<ChannelInfo> channel;
    try {
        const InviteTarget target = co_await invites->ticketInfo(ticket);
        channel = target.channel;
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
        co_return;
    }
    // A ticket whose target carries no channel ends here without a notice.
    if (!alive || !channel)
        co_return;
    auto *self = this;
    if (channel->joined()) {
        home.areas().channels().adopt(*channel);
        co_await home.account().channels().sync();
        if (alive)
            co_await self->showJoined(channel->id, *channel);
        co_return;
    }
    // The join goes on even when the sheet is dismissed meanwhile; only a sheet still
    // there closes on it.
    const QPointer<HomePageState> owner = &home;
    // Holds the invite service by shared pointer, so accepting can finish after the home state is
    // gone; owner is tested after the wait for that reason. A coroutine lambda reads its captures
    // from the function object, so whoever runs join must keep that object until the task ends.
    const std::function<QCoro::Task<>()> join = [owner, invites, ticket]() -> QCoro::Task<> {
        const InviteTarget joined = co_await invites->ticketAccept(ticket);
        if (owner && joined.channel)
            owner->areas().channels().adopt(*joined.channel);
    };
    const bool joined = co_await askToJoin(*channel, join);
    if (!joined || !alive)
        co_return;
    home.toast(L(QStringLiteral("已加入频道")));
    co_await home.account().channels().sync();
    // Opens the channel only if the book still holds it after the sync. The copy passed along was
    // read before the join, so showJoined prefers the book's entry.
    if (alive && home.account().channels().channels().contains(channel->id))
        co_await self->showJoined(channel->id, *channel);
}

// True means joined. The port's sheet, when set, takes the place of the real one.
QCoro::Task<bool> ChannelPages::askToJoin(ChannelInfo channel, std::function<QCoro::Task<>()> join)
{
    if (m_port.joinSheet) {
        // The copy lives in this coroutine's frame, so the function and its captures last through
        // the wait even if the port is changed meanwhile.
        const auto sheet = m_port.joinSheet;
        co_return co_await sheet(std::move(channel), std::move(join));
    }
    QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    // Without a screen to show the sheet on, the answer is the same as declining, and join is not
    // run.
    if (!screen)
        co_return false;
    co_return co_await showChannelJoinSheet(screen, std::move(channel), std::move(join));
}

// Does not test whether the screen is still up: callers check their guard right before. The book's
// entry wins over the fallback, which is used when the book has none.
QCoro::Task<> ChannelPages::showJoined(QString channelID, ChannelInfo fallback)
{
    HomePageState &home = m_home;
    home.navigation().pushNext(threadKeyOf(channelID, false));
    home.areas().channels().show(home.account().channels().channels().value(channelID, fallback));
    co_return;
}

// The card is sent first and shown locally after the acknowledgement, so a failed ticket or send
// leaves no message in the target's thread. A private channel can be shared by its owner alone, a
// public one by anyone once it has an invite code.
QCoro::Task<> ChannelPages::shareChannel(ChannelInfo channel)
{
    HomePageState &home = m_home;
    if (!channel.isPublic && !channel.mine()) {
        home.toast(L(QStringLiteral("私有频道只有博主可以邀请")));
        co_return;
    }
    if (channel.isPublic && channel.invite.isEmpty()) {
        home.toast(L(QStringLiteral("频道链接还没准备好，请稍后再试")));
        co_return;
    }
    CoGuard alive = home.mountedGuard();
    const QList<ForwardTarget> targets = home.messageActions().forwardTargets();
    if (targets.isEmpty()) {
        home.toast(L(QStringLiteral("还没有可以转发的好友或群")));
        co_return;
    }
    const QString title = channel.isPublic ? L(QStringLiteral("分享频道")) : L(QStringLiteral("邀请好友加入"));
    const QString preview = channel.isPublic ? L(QStringLiteral("[公开频道] %s"), channel.title())
                                             : L(QStringLiteral("[私有频道邀请] %s"), channel.title());
    const QString note = channel.isPublic ? QString() : L(QStringLiteral("私有邀请卡片只有发到的这个会话里的人能用来加入。"));
    QList<ForwardTarget> picked;
    if (m_port.pickTarget) {
        const auto pick = m_port.pickTarget;
        picked = co_await pick(title, preview, note, targets);
    } else {
        QWidget *context = qobject_cast<QWidget *>(home.widget().screen.data());
        picked = co_await pickForwardTargets(context, targets, title, preview, note, L(QStringLiteral("发送")), 1);
    }
    if (picked.isEmpty() || !alive)
        co_return;
    // One target per share: a private channel's ticket is issued for this target's key, so a
    // second target would need a ticket of its own.
    const ForwardTarget target = picked.first();
    try {
        QString ticket;
        if (!channel.isPublic) {
            std::shared_ptr<InviteApi> invites = home.account().invites();
            const QString id = channel.id;
            const QString kind = QStringLiteral("channel");
            const QString to = target.key();
            ticket = co_await invites->ticket(id, kind, to);
            if (!alive)
                co_return;
            // An empty ticket counts as a failure and joins the service's refusals in the catch
            // below. Sent anyway, the card would meet openCard's empty key test and show as
            // expired.
            if (ticket.isEmpty())
                throw ChatApiException(L(QStringLiteral("请求失败")));
        }
        const ChannelCard card = ChannelCard::of(channel, ticket);
        const std::shared_ptr<ImGateway> gateway = home.gateway();
        if (!gateway)
            throw GatewayException(L(QStringLiteral("发送失败")));
        // Exactly one of the two address fields is filled. For group "g1" the user field is empty
        // and the group field is "g1"; for user "u1" it is the other way round. The fallback text
        // travels with the card.
        const TextMessage record(gateway->newMessageID(), home.myID(), target.group ? QString() : target.id,
                                 card.fallback(), nowMs(), target.group ? target.id : QString(), {.card = card.toCard()});
        const SendAck ack = co_await gateway->sendText(record);
        if (!alive)
            co_return;
        // The server's time replaces the local one when it is given: an acknowledgement with
        // 1700000000000 sets that time, one with 0 keeps the time at which the record was made.
        const TextMessage sent = ack.sendTime > 0 ? record.copyWith({.sendTime = ack.sendTime}) : record;
        home.setRowsState({target.key()}, [&] { home.messageActions().acceptForward(target, sent); });
        home.messageActions().revealForwarded(target);
        home.toast(L(QStringLiteral("已发送到 %s"), target.title));
        home.remember();
    } catch (const ChatApiException &e) {
        if (alive)
            home.toast(e.message);
    } catch (const GatewayException &e) {
        if (alive)
            home.toast(home.rules().blockedText(e.message));
    }
}

// Opens the person page for a subscriber; an empty ID and my own are ignored. The task lasts until
// the page closes, and the page's answer is not used.
QCoro::Task<> ChannelPages::openChannelSubscriber(ChannelSubscriber subscriber)
{
    HomePageState &home = m_home;
    const QString userID = subscriber.userID;
    if (userID.isEmpty() || userID == home.myID() || !home.mounted())
        co_return;
    QWidget *screen = qobject_cast<QWidget *>(home.widget().screen.data());
    Navigator *nav = screen ? Navigator::of(screen) : nullptr;
    if (!nav)
        co_return;
    // The pointer belongs to the people book, so the person is copied and the pointer is not used
    // after the wait below. Someone who is not a friend gets defaults plus the nickname and face
    // of the subscriber entry.
    const Person *known = home.account().people().friendOf(userID);
    Person person = known ? *known : Person::defaults(userID);
    if (!known) {
        person.nickname = subscriber.nickname;
        person.faceURL = subscriber.face;
    }
    const QPointer<HomePageState> owner = &home;
    PeerPage::Inputs in;
    in.social = home.account().social();
    in.person = person;
    in.isFriend = known != nullptr;
    in.blocked = home.account().people().isBlocked(userID);
    in.myID = home.myID();
    in.onMessage = [owner, userID, person] {
        if (owner)
            owner->peopleOpeners().openStranger(userID, person.faceURL, person.title());
    };
    in.canMessage = [owner, userID]() -> QCoro::Task<std::optional<bool>> {
        if (!owner)
            co_return std::nullopt;
        // The check may wait on a call, so owner is tested again before the result is read. An
        // empty answer means unknown, which differs from false.
        co_await owner->strangers().ensureDmOpen(userID, true);
        co_return owner ? owner->strangers().dmOpen(userID) : std::nullopt;
    };
    RouteResult<std::any> result = nav->push<std::any>(new PeerPage(std::move(in)), RouteOptions::page(QStringLiteral("/person")));
    co_await result;
}

QList<ChannelInfo> ChannelPages::listed() const
{
    QList<ChannelInfo> out;
    for (const ChannelInfo &c : m_home.account().channels().channels()) {
        if (c.role == QLatin1String("owner") || c.role == QLatin1String("sub"))
            out.append(c);
    }
    return out;
}

QCoro::Task<> ChannelPages::createChannel()
{
    HomePageState &home = m_home;
    QWidget *screen = qobject_cast<QWidget *>(home.widget().screen.data());
    Navigator *nav = screen ? Navigator::of(screen) : nullptr;
    if (!nav)
        co_return;
    CoGuard alive = home.mountedGuard();
    auto *self = this;
    CreateChannelPage::Inputs in;
    in.api = std::make_shared<ChannelApi>(home.account().channels().api().session());
    in.social = home.account().social();
    in.square = cropPageSquare();
    RouteResult<QVariant> result =
        nav->push<QVariant>(new CreateChannelPage(std::move(in)), RouteOptions::page(QStringLiteral("/create-channel")));
    const std::optional<QVariant> answer = co_await result;
    // Backing out gives no answer, and an answer of another type is ignored, so only a real
    // channel goes on to afterCreated.
    if (alive && answer && answer->canConvert<ChannelInfo>())
        self->afterCreated(answer->value<ChannelInfo>());
}

// Adopting comes first, so the channel is in the book before it is shown and before the sync
// starts. The sync is detached and does not hold up the opening.
void ChannelPages::afterCreated(const ChannelInfo &channel)
{
    HomePageState &home = m_home;
    if (!home.mounted())
        return;
    home.areas().channels().adopt(channel);
    home.toast(L(QStringLiteral("频道已创建")));
    home.areas().channels().show(channel);
    startDetached(home.account().channels().sync());
}

// With a split pane the list takes the side page and the groups layer is turned off, so the two do
// not show together. Otherwise the list goes into the layer on tab 1.
void ChannelPages::openChannels()
{
    if (m_home.screen().pane.split) {
        m_home.changeScreen([](HomeScreenModel &s) {
            s.groupsLayer = false;
            s.sidePage = SidePage::channels;
            s.chatOrigin = kGroupsOrigin;
        });
        return;
    }
    // Set before the screen changes, so a rebuild caused by the change already finds the flag.
    m_layerChannels = true;
    m_home.changeScreen([](HomeScreenModel &s) {
        s.groupsLayer = true;
        s.tab = 1;
    });
}

// The origin and tab are set before the chat opens, so the thread opens over the screen it should
// return to.
void ChannelPages::pickChannelInLayer(const ChannelInfo &channel)
{
    HomePageState &home = m_home;
    home.changeScreen([](HomeScreenModel &s) {
        s.chatOrigin = kGroupsOrigin;
        s.tab = 1;
    });
    openPicked(channel);
}

// The view counts are refreshed in a detached task, so the chat opens without waiting for the
// service.
void ChannelPages::openPicked(const ChannelInfo &channel)
{
    HomePageState &home = m_home;
    const ThreadPtr thread = home.account().channels().channelThread(channel);
    home.openThread(thread, true);
    startDetached(home.account().channels().refreshViews(thread, true));
}

// The caller takes over the new widget. Its callbacks go through a QPointer and do nothing once
// the home state is gone.
QWidget *ChannelPages::layerPage()
{
    const QPointer<HomePageState> owner = &m_home;
    ChannelListPage::Inputs in;
    in.channels = listed();
    in.onPick = [owner](const ChannelInfo &c) {
        if (owner)
            owner->areas().channelPages().pickChannelInLayer(c);
    };
    in.onClose = [owner] {
        if (owner)
            owner->peopleOpeners().closeGroupsLayer();
    };
    in.onCreate = [owner] {
        if (owner)
            startDetached(owner->areas().channelPages().createChannel());
    };
    return new ChannelListPage(std::move(in));
}

QWidget *ChannelPages::sidePage()
{
    const QPointer<HomePageState> owner = &m_home;
    ChannelListPage::Inputs in;
    in.channels = listed();
    in.onCreate = [owner] {
        if (owner)
            startDetached(owner->areas().channelPages().createChannel());
    };
    return new ChannelListPage(std::move(in));
}

// The thread must not be null. The page starts from the book's entry, joined or preview, and the
// caller takes over the widget.
QWidget *ChannelPages::infoPage(const ThreadPtr &thread)
{
    HomePageState &home = m_home;
    const ChannelBook &book = home.account().channels();
    ChannelInfo channel;
    if (const std::optional<ChannelInfo> known = book.channelOf(thread.get())) {
        channel = *known;
    } else {
        // Known to neither store: only the ID and the thread's title until the refresh.
        channel.id = thread->id;
        channel.name = thread->title;
    }
    const QPointer<HomePageState> owner = &home;
    ChannelInfoPage::Inputs in;
    in.api = std::make_shared<ChannelApi>(home.account().channels().api().session());
    in.social = home.account().social();
    in.channel = channel;
    in.square = cropPageSquare();
    // A channel's role can change on the page, so each change picks the store anew: joined goes to
    // the channels, otherwise to the previews. The thread is then looked up with the new info in
    // the same state change, and the result is saved.
    in.onChanged = [owner](const ChannelInfo &c) {
        if (!owner)
            return;
        owner->setState([&] {
            ChannelBook &b = owner->account().channels();
            if (c.joined())
                b.putChannel(c);
            else
                b.putPreview(c);
            b.channelThread(c);
        });
        owner->remember();
    };
    // The same rule as the first refusal in shareChannel, applied when the page is built.
    // shareChannel tests it again on the channel passed to it, which may have changed since.
    if (channel.mine() || channel.isPublic) {
        in.onShare = [owner](const ChannelInfo &c) {
            if (owner)
                startDetached(owner->areas().channelPages().shareChannel(c));
        };
    }
    in.onOpenSubscriber = [owner](const ChannelSubscriber &s) {
        if (owner)
            startDetached(owner->areas().channelPages().openChannelSubscriber(s));
    };
    in.sharedTabs = home.media().sharedTabsMaker(thread);
    return new ChannelInfoPage(std::move(in));
}

// Applies what the info page answered: "left" and "dismissed" drop the channel, "joined" adopts
// it. Any other answer, an empty one included, goes straight to the sync, which runs last so it
// sees the book already changed.
QCoro::Task<> ChannelPages::afterChannelInfo(ThreadPtr thread, QString answer)
{
    HomePageState &home = m_home;
    if (!thread || !home.mounted())
        co_return;
    ChannelBook &book = home.account().channels();
    const QString id = thread->id;
    if (answer == QLatin1String("left") || answer == QLatin1String("dismissed")) {
        // Raised before the channel is forgotten, so a sync already under way belongs to an older
        // generation than the removal.
        book.raiseGeneration();
        home.setState([&] { book.forget(id); });
        home.remember();
        home.toast(answer == QLatin1String("left") ? L(QStringLiteral("已退订")) : L(QStringLiteral("频道已删除")));
    } else if (answer == QLatin1String("joined")) {
        // Adopts the book's own entry, which the page's change callback stores on joining; without
        // one, the sync below is left to bring the channel.
        if (book.channels().contains(id))
            home.areas().channels().adopt(book.channels().value(id));
    }
    co_await book.sync();
}

} // namespace mv
