#pragma once
// MediaBubble: a message that carries media. Voice messages get the voice bubble and
// any other kind but pictures and videos the file form, both in the message box.
// Pictures and videos are drawn by the media subsystem's VisualBubble.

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

enum class MediaForm { Visual, Voice, File };
MediaForm mediaFormOf(const TextMessage &message);
// The available width of the voice and file forms: min(360, window width − 76 with an
// avatar beside, else − 36).
double mediaAvailableWidth(int windowWidth, bool avatarBeside);
// The file row's width in a box of available width a: at least 120.
double fileRowWidth(double available);
// Whether the message's text makes a caption (not blank).
bool hasCaption(const TextMessage &message);

// Builds the bubble of a voice or file message (nullptr for a picture or video).
QWidget *makeMediaBubble(const MediaBubbleInfo &info);

} // namespace mv
