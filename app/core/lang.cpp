/*
 * Holds the interface language, turns Simplified Chinese source texts into that language, and
 * recognises lines made earlier in another language so that they can be shown in the current one.
 * The language sits in two atomics that mvLang() fills lazily and that mvApplyLang() and
 * mvResolveLocale() overwrite. Translation runs from findRow() through lookupL() to fillL(). The
 * way back starts in takeL(), which tries a line against the source pattern and its translations
 * and hands over the captured values to be filled into the current wording. relocalizeService()
 * combines both directions for stored notices.
 */
#include "core/lang.h"

#include "core/json.h"
#include "core/lang_tables.h"
#include "core/local_store.h"

#include <QDateTime>
#include <QLocale>

#include <array>
#include <atomic>

namespace mv {

namespace {

// Lies outside the MvLang values, which run from 0 to 3, so g_lang can tell "not read yet" from
// English.
constexpr int kUnset = -1;
// Holds int(MvLang) or kUnset. Relaxed access is enough because no other data is published through
// either atomic.
std::atomic<int> g_lang{kUnset};
std::atomic<bool> g_explicit{false};

const QString kPlaceholder = QStringLiteral("%s");

// The tables other than the current language's that a text may have been made in,
// in the order they are tried.
constexpr std::array<MvLang, 3> kTables{MvLang::en, MvLang::ja, MvLang::zhHant};

// The source pattern, then its English, Japanese and Traditional Chinese translations
// (each only when the table holds one).
QStringList patternForms(const QString &pattern)
{
    // Simplified Chinese needs no table, being the source itself. lookupL() returns a row of the
    // current table, an English row or the source, so these forms cover the wording it can give in
    // each language.
    QStringList forms{pattern};
    for (const MvLang t : kTables) {
        const QString form = tableL(t, pattern);
        // tableL() reports a missing row as empty text; added as a form, it would stand for a
        // pattern nobody wrote.
        if (!form.isEmpty())
            forms << form;
    }
    return forms;
}

// Matches a text against one form; nullopt when it does not match.
std::optional<QStringList> matchForm(const QString &text, const QString &form)
{
    // The fixed text around the placeholders drives the match: "%s 创建了%s" splits into "", " 创建了"
    // and "", and n placeholders give n + 1 chunks.
    const QStringList chunks = form.split(kPlaceholder);
    // A form without a placeholder must equal the whole text and gives an empty list, so callers
    // have to tell "matched, no captures" from nullopt.
    if (chunks.size() == 1) {
        if (text == form)
            return QStringList{};
        return std::nullopt;
    }
    if (!text.startsWith(chunks.first()))
        return std::nullopt;
    QStringList captures;
    qsizetype pos = chunks.first().size();
    for (qsizetype i = 1; i < chunks.size(); ++i) {
        const QString &chunk = chunks[i];
        if (i == chunks.size() - 1) {
            if (!text.endsWith(chunk))
                return std::nullopt;
            const qsizetype end = text.size() - chunk.size();
            // A capture must hold at least one character. This also rejects a text so short that
            // the closing chunk would overlap what was already matched.
            if (end <= pos)
                return std::nullopt;
            captures << text.mid(pos, end - pos);
        } else {
            // A middle chunk is taken at its first occurrence, so a capture before it is as short
            // as possible, while the last capture takes all that remains before the closing chunk.
            const qsizetype at = text.indexOf(chunk, pos);
            if (at < 0 || at <= pos)
                return std::nullopt;
            captures << text.mid(pos, at - pos);
            pos = at + chunk.size();
        }
    }
    return captures;
}

QString fillCaptures(const QString &pattern, const QStringList &captures)
{
    // Captures go in by position: the first one replaces the first "%s" of the current wording.
    QString out = lookupL(pattern);
    return fillL(out, captures.mid(0, 4));
}

// A title inside a creation line: the name inside "群组「%s」", "" for the bare word
// for a group in any language, nullopt for anything else.
std::optional<QString> unwrapGroupTitle(const QString &title)
{
    // Tried before the bare word, as only this form carries a name: "群组「Tea」" gives "Tea". Empty
    // brackets do not match, because a capture cannot be empty.
    if (const auto c = takeL(title, QStringLiteral("群组「%s」")); c && c->size() == 1)
        return c->first();
    const QString group = QStringLiteral("群组");
    if (title == group || title == L(group))
        return QString();
    for (const MvLang t : kTables) {
        const QString form = tableL(t, group);
        if (!form.isEmpty() && title == form)
            return QString();
    }
    return std::nullopt;
}

QString localizeDurationPhrase(const QString &phrase)
{
    // Phrases are compared whole, so "15 天" is not mistaken for a longer or shorter duration. A
    // phrase not listed here is returned as it came.
    static const QStringList phrases{QStringLiteral("1 天"), QStringLiteral("1 周"), QStringLiteral("15 天"),
                                     QStringLiteral("30 天"), QStringLiteral("关闭")};
    for (const QString &p : phrases) {
        if (phrase == p || phrase == L(p) || patternForms(p).contains(phrase))
            return L(p);
    }
    return phrase;
}

QString joinLines(const QString &head, const QStringList &extra)
{
    if (extra.isEmpty())
        return head;
    return head + QLatin1Char('\n') + extra.join(QLatin1Char('\n'));
}

// Indexed by month minus one, in English only; the other languages write the month as a number.
const QStringList &monthNames()
{
    static const QStringList names{
        QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
        QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
        QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
        QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December"),
    };
    return names;
}

} // namespace

// --- Language state ---

MvLang mvLang()
{
    int v = g_lang.load(std::memory_order_relaxed);
    if (v == kUnset) {
        v = int(mvLangFrom(QLocale::system()));
        int expected = kUnset;
        // If another thread has set the language meanwhile, the exchange fails and puts that value
        // into expected. Returning it keeps a system default from overwriting a chosen language.
        if (!g_lang.compare_exchange_strong(expected, v))
            v = expected;
    }
    return MvLang(v);
}

bool mvLangExplicit() { return g_explicit.load(std::memory_order_relaxed); }

Observable<int> &mvLangTick()
{
    // Built on the first call, so it can be used during start-up whatever order the globals are
    // initialised in.
    static Observable<int> tick(0);
    return tick;
}

MvLang mvLangFrom(const QLocale &locale)
{
    // QLocale already maps deprecated language and region codes to their current ones.
    const QString language = QLocale::languageToCode(locale.language()).toLower();
    if (language == QLatin1String("ja"))
        return MvLang::ja;
    if (language != QLatin1String("zh"))
        return MvLang::en;
    const QString script = QLocale::scriptToCode(locale.script()).toLower();
    const QString region = QLocale::territoryToCode(locale.territory()).toLower();
    // One of these marks is enough. A Hong Kong locale gives zhHant by its region, while Chinese
    // for Singapore in Simplified script has none of them and falls through to zh.
    if (script == QLatin1String("hant") || region == QLatin1String("tw") || region == QLatin1String("hk")
        || region == QLatin1String("mo") || locale.bcp47Name().toLower().contains(QLatin1String("hant")))
        return MvLang::zhHant;
    return MvLang::zh;
}

std::optional<MvLang> mvLangFromName(const QString &name)
{
    // Surrounding blanks are ignored but case counts. Every name mvLangName() writes is accepted
    // here, so a stored language reads back as itself.
    const QString n = name.trimmed();
    if (n == QLatin1String("en"))
        return MvLang::en;
    if (n == QLatin1String("zh"))
        return MvLang::zh;
    if (n == QLatin1String("zhHant") || n == QLatin1String("zh-Hant") || n == QLatin1String("zh_Hant"))
        return MvLang::zhHant;
    if (n == QLatin1String("ja"))
        return MvLang::ja;
    return std::nullopt;
}

QString mvLangName(MvLang lang)
{
    switch (lang) {
    case MvLang::en:
        return QStringLiteral("en");
    case MvLang::zh:
        return QStringLiteral("zh");
    case MvLang::zhHant:
        return QStringLiteral("zhHant");
    case MvLang::ja:
        return QStringLiteral("ja");
    }
    // Reached only for a value outside the enum, which a cast from int can produce.
    return QStringLiteral("en");
}

QString mvLangOwnName(MvLang lang)
{
    switch (lang) {
    case MvLang::en:
        return QStringLiteral("English");
    case MvLang::zh:
        return QStringLiteral("简体中文");
    case MvLang::zhHant:
        return QStringLiteral("繁體中文");
    case MvLang::ja:
        return QStringLiteral("日本語");
    }
    return QStringLiteral("English");
}

void mvApplyLang(std::optional<MvLang> lang)
{
    g_explicit.store(lang.has_value(), std::memory_order_relaxed);
    g_lang.store(int(lang.value_or(mvLangFrom(QLocale::system()))), std::memory_order_relaxed);
    // The tick is raised last, so an observer that redraws on it already reads the new language
    // from mvLang().
    mvLangTick().set(mvLangTick().value() + 1);
}

QLocale mvResolveLocale(const std::optional<QLocale> &locale, const QList<QLocale> &supported)
{
    Q_UNUSED(supported);
    return mvResolveLocale(locale);
}

QLocale mvResolveLocale(const std::optional<QLocale> &locale)
{
    // A language set explicitly wins over the toolkit's locale, which is then ignored.
    if (!mvLangExplicit())
        g_lang.store(int(mvLangFrom(locale.value_or(QLocale(QLocale::English)))), std::memory_order_relaxed);
    return mvAppLocale();
}

QLocale mvAppLocale()
{
    switch (mvLang()) {
    case MvLang::en:
        return QLocale(QLocale::English);
    case MvLang::zh:
        // The script tells the two Chinese locales apart, so the territory can stay open.
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory);
    case MvLang::zhHant:
        return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory);
    case MvLang::ja:
        return QLocale(QLocale::Japanese);
    }
    return QLocale(QLocale::English);
}

