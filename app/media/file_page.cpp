#include "media/file_page.h"

#include "core/lang.h"
#include "media/file_labels.h"
#include "media/file_views.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/kit_surface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace mv {

FilePageAction filePageAction(const std::optional<DownloadItem> &item)
{
    if (item && item->state == DownloadState::running) {
        if (item->total < 1)
            return {L(QStringLiteral("下载中")), FilePageAction::Tap::none, 0.35};
        const int percent = int(std::lround(item->progress() * 100));
        return {L(QStringLiteral("下载中 %s%"), percent), FilePageAction::Tap::none, item->progress()};
    }
    if (item && item->state == DownloadState::failed)
        return {L(QStringLiteral("重新下载")), FilePageAction::Tap::retry, std::nullopt};
    return {L(QStringLiteral("下载文件")), FilePageAction::Tap::download, std::nullopt};
}

// --- Buttons ---

FileActionButton::FileActionButton(QWidget *parent) : JbFocusPressable(QString(), {}, parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void FileActionButton::setAction(const FilePageAction &action, std::function<void()> onTap)
{
    m_action = action;
    setLabel(action.label);
    const bool takesTaps = action.tap != FilePageAction::Tap::none;
    setOnTap(takesTaps ? std::move(onTap) : std::function<void()>());
    setActive(takesTaps);
    update();
}

QSize FileActionButton::sizeHint() const { return QSize(dpi(240), dpi(48)); }

void FileActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath pill;
    pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
    const bool running = bool(m_action.fill);
    QColor fill = Jb::brand();
    if (running)
        fill.setAlphaF(0.45);
    else if (isPressed())
        fill = fill.darker(110);
    p.fillPath(pill, fill);
    if (running) {
        p.save();
        p.setClipPath(pill);
        p.fillRect(QRectF(r.left(), r.top(), r.width() * std::clamp(*m_action.fill, 0.0, 1.0), r.height()), Jb::brand());
        p.restore();
    }
    const QFont font = uiFont(16, 600);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(m_action.label);
    const double icon = dp(20);
    const double gap = dp(8);
    const double x = r.center().x() - (icon + gap + textWidth) / 2;
    paintJbIcon(p, JbIcon::Download, QRectF(x, r.center().y() - icon / 2, icon, icon), Qt::white);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(x + icon + gap, r.top(), textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_action.label);
    paintFocusRing(p, pill);
}

FileTextButton::FileTextButton(const QString &text, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(text, std::move(onTap), parent), m_text(text)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

QSize FileTextButton::sizeHint() const
{
    const double w = QFontMetricsF(uiFont(14, 500)).horizontalAdvance(m_text);
    return QSize(int(std::ceil(w)) + dpi(24), dpi(36));
}

void FileTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), dp(8), dp(8));
    if (isActive() && (isHovered() || isPressed()))
        p.fillPath(shape, Jb::hoverWash(this));
    p.setFont(uiFont(14, 500));
    p.setPen(Jb::accent(this));
    p.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
    paintFocusRing(p, shape);
}

// --- The page ---

namespace {

JbText *centredText(const QString &text, double size, int weight, bool secondary)
{
    JbTextStyle style;
    style.size = size;
    style.weight = weight;
    style.alignment = Qt::AlignHCenter;
    if (secondary)
        style.colour = [](bool dark) { return Jb::sub(dark); };
    return new JbText(text, style);
}

} // namespace

FilePage::FilePage(DownloadCenter *center, FilePageInfo info, QWidget *parent)
    : MvPage(parent), m_center(center), m_info(std::move(info))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<FilePage> self(this);
    m_bar = new PageBar(L(QStringLiteral("文件")), [](bool dark) { return Jb::page(dark); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(m_bar);

    QScrollArea *scroll = jbScrollArea();
    scroll->setFocusPolicy(Qt::NoFocus); // nothing in the column takes the keyboard
    auto *body = new JbSurface([](bool dark) { return Jb::page(dark); });
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(dpi(24), dpi(32), dpi(24), dpi(24));
    column->setSpacing(0);
    column->addWidget(new FileBadge(m_info.name, 88), 0, Qt::AlignHCenter);

    const QString name = m_info.name.isEmpty() ? L(QStringLiteral("文件")) : m_info.name;
    column->addSpacing(dpi(18));
    column->addWidget(centredText(name, 18, 600, false));
    m_texts << name;

    QStringList facts;
    if (m_info.size > 0)
        facts << fileSizeLabel(m_info.size);
    if (const QString extension = fileExtension(m_info.name); !extension.isEmpty())
        facts << extension.toUpper();
    if (!facts.isEmpty()) {
        const QString line = facts.join(QStringLiteral(" · "));
        column->addSpacing(dpi(6));
        column->addWidget(centredText(line, 14, 400, true));
        m_texts << line;
    }

    QStringList from;
    if (!m_info.senderName.isEmpty())
        from << L(QStringLiteral("来自 %s"), m_info.senderName);
    if (!m_info.time.isEmpty())
        from << m_info.time;
    if (!from.isEmpty()) {
        const QString line = from.join(QStringLiteral(" · "));
        column->addSpacing(dpi(4));
        column->addWidget(centredText(line, 13, 400, true));
        m_texts << line;
    }

    if (const QString text = m_info.text.trimmed(); !text.isEmpty()) {
        column->addSpacing(dpi(16));
        column->addWidget(centredText(text, 16, 400, false));
        m_texts << text;
    }
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto *actions = new QVBoxLayout;
    actions->setContentsMargins(dpi(24), dpi(12), dpi(24), dpi(20));
    actions->setSpacing(dpi(8));
    m_button = new FileActionButton;
    m_button->setFixedHeight(dpi(48));
    actions->addWidget(m_button);
    m_link = new FileTextButton(L(QStringLiteral("查看下载列表")), m_info.onOpenDownloads);
    actions->addWidget(m_link, 0, Qt::AlignHCenter);
    layout->addLayout(actions);

    if (m_center)
        connect(m_center, &DownloadCenter::changed, this, &FilePage::refresh);
    refresh();
}

QStringList FilePage::texts() const { return m_texts; }

void FilePage::refresh()
{
    std::optional<DownloadItem> item;
    if (m_center && !m_info.url.isEmpty()) {
        item = m_center->find(m_info.url);
        // Looking at the page counts as a use of the finished file.
        (void)m_center->cachedPath(m_info.url);
    }
    const QPointer<FilePage> self(this);
    m_button->setAction(filePageAction(item), [self] {
        if (self)
            self->act();
    });
}

void FilePage::act()
{
    if (!m_center || m_info.url.isEmpty())
        return;
    const FilePageAction action = m_button->action();
    if (action.tap == FilePageAction::Tap::retry) {
        if (const std::optional<DownloadItem> item = m_center->find(m_info.url))
            m_center->retry(item->id);
        return;
    }
    if (action.tap != FilePageAction::Tap::download)
        return;
    if (m_center->cachedPath(m_info.url)) {
        showCenterToast(this, L(QStringLiteral("已缓存在手机")));
        return;
    }
    m_center->start(m_info.url, m_info.name, m_info.size, true);
}

QWidget *FilePage::initialFocus() { return m_button; }

void FilePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv

// The page's meta-objects live with the page (see CMakeLists.txt).
#include "moc_file_page.cpp"
