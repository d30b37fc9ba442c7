/*
 * Turns the text of a scanned code into a kind, a title, labelled rows to show and one text to
 * copy. readQrContent tries the forms in a fixed order, web link first and plain text last, and
 * returns at the first that fits. Wi-Fi and MECARD texts are split by fieldList, vCards are
 * searched line by line with vcardValue, and mail and SMS queries go through queryOf. copyText
 * starts as the whole trimmed text, and a branch replaces it when a single value is more useful.
 */
#include "account/qr_content.h"

#include "core/lang.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

namespace mv {

namespace {

std::optional<QUrl> webLink(const QString &t)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    if (t.contains(space))
        return std::nullopt;
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    static const QRegularExpression bare(
        QRegularExpression::anchoredPattern(
            QStringLiteral("(www\\.)?[a-z0-9-]+(\\.[a-z0-9-]+)*\\.[a-z]{2,}(/\\S*)?")),
        QRegularExpression::CaseInsensitiveOption);
    if (bare.match(t).hasMatch()) {
        const QUrl withScheme(QLatin1String("https://") + t, QUrl::TolerantMode);
        if (withScheme.isValid())
            return withScheme;
    }
    return std::nullopt;
}

// "K:v;K2:v2;..." with backslash escapes; the first value of a key wins.
QHash<QString, QString> fieldList(const QString &body)
{
    QHash<QString, QString> fields;
    QString field;
    const auto finish = [&] {
        // The first colon separates key and value, so P:a:b has the value a:b. Pieces without a
        // key, such as the empty one left by a closing double semicolon, are dropped.
        const qsizetype colon = field.indexOf(QLatin1Char(':'));
        if (colon >= 1) {
            const QString key = field.left(colon).toUpper();
            if (!fields.contains(key))
                fields.insert(key, field.mid(colon + 1));
        }
        field.clear();
    };
    bool escaped = false;
    for (const QChar c : body) {
        // An escaped character is added without being looked at, so S:my\;net;T:WPA yields S =
        // my;net and T = WPA.
        if (escaped) {
            field += c;
            escaped = false;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            escaped = true;
            continue;
        }
        if (c == QLatin1Char(';')) {
            finish();
            continue;
        }
        field += c;
    }
    // The last field may come without a closing semicolon.
    finish();
    return fields;
}

// Expects name in upper case. Parameters after the property name are cut off, so TEL;TYPE=CELL:123
// matches TEL with the value 123. An empty value is passed over in favour of a later line.
QString vcardValue(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 1)
            continue;
        const QString prop = line.left(colon).split(QLatin1Char(';')).first().toUpper();
        const QString value = line.mid(colon + 1).trimmed();
        if (prop == name && !value.isEmpty())
            return value;
    }
    return {};
}

