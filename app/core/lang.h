#pragma once
// The interface language and the translation lookup. Every user-visible text is a
// Simplified-Chinese source text passed through L() when shown.

#include "core/observable.h"

#include <QString>
#include <QStringList>

#include <concepts>

namespace mv {

enum class MvLang { en, zh, zhHant, ja };

// The current interface language.
MvLang mvLang();
// Raised by one on every application of a language; screens redraw on it.
Observable<int> &mvLangTick();

// --- Filling values into %s ---
inline QString lArg(const QString &s) { return s; }
inline QString lArg(const char *s) { return QString::fromUtf8(s); }
inline QString lArg(QChar c) { return QString(c); }
template <std::integral T> QString lArg(T n) { return QString::number(n); }
inline QString lArg(double d) { return QString::number(d); }

// Looks the source text up in the current language's table and fills "%s" left to
// right with the values (at most four).
QString Lv(const QString &source, const QStringList &values);
// Fills without translating, for texts that are stored or sent and translated again
// when shown.
QString storeLv(const QString &source, const QStringList &values);

template <typename... A> QString L(const QString &source, const A &...values)
{
    static_assert(sizeof...(A) <= 4, "L takes at most four values");
    return Lv(source, QStringList{lArg(values)...});
}
template <typename... A> QString storeL(const QString &source, const A &...values)
{
    static_assert(sizeof...(A) <= 4, "storeL takes at most four values");
    return storeLv(source, QStringList{lArg(values)...});
}

} // namespace mv
