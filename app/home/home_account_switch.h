#pragma once
// AccountSwitch: the accounts of this device as the home screen handles them: switching
// to another saved account, opening an alert meant for one, adding an account, signing
// out (asked, forced, or after the session ended here), the hand-over of the window to
// the next page, and the hooks of the background watch of the other saved accounts.

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace mv {

class HomePageState;
class ShadowInbox;
struct SavedAccount;
struct AccountStanding;
struct LoginDevice;
struct HomeHandOver;

class AccountSwitch {
public:
    template <typename T> using Ref = std::shared_ptr<const T>;

    // Made with the controller it serves; it lives as long as the controller.
    explicit AccountSwitch(HomePageState &home);
    ~AccountSwitch();
    AccountSwitch(const AccountSwitch &) = delete;
    AccountSwitch &operator=(const AccountSwitch &) = delete;

    // ---- The window's hand-over ----
    // Sets how the window is handed over (empty members take the defaults).
    void setHandOver(HomeHandOver handOver);
    // The hand-over with the defaults filled in for empty members.
    HomeHandOver handOver() const;

    // ---- Switching and adding ----
    // callLeft: the call on screen was already left with the user's consent (no question).
    QCoro::Task<> switchAccount(Ref<SavedAccount> account, QString openKey = {}, bool callLeft = false);
    // A background account's ringing call was answered from the program's call window:
    // with a call running here the user is asked first; on yes that call is left, the
    // other answered and its account brought on screen; on no nothing changes (it rings on).
    QCoro::Task<> showAnsweredCall(QString email);
    // A running call is left first (true: go on).
    QCoro::Task<bool> confirmLeaveCall();
    // An alert's key ("to:<ids>|<thread>" or "account:<e-mail>|<thread>"): opens the chat
    // here, or switches to the account it is meant for.
    QCoro::Task<> openForAccount(QString accountKey);
    QCoro::Task<> addAccount();

    // ---- Signing out ----
    // This device is no longer listed: the notice, then the sign-out.
    QCoro::Task<> kicked(QList<Ref<LoginDevice>> devices);
    // The session ended here: the notice of why, then the sign-out.
    QCoro::Task<> signedOutHere(QString title, QString body);
    QCoro::Task<> finishLogout();
    // Asks, then signs out.
    QCoro::Task<> logout();

    // ---- The background watch of the other accounts ----
    // The watch this screen uses (the one handed in, else the process's one).
    ShadowInbox &shadowInbox() const;
    // Registers the hooks and starts the watch for the account on screen.
    QCoro::Task<> watchOtherAccounts();
    // The account rows stop following the watch's counts (the screen goes).
    void unobserve();
    void shadowAlert(const QString &title, const QString &body, const QString &iconURL, const QString &threadKey,
                     const QString &faceName, const QString &replyAs);
    void shadowGone(Ref<SavedAccount> account, Ref<AccountStanding> standing);

private:
    HomePageState &m_home;
    std::unique_ptr<HomeHandOver> m_handOver;
    bool m_switching = false;
    int m_shadowObserver = 0;
};

} // namespace mv
