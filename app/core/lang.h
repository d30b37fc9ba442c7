#pragma once
// The interface language and the translation lookup. Every user-visible text is a
// Simplified-Chinese source text passed through L() when shown.

#include "core/observable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <concepts>
#include <initializer_list>
#include <optional>
#include <type_traits>

class QDateTime;
class QLocale;

namespace mv {

// In this order: English, Simplified Chinese (the source language), Traditional
// Chinese, Japanese.
enum class MvLang { en, zh, zhHant, ja };

// --- Language state (UI thread) ---
// The current interface language; taken from the system locale when first read.
MvLang mvLang();
// True while the language was chosen by the user (or restored from the settings).
bool mvLangExplicit();
// Raised by one on every application of a language; screens redraw on it.
Observable<int> &mvLangTick();

// The language for a locale: Japanese for "ja"; for "zh" Traditional Chinese when the
// script is Hant, the region Taiwan, Hong Kong or Macau, or the tag holds "hant",
// else Simplified; English for anything else.
MvLang mvLangFrom(const QLocale &locale);
// The language for a stored name ("en", "zh", "zhHant", "zh-Hant", "zh_Hant", "ja").
std::optional<MvLang> mvLangFromName(const QString &name);
// The stored name of a language: "en", "zh", "zhHant", "ja".
QString mvLangName(MvLang lang);
// The language's own name as the language pickers show it ("English", "简体中文"...).
QString mvLangOwnName(MvLang lang);
// Sets the language (nullopt: follow the system locale) and raises the tick.
void mvApplyLang(std::optional<MvLang> lang);
// The language the user chose, stored under "zindle.lang" as its name; nullopt when
// absent or not recognised (the language then follows the system).
std::optional<MvLang> storedLang();
void storeLang(MvLang lang);
// The toolkit's locale resolution: while the language follows the system, takes it
// from the locale ("en" when none is given), without raising the tick. Gives
// mvAppLocale(). (The supported locales are the toolkit's; the choice does not need them.)
QLocale mvResolveLocale(const std::optional<QLocale> &locale, const QList<QLocale> &supported);
QLocale mvResolveLocale(const std::optional<QLocale> &locale);
// The locale of the current language.
QLocale mvAppLocale();

// --- Lookup ---
// The translation of a source text in the current language, with the fallback
// Traditional Chinese / Japanese -> English -> source. Empty stays empty.
QString lookupL(const QString &source);
// The translation in one table (English, Traditional Chinese or Japanese), or an
// empty text when that table lacks it. zh gives the source.
QString tableL(MvLang table, const QString &source);

// --- Filling values into %s ---
// A value; an absent one (nullopt) stops the filling and leaves its "%s" in place.
using LValue = std::optional<QString>;
inline QString lArg(const QString &s) { return s; }
inline QString lArg(QStringView s) { return s.toString(); }
inline QString lArg(QLatin1StringView s) { return QString(s); }
inline QString lArg(const char *s) { return QString::fromUtf8(s); }
inline QString lArg(QChar c) { return QString(c); }
inline QString lArg(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
template <std::integral T> QString lArg(T n) { return QString::number(n); }
QString lArgDouble(double d); // the JSON text form: 2.0 gives "2.0", 1.5 gives "1.5"
template <std::floating_point T> QString lArg(T d) { return lArgDouble(double(d)); }
// Anything else that makes a QString (string builders, QByteArray...).
template <typename T>
    requires(!std::is_arithmetic_v<T> && std::is_convertible_v<const T &, QString>)
QString lArg(const T &v)
{
    return QString(v);
}
inline LValue lArg(std::nullopt_t) { return std::nullopt; }
template <typename T> LValue lArg(const std::optional<T> &v)
{
    if (!v)
        return std::nullopt;
    return LValue(lArg(*v));
}

// Replaces, for each value in order, the first "%s" of the text produced so far,
// stopping at the first absent value.
QString fillL(QString text, std::initializer_list<LValue> values);
QString fillL(QString text, const QStringList &values);

// Looks the source text up in the current language's table and fills "%s" left to
// right with the values (at most four).
template <typename... A> QString L(const QString &source, const A &...values)
{
    static_assert(sizeof...(A) <= 4, "L takes at most four values");
    if constexpr (sizeof...(A) == 0)
        return lookupL(source);
    else
        return fillL(lookupL(source), {LValue(lArg(values))...});
}
// Fills without translating, for texts that are stored or sent and translated again
// when shown.
template <typename... A> QString storeL(const QString &source, const A &...values)
{
    static_assert(sizeof...(A) <= 4, "storeL takes at most four values");
    if constexpr (sizeof...(A) == 0)
        return source;
    else
        return fillL(source, {LValue(lArg(values))...});
}
// A source text that Chinese uses in two senses the other languages tell apart. The
// tables translate the plain source in its first sense; another sense has its own
// row, "source|sense", looked up like the plain one (own table, then English) before
// falling back to it. Chinese gives the source.
QString senseL(const QString &source, const QString &sense);
// "关闭" on something that closes (a dialog, a sheet, a search): "Close", where the
// plain source is a switch's "Off".
QString closeL();
// Older forms with a list of values (all present).
QString Lv(const QString &source, const QStringList &values);
QString storeLv(const QString &source, const QStringList &values);

// --- Recognising texts made in any language ---
// The text equals the source or its translation in the current language.
bool isL(const QString &text, const QString &source);
// The text contains the source or its translation in the current language.
bool hasL(const QString &text, const QString &source);
// hasL, or the text contains the source's translation in any of the three tables.
bool matchesL(const QString &text, const QString &source);
// Matches a stored or shown line against a pattern ("%s" marks captures) in the
// source language or any table's translation; gives the captures in order, or
// nullopt.
std::optional<QStringList> takeL(const QString &text, const QString &pattern);
// Re-translates a line matching the pattern into the current language, or nullopt.
std::optional<QString> namedL(const QString &text, const QString &pattern);
// Shows a stored service notice line (possibly several lines) in the current language.
QString relocalizeService(const QString &line);

// --- Dates ---
// Day label: "March 5" / "March 5, 2025" in English, "3月5日" / "2025年3月5日" else.
QString mvDate(const QDateTime &time, bool withYear);
// Month label: "March 2025" in English, "2025年3月" else.
QString mvMonth(const QDateTime &time);

} // namespace mv
