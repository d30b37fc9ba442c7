/*
 * Builds the information pages of the saved messages and of the announcements from shared parts.
 * infoColumn() gives each page its bar and scrolling column; the constructor then adds a card with
 * badge, title and count, and last the shared-media tabs if there are some. Everything is built
 * once, so the count stays as passed in. Only the mute flag changes afterwards: a tap on its row
 * runs toggleMute(), which flips the page's flag, moves the switch and tells the opener.
 */
#include "pages/people/saved_announce_info_pages.h"

#include "core/lang.h"
#include "pages/people/card_parts.h"
#include "ui/kit/form_column.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_hero_card.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

namespace {

// The round badge of the card: a white icon on the accent blue.
class InfoBadge : public MvView {
public:
    explicit InfoBadge(JbIcon icon) : m_icon(icon) { setFixedSize(dpi(80), dpi(80)); }
    QSize sizeHint() const override { return QSize(dpi(80), dpi(80)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::brand());
        p.drawEllipse(QRectF(rect()));
        // An inset of 28% on each side leaves the icon 44% of the badge: 22.4 of 80, so 35.2
        // across.
        const double m = width() * 0.28;
        paintJbIcon(p, m_icon, QRectF(rect()).adjusted(m, m, -m, -m), Qt::white);
    }

private:
    JbIcon m_icon;
};

// The bold title followed by the accent star.
class StarTitle : public MvView {
public:
    explicit StarTitle(const QString &title)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(dpi(6));
        JbTextStyle s;
        s.size = 20;
        s.weight = 700;
        row->addWidget(new JbText(title, s));
        auto *star = new StarMark;
        row->addWidget(star, 0, Qt::AlignVCenter);
        setAccessibleName(title);
    }

private:
    // Declared after the constructor that makes one, which works because member function bodies
    // are compiled as if after the whole class.
    class StarMark : public MvView {
    public:
        StarMark() { setFixedSize(dpi(18), dpi(18)); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            paintJbIcon(p, JbIcon::Star, QRectF(rect()), Jb::accent(this));
        }
    };
};

JbText *subLine(const QString &text)
{
    JbTextStyle s;
    s.size = 14;
    s.alignment = Qt::AlignHCenter;
    // A function of the dark flag rather than a fixed colour, so the text can follow the theme.
    s.colour = [](bool d) { return Jb::sub(d); };
    return new JbText(text, s);
}

FormColumn *infoColumn(MvPage *page, const QString &title)
{
    // The layout belongs to the page, and a widget takes only one, so this runs once for each
    // page.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar's callback holds a guarded pointer: after the page is gone it does nothing.
    const QPointer<MvPage> self = page;
    layout->addWidget(new PageBar(title, [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    }));
    auto *column = new FormColumn(640);
    column->setMargins(4, 6, 24);
    layout->addWidget(new FormScroll(column), 1);
    return column;
}

// The switch at the end of the mute row.
class MuteSwitch : public MvView {
public:
    explicit MuteSwitch(bool on) : m_on(on)
    {
        // Presses pass through to the row behind, whose tap action does the toggling; the switch
        // itself only shows the state.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(dpi(44), dpi(26));
    }
    QSize sizeHint() const override { return QSize(dpi(44), dpi(26)); }
    void setOn(bool on)
    {
        m_on = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF r = QRectF(rect());
        p.setBrush(m_on ? Jb::accent(this) : Jb::line(this));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setBrush(Qt::white);
        // The knob is 22 across in a switch 26 high, with 2 around it: its left edge is at 44 - 22
        // - 2 = 20 when on and at 2 when off. QRectF's right() is the true edge, unlike QRect's.
        const double d = r.height() - dp(4);
        p.drawEllipse(QRectF(m_on ? r.right() - d - dp(2) : r.left() + dp(2), r.top() + dp(2), d, d));
    }

private:
    bool m_on;
};

} // namespace

SavedInfoPage::SavedInfoPage(int count, std::function<QWidget *()> sharedTabs, QWidget *parent) : MvPage(parent)
{
    setObjectName(QStringLiteral("savedInfoPage"));
    setAccessibleName(L(QStringLiteral("收藏夹")));
    m_countLine = L(QStringLiteral("%s 条消息"), count);
    FormColumn *column = infoColumn(this, L(QStringLiteral("收藏夹")));
    column->add(new JbHeroCard({new InfoBadge(JbIcon::Bookmark), new StarTitle(L(QStringLiteral("收藏夹"))),
                                subLine(m_countLine)}));
    // An empty function and one that returns null both leave the page without the section.
    if (QWidget *tabs = sharedTabs ? sharedTabs() : nullptr)
        column->add(sharedTabsSection(tabs));
}

void SavedInfoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

AnnounceInfoPage::AnnounceInfoPage(int count, bool muted, std::function<void(bool)> onMute,
                                   std::function<QWidget *()> sharedTabs, QWidget *parent)
    : MvPage(parent), m_muted(muted), m_onMute(std::move(onMute))
{
    setObjectName(QStringLiteral("announceInfoPage"));
    setAccessibleName(L(QStringLiteral("官方公告")));
    m_countLine = L(QStringLiteral("%s 条消息"), count);
    FormColumn *column = infoColumn(this, L(QStringLiteral("官方公告")));
    column->add(new JbHeroCard({new InfoBadge(JbIcon::Megaphone), new StarTitle(L(QStringLiteral("官方公告"))),
                                subLine(L(QStringLiteral("频道"))), subLine(m_countLine)}));
    auto *toggle = new MuteSwitch(m_muted);
    // Kept as a plain QWidget, since the header cannot name a class local to this file;
    // toggleMute() casts it back.
    m_switch = toggle;
    JbRowOptions o;
    o.icon = JbIcon::BellOff;
    o.title = L(QStringLiteral("免打扰"));
    o.trailing = toggle;
    const QPointer<AnnounceInfoPage> self = this;
    o.onTap = [self] {
        if (self)
            self->toggleMute();
    };
    column->add(new JbGroup({new JbRow(o)}, QString(), 58));
    if (QWidget *tabs = sharedTabs ? sharedTabs() : nullptr)
        column->add(sharedTabsSection(tabs));
}

void AnnounceInfoPage::toggleMute()
{
    // The page keeps its own copy of the flag: it is built once, so the switch would
    // otherwise stay where it was after the opener saved the change.
    m_muted = !m_muted;
    // The cast holds because the constructor is the only place that sets m_switch, and it sets a
    // MuteSwitch.
    static_cast<MuteSwitch *>(m_switch)->setOn(m_muted);
    // Told last, with the new value, when flag and switch already agree.
    if (m_onMute)
        m_onMute(m_muted);
}

void AnnounceInfoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
