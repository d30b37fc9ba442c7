#include "home/channel_pages.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "home/home_detail_host.h"
#include "home/home_media.h"
#include "home/home_page_state.h"
#include "home/home_pages.h"
#include "home/home_people_openers.h"
#include "media/crop_pages.h"
#include "pages/channels/channel_card_bubble.h"
#include "pages/channels/channel_info_page.h"
#include "pages/channels/channel_list_page.h"
#include "pages/channels/create_channel_page.h"
#include "services/cards.h"
#include "services/channel_api.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "ui/toolkit/navigator.h"

#include <QPointer>

namespace mv {

namespace {

// The picked picture cut square on the crop page; none when the user backs out.
SquarePicture cropPageSquare()
{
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

void ChannelPages::openChannelCard(const ChannelCard &picked)
{
    HomePageState &home = m_home;
    const std::optional<ChannelCard> card = picked;
    if (!home.mounted())
        return;
    const auto known = home.account().channels().channels().constFind(card->channelID);
    if (known != home.account().channels().channels().constEnd()) {
        home.areas().channels().show(*known);
        return;
    }
    // A private card's join sheet (redeeming its ticket) is not built yet: such a card is
    // looked up like a public one, and the service refuses it.
    startDetached(home.areas().channels().openRef(card->channelID, card->code));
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
    if (alive && answer && answer->canConvert<ChannelInfo>())
        self->afterCreated(answer->value<ChannelInfo>());
}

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
    m_layerChannels = true;
    m_home.changeScreen([](HomeScreenModel &s) {
        s.groupsLayer = true;
        s.tab = 1;
    });
}

void ChannelPages::pickChannelInLayer(const ChannelInfo &channel)
{
    HomePageState &home = m_home;
    home.changeScreen([](HomeScreenModel &s) {
        s.chatOrigin = kGroupsOrigin;
        s.tab = 1;
    });
    openPicked(channel);
}

void ChannelPages::openPicked(const ChannelInfo &channel)
{
    HomePageState &home = m_home;
    const ThreadPtr thread = home.account().channels().channelThread(channel);
    home.openThread(thread, true);
    startDetached(home.account().channels().refreshViews(thread, true));
}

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
    // in.onShare: sharing a channel into a chat needs the share picker, which is not built
    // yet; without it the page shows no share row.
    in.sharedTabs = home.media().sharedTabsMaker(thread);
    return new ChannelInfoPage(std::move(in));
}

QCoro::Task<> ChannelPages::afterChannelInfo(ThreadPtr thread, QString answer)
{
    HomePageState &home = m_home;
    if (!thread || !home.mounted())
        co_return;
    ChannelBook &book = home.account().channels();
    const QString id = thread->id;
    if (answer == QLatin1String("left") || answer == QLatin1String("dismissed")) {
        book.raiseGeneration();
        home.setState([&] { book.forget(id); });
        home.remember();
        home.toast(answer == QLatin1String("left") ? L(QStringLiteral("已退订")) : L(QStringLiteral("频道已删除")));
    } else if (answer == QLatin1String("joined")) {
        if (book.channels().contains(id))
            home.areas().channels().adopt(book.channels().value(id));
    }
    co_await book.sync();
}

} // namespace mv
