#include "media/file_views.h"
#include "media/media_pool.h"

#include "bridge/file_image.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/disk_images.h"
#include "core/lang.h"
#include "media/file_labels.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/net_image.h"

#include <QApplication>
#include <QCoroFuture>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace mv {

namespace {

constexpr double kLead = 46;     // the leading square
constexpr double kGap = 10;      // between it and the text column
constexpr int kThumbWidth = 92;  // pixels a picture thumbnail is decoded at
constexpr double kNameSize = 15;
constexpr double kLineSize = 13;

// A sheet with a folded corner, in the box.
void paintFileIcon(QPainter &p, const QRectF &box, const QColor &colour)
{
    const double w = box.width() * 0.76;
    const QRectF sheet(box.center().x() - w / 2, box.top(), w, box.height());
    const double fold = sheet.width() * 0.36;
    const double r = sheet.width() * 0.1;
    QPainterPath page;
    page.moveTo(sheet.left() + r, sheet.top());
    page.lineTo(sheet.right() - fold, sheet.top());
    page.lineTo(sheet.right(), sheet.top() + fold);
    page.lineTo(sheet.right(), sheet.bottom() - r);
    page.quadTo(sheet.right(), sheet.bottom(), sheet.right() - r, sheet.bottom());
    page.lineTo(sheet.left() + r, sheet.bottom());
    page.quadTo(sheet.left(), sheet.bottom(), sheet.left(), sheet.bottom() - r);
    page.lineTo(sheet.left(), sheet.top() + r);
    page.quadTo(sheet.left(), sheet.top(), sheet.left() + r, sheet.top());
    page.closeSubpath();
    p.fillPath(page, colour);
    QPainterPath corner;
    corner.moveTo(sheet.right() - fold, sheet.top());
    corner.lineTo(sheet.right() - fold, sheet.top() + fold);
    corner.lineTo(sheet.right(), sheet.top() + fold);
    corner.closeSubpath();
    p.fillPath(corner, QColor(0, 0, 0, 60));
}

double lineWidth(const QString &text, const QFont &font) { return QFontMetricsF(font).horizontalAdvance(text); }

} // namespace

void paintFileBadge(QPainter &p, const QRectF &box, const QString &name)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double d = std::min(box.width(), box.height());
    const QRectF circle(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
    const QString extension = fileExtension(name);
    p.setPen(Qt::NoPen);
    p.setBrush(fileBadgeColour(extension));
    p.drawEllipse(circle);
    if (extension.isEmpty()) {
        const double icon = d * 0.5;
        paintFileIcon(p, QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon), Qt::white);
    } else {
        QFont font = QApplication::font();
        font.setPixelSize(std::max(1, qRound(d * (extension.size() < 4 ? 0.27 : 0.22))));
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, extension.toUpper());
    }
    p.restore();
}

void paintProgressRing(QPainter &p, const QRectF &box, std::optional<double> progress, double phase,
                       const QColor &track, const QColor &colour, double stroke)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double d = std::min(box.width(), box.height()) - stroke;
    const QRectF r(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, stroke));
    p.drawEllipse(r);
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    if (progress)
        p.drawArc(r, 90 * 16, -int(std::clamp(*progress, 0.0, 1.0) * 360 * 16));
    else
        p.drawArc(r, int((90 - phase * 360) * 16), -90 * 16);
    p.restore();
}

// --- FileBadge ---

FileBadge::FileBadge(const QString &name, double size, QWidget *parent) : MvView(parent), m_name(name), m_size(size)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(sizeHint());
}

QSize FileBadge::sizeHint() const { return QSize(dpi(m_size), dpi(m_size)); }

void FileBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintFileBadge(p, QRectF(rect()), m_name);
}

// --- MiddleEllipsis ---

MiddleEllipsis::MiddleEllipsis(const QString &text, QFont font, double maxWidth, QWidget *parent)
    : MvView(parent), m_text(text), m_font(std::move(font)), m_maxWidth(maxWidth)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(text);
}

QString MiddleEllipsis::shown(const QString &text, const QFont &font, double maxWidth)
{
    const QFontMetricsF metrics(font);
    return middleEllipsis(text, maxWidth, [&metrics](const QString &s) { return metrics.horizontalAdvance(s); });
}

QString MiddleEllipsis::shownText() const { return shown(m_text, m_font, std::min<double>(dp(m_maxWidth), width())); }

QSize MiddleEllipsis::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    const double w = std::min<double>(dp(m_maxWidth), metrics.horizontalAdvance(m_text));
    return QSize(int(std::ceil(w)), int(std::ceil(metrics.height())));
}

void MiddleEllipsis::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(m_colour ? m_colour(Jb::darkOf(this)) : Jb::ink(this));
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

// --- The row ---

