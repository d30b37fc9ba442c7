#pragma once
// Labels of the auto-delete periods and the test for the name the service gives to
// deleted accounts.

#include <QString>

#include <optional>

namespace mv {

// The period's label: 1 "1 天", 7 "1 周", 15 "15 天", 30 "30 天", any other value "关闭".
QString autoDeletePhrase(int days);
// The badge mark: "1d", "7d", "15d", "30d" for the four periods, "" for any other value.
QString autoDeleteMark(int days);
// The period of an auto-delete body ({"days": ..., "name": ...}): 1, 7, 15, 30 or 0 for
// any other value; none when the body is not a JSON object with "days".
std::optional<int> ttlDays(const QString &body);
// The line shown for a stored auto-delete notice (translated).
QString ttlLine(const QString &body);
// The notice text posted to a group when the setting changes: untranslated, shown by
// receivers in their own language.
QString autoDeleteNotice(const QString &actor, int days);
// The trimmed name is not empty and equals "该账号已注销" or its translation.
bool isDeletedName(const QString &name);

} // namespace mv
