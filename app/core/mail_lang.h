#pragma once
// Tells the own services the interface language of an e-mail address, so that the
// mails they write to it (verification codes, notices) are in that language.

#include <QCoroTask>
#include <QString>

namespace mv {

// POSTs {email, lang} to "/user-lang", at most two tries of 5 s each with 200 ms
// between a failed first try and the second. With the account's token the service sets
// the language of that account's mails; without one (a code asked for before signing
// in) only the language of the next code mail. True when the service accepted it;
// never raises. An address without "@" makes no request and gives false.
QCoro::Task<bool> syncMailLang(QString email, QString token = {});

} // namespace mv
