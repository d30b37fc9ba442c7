#include "home/home_rail.h"

#include "core/lang.h"
#include "home/home_nav.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/net_image.h"

#include <QPointer>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <iterator>

namespace mv {

RailLabel fitRailLabel(const QString &label, double width, bool selected)
{
    // A longer word (Moments, モーメンツ) steps down in size before anything is cut.
    constexpr double kSizes[] = {11, 10.5, 10, 9.5, 9};
    const int weight = selected ? 700 : 500;
    for (const double size : kSizes) {
        const QFont font = uiFont(size, weight);
        if (QFontMetricsF(font).horizontalAdvance(label) <= width)
            return {font, label};
    }
    const QFont font = uiFont(kSizes[std::size(kSizes) - 1], weight);
    return {font, QFontMetrics(font).elidedText(label, Qt::ElideRight, int(width))};
}

namespace {

// A rail button: icon over label, filled with the accent gradient when selected, with
// its count pill or red dot.
class RailButton : public MvPressable {
public:
    RailButton(JbIcon icon, QString label, std::function<void()> onTap)
        : MvPressable(std::move(onTap)), m_icon(icon), m_text(std::move(label))
    {
        setLabel(m_text);
    }
    void set(const QString &label, bool selected, int64_t count, bool dot)
    {
        m_text = label;
        setLabel(label);
        m_selected = selected;
        m_count = count;
        m_dot = dot;
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        update();
    }
    QSize sizeHint() const override { return QSize(dpi(64), dpi(58)); }
    // The label as drawn: the font it fits in and the text (cut only when even the
    // smallest size does not fit).
    RailLabel shown() const { return fitRailLabel(m_text, width() - dp(4) - dp(4), m_selected); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF box = QRectF(rect()).adjusted(dp(2), dp(2), -dp(2), -dp(2));
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::brandGradient(box));
            p.drawRoundedRect(box, dp(14), dp(14));
        } else if (isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::hoverWash(d));
            p.drawRoundedRect(box, dp(14), dp(14));
        }
        if (hasKeyboardFocus()) {
            p.setPen(QPen(Jb::accent(d), dp(1.5)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, dp(14), dp(14));
        }
        const QColor ink = m_selected ? QColor(Qt::white) : Jb::sub(d);
        const QRectF icon(box.center().x() - dp(11), box.top() + dp(8), dp(22), dp(22));
        paintJbIcon(p, m_icon, icon, ink);
        p.setPen(ink);
        const RailLabel label = shown();
        p.setFont(label.font);
        p.drawText(QRectF(box.left(), icon.bottom() + dp(3), box.width(), dp(16)), Qt::AlignHCenter | Qt::AlignTop,
                   label.text);
        if (m_count > 0) {
            const QString n = capCount(m_count);
            p.setFont(uiFont(10.5, 700));
            const double w = std::max(dp(18), p.fontMetrics().horizontalAdvance(n) + dp(10));
            const QRectF pill(box.right() - w + dp(2), box.top() - dp(1), w, dp(18));
            p.setPen(Qt::NoPen);
            p.setBrush(m_selected ? QColor(Qt::white) : Jb::accent(d));
            p.drawRoundedRect(pill, dp(9), dp(9));
            p.setPen(m_selected ? Jb::accent(d) : QColor(Qt::white));
            p.drawText(pill, Qt::AlignCenter, n);
        } else if (m_dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::danger());
            p.drawEllipse(QRectF(box.right() - dp(14), box.top() + dp(6), dp(8), dp(8)));
        }
    }

private:
    JbIcon m_icon;
    QString m_text;
    bool m_selected = false;
    int64_t m_count = 0;
    bool m_dot = false;
};

// My avatar at the foot of the rail: the settings entry.
class SettingsEntry : public MvPressable {
public:
    explicit SettingsEntry(std::function<void()> onTap) : MvPressable(std::move(onTap))
    {
        setToolTip(L(QStringLiteral("设置")));
        setLabel(L(QStringLiteral("设置")));
    }
    void set(const QString &name, const QString &face, bool selected)
    {
        m_name = name;
        m_selected = selected;
        if (face != m_faceOf) {
            m_faceOf = face;
            m_face = QImage();
            if (!face.isEmpty()) {
                const QPointer<SettingsEntry> self(this);
                loadNetImage(face, int(std::ceil(dp(36) * devicePixelRatioF())), this, [self, face](const QImage &picture) {
                    if (!self || self->m_faceOf != face)
                        return;
                    self->m_face = picture;
                    self->update();
                });
            }
        }
        update();
    }

