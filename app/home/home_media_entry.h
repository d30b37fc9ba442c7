#pragma once
// MediaEntry: how picked media reach the open chat: the composer's attach menu
// (pictures and videos from the album picker, any file), a file picked from it, and the
// review card that files dropped on or pasted into the chat open. What the card sends
// goes to the send queue as one album.

#include "bridge/picked_file.h"

#include <QCoroTask>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace mv {

class HomePageState;

class MediaEntry {
public:
    // Made with the controller it serves; it lives as long as the controller.
    explicit MediaEntry(HomePageState &home);
    MediaEntry(const MediaEntry &) = delete;
    MediaEntry &operator=(const MediaEntry &) = delete;

    // The attach menu beside the rectangle the callback gives (the zero rectangle opens
    // nothing). The camera rows stay hidden: this desktop has no camera capture.
    QCoro::Task<> attachSheet(std::function<QRectF()> anchor);
    // A file picked from the menu opens the card with it; none shows the picker's error.
    void usePicked(std::optional<PickedFile> file, const QString &error);
    // The review card over the chat with the files (nothing for none, or off screen).
    QCoro::Task<> openComposer(QList<PickedFile> files);

    // Test seam: the pickers (the album picker with its limit, and one file of a kind).
    std::function<QCoro::Task<QList<PickedFile>>(QWidget *, int)> pickAlbum;
    std::function<QCoro::Task<std::optional<PickedFile>>(QString)> pickFile;

private:
    QWidget *screen() const;

    HomePageState &m_home;
};

} // namespace mv
