#pragma once
// Demo videos of the local service: short clips made with FFmpeg's libraries.

#include <QByteArray>

namespace devserver {

class DevServerPrivate;

// An MP4 of the given size and number of frames (15 per second), or empty when it
// cannot be made.
QByteArray makeDemoVideo(int width, int height, int frames, int hue = 0);
// A WebM video sticker of side × side at 30 frames a second with a transparent backdrop
// (VP9 with alpha): a coloured disc moving across. Empty when it cannot be made. For
// the imported demo sets and tests.
QByteArray makeStickerWebm(int side, int frames, int hue = 0);
// Puts the two demo clips into the storage and, once, their messages into the
// alice–bob chat.
void loadDemoVideos(DevServerPrivate &d);

} // namespace devserver
