#pragma once
// The dialog that asks for a sticker pack's name: one field of at most 64 characters
// with its counter, focused at once; a cancel and an action button. Used to create a
// pack (Enter answers like the action) and to rename one (Enter does nothing).

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace mv::stickers {

struct PackNameAsk {
    QString title;
    QString text;       // the field's first text
    QString hint;       // "" for none
    QString action;     // the action button's label
    bool enterAnswers = false;
};

// The field's text trimmed when the action (or Enter, when allowed) answered; none when
// cancelled or dismissed.
QCoro::Task<std::optional<QString>> askPackName(QWidget *context, PackNameAsk ask);

} // namespace mv::stickers
