// Opening a media message of the open chat: pictures and videos (also a picture or
// video sent as a file) in the media viewer, other files on the file page; and saving
// the pictures and videos of an album.

#include "home/home_media.h"

#include "bridge/file_exchange.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_page_state.h"
#include "home/home_people_rules.h"
#include "home/home_rules.h"
#include "media/file_labels.h"
#include "media/file_page.h"
#include "media/media_origin.h"
#include "media/media_viewer.h"
#include "media/shared_media_tabs.h"
#include "services/group_member.h"
#include "services/social_api.h"
#include "ui/kit/voice_bubble.h"
#include "ui/toolkit/navigator.h"

#include <QWidget>

#include <any>

namespace mv {
namespace {

// Goes by the message's kind alone: a picture sent as a file has the kind "file" and fails here,
// which is why openMedia changes the kind on a copy.
bool isPictureOrVideo(const TextMessage &m)
{
    return m.mediaKind() == QLatin1String("image") || m.mediaKind() == QLatin1String("video");
}

bool hasLocalBytes(const TextMessage &m) { return m.localBytes() && !m.localBytes()->isEmpty(); }

} // namespace

MediaActions::MediaActions(HomePageState &home) : m_home(home)
{
    // The viewer's forward sends the shown item alone, through the message actions.
    forward = [this](const TextMessage &message) { startDetached(m_home.messageActions().forward(message, false)); };
}

// Collects what the viewer can page through and where it starts. In a chat of picture A, text B
// and video C, opening C gives the pages A, C with start 1; opening a file F that holds a picture
// gives F, A, C with start 0. A picture or video with neither address nor bytes is left out, as
// there is nothing to show.
MediaActions::ViewerPages MediaActions::viewerPages(const QList<TextMessage> &chat, const TextMessage &opened)
{
    ViewerPages pages;
    for (const TextMessage &m : chat) {
        if (isPictureOrVideo(m) && (!m.mediaURL().isEmpty() || hasLocalBytes(m)))
            pages.messages << m;
    }
    // Matched by ID, since the opened message is a copy and not the chat's own object.
    for (qsizetype i = 0; i < pages.messages.size(); ++i) {
        if (pages.messages.at(i).clientMsgID() == opened.clientMsgID()) {
            pages.start = int(i);
            return pages;
        }
    }
    // Not among them (a picture or video sent as a file): in front.
    pages.messages.prepend(opened);
    pages.start = 0;
    return pages;
}

// The message is taken by value because the coroutine is suspended while the viewer or file page
// is up, and a caller's reference might not last that long. The task ends when that page closes,
// or at once when nothing can be opened.
QCoro::Task<> MediaActions::openMedia(TextMessage message)
{
    // Local paths of media sent from this device are not recorded: a message has content
    // through its address or its bytes.
    const bool hasBytes = hasLocalBytes(message);
    const bool hasURL = !message.mediaURL().isEmpty();
    if (!hasURL && !hasBytes) {
        m_home.toast(message.localStatus() == QLatin1String("pending") ? L(QStringLiteral("还在上传"))
                                                                       : L(QStringLiteral("打不开这个文件")));
        co_return;
    }
    const bool file = message.mediaKind() == QLatin1String("file");
    // Empty for a file the viewer cannot show; such a file falls through to the file page below.
    const QString viewerKind = file ? viewableKind(message.mediaName()) : message.mediaKind();
    auto *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
    Navigator *nav = screen ? Navigator::of(screen) : nullptr;
    DownloadCenter *downloads = m_home.widget().seams ? m_home.widget().seams->downloads : nullptr;
    if (!file || !viewerKind.isEmpty()) {
        if (!nav)
            co_return;
        // May be null; the viewer then gets the opened message as its only page.
        const ThreadPtr chat = m_home.active();
        // A picture or video sent as a file is shown as what it is.
        TextMessage shown = message;
        if (file)
            shown = message.copyWith({.mediaKind = viewerKind});
        const ViewerPages pages = viewerPages(chat ? chat->messages : QList<TextMessage>{}, shown);
        // Channels are not built here: no message comes from a channel, so nothing is
        // protected and every message may be replied to.
        const bool fromChannel = chat && isChannelThread(*chat);
        MediaViewerArgs args;
        args.messages = pages.messages;
        args.initialIndex = pages.start;
        HomePageState *home = &m_home;
        args.nameOf = [home](const QString &userID) { return home->rules().senderLabel(userID); };
        args.when = [home](int64_t time) { return home->clock(time); };
        const QWidget *top = screen->window();
        args.origin = peekMediaOrigin(message.clientMsgID(), QSizeF(top->size()));
        if (args.origin && top != screen) {
            // The viewer fills the navigator: its coordinates are the window's less the
            // navigator's place.
            const QPointF shift = QPointF(nav->mapTo(top, QPoint(0, 0)));
            // With the navigator at (300, 40) in the window, a picture at (420, 90) becomes (120,
            // 50).
            args.origin->rect.translate(-shift);
        }
        // The host's actions first close the viewer's route (without the closing flight).
        auto viewer = std::make_shared<QPointer<MediaViewer>>();
        if (forward) {
            args.onForward = [this, viewer](const TextMessage &m) {
                // These actions are built before the viewer, which takes them in its constructor,
                // so they reach it through a shared slot filled right after it is made. The slot
                // is a QPointer: a viewer already deleted reads as null and only the closing is
                // skipped.
                if (Route *route = *viewer ? Navigator::routeOf(*viewer) : nullptr)
                    route->close();
                forward(m);
            };
        }
        if (!fromChannel) {
            args.onReply = [home, viewer](const TextMessage &m) {
                if (Route *route = *viewer ? Navigator::routeOf(*viewer) : nullptr)
                    route->close();
                // Starting a reply drops an edit in progress, so the two are not set together.
                home->changeScreen([&](HomeScreenModel &screen) {
                    screen.replyTo = m;
                    screen.editing.reset();
                });
            };
        }
        args.fromChannel = fromChannel;
        args.inAppClip = true;
        MediaViewerSeams seams;
        seams.downloads = downloads;
        auto *made = new MediaViewer(std::move(args), std::move(seams));
        *viewer = made;
        Route *route = pushMediaViewer(nav, made);
        RouteResult<std::any> closed = route->result<std::any>();
        (void)co_await closed;
        co_return;
    }
    // Here only a file the viewer cannot show is left. The file page works from the address, so
    // bytes alone are not enough to open it.
    if (!hasURL) {
        m_home.toast(L(QStringLiteral("文件还在上传")));
        co_return;
    }
    if (!nav)
        co_return;
    FilePageInfo info;
    info.url = message.mediaURL();
    info.name = message.mediaName();
    info.size = message.mediaSize();
    info.senderName = m_home.rules().senderLabel(message.sendID());
    info.time = m_home.clock(message.sendTime());
    info.text = message.text();
    HomePageState *home = &m_home;
    // The page on top is closed first, so the downloads do not open over it.
    info.onOpenDownloads = [home, nav] {
        if (Route *top = nav->current())
            top->close();
        startDetached(home->pages().openDownloads());
    };
    RouteResult<std::any> closed =
        nav->push<std::any>(new FilePage(downloads, info), RouteOptions::page(QStringLiteral("/file")));
    (void)co_await closed;
}

// Builds the shared media tabs of one chat. The callbacks hold the chat weakly, so open tabs do
// not keep it alive: once it is gone the message list is empty and showing or deleting does
// nothing.
SharedMediaTabs *MediaActions::sharedTabs(const ThreadPtr &thread, const QString &senderID)
{
    HomePageState *home = &m_home;
    SharedMediaInputs in;
    std::weak_ptr<Thread> weak = thread;
    in.messages = [weak] {
        const ThreadPtr t = weak.lock();
        return t ? t->messages : QList<TextMessage>{};
    };
    in.nameOf = [home](const QString &userID) { return home->rules().senderLabel(userID); };
    in.openMedia = [this](const TextMessage &m) { startDetached(openMedia(m)); };
    in.voicePlayer = home->voicePlayback().get();
    in.senderID = senderID;
    in.downloads = home->widget().seams ? home->widget().seams->downloads : nullptr;
    // Groups in common make sense only between two people, so group chats, channels and tabs
    // narrowed to one sender go without them.
    if (thread && !thread->isGroup && senderID.isEmpty() && !isChannelThread(*thread)) {
        const QString peer = thread->id;
        std::weak_ptr<SocialApi> api = home->social();
        in.commonGroups = [home, peer, api]() {
            return home->account().people().commonGroups(peer, [api](QString groupID) -> QCoro::Task<QList<GroupMember>> {
                // The strong pointer is a local of the coroutine, so it holds the service through
                // the await; the captured weak one is read only before that.
                const std::shared_ptr<SocialApi> social = api.lock();
                if (!social)
                    co_return QList<GroupMember>{};
                QCoro::Task<QList<GroupMember>> reading = social->members(groupID);
                co_return co_await std::move(reading);
            });
        };
        in.onOpenGroup = [home](const GroupRoom &group) {
            // A group without a chat in the list gives null, and the tap does nothing.
            if (const ThreadPtr t = home->threads().value(threadKeyOf(group.groupID, true)))
                home->openThread(t);
        };
    }
    in.onShow = [home, weak](const TextMessage &message) {
        if (const ThreadPtr t = weak.lock()) {
            // jumpTo is given only a message ID, so the message's chat has to be the open one
            // first.
            home->openThread(t);
            home->jumpTo(message.clientMsgID());
        }
    };
    in.onForward = forward;
    // Deleting asks as the message menu does, in the chat the tabs belong to.
    in.onDelete = [home, weak](TextMessage message) -> QCoro::Task<void> {
        const ThreadPtr t = weak.lock();
        if (!t)
            co_return;
        if (home->active() != t)
            home->openThread(t);
        QList<TextMessage> one{std::move(message)};
        co_await home->messageActions().deleteMessages(std::move(one));
    };
    return new SharedMediaTabs(std::move(in));
}

std::function<QWidget *()> MediaActions::sharedTabsMaker(const ThreadPtr &thread, const QString &senderID)
{
    // No chat gives an empty function, which a caller can test before offering the tabs.
    if (!thread)
        return {};
    const QPointer<HomePageState> owner = &m_home;
    const std::weak_ptr<Thread> weak = thread;
    // The maker may run long after it was handed out, so it holds neither the controller nor the
    // chat and returns null when either is gone. It goes through the owner and not through this
    // object, because only the owner is watched.
    return [owner, weak, senderID]() -> QWidget * {
        const ThreadPtr t = weak.lock();
        if (!owner || !t)
            return nullptr;
        return owner->media().sharedTabs(t, senderID);
    };
}

QList<TextMessage> MediaActions::albumSiblings(const TextMessage &message) const
{
    // Only the open chat is searched. The check for an empty album ID matters: without it every
    // picture and video outside an album would count as one album.
    const ThreadPtr chat = m_home.active();
    if (!chat || message.mediaAlbumID().isEmpty())
        return {message};
    QList<TextMessage> out;
    for (const TextMessage &m : chat->messages) {
        if (m.mediaAlbumID() == message.mediaAlbumID() && isPictureOrVideo(m))
            out << m;
    }
    return out;
}

// Counts only what saveAlbum would save. The kind is overwritten on each match but used only when
// at most one was found: a video with an address beside a picture without one gives count 1 and
// the video label, two with addresses give the album label.
QString MediaActions::saveAlbumLabel(const QList<TextMessage> &messages)
{
    int count = 0;
    bool video = false;
    for (const TextMessage &m : messages) {
        if (isPictureOrVideo(m) && !m.mediaURL().isEmpty()) {
            ++count;
            video = m.mediaKind() == QLatin1String("video");
        }
    }
    if (count > 1)
        return L(QStringLiteral("保存合集"));
    return video ? L(QStringLiteral("保存视频")) : L(QStringLiteral("保存图片"));
}

QCoro::Task<> MediaActions::saveAlbum(QList<TextMessage> messages)
{
    QList<TextMessage> items;
    for (const TextMessage &m : messages) {
        if (isPictureOrVideo(m) && !m.mediaURL().isEmpty())
            items << m;
    }
    if (items.isEmpty()) {
        m_home.toast(L(QStringLiteral("还不能保存")));
        co_return;
    }
    // Taken before the first await and checked after the last, since the screen may go while files
    // are being saved; no toast is shown then.
    QPointer<QObject> screen = m_home.widget().screen;
    int saved = 0;
    bool cancelled = false;
    std::optional<QString> lastError;
    for (const TextMessage &m : items) {
        // saveMedia makes the fetch address itself (Endpoints::media) and the suggested name.
        const QString url = m.mediaURL();
        const QString kind = m.mediaKind();
        const QString name = mediaFileName(url, kind, m.mediaName());
        // No value means saved, an empty text means the user cancelled, and other text is the
        // error. Cancelling ends the whole run; an error moves on to the next item.
        QCoro::Task<std::optional<QString>> saving = saveMedia(url, kind, name);
        const std::optional<QString> result = co_await std::move(saving);
        if (!result) {
            ++saved;
        } else if (result->isEmpty()) {
            cancelled = true;
            break;
        } else {
            lastError = *result;
        }
    }
    if (!screen)
        co_return;
    // A success outweighs errors: of three items with the second failing, saved is 2 and the toast
    // gives that number without the error. Cancelling before anything was saved shows nothing,
    // unless... an error does not change that.
    if (saved == 1)
        m_home.toast(L(QStringLiteral("已保存")));
    else if (saved > 1)
        m_home.toast(L(QStringLiteral("已保存 %s 个")).replace(QStringLiteral("%s"), QString::number(saved)));
    else if (!cancelled)
        m_home.toast(lastError.value_or(L(QStringLiteral("保存失败"))));
}

} // namespace mv
