#pragma once
// The file row of a file message (badge with the extension, the middle-shortened
// name, the size) and the message's file form: the row, a caption, the stamp.

#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/text_tools.h"

namespace mv {

// "1.2 MB", "824 KB", "512 B".
QString fileSizeText(int64_t bytes);
// The extension shown in the badge: up to 4 letters after the last dot, upper-cased;
// "FILE" without one.
QString fileBadgeText(const QString &name);

class FileRow : public JbFocusPressable {
    Q_OBJECT
public:
    FileRow(const QString &url, const QString &name, int64_t size, double width, std::function<void()> onOpen,
            QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int64_t m_size;
    double m_width;
};

} // namespace mv
