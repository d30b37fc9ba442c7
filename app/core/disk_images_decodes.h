#pragma once
// The threads that read and decode network pictures for the disk image cache. Few of
// them, and in the order the screen needs the pictures: those of rows in view first,
// then the newest request first (a fling's leading edge). A decode nobody waits for any
// more (its rows are gone, say a fling passed them) waits behind all others and runs only
// while the threads have nothing else to do, so the pictures a fling passed are in
// memory when the list comes back to them; a bounded number of those is kept, the oldest
// beyond ending with nothing.
//
// Decoding must never take the processor from the UI thread or the display server's
// replies while a list scrolls. A low priority is not enough for that: the scheduler lets
// a running thread finish its turn before a thread it woke (the one that reads the
// display server's replies) gets the core, a delay of a few milliseconds in a frame. So
// on Linux the decoding threads run in the idle class, which gives the core away at once.
// That class runs only on a core no one else wants: on a machine whose cores are all busy
// a decode could wait for seconds. A decode that has run a while with little processor
// time is therefore run again on a backup thread of the ordinary low priority (whichever
// run ends first answers); while a starved run holds its thread, and for a few seconds
// after, the backup threads take the new decodes.

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

class ClockTimer;

// Lowers the calling thread (once per thread) so that its work yields to the UI thread
// and the display server: for threads that decode or scale pictures.
void lowerDecodingThread();

// True inside a decode whose decodes are closing (their owner is going away): a picture
// decoded then reads no further and comes out null, instead of holding the program's
// exit while a thread the machine gives little time finishes it. False outside a decode.
bool decodesClosing();

// How long a decode on an idle-class thread runs before it counts as starved when it has
// had under half of that time on a core, and how long after the last sign of a starved
// run the backup threads take the new decodes.
inline constexpr int64_t kDecodeRescueMs = 250;
inline constexpr int64_t kDecodeBackupMs = 3000;

class PictureDecodes : public QObject {
    Q_OBJECT
public:
    // How many threads decode on a machine of that many cores: a quarter of them, at
    // least one and at most two.
    static int threadsFor(int cores);

    // `threads` < 1: threadsFor(the machine's cores).
    explicit PictureDecodes(int threads = 0, QObject *parent = nullptr);
    // Decodes still waiting end with nothing; those under way are told to close (see
    // decodesClosing()) and their answers are given first.
    ~PictureDecodes() override;

    int threads() const { return m_pool.maxThreadCount(); }
    int waiting() const { return int(m_waiting.size()); }
    // Decodes started and not ended yet (a starved one run again counts once).
    int running() const { return m_running; }
    // Decodes run again on a backup thread since the start.
    int rescued() const { return m_rescued; }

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
    struct Running;
    void dispatch();
    void start(std::shared_ptr<Job> job, bool backup);
    void runEnded(const std::shared_ptr<Job> &job, bool backup, bool first);
    void checkStarved();
    bool backupsTakeNew() const;

    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    QThreadPool m_pool;   // idle class where the system has one
    QThreadPool m_backup; // low priority: decodes starved on the idle ones
    std::vector<std::shared_ptr<Job>> m_waiting;
    std::vector<Running> m_onIdle; // decodes under way on m_pool
    int m_idleBusy = 0;            // threads of each pool at work
    int m_backupBusy = 0;
    int64_t m_backupUntilMs = 0;
    int m_rescued = 0;
    std::unique_ptr<ClockTimer> m_watch;
    int m_running = 0;
    int m_unwantedLimit = 500;
    uint64_t m_sequence = 0;
};

} // namespace mv
