#pragma once
// ProfileField: a labelled text field of the profile editor that holds at most
// `maxLength` user-perceived characters (grapheme clusters) and shows how many are
// used. One line, or growing from one up to `maxLines` lines.

#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

class QLineEdit;
class QPlainTextEdit;

namespace mv {

class ProfileField : public MvView {
    Q_OBJECT
public:
    ProfileField(const QString &label, const QString &hint, const QString &text, int maxLines, int maxLength,
                 QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    // The characters used, as the counter shows them.
    int used() const;
    QString counter() const;
    int maxLength() const { return m_max; }
    // The editor (a QLineEdit for one line, else a QPlainTextEdit).
    QWidget *editor() const;
    void setLocked(bool locked);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void envChanged(int changes) override;

private:
    // Cuts the text back to the limit (a paste or a typed character beyond it).
    void enforce();
    void place();
    int boxHeight() const;

    QString m_label;
    QString m_hint;
    int m_lines;
    int m_max;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_area = nullptr;
    bool m_enforcing = false;
    bool m_focused = false;
};

} // namespace mv
