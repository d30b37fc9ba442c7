#pragma once
// ChannelInfoPage ("频道资料"): one channel's profile. Everyone sees its picture, name, kind,
// subscribers and about text; a stranger of a public channel can join it; a subscriber
// mutes it or unsubscribes; the owner edits it, switches its kind, renews its invite,
// sets forwarding and reactions, and deletes it. Every newer record goes to `onChanged`;
// a join, an unsubscribe or a deletion closes the page with a ChannelPageResult.

#include "bridge/picked_file.h"
#include "pages/settings/picture_square.h"
#include "services/channel_info.h"
#include "services/channel_records.h"
#include "ui/toolkit/focus_mark.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace mv {

class ChannelApi;
class SocialApi;

// What the page closes with (as a QVariant); leaving by the back arrow gives nothing.
enum class ChannelPageResult { joined, left, dismissed };
// "joined", "left" or "dismissed".
QString channelPageResultKey(ChannelPageResult result);

// What the page shows to the viewer, by role, kind, link and the share action.
struct ChannelInfoShows {
    bool avatarMenu = false; // the owner's tap on the picture
    bool join = false;
    bool bannedNotice = false;
    bool link = false;
    bool share = false;      // "分享频道" (public) or "邀请好友加入" (private)
    bool mute = false;
    bool ownerRows = false;  // profile, picture, kind, invite, forwarding, reactions, subscribers
    bool remove = false;     // "删除频道"
    bool leave = false;      // "退订频道"
    bool operator==(const ChannelInfoShows &) const = default;
};
ChannelInfoShows channelInfoShows(const ChannelInfo &channel, bool canShare);

class ChannelInfoPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<ChannelApi> api;
        std::shared_ptr<SocialApi> social; // the picture's upload only
        ChannelInfo channel;
        std::function<void(const ChannelInfo &)> onChanged;
        std::function<void(const ChannelInfo &)> onShare; // none: no share row
        std::function<void(const ChannelSubscriber &)> onOpenSubscriber; // a subscriber's person page
        // The picture picker and the crop step; none: the plain picker and the centre square.
        std::function<QCoro::Task<std::optional<PickedFile>>()> pick;
        SquarePicture square;
        // Makes the channel thread's shared-media tabs, shown after a band at the page's
        // end; none: no tabs.
        std::function<QWidget *()> sharedTabs;
    };
    explicit ChannelInfoPage(Inputs in, QWidget *parent = nullptr);

    const ChannelInfo &channel() const { return m_channel; }
    bool busy() const { return m_busy; }
    ChannelInfoShows shows() const { return channelInfoShows(m_channel, bool(m_in.onShare)); }
    // The controls' box (disabled while an action runs).
    QWidget *controls() const { return m_controls; }

    QCoro::Task<> refresh();
    // Runs an action that may give a newer channel: one at a time, the toast after success,
    // the service's refusal as a toast with the channel unchanged.
    QCoro::Task<> run(std::function<QCoro::Task<std::optional<ChannelInfo>>()> action, QString done = {});
    QCoro::Task<> join();
    void copyLink();
    QCoro::Task<> mute(bool muted);
    QCoro::Task<> editProfile();
    QCoro::Task<> setKind();
    QCoro::Task<> resetInvite();
    QCoro::Task<> avatarMenu();
    QCoro::Task<> setForward(bool on);
    QCoro::Task<> setReact(bool on);
    QCoro::Task<> leave();
    QCoro::Task<> dismiss();
    // The owner's subscribers page; the count it reports keeps this page's in step.
    QCoro::Task<> openSubscribers();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void take(const ChannelInfo &channel);
    QCoro::Task<std::optional<QString>> pickFace();

    Inputs m_in;
    ChannelInfo m_channel;
    bool m_busy = false;
    QWidget *m_controls = nullptr;
    FocusMark m_refocus; // the control with the keys across a rebuild
    QVBoxLayout *m_column = nullptr;
};

} // namespace mv
