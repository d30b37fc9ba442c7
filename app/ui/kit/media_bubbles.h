#pragma once
// MediaBubble: a message that carries media. Pictures and videos go to the media
// subsystem's picture bubble (through MediaHooks); voice messages get the voice
// bubble and any other kind the file form, both in the message box.

#include "core/text_message.h"
#include "ui/kit/voice_bubble.h"

#include <QImage>

#include <functional>
#include <memory>

namespace mv {

struct MediaBubbleInfo {
    TextMessage message{};
    QString time{};
    bool mine = false;
    QString senderName{};
    QString roleTag{};
    QString quoteHeading{};
    QString quoteShown{};
    int ticks = 0;
    QString status{};
    bool avatarBeside = false;
    bool edited = false;
    QString views{};
    VoicePlayback *playback = nullptr;
    std::function<void()> onRetry{};
    std::function<void()> onOpen{};
    std::function<void()> onReply{};
    std::function<void()> onSenderTap{};
    // The file row of the file form at the width of its text column (the media side's
    // row, which follows the downloads); none: the form shows no row.
    std::function<QWidget *(double width)> fileRow{};
    int windowWidth = 1200; // logical px
};

// The seams of the media subsystem: the picture and video bubble, and the media cache
// of the download center (a local copy of a media address, and fetching one).
class MediaHooks {
public:
    virtual ~MediaHooks() = default;
    // The picture or video bubble; nullptr when none is available.
    virtual QWidget *visualBubble(const MediaBubbleInfo &info, const QColor &fill) = 0;
    // The local file of a cached media address, or "".
    virtual QString cachedPath(const QString &url) const = 0;
    // Fetches a media address into the cache; done gets the local file, or "".
    virtual void fetch(const QString &url, QObject *context, std::function<void(const QString &)> done) = 0;
};

void setMediaHooks(std::shared_ptr<MediaHooks> hooks);
MediaHooks *mediaHooks();

enum class MediaForm { Visual, Voice, File };
MediaForm mediaFormOf(const TextMessage &message);
// The available width of the voice and file forms: min(360, window width − 76 with an
// avatar beside, else − 36).
double mediaAvailableWidth(int windowWidth, bool avatarBeside);
// The file row's width in a box of available width a: at least 120.
double fileRowWidth(double available);
// Whether the message's text makes a caption (not blank).
bool hasCaption(const TextMessage &message);

// Builds the bubble for the message.
QWidget *makeMediaBubble(const MediaBubbleInfo &info);

} // namespace mv
