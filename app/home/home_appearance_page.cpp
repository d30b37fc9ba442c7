#include "home/home_appearance_page.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/chat_look_page.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/focus_mark.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

namespace {

// The check mark at the end of the chosen row.
class ChoiceMark : public MvView {
public:
    explicit ChoiceMark(bool on) : m_on(on)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(dpi(22), dpi(22));
    }
    // The row places its trailing widget by this size.
    QSize sizeHint() const override { return QSize(dpi(22), dpi(22)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_on)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintJbIcon(p, JbIcon::Check, QRectF(rect()), Jb::accent(this));
    }

private:
    bool m_on;
};

JbRow *choiceRow(const QString &title, bool chosen, std::function<void()> onTap)
{
    JbRowOptions o;
    o.title = title;
    o.trailing = new ChoiceMark(chosen);
    o.onTap = std::move(onTap);
    auto *row = new JbRow(o);
    row->setAccessibleDescription(chosen ? L(QStringLiteral("已选")) : QString());
    row->setProperty("chosen", chosen);
    return row;
}

// A block whose one child (a group of rows) is replaced when its choice changes.
QWidget *holder()
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

void refill(QWidget *holder, QWidget *group)
{
    // A choice made with the keys remakes the rows: the keys go on from the new row.
    FocusMark refocus;
    refocus.note(holder);
    QLayout *l = holder->layout();
    while (QLayoutItem *item = l->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    l->addWidget(group);
    refocus.restore(holder);
}

QStringList titlesOf(const QWidget *holder)
{
    QStringList out;
    const QLayoutItem *item = holder->layout()->itemAt(0);
    if (!item || !item->widget())
        return out;
    for (const JbRow *row : item->widget()->findChildren<JbRow *>())
        out << (row->property("chosen").toBool() ? QStringLiteral("*") : QString()) + row->options().title;
    return out;
}

} // namespace

AppearancePage::AppearancePage(QWidget *parent) : MvPage(parent)
{
    setObjectName(QStringLiteral("appearancePage"));
    setAccessibleName(L(QStringLiteral("外观")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<AppearancePage> self = this;
    m_bar = new PageBar(L(QStringLiteral("外观")), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(m_bar);

    m_theme = holder();
    m_scale = holder();
    fillTheme();
    fillScale();
    m_skin = new ChatSkinSection({m_theme});
    auto *column = new FormColumn(640);
    column->setMargins(16, 6, 24);
    column->add(m_skin);
    column->add(m_scale, 8);
    layout->addWidget(new FormScroll(column), 1);

    appThemeMode().observe([self](const ThemeMode &) {
        if (self)
            self->fillTheme();
    }, this);
    appDeskScale().observe([self](const double &) {
        if (self)
            self->fillScale();
    }, this);
}

void AppearancePage::fillTheme()
{
    QList<QWidget *> rows;
    for (const ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        rows << choiceRow(themeModeLabel(mode), appThemeMode().value() == mode, [mode] { chooseThemeMode(mode); });
    refill(m_theme, new JbGroup(rows, L(QStringLiteral("主题"))));
}

void AppearancePage::fillScale()
{
    QList<QWidget *> rows;
    for (const double scale : deskScales())
        rows << choiceRow(deskScaleLabel(scale), appDeskScale().value() == scale, [scale] { chooseDeskScale(scale); });
    refill(m_scale, new JbGroup(rows, L(QStringLiteral("界面大小"))));
}

QStringList AppearancePage::themeChoices() const { return titlesOf(m_theme); }
QStringList AppearancePage::scaleChoices() const { return titlesOf(m_scale); }

void AppearancePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv
