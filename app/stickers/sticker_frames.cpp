/*
 * Turns sticker files into images to show: one still frame at a given size, or a running sequence
 * shared by the views that show the same sticker at the same size. Vector stickers pass through
 * the composition cache, which loads and unpacks the JSON, and then through a player that draws
 * one frame ahead of the display; other formats are decoded whole into a list of frames with
 * delays. Parsing, drawing and decoding run on pool threads, while caches, source states and
 * callbacks belong to the UI thread, so only the job queue needs a lock. A source moves while it
 * is ready and some attached view can be seen, and has to be woken again once it has gone to
 * sleep.
 */
#include "stickers/sticker_frames.h"

#include "ui/toolkit/net_image.h"

#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QMutex>
#include <QThreadPool>
#include <QWidget>
#include <QWindow>

#include <rlottie.h>
#include <zlib.h>

#include <cmath>

namespace mv::stickers {

namespace {

// The sticker work of the pool (parsing, drawing and decoding), handed over in batches.
// A frame that brings many new stickers into view, or many animations stepping at once,
// would otherwise wake a pool thread and then the UI thread once per sticker: here the
// jobs queue up and a few workers drain them, and finished results come back to the UI
// thread in one event for all that finished meanwhile.
class StickerWork : public QObject {
public:
    struct Job {
        std::function<void()> run;     // on a worker
        std::function<void()> deliver; // on the UI thread, when the context lives
        // Becomes null by itself when the object is destroyed, which is how a late result gets
        // dropped.
        QPointer<QObject> context;
    };

    // The object lives in the thread that calls this first, and handOver runs there, so the first
    // call has to come from the UI thread.
    static StickerWork &instance()
    {
        // Never destroyed: workers may still hold it while the program ends.
        static StickerWork *work = new StickerWork;
        return *work;
    }

    // Queues the job and starts at most one more worker. The target is the waiting jobs divided by
    // four, rounded up and capped: 1 waiting job asks for 1 worker, 5 ask for 2. Running workers
    // pick up whatever is added later, so returning early leaves no job behind.
    void submit(Job job)
    {
        QMutexLocker lock(&m_mutex);
        m_todo.append(std::move(job));
        // One worker per few waiting jobs, up to the pool's size less the UI's core.
        const int wanted = std::min(m_maxWorkers, int((m_todo.size() + kJobsPerWorker - 1) / kJobsPerWorker));
        if (m_workers >= wanted)
            return;
        ++m_workers;
        lock.unlock();
        QThreadPool::globalInstance()->start([this] { drain(); });
    }

private:
    static constexpr qsizetype kJobsPerWorker = 4;

    // One thread fewer than the pool allows, but at least 1, so that a pool of a single thread
    // still gets its work done.
    StickerWork() : m_maxWorkers(std::max(1, QThreadPool::globalInstance()->maxThreadCount() - 1)) {}

    void drain()
    {
        for (;;) {
            QMutexLocker lock(&m_mutex);
            // The empty check and the worker count change under one lock. A job submitted just
            // after it therefore sees the lower count and starts a new worker, instead of relying
            // on one that is about to leave.
            if (m_todo.isEmpty()) {
                --m_workers;
                return;
            }
            Job job = m_todo.takeFirst();
            // The job runs unlocked, so other workers can take jobs and the UI thread can submit
            // without waiting for a parse or a draw.
            lock.unlock();
            job.run();
            lock.relock();
            m_done.append(std::move(job));
            if (m_done.size() == 1) // the first since the last hand-over asks for one
                QMetaObject::invokeMethod(this, &StickerWork::handOver, Qt::QueuedConnection);
        }
    }

    void handOver()
    {
        QList<Job> done;
        {
            // The lock covers just the swap. A deliver callback may submit new work, which takes
            // the same mutex and would deadlock if it were still held. Leaving m_done empty also
            // makes the next finished job post a new hand-over.
            QMutexLocker lock(&m_mutex);
            done.swap(m_done);
        }
        // The context is tested right before its own callback, because an earlier callback in the
        // batch may have destroyed it.
        for (Job &job : done)
            if (job.context)
                job.deliver();
    }

