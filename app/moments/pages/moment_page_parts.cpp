/*
 * Holds what the moment pages share. pageColumn() puts a bar over a scrolling column and returns
 * the inner layout for the page to fill; clearRows() empties such a layout and later hands the
 * focus to a new row, so its callers add the new rows before returning to the event loop.
 * pickMomentFriends() wraps the friend picker as an awaitable question. The small widgets further
 * down paint themselves from the little state they hold.
 */
#include "moments/pages/moment_page_parts.h"

#include "moments/pages/moment_friend_picker.h"
#include "core/lang.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_surface.h"
#include "ui/kit/kit_pressable.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/focus_mark.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainterPath>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <any>

namespace mv {

QScrollArea *scrollingColumn(QWidget *content)
{
    // The kit's thin bars, shown only while the column is taller than its room.
    QScrollArea *scroll = jbScrollArea();
    // No tab stop of its own: the column's controls take the focus, and the area scrolls
    // the focused one into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Left unfilled, like the content below, so that the page's own painted colour shows through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    return scroll;
}

void clearRows(QLayout *layout)
{
    // The callers make the rows anew right after: the keys go on from the new row that
    // stands for the one the user was on.
    QWidget *area = layout->parentWidget();
    FocusMark refocus;
    // Noted before any row is hidden, because hiding the focused one moves the focus.
    refocus.note(area);
    // takeAt() hands the item over, so it is deleted here. Its widget is deleted later instead, as
    // this may run inside that widget's own tap handler. A stretch has no widget and just goes.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Given back once the new rows are made and shown: they are made after this returns
    // and show in the next turn, so the hand-back (itself a turn later) starts then.
    if (area)
        QMetaObject::invokeMethod(area, [area, refocus]() mutable { refocus.restore(area); }, Qt::QueuedConnection);
}

// Call it once for a page: it installs the page's layout, and Qt does not replace a layout that is
// already set. `scroll` may be null when the caller does not need the area.
QVBoxLayout *MomentPlainPage::pageColumn(const QString &title, QWidget *action, QMargins margins, int spacing,
                                         QScrollArea **scroll)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new PageBar(title, [](bool dark) { return Jb::page(dark); }, [this] { close(); });
    if (action)
        bar->setAction(action);
    column->addWidget(bar);
    auto *content = new QWidget;
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(margins);
    inner->setSpacing(spacing);
    QScrollArea *area = scrollingColumn(content);
    column->addWidget(area, 1);
    if (scroll)
        *scroll = area;
    return inner;
}

void MomentPlainPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

void MomentPlainPage::keyPressEvent(QKeyEvent *event)
{
    // Accepted so that the key goes no further up; other keys take the base page's way.
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    MvPage::keyPressEvent(event);
}

QCoro::Task<std::optional<QStringList>> pickMomentFriends(QWidget *context, MomentsHub &hub, QString title,
                                                          QStringList picked)
{
    Navigator *nav = Navigator::of(context);
    if (!nav)
        co_return std::nullopt;
    // The 0 is the picker's limit argument. The hub is used only up to here, before the wait.
    RouteResult<std::any> result = nav->push<std::any>(new MomentFriendPicker(hub, std::move(title), std::move(picked), 0),
                                                       RouteOptions::page(QStringLiteral("moments/pick")));
    const std::optional<std::any> answer = co_await result;
    // Going back leaves no answer, and the pointer form of any_cast gives null for another type
    // instead of throwing; both end as none. An empty list is still an answer, so callers can tell
    // "nobody" from "cancelled".
    const QStringList *ids = answer ? std::any_cast<QStringList>(&*answer) : nullptr;
    if (!ids)
        co_return std::nullopt;
    co_return *ids;
}

MomentBusy::MomentBusy()
{
    setFixedSize(22, 22);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 80 ms make a full turn in 12 steps, about 0.96 s.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    timer->start(80);
}

void MomentBusy::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Jb::sub(this), 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree, counter-clockwise, so the negated start turns
    // the arc clockwise. At an angle of 30 it starts at -480 and spans 4320, three quarters of the
    // circle.
    p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
}

namespace {

class NoticePill : public JbFocusPressable {
public:
    NoticePill(const QString &text, std::function<void()> onTap) : JbFocusPressable(text, std::move(onTap)), m_text(text)
    {
        // Set before the size is fixed, since sizeHint() measures the text in this font.
        setFont(uiFont(14));
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override
    {
        // The 56 are 42 before the text, where the icon takes 16 to 34, and 14 after it. A text
        // 100 wide gives a pill of 156.
        return QSize(QFontMetrics(font()).horizontalAdvance(m_text) + 56, 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        QColor fill = Jb::field(this);
        // A factor below 100 makes darker() lighten: 80 brightens the fill in the dark theme,
        // while 106 darkens it slightly in the light one.
        if (isPressed() || isHovered())
            fill = fill.darker(dark() ? 80 : 106);
        p.fillPath(shape, fill);
        paintJbIcon(p, JbIcon::Chat, QRectF(16, (height() - 18) / 2.0, 18, 18), Jb::accent(this));
        p.setPen(Jb::ink(this));
        p.setFont(font());
        p.drawText(QRectF(42, 0, width() - 56, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
        paintFocusRing(p, shape);
    }

private:
    QString m_text;
};

} // namespace

// The stretches on both sides centre the pill. The row has no parent yet; the layout it is added
// to gives it one.
QWidget *momentNoticePill(int64_t unread, std::function<void()> onTap)
{
    auto *row = new QWidget;
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 12, 0, 4);
    l->addStretch(1);
    l->addWidget(new NoticePill(L(QStringLiteral("%s 条新消息"), unread), std::move(onTap)));
    l->addStretch(1);
    return row;
}

MomentEmojiSwitch::MomentEmojiSwitch(std::function<void()> tap) : MvPressable(std::move(tap))
{
    // Gives the switch its first label and tooltip, which are set nowhere else.
    setShowsPanel(false);
}

void MomentEmojiSwitch::setShowsPanel(bool shown)
{
    m_panel = shown;
    // The label names what a tap brings, not what is up now: with the panel shown it offers the
    // keyboard.
    const QString label = shown ? L(QStringLiteral("键盘")) : L(QStringLiteral("表情"));
    setLabel(label);
    setToolTip(label);
    update();
}

QSize MomentEmojiSwitch::sizeHint() const { return QSize(int(dp(32)), int(dp(32))); }

void MomentEmojiSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QColor colour = hasKeyboardFocus() || isHovered() ? Jb::accent(d) : Jb::sub(d);
    const QRectF box = QRectF(rect()).adjusted(dp(5), dp(5), -dp(5), -dp(5));
    if (!m_panel) {
        paintJbIcon(p, JbIcon::Smile, box, colour);
        return;
    }
    // A keyboard: a rounded frame with two rows of keys and a space bar.
    const QRectF k = box.adjusted(0, box.height() * 0.18, 0, -box.height() * 0.18);
    p.setPen(QPen(colour, dp(1.6)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(k, dp(3), dp(3));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The width is split into ninths. Keys start at 1, 3, 5 and 7 and are 0.9 wide, so the last
    // ends at 7.9; the space bar runs from 2.5 to 6.5, centred on 4.5.
    const double key = k.width() / 9;
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(k.left() + key * (1 + 2 * i), k.top() + k.height() * (0.22 + 0.24 * row), key * 0.9,
                              k.height() * 0.14));
    }
    p.drawRect(QRectF(k.left() + key * 2.5, k.top() + k.height() * 0.7, key * 4, k.height() * 0.12));
}

} // namespace mv
