#pragma once
// The controls of the settings pages: a switch row (the whole row toggles; Space or
// Enter from the keyboard) and the choice rows of one radio group (a tick on the chosen
// one; Up and Down move along the group, Space or Enter picks).

#include "ui/kit/jb_ink.h"
#include "ui/toolkit/text_tools.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

namespace mv {

// A full-width tappable row: the ink of a press and the wash of the keyboard focus.
class SettingsPressRow : public JbPressable {
    Q_OBJECT
public:
    using JbPressable::JbPressable;

protected:
    // Paints the press ink (when the row takes taps) and the focus wash.
    void paintPress(QPainter &p, bool pressable);
};

// A row of a title and an optional second line, with room for a mark at its end; a
// locked row ignores taps and shows dimmed.
class SettingsTextRow : public SettingsPressRow {
    Q_OBJECT
public:
    SettingsTextRow(const QString &title, const QString &subtitle, std::function<void()> onTap,
                    QWidget *parent = nullptr);
    QString title() const { return m_title.text(); }
    QString subtitle() const { return m_sub.text(); }
    void setLocked(bool locked);
    bool locked() const { return m_locked; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // Paints the ink, the focus wash and the texts; the subclass adds its mark.
    void paintRow(QPainter &p);
    void envChanged(int changes) override;

private:
    bool m_locked = false;
    mutable TextBox m_title;
    mutable TextBox m_sub;
};

class SettingsSwitchRow : public SettingsTextRow {
    Q_OBJECT
public:
    SettingsSwitchRow(const QString &title, const QString &subtitle, bool on, std::function<void(bool)> onToggle,
                      QWidget *parent = nullptr);
    bool isOn() const { return m_on; }
    // Shows a value (the page's own copy; a toggle asks the page, which sets it).
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_on;
    std::function<void(bool)> m_onToggle;
};

class SettingsChoiceRow;

// The rows of one radio group, for moving along it from the keyboard.
struct SettingsRadio {
    QList<QPointer<SettingsChoiceRow>> rows;
};

class SettingsChoiceRow : public SettingsTextRow {
    Q_OBJECT
public:
    SettingsChoiceRow(std::shared_ptr<SettingsRadio> group, const QString &title, const QString &subtitle, bool selected,
                      std::function<void()> onPick, QWidget *parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::shared_ptr<SettingsRadio> m_group;
    bool m_selected;
    std::function<void()> m_onPick;
};

// A radio group's rows for the values, each picking its value; the chosen one ticked.
template <typename T> struct SettingsChoice {
    T value;
    QString title;
    QString subtitle{};
};

template <typename T>
QList<SettingsChoiceRow *> makeChoiceRows(const QList<SettingsChoice<T>> &choices, const T &selected,
                                          std::function<void(T)> onPick)
{
    auto group = std::make_shared<SettingsRadio>();
    QList<SettingsChoiceRow *> rows;
    for (const SettingsChoice<T> &c : choices) {
        const T value = c.value;
        rows << new SettingsChoiceRow(group, c.title, c.subtitle, c.value == selected, [onPick, value] {
            if (onPick)
                onPick(value);
        });
    }
    return rows;
}

} // namespace mv
