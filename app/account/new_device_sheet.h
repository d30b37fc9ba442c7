#pragma once
// The new-device sheet: a dialog that asks for the code mailed to the address when
// the account service does not know this device yet. Tapping outside does not close
// it; "取消" closes it without a code; "确认" closes it with the code once it has at
// least 4 characters.

#include "ui/toolkit/text_tools.h"
#include "ui/toolkit/ui_env.h"

#include <QCoroTask>

#include <optional>

namespace mv {

class VerifyCodeRow;

// The sheet's content: the code row and, under it, the error line in red or else the
// info line in the secondary colour.
class NewDeviceSheetBody : public MvView {
    Q_OBJECT
public:
    explicit NewDeviceSheetBody(const QString &email, QWidget *parent = nullptr);

    VerifyCodeRow *codeRow() const { return m_row; }
    QString code() const;
    QString errorLine() const { return m_error; }
    QString infoLine() const { return m_info; }
    void setLines(const QString &error, const QString &info);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;

private:
    double side() const;
    QString m_email;
    VerifyCodeRow *m_row;
    QString m_error;
    QString m_info;
    mutable TextBox m_line;
};

QCoro::Task<std::optional<QString>> showNewDeviceCodeSheet(QWidget *context, QString email);

} // namespace mv
