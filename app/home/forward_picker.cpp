#include "home/forward_picker.h"

#include "core/lang.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace mv {

namespace {

constexpr int kTargetRole = Qt::UserRole + 1;

QString tabLabel(ForwardTab tab)
{
    switch (tab) {
    case ForwardTab::Recent: return L(QStringLiteral("最近"));
    case ForwardTab::Friends: return L(QStringLiteral("好友"));
    case ForwardTab::Groups: return L(QStringLiteral("群聊"));
    }
    return {};
}

} // namespace

ForwardPicker::ForwardPicker(QList<ForwardTarget> targets, QString title, QString preview, QString note,
                             QString action, int max, bool compact, QWidget *parent)
    : QWidget(parent), m_picks(std::move(targets), max), m_action(std::move(action))
{
    setObjectName(QStringLiteral("forwardPicker"));
    setAccessibleName(title);
    const bool dark = Jb::darkOf(this);
    const QString ink = Jb::ink(dark).name();
    const QString sub = Jb::sub(dark).name();
    const QString accent = Jb::accent(dark).name();
    const QString field = Jb::field(dark).name();
    const QString pick = Jb::pick(dark).name(QColor::HexArgb);
    setStyleSheet(QStringLiteral("QLabel{color:%1;} QLabel#sub{color:%2;font-size:13px;}"
                                 "QLineEdit{background:%3;color:%1;border:none;border-radius:12px;padding:8px 12px;"
                                 "font-size:14px;}"
                                 "QListWidget{background:transparent;border:none;color:%1;font-size:15px;outline:none;}"
                                 "QListWidget::item{padding:8px 6px;border-radius:10px;}"
                                 "QListWidget::item:selected{background:%5;color:%1;}"
                                 "QPushButton{background:transparent;color:%4;border:none;font-size:14px;padding:6px 10px;"
                                 "border-radius:14px;}"
                                 "QPushButton:checked{background:%3;color:%1;font-weight:bold;}"
                                 "QPushButton:focus{background:%3;}"
                                 "QPushButton#confirm{background:%4;color:white;font-weight:bold;padding:10px;"
                                 "border-radius:12px;}"
                                 "QPushButton#confirm:disabled{background:%3;color:%2;}")
                      .arg(ink, sub, field, accent, pick));

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(compact ? 16 : 20, compact ? 10 : 18, compact ? 16 : 20, 16);
    col->setSpacing(10);

    auto *head = new QHBoxLayout;
    auto *titleLabel = new QLabel(title);
    QFont tf = titleLabel->font();
    tf.setPixelSize(18);
    tf.setBold(true);
    titleLabel->setFont(tf);
    head->addWidget(titleLabel);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("sub"));
    head->addWidget(m_count, 1);
    auto *close = new QPushButton(QStringLiteral("✕"));
    close->setToolTip(closeL());
    close->setAccessibleName(closeL());
    connect(close, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    head->addWidget(close);
    col->addLayout(head);

    m_search = new QLineEdit;
    m_search->setPlaceholderText(L(QStringLiteral("搜索")));
    m_search->setAccessibleName(L(QStringLiteral("搜索")));
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_picks.setSearch(text);
        refresh();
    });
    col->addWidget(m_search);

    m_tabBar = new QWidget;
    auto *tabs = new QHBoxLayout(m_tabBar);
    tabs->setContentsMargins(0, 0, 0, 0);
    for (const ForwardTab tab : {ForwardTab::Recent, ForwardTab::Friends, ForwardTab::Groups}) {
        auto *b = new QPushButton(tabLabel(tab));
        b->setCheckable(true);
        b->setAccessibleName(tabLabel(tab));
        connect(b, &QPushButton::clicked, this, [this, tab] {
            m_picks.setTab(tab);
            refresh();
        });
        tabs->addWidget(b);
        m_tabs << b;
    }
    tabs->addStretch(1);
    col->addWidget(m_tabBar);

    m_pickAllRow = new QWidget;
    auto *all = new QHBoxLayout(m_pickAllRow);
    all->setContentsMargins(0, 0, 0, 0);
    m_total = new QLabel;
    m_total->setObjectName(QStringLiteral("sub"));
    all->addWidget(m_total, 1);
    m_pickAll = new QPushButton;
    connect(m_pickAll, &QPushButton::clicked, this, [this] {
        if (const auto refused = m_picks.pickAll(m_picks.rowTargets()))
            showCenterToast(this, *refused);
        refresh();
    });
    all->addWidget(m_pickAll);
    col->addWidget(m_pickAllRow);

    m_list = new QListWidget;
    m_list->setAccessibleName(title);
    m_list->installEventFilter(this);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { toggleRow(m_list->row(item)); });
    col->addWidget(m_list, 1);
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("sub"));
    m_empty->setAlignment(Qt::AlignCenter);
    col->addWidget(m_empty, 1);

    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(Jb::line(dark).name(QColor::HexArgb)));
    col->addWidget(line);
    m_strip = new QLabel;
    m_strip->setObjectName(QStringLiteral("sub"));
    m_strip->setWordWrap(false);
    col->addWidget(m_strip);
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("summaryBox"));
    box->setStyleSheet(QStringLiteral("QWidget#summaryBox{background:%1;border-left:3px solid %2;border-radius:6px;}")
                           .arg(field, accent));
    auto *boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(12, 8, 12, 8);
    m_summary = new QLabel;
    QFont sf = m_summary->font();
    sf.setBold(true);
    m_summary->setFont(sf);
    boxCol->addWidget(m_summary);
    auto *previewLabel = new QLabel(preview);
    previewLabel->setObjectName(QStringLiteral("sub"));
    previewLabel->setWordWrap(true);
    previewLabel->setMaximumHeight(40);
    boxCol->addWidget(previewLabel);
    col->addWidget(box);
    if (!note.isEmpty()) {
        auto *noteLabel = new QLabel(note);
        noteLabel->setObjectName(QStringLiteral("sub"));
        noteLabel->setWordWrap(true);
        col->addWidget(noteLabel);
    }
    m_confirm = new QPushButton;
    m_confirm->setObjectName(QStringLiteral("confirm"));
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (!m_picks.picked().isEmpty())
            finish(m_picks.chosen());
    });
    col->addWidget(m_confirm);
    refresh();
    setFocusProxy(m_search);
}

