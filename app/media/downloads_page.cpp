#include "media/downloads_page.h"

#include "bridge/app_folders.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "media/download_opener.h"
#include "media/file_labels.h"
#include "media/file_views.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/kit_surface.h"
#include "ui/kit/page_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

QString filled(const QString &text, const QString &value)
{
    QString out = text;
    return out.replace(QStringLiteral("%s"), value);
}

bool clearable(const DownloadItem &item) { return item.state != DownloadState::running; }

} // namespace

DownloadRowLine downloadRowLine(const DownloadItem &item)
{
    switch (item.state) {
    case DownloadState::running:
        if (item.total < 1)
            return {filled(L(QStringLiteral("正在下载 %s")), fileSizeLabel(item.received)), false};
        return {fileSizeLabel(item.received) + QStringLiteral(" / ") + fileSizeLabel(item.total), false};
    case DownloadState::done: {
        QStringList parts;
        const QString size = item.total > 0 ? fileSizeLabel(item.total) : QString();
        if (!size.isEmpty())
            parts << size;
        parts << (item.path.isEmpty() ? L(QStringLiteral("已下载")) : item.path);
        return {parts.join(QStringLiteral(" · ")), false};
    }
    case DownloadState::failed:
        return {L(QStringLiteral("下载失败")), true};
    }
    return {};
}

QString downloadRowPercent(const DownloadItem &item)
{
    return QStringLiteral("%1%").arg(int(std::floor(std::clamp(item.progress(), 0.0, 1.0) * 100)));
}

QString downloadsSettingsLine(const QList<DownloadItem> &visible)
{
    const qsizetype running =
        std::count_if(visible.cbegin(), visible.cend(), [](const DownloadItem &i) { return i.state == DownloadState::running; });
    if (running > 0)
        return filled(L(QStringLiteral("%s 个文件正在下载")), QString::number(running));
    if (!visible.isEmpty())
        return filled(L(QStringLiteral("%s 个文件")), QString::number(visible.size()));
    return L(QStringLiteral("还没有下载的文件"));
}

std::optional<double> downloadsRing(const QList<DownloadItem> &visible)
{
    int64_t received = 0;
    int64_t total = 0;
    bool any = false;
    for (const DownloadItem &i : visible) {
        if (i.state != DownloadState::running)
            continue;
        any = true;
        received += i.received;
        total += std::max<int64_t>(0, i.total);
    }
    if (!any)
        return 0.0;
    if (total < 1)
        return std::nullopt;
    return std::clamp(double(received) / double(total), 0.0, 1.0);
}

// ---- a row --------------------------------------------------------------------------

DownloadRow::DownloadRow(DownloadCenter *center, DownloadItem item, OpenDownload open, QWidget *parent)
    : JbFocusPressable(item.name, {}, parent), m_center(center), m_item(std::move(item)), m_open(std::move(open))
{
    setAttribute(Qt::WA_NoSystemBackground);
    if (!m_open)
        m_open = [](QString path) { return openDownloadedFile(std::move(path)); };
    m_remove = new JbRoundButton(
        [](QPainter &p, const QRectF &box, bool dark) { paintJbIcon(p, JbIcon::Close, box, Jb::sub(dark)); },
        [this] {
            if (m_center)
                m_center->remove(m_item.id);
        },
        this);
    m_remove->setToolTip(L(QStringLiteral("移除")));
    m_remove->setLabel(L(QStringLiteral("移除")));
    m_remove->setMetrics(4, 18);
    m_retry = new JbRoundButton(
        [](QPainter &p, const QRectF &box, bool dark) {
            // A refresh arrow in the accent blue.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            QPen pen(Jb::accent(dark), std::max(1.5, box.width() / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            const QRectF r = box.adjusted(box.width() * 0.18, box.height() * 0.18, -box.width() * 0.18, -box.height() * 0.18);
            p.drawArc(r, 60 * 16, 290 * 16);
            const QPointF tip(r.center().x() + r.width() / 2 * std::cos(M_PI / 3), r.center().y() - r.height() / 2 * std::sin(M_PI / 3));
            p.drawLine(tip, tip + QPointF(-r.width() * 0.3, -r.height() * 0.05));
            p.drawLine(tip, tip + QPointF(r.width() * 0.02, r.height() * 0.3));
            p.restore();
        },
        [this] {
            if (m_center)
                m_center->retry(m_item.id);
        },
        this);
    m_retry->setToolTip(L(QStringLiteral("重新下载")));
    m_retry->setLabel(L(QStringLiteral("重新下载")));
    m_retry->setMetrics(4, 20);
    setItem(m_item);
}