    // Guards m_todo, m_done and m_workers, which both the submitting thread and the workers
    // change.
    QMutex m_mutex;
    QList<Job> m_todo;
    QList<Job> m_done;
    int m_workers = 0;
    const int m_maxWorkers;
};

// Runs work on the pool and hands its result to then on the UI thread, unless the
// context went away meanwhile.
template <typename T, typename Work, typename Then> void offThread(QObject *context, Work work, Then then)
{
    // Shared by both closures: the worker fills it in run, and deliver moves it out later on the
    // UI thread. The mutex taken between the two makes the written value visible there. T must be
    // default constructible.
    auto result = std::make_shared<T>();
    StickerWork::Job job;
    job.run = [result, work = std::move(work)]() mutable { *result = work(); };
    job.deliver = [result, then = std::move(then)]() mutable { then(std::move(*result)); };
    job.context = context;
    StickerWork::instance().submit(std::move(job));
}

// Gives null when rlottie cannot parse the JSON, so callers test the result before they draw. The
// last argument keeps rlottie's own model cache out of it.
std::shared_ptr<rlottie::Animation> playerOf(const Composition &c)
{
    // Each player parses its own copy: rlottie draws one frame of an animation at a time.
    return std::shared_ptr<rlottie::Animation>(rlottie::Animation::loadFromData(c.json, {}, {}, false).release());
}

QImage drawFrame(rlottie::Animation &player, size_t frameNo, int px)
{
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(px), size_t(px),
                             size_t(image.bytesPerLine()));
    // Draws on the calling thread and returns when the pixels are complete, so the image can be
    // handed on at once. The surface only borrows the image's memory.
    player.renderSync(frameNo, surface);
    return image;
}

// One clock for every playing vector animation: they all step on the same tick, so
// their frames are drawn in one batch and the window repaints once for all of them,
// not once per animation at its own moment.
class VectorClock : public QObject {
public:
    static VectorClock &instance()
    {
        static VectorClock clock;
        return clock;
    }
    // Joining again under the same source replaces its step. The timer runs just while there is
    // something to step.
    void join(QObject *source, std::function<void()> step)
    {
        m_steps.insert(source, std::move(step));
        if (!m_timer.isActive())
            m_timer.start();
    }
    void leave(QObject *source)
    {
        m_steps.remove(source);
        if (m_steps.isEmpty())
            m_timer.stop();
    }
    bool holds(QObject *source) const { return m_steps.contains(source); }

private:
    VectorClock()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        // Integer division gives 33 ms, a little over 30 ticks a second.
        m_timer.setInterval(1000 / 30);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A step may leave the clock: walk a copy.
            const auto steps = m_steps;
            // Each source is looked up again before its step runs: an earlier step may have made
            // it leave, or even destroyed it, and the copied step would then call into a dead
            // object.
            for (auto it = steps.cbegin(); it != steps.cend(); ++it)
                if (m_steps.contains(it.key()))
                    it.value()();
        });
    }
    QHash<QObject *, std::function<void()>> m_steps;
    QTimer m_timer;
};

// Holds weak pointers, so the table does not keep a source alive; whoever got it from
// FrameSource::of does. A source takes its entry out when it is destroyed.
QHash<QString, std::weak_ptr<FrameSource>> &sources()
{
    static QHash<QString, std::weak_ptr<FrameSource>> table;
    return table;
}

// The size is part of the key, so one sticker shown at 64 and at 128 pixels has two separate
// entries.
QString sourceKey(const Sticker &sticker, int px) { return sticker.url() + QLatin1Char('@') + QString::number(px); }

