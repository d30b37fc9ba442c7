/*
 * Lets a dialog's text field save on Enter and finish on Escape, and focuses it on show if
 * watchField() was called before.
 */
#include "pages/settings/settings_dialog.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace mv {

SettingsFieldDialog::SettingsFieldDialog(const QString &kind, const QString &title) : JbDialog(kind, title, QString())
{
}

void SettingsFieldDialog::watchField(QLineEdit *field)
{
    m_field = field;
    field->installEventFilter(this);
}

bool SettingsFieldDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (m_field && watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Returning true keeps the key from the field and from the base dialog's filter, so it
            // acts once.
            save();
            return true;
        }
        if (key == Qt::Key_Escape) {
            finish();
            return true;
        }
    }
    return JbDialog::eventFilter(watched, event);
}

void SettingsFieldDialog::showEvent(QShowEvent *event)
{
    JbDialog::showEvent(event);
    if (m_field)
        m_field->setFocus(Qt::OtherFocusReason);
}

} // namespace mv
