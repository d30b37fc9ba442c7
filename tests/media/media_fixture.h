#pragma once
// Shared helpers of the media view tests: a download center over a temporary folder
// whose downloads the test finishes by hand, and a file written there.

#include "media/download_center.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace mt {

// One download the center started; the test reports its progress and its end.
struct HandRun {
    QString url;
    QString name;
    QString folder;
    mv::FetchProgress progress;
    std::function<void(bool, const QString &)> done;
};

struct HandCenter {
    QTemporaryDir dir;
    std::shared_ptr<QList<HandRun>> runs = std::make_shared<QList<HandRun>>();
    std::unique_ptr<mv::DownloadCenter> center;

    HandCenter()
    {
        const QString root = dir.path();
        center = std::make_unique<mv::DownloadCenter>(
            [runs = runs](QString url, QString name, mv::FetchProgress progress,
                          std::function<void(bool, const QString &)> done, QString folder) -> QCoro::Task<void> {
                runs->append(HandRun{url, name, folder, std::move(progress), std::move(done)});
                co_return;
            },
            mv::DownloadCenter::Folders{[root] { return root + QStringLiteral("/downloads"); },
                                        [root] { return root + QStringLiteral("/cache"); }});
    }

    // A file in the temporary folder holding the bytes; its path.
    QString file(const QString &name, const QByteArray &bytes = "x") const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(bytes);
        return path;
    }
};

} // namespace mt
