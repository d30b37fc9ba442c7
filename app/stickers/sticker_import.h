#pragma once
// The import of an outside messenger's sticker set, kept free of widgets: the service
// starts a job for the link and the run follows it every 2 seconds, one poll after the
// other, counting the seconds since the start on a one-second ticker. One import at a
// time; closing stops the run at its next check without further requests (the job
// itself goes on at the service).

#include "services/sticker.h"
#include "services/sticker_api.h"
#include "core/clock.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace mv::stickers {

constexpr int64_t kImportPollMs = 2000;

// The progress line: seconds only while the service reports no total (translated).
QString importProgressText(int seconds, int64_t done, int64_t total);

class StickerImportRun : public QObject {
    Q_OBJECT
public:
    // `refreshShelf` runs (awaited) after a job finished with a pack.
    StickerImportRun(StickerApi api, std::function<QCoro::Task<>()> refreshShelf, QObject *parent = nullptr);
    ~StickerImportRun() override;

    bool busy() const { return m_busy; }
    const QString &error() const { return m_error; }
    int seconds() const { return m_seconds; }
    int64_t done() const { return m_done; }
    int64_t total() const { return m_total; }
    bool closed() const { return m_closed; }
    QString progressText() const { return importProgressText(m_seconds, m_done, m_total); }

    // Imports the link (trimmed); nothing for an empty link or while one runs. The
    // finished job with its pack, or none (failed: see error(); or closed meanwhile).
    QCoro::Task<std::optional<StickerImport>> start(QString link);
    // The dialog went away: no more ticks, polls or changes.
    void close();

signals:
    void changed();

private:
    void finish();

    StickerApi m_api;
    std::function<QCoro::Task<>()> m_refreshShelf;
    bool m_busy = false;
    QString m_error;
    int m_seconds = 0;
    int64_t m_done = 0;
    int64_t m_total = 0;
    bool m_closed = false;
    ClockTimer m_ticker;
};

} // namespace mv::stickers
