#pragma once
// AuthPage: sign-in and sign-up with an e-mail address. In normal mode it first tries
// the remembered sign-in of the active saved account behind the splash, and on success
// replaces the whole page stack with the signed-in home screen; in add-account mode it
// signs one more account in and closes with its Session.
//
// A remembered password is never put into the password field: it is kept in memory
// for the one remembered sign-in and dropped afterwards, so it can be neither shown
// nor copied; after a failed remembered sign-in the user types it again.

#include "account/sign_in_flow.h"
#include "core/chat_api_exception.h"
#include "core/session.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

class QStackedLayout;

namespace mv {

class AgreeRow;
class AuthButton;
class AuthField;
class AuthNotice;
class AuthTextButton;
class FormColumn;
class LangButton;
class LoginSpinner;
class MvLogo;
class MvSplash;
class PageBar;
class VerifyCodeRow;
class JbText;

class AuthPage : public MvPage {
    Q_OBJECT
public:
    // `seams`: the application's seams (update bar, terms, legal pages, home page).
    explicit AuthPage(Seams seams, bool addAccount = false, QWidget *parent = nullptr);
    // Add-account mode for a saved account whose password was not remembered: the
    // address is filled in and the password is asked for.
    void askPasswordOf(const QString &email);
    ~AuthPage() override;

    bool addAccount() const { return m_addAccount; }
    bool signUpMode() const { return m_signUp; }
    bool busy() const { return m_busy; }
    bool booting() const { return m_booting; }
    bool agreed() const { return m_agreed; }
    QString errorLine() const { return m_error; }
    QString infoLine() const { return m_info; }

    // The form's controls (tests drive them as a person would).
    AuthField *emailField() const { return m_email; }
    AuthField *passwordField() const { return m_password; }
    AuthField *nicknameField() const { return m_nickname; }
    VerifyCodeRow *codeRow() const { return m_code; }
    AuthButton *mainButton() const { return m_main; }
    AuthTextButton *modeButton() const { return m_mode; }
    AuthTextButton *forgotButton() const { return m_forgot; }
    AgreeRow *agreeRow() const { return m_agree; }
    LangButton *langButton() const { return m_lang; }
    PageBar *pageBar() const { return m_bar; }

    // The one submit of the form: the main button, Enter in the password field (sign-in)
    // and Enter in the code field (sign-up) run it with fromMemory false; the boot runs
    // it with the remembered sign-in. The road itself is SignInFlow's.
    QCoro::Task<void> submit(bool fromMemory = false);
    // The error line of a failed submit.
    QString authFail(const ChatApiException &error) const;
    // True (with the agreement text in the error line) while the agreement is not
    // ticked.
    bool needsAgreement();
    void setAgreed(bool agreed);
    // The mode button: sign-in and sign-up swap; the notices are emptied.
    void flipMode();
    // The send action of the sign-up code row.
    QCoro::Task<bool> sendSignUpCode();

signals:
    // After every change of the page's state.
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void envChanged(int changes) override;
    QWidget *initialFocus() override;
    bool willPop() override { return !m_busy; }

private:
    QCoro::Task<void> boot();
    // The form as the flow takes it (takes the remembered password out of memory).
    SignInRequest request(bool fromMemory);
    // Says once that the password could not be kept in the keyring.
    void tellKeyring(const QString &text);
    void openHome(const Session &session, bool fresh);
    void setError(const QString &text);
    void setInfo(const QString &text);
    void setBusy(bool busy);
    void endBoot();
    void retext();
    void showState();
    void placeOverlays();

    const Seams m_seams;
    const bool m_addAccount;
    bool m_askingPassword = false; // askPasswordOf: the saved account's password is asked
    bool m_signUp = false;
    bool m_agreed = false;
    bool m_busy = false;
    bool m_booting = true;
    QString m_error;
    QString m_info;
    QString m_remembered; // the remembered password, only while its sign-in runs

    QStackedLayout *m_stack = nullptr;
    MvSplash *m_splash = nullptr;
    QWidget *m_form = nullptr;
    PageBar *m_bar = nullptr;
    LangButton *m_lang = nullptr;
    FormColumn *m_column = nullptr;
    MvLogo *m_logo = nullptr;
    JbText *m_title = nullptr;
    JbText *m_subtitle = nullptr;
    JbText *m_version = nullptr;
    AuthField *m_email = nullptr;
    AuthField *m_password = nullptr;
    AuthField *m_nickname = nullptr;
    VerifyCodeRow *m_code = nullptr;
    AuthTextButton *m_forgot = nullptr;
    AuthNotice *m_notice = nullptr;
    AgreeRow *m_agree = nullptr;
    AuthButton *m_main = nullptr;
    AuthTextButton *m_mode = nullptr;
    QWidget *m_updateBar = nullptr;
    LoginSpinner *m_spinner = nullptr;
};

// The add-account action of the home screen: pushes the sign-in page in add-account
// mode on the window's page navigator and gives the Session it returns, or none when
// it is closed without one.
QCoro::Task<std::optional<Session>> openAddAccount(Seams seams, QWidget *context);

// Choosing a saved account whose password was not remembered (no usable keyring):
// pushes the sign-in page in add-account mode with its address filled in and gives the
// Session signed in with the typed password (the account is saved and made active), or
// none when the page is closed without one.
QCoro::Task<std::optional<Session>> openAccountPassword(Seams seams, QWidget *context, QString email);

} // namespace mv
