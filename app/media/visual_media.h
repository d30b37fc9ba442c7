#pragma once
// The pictures of picture and video messages, shared by every view that shows them:
// the process-wide visual caches (first frames of videos and their jobs, aspect
// ratios, the bytes of pictures sent from this device, the picture sources made per
// message), the first frame of a video, the picture source of a picture, and the box
// a picture is drawn in.
//
// A picture source is a recipe (key, and bytes, a local file or a network address, at
// a width); its decoded pixels live only in the bounded picture caches, never here.
// Only http and https addresses are ever read; a local file is read only when it comes
// from the app's own records (the remembered media files).

#include "bridge/bridge.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace mv {

class DownloadCenter;
class TextMessage;

// Where the pixels of a picture come from.
struct PictureSource {
    QString key;      // the providers key ("b:", "f:", "u:" or "v:" + media cache key)
    QByteArray bytes; // encoded picture bytes, or
    QString file;     // a local file of the app's own records, or
    QString url;      // a network address (as the message stores it)
    int width = 0;    // decode at most this wide (0: own size)
    bool operator==(const PictureSource &) const = default;
};

// Decodes the source (off the UI thread; a network address through the disk image
// cache) and gives the picture to `done`, a null image on failure. Nothing arrives
// once the context is gone. A source decoded before arrives at once from the bounded
// picture cache.
void loadPicture(const PictureSource &source, QObject *context, std::function<void(const QImage &)> done);
// The decoded picture of a bytes or file source when the picture cache still holds it.
QImage cachedPicture(const PictureSource &source);

class VisualCaches : public QObject {
    Q_OBJECT
public:
    // How a first frame is made: the program's video frames unless a test replaces it.
    // `url` is already made reachable (Endpoints::media) and is http or https.
    using FrameGrabber = std::function<QCoro::Task<std::optional<VideoFrame>>(QString url, QByteArray bytes)>;

    explicit VisualCaches(QObject *parent = nullptr);

    void setFrameGrabber(FrameGrabber grabber) { m_grab = std::move(grabber); }

    // The first frame of a video message, made once per media cache key (a job that
    // gave none keeps giving none until clear()).
    QCoro::Task<std::optional<VideoFrame>> videoFrameOf(TextMessage message);
    std::optional<VideoFrame> frame(const QString &key) const;
    int frameJobCount() const { return int(m_frameJobs.size()); }

    std::optional<double> ratio(const QString &key) const;
    void setRatio(const QString &key, double ratio);

    QByteArray sentBytes(const QString &key) const { return m_sentBytes.value(key); }
    void setSentBytes(const QString &key, const QByteArray &bytes);

    // The source under the providers key, made by `make` when absent.
    PictureSource provider(const QString &key, const std::function<PictureSource()> &make);
    bool hasProvider(const QString &key) const { return m_providers.contains(key); }

    // Empties every map.
    void clear();
    // Bytes held: every frame and every sent picture.
    int64_t bytes() const;

private:
    struct FrameJob;
    std::shared_ptr<FrameJob> jobFor(const QString &key);
    using FrameTask = QCoro::Task<std::optional<VideoFrame>>;
    static FrameTask runJob(std::shared_ptr<FrameJob> job, std::function<FrameTask()> work);
    static FrameTask settleJob(std::shared_ptr<FrameJob> job, std::function<FrameTask()> work);
    static FrameTask grabBytes(QPointer<VisualCaches> self, FrameGrabber grab, QByteArray bytes, QString key);
    static FrameTask grabUrl(QPointer<VisualCaches> self, FrameGrabber grab, QString url,
                             std::shared_ptr<FrameJob> fromBytes, QString key);

    FrameGrabber m_grab;
    QHash<QString, VideoFrame> m_frames;
    QHash<QString, std::shared_ptr<FrameJob>> m_frameJobs;
    QHash<QString, double> m_ratios;
    QHash<QString, QByteArray> m_sentBytes;
    QHash<QString, PictureSource> m_providers;
};

// The picture source of a picture message: its bytes (decoded at most 720 wide), else
// the remembered local file of its address, else its network picture at width 720;
// none for no bytes and no address. `center` may be null (no remembered files).
std::optional<PictureSource> photoOf(DownloadCenter *center, const QString &key, const QByteArray &bytes,
                                     const QString &url);
// The picture the viewer shows at once: a video's cached first frame, or the picture
// source of a picture.
std::optional<PictureSource> mediaPreview(DownloadCenter *center, const TextMessage &message);

// Whether the message is a video (else a picture).
bool isVideoMessage(const TextMessage &message);

// The largest width pictures are decoded at.
inline constexpr int kVisualDecodeWidth = 720;
// The widest a picture box is drawn (visualBoxSize), in device pixels for the ratio of
// device pixels to the box's logical ones (the UI scale times the pixel ratio).
int visualDrawWidth(double pixelsPerLogical);

// The picture box for a ratio (width ÷ height) in a granted width: at most 340 wide,
// at most square, at least 160 high (when narrower than 160, square).
QSizeF visualBoxSize(double ratio, double width);
// Whether a picture of the ratio fills the box without a backdrop (their ratios differ
// by less than 3 %).
bool pictureFitsBox(std::optional<double> ratio, const QSizeF &box);
// The rectangle a picture of the given pixel size takes inside the box: scaled to fit,
// whole, centred.
QRectF fittedPictureRect(const QSizeF &picture, const QRectF &box);
// Minutes (at least two digits) ":" seconds: 5 → "00:05", 3725 → "62:05".
QString clock(int64_t seconds);
// A length in milliseconds in whole seconds as a message carries a video's length:
// rounded half away from zero (2.5 s → 3, 2.4 s → 2), as the program reads a picked
// video's length. The viewer's clocks use it too, so that one video reads the same
// length on its bubble and in the viewer.
int64_t wholeSeconds(int64_t ms);

// The soft backdrop (also the placeholder) of a picture's box: a small blurred picture
// per theme, made once in the process; paintVisualBackdrop draws it stretched over the
// box.
QImage visualBackdrop(bool dark);
void paintVisualBackdrop(QPainter &p, const QRectF &box, bool dark);
// How many backdrops were made in this process (for tests of the cache).
int visualBackdropsMade();

} // namespace mv
