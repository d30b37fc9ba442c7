/*
 * Keeps the drafts behind the review card and turns them into files to send. Picked files become
 * drafts, the edit methods change the current draft and emit changed(), and send() converts the
 * videos that need it before handing caption and files to the sender callback. The ready flag ties
 * these together: changing sound or quality clears it, a finished clip sets it, and send()
 * converts only videos without it. The sending flag keeps a second send() out and blocks sound and
 * quality changes meanwhile.
 */
#include "media/media_composer_state.h"

#include "core/co_guard.h"
#include "core/lang.h"
#include "bridge/video_estimates.h"
#include "media/visual_media.h"

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

constexpr int kComposerMax = 9;

ComposerDraft draftOf(const PickedFile &file)
{
    ComposerDraft d;
    d.bytes = file.bytes;
    d.kind = mediaKindOf(file);
    d.name = file.name.isEmpty() ? QStringLiteral("media") : file.name;
    d.type = file.type;
    d.seconds = file.seconds;
    d.path = file.path;
    // A size below 1 counts as unknown, so the length of the bytes in memory stands in.
    d.size = file.size >= 1 ? file.size : int64_t(file.bytes.size());
    return d;
}

} // namespace

// Everything that is not a video counts as a picture, so an empty list reads as zero pictures.
QString composerTitle(const QList<ComposerDraft> &items)
{
    int videos = 0;
    for (const ComposerDraft &d : items)
        videos += d.kind == QLatin1String("video") ? 1 : 0;
    const int pictures = int(items.size()) - videos;
    if (pictures > 0 && videos > 0)
        return L("%s 张图片 · %s 个视频", pictures, videos);
    if (videos == 0)
        return pictures == 1 ? L("1 张图片") : L("%s 张图片", pictures);
    return videos == 1 ? L("1 个视频") : L("%s 个视频", videos);
}

QString composerFileSize(int64_t bytes)
{
    if (bytes < 1024)
        return QString::number(std::max<int64_t>(bytes, 0)) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024, 'f', 0) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576, 'f', 1) + QStringLiteral(" MB");
}

// Moves a heavy video from "original" to "high" unless the user picked a quality. The test is the
// average bit rate: 10,000,000 bytes over 10 s is 8,000,000 bits per second, compared with
// kLightenBitRate. Calling it again is harmless, since the quality is no longer "original".
bool lighten(ComposerDraft &draft)
{
    if (draft.qualityPicked || draft.quality != QLatin1String("original") || draft.kind != QLatin1String("video") ||
        draft.path.isEmpty())
        return false;
    const int64_t s = draft.length();
    const int64_t t = draft.seconds;
    if (t <= 0)
        return false;
    if (double(s) * 8 / double(t) <= double(kLightenBitRate))
        return false;
    draft.quality = QStringLiteral("high");
    draft.ready = false;
    return true;
}

QString qualitySize(const ComposerDraft &draft, const QString &quality, int64_t playerMs)
{
    // The draft's own length comes first, then the player's (2500 ms gives 2.5), and one second if
    // neither is known.
    double seconds = 1.0;
    if (draft.seconds >= 1)
        seconds = double(draft.seconds);
    else if (playerMs >= 1)
        seconds = double(playerMs) / 1000;
    return estimateVideoSize(draft.length(), quality, seconds);
}

// Shift+Enter stays a line break, and Enter during input method composition only confirms the
// composed text.
bool captionSends(int key, Qt::KeyboardModifiers modifiers, bool composing)
{
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ShiftModifier) && !composing;
}

MediaComposerState::MediaComposerState(QList<PickedFile> files, Sender onSend, QObject *parent)
    : QObject(parent), m_onSend(std::move(onSend)),
      m_trim([](QString path, int64_t start, int64_t end, QString quality, bool mute) {
          return trimClip(path, start, end, quality, mute);
      })
{
    for (const PickedFile &f : files.mid(0, kComposerMax))
        m_items << draftOf(f);
}

const ComposerDraft &MediaComposerState::current() const
{
    // A static empty draft keeps the returned reference valid when there are no items.
    static const ComposerDraft none;
    if (m_items.isEmpty())
        return none;
    return m_items.at(std::clamp(m_index, 0, int(m_items.size()) - 1));
}

void MediaComposerState::setCaption(const QString &text)
{
    if (text == m_caption)
        return;
    m_caption = text;
    emit changed();
}

void MediaComposerState::setIndex(int index)
{
    // Out-of-range indexes stop at the ends: with 3 items, 7 becomes 2.
    const int clamped = m_items.isEmpty() ? 0 : std::clamp(index, 0, int(m_items.size()) - 1);
    if (clamped == m_index)
        return;
    m_index = clamped;
    emit changed();
}

void MediaComposerState::setEmojiOpen(bool open)
{
    if (open == m_emojiOpen)
        return;
    m_emojiOpen = open;
    emit changed();
}

void MediaComposerState::toggleMute()
{
    // Refused during a send, because send() converts from a copy and then marks the draft ready,
    // so a late change would miss the clip.
    if (m_sending || m_items.isEmpty() || current().kind != QLatin1String("video"))
        return;
    ComposerDraft &d = draftAt(std::clamp(m_index, 0, int(m_items.size()) - 1));
    d.muted = !d.muted;
    d.ready = false;
    emit changed();
}

