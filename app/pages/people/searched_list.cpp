#include "pages/people/searched_list.h"

#include "account/auth_field.h"
#include "core/lang.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/lazy_list.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace mv {

SearchedList addSearchedList(QVBoxLayout *layout, const JbTextStyle &noneStyle, std::function<void()> refilter,
                             std::function<QColor(bool)> fill)
{
    SearchedList out;
    out.search = new AuthField(JbIcon::Search, L(QStringLiteral("搜索")));
    out.search->edit()->setAccessibleName(L(QStringLiteral("搜索")));
    if (fill)
        out.search->setFill(std::move(fill));
    auto *searchBox = new QWidget;
    auto *searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(dpi(12), 0, dpi(12), dpi(6));
    searchLayout->addWidget(out.search);
    layout->addWidget(searchBox);
    out.list = new LazyList;
    out.list->setPadding(6, 16);
    // Every query shows its matches from the first: a list at its top stays there as rows
    // come and go above its top row, and one scrolled down goes back up first.
    out.list->setTopSticky(true);
    QObject::connect(out.search, &AuthField::textChanged, out.list,
                     [list = out.list, refilter = std::move(refilter)] {
                         if (list->offset() > 0)
                             list->jumpTo(0);
                         if (refilter)
                             refilter();
                     });
    layout->addWidget(out.list, 1);
    out.none = new JbText(L(QStringLiteral("没有找到")), noneStyle);
    layout->addWidget(out.none, 1);
    return out;
}

} // namespace mv
