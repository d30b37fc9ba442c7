/*
 * Drives one import from link to finished pack. start() sends the link, then sleeps and polls
 * until the job is finished, while a ticker counts seconds separately; both report through
 * changed(). After each co_await the run checks that the object still exists and is not closed
 * before it touches a member. finish() ends a run whether it succeeded or failed.
 */
#include "stickers/sticker_import.h"

#include "core/co_guard.h"
#include "core/lang.h"
#include "stickers/pack_lines.h"

namespace mv::stickers {

// With a total of 0 the text carries only the seconds; with done 12, total 40 and seconds 9 it
// shows 12 / 40 and 9.
QString importProgressText(int seconds, int64_t done, int64_t total)
{
    if (total <= 0)
        return L(QStringLiteral("正在导入，表情多的话要一两分钟…（%s 秒）"), QString::number(seconds));
    return L(QStringLiteral("正在导入：%s / %s（%s 秒）"), QString::number(done), QString::number(total),
             QString::number(seconds));
}

StickerImportRun::StickerImportRun(StickerApi api, std::function<QCoro::Task<>()> refreshShelf, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_refreshShelf(std::move(refreshShelf))
{
    m_ticker.setCallback([this] {
        if (m_closed)
            return;
        ++m_seconds;
        emit changed();
    });
}

StickerImportRun::~StickerImportRun() { m_ticker.stop(); }

void StickerImportRun::close()
{
    m_closed = true;
    m_ticker.stop();
}

// A closed run returns before the signal, so nothing is announced after close().
void StickerImportRun::finish()
{
    m_ticker.stop();
    if (m_closed)
        return;
    m_busy = false;
    emit changed();
}

QCoro::Task<std::optional<StickerImport>> StickerImportRun::start(QString link)
{
    CoGuard alive(this);
    const QString text = link.trimmed();
    if (text.isEmpty() || m_busy || m_closed)
        co_return std::nullopt;
    m_busy = true;
    m_error.clear();
    m_seconds = 0;
    m_done = 0;
    m_total = 0;
    emit changed();
    m_ticker.start(1000, true);
    // A local copy, so that the polling loop never reaches through `this` for it after a wait.
    const StickerApi api = m_api;
    std::optional<StickerImport> result;
    try {
        StickerImport state = co_await api.importTelegram(text);
        const QString job = state.job;
        while (alive && !m_closed && !state.finished) {
            co_await sleepMs(kImportPollMs);
            if (!alive || m_closed)
                break;
            state = co_await api.importState(job);
            if (!alive || m_closed)
                break;
            // A reply without a total leaves the last counts standing, so the progress text does
            // not fall back to seconds only.
            if (state.total >= 1) {
                m_done = state.done;
                m_total = state.total;
                emit changed();
            }
        }
        if (alive && !m_closed) {
            if (!state.pack) {
                // The service's own text (in the interface language when it is a known one).
                m_error = state.error.isEmpty() ? L(QStringLiteral("导入失败，请稍后再试")) : L(state.error);
            } else {
                if (m_refreshShelf) {
                    // Copied so that the callable outlives its own coroutine even if the run is
                    // destroyed during the wait.
                    const auto refresh = m_refreshShelf;
                    co_await refresh();
                }
                if (alive && !m_closed)
                    result = state;
            }
        }
    } catch (const std::exception &e) {
        if (alive && !m_closed)
            m_error = errorText(e);
    }
    if (alive)
        finish();
    co_return result;
}

} // namespace mv::stickers
