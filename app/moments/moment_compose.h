#pragma once
// MomentComposeState: what the compose page holds and decides, without a widget: the
// text, up to nine pictures or one video made fit for a post (its length, its bit rate,
// its shape, its cover), the link preview of the first web address of the text (asked
// once per address, 700 ms after typing stops, shown only while the text still holds it
// and no media are there), the people to remind, the audience, and the draft handed to
// the hub. The page lends it the steps that need the program or other pages (seams).

#include "bridge/bridge.h"
#include "services/moments_records.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

class ClockTimer;
class MomentsHub;

inline constexpr int kMomentMaxPictures = 9;
inline constexpr int kMomentMaxText = 2000;
inline constexpr int kMomentCounterFrom = 1800;
inline constexpr int kMomentMaxSeconds = 30;
inline constexpr int64_t kMomentMaxBitRate = 5'000'000;
inline constexpr int kMomentMaxMentions = 10;
inline constexpr int64_t kMomentLinkDelayMs = 700;

// True when the longer side is more than three times the shorter (3:1 itself is fine).
bool momentVideoOddShape(QSize size);
bool isVideo(const PickedFile &file);
// The first web address of a text (it ends at white space or Chinese punctuation).
QString firstMomentUrl(const QString &text);
// Puts text at the cursor unless the result would be longer than the limit (in
// user-perceived characters); the new text and cursor, or none.
std::optional<std::pair<QString, int>> insertMomentText(const QString &text, int cursor, const QString &insert,
                                                        int limit);

struct MomentComposeSeams {
    // The video's length in whole seconds (0: unreadable).
    std::function<QCoro::Task<int64_t>(PickedFile)> probeSeconds;
    // The trim page for a video over 30 s: the clip as a file (its seconds set), or none.
    std::function<QCoro::Task<std::optional<PickedFile>>(PickedFile)> trim;
    // A smaller re-encode of a video above 5,000,000 bit/s, or none.
    std::function<QCoro::Task<std::optional<PickedFile>>(PickedFile)> slim;
    // The video's size, or none when not known.
    std::function<QCoro::Task<std::optional<QSize>>(PickedFile)> probeShape;
    // The first frame of a video held in memory.
    std::function<QCoro::Task<std::optional<VideoFrame>>(PickedFile)> grabCover;
    // The link service (raises ChatApiException on a refusal).
    std::function<QCoro::Task<std::optional<MomentLink>>(QString)> lookupLink;
    std::function<void(const QString &)> toast;
};

class MomentComposeState : public QObject {
    Q_OBJECT
public:
    explicit MomentComposeState(MomentComposeSeams seams, QObject *parent = nullptr);
    ~MomentComposeState() override;

    // ---- what is shown ----
    const QString &text() const { return m_text; }
    const QList<PickedFile> &pictures() const { return m_pictures; }
    const std::optional<PickedFile> &video() const { return m_video; }
    int64_t seconds() const { return m_seconds; }
    QSize videoSize() const { return m_videoSize; }
    const QByteArray &coverBytes() const { return m_coverBytes; }
    const std::optional<MomentLink> &link() const { return m_link; }
    const MomentAudience &audience() const { return m_audience; }
    const QStringList &mentions() const { return m_mentions; }
    bool busy() const { return m_busy; }
    bool hasMedia() const { return !m_pictures.isEmpty() || m_video.has_value(); }
    bool canSend() const;
    // "1801/2000" above 1800 characters, else "".
    QString counter() const;
    // Whether the page may leave without asking.
    bool leavesQuietly() const { return m_text.trimmed().isEmpty() && !hasMedia(); }

    // ---- changes ----
    QCoro::Task<void> add(QList<PickedFile> files);
    // Every change of the text (typed or an emoji put in).
    void setText(const QString &text);
    QCoro::Task<void> findLink();
    void dismissLink();
    void removePicture(int index);
    // Picture `from` taken out and put in at `to`.
    void movePicture(int from, int to);
    void removeVideo();
    void setAudience(const MomentAudience &audience);
    // False (with the toast) when reminding is not possible for a private post.
    bool mayRemind();
    void setMentions(const QStringList &userIDs);
    // The draft of the post (none, with the toast, when it may not be published yet).
    std::shared_ptr<MomentDraft> draft();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<std::optional<PickedFile>> fitVideo(PickedFile file);
    QCoro::Task<PickedFile> slimmed(PickedFile file);
    QCoro::Task<void> grabCover(PickedFile file);
    void toast(const QString &text);

    MomentComposeSeams m_seams;
    QString m_text;
    QList<PickedFile> m_pictures;
    std::optional<PickedFile> m_video;
    int64_t m_seconds = 0;
    QSize m_videoSize;
    QByteArray m_coverBytes;
    std::optional<MomentLink> m_link;
    QSet<QString> m_dismissed;
    MomentAudience m_audience;
    QStringList m_mentions;
    bool m_busy = false;
    std::unique_ptr<ClockTimer> m_linkTimer;
    int m_videoGeneration = 0;
};

} // namespace mv
