#pragma once
// The frame of the kit's modal dialogs: a rounded card with a title, an optional body,
// optional content rows (choices, checkbox options) and a right-aligned row of text
// buttons. Every dialog built on it can be answered by a DialogScript.

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/soft_shadow.h"
#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <any>
#include <functional>
#include <optional>

namespace mv {

class JbDialogButton;

class JbDialog : public MvView, public ScriptTarget, public JbClipHost, public ShadowCaster {
    Q_OBJECT
public:
    JbDialog(const QString &kind, const QString &title, const QString &body, QWidget *parent = nullptr);

    // Body text style (default 15 px, Jb::sub, line height 1.45).
    void setBodyStyle(double size, double lineHeight);
    // A full-width row between the body and the buttons; `label` makes it tappable by
    // a script (tap) or toggleable (toggle) with the given action.
    void addContent(QWidget *row, const QString &label = QString(), std::function<void()> tap = {},
                    bool toggle = false);
    JbDialogButton *addButton(const QString &label, std::function<void()> onTap, bool danger = false);

    // Closes the dialog's route with or without a value.
    void finish();
    void finish(std::any value);

    QList<JbDialogButton *> buttons() const { return m_buttons; }
    // What Return presses while the dialog itself has the keyboard (as it has when it
    // opens; Tab never comes back to it, it is no stop of its own): the last button that is
    // not a dangerous one (a notice's "知道了", a confirm's action; the cancel of a
    // dangerous confirm, so Return never confirms a loss), or none.
    JbDialogButton *defaultButton() const;
    QString title() const { return m_title.text(); }
    QString body() const { return m_body.text(); }

    // ScriptTarget
    QString scriptKind() const override { return m_kind; }
    QString scriptTitle() const override { return m_title.text(); }
    QString scriptBody() const override { return m_body.text(); }
    QStringList scriptLabels() const override;
    bool scriptTap(const QString &label) override;
    bool scriptToggle(const QString &label) override;

    QPainterPath clipShape() const override;
    std::vector<SoftShadow> castShadows() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab and Shift+Tab go round the dialog's own controls, never to the page under it.
    bool focusNextPrevChild(bool next) override;
    void envChanged(int changes) override;

private:
    struct Layout {
        QRectF title, body;
        std::vector<QRect> content;
        std::vector<QRect> buttons;
        int height = 0;
    };
    Layout layoutFor(int width) const;
    void refreshFonts();

    struct Tappable {
        QString label;
        std::function<void()> action;
        bool toggle;
    };
    QString m_kind;
    mutable TextBox m_title;
    mutable TextBox m_body;
    double m_bodySize = 15;
    double m_bodyLine = 1.45;
    QList<QWidget *> m_content;
    QList<JbDialogButton *> m_buttons;
    std::vector<Tappable> m_tappables;
};

// A text button of the dialog's button row.
class JbDialogButton : public JbPressable {
    Q_OBJECT
public:
    JbDialogButton(const QString &label, std::function<void()> onTap, bool danger, QWidget *parent = nullptr);
    QString label() const { return m_text.text(); }
    // A new label (a dialog whose action follows an option).
    void setText(const QString &label);
    bool danger() const { return m_danger; }
    void click();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    bool m_danger;
    mutable TextBox m_text;
};

// A full-width row of a list of choices.
class JbChoiceRow : public JbPressable {
    Q_OBJECT
public:
    JbChoiceRow(const QString &label, bool danger, std::function<void()> onTap, QWidget *parent = nullptr);
    QString label() const { return m_text.text(); }
    bool danger() const { return m_danger; }
    // The choice in force now: a check at the end, and "已选择" read after the label.
    void setCurrent(bool current);
    bool current() const { return m_current; }
    void click();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    bool m_danger;
    bool m_current = false;
    mutable TextBox m_text;
};

// A checkbox in front of a label; a tap on the row or the box toggles it.
class JbCheckRow : public JbPressable {
    Q_OBJECT
public:
    JbCheckRow(const QString &label, bool checked, QWidget *parent = nullptr);
    QString label() const { return m_text.text(); }
    bool isChecked() const { return m_checked; }
    void toggle();
    // The box of a checkbox, ticked or not, in the box (widget pixels).
    static void paintBox(QPainter &p, const QRectF &box, bool checked, bool dark);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    bool m_checked;
    mutable TextBox m_text;
};

} // namespace mv
