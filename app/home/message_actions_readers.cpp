// The readers block of the message menu.

#include "home/message_actions_readers.h"

#include "core/lang.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/toolkit/ui_env.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace mv {

namespace {

// The block's accessible name: the heading, then the shown names or the empty text.
QString spokenName(const QList<SeenReader> &readers)
{
    const QString heading = L(QStringLiteral("谁看过"));
    if (readers.isEmpty())
        return heading + QStringLiteral(" · ") + L(QStringLiteral("还没有其他人看过"));
    QStringList names;
    // Stops at the same limit as the faces, so the spoken and drawn contents agree. With seven
    // readers it gives five names followed by "...".
    for (qsizetype i = 0; i < readers.size() && i < MenuReadersBlock::kShownFaces; ++i)
        names << readers.at(i).name;
    return heading + QStringLiteral(" · ") + names.join(QStringLiteral(", ")) +
           (readers.size() > MenuReadersBlock::kShownFaces ? QStringLiteral("...") : QString());
}

// A child that only shows: presses and hovers belong to the block.
template <typename W> W *shown(W *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

} // namespace

// Stacks the heading over either the empty text or a row of faces. The children go through
// shown(), which makes them ignore the mouse, so a press anywhere in the block reaches the block
// itself and runs onTap.
MenuReadersBlock::MenuReadersBlock(const QList<SeenReader> &readers, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(spokenName(readers), std::move(onTap), parent)
{
    setObjectName(QStringLiteral("readersBlock"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(int(dp(14)), int(dp(8)), int(dp(14)), int(dp(10)));
    column->setSpacing(int(dp(6)));
    JbTextStyle headingStyle;
    headingStyle.size = 12;
    headingStyle.colour = [](bool dark) { return Jb::sub(dark); };
    column->addWidget(shown(new JbText(L(QStringLiteral("谁看过")), headingStyle)));
    if (readers.isEmpty()) {
        JbTextStyle emptyStyle;
        emptyStyle.size = 14;
        emptyStyle.colour = [](bool dark) { return Jb::sub(dark); };
        column->addWidget(shown(new JbText(L(QStringLiteral("还没有其他人看过")), emptyStyle)));
        // With no readers the block ends here, leaving shownReaders() empty and hasMore() false.
        return;
    }
    auto *faces = new QHBoxLayout;
    faces->setContentsMargins(0, 0, 0, 0);
    faces->setSpacing(int(dp(6)));
    for (qsizetype i = 0; i < readers.size() && i < kShownFaces; ++i) {
        const SeenReader &reader = readers.at(i);
        auto *face = shown(new JbAvatar(reader.name, 14, reader.face));
        face->setToolTip(reader.name);
        faces->addWidget(face);
        // Recorded in the same loop that adds the face, so the list matches the faces in number
        // and order.
        m_shown << reader.userID;
    }
    // True from the sixth reader on: five readers fit exactly and get no dots.
    m_more = readers.size() > kShownFaces;
    if (m_more) {
        JbTextStyle moreStyle;
        moreStyle.size = 14;
        moreStyle.colour = [](bool dark) { return Jb::sub(dark); };
        faces->addWidget(shown(new JbText(QStringLiteral("..."), moreStyle)), 0, Qt::AlignVCenter);
    }
    // The stretch takes up the spare width, keeping the faces together at the leading edge.
    faces->addStretch(1);
    column->addLayout(faces);
}

// Paints only the wash behind the children, and nothing at all while the block is neither pressed,
// hovered nor focused.
void MenuReadersBlock::paintEvent(QPaintEvent *)
{
    if (!(isPressed() || isHovered() || hasFocus()))
        return;
    QPainter p(this);
    QColor wash = Jb::hoverWash(Jb::darkOf(this));
    // A press doubles the opacity of the hover wash, so 0.05 becomes 0.1. The cap holds it at 1.0,
    // the top of the range setAlphaF accepts.
    if (isPressed())
        wash.setAlphaF(std::min(1.0, double(wash.alphaF()) * 2));
    p.fillRect(rect(), wash);
}

} // namespace mv
