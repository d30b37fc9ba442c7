#pragma once
// The small controls of the sticker editor and its text sheet: a text button (plain,
// filled or in a colour), a colour swatch, and a switch. Each takes the keyboard focus
// on Tab, works with Enter and Space, and carries its accessible name.

#include "ui/kit/kit_pressable.h"

#include <QColor>

namespace mv::stickers {

class EditorButton : public JbFocusPressable {
    Q_OBJECT
public:
    enum class Look { plain, filled, bold };
    EditorButton(const QString &text, Look look, std::function<void()> onTap, QColor colour = {},
                 QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Look m_look;
    QColor m_colour;
};

class EditorSwatch : public JbFocusPressable {
    Q_OBJECT
public:
    EditorSwatch(const QColor &colour, const QString &name, std::function<void()> onTap, QWidget *parent = nullptr);
    QColor colour() const { return m_colour; }
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
    bool m_current = false;
};

class EditorSwitch : public JbFocusPressable {
    Q_OBJECT
public:
    EditorSwitch(const QString &name, std::function<void()> onTap, QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on = false;
};

} // namespace mv::stickers