void fetchBytes(const QString &url, QObject *context, std::function<void(std::optional<QByteArray>)> done)
{
    // When the load is not taken on, done is called with no bytes before this function returns, so
    // callers handle that like a failed download.
    if (!loadNetBytes(url, context, done))
        done(std::nullopt);
}

struct Decoded {
    bool ok = false;
    // Each picture with the time it stays on screen, in milliseconds.
    QList<std::pair<QImage, int>> frames;
};

// Every frame of an animated (or still) picture, fitted into px × px.
Decoded decodeFrames(const QByteArray &bytes, int px)
{
    Decoded out;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is checked before any pixels are decoded, so a huge picture costs nothing. The
    // product is taken in 64 bits because two large int sides would overflow.
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxDecodedPixels)
        return out;
    // Keeps the proportions: 512 × 256 fitted into 128 gives 128 × 64, and each frame then adds
    // 8192 pixels to the total.
    const QSize fitted = size.scaled(px, px, Qt::KeepAspectRatio);
    const qint64 perFrame = qint64(fitted.width()) * fitted.height();
    qint64 total = 0;
    while (reader.canRead()) {
        total += perFrame;
        if (total > kMaxDecodedPixels)
            return {}; // a picture that would not fit in memory shows as broken
        reader.setScaledSize(fitted);
        QImage frame = reader.read();
        // A frame that cannot be read ends the sequence, but the frames before it are kept and
        // still count as a success.
        if (frame.isNull())
            break;
        // A missing or zero delay becomes 100 ms and a very short one is raised to 20 ms: 0 gives
        // 100, 10 gives 20, 40 stays 40. The timer is thus never set to an interval near zero.
        out.frames.append({frame.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                           std::max(20, reader.nextImageDelay() > 0 ? reader.nextImageDelay() : 100)});
        if (!reader.supportsAnimation())
            break;
    }
    out.ok = !out.frames.isEmpty();
    return out;
}

} // namespace

