/*
 * Builds the texts for the auto-delete setting and reads them back from stored bodies. ttlDays
 * reduces a body's "days" to one of four periods or 0, and ttlLine words that result for display.
 * autoDeleteNotice fills the same two templates through storeL for posting.
 */
#include "ui/kit/auto_delete_texts.h"

#include "core/json.h"
#include "core/lang.h"

#include <cmath>

namespace mv {

QString autoDeletePhrase(int days)
{
    switch (days) {
    case 1:
        return L("1 天");
    case 7:
        return L("1 周");
    case 15:
        return L("15 天");
    case 30:
        return L("30 天");
    default:
        return L("关闭");
    }
}

QString autoDeleteMark(int days)
{
    switch (days) {
    case 1:
    case 7:
    case 15:
    case 30:
        return QString::number(days) + QLatin1Char('d');
    default:
        return QString();
    }
}

namespace {

// Compares at 64 bits and narrows only on a match, so a huge number cannot wrap into a valid
// period.
int periodOrOff(int64_t days) { return days == 1 || days == 7 || days == 15 || days == 30 ? int(days) : 0; }

const QString kSet = QStringLiteral("%s 设置了 %s后自动清理聊天记录");
const QString kOff = QStringLiteral("%s 关闭了自动清理聊天记录");

} // namespace

std::optional<int> ttlDays(const QString &body)
{
    const auto v = parseJson(body);
    if (!v || !v->is_object())
        return std::nullopt;
    const json::value *days = v->as_object().if_contains("days");
    if (!days)
        return std::nullopt;
    if (days->is_int64())
        return periodOrOff(days->as_int64());
    // The bound comes before the cast, since a large unsigned value could turn negative as
    // int64_t.
    if (days->is_uint64())
        return periodOrOff(days->as_uint64() > 30 ? 0 : int64_t(days->as_uint64()));
    if (days->is_double()) {
        const double d = days->as_double();
        // 7.0 counts as 7 and 7.5 as 0; the range check keeps the conversion to an integer
        // defined.
        return std::floor(d) == d && std::abs(d) <= 30 ? periodOrOff(int64_t(d)) : 0;
    }
    // Other JSON types go through their text, so the string " 7 " gives 7, and text that does not
    // parse means off, not none.
    return periodOrOff(parseIntText(textForm(*days).trimmed()).value_or(0));
}

QString ttlLine(const QString &body)
{
    const auto v = parseJson(body);
    if (v && v->is_object()) {
        // Tests that a value is present, not that it is nonzero: 0 must reach the "turned off"
        // line below. Only a body without "days" falls through to its "line" text.
        if (const auto days = ttlDays(body)) {
            const json::value &name = jsonAt(v->as_object(), "name");
            QString actor = name.is_null() ? QString() : textForm(name).trimmed();
            if (actor.isEmpty())
                actor = L("有人");
            if (*days > 0)
                return L(kSet, actor, autoDeletePhrase(*days));
            return L(kOff, actor);
        }
        const QString line = jsonText(v->as_object(), "line");
        if (!line.isEmpty())
            return relocalizeService(line);
    }
    return relocalizeService(body);
}

QString autoDeleteNotice(const QString &actor, int days)
{
    QString who = actor.trimmed();
    if (who.isEmpty())
        who = L("有人");
    if (periodOrOff(days) > 0)
        return storeL(kSet, who, autoDeletePhrase(days));
    return storeL(kOff, who);
}

bool isDeletedName(const QString &name)
{
    const QString t = name.trimmed();
    if (t.isEmpty())
        return false;
    const QString source = QStringLiteral("该账号已注销");
    // Both forms are compared because the name may arrive in the source language or already
    // translated.
    return t == source || t == L(source);
}

} // namespace mv
