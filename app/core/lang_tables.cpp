/*
 * Merges the JSON files of a language into one hash table and hands it out by reference. A request
 * turns the language into an index, and the first one for that index loads the table under a
 * once-flag. Replacing a table assigns into the same object, so references handed out earlier see
 * the new contents.
 */
#include "core/lang_tables.h"

#include "core/json.h"
#include "core/lang.h"

#include <QDir>
#include <QFile>

#include <array>
#include <mutex>

namespace mv {

LangTable parseLangTable(const QByteArray &bytes)
{
    LangTable table;
    const auto object = parseJsonObject(bytes);
    if (!object)
        return table;
    table.reserve(qsizetype(object->size()));
    for (const auto &entry : *object) {
        const auto *value = entry.value().if_string();
        // An empty translation in an area file is dropped here, so it cannot blank out the one
        // from the base file.
        if (!value || value->empty())
            continue;
        table.insert(qstr(entry.key()), qstr(*value));
    }
    return table;
}

QStringList langTablePaths(const QString &name)
{
    QStringList paths{QStringLiteral(":/i18n/%1.json").arg(name)};
    QStringList areas = QDir(QStringLiteral(":/i18n")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &area : areas) {
        const QString path = QStringLiteral(":/i18n/%1/%2.json").arg(area, name);
        // Only area files are checked; the base path is listed even when absent, and loadTable()
        // skips what it cannot open.
        if (QFile::exists(path))
            paths << path;
    }
    return paths;
}

namespace {

// Index of a target language among the tables; -1 for the source language.
int slot(MvLang lang)
{
    switch (lang) {
    case MvLang::en:
        return 0;
    case MvLang::zhHant:
        return 1;
    case MvLang::ja:
        return 2;
    case MvLang::zh:
        break;
    }
    return -1;
}

// Order must match slot(): ja gives 2, which picks "ja" here and the third flag and table in
// Tables.
constexpr std::array<const char *, 3> kNames{"en", "zh_Hant", "ja"};

LangTable loadTable(int index)
{
    LangTable table;
    for (const QString &path : langTablePaths(QString::fromLatin1(kNames[size_t(index)]))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const LangTable areaTable = parseLangTable(file.readAll());
        for (auto it = areaTable.cbegin(); it != areaTable.cend(); ++it)
            table.insert(it.key(), it.value());
    }
    return table;
}

struct Tables {
    std::array<std::once_flag, 3> loaded;
    std::array<LangTable, 3> tables;

    LangTable &at(int index)
    {
        // One flag per language: threads asking for the same table wait for its load, other
        // languages do not.
        std::call_once(loaded[size_t(index)], [&] { tables[size_t(index)] = loadTable(index); });
        return tables[size_t(index)];
    }
};

Tables &tables()
{
    static Tables t;
    return t;
}

} // namespace

const LangTable &langTable(MvLang lang)
{
    const int index = slot(lang);
    if (index < 0) {
        static const LangTable none;
        return none;
    }
    return tables().at(index);
}

void replaceLangTable(MvLang lang, std::optional<LangTable> table)
{
    const int index = slot(lang);
    if (index < 0)
        return;
    // at() runs the first load even when a replacement is given; otherwise a later first use would
    // load over it.
    tables().at(index) = table ? std::move(*table) : loadTable(index);
}

} // namespace mv
