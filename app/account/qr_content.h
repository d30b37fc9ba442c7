#pragma once
// What a scanned code that is not one of the application's own holds: a web link, a
// Wi-Fi network, a phone number, an e-mail, a text message, a place, a contact card
// or plain text, as a heading, rows, a text to copy and (web links only) a link.

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace mv {

struct QrContent {
    enum class Kind { web, wifi, phone, mail, sms, place, contact, text };
    Kind kind = Kind::text;
    QString title;                          // already translated
    QList<std::pair<QString, QString>> rows; // (label, may be empty; value)
    QString copyText;
    std::optional<QUrl> link; // web links only
};

QrContent readQrContent(const QString &text);

} // namespace mv
