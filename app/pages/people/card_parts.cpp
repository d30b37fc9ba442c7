/*
 * Builds the pieces that info pages share: a framed page with a bar and a scrolled column, the
 * section around the shared tabs, a centred text line and a tappable avatar. The frame hands its
 * inner layout back to the caller, who adds the content there.
 */
#include "pages/people/card_parts.h"

#include "ui/kit/form_column.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/navigator.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

// The page must not have a layout yet, because Qt does not replace an existing one.
CardPageFrame cardPageFrame(MvPage *page, const QString &title)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QPointer<MvPage> self = page;
    CardPageFrame frame;
    frame.bar = new PageBar(title, [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(frame.bar);
    auto *column = new FormColumn(640);
    column->setMargins(4, 6, 24);
    frame.content = new QWidget;
    frame.column = new QVBoxLayout(frame.content);
    frame.column->setContentsMargins(0, 0, 0, 0);
    frame.column->setSpacing(0);
    column->add(frame.content);
    frame.outer = column;
    layout->addWidget(new FormScroll(column), 1);
    return frame;
}

namespace {

// A full-width strip between the page's cards and the tabs.
class SeparatorBand : public QWidget {
public:
    SeparatorBand()
    {
        setFixedHeight(dpi(kHeight));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The line fills what the gaps leave: 24 - 2 * 8 = 8 units high, starting 8 units from the
        // top.
        p.fillRect(QRectF(0, dp(kGap), width(), dp(kHeight - 2 * kGap)), Jb::line(this));
    }

private:
    static constexpr double kHeight = 24;
    static constexpr double kGap = 8;
};

} // namespace

QWidget *sharedTabsSection(QWidget *tabs)
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("sharedTabsSection"));
    auto *l = new QVBoxLayout(section);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new SeparatorBand);
    l->addWidget(tabs);
    return section;
}

JbText *cardLine(const QString &text, double size, int weight, std::function<QColor(bool)> colour)
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.alignment = Qt::AlignHCenter;
    s.colour = std::move(colour);
    return new JbText(text, s);
}

CardFace::CardFace(QWidget *avatar, std::function<void()> onTap, const QString &name, QWidget *parent)
    : MvPressable(std::move(onTap), parent)
{
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(avatar);
    // Mouse events pass through the avatar to this control, so a press on the picture counts as a
    // tap.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The base class is asked because onTap has been moved into it and the parameter can no longer
    // be relied on.
    setFocusPolicy(hasTapAction() ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(name);
}

void CardFace::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        tap();
    else
        MvPressable::keyPressEvent(event);
}

} // namespace mv
