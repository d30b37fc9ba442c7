#pragma once
// Keeps the chat-list search field's focus flag (the controller's FocusHolder) in step
// with what the user does to the field: a click or Tab into it marks it focused, so
// the next build of the frame leaves the focus there and the words typed go into the
// field; the focus moving elsewhere clears the mark. A window that goes behind, or a
// popup over it, keeps the mark, so the field has the focus again when they are gone.

#include <QObject>

#include <functional>

class QLineEdit;

namespace mv {

struct FocusHolder;

class SearchFocusKeeper : public QObject {
    Q_OBJECT
public:
    // `holder` gives the controller's flag (none after the controller ended).
    SearchFocusKeeper(QLineEdit *field, std::function<FocusHolder *()> holder);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<FocusHolder *()> m_holder;
};

} // namespace mv