void DownloadRow::setItem(const DownloadItem &item)
{
    m_item = item;
    const bool opens = item.state == DownloadState::done && !item.path.isEmpty();
    setOnTap(opens ? std::function<void()>([this] { startDetached(openFile()); }) : std::function<void()>());
    setActive(opens);
    setLabel(item.name);
    setAccessibleDescription(downloadRowLine(item).text);
    m_remove->setVisible(item.state == DownloadState::done);
    m_retry->setVisible(item.state == DownloadState::failed);
    placeButtons();
    update();
}

QCoro::Task<void> DownloadRow::openFile()
{
    CoGuard alive(this);
    QCoro::Task<std::optional<QString>> opening = m_open(m_item.path);
    const std::optional<QString> error = co_await std::move(opening);
    if (alive && error && !error->isEmpty())
        showCenterToast(this, *error);
}

QSize DownloadRow::sizeHint() const
{
    // Room for the second line's two lines under the title and a running row's bar, so
    // that a long path is not cut through its second line.
    const double lines = 2 * QFontMetricsF(uiFont(13)).lineSpacing();
    return QSize(dpi(320), std::max(dpi(68), int(std::ceil(dp(34) + dp(6) + lines + dp(8)))));
}

void DownloadRow::resizeEvent(QResizeEvent *) { placeButtons(); }

void DownloadRow::placeButtons()
{
    const QRect r(width() - dpi(52), (height() - dpi(40)) / 2, dpi(40), dpi(40));
    m_remove->setGeometry(r);
    m_retry->setGeometry(r);
}

void DownloadRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = isDark(this);
    const QRectF all(rect());
    if (isActive() && (isHovered() || isPressed()))
        p.fillRect(all, Jb::hover(d));
    const double badge = dp(42);
    paintFileBadge(p, QRectF(dp(16), (all.height() - badge) / 2, badge, badge), m_item.name);
    const double left = dp(16) + badge + dp(12);
    const double right = all.width() - dp(60);
    const DownloadRowLine line = downloadRowLine(m_item);
    const bool running = m_item.state == DownloadState::running;
    QFont title = uiFont(15, 500);
    p.setFont(title);
    p.setPen(Jb::ink(d));
    const QRectF titleBox(left, dp(12), right - left, dp(20));
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(title).elidedText(m_item.name, Qt::ElideRight, titleBox.width()));
    double y = dp(34);
    if (running) {
        // A thin bar above the second line: the share received, or moving while unknown.
        const QRectF track(left, y, right - left, dp(3));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::line(d));
        p.drawRoundedRect(track, dp(1.5), dp(1.5));
        p.setBrush(Jb::accent(d));
        if (m_item.total > 0) {
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * m_item.progress(), track.height()), dp(1.5),
                              dp(1.5));
        } else {
            const double phase = double(nowMs() % 1200) / 1200;
            p.drawRoundedRect(QRectF(track.left() + track.width() * 0.7 * phase, track.top(), track.width() * 0.3,
                                     track.height()),
                              dp(1.5), dp(1.5));
            QTimer::singleShot(50, this, [this] { update(); });
        }
        y += dp(6);
    }
    QFont small = uiFont(13);
    p.setFont(small);
    p.setPen(line.failed ? Jb::danger() : Jb::sub(d));
    const QRectF lineBox(left, y, right - left, all.height() - y - dp(6));
    p.drawText(lineBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
               QFontMetricsF(small).elidedText(line.text, Qt::ElideMiddle, lineBox.width() * 2));
    if (running) {
        p.setPen(Jb::sub(d));
        p.drawText(QRectF(right, 0, all.width() - right - dp(12), all.height()), Qt::AlignRight | Qt::AlignVCenter,
                   downloadRowPercent(m_item));
    }
    QPainterPath shape;
    shape.addRect(all.adjusted(1, 1, -1, -1));
    paintFocusRing(p, shape);
}

// ---- the page -----------------------------------------------------------------------

