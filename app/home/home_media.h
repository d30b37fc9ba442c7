#pragma once
// MediaActions: opening and saving the media of the open chat. Pictures and videos
// open in the full-screen media viewer, which pages through all the pictures and
// videos of the chat; other files open on the file page; the pictures and videos of
// an album are saved one after another through the save dialog. The controller owns
// it and it works through the controller's public operations.

#include "core/text_message.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QList>
#include <QString>

class QWidget;

#include <functional>

namespace mv {

class HomePageState;
class SharedMediaTabs;

class MediaActions {
public:
    // Made with the controller, which outlives it.
    explicit MediaActions(HomePageState &home);

    // Opens a media message of the open chat; completes when its page or viewer closed.
    QCoro::Task<> openMedia(TextMessage message);
    // The pictures and videos of the message's album in the open chat, in chat order
    // (possibly none), or the message alone when it has no album or no chat is open.
    QList<TextMessage> albumSiblings(const TextMessage &message) const;
    // The label of the save entry for these messages.
    static QString saveAlbumLabel(const QList<TextMessage> &messages);
    // Saves the uploaded pictures and videos among the messages, one save dialog each.
    QCoro::Task<> saveAlbum(QList<TextMessage> messages);

    // The pages the viewer gets for a message of the open chat: the chat's pictures
    // and videos with content, in chat order, and the start page.
    struct ViewerPages {
        QList<TextMessage> messages;
        int start = 0;
    };
    static ViewerPages viewerPages(const QList<TextMessage> &chat, const TextMessage &opened);

    // What the chat shared, for a chat's info pane (optionally one sender's only); the
    // groups tab only for a chat with one person.
    SharedMediaTabs *sharedTabs(const ThreadPtr &thread, const QString &senderID = {});
    // The same as a maker for an info page that builds the tabs when it shows them; none
    // without a thread. The maker gives nothing once the chat or the home screen is gone.
    std::function<QWidget *()> sharedTabsMaker(const ThreadPtr &thread, const QString &senderID = {});

    // Forwarding the shown item alone (none: the viewer's forward button is off).
    std::function<void(const TextMessage &)> forward;

private:
    HomePageState &m_home;
};

} // namespace mv