FileRowLine fileRowLine(const std::optional<DownloadItem> &item, bool kept, const QString &name, int64_t size)
{
    // A download that has received nothing yet reads "0 B" rather than a blank.
    const auto received = [](const DownloadItem &i) {
        const QString label = fileSizeLabel(i.received);
        return label.isEmpty() ? QStringLiteral("0 B") : label;
    };
    if (item && item->state == DownloadState::running) {
        if (item->total < 1)
            return {L(QStringLiteral("正在下载 %s"), received(*item)), true};
        return {received(*item) + QStringLiteral(" / ") + fileSizeLabel(item->total), true};
    }
    if (item && item->listed && item->state == DownloadState::done && kept) {
        QString text = L(QStringLiteral("已下载"));
        if (size > 0)
            text += QStringLiteral(" · ") + fileSizeLabel(size);
        return {text, false};
    }
    QStringList parts;
    if (size > 0)
        parts << fileSizeLabel(size);
    if (const QString extension = fileExtension(name); !extension.isEmpty())
        parts << extension.toUpper();
    return {parts.join(QStringLiteral(" · ")), false};
}

FileRow::FileRow(DownloadCenter *center, const QString &url, const QString &name, int64_t size,
                 const QByteArray &bytes, double width, std::function<void()> onOpen, QWidget *parent)
    : JbFocusPressable(name.isEmpty() ? L(QStringLiteral("文件")) : name, std::move(onOpen), parent),
      m_center(center), m_url(url), m_name(name), m_size(size), m_bytes(bytes), m_width(width)
{
    setAttribute(Qt::WA_NoSystemBackground);
    if (!isActive())
        setCursor(Qt::ArrowCursor);
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toDouble();
        update();
    });
    if (m_center)
        connect(m_center, &DownloadCenter::changed, this, &FileRow::refresh);
    refresh();
}

QString FileRow::nameShown() const
{
    const QString name = m_name.isEmpty() ? L(QStringLiteral("文件")) : m_name;
    const double column = std::min<double>(dp(m_width), width() - dp(kLead + kGap));
    return MiddleEllipsis::shown(name, uiFont(kNameSize, 500), column);
}

QSize FileRow::sizeHint() const
{
    const QString name = m_name.isEmpty() ? L(QStringLiteral("文件")) : m_name;
    // Wide enough for every line the row can come to show, not only today's: the chat
    // keeps a row's size once laid out, so a line that grows after a download (the
    // size and type becoming "Downloaded · size") would otherwise be cut short.
    double text = lineWidth(name, uiFont(kNameSize, 500));
    for (const QString &line : possibleLines())
        text = std::max(text, lineWidth(line, uiFont(kLineSize)));
    const double column = std::min<double>(dp(m_width), std::ceil(text) + 1);
    return QSize(dpi(kLead + kGap) + int(std::ceil(column)), dpi(kLead));
}

QStringList FileRow::possibleLines() const
{
    QStringList lines{m_line.text, fileRowLine(std::nullopt, false, m_name, m_size).text};
    DownloadItem item;
    item.listed = true;
    item.state = DownloadState::done;
    lines << fileRowLine(item, true, m_name, m_size).text;
    // While running: the size twice over, or an unknown total's count at its widest.
    item.state = DownloadState::running;
    item.total = std::max<int64_t>(m_size, 0);
    item.received = m_size > 0 ? m_size : int64_t(999.9 * 1024 * 1024);
    lines << fileRowLine(item, false, m_name, m_size).text;
    return lines;
}

QString FileRow::lineShown() const
{
    const double column = std::min<double>(dp(m_width), width() - dp(kLead + kGap));
    return QFontMetricsF(uiFont(kLineSize)).elidedText(m_line.text, Qt::ElideRight, column);
}

void FileRow::refresh()
{
    m_item = m_center && !m_url.isEmpty() ? m_center->find(m_url) : std::nullopt;
    const bool kept = m_item && m_item->state == DownloadState::done && bridgeFileExists(m_item->path);
    const FileRowLine line = fileRowLine(m_item, kept, m_name, m_size);
    if (line != m_line) {
        m_line = line;
        setAccessibleDescription(m_line.text);
        updateGeometry();
    }
    const bool spinning = m_line.running && m_item && m_item->total < 1 && motionEnabled();
    if (spinning && m_spin->state() != QAbstractAnimation::Running)
        m_spin->start();
    else if (!spinning)
        m_spin->stop();
    loadThumbnail();
    update();
}

void FileRow::loadThumbnail()
{
    if (viewableKind(m_name) != QLatin1String("image"))
        return;
    QString key;
    if (!m_bytes.isEmpty()) {
        key = QStringLiteral("b:");
    } else if (m_center) {
        std::optional<FileImage> file;
        if (const std::optional<QString> remembered = m_center->rememberedMediaFile(m_url))
            file = bridgeFileImage(*remembered);
        if (!file) {
            if (const std::optional<QString> cached = m_center->cachedPath(m_url))
                file = bridgeFileImage(*cached);
        }
        if (file)
            key = QStringLiteral("f:") + file->path();
    }
    if (key.isEmpty() && !m_url.isEmpty())
        key = QStringLiteral("u:") + m_url;
    if (key == m_thumbKey)
        return;
    // A source found later (the file just downloaded) replaces the one shown.
    m_thumbKey = key;
    if (key.isEmpty()) {
        m_thumb = QImage();
        settleLater();
        return;
    }
    startDetached(decodeThumbnail(key));
}

