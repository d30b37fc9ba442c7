#pragma once
// HomeFrame: the retained widget tree of the signed-in home screen. Each coalesced
// build of the controller updates it from the controller's fields: the rail and list
// pane of the selected tab beside the detail area (split layout), or the list pane
// with its floating tab bar and the chat sliding in over it (single pane); the detail
// area shows a side page, a settings section, the open chat or the empty chat.

#include "home/home_chat_row.h"
#include "home/home_rail.h"
#include "home/home_rules.h"
#include "ui/toolkit/ui_env.h"

#include <QPointer>
#include <QSet>
#include <QSize>

#include <optional>

namespace mv {

class HomePageState;
class ChatList;
class FriendList;
class SettingsList;
class TabRail;
class SettingsDetail;
class InAppBanner;
class ConversationView;
class ChatSlide;
struct Thread;

// What the open chat's header and inputs show of a thread (the pure derivations of the
// conversation's inputs).
struct ChatHead {
    QString title;
    QString subtitle;
    bool peerOnline = false;
    bool readOnly = false;
    bool mayManagePins = false;
    bool reactionsOn = true;
    bool dmClosed = false;
    bool blocked = false;
    bool isSaved = false;
};
ChatHead chatHeadOf(const HomePageState &home, const Thread &thread);
// The messages Saved Messages counts: what shows as a message (a group's invitation card
// included), not service lines.
int savedMessageCount(const Thread &thread);

// The row of a thread in the chat list.
RowTileInfo rowTileOf(const HomePageState &home, const Thread &thread, const QString &activeKey);

class HomeFrame : public MvView {
    Q_OBJECT
public:
    explicit HomeFrame(HomePageState *home, QWidget *parent = nullptr);
    ~HomeFrame() override;

    // Updates every child from the controller's fields.
    void rebuild();
    // The list header's downloads button and the settings line following the download
    // center: once the page's inputs (with the center) are mounted.
    void followDownloads();
    int rebuilds() const { return m_rebuilds; }

    ChatList *chatList() const { return m_chats; }
    FriendList *friendList() const { return m_friends; }
    SettingsList *settingsList() const { return m_settings; }
    TabRail *rail() const { return m_rail; }
    QWidget *tabBar() const { return m_tabBar; }
    QWidget *chatView() const { return m_chatView; }
    // The open conversation; none while the empty chat shows.
    ConversationView *conversation() const;
    // The picture of what the detail area or the single pane's chat showed, while a
    // switch replaces it; none otherwise.
    QWidget *leavingPane() const { return m_leaving; }
    // How many pane switches (detail switch or push-in) were played so far.
    int switchesPlayed() const { return m_switchesPlayed; }
    SettingsDetail *detail() const { return m_detail; }
    QWidget *grip() const { return m_grip; }
    // The open chat's slide in the single pane: 0 hidden .. 1 shown.
    double slide() const;
    ChatSlide *chatSlide() const { return m_chatSlide; }
    QWidget *banner() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    void layoutPass();
    void fillLists();
    void placeDetail();
    void placeGroupsLayer();
    // What the frame's own paint depends on.
    struct FrameLook {
        QSize size;
        bool dark = false;
        bool split = false;
        int railRight = 0;
        int listRight = 0;
        double divider = 0;
        bool operator==(const FrameLook &) const = default;
    };
    FrameLook frameLook() const;

    HomePageState *m_home;
    TabRail *m_rail;
    QWidget *m_tabBar;
    ChatList *m_chats;
    FriendList *m_friends;
    SettingsList *m_settings;
    QWidget *m_moments;
    QWidget *m_chatView;
    QWidget *m_grip;
    QPointer<SettingsDetail> m_detail;
    QString m_detailKey;
    QPointer<QWidget> m_bannerView;
    ChatSlide *m_chatSlide;
    QPointer<QWidget> m_groupsLayer; // the group list over the chat list (single pane)
    ChatSlide *m_layerSlide = nullptr;
    QPointer<QWidget> m_leaving;
    int m_switchesPlayed = 0;
    // What the detail area or the single pane's chat showed at the last pass: its key,
    // the layout, and the chat switch's serial.
    QString m_shownKey;
    bool m_shownSplit = false;
    int64_t m_shownSwitch = 0;
    int m_rebuilds = 0;
    bool m_followsDownloads = false;
    std::optional<FrameLook> m_paintedLook;
    std::optional<TabRail::Inputs> m_railShown;
    // What the pass in progress was asked to follow: everything (a resize, a theme
    // change, a full build), or only the chats named.
    bool m_wholePass = false;
    bool m_passAll = true;
    QSet<QString> m_passKeys;
    // The chat list's order and what its rows were made for, kept between passes.
    ChatOrder m_order;
    bool m_listed = false;
    QString m_listedQuery;
    QString m_rowsActiveKey;
};

} // namespace mv
