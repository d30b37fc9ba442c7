#pragma once
// Strict reader of a JSON request body: a missing required field or a value of the wrong
// type throws ApiError{Err::Args} naming the field.

#include "errors.h"
#include "json_util.h"

#include <QList>

namespace devserver {

// The most IDs one request may name.
inline constexpr qsizetype kMaxIDs = 1000;

class Args {
public:
    explicit Args(const json::object &object) : m_o(object) {}
    // Parses a body that must be a JSON object.
    static json::object objectOf(const QByteArray &body);

    bool has(const char *key) const;
    // Required non-empty text.
    QString text(const char *key) const;
    QString optText(const char *key, const QString &fallback = {}) const;
    qint64 integer(const char *key) const;
    qint64 optInteger(const char *key, qint64 fallback = 0) const;
    // An unsigned 64-bit number (versions, hashes); 0 when absent.
    quint64 optUnsigned(const char *key) const;
    bool optBoolean(const char *key, bool fallback = false) const;
    // Required array of texts (may be empty unless nonEmpty).
    QStringList texts(const char *key, bool nonEmpty = false) const;
    QStringList optTexts(const char *key) const;
    QList<qint64> integers(const char *key, bool nonEmpty = false) const;
    const json::object &object(const char *key) const;
    const json::array &array(const char *key, bool nonEmpty = false) const;

    // Element readers for nested values.
    static QString textValue(const json::value &v, const char *what);
    static qint64 integerValue(const json::value &v, const char *what);

private:
    const json::value *find(const char *key) const;
    const json::object &m_o;
};

[[noreturn]] void argsError(const QString &detail);

} // namespace devserver