// --- Lookup ---

QString tableL(MvLang table, const QString &source)
{
    if (table == MvLang::zh)
        return source;
    return langTable(table).value(source);
}

namespace {

// The row of `key` in the table of a target language, else in the English table.
std::optional<QString> findRow(MvLang lang, const QString &key)
{
    const LangTable &own = langTable(lang);
    // A row that is found wins even over a better one in English; nullopt means both tables lack
    // the key, and the caller then chooses its own fallback.
    if (const auto it = own.constFind(key); it != own.constEnd())
        return *it;
    if (lang != MvLang::en) {
        const LangTable &en = langTable(MvLang::en);
        if (const auto it = en.constFind(key); it != en.constEnd())
            return *it;
    }
    return std::nullopt;
}

} // namespace

QString lookupL(const QString &source)
{
    const MvLang lang = mvLang();
    if (source.isEmpty() || lang == MvLang::zh)
        return source;
    return findRow(lang, source).value_or(source);
}

QString senseL(const QString &source, const QString &sense)
{
    const MvLang lang = mvLang();
    if (source.isEmpty() || lang == MvLang::zh)
        return source;
    // The sense row is sought in both tables before the plain one. In Japanese, an English
    // "关闭|close" row therefore comes ahead of a Japanese "关闭" row, since the right sense counts
    // more than the language.
    if (auto row = findRow(lang, source + QLatin1Char('|') + sense))
        return *row;
    return findRow(lang, source).value_or(source);
}

