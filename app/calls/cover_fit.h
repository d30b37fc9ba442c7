#pragma once
// Video frames fitted to the box they are shown in, off the UI thread: each frame is
// scaled once to cover the box (cropped about its centre, mirrored when asked), so that
// painting it is a plain copy. One fitting runs at a time; a frame offered meanwhile
// waits, and a newer one replaces it.

#include <QFutureWatcher>
#include <QImage>
#include <QObject>

#include <optional>

namespace mv {

// The part of a frame that covers a box of this size, scaled to it, mirrored when asked.
QImage coverFitted(const QImage &frame, QSize box, bool mirror);

class CoverFit : public QObject {
    Q_OBJECT
public:
    explicit CoverFit(QObject *parent = nullptr);
    ~CoverFit() override;

    // Fits this frame next (box in device pixels).
    void offer(const QImage &frame, QSize box, bool mirror);
    // The last fitted frame, when it was fitted to this box with this mirroring; else null.
    QImage fittedFor(QSize box, bool mirror) const;
    // The last fitted frame whatever its box (null before the first, or after clear()).
    QImage last() const { return m_fitted; }
    bool lastMirrored() const { return m_fittedMirror; }
    void clear();
    bool busy() const { return m_running; }

signals:
    // A newly fitted frame is there.
    void ready();

private:
    struct Job {
        QImage frame;
        QSize box;
        bool mirror = false;
    };
    void start(Job job);
    void finished();

    QFutureWatcher<QImage> m_watcher;
    bool m_running = false;
    bool m_runningMirror = false;
    std::optional<Job> m_next;
    QImage m_fitted;
    bool m_fittedMirror = false;
    int m_epoch = 0, m_runningEpoch = 0;
};

} // namespace mv