void MediaComposerState::pickQuality(const QString &quality)
{
    if (m_sending || m_items.isEmpty() || current().kind != QLatin1String("video"))
        return;
    ComposerDraft &d = draftAt(std::clamp(m_index, 0, int(m_items.size()) - 1));
    d.quality = quality;
    // Keeps lighten() from overriding the choice, even when the user picks "original".
    d.qualityPicked = true;
    d.ready = false;
    emit changed();
}

// Applies to the current item, so call it only while the opened video is still the current one.
void MediaComposerState::playerOpened(int64_t durationMs)
{
    if (m_items.isEmpty())
        return;
    ComposerDraft &d = draftAt(std::clamp(m_index, 0, int(m_items.size()) - 1));
    // Whole seconds as a video's length is taken everywhere (half a second and more goes
    // up): cut down, a 2.5 s clip would read 00:02 on its bubble and 00:03 in the viewer.
    const int64_t seconds = wholeSeconds(durationMs);
    if (seconds > 0)
        d.seconds = seconds;
    // The length may be known only now, and without it lighten() cannot work out a bit rate.
    lighten(d);
    emit changed();
}

void MediaComposerState::setAspect(int index, double aspect)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items[index].aspect = aspect;
    emit changed();
}

void MediaComposerState::applyPicture(const QByteArray &png)
{
    if (m_items.isEmpty() || png.isEmpty())
        return;
    ComposerDraft &d = draftAt(std::clamp(m_index, 0, int(m_items.size()) - 1));
    // A crop can change the shape, so the old ratio no longer holds.
    d.aspect = 0;
    d.bytes = png;
    d.type = QStringLiteral("image/png");
    d.name = QStringLiteral("photo.png");
    // The edited picture is the item now: the picked file would show the unedited one
    // on this device (the media cache prefers a file) while the peer gets the edit.
    d.path.clear();
    d.size = png.size();
    emit changed();
}

void MediaComposerState::applyClip(const TrimmedClip &clip)
{
    if (m_items.isEmpty())
        return;
    ComposerDraft &d = draftAt(std::clamp(m_index, 0, int(m_items.size()) - 1));
    d.bytes = clip.bytes;
    d.type = clip.mime;
    d.name = clip.name;
    d.seconds = clip.seconds;
    d.kind = QStringLiteral("video");
    d.quality = clip.quality;
    d.muted = clip.mute;
    // The clip already carries its quality and sound setting, so send() passes it on without
    // converting again.
    d.ready = true;
    d.size = clip.bytes.size();
    if (!clip.path.isEmpty())
        d.path = clip.path;
    emit changed();
}

// Quality and mute are not copied; they take effect only through the conversion in send().
QList<PickedFile> MediaComposerState::outgoing() const
{
    QList<PickedFile> files;
    for (const ComposerDraft &d : m_items) {
        PickedFile f;
        f.name = d.name;
        f.type = d.type;
        f.bytes = d.bytes;
        f.seconds = d.seconds;
        f.path = d.path;
        f.size = d.length();
        files << f;
    }
    return files;
}

QCoro::Task<> MediaComposerState::send()
{
    if (m_sending)
        co_return;
    CoGuard alive(this);
    m_sending = true;
    emit changed();
    // Catches videos that were never opened in the player but came with a length.
    for (ComposerDraft &d : m_items)
        lighten(d);
    for (int i = 0; i < m_items.size(); ++i) {
        // A copy, because the list may change while the conversion is awaited; the draft is looked
        // up again afterwards.
        const ComposerDraft d = m_items.at(i);
        if (d.kind != QLatin1String("video") || d.path.isEmpty() || d.ready)
            continue;
        // An untouched original goes out as it is, but a muted one still needs converting to drop
        // its sound.
        if (d.quality == QLatin1String("original") && !d.muted) {
            m_items[i].ready = true;
            continue;
        }
        std::optional<TrimmedClip> clip;
        try {
            // The whole clip to its real end (an end of 0): whole seconds would cut its tail.
            const QString path = d.path;
            const QString quality = d.quality;
            clip = co_await m_trim(path, 0, 0, quality, d.muted);
        } catch (const std::exception &) {
            clip.reset();
        }
        // The state may have been destroyed during the wait, so no member is touched before this
        // check.
        if (!alive)
            co_return;
        // One failure stops the whole send. Videos converted earlier stay ready, so a retry after
        // the second fails does not redo the first.
        if (!clip) {
            m_sending = false;
            emit changed();
            emit toast(L("视频处理失败，换一段再发"));
            co_return;
        }
        ComposerDraft &done = m_items[i];
        done.bytes = clip->bytes;
        done.type = QStringLiteral("video/mp4");
        done.name = QStringLiteral("clip.mp4");
        done.seconds = clip->seconds;
        done.path = clip->path;
        if (!clip->bytes.isEmpty())
            done.size = clip->bytes.size();
        done.ready = true;
    }
    // Read after the conversions, so caption edits made while they ran are included.
    const QString caption = m_caption.trimmed();
    const QList<PickedFile> files = outgoing();
    std::optional<QString> error;
    try {
        error = co_await m_onSend(caption, files);
    } catch (const std::exception &) {
        error = L("发送失败");
    }
    if (!alive)
        co_return;
    // No error text means success. The sending flag stays set, so the same items cannot go out
    // twice.
    if (!error) {
        emit sent();
        co_return;
    }
    m_sending = false;
    emit changed();
    emit toast(*error);
}

} // namespace mv
