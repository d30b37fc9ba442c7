#pragma once
// A picture that lies in a file of the app's own records (a download, the sender's
// kept copy, a remembered media file): read and decoded off the UI thread.

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <optional>

namespace mv {

class FileImage {
public:
    explicit FileImage(QString path) : m_path(std::move(path)) {}
    const QString &path() const { return m_path; }
    // The picture decoded at the width in pixels when it is wider (below 1: its own
    // size), turned upright by its EXIF orientation; a null image when the file cannot
    // be read or is not a picture.
    QCoro::Task<QImage> load(int width) const;
    bool operator==(const FileImage &) const = default;

private:
    QString m_path;
};

// The picture of the file at the path, or nothing when the path is empty or no file
// is there.
std::optional<FileImage> bridgeFileImage(const QString &path);

} // namespace mv
