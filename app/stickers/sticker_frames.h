#pragma once
// Where a sticker's pictures come from: the still picture of a view, and the moving
// frames that every view of one sticker at one pixel size shares. Vector animations are
// parsed and drawn by rlottie, animated pictures decoded by Qt's image readers; both
// work off the UI thread. A source plays only while one of its views is on screen.

#include "services/sticker.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace mv::stickers {

// The largest vector animation a sticker may inflate to, and the largest picture it may
// decode to (pixels across all frames): beyond either the sticker shows as broken.
inline constexpr qsizetype kMaxInflated = 10 * 1024 * 1024;
inline constexpr qint64 kMaxDecodedPixels = 64LL * 1024 * 1024 / 4;
// At most this many parsed vector animations are kept.
inline constexpr int kMaxCompositions = 80;

// The JSON text of a vector sticker's bytes: gzip-compressed bytes inflated (at most
// `cap` bytes out), others as they are (when not larger than `cap`); none when too large
// or damaged.
std::optional<QByteArray> stickerJson(const QByteArray &bytes, qsizetype cap = kMaxInflated);

// One parsed vector animation (shared by the frame sources drawing it).
struct Composition {
    std::string json;
    QString key;
    double frameRate = 30;
    size_t frames = 0;
};
using CompositionPtr = std::shared_ptr<const Composition>;

// The vector animations by address, least recently used first.
class CompositionCache {
public:
    enum class State { Pending, Ready, Failed };
    static CompositionCache &instance();
    // Asks for the animation at the address; done runs once it is ready (null: failed),
    // at once when it is known. A failed load is forgotten, so the next ask tries again.
    void get(const QString &url, QObject *context, std::function<void(CompositionPtr)> done);
    int size() const { return int(m_order.size()); }
    bool holds(const QString &url) const { return m_entries.contains(url); }
    QStringList order() const { return m_order; }
    // Test seam: the bytes of an address (default: the network image cache).
    using Fetch = std::function<void(const QString &, QObject *, std::function<void(std::optional<QByteArray>)>)>;
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    void clear();

private:
    struct Entry {
        int serial = 0;
        CompositionPtr ready;
        bool pending = true;
        QList<std::pair<QPointer<QObject>, std::function<void(CompositionPtr)>>> waiters;
    };
    void touch(const QString &url);
    void settle(const QString &url, int serial, CompositionPtr made);

    QHash<QString, std::shared_ptr<Entry>> m_entries;
    QStringList m_order;
    int m_serial = 0;
    Fetch m_fetch;
    QObject m_context;
};

// The moving frames of one sticker at one pixel size.
class FrameSource : public QObject {
    Q_OBJECT
public:
    // The shared source of the sticker at the size (made on first use).
    static std::shared_ptr<FrameSource> of(const Sticker &sticker, int px);
    static int liveSources();
    ~FrameSource() override;

    enum class State { Loading, Ready, Broken };
    State state() const { return m_state; }
    QImage frame() const { return m_frame; }
    // A view shows the frames (or no longer does); the source plays while any of them is
    // on screen.
    void attach(QWidget *view);
    void detach(QWidget *view);
    void wake();
    // Starts again from the first frame.
    void restart();
    // Bytes of decoded frames held.
    qint64 heldBytes() const;

Q_SIGNALS:
    void updated();

private:
    FrameSource(const Sticker &sticker, int px);
    void start();
    void tick();
    bool anyoneLooks() const;
    void renderNext();

    Sticker m_sticker;
    int m_px;
    State m_state = State::Loading;
    QImage m_frame;
    QSet<QWidget *> m_views;
    QTimer m_timer; // animated pictures (vector animations step on one shared clock)
    // Vector animations: the composition, the frame due and whether a render runs.
    CompositionPtr m_composition;
    std::shared_ptr<void> m_player; // rlottie::Animation, used by one render at a time
    size_t m_next = 0;
    bool m_rendering = false;
    // A vector frame drawn while playing waits for the shared clock's tick, so every
    // playing animation changes in the same window repaint.
    QImage m_drawn;
    // Animated pictures: every frame with its delay (ms).
    QList<std::pair<QImage, int>> m_frames;
    qsizetype m_at = 0;
};

// The still picture of a vector sticker: its frame at 0.33, drawn once per size.
void stillFrame(const Sticker &sticker, int px, QObject *context, std::function<void(QImage)> done);

} // namespace mv::stickers
