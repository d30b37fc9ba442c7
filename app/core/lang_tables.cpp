#include "core/lang_tables.h"

#include "core/json.h"
#include "core/lang.h"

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
        if (!value || value->empty())
            continue;
        table.insert(qstr(entry.key()), qstr(*value));
    }
    return table;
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

constexpr std::array<const char *, 3> kPaths{":/i18n/en.json", ":/i18n/zh_Hant.json", ":/i18n/ja.json"};

LangTable loadTable(int index)
{
    QFile file(QString::fromLatin1(kPaths[size_t(index)]));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseLangTable(file.readAll());
}

struct Tables {
    std::array<std::once_flag, 3> loaded;
    std::array<LangTable, 3> tables;

    LangTable &at(int index)
    {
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
    tables().at(index) = table ? std::move(*table) : loadTable(index);
}

} // namespace mv
