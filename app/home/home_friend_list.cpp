#include "home/home_friend_list.h"

#include "core/lang.h"
#include "home/home_chat_list.h"
#include "services/mv_id.h"
#include "services/person.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/kit_surface.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mv {

namespace {

// A progress ring turning while the local state loads.
class LoadingRing : public MvView {
public:
    LoadingRing()
    {
        setFixedHeight(dpi(64));
        startTimer(40);
    }

protected:
    void timerEvent(QTimerEvent *) override
    {
        m_angle = (m_angle + 12) % 360;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Jb::accent(this), dp(2.5), Qt::SolidLine, Qt::RoundCap));
        const QRectF box(width() / 2.0 - dp(12), height() / 2.0 - dp(12), dp(24), dp(24));
        p.drawArc(box, -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

} // namespace

bool friendPasses(const Person &person, const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    return person.title().toLower().contains(q) || person.userID.contains(query.trimmed())
        || mvPublicId(person.customID, person.userID).toLower().contains(q);
}

FriendList::FriendList(QWidget *parent)
    : MvView(parent), m_header(new ListHeader(L(QStringLiteral("好友")), this)), m_search(new SearchField(this)),
      m_scroll(jbScrollArea())
{
    m_scroll->setParent(this);
    m_scroll->viewport()->setAutoFillBackground(false);
}

void FriendList::set(const Inputs &inputs)
{
    const auto same = [&] {
        if (!m_built || inputs.loading != m_in.loading || inputs.requests != m_in.requests
            || inputs.groups != m_in.groups || inputs.channels != m_in.channels
            || inputs.selectedEntry != m_in.selectedEntry || inputs.query != m_in.query
            || inputs.bottomPad != m_in.bottomPad || inputs.friends.size() != m_in.friends.size())
            return false;
        for (int i = 0; i < inputs.friends.size(); ++i)
            if (!(*inputs.friends.at(i) == *m_in.friends.at(i)))
                return false;
        return true;
    }();
    if (same)
        return;
    m_in = inputs;
    m_header->setTitle(L(QStringLiteral("好友")));
    m_header->setSubtitle(L(QStringLiteral("%s 位好友"), QString::number(m_in.friends.size())));
    rebuild();
}

void FriendList::rebuild()
{
    m_built = true;
    const int scrollAt = m_scroll->verticalScrollBar()->value();
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, dpi(m_in.bottomPad + 8));
    layout->setSpacing(0);
    struct Entry {
        JbIcon icon;
        JbTone tone;
        QString title;
        int count;
        QString trailing;
    };
    const QList<Entry> entries{
        {JbIcon::Megaphone, JbTone::orange(), L(QStringLiteral("官方公告")), 0, {}},
        {JbIcon::Bookmark, JbTone::blue(), L(QStringLiteral("收藏夹")), 0, {}},
        {JbIcon::PersonAdd, JbTone::green(), L(QStringLiteral("新的朋友")), m_in.requests, {}},
        {JbIcon::People, JbTone::violet(), L(QStringLiteral("群聊")), 0, QString::number(m_in.groups)},
        {JbIcon::Megaphone, JbTone::teal(), L(QStringLiteral("频道")), 0, QString::number(m_in.channels)},
    };
    QList<QWidget *> rows;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        JbRowOptions o;
        o.icon = e.icon;
        o.tone = e.tone;
        o.title = e.title;
        o.value = e.count >= 1 ? QString::number(e.count) : e.trailing;
        o.selected = m_in.selectedEntry == i;
        if (onEntry) // none: the entries show their counts and open nothing
            o.onTap = [this, i] {
                if (onEntry)
                    onEntry(i);
            };
        rows << new JbRow(o);
    }
    layout->addWidget(new JbGroup(rows, {}, 58));
    if (m_in.loading) {
        layout->addWidget(new LoadingRing);
    } else if (!m_in.friends.isEmpty()) {
        QList<QWidget *> people;
        for (const auto &p : m_in.friends) {
            auto *row = new ChatRow;
            RowTileInfo info;
            info.key = p->userID;
            info.title = p->title();
            info.preview = L(QStringLiteral("用户 ID %s"), mvPublicId(p->customID, p->userID));
            info.face = p->faceURL;
            info.special = true;
            row->set(info, false, true);
            const QString id = p->userID;
            // Tappable even without onFriend: the row keeps the focus its menu is reached by.
            row->setOnTap([this, id] {
                if (onFriend)
                    onFriend(id);
            });
            row->onMenu = [this, id](QRect anchor) {
                if (onFriendMenu)
                    onFriendMenu(id, anchor);
            };
            people << row;
        }
        layout->addWidget(new JbGroup(people, L(QStringLiteral("好友")), 64));
    } else {
        const QString text = m_in.query.trimmed().isEmpty()
            ? L(QStringLiteral("还没有好友。点右上角加号，用对方的用户 ID 添加。"))
            : L(QStringLiteral("没有找到"));
        auto *note = new JbText(text, JbTextStyle{14, 400, [](bool d) { return Jb::sub(d); }, kJbNaturalLine, 0,
                                                  Qt::AlignHCenter});
        note->setContentsMargins(dpi(24), dpi(16), dpi(24), 0);
        layout->addWidget(note);
    }
    layout->addStretch(1);
    m_scroll->setWidget(column);
    column->setAutoFillBackground(false); // set after setWidget, which turns it on: the list paints its own colour
    m_column = column;
    m_scroll->verticalScrollBar()->setValue(scrollAt);
}

void FriendList::resizeEvent(QResizeEvent *)
{
    int y = 0;
    m_header->setGeometry(0, y, width(), m_header->sizeHint().height());
    y += m_header->height();
    m_search->setGeometry(0, y, width(), m_search->sizeHint().height());
    y += m_search->height();
    m_scroll->setGeometry(0, y, width(), std::max(0, height() - y));
}

void FriendList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