    QSize sizeHint() const override { return QSize(dpi(52), dpi(52)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF ring = QRectF(rect()).adjusted(dp(4), dp(4), -dp(4), -dp(4));
        p.setPen(QPen(m_selected ? Jb::accent(d) : Jb::line(d), dp(m_selected ? 2.5 : 1.5)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        JbAvatar::paint(p, ring.adjusted(dp(4), dp(4), -dp(4), -dp(4)), m_name, m_face, std::nullopt, false, d,
                        !m_face.isNull());
    }

private:
    QString m_name;
    QImage m_face;
    QString m_faceOf; // the address m_face is of
    bool m_selected = false;
};

// The product mark at the top of the rail.
class RailLogo : public MvView {
public:
    QSize sizeHint() const override { return QSize(dpi(40), dpi(40)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(dp(1), dp(1), -dp(1), -dp(1));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::brandGradient(box));
        p.drawRoundedRect(box, dp(12), dp(12));
        p.setPen(Qt::white);
        p.setFont(uiFont(21, 800));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("Z"));
    }
};

} // namespace

TabRail::TabRail(QWidget *parent) : MvView(parent)
{
    auto *logo = new RailLogo;
    logo->setParent(this);
    m_buttons << logo;
    const struct {
        JbIcon icon;
        const char *label;
        int tab;
    } tabs[] = {{JbIcon::Chat, "聊天", 0}, {JbIcon::People, "好友", 1}, {JbIcon::Camera, "朋友圈", 3}};
    for (const auto &t : tabs) {
        const int tab = t.tab;
        auto *b = new RailButton(t.icon, L(QString::fromUtf8(t.label)), [this, tab] {
            if (onTab)
                onTab(tab);
        });
        b->setParent(this);
        m_buttons << b;
    }
    auto *settings = new SettingsEntry([this] {
        if (onTab)
            onTab(2);
    });
    settings->setParent(this);
    m_buttons << settings;
}

QWidget *TabRail::buttonOf(int tab) const
{
    switch (tab) {
    case 0:
        return m_buttons.at(1);
    case 1:
        return m_buttons.at(2);
    case 3:
        return m_buttons.at(3);
    default:
        return m_buttons.at(4);
    }
}

void TabRail::set(const Inputs &in)
{
    m_in = in;
    const struct {
        const char *label;
        int tab;
    } tabs[] = {{"聊天", 0}, {"好友", 1}, {"朋友圈", 3}};
    for (int i = 0; i < 3; ++i) {
        const int tab = tabs[i].tab;
        static_cast<RailButton *>(m_buttons.at(i + 1))
            ->set(L(QString::fromUtf8(tabs[i].label)), in.tab == tab, in.counts[tab], in.dots[tab]);
    }
    static_cast<SettingsEntry *>(m_buttons.at(4))->set(in.myName, in.myFace, in.tab == 2);
}

QString TabRail::labelShown(int tab) const
{
    QWidget *b = buttonOf(tab);
    return tab == 2 || !b ? QString() : static_cast<RailButton *>(b)->shown().text;
}

QSize TabRail::sizeHint() const { return QSize(dpi(72), dpi(400)); }

void TabRail::resizeEvent(QResizeEvent *) { place(); }

void TabRail::place()
{
    const int w = width();
    int y = dpi(16);
    for (int i = 0; i < 4; ++i) {
        QWidget *b = m_buttons.at(i);
        const QSize s = b->sizeHint();
        b->setGeometry((w - s.width()) / 2, y, s.width(), s.height());
        y += s.height() + dpi(i == 0 ? 18 : 8);
    }
    QWidget *settings = m_buttons.at(4);
    const QSize s = settings->sizeHint();
    settings->setGeometry((w - s.width()) / 2, height() - s.height() - dpi(16), s.width(), s.height());
}

void TabRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    p.fillRect(rect(), d ? QColor(0x101826) : QColor(0xF3F6FA));
}

} // namespace mv
