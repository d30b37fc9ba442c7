#include "media/desktop_drop.h"

#include "media/inbox.h"
#include "ui_task_queue.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHash>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <system_error>
#include <thread>

namespace mv {
namespace {

class DropTarget : public QObject {
public:
    DropTarget(QWidget *window, HoverCallback hover, FilesCallback files)
        : QObject(window), m_hover(std::move(hover)), m_files(std::move(files))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto *enter = static_cast<QDragEnterEvent *>(event);
            m_accepting = carriesFiles(enter->mimeData());
            if (m_accepting) {
                enter->setDropAction(Qt::CopyAction);
                enter->accept();
                if (m_hover)
                    m_hover(true);
            } else {
                enter->ignore();
            }
            return true;
        }
        case QEvent::DragMove: {
            auto *move = static_cast<QDragMoveEvent *>(event);
            if (m_accepting) {
                move->setDropAction(Qt::CopyAction);
                move->accept();
            } else {
                move->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            if (m_accepting && m_hover)
                m_hover(false);
            m_accepting = false;
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (m_accepting && m_hover)
                m_hover(false);
            m_accepting = false;
            const QStringList paths = drop->mimeData() ? LocalFilesOf(drop->mimeData()->urls()) : QStringList();
            if (paths.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            startWorker(paths);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    static bool carriesFiles(const QMimeData *data)
    {
        if (!data || !data->hasUrls())
            return false;
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                return true;
        }
        return false;
    }

    void startWorker(const QStringList &paths)
    {
        FilesCallback files = m_files;
        try {
            std::thread([paths, files] {
                embed::Value::List list = CopyAndDescribe(paths);
                PostToUi([files, list = std::move(list)]() mutable {
                    if (files)
                        files(std::move(list));
                });
            }).detach();
        } catch (const std::system_error &) {
            // No thread: the drop is lost like one without files.
        }
    }

    HoverCallback m_hover;
    FilesCallback m_files;
    bool m_accepting = false;
};

QHash<QWidget *, QPointer<DropTarget>> &targets()
{
    static QHash<QWidget *, QPointer<DropTarget>> map;
    return map;
}

} // namespace

void RegisterDropTarget(QWidget *window, HoverCallback hover, FilesCallback files)
{
    if (!window)
        return;
    RevokeDropTarget(window);
    auto *target = new DropTarget(window, std::move(hover), std::move(files));
    window->setAcceptDrops(true);
    window->installEventFilter(target);
    targets().insert(window, target);
}

void RevokeDropTarget(QWidget *window)
{
    const QPointer<DropTarget> target = targets().take(window);
    if (target) {
        window->removeEventFilter(target);
        delete target.data();
    }
}

} // namespace mv