QString closeL() { return senseL(QStringLiteral("关闭"), QStringLiteral("close")); }

QString lArgDouble(double d) { return textForm(json::value(d)); }

QString fillL(QString text, std::initializer_list<LValue> values)
{
    for (const LValue &v : values) {
        // Later values are dropped too; filling them would move them into the absent value's
        // place.
        if (!v)
            break;
        const qsizetype at = text.indexOf(kPlaceholder);
        // Surplus values are ignored once no placeholder is left.
        if (at < 0)
            break;
        text.replace(at, kPlaceholder.size(), *v);
    }
    return text;
}

QString fillL(QString text, const QStringList &values)
{
    for (const QString &v : values) {
        const qsizetype at = text.indexOf(kPlaceholder);
        if (at < 0)
            break;
        text.replace(at, kPlaceholder.size(), v);
    }
    return text;
}

// The cut to four values keeps the same limit that L() enforces at compile time.
QString Lv(const QString &source, const QStringList &values) { return fillL(lookupL(source), values.mid(0, 4)); }

QString storeLv(const QString &source, const QStringList &values) { return fillL(source, values.mid(0, 4)); }

// --- Recognising texts ---

bool isL(const QString &text, const QString &source) { return text == source || text == lookupL(source); }

bool hasL(const QString &text, const QString &source)
{
    return text.contains(source) || text.contains(lookupL(source));
}