void ForwardPicker::refresh()
{
    const bool searching = m_picks.searching();
    m_count->setVisible(m_picks.multi());
    m_count->setText(m_picks.countLine());
    m_count->setStyleSheet(m_picks.picked().isEmpty() ? QString()
                                                     : QStringLiteral("color:%1;").arg(Jb::accent(this).name()));
    m_tabBar->setVisible(!searching);
    const QList<ForwardTab> order{ForwardTab::Recent, ForwardTab::Friends, ForwardTab::Groups};
    for (int i = 0; i < m_tabs.size(); ++i) {
        const int n = m_picks.pickedIn(order.at(i));
        m_tabs.at(i)->setChecked(m_picks.tab() == order.at(i));
        m_tabs.at(i)->setText(n > 0 ? tabLabel(order.at(i)) + QStringLiteral(" ") + QString::number(n)
                                    : tabLabel(order.at(i)));
    }
    const QList<ForwardRow> rows = m_picks.rows();
    const QList<int> chats = m_picks.rowTargets();
    const bool all = !chats.isEmpty() && std::all_of(chats.cbegin(), chats.cend(),
                                                     [&](int i) { return m_picks.isPicked(i); });
    m_pickAllRow->setVisible(m_picks.multi() && !chats.isEmpty());
    m_total->setText(L(QStringLiteral("共 %s 个"), QString::number(chats.size())));
    m_pickAll->setText(all ? L(QStringLiteral("取消全选")) : L(QStringLiteral("全选")));
    const int current = m_list->currentRow();
    m_list->clear();
    for (const ForwardRow &r : rows) {
        auto *item = new QListWidgetItem;
        if (!r.target) {
            item->setText(r.heading);
            item->setFlags(Qt::ItemIsEnabled);
            item->setForeground(Jb::accent(this));
        } else {
            const ForwardTarget &t = m_picks.targets().at(*r.target);
            const bool on = m_picks.isPicked(*r.target);
            item->setText((on ? QStringLiteral("● ") : QStringLiteral("○ ")) + t.title + QStringLiteral("\n") +
                          (t.group ? L(QStringLiteral("群组")) : L(QStringLiteral("好友"))));
            item->setData(kTargetRole, *r.target);
            item->setData(Qt::AccessibleTextRole, t.title);
            if (on)
                item->setBackground(Jb::pick(this));
        }
        m_list->addItem(item);
    }
    if (current >= 0 && current < m_list->count())
        m_list->setCurrentRow(current);
    m_list->setVisible(!rows.isEmpty());
    m_empty->setVisible(rows.isEmpty());
    m_empty->setText(m_picks.emptyText());
    QStringList chosen;
    for (const ForwardTarget &t : m_picks.chosen())
        chosen << t.title;
    m_strip->setVisible(m_picks.multi() && !chosen.isEmpty());
    m_strip->setText(chosen.join(QStringLiteral(" · ")));
    m_summary->setText(m_picks.summary());
    m_confirm->setText(m_picks.actionLabel(m_action));
    m_confirm->setEnabled(!m_picks.picked().isEmpty());
}

