#include "home/home_chat_list.h"

#include "core/detached.h"
#include "core/lang.h"
#include "home/home_status.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/lazy_list.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace mv {

namespace {

// The round "新建" button of a list header.
class NewButton : public MvPressable {
public:
    explicit NewButton(std::function<void()> onTap) : MvPressable(std::move(onTap))
    {
        setToolTip(L(QStringLiteral("新建")));
        setLabel(L(QStringLiteral("新建")));
    }
    QSize sizeHint() const override { return QSize(dpi(34), dpi(34)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        p.setPen(Qt::NoPen);
        p.setBrush(isHovered() || isPressed() ? Jb::alpha(Jb::accent(d), 0.18) : Jb::alpha(Jb::accent(d), 0.1));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintJbIcon(p, JbIcon::Plus, QRectF(rect()).adjusted(dp(8), dp(8), -dp(8), -dp(8)), Jb::accent(d));
        if (hasKeyboardFocus()) {
            p.setPen(QPen(Jb::accent(d), dp(1.5)));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
};

} // namespace

// ---- Header ------------------------------------------------------------------------------------

ListHeader::ListHeader(const QString &title, QWidget *parent) : MvView(parent), m_title(title)
{
    m_badge = new HomeLinkBadge(this);
    m_new = new NewButton([this] { startDetached(openNewMenu()); });
    m_new->setParent(this);
    m_new->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QCoro::Task<> ListHeader::openNewMenu()
{
    // Each entry closes the menu with its index; the action runs after the menu closed.
    QList<QWidget *> entries;
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).act) // an entry without its action is not offered
            entries << JbMenuAction::returning(JbGlyph(JbIcon(m_items.at(i).icon)), m_items.at(i).label, i);
    const QRectF anchor(QPointF(m_new->mapTo(window(), QPoint(0, 0))) / dp(1), QSizeF(m_new->size()) / dp(1));
    const QPointer<ListHeader> self = this;
    const std::optional<int> picked = co_await showAnchoredMenu<int>(this, anchor, entries);
    if (!self || !picked || *picked < 0 || *picked >= self->m_items.size())
        co_return;
    if (const auto act = self->m_items.at(*picked).act)
        act();
}

void ListHeader::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    update();
}

void ListHeader::setSubtitle(const QString &subtitle)
{
    if (subtitle == m_subtitle)
        return;
    m_subtitle = subtitle;
    update();
}

void ListHeader::setLink(int linkState, std::function<void()> onRetry)
{
    m_badge->setOnTap(std::move(onRetry));
    if (linkState == m_linkState)
        return;
    m_linkState = linkState;
    m_badge->setFailed(linkState == 2);
    place();
    update();
}

void ListHeader::setNewItems(QList<NewItem> items)
{
    m_items = std::move(items);
    m_new->setVisible(std::any_of(m_items.cbegin(), m_items.cend(), [](const NewItem &item) { return bool(item.act); }));
}

QSize ListHeader::sizeHint() const { return QSize(dpi(300), dpi(60)); }

void ListHeader::resizeEvent(QResizeEvent *) { place(); }

void ListHeader::setTrailing(QWidget *widget)
{
    delete m_trailing;
    m_trailing = widget;
    if (widget) {
        widget->setParent(this);
        // It shows and hides by itself: the badge and subtitle make room each time.
        widget->installEventFilter(this);
    }
    place();
}

bool ListHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_trailing && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        place();
        update();
    }
    return MvView::eventFilter(watched, event);
}

void ListHeader::place()
{
    const int h = height();
    const QSize nb = m_new->sizeHint();
    m_new->setGeometry(width() - dpi(16) - nb.width(), (h - nb.height()) / 2, nb.width(), nb.height());
    int right = m_new->isVisible() ? m_new->x() - dpi(8) : width() - dpi(16);
    if (m_trailing) {
        const QSize tb = m_trailing->sizeHint();
        m_trailing->setGeometry(right - tb.width(), (h - tb.height()) / 2, tb.width(), tb.height());
        if (!m_trailing->isHidden())
            right = m_trailing->x() - dpi(4);
    }
    const QSize bb = m_badge->sizeHint();
    m_badge->setGeometry(right - bb.width(), (h - bb.height()) / 2, bb.width(), bb.height());
}

void ListHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    const QFont titleFont = uiFont(24, 800);
    p.setFont(titleFont);
    p.setPen(Jb::ink(d));
    const double titleW = QFontMetricsF(titleFont).horizontalAdvance(m_title);
    p.drawText(QRectF(dp(18), 0, titleW + dp(2), height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    if (!m_subtitle.isEmpty() && !m_badge->failed()) {
        const QFont subFont = uiFont(13);
        p.setFont(subFont);
        p.setPen(Jb::sub(d));
        const double left = dp(18) + titleW + dp(10);
        double right = m_new->isVisible() ? m_new->x() - dp(8) : width() - dp(16);
        if (m_trailing && !m_trailing->isHidden())
            right = m_trailing->x() - dp(8);
        p.drawText(QRectF(left, dp(4), right - left, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(subFont).elidedText(m_subtitle, Qt::ElideRight, right - left));
    }
}

// ---- Search field --------------------------------------------------------------------------------

SearchField::SearchField(QWidget *parent) : MvView(parent), m_edit(new QLineEdit(this))
{
    m_edit->setFrame(false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    m_edit->setPlaceholderText(L(QStringLiteral("搜索")));
    m_edit->setAccessibleName(L(QStringLiteral("搜索")));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->installEventFilter(this);
    m_edit->setFont(uiFont(14));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(m_edit);
    recolour();
}

QSize SearchField::sizeHint() const { return QSize(dpi(300), dpi(48)); }

// The field's style sheet keeps it from taking a new window palette, so the theme's
// text and hint colours are set on it directly.
void SearchField::recolour()
{
    const bool d = dark();
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Text, Jb::ink(d));
    pal.setColor(QPalette::PlaceholderText, Jb::sub(d));
    m_edit->setPalette(pal);
}

void SearchField::envChanged(int)
{
    m_edit->setPlaceholderText(L(QStringLiteral("搜索")));
    m_edit->setFont(uiFont(14));
    recolour();
    update();
}

void SearchField::resizeEvent(QResizeEvent *)
{
    const QRect box = rect().adjusted(dpi(16), dpi(6), -dpi(16), -dpi(6));
    m_edit->setGeometry(box.adjusted(dpi(36), 0, -dpi(10), 0));
}

void SearchField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF box = QRectF(rect()).adjusted(dp(16), dp(6), -dp(16), -dp(6));
    p.setPen(m_edit->hasFocus() ? QPen(Jb::alpha(Jb::accent(d), 0.7), dp(1.2)) : Qt::NoPen);
    p.setBrush(Jb::field(d));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    paintJbIcon(p, JbIcon::Search, QRectF(box.left() + dp(12), box.center().y() - dp(8), dp(16), dp(16)), Jb::sub(d));
}

// A click on the field around the text (the icon, the rounded ends) types into it too.
void SearchField::mousePressEvent(QMouseEvent *event)
{
    m_edit->setFocus(Qt::MouseFocusReason);
    event->accept();
}

bool SearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && onEscape)
            return onEscape();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down && onDown)
            return onDown();
    }
    return MvView::eventFilter(watched, event);
}

// ---- Chat list -----------------------------------------------------------------------------------

class ChatList::Source : public LazyListSource {
public:
    explicit Source(ChatList *owner) : m_owner(owner) {}
    int rowCount() const override { return int(m_owner->m_in.keys.size() + m_owner->m_in.below.size()); }
    QString rowKey(int index) const override
    {
        const SearchRow *extra = below(index);
        return extra ? extra->key : m_owner->m_in.keys.at(index);
    }
    // The search row at that index (after the chats), or none.
    const SearchRow *below(int index) const
    {
        const qsizetype at = index - m_owner->m_in.keys.size();
        return at >= 0 && at < m_owner->m_in.below.size() ? &m_owner->m_in.below.at(at) : nullptr;
    }
    QWidget *buildRow(int index) override
    {
        if (const SearchRow *extra = below(index))
            return extra->build();
        auto *row = new ChatRow;
        ChatList *owner = m_owner;
        row->setOnTap([owner, row] {
            if (owner->onOpen)
                owner->onOpen(row->info().key);
        });
        row->onMenu = [owner, row](QRect anchor) {
            if (owner->onMenu)
                owner->onMenu(row->info().key, anchor);
        };
        row->onAction = [owner, row](const QString &action) {
            if (owner->onAction)
                owner->onAction(row->info().key, action);
        };
        updateRow(row, index);
        return row;
    }
    void updateRow(QWidget *row, int index) override
    {
        if (const SearchRow *extra = below(index)) {
            if (extra->update)
                extra->update(row);
            return;
        }
        static_cast<ChatRow *>(row)->set(m_owner->rowAt(index), m_owner->m_in.inset);
    }
    int measureRow(QWidget *row, int index, int width) override
    {
        if (below(index))
            return LazyListSource::measureRow(row, index, width);
        return dpi(ChatRow::rowHeight(false) + (m_owner->m_in.inset ? 4 : 0));
    }
    double estimateRow(int index) const override
    {
        return below(index) ? 56 : ChatRow::rowHeight(false) + (m_owner->m_in.inset ? 4 : 0);
    }

private:
    ChatList *m_owner;
};

