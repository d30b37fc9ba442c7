#pragma once
// The send action shared by every page with a code row: the device's guarded code
// request for one address, with the outcome told on the page.

#include "core/chat_api.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace mv {

// Requests a code for the address through sendVerifyCodeGuarded. While `page` exists,
// `report` gets (error line, info line): ("", "验证码已发到 <address>") on success, or
// (the failure's user text, "") on failure. Gives true when the code was sent.
QCoro::Task<bool> requestCode(const QObject *page, QString address, CodePurpose purpose,
                              std::function<void(const QString &error, const QString &info)> report);

} // namespace mv
