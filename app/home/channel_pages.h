#pragma once
// ChannelPages: how the home screen opens the channel pages: the channel list (the layer
// of the single-pane layout or the side page of the split one), the create-channel page
// and what follows a new channel (kept, announced, opened, synced).

#include "services/channel_info.h"
#include "services/cards.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QList>

class QWidget;

namespace mv {

class HomePageState;

class ChannelPages {
public:
    // Made with the controller, which outlives it.
    explicit ChannelPages(HomePageState &home);
    ChannelPages(const ChannelPages &) = delete;
    ChannelPages &operator=(const ChannelPages &) = delete;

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
    // A tap on a channel's card in a chat: a joined channel opens, another is looked up by
    // its code (a public one opens as a preview).
    void openChannelCard(const ChannelCard &card);

private:
    HomePageState &m_home;
    bool m_layerChannels = false;
};

} // namespace mv
