/*
 * Shows a list of chats to choose from, as a dialog or a bottom sheet, and hands back the chosen
 * ones. The choice, the search text and the current tab live in m_picks, and the widgets only
 * mirror them: a click or key changes m_picks, then refresh() rebuilds rows, labels and buttons
 * from it. The row painter reads the same m_picks while drawing and asks the picker for faces,
 * which load as rows are first painted. Confirming and cancelling both end in finish(), which
 * answers once and closes the route that pickForwardTargets() is awaiting.
 */
#include "home/forward_picker.h"

#include "core/lang.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/ui_env.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace mv {

namespace {

// Holds a chat row's index into m_picks.targets(). A heading row never sets it, and the painter
// and toggleRow() tell the two kinds of row apart by that absence.
constexpr int kTargetRole = Qt::UserRole + 1;
constexpr double kFace = 40;    // the face's diameter
constexpr double kRowH = 58;    // a chat row
constexpr double kHeadingH = 30; // a heading row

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

// Paints the picker's rows: a heading in the accent colour, or a chat's face, name and
// kind with its check box on the right (a plain check when only one chat may be chosen).
class ForwardRowPainter : public QStyledItemDelegate {
public:
    // The picker is the delegate's QObject parent, so the delegate is deleted with it and m_picker
    // can stay a plain pointer.
    explicit ForwardRowPainter(ForwardPicker *picker) : QStyledItemDelegate(picker), m_picker(picker) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool heading = !index.data(kTargetRole).isValid();
        return QSize(option.rect.width(), dpi(heading ? kHeadingH : kRowH));
    }

    // The row's check box follows the choice, never a click on the box alone.
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &) override
    {
        // The base class would flip the item's check state by itself, apart from m_picks. The
        // click still reaches toggleRow() through itemClicked.
        return false;
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool dark = Jb::darkOf(m_picker);
        // One dp is left out above and below, so the rounded backgrounds of neighbouring rows do
        // not touch.
        const QRectF r = QRectF(option.rect).adjusted(0, dp(1), 0, -dp(1));
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Headings must return before the target is read: their missing role would convert to 0
        // and paint the first chat of the list.
        if (!index.data(kTargetRole).isValid()) {
            p->setFont(uiFont(13, 600));
            p->setPen(Jb::accent(dark));
            p->drawText(r.adjusted(dp(8), 0, -dp(8), -dp(2)), Qt::AlignLeft | Qt::AlignBottom,
                        index.data(Qt::DisplayRole).toString());
            p->restore();
            return;
        }
        const ForwardPicks &picks = m_picker->picks();
        const int target = index.data(kTargetRole).toInt();
        const ForwardTarget &t = picks.targets().at(target);
        // The mark is drawn from m_picks, not from the item's check state, which is there for
        // screen readers.
        const bool on = picks.isPicked(target);
        // A selected row counts as current only while the list has the focus, so no row looks
        // active while the user types in the search field.
        const bool current = option.state & QStyle::State_HasFocus ||
                             (option.state & QStyle::State_Selected && m_picker->list()->hasFocus());
        if (current || option.state & QStyle::State_MouseOver) {
            QPainterPath back;
            back.addRoundedRect(r, dp(10), dp(10));
            p->fillPath(back, current ? Jb::pick(dark) : Jb::hover(dark));
        }
        const double side = dp(8);
        const QRectF face(r.left() + side, r.center().y() - dp(kFace) / 2, dp(kFace), dp(kFace));
        std::optional<QColor> tone;
        // A colour outside the palette leaves tone empty. The range is checked before the cast, so
        // the index is valid when at() is reached.
        if (t.colour >= 0 && t.colour < Jb::avatarColors().size())
            tone = Jb::avatarColors().at(int(t.colour));
        // Gives a null image until the picture has arrived. The first paint of a row is also what
        // starts its download, so chats never scrolled into view load nothing.
        const QImage picture = m_picker->faceOf(t.face);
        JbAvatar::paint(*p, face, t.title, picture, tone, false, dark, !picture.isNull());

        const double box = dp(20);
        const QRectF mark(r.right() - side - box, r.center().y() - box / 2, box, box);
        if (picks.multi())
            JbCheckRow::paintBox(*p, mark, on, dark);
        else if (on)
            paintJbIcon(*p, JbIcon::Check, mark, Jb::brand());

        const double textX = face.right() + dp(12);
        // The name gets what is left between face and mark. With a dp of one pixel and a row 420
        // wide, the face ends at 48, the text starts at 60 and the mark at 392, leaving 392 - 12 -
        // 60 = 320. In a very narrow row the width stops at 0 instead of going negative.
        const QRectF text(textX, r.top(), std::max(0.0, mark.left() - dp(12) - textX), r.height());
        const QFont name = uiFont(15, 500);
        const QFont kind = uiFont(12.5);
        const double gap = dp(2);
        const double block = QFontMetricsF(name).height() + gap + QFontMetricsF(kind).height();
        // Name and kind line are centred as one block, so the pair stays in the middle of the row
        // whatever the font heights are.
        const double top = text.center().y() - block / 2;
        p->setFont(name);
        p->setPen(Jb::ink(dark));
        const QRectF nameBox(text.left(), top, text.width(), QFontMetricsF(name).height());
        p->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(name).elidedText(t.title, Qt::ElideRight, text.width()));
        p->setFont(kind);
        p->setPen(Jb::sub(dark));
        p->drawText(QRectF(text.left(), nameBox.bottom() + gap, text.width(), QFontMetricsF(kind).height()),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::AccessibleDescriptionRole).toString());
        p->restore();
    }

