/*
 * Sorts the given groups once, then shows the part of them that matches the search text. The
 * constructor puts the sorted list in m_ordered; refilter() derives the source's `shown` from it
 * and reloads the lazy list, whose rows the source builds on demand. The page owns the source and
 * only lends it to the list, so the two must be parted before the page's members go. With no
 * groups there is neither search field nor list, and m_search, m_list and m_none stay null.
 */
#include "pages/groups/group_list_page.h"

#include "account/auth_field.h"
#include "core/lang.h"
#include "pages/groups/group_rules.h"
#include "pages/people/person_tile.h"
#include "pages/people/searched_list.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/lazy_list.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace mv {

// The sort is stable: groups with the same owner side and the same title keep the order they came
// in. With "b" and "a" mine and "A" someone else's, the result is "a", "b", "A".
QList<GroupRoom> groupListOrder(QList<GroupRoom> groups, const QString &userID)
{
    std::stable_sort(groups.begin(), groups.end(), [&](const GroupRoom &a, const GroupRoom &b) {
        const bool mineA = a.ownerUserID == userID;
        const bool mineB = b.ownerUserID == userID;
        // Ownership decides only when exactly one of the two is mine; otherwise the titles must,
        // or the comparison would not be a consistent order.
        if (mineA != mineB)
            return mineA;
        // No locale and no case folding: "Z" (0x5A) comes before "a" (0x61).
        return QStringView(a.title()).compare(QStringView(b.title()), Qt::CaseSensitive) < 0;
    });
    return groups;
}

QList<GroupRoom> groupListFilter(const QList<GroupRoom> &ordered, const QString &query)
{
    const QString q = query.trimmed().toLower();
    // A query of spaces alone trims to nothing and so gives the whole list.
    if (q.isEmpty())
        return ordered;
    QList<GroupRoom> out;
    for (const GroupRoom &g : ordered) {
        if (g.title().toLower().contains(q) || g.groupID.toLower().contains(q))
            out.append(g);
    }
    return out;
}

std::optional<QColor> groupAvatarColour(int64_t colorIndex)
{
    static const QRgb colours[] = {0xE17076, 0xFAA774, 0xA695E7, 0x7BC862, 0x6EC9CB, 0x65AADD, 0xEE7AAE};
    // The bound is the last index of the table above, so a change to the table's length must
    // change it too.
    if (colorIndex < 0 || colorIndex > 6)
        return std::nullopt;
    // QColor takes a QRgb as opaque, so the table needs no alpha byte.
    return QColor(colours[colorIndex]);
}

// The rows of the groups that pass the filter.
class GroupListPage::Source : public LazyListSource {
public:
    explicit Source(GroupListPage &page) : m_page(page) {}
    // Replaced by the page on every refilter; the list has to be reloaded after each change.
    QList<GroupRoom> shown;
    int rowCount() const override { return int(shown.size()); }
    QString rowKey(int index) const override { return shown.at(index).groupID; }
    double estimateRow(int) const override { return 64; }
    QWidget *buildRow(int index) override
    {
        // A copy, because the tap handler keeps the group after `shown` may have been replaced by
        // another filter result.
        const GroupRoom g = shown.at(index);
        PersonTileInputs t;
        t.title = g.title();
        t.subtitle = groupMembersLine(g.memberCount, g.status == 3 ? L(QStringLiteral(" · 全员禁言")) : QString());
        t.face = g.faceURL;
        t.avatarColour = groupAvatarColour(g.settings.colorIndex);
        if (g.ownerUserID == m_page.m_in.userID) {
            JbTextStyle s;
            s.size = 13;
            s.weight = 600;
            s.colour = [](bool d) { return Jb::accent(d); };
            t.trailing = new JbText(L(QStringLiteral("自己创建")), s);
        }
        const QPointer<GroupListPage> page = &m_page;
        t.onTap = [page, g] {
            if (page)
                page->pick(g);
        };
        return new PersonTile(t);
    }

private:
    GroupListPage &m_page;
};

// The later initialisers read m_in because `in` has been moved from by then; this relies on m_in
// being declared before m_ordered.
GroupListPage::GroupListPage(Inputs in, QWidget *parent)
    : MvPage(parent), m_in(std::move(in)), m_ordered(groupListOrder(m_in.groups, m_in.userID)),
      m_source(std::make_unique<Source>(*this))
{
    setObjectName(QStringLiteral("groupListPage"));
    setAccessibleName(L(QStringLiteral("群聊")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<GroupListPage> self = this;
    layout->addWidget(new PageBar(L(QStringLiteral("群聊")), [](bool d) { return Jb::page(d); }, [self] {
        if (!self)
            return;
        if (self->m_in.onClose)
            self->m_in.onClose();
        else
            self->close();
    }));
    JbTextStyle sub;
    sub.size = 14;
    sub.alignment = Qt::AlignHCenter;
    sub.colour = [](bool d) { return Jb::sub(d); };
    if (m_in.groups.isEmpty()) {
        layout->addStretch();
        auto *empty = new JbText(L(QStringLiteral("还没有群。点右上角加号可以创建。")), sub);
        empty->setContentsMargins(dpi(24), 0, dpi(24), 0);
        layout->addWidget(empty);
        layout->addStretch();
        return;
    }
    const SearchedList found = addSearchedList(
        layout, sub,
        [self] {
            if (self)
                self->refilter();
        });
    found.list->setAccessibleName(L(QStringLiteral("群聊")));
    m_search = found.search;
    m_list = found.list;
    m_none = found.none;
    // Filled before the list gets the source, so the list does not start from an empty one;
    // refilter() then settles which of list and empty line is visible.
    m_source->shown = m_ordered;
    m_list->setSource(m_source.get());
    refilter();
}

// Members are destroyed before QWidget deletes its children, so without this the list would
// outlive the source it points to.
GroupListPage::~GroupListPage()
{
    if (m_list)
        m_list->setSource(nullptr);
}

// Uses m_list and m_none unchecked, so it must not run on a page built without groups.
void GroupListPage::refilter()
{
    m_source->shown = groupListFilter(m_ordered, m_search ? m_search->text() : QString());
    m_list->reload();
    const bool none = m_source->shown.isEmpty();
    m_list->setVisible(!none);
    m_none->setVisible(none);
}

QStringList GroupListPage::shownIDs() const
{
    QStringList out;
    for (const GroupRoom &g : m_source->shown)
        out << g.groupID;
    return out;
}

// isHidden() asks about the label's own flag, so the answer holds even while the page itself is
// not on screen.
bool GroupListPage::showsNothingFound() const { return m_none && !m_none->isHidden(); }

void GroupListPage::pick(const GroupRoom &group)
{
    if (m_in.onPick)
        m_in.onPick(group);
    else
        close(QVariant::fromValue(group));
}

QWidget *GroupListPage::initialFocus() { return m_search ? m_search->edit() : nullptr; }

void GroupListPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
