#include "pages/people/card_parts.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace mv {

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
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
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
