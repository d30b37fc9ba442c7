#pragma once
// The accounts remembered on this device (at most three, one active), the older single
// sign-in that moves into that list, and the sign-in cache that lets a remembered
// account be resumed without its password. The operations are the saved-accounts
// block of LocalStore (core/local_store.h); this header gives their records.
//
// Stored: "zindle.accounts" holds the list without passwords, "zindle.active" the
// active e-mail ("zindle.email" mirrors it). Each password sits in the protected
// credential storage under "zindle.account." + e-mail, each sign-in cache under
// "zindle.session." + lower-cased e-mail. Without a usable keyring a password or a cache
// is kept in memory for this run only and is not remembered across runs; it never goes
// into the plain settings. The entry itself stays: in a later run it reads without a
// password, and the password is asked for when the account is chosen.

#include "core/local_store.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace mv {

inline constexpr int kMaxSavedAccounts = 3;

// One remembered sign-in.
struct SavedAccount {
    QString email;    // trimmed, never empty in a stored record
    QString password; // kept only in the protected storage; empty when it could not be kept there
    QString userID;   // "" until known
    QString nickname; // as last seen
    QString faceURL;  // as last seen
    int64_t unread = 0; // counted by the background watch; never negative

    // The trimmed nickname, else the e-mail.
    QString title() const;
    // The password was not remembered (no usable keyring): the user types it again.
    bool needsPassword() const { return password.isEmpty(); }

    bool operator==(const SavedAccount &) const = default;
};

// A cached sign-in of one e-mail address.
struct SignInCache {
    int64_t at = 0; // when it was signed in, ms since the epoch (0: unknown)
    QString chatToken;
    QString imToken;
    QString mvSession;
    QString userID;

    bool operator==(const SignInCache &) const = default;
};

// Registers the saved-accounts step of LocalStore::forgetEverything(): empties the
// list and deletes the protected passwords and sign-in caches. Call once at start,
// before LocalStore::adoptEnvironment().
void installAccountForgetter();

// True when a password could not be kept in the keyring in this run and the user has
// not been told so on this device yet; the caller tells them. Told again only after a
// password was stored in between.
bool takeUntoldKeyringFailure();

// Test seam: drops what this run holds in memory about the protected storage (the
// passwords and caches that could not be stored, and those known to be stored), as a
// new run of the program starts without them.
void resetAccountMemory();

} // namespace mv
