/*
 * Orders the given channels once, then shows the part of them that matches the search text. Source
 * sits between the page and the lazy list: the page writes its `shown`, and the list reads counts,
 * keys and rows from it. A keystroke reaches refilter(), which filters m_ordered afresh, so
 * deleting letters brings rows back in the same order. A tap on a row goes through pick(), to the
 * opener's handler or into the page's result. With no channels at all, the search field and the
 * list are not made.
 */
#include "pages/channels/channel_list_page.h"

#include "account/auth_field.h"
#include "account/auth_widgets.h"
#include "core/lang.h"
#include "pages/channels/channel_labels.h"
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

QList<ChannelInfo> channelListOrder(QList<ChannelInfo> channels)
{
    std::stable_sort(channels.begin(), channels.end(), [](const ChannelInfo &a, const ChannelInfo &b) {
        // Ownership is compared before the title, so an owned "Z" comes before a subscribed "A".
        const bool mineA = a.role == QLatin1String("owner");
        const bool mineB = b.role == QLatin1String("owner");
        if (mineA != mineB)
            return mineA;
        // Compares code units without regard to locale: "Z" (0x5A) sorts before "a" (0x61).
        return QStringView(a.title()).compare(QStringView(b.title()), Qt::CaseSensitive) < 0;
    });
    return channels;
}

QList<ChannelInfo> channelListFilter(const QList<ChannelInfo> &ordered, const QString &query)
{
    const QString q = query.trimmed().toLower();
    // A query of spaces alone trims to nothing and keeps the whole list.
    if (q.isEmpty())
        return ordered;
    QList<ChannelInfo> out;
    for (const ChannelInfo &c : ordered) {
        if (c.title().toLower().contains(q))
            out.append(c);
    }
    return out;
}

// The rows of the channels that pass the filter.
class ChannelListPage::Source : public LazyListSource {
public:
    // Keeps only a reference, so it can be made while the page is still being constructed.
    explicit Source(ChannelListPage &page) : m_page(page) {}
    QList<ChannelInfo> shown;
    int rowCount() const override { return int(shown.size()); }
    QString rowKey(int index) const override { return shown.at(index).id; }
    double estimateRow(int) const override { return 64; }
    QWidget *buildRow(int index) override
    {
        // A copy, because refilter() replaces `shown` while this row's tap handler may still hold
        // its channel.
        const ChannelInfo c = shown.at(index);
        PersonTileInputs t;
        t.title = c.title();
        t.subtitle = channelKindLabel(c.isPublic) + QStringLiteral(" · ") + channelSubsLine(c.subs);
        t.face = c.face;
        if (c.mine()) {
            JbTextStyle s;
            s.size = 13;
            s.weight = 600;
            s.colour = [](bool d) { return Jb::accent(d); };
            t.trailing = new JbText(L(QStringLiteral("自己创建")), s);
        }
        // The handler checks a guarded pointer, so a tap arriving after the page is gone does
        // nothing.
        const QPointer<ChannelListPage> page = &m_page;
        t.onTap = [page, c] {
            if (page)
                page->pick(c);
        };
        return new PersonTile(t);
    }

private:
    ChannelListPage &m_page;
};

// m_ordered is built from m_in, as `in` has been moved from by then; m_in must therefore stay
// declared before m_ordered in the class.
ChannelListPage::ChannelListPage(Inputs in, QWidget *parent)
    : MvPage(parent), m_in(std::move(in)), m_ordered(channelListOrder(m_in.channels)),
      m_source(std::make_unique<Source>(*this))
{
    setObjectName(QStringLiteral("channelListPage"));
    setAccessibleName(L(QStringLiteral("频道")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<ChannelListPage> self = this;
    auto *bar = new PageBar(L(QStringLiteral("频道")), [](bool d) { return Jb::page(d); }, [self] {
        if (!self)
            return;
        if (self->m_in.onClose)
            self->m_in.onClose();
        else
            self->close();
    });
    const QString plusName = L(QStringLiteral("新建频道"));
    m_create = new AuthTextButton(QStringLiteral("+"), m_in.onCreate, 22);
    m_create->setAccessibleName(plusName);
    m_create->setToolTip(plusName);
    bar->setAction(m_create);
    layout->addWidget(bar);
    JbTextStyle sub;
    sub.size = 14;
    sub.alignment = Qt::AlignHCenter;
    sub.colour = [](bool d) { return Jb::sub(d); };
    // This branch returns with m_search, m_list and m_none still null, which is why the methods
    // that can run on an empty page test them first. refilter() does not test m_list or m_none,
    // and its calls all come from the other branch.
    if (m_in.channels.isEmpty()) {
        layout->addStretch();
        auto *empty = new JbText(L(QStringLiteral("还没有频道。点右上角加号可以新建频道。")), sub);
        empty->setContentsMargins(dpi(24), dpi(24), dpi(24), dpi(24));
        layout->addWidget(empty);
        layout->addStretch();
        return;
    }
    const SearchedList found = addSearchedList(
        layout, sub,
        [self] {
            if (self)
                self->refilter();
        }, [](bool d) { return d ? QColor(0x1C2739) : QColor(Qt::white); });
    m_search = found.search;
    m_list = found.list;
    m_none = found.none;
    m_source->shown = m_ordered;
    m_list->setSource(m_source.get());
    // Sets which of the list and the "nothing found" text is visible at the start, through the
    // same path a keystroke takes.
    refilter();
    warmRows();
}

ChannelListPage::~ChannelListPage()
{
    // The list is a child widget, deleted by the QWidget base only after m_source is already
    // destroyed. Detaching it here keeps it from holding a dangling source in between.
    if (m_list)
        m_list->setSource(nullptr);
}

void ChannelListPage::refilter()
{
    // The new rows must be in place before reload(), since the list reads its counts and keys back
    // from the source.
    m_source->shown = channelListFilter(m_ordered, m_search ? m_search->text() : QString());
    m_list->reload();
    const bool none = m_source->shown.isEmpty();
    m_list->setVisible(!none);
    m_none->setVisible(none);
}

QStringList ChannelListPage::shownIDs() const
{
    QStringList out;
    for (const ChannelInfo &c : m_source->shown)
        out << c.id;
    return out;
}

// isHidden() tells whether the text itself was hidden, so the answer is right even before the page
// is on screen, when isVisible() would be false.
bool ChannelListPage::showsNothingFound() const { return m_none && !m_none->isHidden(); }

void ChannelListPage::pick(const ChannelInfo &channel)
{
    if (m_in.onPick)
        m_in.onPick(channel);
    else
        close(QVariant::fromValue(channel));
}

// An empty page has no search field and so names no widget for the focus.
QWidget *ChannelListPage::initialFocus() { return m_search ? m_search->edit() : nullptr; }

void ChannelListPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

// A filter brings in rows the first frame did not show: names in another script whose
// faces, in the title's and the initial's sizes, no row has met yet, 10 to 20 ms the
// first time. Met here, before the first frame, they cost no keystroke and no frame of
// the page's entry.
void ChannelListPage::warmRows()
{
    QStringList titles;
    titles.reserve(m_ordered.size());
    for (const ChannelInfo &c : m_ordered)
        titles << c.title();
    // Both kinds and the no-subscribers text, plus a count holding each digit from 0 to 9, so the
    // digits of real counts are met too.
    const QStringList subtitles{channelKindLabel(true), channelKindLabel(false), channelSubsLine(0),
                                channelSubsLine(1234567890)};
    warmPersonTiles(titles, subtitles, this);
}

} // namespace mv