// Gives the JSON of a sticker, inflated when the bytes start with the gzip mark and unchanged
// otherwise. The cap applies to the resulting size in both cases; none means too large, damaged or
// cut off.
std::optional<QByteArray> stickerJson(const QByteArray &bytes, qsizetype cap)
{
    const bool gzip = bytes.size() > 2 && uchar(bytes[0]) == 0x1F && uchar(bytes[1]) == 0x8B;
    if (!gzip)
        return bytes.size() <= cap ? std::optional<QByteArray>(bytes) : std::nullopt;
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    zs.avail_in = uInt(bytes.size());
    QByteArray out;
    char chunk[64 * 1024];
    int status = Z_OK;
    while (status == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        status = inflate(&zs, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const qsizetype made = qsizetype(sizeof chunk - zs.avail_out);
        // Tested before appending, so the output does not grow past the cap. With a cap of 100000,
        // a first chunk of 65536 is kept, and a second of 40000 would make 105536 and is refused.
        if (out.size() + made > cap) {
            status = Z_MEM_ERROR; // more than any sticker needs: refused, not inflated on
            break;
        }
        out.append(chunk, made);
        if (made == 0 && zs.avail_in == 0 && status == Z_OK) {
            status = Z_DATA_ERROR; // the stream ends before its end mark
            break;
        }
    }
    // The loop is left by break or by its status, not by return, so zlib's state is released on
    // every way out.
    inflateEnd(&zs);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// ---------------------------------------------------------------- compositions

CompositionCache &CompositionCache::instance()
{
    static CompositionCache cache;
    return cache;
}

// Loads already running are not cancelled: their closures hold the entry, so those waiting still
// get an answer, though the result is no longer cached.
void CompositionCache::clear()
{
    m_entries.clear();
    m_order.clear();
}

// m_order runs from the least to the most recently used address, and get evicts from its front.
void CompositionCache::touch(const QString &url)
{
    m_order.removeOne(url);
    m_order.append(url);
}

// A finished entry answers before this returns, so callers must be ready for done to run inside
// the call. An unfinished one adds the caller to its waiters, so several askers share one download
// and one parse.
void CompositionCache::get(const QString &url, QObject *context, std::function<void(CompositionPtr)> done)
{
    if (const auto it = m_entries.constFind(url); it != m_entries.cend()) {
        touch(url);
        const std::shared_ptr<Entry> entry = *it;
        if (!entry->pending) {
            done(entry->ready);
            return;
        }
        entry->waiters.append({QPointer<QObject>(context), std::move(done)});
        return;
    }
    const auto entry = std::make_shared<Entry>();
    // Tells this load apart from a later one for the same address, which can start after an
    // eviction or a clear while this one is still running.
    entry->serial = ++m_serial;
    entry->waiters.append({QPointer<QObject>(context), std::move(done)});
    m_entries.insert(url, entry);
    m_order.append(url);
    // An evicted entry may still be loading. settleWith holds it, so its waiters are answered all
    // the same.
    while (m_order.size() > kMaxCompositions)
        m_entries.remove(m_order.takeFirst());
    const int serial = entry->serial;
    const auto settleWith = [this, url, entry, serial](CompositionPtr made) {
        // The entry is settled before any waiter is called, so a waiter that asks for the same
        // address again gets the result at once or, after a failure, starts a new load.
        entry->pending = false;
        entry->ready = made;
        // A failed load leaves nothing behind (unless a newer load took the place).
        if (!made) {
            const auto it = m_entries.constFind(url);
            if (it != m_entries.cend() && (*it)->serial == serial) {
                m_entries.remove(url);
                m_order.removeOne(url);
            }
        }
        const auto waiters = std::exchange(entry->waiters, {});
        for (const auto &[ctx, fn] : waiters)
            if (ctx)
                fn(made);
    };
    // Loading and parsing use the cache's own context, not the asker's, so the work goes on for
    // the other waiters when the first asker is destroyed.
    const auto got = [this, url, settleWith](std::optional<QByteArray> bytes) {
        if (!bytes) {
            settleWith(nullptr);
            return;
        }
        offThread<CompositionPtr>(
            &m_context,
            [bytes = *bytes, url]() -> CompositionPtr {
                const std::optional<QByteArray> json = stickerJson(bytes);
                if (!json)
                    return nullptr;
                auto made = std::make_shared<Composition>();
                made->json = json->toStdString();
                made->key = url;
                const std::shared_ptr<rlottie::Animation> player = playerOf(*made);
                // A composition without frames counts as a failure, so the later frame arithmetic
                // has something to choose from.
                if (!player || player->totalFrame() == 0)
                    return nullptr;
                made->frameRate = player->frameRate() > 0 ? player->frameRate() : 30;
                made->frames = player->totalFrame();
                return made;
            },
            settleWith);
    };
    if (m_fetch)
        m_fetch(url, &m_context, got);
    else
        fetchBytes(url, &m_context, got);
}

// ---------------------------------------------------------------- still frames

void stillFrame(const Sticker &sticker, int px, QObject *context, std::function<void(QImage)> done)
{
    // The limit and the costs are both in bytes. A 128 × 128 frame takes 65536, so about 256 of
    // that size fit before the least recently used are dropped.
    static QCache<QString, QImage> stills(16 * 1024 * 1024);
    const QString key = sourceKey(sticker, px);
    if (const QImage *hit = stills.object(key)) {
        done(*hit);
        return;
    }
    CompositionCache::instance().get(sticker.url(), context, [context, px, key, done](CompositionPtr c) {
        if (!c) {
            done(QImage());
            return;
        }
        offThread<QImage>(
            context,
            [c, px] {
                const std::shared_ptr<rlottie::Animation> player = playerOf(*c);
                // Draws the frame a third of the way through the animation. The player is made for
                // this one picture and dropped afterwards.
                return player ? drawFrame(*player, player->frameAtPos(0.33), px) : QImage();
            },
            [key, done](QImage image) {
                // A failed drawing is passed on as a null image but not stored, so the next
                // request tries again. The cache takes ownership of the new QImage.
                if (!image.isNull())
                    stills.insert(key, new QImage(image), int(image.sizeInBytes()));
                done(image);
            });
    });
}

// ---------------------------------------------------------------- frame sources

std::shared_ptr<FrameSource> FrameSource::of(const Sticker &sticker, int px)
{
    const QString key = sourceKey(sticker, px);
    if (std::shared_ptr<FrameSource> live = sources().value(key).lock())
        return live;
    // Entered in the table before start, because a cached composition makes start call back at
    // once. The caller has to keep the returned pointer, as the table alone does not hold the
    // source.
    std::shared_ptr<FrameSource> made(new FrameSource(sticker, px));
    sources().insert(key, made);
    made->start();
    return made;
}

int FrameSource::liveSources()
{
    int n = 0;
    for (const auto &weak : std::as_const(sources()))
        n += weak.expired() ? 0 : 1;
    return n;
}

FrameSource::FrameSource(const Sticker &sticker, int px) : m_sticker(sticker), m_px(std::max(1, px))
{
    // This timer paces pictures with decoded frames; vector animations step on VectorClock
    // instead.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

FrameSource::~FrameSource()
{
    // The clock's step captures this, so it has to go before the object does.
    VectorClock::instance().leave(this);
    const QString key = sourceKey(m_sticker, m_px);
    // The entry is removed only if expired: a new source may already have been registered under
    // the same key, and that one must stay.
    if (const auto it = sources().constFind(key); it != sources().cend() && it->expired())
        sources().remove(key);
}

void FrameSource::start()
{
    if (m_sticker.fmt == QLatin1String("tgs")) {
        CompositionCache::instance().get(m_sticker.url(), this, [this](CompositionPtr c) {
            if (!c) {
                m_state = State::Broken;
                emit updated();
                return;
            }
            m_composition = c;
            offThread<std::shared_ptr<rlottie::Animation>>(
                this, [c] { return playerOf(*c); },
                [this](std::shared_ptr<rlottie::Animation> player) {
                    if (!player) {
                        m_state = State::Broken;
                        emit updated();
                        return;
                    }
                    // The state is set before wake, which does nothing until the source is Ready.
                    // m_frame is still null at this point, so the first drawing is shown as soon
                    // as it arrives.
                    m_player = player;
                    m_state = State::Ready;
                    renderNext();
                    wake();
                });
        });
        return;
    }
    fetchBytes(m_sticker.url(), this, [this](std::optional<QByteArray> bytes) {
        if (!bytes) {
            m_state = State::Broken;
            emit updated();
            return;
        }
        offThread<Decoded>(this, [bytes = *bytes, px = m_px] { return decodeFrames(bytes, px); },
                           [this](Decoded decoded) {
                               if (!decoded.ok) {
                                   m_state = State::Broken;
                                   emit updated();
                                   return;
                               }
                               // A successful decode has at least one frame, so first() has
                               // something to return here.
                               m_frames = decoded.frames;
                               m_at = 0;
                               m_frame = m_frames.first().first;
                               m_state = State::Ready;
                               emit updated();
                               wake();
                           });
    });
}

// The view must be detached before it is destroyed, because anyoneLooks calls into every attached
// view.
void FrameSource::attach(QWidget *view)
{
    m_views.insert(view);
    wake();
}

void FrameSource::detach(QWidget *view)
{
    m_views.remove(view);
    if (m_views.isEmpty()) {
        m_timer.stop();
        VectorClock::instance().leave(this);
    }
}

bool FrameSource::anyoneLooks() const
{
    for (QWidget *v : m_views) {
        if (!v->isVisible())
            continue;
        // A minimised window can still report itself visible, so its state is tested too. The
        // visible region then rules out views that are scrolled away or clipped.
        const QWidget *w = v->window();
        if (!w->isVisible() || (w->windowState() & Qt::WindowMinimized))
            continue;
        if (!v->visibleRegion().isEmpty())
            return true;
    }
    return false;
}

// May be called at any time: it does nothing if the source is not ready, already runs, has a
// single frame or is not seen. As tick stops the source once nobody looks, this has to be called
// when a view shows again.
void FrameSource::wake()
{
    if (m_state != State::Ready || m_timer.isActive() || VectorClock::instance().holds(this))
        return;
    const bool moving = m_player || m_frames.size() > 1;
    if (!moving || !anyoneLooks())
        return;
    if (m_player) {
        VectorClock::instance().join(this, [this] { tick(); });
        return;
    }
    if (!m_player)
        m_timer.setInterval(m_frames.at(m_at).second);
    m_timer.start();
}

void FrameSource::restart()
{
    m_next = 0;
    m_at = 0;
    m_drawn = QImage(); // a frame drawn before the restart is not shown
    if (!m_frames.isEmpty()) {
        m_frame = m_frames.first().first;
        emit updated();
    }
    // Not while a drawing is under way, since a player draws one frame at a time.
    if (m_player && !m_rendering)
        renderNext();
    wake();
}

qint64 FrameSource::heldBytes() const
{
    qint64 n = m_frame.sizeInBytes() + m_drawn.sizeInBytes();
    for (const auto &f : m_frames)
        n += f.first.sizeInBytes();
    return n;
}

void FrameSource::tick()
{
    if (!anyoneLooks()) {
        // nobody sees it: no work until a view shows again
        m_timer.stop();
        VectorClock::instance().leave(this);
        return;
    }
    // Shows the frame drawn since the last tick and orders the next, which keeps drawing one frame
    // ahead. If the worker is late, m_drawn is null and the old frame stays on screen instead of
    // blocking the UI thread.
    if (m_player) {
        if (!m_drawn.isNull()) {
            m_frame = std::exchange(m_drawn, QImage());
            emit updated();
        }
        if (!m_rendering)
            renderNext();
        return;
    }
    if (m_frames.size() < 2)
        return;
    m_at = (m_at + 1) % m_frames.size();
    m_frame = m_frames.at(m_at).first;
    // Frames can have different delays, so the interval is set anew to that of the frame now
    // shown.
    m_timer.setInterval(m_frames.at(m_at).second);
    emit updated();
}

void FrameSource::renderNext()
{
    if (!m_player || !m_composition)
        return;
    // The animation's own frames shown at 30 a second.
    const double step = m_composition->frameRate / 30.0;
    const size_t total = std::max<size_t>(1, m_composition->frames);
    // m_next counts ticks, not frames. At 60 frames a second the step is 2, so ticks 0, 1, 2 draw
    // frames 0, 2, 4; with 120 frames, tick 59 draws 118 and the count returns to 0. At 24 a
    // second the step is 0.8 and ticks 0 to 3 draw 0, 0, 1, 2.
    const size_t frameNo = size_t(std::floor(double(m_next) * step)) % total;
    m_next = (double(m_next + 1) * step >= double(total)) ? 0 : m_next + 1;
    m_rendering = true;
    const auto player = std::static_pointer_cast<rlottie::Animation>(m_player);
    // The worker holds the player and a copy of the size, not the source, so the source may be
    // destroyed during a drawing; its result is then dropped.
    offThread<QImage>(this, [player, frameNo, px = m_px] { return drawFrame(*player, frameNo, px); },
                      [this](QImage image) {
                          m_rendering = false;
                          // With a frame on screen and the clock running, the image waits for the
                          // tick. Otherwise, as with the first frame, it is shown now, since no
                          // tick may be coming.
                          if (!m_frame.isNull() && VectorClock::instance().holds(this)) {
                              m_drawn = image; // shown on the clock's next tick, with the others
                              return;
                          }
                          m_frame = image;
                          emit updated();
                      });
}

} // namespace mv::stickers
