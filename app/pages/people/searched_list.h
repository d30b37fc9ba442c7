#pragma once
// The body of a list page under its bar: a search field, the list and the "没有找到" line
// that takes the list's place when a search finds nothing.

#include "ui/kit/jb_text.h"

#include <QColor>

#include <functional>

class QVBoxLayout;

namespace mv {

class AuthField;
class LazyList;

struct SearchedList {
    AuthField *search = nullptr;
    LazyList *list = nullptr;
    JbText *none = nullptr;
};

// Adds the three to the layout; `refilter` runs on every change of the search text, with
// the list back at its top.
// `fill`: the search field's fill (none: its own).
SearchedList addSearchedList(QVBoxLayout *layout, const JbTextStyle &noneStyle, std::function<void()> refilter,
                             std::function<QColor(bool)> fill = {});

} // namespace mv