DownloadsPage::DownloadsPage(DownloadCenter *center, Seams seams, QWidget *parent)
    : MvPage(parent), m_center(center), m_seams(std::move(seams))
{
    if (!m_seams.measure)
        m_seams.measure = [] { return bridgeDirSize(bridgeCacheDir()); };
    if (!m_seams.clearCache) {
        QPointer<DownloadCenter> c = center;
        m_seams.clearCache = [c]() -> QCoro::Task<void> {
            // The background copies: their files, their entries and the pictures made of them.
            bridgeClearDir(bridgeCacheDir());
            if (c) {
                QStringList ids;
                for (const DownloadItem &i : c->items())
                    if (!i.listed && i.state != DownloadState::running)
                        ids << i.id;
                for (const QString &id : ids)
                    c->remove(id);
                c->clearVisualCaches();
            }
            co_return;
        };
    }
    if (!m_seams.confirm)
        m_seams.confirm = [](QWidget *context, QString title, QString body, QString action) {
            return showJbConfirm(context, std::move(title), std::move(body), std::move(action));
        };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<DownloadsPage> self(this);
    m_bar = new PageBar(L(QStringLiteral("下载管理")), [](bool dark) { return Jb::page(dark); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(m_bar);
    QScrollArea *scroll = jbScrollArea();
    m_body = new JbSurface([](bool dark) { return Jb::page(dark); });
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, dpi(6), 0, dpi(24));
    m_column->setSpacing(0);
    scroll->setWidget(m_body);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll, 1);
    m_cacheBytes = m_seams.measure();
    if (center)
        connect(center, &DownloadCenter::changed, this, [this] { rebuild(); });
    rebuild();
}

QWidget *DownloadsPage::initialFocus() { return m_cacheRow; }

QList<DownloadRow *> DownloadsPage::rows() const
{
    QList<DownloadRow *> out;
    for (const QPointer<DownloadRow> &row : m_rows)
        if (row)
            out << row;
    return out;
}

QStringList DownloadsPage::texts() const { return m_texts; }

void DownloadsPage::rebuild()
{
    const QList<DownloadItem> now = m_center ? m_center->visible() : QList<DownloadItem>{};
    // Progress alone changes only the rows' lines; anything else remakes the page.
    QString shape = QStringLiteral("%1/%2/").arg(m_clearing).arg(m_cacheBytes);
    for (const DownloadItem &i : now)
        shape += i.id + QLatin1Char(':') + QString::number(int(i.state)) + QLatin1Char(':') + i.path + QLatin1Char(';');
    if (shape == m_shape) {
        const QList<DownloadRow *> shown = rows();
        for (DownloadRow *row : shown) {
            for (const DownloadItem &i : now)
                if (i.id == row->item().id)
                    row->setItem(i);
        }
        return;
    }
    m_shape = shape;
    m_refocus.note(m_body);
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_texts.clear();
    m_rows.clear();
    const QList<DownloadItem> visible = m_center ? m_center->visible() : QList<DownloadItem>{};
    const bool anyDone = std::any_of(visible.cbegin(), visible.cend(), clearable);

    JbRowOptions cache;
    cache.icon = JbIcon::Image;
    cache.tone = JbTone::blue();
    cache.title = L(QStringLiteral("清理缓存"));
    cache.subtitle = m_clearing          ? L(QStringLiteral("正在清理…"))
                     : m_cacheBytes < 1 ? L(QStringLiteral("没有可清理的缓存"))
                                        : filled(L(QStringLiteral("图片和视频缓存 %s")), fileSizeLabel(m_cacheBytes));
    if (!m_clearing && m_cacheBytes >= 1)
        cache.onTap = [this] { startDetached(clearCache()); };
    m_cacheRow = new JbRow(cache);

    JbRowOptions finished;
    finished.icon = JbIcon::Trash;
    finished.tone = anyDone ? JbTone::red() : JbTone::grey();
    finished.title = L(QStringLiteral("清理已下载的文件"));
    finished.subtitle = anyDone ? L(QStringLiteral("从手机删掉曾经下载的文件")) : L(QStringLiteral("还没有已完成的下载"));
    if (anyDone)
        finished.onTap = [this] { startDetached(clearFinished()); };
    m_finishedRow = new JbRow(finished);
    m_texts << cache.title << cache.subtitle << finished.title << finished.subtitle;
    m_column->addWidget(new JbGroup({m_cacheRow, m_finishedRow}, L(QStringLiteral("存储")), 58));

    if (!visible.isEmpty()) {
        QList<QWidget *> rows;
        for (const DownloadItem &item : visible) {
            auto *row = new DownloadRow(m_center, item, m_seams.open);
            m_rows << row;
            rows << row;
        }
        m_column->addWidget(new JbGroup(rows, L(QStringLiteral("下载列表")), 70));
        m_texts << L(QStringLiteral("下载列表")) << QString::number(visible.size());
    } else {
        JbTextStyle heading;
        heading.size = 13;
        heading.weight = 600;
        heading.letterSpacing = 0.3;
        heading.colour = [](bool dark) { return Jb::sub(dark); };
        auto *title = new JbText(L(QStringLiteral("下载列表")), heading);
        title->setContentsMargins(dpi(28), dpi(14), dpi(28), dpi(6));
        m_column->addWidget(title);
        JbTextStyle empty;
        empty.size = 14;
        empty.alignment = Qt::AlignHCenter;
        empty.colour = [](bool dark) { return Jb::sub(dark); };
        auto *none = new JbText(L(QStringLiteral("还没有下载的文件")), empty);
        none->setContentsMargins(dpi(24), dpi(32), dpi(24), dpi(24));
        m_column->addWidget(none);
        m_texts << L(QStringLiteral("下载列表")) << L(QStringLiteral("还没有下载的文件"));
    }
    m_column->addStretch(1);
    m_refocus.restore(m_body);
}

