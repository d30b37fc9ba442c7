#pragma once
// The threads that read and decode network pictures for the disk image cache. Few of
// them, at low priority, so decoding never takes the processor from the UI thread or the
// display server while a list scrolls; and in the order the screen needs the pictures:
// those of rows in view first, then the newest request first (a fling's leading edge).
// A decode nobody waits for any more (its rows are gone, say a fling passed them) waits
// behind all others and runs only while the threads have nothing else to do, so the
// pictures a fling passed are in memory when the list comes back to them; a bounded
// number of those is kept, the oldest beyond ending with nothing.

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

// Lowers the calling thread (once per thread) so that its work yields to the UI thread
// and the display server: for threads that decode or scale pictures.
void lowerDecodingThread();

class PictureDecodes : public QObject {
    Q_OBJECT
public:
    // How many threads decode on a machine of that many cores: a quarter of them, at
    // least one and at most two.
    static int threadsFor(int cores);

    // `threads` < 1: threadsFor(the machine's cores).
    explicit PictureDecodes(int threads = 0, QObject *parent = nullptr);
    // Decodes under way finish first; those still waiting end with nothing.
    ~PictureDecodes() override;

    int threads() const { return m_pool.maxThreadCount(); }
    int waiting() const { return int(m_waiting.size()); }
    int running() const { return m_running; }

    // How many decodes no longer wanted are kept waiting (default 500); below 0 counts as 0.
    void setUnwantedLimit(int jobs);
    int unwantedLimit() const { return m_unwantedLimit; }

    // Runs the work on a decoding thread. `wanted` and `inView` are asked on this thread
    // when a thread is free: jobs in view go first, then the newest wanted. A job no
    // longer wanted starts only when no other job runs or is wanted, the newest first;
    // beyond the unwanted limit the oldest of them end with nothing and their work never
    // runs. A job wanted again takes its place among the wanted. Empty functions: always
    // wanted, never in view.
    QFuture<std::optional<QImage>> run(std::function<QImage()> work, std::function<bool()> wanted = {},
                                       std::function<bool()> inView = {});

private:
    struct Job;
    void dispatch();
    void finished();

    QThreadPool m_pool;
    std::vector<std::shared_ptr<Job>> m_waiting;
    int m_running = 0;
    int m_unwantedLimit = 500;
    uint64_t m_sequence = 0;
};

} // namespace mv
