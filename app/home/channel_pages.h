#pragma once
// ChannelPages: how the home screen opens the channel pages: the channel list (the layer
// of the single-pane layout or the side page of the split one), the create-channel page
// and what follows a new channel (kept, announced, opened, synced).

#include "home/message_actions.h"
#include "services/cards.h"
#include "services/channel_info.h"
#include "services/channel_records.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

class QWidget;

namespace mv {

class HomePageState;
class HomeStickers;
class JoinFlow;

class ChannelPages {
public:
    struct Port {
        // Lets one chat be picked: title, preview line, note, the chats; none picked: empty.
        // Unset: the forward picker over the home screen.
        std::function<QCoro::Task<QList<ForwardTarget>>(QString, QString, QString, QList<ForwardTarget>)> pickTarget;
        // The join sheet of a channel with its join step; true once joined. Unset: the
        // sheet over the home screen.
        std::function<QCoro::Task<bool>(ChannelInfo, std::function<QCoro::Task<>()>)> joinSheet;
    };

    // Made with the controller, which outlives it.
    explicit ChannelPages(HomePageState &home);
    ChannelPages(const ChannelPages &) = delete;
    ChannelPages &operator=(const ChannelPages &) = delete;
    void setPort(Port port) { m_port = std::move(port); }
    // Channel invite codes of scanned or opened links, and pasted channel links, come here.
    void wire(JoinFlow &joins, HomeStickers &stickers);

    // The channels I own or subscribe to, from the channel book.
    QList<ChannelInfo> listed() const;

    // Pushes the create-channel page; a channel made is kept, toasted, opened and synced.
    QCoro::Task<> createChannel();
    void afterCreated(const ChannelInfo &channel);
    // The channel list: the side page in the split layout, else the layer over the lists.
    void openChannels();
    // The layer shows the group list again (its own entry opened it).
    void showGroupsInLayer() { m_layerChannels = false; }
    bool layerShowsChannels() const { return m_layerChannels; }
    // A tap in the layer: the chat opens over it and going back shows the list again.
    void pickChannelInLayer(const ChannelInfo &channel);
    // A pick on the side page (split layout).
    void openPicked(const ChannelInfo &channel);
    // The list as the layer (all three actions) or as the side page (create only).
    QWidget *layerPage();
    QWidget *sidePage();

    // The info page of a channel thread: the stored record, else one made from the thread.
    QWidget *infoPage(const ThreadPtr &thread);
    // What follows the info page: "left" or "dismissed" forget the channel; "joined" keeps
    // it; every answer syncs.
    QCoro::Task<> afterChannelInfo(ThreadPtr thread, QString answer);
    // A tap on a channel's card in a chat: a joined channel opens; a public one is looked
    // up by its code (and previewed); a private one's ticket leads to the join sheet.
    void openChannelCard(const ChannelCard &card);
    QCoro::Task<> openCard(ChannelCard card);
    // Sends the channel's card into one picked chat: a public channel's link card, or the
    // owner's invitation to a private one with a ticket only that chat can redeem.
    QCoro::Task<> shareChannel(ChannelInfo channel);
    // The person page of a subscriber (nothing for an empty ID or my own).
    QCoro::Task<> openChannelSubscriber(ChannelSubscriber subscriber);
    // The card of a channel by its join code (without a ticket); service errors reach the
    // caller.
    QCoro::Task<std::optional<ChannelCard>> cardOfCode(QString code);

private:
    QCoro::Task<> openPrivateCard(ChannelCard card);
    QCoro::Task<bool> askToJoin(ChannelInfo channel, std::function<QCoro::Task<>()> join);
    QCoro::Task<> showJoined(QString channelID, ChannelInfo fallback);

    HomePageState &m_home;
    Port m_port;
    bool m_layerChannels = false;
};

} // namespace mv
