#pragma once
// The views of a file message: the round badge with the extension, a one-line text
// shortened in the middle, and the file row of the chat (badge or picture, name, and a
// line with the size, the type or the download's progress), which follows the
// download center and redraws on each of its changes.

#include "media/download_center.h"
#include "ui/kit/kit_pressable.h"

#include <QFont>
#include <QImage>
#include <QPointer>

#include <optional>

class QPainter;
class QVariantAnimation;

namespace mv {

// Paints the badge of the name into the circle of the box (its shorter side): the
// badge colour, the upper-case extension in white, or a white file icon without one.
void paintFileBadge(QPainter &p, const QRectF &box, const QString &name);

// A circular progress ring in the box: `progress` 0..1 clockwise from the top, or,
// when none, a quarter arc at `phase` (0..1) of a turn.
void paintProgressRing(QPainter &p, const QRectF &box, std::optional<double> progress, double phase,
                       const QColor &track, const QColor &colour, double stroke);

class FileBadge : public MvView {
    Q_OBJECT
public:
    FileBadge(const QString &name, double size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    double m_size;
};

// One line of text, shortened in the middle to the width (keeping the extension).
class MiddleEllipsis : public MvView {
    Q_OBJECT
public:
    MiddleEllipsis(const QString &text, QFont font, double maxWidth, QWidget *parent = nullptr);
    // The text as shown at the width in logical pixels.
    static QString shown(const QString &text, const QFont &font, double maxWidth);
    QString shownText() const;
    QSize sizeHint() const override;
    // Painted in this colour (default: the ink colour).
    void setColour(std::function<QColor(bool dark)> colour) { m_colour = std::move(colour); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    double m_maxWidth;
    std::function<QColor(bool)> m_colour;
};

// The second line of a file row and whether it shows a running download.
struct FileRowLine {
    QString text;
    bool running = false;
    bool operator==(const FileRowLine &) const = default;
};
// `item`: the download center's item of the file's address; `kept`: its file is there.
FileRowLine fileRowLine(const std::optional<DownloadItem> &item, bool kept, const QString &name, int64_t size);

class FileRow : public JbFocusPressable {
    Q_OBJECT
public:
    // `center`: none draws the file as never downloaded. `bytes`: the local bytes of a
    // file sent from this device (may be empty). `width`: the widest the text column
    // may be, in logical pixels.
    FileRow(DownloadCenter *center, const QString &url, const QString &name, int64_t size, const QByteArray &bytes,
            double width, std::function<void()> onOpen, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // What the row shows now (for tests and screen readers).
    QString nameShown() const;
    const FileRowLine &line() const { return m_line; }
    // The second line as drawn at the row's width (cut with an ellipsis when too long).
    QString lineShown() const;
    // The picture in the leading square (null while it shows the badge).
    const QImage &thumbnail() const { return m_thumb; }
    bool showsRing() const { return m_line.running; }
    // The row sits on the own bubble's colour: its name and second line take the bubble's ink.
    void setOnOwnBubble(bool on);
    // The colours the second line and the name are drawn in (dark: the dark theme).
    QColor lineColour(bool dark) const;
    QColor nameColour(bool dark) const;

signals:
    // The leading square settled: a picture arrived, or the badge stays.
    void thumbnailSettled();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QStringList possibleLines() const;
    void loadThumbnail();
    void settleLater();
    QCoro::Task<void> decodeThumbnail(QString key);

    QPointer<DownloadCenter> m_center;
    QString m_url;
    QString m_name;
    int64_t m_size;
    QByteArray m_bytes;
    double m_width;
    std::optional<DownloadItem> m_item;
    FileRowLine m_line;
    QString m_thumbKey;
    QImage m_thumb;
    QVariantAnimation *m_spin = nullptr;
    double m_phase = 0;
    bool m_onOwnBubble = false;
};

} // namespace mv