ChatList::ChatList(QWidget *parent)
    : MvView(parent), m_header(new ListHeader(L(QStringLiteral("聊天")), this)), m_search(new SearchField(this)),
      m_alerts(new AlertsOffBar(this)), m_list(new LazyList(this)), m_source(std::make_unique<Source>(this))
{
    // The newest chats go first: a list at its top keeps showing them as they move up.
    m_list->setTopSticky(true);
    m_list->setSource(m_source.get());
    // The list fills its whole area: what lies under it (the frame) is not painted again
    // when a row or the header changes.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_empty = new QWidget(this);
    m_empty->hide();
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_alerts->check();
    connect(m_alerts, &QWidget::windowTitleChanged, this, [this] { place(); });
}

ChatList::~ChatList() { m_list->setSource(nullptr); }

void ChatList::set(Inputs inputs)
{
    const auto belowKeys = [](const QList<SearchRow> &rows) {
        QStringList keys;
        for (const SearchRow &r : rows)
            keys << r.key;
        return keys;
    };
    const bool sameKeys = inputs.keys == m_in.keys && belowKeys(inputs.below) == belowKeys(m_in.below);
    const bool insetChanged = inputs.inset != m_in.inset;
    const bool padChanged = inputs.bottomPad != m_in.bottomPad;
    // What the list paints itself: the note of an empty list (its rows paint their own).
    const bool noteChanged = inputs.keys.isEmpty() != m_in.keys.isEmpty() ||
                             (inputs.keys.isEmpty() && inputs.query.isEmpty() != m_in.query.isEmpty()) ||
                             inputs.below.isEmpty() != m_in.below.isEmpty();
    if (inputs.allChanged) {
        m_rows.clear();
    } else {
        for (const QString &key : std::as_const(inputs.changed))
            m_rows.remove(key);
    }
    m_in = std::move(inputs);
    m_header->setTitle(L(QStringLiteral("聊天")));
    if (padChanged)
        m_list->setPadding(4, m_in.bottomPad + 8);
    if (!sameKeys) {
        // Built rows are matched by key and shown with their rows again.
        m_list->reload();
    } else {
        // Built rows whose chats changed show their new rows; the search rows show theirs.
        for (const QString &key : m_list->builtKeys()) {
            const int i = m_list->indexOfKey(key);
            if (const SearchRow *extra = i >= 0 ? m_source->below(i) : nullptr) {
                if (extra->update)
                    extra->update(m_list->rowWidget(key));
                continue;
            }
            if (m_rows.contains(key) || i < 0)
                continue;
            if (auto *row = qobject_cast<ChatRow *>(m_list->rowWidget(key)))
                row->set(rowAt(i), m_in.inset);
        }
    }
    if (insetChanged) {
        m_list->invalidateHeights();
        m_list->updateRows(0, int(m_in.keys.size()));
    }
    if (noteChanged || padChanged)
        update();
}

const RowTileInfo &ChatList::rowAt(int index)
{
    const QString &key = m_in.keys.at(index);
    auto it = m_rows.find(key);
    if (it == m_rows.end()) {
        RowTileInfo row;
        if (m_in.rowOf)
            row = m_in.rowOf(key);
        row.key = key;
        ++m_rowsMade;
        it = m_rows.insert(key, std::move(row));
    }
    return *it;
}

ChatRow *ChatList::rowOf(const QString &key) const { return qobject_cast<ChatRow *>(m_list->rowWidget(key)); }

QStringList ChatList::keys() const { return m_in.keys; }

void ChatList::resizeEvent(QResizeEvent *) { place(); }

void ChatList::place()
{
    int y = 0;
    const int w = width();
    m_header->setGeometry(0, y, w, m_header->sizeHint().height());
    y += m_header->height();
    m_search->setGeometry(0, y, w, m_search->sizeHint().height());
    y += m_search->height();
    const int bar = m_alerts->sizeHint().height();
    m_alerts->setGeometry(0, y, w, bar);
    y += bar;
    m_list->setGeometry(0, y, w, std::max(0, height() - y));
}

void ChatList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    p.fillRect(rect(), Jb::surface(d));
    if (m_in.keys.isEmpty() && m_in.below.isEmpty()) {
        p.setPen(Jb::sub(d));
        p.setFont(uiFont(14));
        const QString text = m_in.query.isEmpty() ? L(QStringLiteral("会话会出现在这里")) : L(QStringLiteral("没有找到"));
        p.drawText(m_list->geometry().adjusted(0, 0, 0, -int(dp(m_in.bottomPad))), Qt::AlignCenter, text);
    }
}

} // namespace mv