QCoro::Task<void> DownloadsPage::clearCache()
{
    CoGuard alive(this);
    QCoro::Task<bool> asking = m_seams.confirm(this, L(QStringLiteral("清理缓存")),
                                               L(QStringLiteral("会清掉图片预览和后台缓存的视频，需要时会重新下载。")),
                                               L(QStringLiteral("清理")));
    const bool yes = co_await std::move(asking);
    if (!alive || !yes)
        co_return;
    m_clearing = true;
    rebuild();
    QCoro::Task<void> clearing = m_seams.clearCache();
    co_await std::move(clearing);
    if (!alive)
        co_return;
    m_cacheBytes = m_seams.measure();
    m_clearing = false;
    rebuild();
    showCenterToast(this, L(QStringLiteral("缓存已清理")));
}

QCoro::Task<void> DownloadsPage::clearFinished()
{
    CoGuard alive(this);
    QCoro::Task<bool> asking = m_seams.confirm(this, L(QStringLiteral("清理已下载的文件")),
                                               L(QStringLiteral("会从这台手机删掉已经下载的文件，聊天记录还在。")),
                                               L(QStringLiteral("清理")));
    const bool yes = co_await std::move(asking);
    if (!alive || !yes || !m_center)
        co_return;
    // Finished and failed listed entries go, with their files.
    QStringList ids;
    for (const DownloadItem &i : m_center->items())
        if (i.listed && clearable(i))
            ids << i.id;
    for (const QString &id : ids)
        m_center->remove(id);
    if (alive)
        showCenterToast(this, L(QStringLiteral("已清理下载的文件")));
}

// ---- the header button --------------------------------------------------------------

DownloadsButton::DownloadsButton(DownloadCenter *center, std::function<void()> onOpen, QWidget *parent)
    : JbFocusPressable(L(QStringLiteral("下载管理")), std::move(onOpen), parent), m_center(center)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setToolTip(L(QStringLiteral("下载管理")));
    if (center)
        connect(center, &DownloadCenter::changed, this, [this] { follow(); });
    follow();
}

bool DownloadsButton::showing() const { return m_center && !m_center->visible().isEmpty(); }

void DownloadsButton::follow()
{
    // Not yet placed, it waits: shown without a parent it would open as a window of its
    // own, and placing it hides it again.
    if (!parentWidget())
        return;
    setVisible(showing());
    update();
}

bool DownloadsButton::event(QEvent *event)
{
    const bool done = JbFocusPressable::event(event);
    if (event->type() == QEvent::ParentChange)
        follow();
    return done;
}

QSize DownloadsButton::sizeHint() const { return showing() ? QSize(dpi(36), dpi(36)) : QSize(0, 0); }

void DownloadsButton::paintEvent(QPaintEvent *)
{
    if (!showing())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = isDark(this);
    const QRectF all(rect());
    QPainterPath shape;
    shape.addEllipse(all.adjusted(1, 1, -1, -1));
    if (isHovered() || isPressed())
        p.fillPath(shape, Jb::hoverWash(d));
    const QList<DownloadItem> visible = m_center->visible();
    const bool running =
        std::any_of(visible.cbegin(), visible.cend(), [](const DownloadItem &i) { return i.state == DownloadState::running; });
    const double square = dp(26);
    const QRectF box(all.center().x() - square / 2, all.center().y() - square / 2, square, square);
    if (running) {
        const std::optional<double> ring = downloadsRing(visible);
        const double phase = double(nowMs() % 1000) / 1000;
        paintProgressRing(p, box, ring, phase, Jb::line(d), Jb::accent(d), dp(2));
        if (!ring)
            QTimer::singleShot(50, this, [this] { update(); });
    }
    const double icon = running ? dp(16) : dp(22);
    paintJbIcon(p, JbIcon::Download, QRectF(all.center().x() - icon / 2, all.center().y() - icon / 2, icon, icon),
                Jb::accent(d));
    paintFocusRing(p, shape);
}

} // namespace mv
