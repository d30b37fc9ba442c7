/*
 * Shows the friends as rows that a tap picks or unpicks, and closes with the picks. The friends
 * are read from the hub once, at construction; m_state holds the picks and the limit. The rows are
 * never patched in place: a changed pick or search text runs rebuild(), which clears the list and
 * makes it again from the friends, the picks and the search text. A row's tap goes through
 * toggle(), and the bar's button through done(), which asks m_state for the result.
 */
#include "moments/pages/moment_friend_picker.h"

#include "core/lang.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_page_parts.h"
#include "moments/pages/moment_text_button.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/mv_pressable.h"

#include <QAction>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mv {

namespace {

// One friend: the mark, the avatar and the title; a tap (or Space) toggles it.
class PickRow : public MvPressable {
public:
    PickRow(const Person &person, bool picked, std::function<void()> tap) :
        MvPressable(std::move(tap)), m_title(person.title()), m_picked(picked)
    {
        setLabel(m_title);
        // The mark is only painted, so the picked state is also given as text for assistive tools.
        setAccessibleDescription(picked ? L(QStringLiteral("已选择")) : QString());
        setFixedHeight(int(dp(60)));
        m_avatar = new JbAvatar(m_title, 20, person.faceURL);
        m_avatar->setParent(this);
        // A tap on the avatar has to reach the row beneath it, which does the toggling.
        m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_avatar->setGeometry(int(dp(52)), int(dp(10)), int(dp(40)), int(dp(40)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        if (isHovered() || hasFocus())
            p.fillRect(rect(), Jb::hover(d));
        const QRectF mark(dp(16), dp(19), dp(22), dp(22));
        if (m_picked) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::accent(d));
            p.drawEllipse(mark);
            p.setPen(QPen(Qt::white, dp(2)));
            p.drawPolyline(QPolygonF({mark.center() + QPointF(-dp(5), 0), mark.center() + QPointF(-dp(1), dp(4)),
                                      mark.center() + QPointF(dp(5), -dp(4))}));
        } else {
            p.setPen(QPen(Jb::sub(d), dp(1.5)));
            p.setBrush(Qt::NoBrush);
            // The pen straddles the path, so the ring is drawn a little inside to stay about as
            // large as the filled disc.
            p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        }
        p.setPen(Jb::ink(d));
        p.setFont(uiFont(16, 500));
        // The avatar ends at 92, which leaves 12 before the title, and 16 stay free at the right.
        // In a row 360 wide, before scaling, the title gets 360 - 104 - 16 = 240 and is elided
        // beyond that.
        const double x = dp(104);
        p.drawText(QRectF(x, 0, width() - x - dp(16), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(uiFont(16, 500)).elidedText(m_title, Qt::ElideRight, width() - x - dp(16)));
        p.setPen(QPen(Jb::line(d), 1));
        p.drawLine(QPointF(x, height() - 0.5), QPointF(width(), height() - 0.5));
    }

private:
    QString m_title;
    bool m_picked;
    JbAvatar *m_avatar;
};

} // namespace

// A hub without a friends source gives an empty list, which rebuild() answers with a text. The
// state gets its way to show toasts as a callback on this page.
MomentFriendPicker::MomentFriendPicker(MomentsHub &hub, QString title, QStringList picked, int limit, QWidget *parent) :
    MvPage(parent), m_friends(hub.inputs().friends ? hub.inputs().friends() : QList<Person>()),
    m_state(std::move(picked), limit, [this](const QString &t) { showCenterToast(this, t); })
{
    setAccessibleName(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new PageBar(
        title, [](bool d) { return Jb::page(d); }, [this] { close(); });
    m_done = new MomentTextButton(L(QStringLiteral("完成")), [this] { done(); });
    bar->setAction(m_done);
    column->addWidget(bar);

    m_search = new QLineEdit;
    m_search->setPlaceholderText(L(QStringLiteral("搜索")));
    m_search->setAccessibleName(L(QStringLiteral("搜索")));
    m_search->setClearButtonEnabled(true);
    m_search->setFont(uiFont(15));
    m_search->setFixedHeight(dpi(36));
    auto *searchBox = new QWidget;
    auto *sl = new QHBoxLayout(searchBox);
    sl->setContentsMargins(int(dp(16)), int(dp(6)), int(dp(16)), int(dp(6)));
    sl->addWidget(m_search);
    column->addWidget(searchBox);
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    recolourSearch();

    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(scrollingColumn(m_list), 1);
    // Comes last because it uses the button, the search field and the row layout made above.
    rebuild();
}

// Rebuilds only when the state reports a change. The call usually comes from the tap of a row that
// rebuild() then removes; this works because clearRows() only hides the row and leaves its
// deletion to the event loop.
void MomentFriendPicker::toggle(const QString &userID)
{
    if (m_state.toggle(userID))
        rebuild();
}

void MomentFriendPicker::done() { close(m_state.done(m_friends)); }

void MomentFriendPicker::rebuild()
{
    // Counts the picks held by the state, not the rows listed: with three picked and a search that
    // shows one of them, the button still says 3.
    const int count = int(m_state.picked().size());
    m_done->setText(count > 0 ? L(QStringLiteral("完成(%s)"), count) : L(QStringLiteral("完成")));
    // Read before the rows go, since hiding a focused row moves the focus away. The search field
    // carries no "userID", so while the user types the ID stays empty and no friend's row takes
    // the focus.
    QWidget *focused = focusWidget();
    const QString focusedID = focused ? focused->property("userID").toString() : QString();
    clearRows(m_rows);
    m_shown.clear();
    const QList<Person> listed = momentPickerList(m_friends, m_search->text());
    for (const Person &person : listed) {
        // The tap handler keeps its own copy of the ID, as the list it came from ends with this
        // call.
        const QString id = person.userID;
        auto *row = new PickRow(person, m_state.isPicked(id), [this, id] { toggle(id); });
        row->setProperty("userID", id);
        m_rows->addWidget(row);
        m_shown.append(id);
        if (id == focusedID)
            row->setFocus();
    }
    if (listed.isEmpty()) {
        // A search of spaces alone counts as no search when the text is chosen.
        auto *empty = new QLabel(m_search->text().trimmed().isEmpty() ? L(QStringLiteral("还没有好友"))
                                                                      : L(QStringLiteral("没有找到")));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(int(dp(120)));
        QPalette pal = empty->palette();
        pal.setColor(QPalette::WindowText, Jb::sub(this));
        empty->setPalette(pal);
        m_rows->addWidget(empty);
    }
    // Keeps a short list at the top. clearRows() takes every item out of the layout, so the
    // stretches do not pile up.
    m_rows->addStretch(1);
}

// A rounded field in the theme's field colour. Its style sheet keeps it from taking a
// new window palette, so the colours are set on it again when the theme changes.
void MomentFriendPicker::recolourSearch()
{
    const bool d = dark();
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:%1;border:none;border-radius:%2px;padding:0 %3px;}")
                                .arg(Jb::field(d).name())
                                .arg(dpi(8))
                                .arg(dpi(10)));
    QPalette pal = m_search->palette();
    pal.setColor(QPalette::Text, Jb::ink(d));
    pal.setColor(QPalette::PlaceholderText, Jb::sub(d));
    m_search->setPalette(pal);
    // The search icon at the field's start, in the secondary colour.
    const int side = dpi(18);
    // The pixmap is sized in device pixels: a side of 18 at ratio 2 gives 36 by 36, while the
    // painter goes on working in 0 to 18.
    const qreal ratio = m_search->devicePixelRatioF();
    QPixmap icon(QSize(side, side) * ratio);
    icon.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it is cleared before the icon is painted on it.
    icon.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed on as an icon.
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        paintJbIcon(p, JbIcon::Search, QRectF(0, 0, side, side), Jb::sub(d));
    }
    // The action is added once and later only gets a new icon; adding it on each theme change
    // would line up several icons in the field.
    if (!m_searchIcon)
        m_searchIcon = m_search->addAction(QIcon(icon), QLineEdit::LeadingPosition);
    else
        m_searchIcon->setIcon(QIcon(icon));
}

void MomentFriendPicker::envChanged(int changes)
{
    MvPage::envChanged(changes);
    recolourSearch();
}

void MomentFriendPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(dark()));
}

} // namespace mv
