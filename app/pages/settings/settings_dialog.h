#pragma once
// SettingsFieldDialog: a dialog of the settings pages around one text field that takes
// the keyboard when it opens; Enter in the field saves, Escape cancels.

#include "ui/kit/jb_dialog_frame.h"

class QLineEdit;

namespace mv {

class SettingsFieldDialog : public JbDialog {
    Q_OBJECT
public:
    SettingsFieldDialog(const QString &kind, const QString &title);
    QLineEdit *field() const { return m_field; }

protected:
    // The field, made by the subclass and placed in its content; watched from then on.
    void watchField(QLineEdit *field);
    // "保存" and Enter.
    virtual void save() = 0;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_field = nullptr;
};

} // namespace mv
