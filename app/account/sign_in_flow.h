#pragma once
// SignInFlow: the sign-in and sign-up road without widgets. It checks the form, signs
// in (asking for the mailed code when the account service meets a new device) or
// signs up, remembers the account, and turns every failure into the one line the page
// shows, with the modal notice of a deleted or banned account. The sign-in page only
// collects the form, shows the outcome and moves on; tests drive the flow headlessly.

#include "core/chat_api_exception.h"
#include "core/session.h"
#include "services/account_guard.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace mv {

struct SignInRequest {
    bool signUp = false;     // create the account (never together with fromMemory)
    bool fromMemory = false; // the remembered sign-in of the active saved account
    bool agreed = false;     // the agreement is ticked (the remembered sign-in needs none)
    QString email;
    QString password;
    QString nickname; // sign-up only
    QString code;     // sign-up only: the mailed code
};

struct SignInOutcome {
    std::optional<Session> session; // signed in, and the account remembered
    QString error;                  // the error line when there is no session
    std::optional<GoneNotice> gone; // a deleted or banned account: the modal notice
    // The password could not be kept in the system keyring: said once on this device.
    std::optional<QString> keyringNotice;
};

class SignInFlow {
public:
    SignInFlow() = delete;

    // The new-device question: the mailed code the user typed, or none (cancelled).
    using AskCode = std::function<QCoro::Task<std::optional<QString>>()>;

    // The text of the first form check that fails, or none. The checks, in order: the
    // agreement (typed sign-ins), both fields filled, an "@" in the address, and in
    // sign-up mode a password that meets the rules and a mailed code.
    static std::optional<QString> refusal(const SignInRequest &request);
    // The error line of a failed sign-in or sign-up.
    static QString failureLine(const ChatApiException &error, bool signUp);
    // The whole road after the checks. Never throws: every failure ends in `error`.
    static QCoro::Task<SignInOutcome> run(SignInRequest request, AskCode askCode);

private:
    static QCoro::Task<Session> signIn(SignInRequest request, AskCode askCode);
    static QCoro::Task<SignInOutcome> failed(ChatApiException error, SignInRequest request);
};

} // namespace mv