void ForwardPicker::toggleRow(int row)
{
    QListWidgetItem *item = m_list->item(row);
    if (!item || !item->data(kTargetRole).isValid())
        return;
    if (const auto refused = m_picks.toggle(item->data(kTargetRole).toInt()))
        showCenterToast(this, *refused);
    refresh();
    m_list->setCurrentRow(row);
}

void ForwardPicker::finish(std::optional<QList<ForwardTarget>> value)
{
    if (m_done)
        return;
    m_done = true;
    if (onDone)
        onDone(value);
    if (Route *route = Navigator::routeOf(this)) {
        if (value)
            route->close(*value);
        else
            route->close();
    }
}

bool ForwardPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_search && key->key() == Qt::Key_Down && m_list->count() > 0) {
        m_list->setFocus();
        if (m_list->currentRow() < 0)
            m_list->setCurrentRow(0);
        return true;
    }
    if (watched == m_list && key->key() == Qt::Key_Space) {
        toggleRow(m_list->currentRow());
        return true;
    }
    if (watched == m_list && !key->text().isEmpty() && key->text().at(0).isPrint() && key->key() != Qt::Key_Space) {
        // Typing goes on in the search field.
        m_search->setFocus();
        m_search->insert(key->text());
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (watched == m_search || watched == m_list)) {
        if (!m_picks.picked().isEmpty())
            finish(m_picks.chosen());
        else if (watched == m_list)
            toggleRow(m_list->currentRow());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ForwardPicker::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ForwardPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 18, 18);
    p.fillPath(path, Jb::card(this));
}

QCoro::Task<QList<ForwardTarget>> pickForwardTargets(QWidget *context, QList<ForwardTarget> targets, QString title,
                                                     QString preview, QString note, QString action, int max)
{
    Navigator *nav = dialogNavigator(context);
    QWidget *window = context ? context->window() : nullptr;
    if (!nav || !window)
        co_return {};
    const bool wide = window->width() >= 600;
    auto *picker = new ForwardPicker(std::move(targets), title, preview, note, action, max, !wide);
    if (wide) {
        const int h = std::clamp(int(window->height() * 0.84), 360, 720);
        picker->setFixedSize(460, h);
        const std::optional<QList<ForwardTarget>> chosen =
            co_await nav->push<QList<ForwardTarget>>(picker, RouteOptions::dialog());
        co_return chosen.value_or(QList<ForwardTarget>{});
    }
    picker->setFixedSize(window->width(), int(window->height() * 0.92));
    const std::optional<QList<ForwardTarget>> chosen =
        co_await nav->push<QList<ForwardTarget>>(picker, RouteOptions::sheet());
    co_return chosen.value_or(QList<ForwardTarget>{});
}

} // namespace mv
