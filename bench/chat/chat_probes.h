#pragma once
// What the chat benches and galleries share: the process's resident memory, one frame of
// the event loop run by hand, a percentile, paint time by widget class, and the chat's
// wall behind the list.

#include "core/appearance.h"
#include "ui/kit/chat_look.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace samples {

// VmRSS from /proc/self/statm, MiB.
inline double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() < 2 ? 0 : fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0);
}

// Layouts, paints and posted events, as one frame of the event loop handles them.
inline void frame()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline double pct(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// Processor time of the calling thread, ms.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Context switches of the calling thread: voluntary (it waited: for the display server,
// a lock) and involuntary (the scheduler gave its core to another thread).
inline std::pair<long, long> switches()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_nvcsw, u.ru_nivcsw};
}

// Paint time by widget class: paint events are not nested (a parent has painted before
// its children are), so the time of each one is its own.
// `eventLog`: besides, the events handled from the event loop itself (not inside another
// event), by event type and receiver class, with their wall and processor time, and the
// paints by class in the same way: what a frame spent its time on.
class TimingApp : public QApplication {
public:
    using QApplication::QApplication;
    bool timing = false;
    QHash<QString, std::pair<double, int64_t>> paints; // class: ms, events
    struct Spent {
        double wallMs = 0;
        double cpuMs = 0;
        int64_t events = 0;
    };
    bool eventLog = false;
    QHash<QString, Spent> outerEvents; // "type receiver-class"
    QHash<QString, Spent> paintEvents; // receiver class
    bool notify(QObject *receiver, QEvent *event) override
    {
        // The UI thread's events only: other threads (the network's, the service's) have
        // event loops of their own.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const bool paint = event->type() == QEvent::Paint;
        const bool outer = eventLog && m_depth == 0;
        if (!outer && !(paint && (timing || eventLog)))
            return QApplication::notify(receiver, event);
        // Named before: a deferred delete takes the receiver with it.
        QString cls = QString::fromLatin1(receiver->metaObject()->className());
        // A timer is named by its owner: which of the list's, a bubble's or a video's
        // timers ran.
        if (eventLog && event->type() == QEvent::Timer && receiver->parent())
            cls += QStringLiteral("(%1)").arg(QString::fromLatin1(receiver->parent()->metaObject()->className()));
        QElapsedTimer t;
        const double cpu0 = eventLog ? threadCpuMs() : 0;
        t.start();
        ++m_depth;
        const bool r = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = t.nsecsElapsed() / 1e6;
        const double cpu = eventLog ? threadCpuMs() - cpu0 : 0;
        if (paint && timing) {
            auto &slot = paints[cls];
            slot.first += ms;
            ++slot.second;
        }
        if (paint && eventLog) {
            Spent &s = paintEvents[cls];
            s.wallMs += ms;
            s.cpuMs += cpu;
            ++s.events;
        }
        if (outer) {
            Spent &s = outerEvents[QString::number(int(event->type())) + QLatin1Char(' ') + cls];
            s.wallMs += ms;
            s.cpuMs += cpu;
            ++s.events;
        }
        return r;
    }

private:
    int m_depth = 0;
};

// The chat's wall behind the list.
class ChatWall : public mv::MvView {
public:
    explicit ChatWall(QWidget *parent = nullptr) : mv::MvView(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        mv::paintChatBackdrop(p, QRectF(rect()), mv::zindleStyle().value(), dark());
    }
};

} // namespace samples
