#include "home/home_search_focus.h"

#include "home/text_field.h"

#include <QFocusEvent>
#include <QLineEdit>

namespace mv {

SearchFocusKeeper::SearchFocusKeeper(QLineEdit *field, std::function<FocusHolder *()> holder)
    : QObject(field), m_holder(std::move(holder))
{
    field->installEventFilter(this);
}

bool SearchFocusKeeper::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
        return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return false;
    if (FocusHolder *holder = m_holder ? m_holder() : nullptr)
        holder->focused = event->type() == QEvent::FocusIn;
    return false;
}

} // namespace mv