bool matchesL(const QString &text, const QString &source)
{
    if (hasL(text, source))
        return true;
    for (const MvLang t : kTables) {
        const QString form = tableL(t, source);
        // The empty check is needed because every text contains the empty text, so a missing row
        // would count as a match.
        if (!form.isEmpty() && text.contains(form))
            return true;
    }
    return false;
}

std::optional<QStringList> takeL(const QString &text, const QString &pattern)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // The source form comes first and the first match wins. The text was trimmed above, but the
    // forms are used as they stand.
    for (const QString &form : patternForms(pattern)) {
        if (auto captures = matchForm(t, form))
            return captures;
    }
    return std::nullopt;
}

std::optional<QString> namedL(const QString &text, const QString &pattern)
{
    // Captured names are carried over untouched; only the fixed wording around them changes
    // language.
    const auto captures = takeL(text, pattern);
    if (!captures)
        return std::nullopt;
    return fillCaptures(pattern, *captures);
}

QString relocalizeService(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return line;
    // The first line decides what kind of notice this is. Later lines are trimmed, blank ones
    // dropped, and the rest kept in extra.
    const QStringList lines = trimmed.split(QLatin1Char('\n'));
    const QString head = lines.first().trimmed();
    QStringList extra;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString l = lines[i].trimmed();
        if (!l.isEmpty())
            extra << l;
    }

    // Whole lines.
    static const QStringList wholeLines{QStringLiteral("清空了聊天记录"), QStringLiteral("你们现在已经是好友了"),
                                        QStringLiteral("你们现在成为了好友"),
                                        QStringLiteral("欢迎使用 Zindle。官方公告会出现在这里。")};
    for (const QString &w : wholeLines) {
        const auto taken = takeL(head, w);
        if (head == w || head == L(w) || matchesL(head, w) || (taken && taken->isEmpty())) {
            // Only a one-line notice ends here. The two friendship wordings share one translation,
            // that of "你们现在已经是好友了".
            if (extra.isEmpty())
                return w == QStringLiteral("你们现在成为了好友") ? L("你们现在已经是好友了") : L(w);
        }
    }

    // Creation of a group, with its member lines.
    const QString created = QStringLiteral("%s 创建了%s");
    // The size check guards at(1), since a translation might hold another number of placeholders.
    // "Ann 创建了群组「Tea」" gives "Ann" and "群组「Tea」".
    if (const auto c = takeL(head, created); c && c->size() == 2) {
        QString title = c->at(1);
        // The title is translated on its own before it goes into the line: "群组「Tea」" is unwrapped
        // to "Tea" and wrapped again in the current language. A title that is not recognised stays
        // as captured.
        if (const auto inner = unwrapGroupTitle(title))
            title = inner->isEmpty() ? L("群组") : L("群组「%s」", *inner);
        QString out = L(created, c->at(0), title);
        for (const QString &l : extra) {
            const auto m = takeL(l, QStringLiteral("群成员：%s"));
            out += QLatin1Char('\n') + (m && m->size() == 1 ? L("群成员：%s", m->first()) : l);
        }
        return out;
    }

    // Auto-delete.
    const QString autoOff = QStringLiteral("%s 关闭了自动清理聊天记录");
    if (const auto c = takeL(head, autoOff); c && c->size() == 1)
        return L(autoOff, c->at(0));
    const QString autoSet = QStringLiteral("%s 设置了 %s后自动清理聊天记录");
    // "Ann 设置了 1 天后自动清理聊天记录" gives "Ann" and "1 天". The duration is itself a translatable text, so
    // it cannot be carried over like a name.
    if (const auto c = takeL(head, autoSet); c && c->size() == 2)
        return L(autoSet, c->at(0), localizeDurationPhrase(c->at(1)));

    // Line patterns.
    static const QStringList patterns{
        QStringLiteral("%s 邀请 %s 加入了群组"), QStringLiteral("%s 加入了群组"),
        QStringLiteral("%s 清空了聊天记录"),     QStringLiteral("%s通过了您的好友申请"),
        QStringLiteral("%s 置顶了「%s」"),       QStringLiteral("%s 修改了群名称为「%s」"),
        QStringLiteral("%s 修改了群简介"),       QStringLiteral("%s 清空了群公告"),
        QStringLiteral("%s 修改了置顶消息「%s」"), QStringLiteral("%s 更换了群头像"),
        QStringLiteral("%s 把本群改为公开群，拿到群链接的人都能加入"),
        QStringLiteral("%s 把本群改为私有群，之前的群链接和邀请都已失效"),
    };
    // The first match wins, so the order matters: "Ann 邀请 Bob 加入了群组" also fits "%s 加入了群组", which
    // would capture "Ann 邀请 Bob" as one name and leave the invitation untranslated.
    for (const QString &p : patterns) {
        if (const auto named = namedL(head, p)) {
            QStringList out{*named};
            for (const QString &l : extra)
                out << namedL(l, QStringLiteral("群成员：%s")).value_or(l);
            return out.join(QLatin1Char('\n'));
        }
    }
    // An unrecognised notice is shown in its stored wording, with only blanks and empty lines
    // tidied.
    return joinLines(head, extra);
}