private:
    ForwardPicker *m_picker;
};

// Looks the picture up in m_faces and starts a load on a miss. It is const because painting calls
// it, and the cache is filled through the const_cast below. An address that does not start with
// "http" gives a null image and is not cached.
QImage ForwardPicker::faceOf(const QString &url) const
{
    const QString address = url.trimmed();
    if (!address.startsWith(QLatin1String("http")))
        return {};
    // A hit may be a null image, meaning the load is still running or has failed. Either way it is
    // not asked for again while this picker lives.
    if (const auto it = m_faces.constFind(address); it != m_faces.cend())
        return *it;
    // Asked once per address; the row is drawn with the initial until the picture is here.
    auto *self = const_cast<ForwardPicker *>(this);
    // The null entry has to be in place before the load starts: repaints during the load then find
    // it, and a picture delivered at once is not overwritten by it.
    self->m_faces.insert(address, QImage());
    loadNetImage(address, avatarPixels(this, kFace / 2), self, [self, address](const QImage &image) {
        if (image.isNull())
            return;
        self->m_faces.insert(address, image);
        // A scroll area draws its rows on the viewport, so that is the widget to repaint.
        self->m_list->viewport()->update();
    });
    return {};
}

// Builds the widgets once and leaves their changing texts and visibility to refresh(). An empty
// note adds no label, and compact only narrows the margins.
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
    // The rules marked #sub and #confirm match object names, so a label or button made below gets
    // its look from the name it is given.
    setStyleSheet(QStringLiteral("QLabel{color:%1;} QLabel#sub{color:%2;font-size:13px;}"
                                 "QLineEdit{background:%3;color:%1;border:none;border-radius:12px;padding:8px 12px;"
                                 "font-size:14px;}"
                                 "QListWidget{background:transparent;border:none;color:%1;outline:none;}"
                                 "QPushButton{background:transparent;color:%4;border:none;font-size:14px;padding:6px 10px;"
                                 "border-radius:14px;}"
                                 "QPushButton:checked{background:%3;color:%1;font-weight:bold;}"
                                 "QPushButton:focus{background:%3;}"
                                 "QPushButton#confirm{background:%4;color:white;font-weight:bold;padding:10px;"
                                 "border-radius:12px;}"
                                 "QPushButton#confirm:disabled{background:%3;color:%2;}")
                      .arg(ink, sub, field, accent));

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
    head->addWidget(m_count);
    // The stretch keeps the close button at the right edge also when the count is hidden
    // (a picker of one chat has none).
    head->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("✕"));
    close->setToolTip(closeL());
    close->setAccessibleName(closeL());
    connect(close, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    head->addWidget(close);
    col->addLayout(head);

    m_search = new QLineEdit;
    m_search->setPlaceholderText(L(QStringLiteral("搜索")));
    m_search->setAccessibleName(L(QStringLiteral("搜索")));
    // The filter sees keys before the line edit does, which lets Down and Enter act on the list
    // and the choice.
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_picks.setSearch(text);
        refresh();
    });
    col->addWidget(m_search);

    m_tabBar = new QWidget;
    auto *tabs = new QHBoxLayout(m_tabBar);
    tabs->setContentsMargins(0, 0, 0, 0);
    // The buttons go into m_tabs in this order, and refresh() matches them by index with its own
    // list of tabs, so both lists must change together.
    for (const ForwardTab tab : {ForwardTab::Recent, ForwardTab::Friends, ForwardTab::Groups}) {
        auto *b = new QPushButton(tabLabel(tab));
        b->setCheckable(true);
        b->setAccessibleName(tabLabel(tab));
        connect(b, &QPushButton::clicked, this, [this, tab] {
            m_picks.setTab(tab);
            // A click toggles a checkable button, so clicking the current tab would uncheck it.
            // refresh() sets the checked state again from m_picks.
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
        // Works on the same chats that refresh() counts for the total and the button's label. A
        // refusal comes back as a text to show, and the rows are rebuilt in either case.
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
    // The view does not take ownership of a delegate, hence the picker as its parent.
    m_list->setItemDelegate(new ForwardRowPainter(this));
    m_list->setMouseTracking(true);
    // Headings and chats differ in height, so the view has to ask for each row's size instead of
    // reusing the first one.
    m_list->setUniformItemSizes(false);
    // Only the row number is passed on, because toggleRow() rebuilds the list and deletes this
    // item.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { toggleRow(m_list->row(item)); });
    col->addWidget(m_list, 1);
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("sub"));
    m_empty->setAlignment(Qt::AlignCenter);
    // Shares the stretch with the list. refresh() shows exactly one of the two, so the parts below
    // stay at the bottom even when there are no rows.
    col->addWidget(m_empty, 1);

    auto *line = new QWidget;
    line->setFixedHeight(1);
    // HexArgb keeps the colour's alpha, which the plain name() would drop.
    line->setStyleSheet(QStringLiteral("background:%1;").arg(Jb::line(dark).name(QColor::HexArgb)));
    col->addWidget(line);
    m_strip = new QLabel;
    m_strip->setObjectName(QStringLiteral("sub"));
    m_strip->setWordWrap(false);
    col->addWidget(m_strip);
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("summaryBox"));
    // The selector names the box itself, so the labels inside do not get the background and the
    // border too.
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
    // Has to come after all the widgets are made, since it writes to nearly every one of them.
    refresh();
    // The page takes the focus when it opens (the navigator gives it to a page that
    // accepts it), and hands it to the search field: typing searches at once.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_search);
}

