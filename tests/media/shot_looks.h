#pragma once
// The looks a page is rendered in for a visual check: both languages, light and dark.

#include "core/lang.h"

#include <QList>
#include <QString>

#include <utility>

namespace mediatest {

inline QList<std::pair<mv::MvLang, bool>> shotLooks()
{
    return {{mv::MvLang::zh, false}, {mv::MvLang::zh, true}, {mv::MvLang::en, false}, {mv::MvLang::en, true}};
}

// "zh-light", "en-dark" …: the part of a file name that tells the look.
inline QString shotTag(mv::MvLang lang, bool dark)
{
    return mv::mvLangName(lang) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
}

} // namespace mediatest