// --- Dates ---

QString mvDate(const QDateTime &time, bool withYear)
{
    // date() gives the day in the time zone the value carries; nothing is converted here.
    const QDate d = time.date();
    if (mvLang() == MvLang::en) {
        // An invalid date has month 0 and so index -1, for which value() gives an empty text
        // instead of reading out of range.
        QString out = monthNames().value(d.month() - 1) + QLatin1Char(' ') + QString::number(d.day());
        if (withYear)
            out += QStringLiteral(", ") + QString::number(d.year());
        return out;
    }
    QString out = QString::number(d.month()) + QStringLiteral("月") + QString::number(d.day()) + QStringLiteral("日");
    if (withYear)
        out.prepend(QString::number(d.year()) + QStringLiteral("年"));
    return out;
}

QString mvMonth(const QDateTime &time)
{
    const QDate d = time.date();
    if (mvLang() == MvLang::en)
        return monthNames().value(d.month() - 1) + QLatin1Char(' ') + QString::number(d.year());
    return QString::number(d.year()) + QStringLiteral("年") + QString::number(d.month()) + QStringLiteral("月");
}

std::optional<MvLang> storedLang()
{
    // A missing entry becomes an empty name, which is not recognised, so absent and unknown both
    // end as nullopt. mvApplyLang() takes that as following the system.
    return mvLangFromName(LocalStore::getString(QString::fromLatin1(keys::lang)).value_or(QString()));
}

// Only writes the setting. The running language changes through mvApplyLang(), and mvLang() does
// not look at the store.
void storeLang(MvLang lang) { LocalStore::setString(QString::fromLatin1(keys::lang), mvLangName(lang)); }

} // namespace mv
