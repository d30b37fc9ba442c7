#pragma once
// The translation tables: for English, Traditional Chinese and Japanese, a map from
// the Simplified-Chinese source text to its translation. Each table is read once,
// on first use, from the data files compiled into the program: the base file
// (":/i18n/en.json", ":/i18n/zh_Hant.json", ":/i18n/ja.json": one JSON object,
// source text to translation), then one file per feature area
// (":/i18n/<area>/<lang>.json", areas in name order; a later file wins a key).
// A missing or unreadable file adds nothing.

#include <QHash>
#include <QString>

#include <optional>

namespace mv {

enum class MvLang;

using LangTable = QHash<QString, QString>;

// The table of a target language; zh (the source language) has an empty table.
// Loading is safe from any thread.
const LangTable &langTable(MvLang lang);

// Replaces a table for the rest of the run (nullopt: the compiled-in one again).
// For tests; call it on the UI thread while no other thread translates.
void replaceLangTable(MvLang lang, std::optional<LangTable> table);

// The files of one table in the order they are read ("en", "zh_Hant" or "ja").
QStringList langTablePaths(const QString &name);

// Reads a table from JSON bytes (an object of source text to translation); entries
// whose value is not a non-empty string are left out.
LangTable parseLangTable(const QByteArray &json);

} // namespace mv
