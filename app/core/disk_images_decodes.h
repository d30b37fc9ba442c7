#pragma once
// The threads that read and decode network pictures for the disk image cache. Few of
// them, at low priority, so decoding never takes the processor from the UI thread or the
// display server while a list scrolls; and in the order the screen needs the pictures:
// those of rows in view first, then the newest request first (a fling's leading edge).
// A decode nobody waits for any more (its rows are gone) never runs.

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

    // Runs the work on a decoding thread. `wanted` and `inView` are asked on this thread
    // when a thread is free: a job no longer wanted ends with nothing and its work never
    // runs; jobs in view go first, then the newest. Empty functions: always wanted,
    // never in view.
    QFuture<std::optional<QImage>> run(std::function<QImage()> work, std::function<bool()> wanted = {},
                                       std::function<bool()> inView = {});

private:
    struct Job;
    void dispatch();
    void finished();

    QThreadPool m_pool;
    std::vector<std::shared_ptr<Job>> m_waiting;
    int m_running = 0;
    uint64_t m_sequence = 0;
};

} // namespace mv
