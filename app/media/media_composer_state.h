#pragma once
// The review card's state between picking media and sending it: the items under review
// (at most nine), the current one, the caption, the emoji grid, each video's quality
// and sound, and the send that re-encodes what needs it before handing everything on.
// Widget-free: the card (MediaComposer) shows it and feeds it the user's actions.

#include "bridge/picked_file.h"
#include "bridge/video_export.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

// One item under review.
struct ComposerDraft {
    QByteArray bytes;                  // empty when only the path is held
    QString kind;                      // "image", "video" or "file"
    QString name;                      // "media" when none was picked
    QString type;                      // MIME type as picked
    int64_t seconds = 0;               // whole seconds (0: unknown)
    QString path;                      // empty when there is none
    int64_t size = 0;                  // bytes
    QString quality = QStringLiteral("original");
    bool qualityPicked = false;        // the user chose a quality
    bool muted = false;                // to be sent without sound
    bool ready = false;                // needs no re-encode before it is sent
    double aspect = 0;                 // width / height of a picture; 0 while unknown

    // size when at least 1, else the byte count.
    int64_t length() const { return size >= 1 ? size : int64_t(bytes.size()); }
};

// The qualities a video is offered at, in display order, with their source labels.
struct VideoQuality {
    const char *key;
    const char *label;
};
inline constexpr VideoQuality kVideoQualities[] = {
    {"original", "原图"}, {"high", "高"}, {"medium", "中"}, {"low", "低"}};

// Average bit rate (bit/s) above which an untouched "original" video goes out as "high".
inline constexpr int64_t kLightenBitRate = 5000000;

// The card's title: "n 张图片", "n 个视频" or both (files count as pictures).
QString composerTitle(const QList<ComposerDraft> &items);
// A file item's size line: B, KB without decimals, MB with one.
QString composerFileSize(int64_t bytes);
// An "original" video the user left alone whose bit rate is above 5 Mbit/s goes to
// "high" (and is no longer ready); true when it changed.
bool lighten(ComposerDraft &draft);
// The estimate under a quality tile (the player's length in ms when the draft has no
// seconds; 0: none).
QString qualitySize(const ComposerDraft &draft, const QString &quality, int64_t playerMs = 0);
// The key decides a send: Enter or keypad Enter, Shift not held, no composition under way.
bool captionSends(int key, Qt::KeyboardModifiers modifiers, bool composing);

class MediaComposerState : public QObject {
    Q_OBJECT
public:
    // Re-encodes a range of a video (path, start ms, end ms — 0 for its end —, quality,
    // mute); trimClip unless a test replaces it.
    using ClipMaker = std::function<QCoro::Task<std::optional<TrimmedClip>>(QString, int64_t, int64_t, QString, bool)>;
    // The send callback: caption, files; an error text, or none on success.
    using Sender = std::function<QCoro::Task<std::optional<QString>>(QString, QList<PickedFile>)>;

    MediaComposerState(QList<PickedFile> files, Sender onSend, QObject *parent = nullptr);

    const QList<ComposerDraft> &items() const { return m_items; }
    int index() const { return m_index; }
    const ComposerDraft &current() const;
    QString title() const { return composerTitle(m_items); }
    bool sending() const { return m_sending; }
    bool emojiOpen() const { return m_emojiOpen; }
    QString caption() const { return m_caption; }

    void setCaption(const QString &text);
    void setIndex(int index);
    void setEmojiOpen(bool open);
    // The current video's sound flips (no longer ready).
    void toggleMute();
    // The current video's quality (picked by the user, no longer ready).
    void pickQuality(const QString &quality);
    // The current video's player opened with this length (ms): its seconds follow, and
    // lighten runs.
    void playerOpened(int64_t durationMs);
    // A picture's measured aspect.
    void setAspect(int index, double aspect);
    // A crop or markup result for the current picture: a PNG that replaces the item,
    // its size the new byte count (the picked file no longer stands for it).
    void applyPicture(const QByteArray &png);
    // A trim result for the current video.
    void applyClip(const TrimmedClip &clip);

    // The files as handed to the send callback.
    QList<PickedFile> outgoing() const;
    // Re-encodes what needs it, then hands the caption and files on. Nothing while a
    // send runs. A failed re-encode shows its toast and sends nothing (the items done
    // before it keep their clips); an error of the callback is shown as a toast with
    // everything left as it was.
    QCoro::Task<> send();

    // Test seam: the re-encoder.
    void setClipMaker(ClipMaker maker) { m_trim = std::move(maker); }

Q_SIGNALS:
    void changed();
    void toast(const QString &text);
    // The callback accepted everything: the card closes.
    void sent();

private:
    ComposerDraft &draftAt(int index) { return m_items[index]; }

    QList<ComposerDraft> m_items;
    Sender m_onSend;
    ClipMaker m_trim;
    int m_index = 0;
    bool m_sending = false;
    bool m_emojiOpen = false;
    QString m_caption;
};

} // namespace mv
