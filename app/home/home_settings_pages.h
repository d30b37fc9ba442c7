#pragma once
// The page of each settings section, as the detail pane hosts it and the single pane
// pushes it: the account and security page, the appearance page and the version page
// with the inputs the signed-in account gives them; the sections whose pages are not
// built yet show one page that says so.

#include "core/session.h"
#include "ui/toolkit/shell_seams.h"

#include <QString>

#include <functional>

class QWidget;

namespace mv {

class AccountSession;
enum class SettingsSection : int;

struct SettingsPageInputs {
    Seams seams{};      // none: the defaults
    Session session{};  // the signed-in account
    QString nickname{}; // my nickname (the version page's support mail)
    // The signed-in account's session (its clients and books); none: the pages that
    // need it show the not-yet page.
    AccountSession *account = nullptr;
    // Opens the chat with a blocked person from the blacklist's person page: at once in
    // the split layout. None: the blacklist page is pushed and closes with "chat:" + the
    // ID, which its opener acts on.
    std::function<void(QString userID)> openChat{};
};

QWidget *settingsPage(SettingsSection section, const SettingsPageInputs &in);

} // namespace mv
