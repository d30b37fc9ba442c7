#pragma once
// The widget-free side of the controller's text fields and focus: the text of a
// search field and whether it holds keyboard focus, with change hooks the screen
// binds its widgets to.

#include <QString>

#include <functional>

namespace mv {

class TextField {
public:
    const QString &text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        if (onChanged)
            onChanged(m_text);
    }
    void clear() { setText({}); }
    std::function<void(const QString &)> onChanged;

private:
    QString m_text;
};

// A keyboard focus holder with its key handler (key code, modifiers → handled).
struct FocusHolder {
    bool focused = false;
    std::function<bool(int key, int modifiers)> onKey;
    bool disposed = false;
};

} // namespace mv
