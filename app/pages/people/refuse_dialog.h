#pragma once
// The question before a friend request is refused: whether to blacklist the requester
// as well. The tick row's second line and the red button's label follow the tick.

#include "ui/kit/jb_dialog_frame.h"
#include "ui/kit/jb_ink.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace mv {

// What the user chose when refusing a friend request.
struct RefuseChoice {
    bool block = false;
};

// The tick row "同时拉黑对方" with its second line.
class RefuseTickRow : public JbPressable {
    Q_OBJECT
public:
    explicit RefuseTickRow(QWidget *parent = nullptr);
    bool isChecked() const { return m_checked; }
    void toggle();
    QString title() const;
    QString subtitle() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    bool m_checked = false;
    mutable TextBox m_title;
    mutable TextBox m_sub;
};

class RefuseDialog : public JbDialog {
    Q_OBJECT
public:
    explicit RefuseDialog(const QString &name, QWidget *parent = nullptr);
    bool block() const { return m_row->isChecked(); }
    RefuseTickRow *tickRow() const { return m_row; }
    JbDialogButton *refuseButton() const { return m_refuse; }
    JbDialogButton *cancelButton() const { return m_cancel; }
    // The confirm button's label for the tick.
    static QString refuseLabel(bool block);

    QStringList scriptLabels() const override;
    bool scriptTap(const QString &label) override;

private:
    void refuse();
    RefuseTickRow *m_row = nullptr;
    JbDialogButton *m_cancel = nullptr;
    JbDialogButton *m_refuse = nullptr;
};

// Shows the refuse question for the named requester; none when cancelled or dismissed.
QCoro::Task<std::optional<RefuseChoice>> showRefuseDialog(QWidget *context, QString name);

} // namespace mv