// Brings the whole page in line with m_picks. It must run after every change to m_picks, as
// nothing else updates the labels, the rows or the confirm button.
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
        // The tab shows how many of its chats are picked: with two it reads "好友 2", with none just
        // "好友".
        const int n = m_picks.pickedIn(order.at(i));
        m_tabs.at(i)->setChecked(m_picks.tab() == order.at(i));
        m_tabs.at(i)->setText(n > 0 ? tabLabel(order.at(i)) + QStringLiteral(" ") + QString::number(n)
                                    : tabLabel(order.at(i)));
    }
    const QList<ForwardRow> rows = m_picks.rows();
    const QList<int> chats = m_picks.rowTargets();
    // all_of is true for an empty list, so without the first test the button would offer to unpick
    // when there are no chats.
    const bool all = !chats.isEmpty() && std::all_of(chats.cbegin(), chats.cend(),
                                                     [&](int i) { return m_picks.isPicked(i); });
    m_pickAllRow->setVisible(m_picks.multi() && !chats.isEmpty());
    m_total->setText(L(QStringLiteral("共 %s 个"), QString::number(chats.size())));
    m_pickAll->setText(all ? L(QStringLiteral("取消全选")) : L(QStringLiteral("全选")));
    // Saved before clear(), which drops the current row. It is a position, not a chat: after a
    // change of tab or search the same row may hold another chat.
    const int current = m_list->currentRow();
    m_list->clear();
    for (const ForwardRow &r : rows) {
        auto *item = new QListWidgetItem;
        if (!r.target) {
            // Headings take no focus: the arrows pass over them.
            item->setText(r.heading);
            item->setData(Qt::AccessibleTextRole, r.heading);
            item->setFlags(Qt::NoItemFlags);
        } else {
            const ForwardTarget &t = m_picks.targets().at(*r.target);
            const bool on = m_picks.isPicked(*r.target);
            item->setText(t.title);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setData(kTargetRole, *r.target);
            item->setData(Qt::AccessibleTextRole, t.title);
            item->setData(Qt::AccessibleDescriptionRole, forwardKindLine(t));
            // Screen readers tell the choice by the item's check state.
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
        m_list->addItem(item);
    }
    // A shorter list may no longer have that row: with row 7 saved and three rows left, no row is
    // made current here.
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

// Picks or unpicks the chat of a row. Row -1 (no current row) and headings are ignored, so callers
// may pass currentRow() unchecked.
void ForwardPicker::toggleRow(int row)
{
    QListWidgetItem *item = m_list->item(row);
    if (!item || !item->data(kTargetRole).isValid())
        return;
    if (const auto refused = m_picks.toggle(item->data(kTargetRole).toInt()))
        showCenterToast(this, *refused);
    // Deletes the item read above, so only the row number may be used from here on.
    refresh();
    // refresh() restores the row that was current before, which need not be the one just toggled.
    m_list->setCurrentRow(row);
}

// The single way out for the close button, the confirm button, Enter and Escape. No value means
// cancelled. onDone hears the answer before the route closes, and without a route it is the only
// one told.
void ForwardPicker::finish(std::optional<QList<ForwardTarget>> value)
{
    if (m_done)
        return;
    // Set before onDone runs, so a callback that leads back here cannot answer a second time.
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

// Moves the focus between search field and list and handles picking by keyboard. Returning true
// keeps the key from the widget; keys not handled here go on to it.
bool ForwardPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_search && key->key() == Qt::Key_Down && m_list->count() > 0) {
        m_list->setFocus();
        // On the first chat (a search's list starts with a heading).
        if (m_list->currentRow() < 0 || !(m_list->currentItem()->flags() & Qt::ItemIsEnabled)) {
            for (int row = 0; row < m_list->count(); ++row) {
                if (m_list->item(row)->flags() & Qt::ItemIsEnabled) {
                    m_list->setCurrentRow(row);
                    break;
                }
            }
        }
        return true;
    }
    if (watched == m_list && key->key() == Qt::Key_Up) {
        // Up from the first chat goes back to the search field.
        int above = m_list->currentRow() - 1;
        // Skips headings. With a heading in row 0 and chats in rows 1 and 2, Up on row 1 runs down
        // to -1 and leaves the list, while Up on row 2 stops at row 1 and the list moves there
        // itself.
        while (above >= 0 && !(m_list->item(above)->flags() & Qt::ItemIsEnabled))
            --above;
        if (above < 0) {
            m_search->setFocus();
            return true;
        }
    }
    // Space is a printable character, so it is handled ahead of the typing branch and picks the
    // row instead of going into the search.
    if (watched == m_list && key->key() == Qt::Key_Space) {
        toggleRow(m_list->currentRow());
        return true;
    }
    // Enter carries a control character as its text, which is not printable, so it passes this
    // test and reaches the branch below.
    if (watched == m_list && !key->text().isEmpty() && key->text().at(0).isPrint() && key->key() != Qt::Key_Space) {
        // Typing goes on in the search field.
        m_search->setFocus();
        // insert() fires textChanged, so the list is already filtered when this returns.
        m_search->insert(key->text());
        return true;
    }
    // With something picked, Enter confirms. With nothing picked it picks the current row in the
    // list, so a second Enter there confirms; in the search field it does nothing but is still
    // consumed.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (watched == m_search || watched == m_list)) {
        if (!m_picks.picked().isEmpty())
            finish(m_picks.chosen());
        else if (watched == m_list)
            toggleRow(m_list->currentRow());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Escape arrives here when the focused child leaves it unhandled, and counts as cancelling.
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

// Opens the picker and waits for its answer. Cancelling and having no navigator or window all give
// an empty list. Confirming needs at least one pick, so a caller can take empty to mean that
// nothing was chosen.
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
        // 84% of the window's height, kept between 360 and 720: a window 800 high gives 672, one
        // 1000 high is cut from 840 to 720, and one 400 high is raised from 336 to 360.
        const int h = std::clamp(int(window->height() * 0.84), 360, 720);
        picker->setFixedSize(460, h);
        const std::optional<QList<ForwardTarget>> chosen =
            co_await nav->push<QList<ForwardTarget>>(picker, RouteOptions::dialog());
        co_return chosen.value_or(QList<ForwardTarget>{});
    }
    // The sheet takes the full width and 92% of the height, 736 in a window 800 high. The size is
    // fixed when it opens, and the window is not touched after the wait.
    picker->setFixedSize(window->width(), int(window->height() * 0.92));
    const std::optional<QList<ForwardTarget>> chosen =
        co_await nav->push<QList<ForwardTarget>>(picker, RouteOptions::sheet());
    co_return chosen.value_or(QList<ForwardTarget>{});
}

} // namespace mv
