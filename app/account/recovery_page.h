#pragma once
// RecoveryPage: the frame shared by the pages that prove an e-mail address with a
// mailed code (password reset, password change, change of address): a title bar, a
// scrolling form column, the notice line (an error in red, else an info line) and a
// busy state that locks the form while a save or verify request runs.

#include "core/chat_api.h"
#include "ui/kit/jb_icons.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace mv {

class AuthButton;
class AuthField;
class AuthNotice;
class FormColumn;
class JbText;
class PageBar;
class VerifyCodeRow;

class RecoveryPage : public MvPage {
    Q_OBJECT
public:
    // `onPageColour`: the page lies on the page background colour and its fields get
    // a white fill (the dark field colour in the dark theme); otherwise the page lies
    // on the surface colour with the usual field fill.
    RecoveryPage(const QString &title, bool onPageColour, QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    QString errorLine() const { return m_error; }
    QString infoLine() const { return m_info; }
    PageBar *pageBar() const { return m_bar; }

signals:
    void stateChanged();

protected:
    FormColumn *column() const { return m_column; }
    JbText *addLine(const QString &text, double gap);
    AuthField *addField(JbIcon icon, const QString &hint, double gap);
    VerifyCodeRow *addCodeRow(const QString &hint, std::function<QCoro::Task<bool>()> send, double gap);
    AuthButton *addButton(const QString &label, std::function<QCoro::Task<void>()> action, double gap);
    void addNotice(double gap);

    void setLines(const QString &error, const QString &info);
    void setError(const QString &error) { setLines(error, m_info); }
    void setBusy(bool busy);
    // Shows the state: the notice, and the form locked while busy.
    virtual void showState();
    // The send action pattern of every code row: requests a code for the address and
    // tells the outcome in the notice line.
    QCoro::Task<bool> sendTo(QString address, CodePurpose purpose);

    void paintEvent(QPaintEvent *event) override;

private:
    bool m_onPageColour;
    bool m_busy = false;
    QString m_error;
    QString m_info;
    PageBar *m_bar;
    FormColumn *m_column;
    AuthNotice *m_notice = nullptr;
    std::vector<AuthField *> m_fields;
    std::vector<VerifyCodeRow *> m_rows;
    std::vector<AuthButton *> m_buttons;
    std::vector<AuthField *> m_inputs;       // every text field, in form order
    std::vector<AuthField *> m_waitingCodes; // code fields whose Enter awaits the next button
};

} // namespace mv