void FileRow::settleLater()
{
    // Never from inside the row's making (a refused address, a quick decode): whoever
    // watches the row is connected by the time it arrives.
    QMetaObject::invokeMethod(this, &FileRow::thumbnailSettled, Qt::QueuedConnection);
}

QCoro::Task<void> FileRow::decodeThumbnail(QString key)
{
    CoGuard alive(this);
    QImage picture;
    if (key.startsWith(QLatin1String("b:"))) {
        const QByteArray bytes = m_bytes;
        QFuture<QImage> decode = runOnMediaPool([bytes] { return decodePicture(bytes, kThumbWidth); });
        picture = co_await decode;
    } else if (key.startsWith(QLatin1String("f:"))) {
        const FileImage file(key.mid(2));
        QCoro::Task<QImage> load = file.load(kThumbWidth);
        picture = co_await std::move(load);
    } else {
        const QPointer<FileRow> self(this);
        const bool started = loadNetImage(key.mid(2), kThumbWidth, this, [self, key](const QImage &got) {
            if (!self || self->m_thumbKey != key)
                return;
            self->m_thumb = got;
            self->update();
            self->settleLater();
        });
        if (!started && m_thumbKey == key) {
            m_thumb = QImage();
            settleLater();
        }
        co_return;
    }
    if (!alive || m_thumbKey != key)
        co_return;
    // A file that is no picture leaves the badge. (A decode done at once finishes
    // inside the row's making.)
    m_thumb = picture;
    update();
    settleLater();
}

void FileRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = Jb::darkOf(this);
    QPainterPath tapShape;
    tapShape.addRoundedRect(QRectF(rect()), dp(10), dp(10));
    if (isActive() && (isHovered() || isPressed()))
        p.fillPath(tapShape, Jb::hoverWash(dark));

    const QRectF lead(0, (height() - dp(kLead)) / 2, dp(kLead), dp(kLead));
    if (!m_thumb.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(lead, dp(8), dp(8));
        p.fillPath(clip, dark ? QColor(0x2A2F36) : QColor(0xE9EDF2));
        const QSizeF fitted = QSizeF(m_thumb.size()).scaled(lead.size(), Qt::KeepAspectRatio);
        const QRectF target(lead.center().x() - fitted.width() / 2, lead.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        p.save();
        p.setClipPath(clip);
        p.drawImage(target, m_thumb);
        p.restore();
    } else {
        paintFileBadge(p, lead, m_name);
    }
    if (m_line.running) {
        std::optional<double> progress;
        if (m_item && m_item->total >= 1)
            progress = m_item->progress();
        paintProgressRing(p, lead, progress, m_phase, QColor(255, 255, 255, 70), Qt::white, dp(3));
    }

    const double x = lead.right() + dp(kGap);
    const double column = std::min<double>(dp(m_width), width() - x);
    const QFont nameFont = uiFont(kNameSize, 500);
    const QFont lineFont = uiFont(kLineSize);
    const double nameBox = QFontMetricsF(nameFont).height();
    const double lineBox = QFontMetricsF(lineFont).height();
    const double top = (height() - (nameBox + dp(3) + lineBox)) / 2;
    p.setFont(nameFont);
    p.setPen(nameColour(dark));
    p.drawText(QRectF(x, top, column, nameBox), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, nameShown());
    if (!m_line.text.isEmpty()) {
        p.setFont(lineFont);
        p.setPen(lineColour(dark));
        const QFontMetricsF metrics(lineFont);
        p.drawText(QRectF(x, top + nameBox + dp(3), column, lineBox), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   lineShown());
    }
    paintFocusRing(p, tapShape);
}

void FileRow::setOnOwnBubble(bool on)
{
    if (on == m_onOwnBubble)
        return;
    m_onOwnBubble = on;
    update();
}

namespace {
// The ink of the own bubble the row sits in; a row not (yet) inside one takes the own
// colour of the given brightness.
MineInk ownInk(const QWidget *row, bool dark) { return onMineBubble(row) ? mineInk(row) : mineInkOn(Jb::mine(dark), dark); }
} // namespace

QColor FileRow::nameColour(bool dark) const { return m_onOwnBubble ? ownInk(this, dark).text : Jb::ink(dark); }

QColor FileRow::lineColour(bool dark) const
{
    // On the own bubble's colour the grey and the blue of the other side can all but vanish:
    // the line takes the bubble's ink (its accent while something runs).
    if (m_onOwnBubble) {
        const MineInk ink = ownInk(this, dark);
        return m_line.running ? ink.accent : ink.sub;
    }
    return m_line.running ? Jb::brand() : Jb::sub(dark);
}

} // namespace mv
