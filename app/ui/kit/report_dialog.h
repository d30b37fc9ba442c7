#pragma once
// The dialog every report starts with: five reason chips (at most one chosen), an
// optional explanation of up to 300 characters, and Cancel / Submit. It gives the reason
// text: the chosen reason's source text, the trimmed explanation, or both joined by "：".

#include "ui/kit/jb_dialog_frame.h"
#include "ui/toolkit/mv_pressable.h"

#include <QCoroTask>

#include <optional>

class QPlainTextEdit;

namespace mv {

// One reason chip; the chosen one is highlighted.
class ReportChip : public MvPressable {
    Q_OBJECT
public:
    ReportChip(const QString &source, std::function<void()> onTap, QWidget *parent = nullptr);
    const QString &source() const { return m_source; }
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    QString m_source;
    bool m_chosen = false;
    mutable TextBox m_text;
};

// A text action of the dialog; the submit action is drawn semi-bold in red while active.
class ReportAction : public MvPressable {
    Q_OBJECT
public:
    ReportAction(const QString &label, bool strong, std::function<void()> onTap, QWidget *parent = nullptr);
    QString label() const { return m_text.text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    bool m_strong;
    mutable TextBox m_text;
};

class ReportDialog : public JbDialog {
    Q_OBJECT
public:
    static constexpr int kMaxExplanation = 300;

    explicit ReportDialog(const QString &title, QWidget *parent = nullptr);

    // The reason text as it would be submitted now ("" when there is none).
    QString reasonText() const;
    bool canSubmit() const { return !reasonText().isEmpty(); }

    QList<ReportChip *> chips() const { return m_chips; }
    QPlainTextEdit *field() const { return m_field; }
    ReportAction *submitAction() const { return m_submit; }
    ReportAction *cancelAction() const { return m_cancel; }

    // The result the dialog closed with: nullopt while open or after a cancel.
    const std::optional<QString> &result() const { return m_result; }

signals:
    void closedWith(std::optional<QString> reason);

private:
    void choose(const QString &source);
    void refresh();
    void submit();
    void cancel();

    QList<ReportChip *> m_chips;
    QString m_chosen;
    QPlainTextEdit *m_field = nullptr;
    ReportAction *m_cancel = nullptr;
    ReportAction *m_submit = nullptr;
    std::optional<QString> m_result;
};

// Shows the dialog modally; the reason text on submit, nullopt on cancel or dismissal.
QCoro::Task<std::optional<QString>> showReportDialog(QWidget *context, QString title);

} // namespace mv
