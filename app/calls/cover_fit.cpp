/*
 * Crops and scales video frames to a box on a pool thread and keeps the last result for painting.
 * A job carries its own copy of the inputs, so the worker touches no member; the rest of the state
 * changes in offer(), clear() and finished().
 */
#include "calls/cover_fit.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace mv {

QImage coverFitted(const QImage &frame, QSize box, bool mirror)
{
    if (frame.isNull() || box.isEmpty())
        return {};
    // The source rectangle of the box's aspect, as large as the frame allows, centred.
    const QSizeF cut = QSizeF(box).scaled(QSizeF(frame.size()), Qt::KeepAspectRatio);
    QRectF source(QPointF(0, 0), cut);
    // A 640x480 frame for a 100x200 box gives a 240x480 cut, moved to x 200 to 440.
    source.moveCenter(QRectF(frame.rect()).center());
    QImage out(box, QImage::Format_RGB32);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (mirror) {
        // The flip sends x to -x, so the origin first moves to the right edge.
        p.translate(box.width(), 0);
        p.scale(-1, 1);
    }
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(box)), frame, source);
    p.end();
    return out;
}

CoverFit::CoverFit(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, &CoverFit::finished);
}

CoverFit::~CoverFit() { m_watcher.waitForFinished(); }

void CoverFit::offer(const QImage &frame, QSize box, bool mirror)
{
    if (frame.isNull() || box.isEmpty())
        return;
    Job job{frame, box, mirror};
    if (m_running)
        m_next = std::move(job);
    else
        start(std::move(job));
}

QImage CoverFit::fittedFor(QSize box, bool mirror) const
{
    return m_fitted.size() == box && m_fittedMirror == mirror ? m_fitted : QImage();
}

void CoverFit::clear()
{
    ++m_epoch; // a fitting under way is dropped when it ends
    m_next.reset();
    m_fitted = {};
}

void CoverFit::start(Job job)
{
    m_running = true;
    m_runningMirror = job.mirror;
    m_runningEpoch = m_epoch;
    m_watcher.setFuture(QtConcurrent::run([job = std::move(job)] { return coverFitted(job.frame, job.box, job.mirror); }));
}

void CoverFit::finished()
{
    m_running = false;
    // A result from before clear() is dropped without ready(), yet a waiting job still starts.
    const bool current = m_runningEpoch == m_epoch;
    if (current) {
        m_fitted = m_watcher.result();
        m_fittedMirror = m_runningMirror;
    }
    // Started before ready() is emitted, so a frame offered from that signal queues instead of
    // starting a second fitting.
    if (m_next) {
        Job next = std::move(*m_next);
        m_next.reset();
        start(std::move(next));
    }
    if (current)
        emit ready();
}

} // namespace mv
