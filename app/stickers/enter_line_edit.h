#pragma once
// A one-line field of the sticker dialogs that keeps Enter to itself: it runs its own
// action (or nothing), so the dialog's default button is never pressed by it.

#include <QKeyEvent>
#include <QLineEdit>

#include <functional>

namespace mv::stickers {

class EnterLineEdit : public QLineEdit {
public:
    std::function<void()> onEnter;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            if (onEnter)
                onEnter();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace mv::stickers
