#include "ui_task_queue.h"
#include "runner_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>

#include <deque>
#include <mutex>

namespace mv {
namespace {

struct UiTaskQueue {
    std::mutex lock;
    std::deque<UiTask> queue;
    QPointer<QObject> window; // written once on the UI thread before any worker starts
};

UiTaskQueue &queue()
{
    static UiTaskQueue q;
    return q;
}

const int kWakeEvent = QEvent::registerEventType(QEvent::User + 0x31);

} // namespace

int UiWakeEventType() { return kWakeEvent; }

void SetUiWindow(QObject *window) { queue().window = window; }

void PostToUi(UiTask task)
{
    Q_ASSERT(task);
    auto &q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.queue.push_back(std::move(task));
    }
    QObject *window = q.window.data();
    if (window)
        QCoreApplication::postEvent(window, new QEvent(QEvent::Type(kWakeEvent)));
}

void DrainUiQueue()
{
    auto &q = queue();
    for (;;) {
        UiTask task;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (q.queue.empty())
                return;
            task = std::move(q.queue.front());
            q.queue.pop_front();
        }
        if (task)
            task();
    }
}

QByteArray Narrow(const QString &text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    return encoder.encode(text);
}

QString Widen(const QByteArray &utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(utf8);
}

bool WriteWholeFile(const QString &path, const char *bytes, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    constexpr qint64 kChunk = qint64(1) << 30;
    qint64 done = 0;
    while (done < length) {
        const qint64 n = file.write(bytes + done, std::min(kChunk, length - done));
        if (n <= 0) {
            file.close();
            file.remove();
            return false;
        }
        done += n;
    }
    if (!file.flush()) {
        file.close();
        file.remove();
        return false;
    }
    file.close();
    return true;
}

QString ExeDirectory() { return DirectoryOfFile(QCoreApplication::applicationFilePath()); }

QString DirectoryOfFile(const QString &path)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.left(cut);
}

QString AppDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QString::fromUtf8(kApplicationName));
    QDir().mkdir(folder);
    return folder;
}

QString RegistryKeyPath() { return QStringLiteral("Software/") + QString::fromUtf8(kApplicationName); }

} // namespace mv
