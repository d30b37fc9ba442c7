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

#include <algorithm>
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

// Paint time by widget class: paint events are not nested (a parent has painted before
// its children are), so the time of each one is its own.
class TimingApp : public QApplication {
public:
    using QApplication::QApplication;
    bool timing = false;
    QHash<QString, std::pair<double, int64_t>> paints; // class: ms, events
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!timing || event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, event);
        auto &slot = paints[QString::fromLatin1(receiver->metaObject()->className())];
        slot.first += t.nsecsElapsed() / 1e6;
        ++slot.second;
        return r;
    }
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
