/*
 * Sets Qt's private in_show flag on the parent for this object's lifetime, then restores the saved
 * value.
 */
#include "ui/toolkit/quiet_show.h"

#include <QtWidgets/private/qwidget_p.h>

namespace mv {

QuietShow::QuietShow(QWidget *parent) : m_parent(parent), m_was(QWidgetPrivate::get(parent)->data.in_show)
{
    QWidgetPrivate::get(parent)->data.in_show = true;
}

QuietShow::~QuietShow()
{
    QWidgetPrivate::get(m_parent)->data.in_show = m_was;
}

} // namespace mv