QString queryOf(const QUrl &url, const QString &name)
{
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

QrContent readQrContent(const QString &text)
{
    const QString t = text.trimmed();
    // The upper-case copy serves to recognise prefixes in either case; values are cut from t,
    // which keeps their spelling.
    const QString upper = t.toUpper();
    QrContent c;
    c.copyText = t;
    const auto row = [&c](const QString &label, const QString &value) { c.rows.append({label, value}); };

    if (const std::optional<QUrl> link = webLink(t)) {
        c.kind = QrContent::Kind::web;
        c.title = L(QStringLiteral("网址"));
        c.link = link;
        const QString shown = link->toString();
        row(QString(), shown);
        c.copyText = shown;
        return c;
    }
    if (upper.startsWith(QLatin1String("WIFI:"))) {
        const QHash<QString, QString> f = fieldList(t.mid(5));
        const QString s = f.value(QStringLiteral("S"));
        const QString type = f.value(QStringLiteral("T")).toUpper();
        const QString p = f.value(QStringLiteral("P"));
        c.kind = QrContent::Kind::wifi;
        // The non-breaking hyphen keeps the word on one line.
        c.title = QString::fromUtf8("Wi\u2011Fi");
        row(L(QStringLiteral("网络名称")), s);
        row(L(QStringLiteral("加密方式")),
            type.isEmpty() || type == QLatin1String("NOPASS") ? L(QStringLiteral("无密码")) : type);
        if (!p.isEmpty())
            row(L(QStringLiteral("密码")), p);
        if (f.value(QStringLiteral("H")).toLower() == QLatin1String("true"))
            row(L(QStringLiteral("隐藏网络")), L(QStringLiteral("是")));
        // The password is the most useful thing to copy, then the network name, then the whole
        // text: WIFI:T:WPA;S:Home;P:abc;; shows Home, WPA and abc, and copies abc.
        c.copyText = !p.isEmpty() ? p : !s.isEmpty() ? s : t;
        return c;
    }
    if (upper.startsWith(QLatin1String("TEL:"))) {
        QString number = t.mid(4);
        // A malformed escape cannot be decoded: the text is shown as it stands.
        static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
        // With sound escapes, %2B49 becomes +49.
        if (!number.contains(badEscape))
            number = QUrl::fromPercentEncoding(number.toUtf8());
        number = number.trimmed();
        c.kind = QrContent::Kind::phone;
        c.title = L(QStringLiteral("电话号码"));
        row(QString(), number);
        c.copyText = number;
        return c;
    }
    if (upper.startsWith(QLatin1String("MAILTO:"))) {
        const QUrl url(t, QUrl::StrictMode);
        // path() leaves out the query, from which subject and body are read below. When strict
        // parsing fails, everything after the prefix is shown as the address and neither of them
        // is read.
        const QString address = url.isValid() ? url.path(QUrl::FullyDecoded) : t.mid(7);
        c.kind = QrContent::Kind::mail;
        c.title = L(QStringLiteral("电子邮件"));
        row(L(QStringLiteral("收件人")), address);
        if (url.isValid()) {
            if (const QString subject = queryOf(url, QStringLiteral("subject")); !subject.isEmpty())
                row(L(QStringLiteral("主题")), subject);
            if (const QString body = queryOf(url, QStringLiteral("body")); !body.isEmpty())
                row(L(QStringLiteral("内容")), body);
        }
        c.copyText = address;
        return c;
    }
    if (upper.startsWith(QLatin1String("SMSTO:")) || upper.startsWith(QLatin1String("SMS:"))) {
        const QString rest = t.mid(t.indexOf(QLatin1Char(':')) + 1);
        QString rawNumber;
        QString body;
        // Two notations are handled: SMSTO:123:Hello carries the message after a second colon,
        // sms:123?body=Hello in the query.
        if (const qsizetype colon = rest.indexOf(QLatin1Char(':')); colon >= 0) {
            rawNumber = rest.left(colon);
            body = rest.mid(colon + 1);
        } else {
            rawNumber = rest;
            const QUrl url(t, QUrl::TolerantMode);
            body = url.isValid() ? queryOf(url, QStringLiteral("body")) : QString();
        }
        // Cuts the query off the number in the second notation: 123?body=Hello becomes 123.
        const QString number = rawNumber.section(QLatin1Char('?'), 0, 0).trimmed();
        c.kind = QrContent::Kind::sms;
        c.title = L(QStringLiteral("短信"));
        row(L(QStringLiteral("号码")), number);
        if (!body.isEmpty())
            row(L(QStringLiteral("内容")), body);
        c.copyText = number;
        return c;
    }
    if (upper.startsWith(QLatin1String("GEO:"))) {
        const QString rest = t.mid(4);
        const QStringList parts = rest.section(QLatin1Char('?'), 0, 0).split(QLatin1Char(','));
        // geo:48.2,16.37,100?z=10 shows 48.2, 16.37, without altitude and query. With fewer than
        // two parts the rest is shown unchanged.
        const QString position =
            parts.size() >= 2 ? parts.at(0).trimmed() + QLatin1String(", ") + parts.at(1).trimmed() : rest;
        c.kind = QrContent::Kind::place;
        c.title = L(QStringLiteral("地理位置"));
        row(L(QStringLiteral("经纬度")), position);
        c.copyText = position;
        return c;
    }
    if (upper.startsWith(QLatin1String("BEGIN:VCARD"))) {
        static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
        const QStringList lines = t.split(lineBreak);
        QString name = vcardValue(lines, QStringLiteral("FN"));
        if (name.isEmpty()) {
            // N puts the family name first, so Doe;Jane;;; loses its empty parts and is reversed
            // to Jane Doe.
            QStringList names = vcardValue(lines, QStringLiteral("N")).split(QLatin1Char(';'));
            names.removeAll(QString());
            std::reverse(names.begin(), names.end());
            name = names.join(QLatin1Char(' '));
        }
        c.kind = QrContent::Kind::contact;
        c.title = L(QStringLiteral("联系人"));
        if (!name.isEmpty())
            row(L(QStringLiteral("姓名")), name);
        if (const QString v = vcardValue(lines, QStringLiteral("TEL")); !v.isEmpty())
            row(L(QStringLiteral("电话")), v);
        if (const QString v = vcardValue(lines, QStringLiteral("EMAIL")); !v.isEmpty())
            row(L(QStringLiteral("邮箱")), v);
        if (const QString v = vcardValue(lines, QStringLiteral("ORG")); !v.isEmpty())
            row(L(QStringLiteral("公司")), QString(v).replace(QLatin1Char(';'), QLatin1Char(' ')));
        if (const QString v = vcardValue(lines, QStringLiteral("URL")); !v.isEmpty())
            row(L(QStringLiteral("网址")), v);
        // copyText still holds the whole card here, as it does for MECARD below.
        return c;
    }
    if (upper.startsWith(QLatin1String("MECARD:"))) {
        const QHash<QString, QString> f = fieldList(t.mid(7));
        c.kind = QrContent::Kind::contact;
        c.title = L(QStringLiteral("联系人"));
        const auto add = [&](const QString &label, const QString &value) {
            if (!value.isEmpty())
                row(label, value);
        };
        // The comma becomes a space and the order is kept, so Doe,Jane shows as Doe Jane. As
        // fieldList keeps the first value of a key, a second TEL is not shown.
        add(L(QStringLiteral("姓名")), f.value(QStringLiteral("N")).replace(QLatin1Char(','), QLatin1Char(' ')).trimmed());
        add(L(QStringLiteral("电话")), f.value(QStringLiteral("TEL")));
        add(L(QStringLiteral("邮箱")), f.value(QStringLiteral("EMAIL")));
        add(L(QStringLiteral("公司")), f.value(QStringLiteral("ORG")));
        return c;
    }
    // Whatever fitted no form above, empty text included, is shown trimmed in one row without a
    // label.
    c.kind = QrContent::Kind::text;
    c.title = L(QStringLiteral("文字"));
    row(QString(), t);
    return c;
}

} // namespace mv
