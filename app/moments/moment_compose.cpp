/*
 * Collects a post while it is written and turns it into a draft. Files enter through add, one
 * after another; a video passes fitVideo and a shape probe before it is taken, and its cover
 * follows in the background. Each text change restarts a timer that ends in findLink, whose
 * preview gives way to media. Pictures and a video exclude each other. Other calls may run during
 * an awaited step, so the code tests its conditions again afterwards before it stores a result.
 */
#include "moments/moment_compose.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/toolkit/text_tools.h"

#include <QRegularExpression>

namespace mv {

namespace {

QString mixedMediaText() { return QStringLiteral("图片和视频不能一起发，视频一次只能发一个"); }

} // namespace

bool momentVideoOddShape(QSize size)
{
    // A size that is not known counts as fine, so such a video is not refused.
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    const int longer = std::max(size.width(), size.height());
    const int shorter = std::min(size.width(), size.height());
    // For 1920x640 the test is 1920 > 1920, so it passes; 1921x640 is odd. The 64-bit product
    // keeps three times a large side from overflowing.
    return int64_t(longer) > 3 * int64_t(shorter);
}

bool isVideo(const PickedFile &file)
{
    // Either sign is enough: a file without a type but named "clip.MOV" is a video too.
    const QString name = file.name.toLower();
    return file.type.toLower().startsWith(QLatin1String("video")) || name.endsWith(QLatin1String(".mp4")) ||
        name.endsWith(QLatin1String(".mov")) || name.endsWith(QLatin1String(".m4v"));
}

QString firstMomentUrl(const QString &text)
{
    static const QRegularExpression url(QStringLiteral("https?://[^\\s，。！？、；：“”（）《》【】]+"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Without a match captured(0) is an empty string, which findLink reads as no address.
    return url.match(text).captured(0);
}

std::optional<std::pair<QString, int>> insertMomentText(const QString &text, int cursor, const QString &insert,
                                                        int limit)
{
    // The cursor counts UTF-16 units while the limit counts graphemes. An emoji of two units put
    // in at 4 moves the cursor to 6 but uses up one character. A cursor outside the text is moved
    // to its nearest end.
    const int at = std::clamp(cursor, 0, int(text.size()));
    const QString result = text.left(at) + insert + text.mid(at);
    if (graphemeCount(result) > limit)
        return std::nullopt;
    return std::pair<QString, int>(result, at + int(insert.size()));
}

MomentComposeState::MomentComposeState(MomentComposeSeams seams, QObject *parent) :
    QObject(parent), m_seams(std::move(seams)), m_linkTimer(std::make_unique<ClockTimer>())
{
    m_linkTimer->setCallback([this] { startDetached(findLink()); });
}

// Defined here because the header only declares ClockTimer, and the unique_ptr needs the full type
// to delete it.
MomentComposeState::~MomentComposeState() = default;

void MomentComposeState::toast(const QString &text)
{
    if (!text.isEmpty() && m_seams.toast)
        m_seams.toast(text);
}

bool MomentComposeState::canSend() const { return !m_busy && (!m_text.trimmed().isEmpty() || hasMedia()); }

QString MomentComposeState::counter() const
{
    const int n = graphemeCount(m_text);
    return n > kMomentCounterFrom ? QStringLiteral("%1/%2").arg(n).arg(kMomentMaxText) : QString();
}

void MomentComposeState::setText(const QString &text)
{
    m_text = text;
    Q_EMIT changed();
    // Starting afresh pushes the lookup back: changes at 0, 300 and 600 ms lead to one lookup at
    // about 1300 ms.
    m_linkTimer->stop();
    m_linkTimer->start(kMomentLinkDelayMs);
}

QCoro::Task<void> MomentComposeState::findLink()
{
    if (hasMedia())
        co_return;
    const QString url = firstMomentUrl(m_text);
    if (url.isEmpty()) {
        if (m_link) {
            m_link.reset();
            Q_EMIT changed();
        }
        co_return;
    }
    if ((m_link && m_link->url == url) || m_dismissed.contains(url) || !m_seams.lookupLink)
        co_return;
    CoGuard guard(this);
    std::optional<MomentLink> answer;
    try {
        answer = co_await m_seams.lookupLink(url);
    } catch (const ChatApiException &) {
        // A refusal leaves a bare link.
        if (guard && !hasMedia() && m_text.contains(url) && !m_dismissed.contains(url)) {
            m_link = MomentLink{url, {}, {}, {}};
            Q_EMIT changed();
        }
        co_return;
    }
    // The text, the media and the dismissed addresses may all have changed during the lookup, so
    // an answer counts only if its address is still wanted.
    if (!guard || !answer || hasMedia() || !m_text.contains(url) || m_dismissed.contains(url))
        co_return;
    // With neither title nor image there is nothing to preview, so only the address and the site
    // are kept.
    if (answer->title.isEmpty() && answer->image.isEmpty())
        m_link = MomentLink{url, {}, {}, answer->site};
    else
        m_link = answer;
    Q_EMIT changed();
}

void MomentComposeState::dismissLink()
{
    if (!m_link)
        return;
    // Remembered for the life of this state, so further typing does not bring the same preview
    // back.
    m_dismissed.insert(m_link->url);
    m_link.reset();
    Q_EMIT changed();
}

void MomentComposeState::removePicture(int index)
{
    if (index < 0 || index >= m_pictures.size())
        return;
    m_pictures.removeAt(index);
    Q_EMIT changed();
}

void MomentComposeState::movePicture(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_pictures.size() || to >= m_pictures.size())
        return;
    // `to` is the index after the removal: moving 0 to 2 in A, B, C gives B, C, A. The last index
    // stays valid because insert accepts a position equal to the shortened list's size.
    const PickedFile moved = m_pictures.takeAt(from);
    m_pictures.insert(to, moved);
    Q_EMIT changed();
}

void MomentComposeState::removeVideo()
{
    m_video.reset();
    m_coverBytes.clear();
    m_seconds = 0;
    m_videoSize = QSize();
    // Makes a grabCover still under way discard its frame, even if another video is added before
    // it ends.
    ++m_videoGeneration;
    Q_EMIT changed();
}

void MomentComposeState::setAudience(const MomentAudience &audience)
{
    m_audience = audience;
    // The mentions are gone for good: switching back to another audience does not restore them.
    if (audience.visibility == QLatin1String("private"))
        m_mentions.clear();
    Q_EMIT changed();
}

bool MomentComposeState::mayRemind()
{
    if (m_audience.visibility == QLatin1String("private")) {
        toast(L(QStringLiteral("私密的朋友圈不能提醒别人看")));
        return false;
    }
    return true;
}

void MomentComposeState::setMentions(const QStringList &userIDs)
{
    // Of twelve IDs the first ten stay and the last two are dropped without a toast.
    m_mentions = userIDs.mid(0, kMomentMaxMentions);
    Q_EMIT changed();
}

QCoro::Task<void> MomentComposeState::add(QList<PickedFile> files)
{
    CoGuard guard(this);
    // Blocks canSend, and with it draft, until the files are through. Each way out with the state
    // still alive has to clear it.
    m_busy = true;
    Q_EMIT changed();
    try {
        for (const PickedFile &file : files) {
            if (isVideo(file)) {
                if (hasMedia()) {
                    toast(L(mixedMediaText()));
                    continue;
                }
                const std::optional<PickedFile> fitted = co_await fitVideo(file);
                if (!guard)
                    co_return;
                if (!fitted)
                    continue;
                std::optional<QSize> size;
                if (m_seams.probeShape)
                    size = co_await m_seams.probeShape(*fitted);
                if (!guard)
                    co_return;
                if (size && momentVideoOddShape(*size)) {
                    toast(L(QStringLiteral("这个视频太长或太宽（超过 3:1），不能发到朋友圈")));
                    continue;
                }
                if (hasMedia()) { // pictures came while the video was measured
                    toast(L(mixedMediaText()));
                    continue;
                }
                m_video = fitted;
                m_seconds = fitted->seconds;
                m_videoSize = size.value_or(QSize());
                m_link.reset();
                // Raised before grabCover starts, because grabCover notes the number on entry and
                // compares it when the frame arrives.
                ++m_videoGeneration;
                Q_EMIT changed();
                startDetached(grabCover(*fitted));
                continue;
            }
            if (m_video) {
                toast(L(mixedMediaText()));
                continue;
            }
            if (m_pictures.size() >= kMomentMaxPictures) {
                toast(L(QStringLiteral("最多 %s 张图片"), kMomentMaxPictures));
                // Ends the loop instead of skipping, so one toast covers all that is left. With
                // eight pictures held and three added, the first is taken, the second brings the
                // toast and the third is not looked at.
                break;
            }
            m_pictures.append(file);
            m_link.reset();
            Q_EMIT changed();
        }
    } catch (...) {
        if (guard) {
            m_busy = false;
            Q_EMIT changed();
        }
        // Passed on to whoever awaits add, once the busy mark is cleared.
        throw;
    }
    if (guard) {
        m_busy = false;
        Q_EMIT changed();
    }
}

QCoro::Task<std::optional<PickedFile>> MomentComposeState::fitVideo(PickedFile file)
{
    CoGuard guard(this);
    int64_t s = file.seconds;
    // The probe runs only when the file does not bring its own length.
    if (s <= 0 && m_seams.probeSeconds)
        s = co_await m_seams.probeSeconds(file);
    if (!guard)
        co_return std::nullopt;
    if (s <= 0) {
        toast(L(QStringLiteral("这个视频打不开")));
        co_return std::nullopt;
    }
    if (s <= kMomentMaxSeconds) {
        file.seconds = s;
        co_return co_await slimmed(file);
    }
    // Trimming needs a file on disk; a video held only in memory is refused when too long.
    if (file.path.isEmpty() || !m_seams.trim) {
        toast(L(QStringLiteral("视频不能超过 %s 秒"), kMomentMaxSeconds));
        co_return std::nullopt;
    }
    toast(L(QStringLiteral("视频不能超过 %s 秒，先剪一下"), kMomentMaxSeconds));
    std::optional<PickedFile> clip = co_await m_seams.trim(file);
    if (!guard || !clip)
        co_return std::nullopt;
    if (clip->seconds > kMomentMaxSeconds) {
        toast(L(QStringLiteral("视频不能超过 %s 秒"), kMomentMaxSeconds));
        co_return std::nullopt;
    }
    // Keeps the length of an accepted clip at one second or more.
    if (clip->seconds <= 0)
        clip->seconds = 1;
    co_return clip;
}

QCoro::Task<PickedFile> MomentComposeState::slimmed(PickedFile file)
{
    const int64_t size = file.length();
    // The average rate in bits per second decides: 18,750,000 bytes over 30 s are exactly
    // 5,000,000 and stay, while 20,000,000 bytes give 5,333,333 and are re-encoded. The test for
    // zero seconds must come first, as it guards the division.
    if (file.seconds <= 0 || size * 8 / file.seconds <= kMomentMaxBitRate || !m_seams.slim)
        co_return file;
    toast(L(QStringLiteral("正在压缩视频…")));
    const std::optional<PickedFile> smaller = co_await m_seams.slim(file);
    // A failed re-encode is no reason to refuse the video; the larger file is used.
    if (!smaller)
        co_return file;
    PickedFile out = *smaller;
    // The length already measured is carried over, whatever the re-encoded file reports.
    out.seconds = file.seconds;
    co_return out;
}

QCoro::Task<void> MomentComposeState::grabCover(PickedFile file)
{
    if (file.bytes.isEmpty() || !m_seams.grabCover)
        co_return;
    const int generation = m_videoGeneration;
    CoGuard guard(this);
    const std::optional<VideoFrame> frame = co_await m_seams.grabCover(file);
    // Only while the same video is still the page's.
    if (!guard || !frame || generation != m_videoGeneration || !m_video)
        co_return;
    m_coverBytes = frame->bytes;
    // The frame's own size replaces the probed one, when it has one.
    if (frame->width > 0 && frame->height > 0)
        m_videoSize = QSize(int(frame->width), int(frame->height));
    Q_EMIT changed();
}

std::shared_ptr<MomentDraft> MomentComposeState::draft()
{
    if (!canSend())
        return nullptr;
    if (m_audience.visibility == QLatin1String("include") && m_audience.users.isEmpty() && m_audience.tags.isEmpty()) {
        toast(L(QStringLiteral("先选择可以看的朋友")));
        return nullptr;
    }
    auto d = std::make_shared<MomentDraft>();
    d->clientID = QStringLiteral("d") + QString::number(nowUs());
    d->text = m_text.trimmed();
    d->pictures = m_pictures;
    d->video = m_video;
    d->seconds = m_seconds;
    // A default QSize reports -1 for both sides, so that is what goes out without a video or a
    // known size.
    d->width = m_videoSize.width();
    d->height = m_videoSize.height();
    if (m_video)
        d->coverBytes = m_coverBytes;
    if (!hasMedia())
        d->link = m_link;
    d->visibility = m_audience.visibility;
    d->users = m_audience.users;
    d->tags = m_audience.tags;
    d->mentions = m_mentions;
    return d;
}

} // namespace mv
