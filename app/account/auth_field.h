#pragma once
// AuthField: the text field of the pages that collect credentials. A filled rounded
// box (field colour, corner radius 20, 52 high) with a leading icon, the hint in the
// secondary colour, and a 1.4 px brand-blue outline while it has the focus. A password
// field has an eye button at its end that shows or hides the characters.

#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_ink.h"
#include "ui/toolkit/ui_env.h"

#include <functional>

class QLineEdit;

namespace mv {

class JbRoundButton;

class AuthField : public MvView {
    Q_OBJECT
public:
    AuthField(JbIcon icon, const QString &hint, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void clear();
    void setHint(const QString &hint);
    // The leading icon (None: the text starts at the left padding).
    void setIcon(JbIcon icon);
    JbIcon icon() const { return m_icon; }
    QString hint() const { return m_hint; }

    // Makes it a password field: the characters are hidden; with `revealable` an eye
    // button at its end shows or hides them.
    void setPasswordField(bool revealable = true);
    bool isPasswordField() const { return m_password; }
    bool passwordHidden() const { return m_hidden; }
    void setPasswordHidden(bool hidden);
    // The eye button's action (tests).
    void toggleHidden() { setPasswordHidden(!m_hidden); }

    // The fill for a brightness (default: the palette's field colour).
    void setFill(std::function<QColor(bool dark)> fill);
    // Not editable (while a request runs); the text stays readable.
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Enter was pressed in the field.
    void submitted();
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void envChanged(int changes) override;

private:
    void restyle();
    QRectF eyeRect() const;

    JbIcon m_icon;
    QString m_hint;
    QLineEdit *m_edit;
    std::function<QColor(bool)> m_fill;
    bool m_password = false;
    bool m_revealable = false;
    bool m_hidden = true;
    bool m_locked = false;
    JbRoundButton *m_eye = nullptr; // the show/hide button of a revealable password field
};

} // namespace mv
